// Replacing the credential behind a connection, over documents built in memory: the one
// connection keeps its identity, label and bindings while it moves to the new credential,
// loses the old credential's evidence, and comes back exactly as it was when the new
// credential does not verify. A refused replacement leaves the document as it was. The
// connect panel's replacement is walked too, over a model that answers on later turns of
// the main thread's loop: the replaced credential goes only once the new one verified.
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <vector>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvaneCore/broker/WrittenConnection.hpp"
#include "QuorvaneCore/delivery/CredentialReplacement.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/content/connect/ConnectPanelController.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane {

namespace {

// Exercises credential replacement at two levels over the same RotationWorld fixture. The first
// cases call CredentialRotationPlan directly and compare the whole document, as JSON text, before
// and after. The later ones copy the document into RotationPanelModel, let replaceThroughPanel
// drive a real ConnectPanelController, and compare the ordered list of events the model recorded.
// The model answers through zero-length timers, so the event loop has to be served for a
// replacement to advance. Each case builds its own world, so no case sees another's changes.
constexpr std::string_view rotationSuite = "credential rotation";

void rotationCheck(bool holds, std::string_view message) {
    AppSelfTests::check(holds, rotationSuite, message);
}

Date rotationNow() { return platform::SystemClock::shared().now(); }

// Draws a fresh id and account for each item, so two items with the same provider are still
// distinct credentials. The arguments are positional, so their order must follow VaultItem's
// constructor.
VaultItem rotationItem(std::string label, std::optional<Provider> provider) {
    return VaultItem(UUID::random(), std::move(label), provider, "account-" + UUID::random().toString(),
                     UUID::random(), Vault::defaultID, std::nullopt, "apiKey", std::nullopt, {},
                     rotationNow());
}

// One verified connection on its old credential with one binding, a second credential of
// the same provider, one of another provider and one that is being deleted.
struct RotationWorld {
    QuorvaneMetadata document = QuorvaneMetadata::fresh(rotationNow());
    UUID connectionID = UUID::random();
    UUID bindingID = UUID::random();
    VaultItem oldItem = rotationItem("Edge token", Provider::cloudflare);
    VaultItem newItem = rotationItem("Edge token 2", Provider::cloudflare);
    VaultItem foreignItem = rotationItem("GitHub token", Provider::github);
    VaultItem leavingItem = rotationItem("Leaving token", Provider::cloudflare);
    // Kept beside the copy on the connection, because a replacement clears that copy and run()
    // still needs the original to compare with the undo record.
    ConnectionVerification evidence;
    Date verifiedAt = rotationNow();

    RotationWorld() {
        document.schemaVersion = 30;
        document.minimumAppBuild.reset();
        // The evidence names the old item's credential version and account, so it says nothing
        // about another credential. That is why a replacement has to clear it. The dereference
        // relies on rotationItem giving the item a version.
        evidence.credentialVersion = *oldItem.credentialVersion;
        evidence.keychainAccount = oldItem.keychainAccount;
        evidence.providerContractRevision = "1";
        evidence.verifiedAt = verifiedAt;
        evidence.principalLabel = "ops@example.com";
        evidence.capabilities = {Operation::cloudflareWorkerSecretPut};
        Connection connection;
        connection.id = connectionID;
        connection.provider = Provider::cloudflare;
        connection.label = "Edge account";
        connection.vaultItemID = oldItem.id;
        connection.state = ConnectionState::verified;
        connection.lastVerifiedAt = verifiedAt;
        connection.verification = evidence;
        Binding binding;
        binding.id = bindingID;
        binding.connectionID = connectionID;
        binding.allowedOperations = {Operation::cloudflareWorkerSecretPut};
        document.vaultItems = {oldItem, newItem, foreignItem, leavingItem};
        document.connections = {connection};
        document.bindings = {binding};
        // Comes after the rows are assigned, because the reservation names its item by id within
        // the document. The item stays in the fixture as one that a replacement must refuse.
        MetadataRemoval::reserveVaultItemDeletion(leavingItem.id, document);
    }

