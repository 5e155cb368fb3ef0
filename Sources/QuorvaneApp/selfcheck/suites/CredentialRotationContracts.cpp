// Replacing the credential behind a connection, over documents built in memory: the one
// connection keeps its identity, label and bindings while it moves to the new credential,
// loses the old credential's evidence, and comes back exactly as it was when the new
// credential does not verify. A refused replacement leaves the document as it was.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvaneCore/delivery/CredentialReplacement.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane {

namespace {

constexpr std::string_view rotationSuite = "credential rotation";

// The message is written as the failure, so the condition passed in must be the state that has to
// hold.
void rotationCheck(bool holds, std::string_view message) {
    AppSelfTests::check(holds, rotationSuite, message);
}

Date rotationNow() { return platform::SystemClock::shared().now(); }

// Callers choose only the label and provider. The ids and the account name are drawn anew on every
// call, so two items from here never match by accident, and a mix-up of old and new credential
// shows in the comparisons.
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
    ConnectionVerification evidence;
    // Read from the clock once and kept, because a second reading could differ. The evidence, the
    // connection and the later comparison with the undo record all use this one value.
    Date verifiedAt = rotationNow();

    RotationWorld() {
        // Both fields are set by hand after the fresh document is built, so the fixture does not
        // depend on what a fresh document picks for them.
        document.schemaVersion = 30;
        document.minimumAppBuild.reset();
        // The evidence names the version and account of the old item, which ties it to that
        // credential. The dereference needs an item that has a version, so rotationItem must go on
        // supplying one.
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
        // This is a copy: the world's own evidence stays intact when a replacement clears the
        // connection's, and serves as the expected value afterwards.
        connection.verification = evidence;
        Binding binding;
        binding.id = bindingID;
        binding.connectionID = connectionID;
        binding.allowedOperations = {Operation::cloudflareWorkerSecretPut};
        document.vaultItems = {oldItem, newItem, foreignItem, leavingItem};
        document.connections = {connection};
        document.bindings = {binding};
        // The reservation finds the item by its id in the document, so it has to come after the
        // vault items are assigned. As it runs in the constructor, every snapshot a case takes
        // already includes it.
        MetadataRemoval::reserveVaultItemDeletion(leavingItem.id, document);
    }

    const Connection& connection() const { return document.connections.front(); }
};

// Two documents count as equal when their JSON text is equal, order of entries included. A new
// metadata field is covered by these comparisons only once toJSON writes it.
std::string rotationEncoding(const QuorvaneMetadata& document) { return document.toJSON().dump(); }

bool holdsItem(const QuorvaneMetadata& document, const UUID& id) {
    return std::any_of(document.vaultItems.begin(), document.vaultItems.end(),
                       [&](const VaultItem& item) { return item.id == id; });
}

// A refusal must be the owner's sentence and leave every byte of the document as it was.
void expectRefusedRotation(RotationWorld& world, const UUID& connectionID, const UUID& itemID,
                           std::string_view what) {
    const std::string before = rotationEncoding(world.document);
    bool refused = false;
    bool sentence = false;
    // If begin returns normally, both flags stay false and the first check below fails. An
    // exception of another type is not caught here and leaves the function.
    try {
        replacement::CredentialRotationPlan::begin(connectionID, itemID, world.document);
    } catch (const QuorvaneError& error) {
        refused = true;
        sentence = !std::string(error.what()).empty();
    }
    rotationCheck(refused && sentence, std::string(what) + " was not refused with a sentence");
    // Checked apart from the refusal, so a call that throws after it has already altered the
    // document is still reported.
    rotationCheck(rotationEncoding(world.document) == before,
                  std::string(what) + " changed the document although it was refused");
}

}  // namespace

// Each block builds its own world, so a replacement left open in one cannot affect the next.
void CredentialRotationContracts::run() {
    {
        RotationWorld world;
        const std::string before = rotationEncoding(world.document);
        const replacement::CredentialRotation rotation =
            replacement::CredentialRotationPlan::begin(world.connectionID, world.newItem.id, world.document);
        // A reference into the document's connection list, taken after begin so that it shows the
        // result. It is not used past the rollback, which may rewrite that list; the check after
        // it fetches the connection again.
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
        rotationCheck(moved.state == ConnectionState::unverified,
                      "the new credential counts as verified before it was verified");
        rotationCheck(!moved.verification.has_value() && !moved.lastVerifiedAt.has_value(),
                      "the old credential's verification evidence or time stayed on the connection");
        // The old item has to remain, since a rollback points the connection back at it.
        rotationCheck(holdsItem(world.document, world.oldItem.id),
                      "the replaced credential was deleted before the new one verified");
        // Begin has cleared these values from the connection, so the undo record is what a
        // rollback can restore them from.
        rotationCheck(rotation.previousVaultItemID == world.oldItem.id &&
                          rotation.previousVerification == world.evidence &&
                          rotation.previousVerifiedAt == world.verifiedAt &&
                          rotation.previousState == ConnectionState::verified,
                      "the undo record does not hold what the connection had");

        replacement::CredentialRotationPlan::rollBack(rotation, world.document);
        rotationCheck(rotationEncoding(world.document) == before,
                      "a rollback did not put the document back exactly as it was");
        // Compared on the objects as well, so this result does not rest on the JSON text alone.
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
        // The connection goes from old to new through begin, then back to old by hand, while its
        // state stays unverified and its evidence empty. It no longer points at the credential the
        // replacement gave it.
        world.document.connections.front().vaultItemID = world.oldItem.id;
        // Taken after the edit by hand: a rollback that went ahead would bring back the verified
        // state and evidence, and the text would differ.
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
        // One world serves all five refusals, because each must leave the document unchanged for
        // the next.
        RotationWorld world;
        expectRefusedRotation(world, UUID::random(), world.newItem.id, "a replacement of a missing connection");
        expectRefusedRotation(world, world.connectionID, UUID::random(), "a replacement by a missing credential");
        expectRefusedRotation(world, world.connectionID, world.foreignItem.id,
                              "a replacement by another provider's credential");
        // This item has the connection's own provider, so its reserved deletion is what sets it
        // apart from the acceptable new item.
        expectRefusedRotation(world, world.connectionID, world.leavingItem.id,
                              "a replacement by a credential being deleted");
        expectRefusedRotation(world, world.connectionID, world.oldItem.id,
                              "a replacement by the connection's own credential");
    }
}

}  // namespace quorvane