    // Returns a reference into the document's vector, so it shows later edits to the row but must
    // not be used after the vector is reallocated or replaced.
    const Connection& connection() const { return document.connections.front(); }
};

// Comparing this text covers whatever toJSON writes, so a change to an unrelated row is caught as
// well as one to the connection.
std::string rotationEncoding(const QuorvaneMetadata& document) { return document.toJSON().dump(); }

bool holdsItem(const QuorvaneMetadata& document, const UUID& id) {
    return std::any_of(document.vaultItems.begin(), document.vaultItems.end(),
                       [&](const VaultItem& item) { return item.id == id; });
}

// A refusal must be the owner's sentence and leave every byte of the document as it was.
void expectRefusedRotation(RotationWorld& world, const UUID& connectionID, const UUID& itemID,
                           std::string_view what) {
    // Taken before the attempt, so a plan that edits something first and throws afterwards fails
    // the second check even though it refused.
    const std::string before = rotationEncoding(world.document);
    bool refused = false;
    bool sentence = false;
    try {
        replacement::CredentialRotationPlan::begin(connectionID, itemID, world.document);
    } catch (const QuorvaneError& error) {
        refused = true;
        // Kept apart from refused so that an error with an empty text does not pass as a proper
        // refusal. Other exception types are not caught here and leave the helper.
        sentence = !std::string(error.what()).empty();
    }
    rotationCheck(refused && sentence, std::string(what) + " was not refused with a sentence");
    rotationCheck(rotationEncoding(world.document) == before,
                  std::string(what) + " changed the document although it was refused");
}

// The workspace as the connect panel sees it, over one in-memory document: the rotation
// plan's two steps, a verification that succeeds or not as the case says, and a record of
// what was asked in order. Every answer comes on a later turn of the loop.
class RotationPanelModel final : public ConnectPanelModel {
  public:
    QuorvaneMetadata document;
    // Chosen by the case before the panel starts: true lets verifyConnection succeed, false makes
    // it answer with an authentication failure.
    bool verifies = false;
    // The replaced item's id, set by the case. It lets the deletion event tell the old credential
    // from any other item.
    UUID previousItem;
    // Compared as a whole vector in run(), so a missing, additional or reordered request fails the
    // case.
    std::vector<std::string> events;

    const QuorvaneMetadata& state() const override { return document; }
    // Saving, creating and reconnecting play no part in replacing a credential by a saved item.
    // These three answer with an error and add no event.
    void saveProtectedItem(const std::string&, Provider, platform::SecureBytes, const std::string&,
                           Outcome<VaultItem> done) override {
        later([done] { done(std::nullopt, std::make_exception_ptr(QuorvaneError::storage("Not in this check."))); });
    }
    void createConnection(Provider, const VaultItem&, const std::string&, const std::optional<std::string>&,
                          Outcome<Connection> done) override {
        later([done] { done(std::nullopt, std::make_exception_ptr(QuorvaneError::storage("Not in this check."))); });
    }
    void reconnectConnection(const Connection&, const std::optional<std::string>&, const VaultItem&,
                             const std::optional<replacement::ReplacedCredential>&,
                             Outcome<Connection> done) override {
        later([done] { done(std::nullopt, std::make_exception_ptr(QuorvaneError::storage("Not in this check."))); });
    }
    void beginCredentialRotation(const UUID& connectionID, const VaultItem& item,
                                 const std::optional<replacement::ReplacedCredential>& replaced,
                                 Outcome<replacement::CredentialRotation> done) override {
        // The id is copied because the lambda runs on a later turn of the loop, when the caller's
        // item reference may no longer be valid.
        const UUID itemID = item.id;
        later([this, connectionID, itemID, replaced, done] {
            try {
                // Works on the model's document in place. The begin event is added only after the
                // plan has returned, so a plan that throws leaves refused and no begin.
                replacement::CredentialRotation rotation =
                    replacement::CredentialRotationPlan::begin(connectionID, itemID, document,
                                                               replaced);
                events.emplace_back("begin");
                done(rotation, nullptr);
            } catch (...) {
                events.emplace_back("refused");
                done(std::nullopt, std::current_exception());
            }
        });
    }
    void verifyConnection(const WrittenConnection& written, std::function<void(std::exception_ptr)> done) override {
        const UUID id = written.connectionID;
        later([this, id, done] {
            // A failed verification leaves the document as begin made it, with the connection on
            // the new credential and unverified. Putting it back is left to the rollback that the
            // panel must ask for.
            if (!verifies) {
                events.emplace_back("verify failed");
                done(std::make_exception_ptr(QuorvaneError::authenticationFailed()));
                return;
            }
            for (Connection& row : document.connections) {
                if (row.id == id) {
                    // Only the state and time are written and no verification evidence, so cases
                    // over this model should not expect evidence on the row after a success.
                    row.state = ConnectionState::verified;
                    row.lastVerifiedAt = rotationNow();
                }
            }
            events.emplace_back("verified");
            done(nullptr);
        });
    }
    void rollBackCredentialRotation(const replacement::CredentialRotation& rotation,
                                    std::function<void()> done) override {
        // The rotation is captured by value, since the undo record has to last until the timer
        // fires.
        later([this, rotation, done] {
            replacement::CredentialRotationPlan::rollBack(rotation, document);
            events.emplace_back("rollback");
            done();
        });
    }
    // The broker verified the connection with the old credential.
    std::optional<std::vector<RecordedVerification>> recordedVerifications() const override {
        return recorded;
    }
    // Empty until replaceThroughPanel fills it; recordedVerifications hands out whatever it holds
    // at that moment.
    std::optional<std::vector<RecordedVerification>> recorded;
    void deleteOwnVaultItem(const OwnValues& own, Told done) override {
        const UUID itemID = own.asKnown.id;
        // The request itself says that the connection has no record. The item is then kept and a
        // different event is noted, so a case expecting a deletion fails visibly.
        if (own.unrecordedFor) {
            // With no record of the connection nothing goes.
            events.emplace_back("keep unrecorded");
            later([done] { done({}); });
            return;
        }
        // The event and the erasure happen at once and only the answer waits for the loop, so the
        // event's place in the list is the moment the panel asked. Any id other than previousItem
        // is noted as delete other, which none of the expected lists contains.
        events.emplace_back(itemID == previousItem ? "delete replaced" : "delete other");
        std::erase_if(document.vaultItems, [&](const VaultItem& item) { return item.id == itemID; });
        later([done] { done({}); });
    }
    void discardFailedConnectAttempt(const std::optional<UUID>&, const std::optional<VaultItem>&,
                                     const std::string&, const std::string&,
                                     std::function<void()> done) override {
        // This event and the take back and restore events below appear in none of the expected
        // lists, so a replacement that reaches for these cleanup paths fails its case.
        events.emplace_back("discard");
        later(done);
    }
    void takeBackRefusedRows(const std::optional<UUID>&, const std::optional<UUID>&,
                             std::function<void()> done) override {
        events.emplace_back("take back");
        later(done);
    }
    void restoreSavedItemRow(const VaultItem& asSaved, Outcome<VaultItem> done) override {
        events.emplace_back("restore");
        later([done, asSaved] { done(asSaved, nullptr); });
    }
    void setSeededAllowedOperations(const UUID&, std::set<Operation>) override {}

  private:
    // A zero timer runs its work once control is back in the event loop, not inside the call. The
    // panel is thus tested against answers that arrive after its request has returned. Work that
    // captures the model needs it alive until then, so the cases keep the model in a scope outside
    // the panel's.
    static void later(std::function<void()> work) { QTimer::singleShot(0, std::move(work)); }
};

// Runs the panel's replacement of the world's connection by `itemID` and serves the loop
// until it has ended, within the suite's deadline.
ConnectPanelPhase replaceThroughPanel(RotationPanelModel& model, const RotationWorld& world, const UUID& itemID) {
    const std::optional<CatalogProvider> provider = ServiceCatalog::current().provider("cloudflare");
    // Must come before the provider is dereferenced for the request.
    AppSelfTests::require(provider.has_value() && provider->implemented.has_value(), rotationSuite,
                          "this build's catalog cannot connect cloudflare");
    const auto panel = ConnectPanelController::make(
        ConnectPanelRequest::fresh(*provider, ConnectPanelPurpose::replaceCredential(world.connectionID)), model, {});
    // Describes the connection as verified on its old item at the world's verification time. It is
    // set before the panel starts, so the record is there whenever the panel asks for it.
    model.recorded = std::vector<RecordedVerification>{
        {world.oldItem.keychainAccount,
         {world.connectionID, world.oldItem.id, "Edge account", world.verifiedAt},
         std::nullopt,
         false,
         {}}};
    panel->prepare();
    // The source and the item are both chosen before configure(), which starts the replacement
    // with them.
    panel->setSource(ConnectPanelCredentialSource::savedItem);
    panel->setSavedItemID(itemID);
    panel->configure();
    // The steady clock does not follow changes to the system time, so such a change can neither
    // shorten nor stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + AppSelfTests::operationDeadline;
    // Idle counts as unfinished along with the running phases, so a panel that has not yet left
    // its first phase is not taken for one that has ended.
    while (panel->phase().isRunning() || panel->phase().phase == ConnectPanelPhase::Case::idle) {
        if (std::chrono::steady_clock::now() >= deadline) {
            throw AppSelfTests::Failure(std::string(rotationSuite), "the panel's replacement did not finish in time");
        }
        // Serving the loop is what lets the model's timers fire; a plain sleep here would block
        // them and the wait would end at the deadline.
        AppSelfTests::serveFor(std::chrono::milliseconds(5));
    }
    // Gives requests and answers still queued after the final phase a chance to run, so a late
    // deletion or rollback shows up in the events and the document before the case reads them.
    AppSelfTests::serveFor(std::chrono::milliseconds(20));
    return panel->phase();
}

}  // namespace

void CredentialRotationContracts::run() {
    {
        RotationWorld world;
        const std::string before = rotationEncoding(world.document);
        const replacement::CredentialRotation rotation =
            replacement::CredentialRotationPlan::begin(world.connectionID, world.newItem.id, world.document);
        // Refers to the row inside the document, so the checks read what begin left there. After
        // the rollback the row is fetched again through connection().
        const Connection& moved = world.connection();
        rotationCheck(world.document.connections.size() == 1 && moved.id == world.connectionID,
                      "a replacement did not keep the one connection with its id");
        rotationCheck(moved.label == "Edge account", "a replacement changed the connection's label");
        rotationCheck(moved.vaultItemID == world.newItem.id,
                      "a replacement did not move the connection to the new credential");
        rotationCheck(world.document.bindings.size() == 1 &&
                          world.document.bindings.front().connectionID == world.connectionID &&
                          world.document.bindings.front().id == world.bindingID,
                      "a replacement did not keep the connection's bindings");
        // The document must say unverified from the moment the credential is swapped, because the
        // old evidence was earned by another credential.
        rotationCheck(moved.state == ConnectionState::unverified,
                      "the new credential counts as verified before it was verified");
        rotationCheck(!moved.verification.has_value() && !moved.lastVerifiedAt.has_value(),
                      "the old credential's verification evidence or time stayed on the connection");
        // The old item has to survive this step, since a rollback points the connection back to
        // it.
        rotationCheck(holdsItem(world.document, world.oldItem.id),
                      "the replaced credential was deleted before the new one verified");
        // The undo record must carry the item, evidence, time and state, because begin has just
        // removed or overwritten all four on the connection.
        rotationCheck(rotation.previousVaultItemID == world.oldItem.id &&
                          rotation.previousVerification == world.evidence &&
                          rotation.previousVerifiedAt == world.verifiedAt &&
                          rotation.previousState == ConnectionState::verified,
                      "the undo record does not hold what the connection had");

        replacement::CredentialRotationPlan::rollBack(rotation, world.document);
        // Equality of the whole text covers the label, bindings and items too, beyond the fields
        // the undo record lists.
        rotationCheck(rotationEncoding(world.document) == before,
                      "a rollback did not put the document back exactly as it was");
        rotationCheck(world.connection().verification == world.evidence &&
                          world.connection().state == ConnectionState::verified,
                      "a rollback did not restore the old credential's evidence");
    }
    {
        // The connection moved on while the replacement was open: the rollback refuses
        // and the later change stands.
        RotationWorld world;
        const replacement::CredentialRotation rotation =
            replacement::CredentialRotationPlan::begin(world.connectionID, world.newItem.id, world.document);
        // Only the item id is set back; the state stays unverified and the evidence stays cleared.
        // A rollback that went ahead would restore those and change the text, so the check can
        // tell a refusal from a rollback.
        world.document.connections.front().vaultItemID = world.oldItem.id;
        // Taken after the later change, because that change is what must survive, not the state
        // before the replacement.
        const std::string moved = rotationEncoding(world.document);
        bool refused = false;
        try {
            replacement::CredentialRotationPlan::rollBack(rotation, world.document);
        } catch (const QuorvaneError&) {
            refused = true;
        }
        rotationCheck(refused && rotationEncoding(world.document) == moved,
                      "a rollback undid a change made after the replacement began");
    }
    {
        // One world serves all five attempts because each must leave it unchanged. Each attempt
        // has one thing wrong: an unknown connection, an unknown item, another provider, an item
        // reserved for deletion, or the item already in use.
        RotationWorld world;
        expectRefusedRotation(world, UUID::random(), world.newItem.id, "a replacement of a missing connection");
        expectRefusedRotation(world, world.connectionID, UUID::random(), "a replacement by a missing credential");
        expectRefusedRotation(world, world.connectionID, world.foreignItem.id,
                              "a replacement by another provider's credential");
        expectRefusedRotation(world, world.connectionID, world.leavingItem.id,
                              "a replacement by a credential being deleted");
        expectRefusedRotation(world, world.connectionID, world.oldItem.id,
                              "a replacement by the connection's own credential");
    }
    {
        // Through the panel, a new credential that does not verify: rolled back, nothing
        // deleted, every byte as it was.
        RotationWorld world;
        RotationPanelModel model;
        // The model works on a copy, so the world keeps the original ids and verification time for
        // the panel's request and record.
        model.document = world.document;
        model.previousItem = world.oldItem.id;
        const std::string before = rotationEncoding(model.document);
        const ConnectPanelPhase phase = replaceThroughPanel(model, world, world.newItem.id);
        rotationCheck(phase.phase == ConnectPanelPhase::Case::failed,
                      "a replacement whose new credential did not verify does not end failed");
        // The exact list shows that the rollback followed the failed verification and that no
        // deletion was asked for at any point.
        rotationCheck(model.events == std::vector<std::string>{"begin", "verify failed", "rollback"},
                      "a replacement that did not verify was not rolled back, or deleted a credential");
        rotationCheck(rotationEncoding(model.document) == before,
                      "a replacement that did not verify left the document changed");
    }
    {
        // A new credential that verifies: the replaced one goes, and only after that.
        RotationWorld world;
        RotationPanelModel model;
        model.document = world.document;
        model.previousItem = world.oldItem.id;
        // The only setting that differs from the failing case above; the world and the new item
        // are prepared in the same way.
        model.verifies = true;
        const ConnectPanelPhase phase = replaceThroughPanel(model, world, world.newItem.id);
        rotationCheck(phase.phase == ConnectPanelPhase::Case::verified, "a replacement that verified does not end verified");
        // The position of the deletion is the point: as the last entry after verified, it shows
        // that the old credential was still held while the new one was being tried.
        rotationCheck(model.events == std::vector<std::string>{"begin", "verified", "delete replaced"},
                      "the replaced credential was deleted before the new one verified, or not at all");
        // Read from the model's document, since the world's own copy still has the connection on
        // the old item.
        rotationCheck(model.document.connections.size() == 1 &&
                          model.document.connections.front().id == world.connectionID &&
                          model.document.connections.front().vaultItemID == world.newItem.id &&
                          model.document.bindings.size() == 1,
                      "a verified replacement did not keep the one connection and its binding on the new credential");
    }
    {
        // A refused replacement through the panel changes nothing and deletes nothing.
        RotationWorld world;
        RotationPanelModel model;
        model.document = world.document;
        model.previousItem = world.oldItem.id;
        const std::string before = rotationEncoding(model.document);
        // The foreign item belongs to another provider, so the plan throws inside the model's
        // begin step and the panel receives an error instead of a rotation.
        const ConnectPanelPhase phase = replaceThroughPanel(model, world, world.foreignItem.id);
        // With no rotation begun there is nothing to undo, so refused must stand alone; a rollback
        // event here would mean that the panel acted on an undo record it was not given.
        rotationCheck(phase.phase == ConnectPanelPhase::Case::failed &&
                          model.events == std::vector<std::string>{"refused"},
                      "a refused replacement went on to verify, roll back or delete");
        rotationCheck(rotationEncoding(model.document) == before, "a refused replacement changed the document");
    }
}

}  // namespace quorvane
