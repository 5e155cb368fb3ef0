#pragma once

#include <QtCore/QFlags>
#include <QtCore/QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/broker/BrokerFacade.hpp"
#include "QuorvaneCore/broker/ReceiptRecovery.hpp"
#include "QuorvaneCore/broker/WrittenConnection.hpp"
#include "QuorvaneCore/delivery/CredentialReplacement.hpp"
#include "QuorvaneCore/delivery/DeliveryRecords.hpp"
#include "QuorvaneCore/disclosure/ClipboardLease.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/metadata/NavigationStructure.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"
#include "QuorvaneCore/vaultstore/VaultCredentialImport.hpp"
#include "QuorvaneCore/vaultstore/VaultItemCreation.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/ProcessEnding.hpp"
#include "QuorvanePlatform/ServiceAnswers.hpp"
#include "QuorvanePlatform/WaitingPrompts.hpp"
#include "QuorvanePresentation/navigation/ShellPresentation.hpp"
#include "QuorvanePresentation/projections/ConnectionAgentUse.hpp"
#include "QuorvanePresentation/projections/WindowPlaceNotice.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"
#include "QuorvanePresentation/projects/ProjectTemplateTasks.hpp"
#include "QuorvaneWindow/workspace/CoalescedChanges.hpp"

class QTimer;
class QWidget;

namespace quorvane {

class SecretVault;
class OwnerAuthenticating;
class DeviceAccount;
struct DeviceConnectionMetadataReporter;
class DeviceConnectionReporting;
class HumanDisclosureService;
class HumanDisclosure;
class AttachmentDisclosure;
class SingleRendering;
class RevealPresenter;
struct ProjectTemplate;
struct TemplateSelection;
class VaultAttachmentStore;
class ReceiptStore;
struct Grant;
struct GrantRequest;
struct GrantSummary;
class RemoteApprovalBroker;
struct CloudflareTokenTarget;
struct CredentialDeliveryRequest;
struct CatalogProvider;

namespace desktop {
class Background;
class FilePanel;
}  // namespace desktop

// Composes the model's broker. Called off the GUI thread, at most once at a time per
// model; it throws the composition's failure (a declared broker service that is missing,
// a failed negotiation), and the next operation asks again. The program entry provides
// it, since only the entry composes brokers; the approval prompts the broker needs are
// the entry's too (a prompt posted to the GUI thread, at most four waiting).
using WorkspaceBrokerComposer = std::function<std::shared_ptr<BrokerFacade>()>;

// What the model works with. Absent parts take the window's defaults: the keychain vault,
// the local owner authentication, the receipt log of the store's directory and the shared
// background runner. Without a composer every broker operation fails as a build whose
// broker cannot be composed.
struct WorkspaceServices {
    std::shared_ptr<SecretVault> vault;
    std::shared_ptr<OwnerAuthenticating> authenticator;
    std::shared_ptr<DeviceAccount> accountClient;
    // Where the connection list is reported after each change to it; absent: the account
    // client, and without one nothing is reported.
    std::shared_ptr<DeviceConnectionReporting> connectionReports;
    std::shared_ptr<ReceiptStore> receipts;
    WorkspaceBrokerComposer composeBroker;
    desktop::Background* background = nullptr;
    // Where the owner's queue of prompts is read; absent: this process's keychain's for a
    // model that starts automatically, and none otherwise (nothing is listed as waiting).
    std::shared_ptr<platform::OwnerPromptsReader> prompts;
    desktop::FilePanel* filePanel = nullptr;
    // The window the save panel of an export is modal to; may stay null.
    QWidget* panelParent = nullptr;
};

// The process's list of grant-secret lock handlers, run once at quit. Handlers are added by
// each model that starts automatically and never removed; a handler outlives its model and
// answers false once the model is gone.
class GrantSecretLock {
  public:
    // Runs on the GUI thread and calls `done` with whether the lock was confirmed; it may
    // call it later, from the GUI thread, once its broker call has answered.
    using Handler = std::function<void(std::function<void(bool)> done)>;

    static GrantSecretLock& shared();

    void add(Handler handler);
    std::size_t handlerCount() const;
    // The handlers added so far, in the order they were added.
    std::vector<Handler> handlers() const;

    // Runs the handlers one after another in the order they were added, each finishing
    // before the next starts, and returns when the last has finished or `timeout` has
    // passed since the call, whichever is first. Called on the GUI thread at quit: while
    // it waits it keeps delivering the handlers' continuations, and their broker calls run
    // on the background pool, so a broker that never answers delays quit by `timeout`.
    void lockBeforeTerminating(std::chrono::milliseconds timeout);

  private:
    mutable std::mutex mutex_;
    std::vector<Handler> handlers_;
};

// The desktop window's one observable model: the metadata snapshot the pages render, the
// window state that is not persisted, the last result line and failure text, and every
// operation the pages call. Confined to the GUI thread. Store updates, keychain access,
// broker verbs and owner authentication run on the background runner; state changes only
// in their continuations on the GUI thread.
//
// Operations that a view waits for take a completion, called on the GUI thread after the
// operation's last reload; the others return at once and report only through the state.
class WorkspaceModel : public QObject {
    Q_OBJECT

  public:
    enum Aspect : unsigned {
        StateAspect = 1u << 0,
        ErrorAspect = 1u << 1,
        NoticeAspect = 1u << 2,
        LoadedAspect = 1u << 3,
        PendingRemovalAspect = 1u << 4,
        VaultScopeAspect = 1u << 5,
        SelectionAspect = 1u << 6,
        CollapsedAspect = 1u << 7,
        ActivityAspect = 1u << 8,
        ClipboardAspect = 1u << 9,
        DisclosureAspect = 1u << 10,
        ConnectTasksAspect = 1u << 11,
        RotationSeedAspect = 1u << 12,
        SeededOperationsAspect = 1u << 13,
        VerifyingAspect = 1u << 14,
        // What the window says of agents' use of connections: the broker's records of what
        // it verified, or the time, moved on.
        AgentUseAspect = 1u << 15,
    };
    Q_DECLARE_FLAGS(Aspects, Aspect)

    // --- Texts -----------------------------------------------------------------------

    static constexpr std::string_view noDesktopBrokerMessage =
        "This Quorvane build's broker does not carry the owner's desktop flows.";
    static constexpr std::string_view noRemoteApprovalsMessage =
        "This Quorvane build's broker does not carry phone approvals.";
    static constexpr std::string_view noBrokerComposerMessage =
        "This Quorvane window has no broker to ask.";
    static constexpr std::string_view lockConfirmedMessage =
        "Cached grant secrets and the carried authentication were dropped. Every live grant "
        "re-arms with one Quorvane passphrase entry on its next matching action.";
    static constexpr std::string_view provisioningDeclinedMessage =
        "Declined the provisioning request. The agent is told not to retry automatically.";

    // --- Nested records --------------------------------------------------------------

    // What a removal touched when it was requested; confirmation compares it again.
    struct RemovalSnapshot {
        std::string targetLabel;
        std::set<UUID> affectedIDs;
        // A vault item's: the keychain accounts its row names, in order. What the owner
        // confirms deleting is those values, not what the row comes to name.
        std::vector<std::string> values;

        friend bool operator==(const RemovalSnapshot&, const RemovalSnapshot&) = default;
    };

    // The removal awaiting the owner's confirmation.
    struct PendingRemoval {
        enum class Kind { project, environment, connection, binding, vaultItem };

        UUID id;
        Kind kind = Kind::project;
        UUID targetID;
        std::string title;
        std::string detail;
        RemovalSnapshot snapshot;

        friend bool operator==(const PendingRemoval&, const PendingRemoval&) = default;
    };

    // Hands one credential to the rotation planning sheet; its identity is the old item.
    struct RotationSeed {
        UUID oldVaultItemID;
        std::string label;

        const UUID& id() const { return oldVaultItemID; }
        friend bool operator==(const RotationSeed&, const RotationSeed&) = default;
    };

    // The countdown of the current clipboard copy.
    struct ClipboardLeaseDisplay {
        UUID itemID;
        std::string label;
        std::int64_t remainingSeconds = 0;
        ClipboardLeaseOutcome outcome = ClipboardLeaseOutcome::pending;

        friend bool operator==(const ClipboardLeaseDisplay&,
                               const ClipboardLeaseDisplay&) = default;
    };

    // One field of a typed item being added, before it is saved.
    struct DraftField {
        UUID id;
        std::string key;
        bool isSecret = false;
        bool isMultiline = false;
        std::string value;

        // One row per template field of the type, in template order, each with a new
        // identifier and an empty value.
        static std::vector<DraftField> templateFields(const VaultItemType& type);

        friend bool operator==(const DraftField&, const DraftField&) = default;
    };

    // A file picked for a typed item or an image import, before it is sealed. It has no
    // equality: two picks of one file are two attachments.
    struct DraftAttachment {
        UUID id;
        std::string fileName;
        platform::SecureBytes bytes;
        std::string mediaType;
        VaultAttachmentRole role = VaultAttachmentRole::document;
    };

    // A local environment asked for with a new project.
    struct LocalEnvironmentRequest {
        std::string name;
        std::string rootPath;
    };

    // --- Construction ----------------------------------------------------------------

    // The model over `store`. With `startsAutomatically` it loads the document and the
    // activity once construction has returned and registers its grant-secret lock for
    // quit; without, it stays on the fresh document until refresh() is called.
    WorkspaceModel(std::shared_ptr<MetadataStore> store, bool startsAutomatically,
                   WorkspaceServices services = {}, QObject* parent = nullptr);
    ~WorkspaceModel() override;

    // The empty document a model shows before its first load.
    static QuorvaneMetadata freshDocument();

    // --- State -----------------------------------------------------------------------

    const QuorvaneMetadata& state() const { return *state_; }
    // The vault landing projection of `state()`, built on first use after each change of
    // the document and shared until the next: over ten thousand items one build costs
    // more than a frame, and the sidebar and the vault page ask for it on every render.
    std::shared_ptr<const VaultLandingProjection> vaultLanding() const;
    // Whether that projection is at hand, so that reading it builds nothing.
    bool hasVaultLanding() const { return vaultLanding_ != nullptr; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> message);
    // What the window says while Quorvane's service leaves a call of the window unanswered
    // with its process stopped (platform::ServiceAnswers): shown as the window's alert,
    // and taken down once the service answers again.
    static std::string serviceSilenceSentence(const platform::ServiceAnswers::Silence& silence);
    ShellPage activePage() const { return activePage_; }
    void setActivePage(ShellPage page) { activePage_ = page; }
    // A result line raised outside the model's own operations (a review launch's sample).
    void presentNotice(ShellPage page, std::string message) {
        setNotice(page, std::move(message));
    }
    bool hasLoaded() const { return hasLoaded_; }
    // Whether a read of what the broker recorded (its verifications, its grants), which a load
    // starts and whose answer the pages show, is still under way.
    bool brokerReadsUnderWay() const { return brokerReadsUnderWay_ > 0; }
    const std::optional<PendingRemoval>& pendingRemoval() const { return pendingRemoval_; }
    // Cancelling a confirmation.
    void clearPendingRemoval();
    const std::optional<VaultScope>& vaultScope() const { return vaultScope_; }
    void setVaultScope(std::optional<VaultScope> scope);
    const std::optional<UUID>& selectedVaultItemID() const { return selectedVaultItemID_; }
    void setSelectedVaultItemID(std::optional<UUID> id);
    const std::set<UUID>& collapsedFolders() const { return collapsedFolders_; }
    void setCollapsedFolders(std::set<UUID> folders);
    const std::set<UUID>& collapsedVaults() const { return collapsedVaults_; }
    void setCollapsedVaults(std::set<UUID> vaults);
    const std::vector<ReceiptInvocation>& openInvocations() const { return openInvocations_; }
    // What is wrong with the receipt log when the last read of it was refused (too large,
    // not a regular file, unreadable), in the store's own words and with the log's folder;
    // empty while it reads. ActivityAspect tells each change.
    const std::string& receiptLogProblem() const { return receiptLogProblem_; }
    // What waits for the owner in the owner's queue of prompts, whichever process shows it:
    // the prompt on screen, then those in line, as the queue lists them from the moment
    // each is asked (ActivityAspect tells each change); empty while it cannot be reached.
    const std::vector<platform::WaitingPrompt>& waitingPrompts() const { return waiting_.prompts; }
    // The processes that claim the window's place beside this one, or an enrolled agent's
    // beside another process, as the service names them (ActivityAspect tells each change).
    const std::vector<platform::StandingProcess>& promptsBeside() const { return waiting_.beside; }
    // While the window's own request waits behind another process that stands in its place
    // or claims it, what the control the owner pressed for that request says under it
    // (WindowPlaceNotice::waits, the processes named by what the system says they run);
    // empty otherwise. ActivityAspect tells each change.
    const std::string& requestWaits() const { return requestWaits_; }
    // Asks whoever shows prompt `id` to bring it to the front, off the GUI thread. It answers
    // nothing: the owner does, in the prompt.
    void bringPromptForward(std::uint64_t id);
    // The process that holds the window's link socket in this window's stead, as its start
    // found it; none once this window holds the socket (ActivityAspect tells each change).
    const std::optional<LinkHolder>& linkHolder() const { return linkHolder_; }
    void setLinkHolder(std::optional<LinkHolder> holder);
    // While this window stands beside that holder, the process that holds the socket it
    // listens at beside it in its stead; none otherwise (ActivityAspect tells each change).
    const std::optional<LinkHolder>& besideHolder() const { return besideHolder_; }
    void setBesideHolder(std::optional<LinkHolder> holder);
    // Who holds the link socket now, `believed` being the holder named (run off this thread,
    // as End is pressed); none where nothing listens there. Absent: the holder named is taken
    // as it was read.
    using LinkHolderCheck = std::function<std::optional<LinkHolder>(const LinkHolder& believed)>;
    void setLinkHolderCheck(LinkHolderCheck check) { linkHolderCheck_ = std::move(check); }
    // Asks the service which process holds the owner's prompt turn, off this thread; `told`
    // hears it on this thread (0: nobody, or nobody can say), while the model lives.
    void askTurnHolder(std::function<void(pid_t)> told);
    // Ends processes of the owner's that the owner asked to end (platform::endProcesses), off
    // this thread; `done` gets what became of each, on this thread, while the model lives.
    // The link socket's holder among them is ended only while it still holds the socket,
    // looked at again first (setLinkHolderCheck): one that handed it on is left alone (told
    // as `spared`), and the model names the one that holds it now.
    void endProcesses(std::vector<platform::ProcessToEnd> processes,
                      std::function<void(std::vector<platform::ProcessEnding>)> done,
                      std::chrono::milliseconds grace, std::chrono::milliseconds afterKill);
    const std::optional<ClipboardLeaseDisplay>& clipboardLease() const { return clipboardLease_; }
    const std::optional<UUID>& disclosureInFlight() const { return disclosureInFlight_; }
    const std::vector<ProjectConnectTask>& connectTasks() const { return connectTasks_; }
    const std::optional<RotationSeed>& rotationSeed() const { return rotationSeed_; }
    void setRotationSeed(std::optional<RotationSeed> seed);
    void setSeededAllowedOperations(const UUID& connectionID, std::set<Operation> operations);

    const std::shared_ptr<MetadataStore>& store() const { return store_; }
    const std::shared_ptr<SecretVault>& vault() const { return vault_; }
    const std::shared_ptr<OwnerAuthenticating>& authenticator() const { return authenticator_; }
    // Built on first use over the store's directory and the model's vault.
    VaultAttachmentStore& attachmentStore();

    // --- Construction and reloads ----------------------------------------------------

    // Reloads `state` from the store; a failure keeps the snapshot and sets errorMessage.
    // The open invocations are read again after the document, and come with it: an audit
    // line never shows beside a list of invocations older than itself, so a request that has
    // just begun is never taken for one the receipt log has lost.
    void refresh(std::function<void()> done = {});
    // Reloads the open invocations from the receipt log; a failure empties the list. A
    // read that finishes after a later one was applied is dropped, and one that finds
    // the same list raises no change. The same read looks at the document file: when
    // another process (the broker service appending an audit line) replaced it since the
    // last load, the document is loaded again, so what it wrote shows without the window
    // being brought to the front.
    void refreshActivity(std::function<void()> done = {});
    // Asks the broker to drop cached grant secrets; answers whether that was confirmed.
    void lockGrantSecrets(std::function<void(bool)> done = {});

    // --- The phone approvals' seam of the model's one broker -------------------------

    // The phone approvals' calls on the model's own broker, composed on first use as every
    // other broker operation is, so their approvals wait in the same prompt queue. Each
    // call blocks: it is made off the GUI thread. A broker that carries no phone approvals
    // answers every call with `noRemoteApprovalsMessage`.
    std::shared_ptr<RemoteApprovalBroker> remoteApprovals() const;
    // Composes the broker off the GUI thread and answers on it with the broker when it
    // carries the phone approvals, or with none (no broker could be composed, or it
    // carries no phone approvals). `found` is not called once the model is gone.
    void findRemoteApprovalBroker(
        std::function<void(std::shared_ptr<RemoteApprovalBroker>)> found);

    // --- Reads -----------------------------------------------------------------------

    std::optional<std::string> status(ShellPage page) const;
    std::optional<std::string> statusMessage() const;
    // The owner dismissed the result line, whichever page it was set for.
    void dismissStatusNotice() { setNoticeValue(std::nullopt); }
    std::vector<Environment> environments(const Project& project) const;
    std::vector<Connection> connections(const Provider& provider) const;
    std::vector<VaultItem> vaultItems(const Provider& provider) const;
    std::optional<std::set<Operation>> seededOperations(const UUID& connectionID) const;
    // The grants the broker holds verified, as the activity and dashboard pages pass them
    // to their projections; empty until read and when the broker could not be asked.
    const std::set<UUID>& verifiedGrantIDs() const { return verifiedGrantIDs_; }
    // The same as the grant predicate those projections take.
    std::function<bool(const Grant&)> grantVerdict() const;

    // --- Grants, provisioning and inventory ------------------------------------------

    void createGrant(const GrantRequest& request,
                     std::function<void(std::optional<GrantSummary>)> done = {});
    void revokeGrant(const UUID& grantID);
    void selectProvisioningResource(const UUID& requestID, const UUID& vaultItemID,
                                    const std::string& label, std::function<void(bool)> done = {});
    void authorizeProvisioningCreation(const UUID& requestID, const CloudflareTokenTarget& target,
                                       const std::string& label,
                                       std::function<void(bool)> done = {});
    void denyProvisioning(const UUID& requestID);
    void revokeProvisionedResource(const UUID& resourceID, const std::string& label);
    void refreshInventory(const UUID& connectionID, bool force, std::function<void()> done = {});
    void bindInventoryResource(const UUID& resourceID, const UUID& environmentID,
                               std::function<void(bool)> done = {});
    // Starts the provisioning conversation from the window, as an agent's first call does.
    // On an answer: the notice `noticeOf` words for it on the page active at the start,
    // both reloads, then `done` with the answer. On a failure: its public text as the
    // error, no reload, and `done` with none.
    void provision(const ProvisioningRequest& request,
                   std::function<std::string(const ProvisioningOutcome&)> noticeOf,
                   std::function<void(std::optional<ProvisioningOutcome>)> done = {});

    // --- Delivery and rotation -------------------------------------------------------

    // One step of a rotation sheet, run with the desktop broker off the GUI thread.
    using RotationSheetStep = std::function<void(DesktopBrokerFacade&)>;

    void deliverCredential(const CredentialDeliveryRequest& request,
                           std::function<void(bool)> done = {});
    void verifyDeployedCredentials(const UUID& environmentID, std::function<void()> done = {});
    void planRotation(const UUID& oldVaultItemID, const UUID& newVaultItemID,
                      RotationValueOrigin origin, std::function<void()> done = {});
    void runRotationStep(RotationSheetStep step, std::function<void()> done = {});

    // --- Vault organisation ----------------------------------------------------------

    void createVault(const std::string& name);
    void renameVault(const UUID& vaultID, const std::string& name);
    void setVaultArchived(const UUID& vaultID, bool archived);
    void deleteVault(const UUID& vaultID, const std::optional<UUID>& movingItemsTo);
    void selectVault(const UUID& vaultID);
    void createFolder(const UUID& vaultID, const std::optional<UUID>& parentID,
                      const std::string& name);
    void renameFolder(const UUID& folderID, const std::string& name);
    void deleteFolder(const UUID& folderID, bool movingContentsToParent);
    void moveFolder(const UUID& folderID, const std::optional<UUID>& toParent);
    void moveItem(const UUID& itemID, const UUID& toVault, const std::optional<UUID>& folder,
                  const std::string& label);
    void duplicateProjectStructure(const UUID& projectID);
    void duplicateFolderStructure(const UUID& folderID);
    void exportStructure(const NavigationStructure& structure);

    // --- Removals --------------------------------------------------------------------

    void requestRemove(const Project& project);
    void requestRemove(const Environment& environment);
    void requestRemove(const Connection& connection);
    void requestRemove(const Binding& binding);
    void requestRemove(const VaultItem& item);
    void confirmPendingRemoval();

    // Deletes a protected item no record references: reservation, keychain values one by
    // one, then the document. `missing` and `inUse` are the texts of those refusals.
    void deleteUnreferencedVaultItem(const UUID& itemID, const std::string& missing,
                                     const std::string& inUse, std::function<void()> done = {});
    // Deletes what a flow of the window saved or replaced, as the flow knows it (see
    // VaultItemDeletion::ownValues), with the owner asked `own.prompt`; every account the
    // broker's records name for a connection stays, whatever `own` says, by the records the
    // service tells for this deletion (where it does not answer, nothing goes). `action` is the
    // token of the owner action the deletion is a step of, empty for none. `done` gets what
    // the owner is to read of it: the values deleted (where `own.deletedAs` asks it told),
    // the values kept, or why it did not complete.
    void deleteOwnVaultItem(const replacement::OwnValues& own, const std::string& action,
                            std::function<void(replacement::DeletionTold)> done = {});

    // --- Other records ---------------------------------------------------------------

    // What the status line says after a Cloudflare token revocation.
    static std::string revocationStatusMessage(const std::string& label, bool revoked);

    // --- Connections and bindings ---------------------------------------------------

    // What a waiting caller is told: the result, or the failure it would have thrown.
    template <class Result>
    using Outcome = std::function<void(std::optional<Result>, std::exception_ptr)>;

    void createConnection(Provider provider, const VaultItem& item, const std::string& label,
                          const std::optional<std::string>& region,
                          Outcome<Connection> done = {});
    // The broker service reads the credential with the owner's proof and asks the provider;
    // the window never holds the value. `done` gets the failure or null, after the model
    // has read the document the service rewrote.
    void verifyConnection(const Connection& connection,
                          std::function<void(std::exception_ptr)> done = {});
    // The same for what one of the window's flows has just written: the service verifies
    // that and refuses, with nothing sent, rows another program rewrote meanwhile.
    void verifyWrittenConnection(const WrittenConnection& written,
                                 std::function<void(std::exception_ptr)> done = {});
    // verifyConnection, with a failure shown in errorMessage. While one runs for a
    // connection, another for the same connection is not started: a second answer could
    // arrive last and undo what the first one proved.
    void verify(const Connection& connection);
    bool isVerifying(const UUID& connectionID) const { return verifying_.contains(connectionID); }
    // Points a connection whose rows now reach another credential back at the one the broker
    // recorded verifying it to reach: its vault item, and that item's keychain account (with
    // the connection's evidence naming them). Nothing when the broker recorded nothing for
    // it or the recorded item is gone; a failure is shown in errorMessage.
    void pointBack(const Connection& connection);
    // What the broker said it verified the credentials of the document's items for; none
    // until it first answered. Read after each verification and with each activity read.
    const std::optional<std::vector<RecordedVerification>>& recordedVerifications() const {
        return recordedVerifications_;
    }
    // Asks the service now what it recorded, whatever the document says of any connection:
    // for a flow that fixes what it replaces or deletes, which no list read earlier decides.
    // `done` gets the records, or none where the service did not answer; the answer stands
    // as the window's reading too.
    void readRecordedVerificationsNow(
        std::function<void(std::optional<std::vector<RecordedVerification>>)> done);
    // Whether agents' requests outside a grant can use `connection` at `now`, and until
    // when, as the broker decides it.
    ConnectionAgentUse agentUse(const Connection& connection, Date now) const;
    // Time moved on: the pages say again what they say of verifications (AgentUseAspect),
    // and the next moment one of them stops counting is watched for. The model calls it
    // itself at each such moment.
    void verificationTimesPassed();
    // Time passed: the pages that write times relative to now ("verified 1 minute ago")
    // read their words again (timeWordsDue), changing only the texts that changed. The
    // model's own timer calls it each minute, and sooner where a verification's words change
    // sooner ("7 seconds ago" each second, "2 minutes ago" at the minute it turns three);
    // tests call it with their own clock.
    void minutePassed();
    // When the words of a verification made at `verifiedAt` next change, from `now`: a
    // second or less while they count seconds, at the next whole minute or hour of its age
    // while they count those; never later than `longest`.
    static std::chrono::milliseconds untilWordsChange(Date verifiedAt, Date now,
                                                      std::chrono::milliseconds longest);
    // With `replaced`, only while the connection still names that credential
    // (replacement::ReplacedCredential::requireNamedBy), checked in the same update.
    void reconnectConnection(const Connection& connection,
                             const std::optional<std::string>& region, const VaultItem& item,
                             Outcome<Connection> done = {},
                             std::optional<replacement::ReplacedCredential> replaced = std::nullopt);
    void beginCredentialRotation(const UUID& connectionID, const VaultItem& item,
                                 Outcome<replacement::CredentialRotation> done = {},
                                 std::optional<replacement::ReplacedCredential> replaced = std::nullopt);
    void rollBackCredentialRotation(const replacement::CredentialRotation& rotation,
                                    std::function<void()> done = {});
    // Removes a failed attempt's connection, then deletes the credential it saved as it saved
    // it (`saved`, with `prompt`), as deleteOwnVaultItem does.
    void discardFailedConnectAttempt(const std::optional<UUID>& connectionID,
                                     const std::optional<VaultItem>& saved,
                                     const std::string& prompt, const std::string& whose,
                                     std::function<void(std::vector<std::string>)> done = {});
    // Takes back the rows a refused flow wrote: its new connection (unless it verified) and
    // the item row it saved, whatever either came to say; the saved value stays in the
    // keychain for another attempt. Refusals reach the owner through the model.
    void takeBackRefusedRows(const std::optional<UUID>& connectionID,
                             const std::optional<UUID>& vaultItemID, std::function<void()> done);
    // Writes the row of a value a flow saved back as the flow saved it, for another
    // attempt: refused when a row of its id exists or another row names its values.
    void restoreSavedItemRow(const VaultItem& asSaved, Outcome<VaultItem> done);
    // `done` gets whether the set was stored; it is not called when nothing was started.
    void updateAllowedOperations(const Binding& binding, const std::set<Operation>& toggledOn,
                                 const CatalogProvider& provider,
                                 std::function<void(bool)> done = {});
    void bind(const Project& project, const Environment& environment,
              const Connection& connection, const std::set<Operation>& operations,
              const std::optional<CloudflareWorkerDestination>& workerDestination,
              const std::optional<UUID>& runtimeSourceItemID,
              std::function<void(bool)> done = {});
    void allowAgentSource(const Binding& binding, const VaultItem& item,
                          std::function<void(bool)> done = {});
    void disallowAgentSource(const Binding& binding, const VaultItem& item,
                             std::function<void(bool)> done = {});

    // --- Projects, environments and runtime injection --------------------------------

    static constexpr std::string_view connectTaskNotSavedMessage =
        "The checklist could not be saved, so the row was left as it was.";

    // A project with its first environments: cloud names first, the local one last, as one
    // store update. `done` gets the new project's identifier, absent on any failure.
    void createProject(const std::string& name, const std::optional<std::string>& folder,
                       const std::optional<LocalEnvironmentRequest>& localEnvironment,
                       const std::vector<std::string>& cloudEnvironments,
                       std::function<void(std::optional<UUID>)> done = {});
    // Reloads the connect tasks from their file.
    void refreshConnectTasks();
    // Ticks or unticks a checklist row. A row the file could not take keeps the old list
    // and reports connectTaskNotSavedMessage.
    void setConnectTaskDone(const UUID& taskID, bool done);
    // An environment with its sensitivity, written in the update that creates it.
    void createEnvironment(const Project& project, const std::string& name, EnvironmentKind kind,
                           const std::optional<std::string>& rootPath,
                           EnvironmentSensitivity sensitivity = EnvironmentSensitivity::development,
                           std::function<void(std::optional<UUID>)> done = {});
    void setEnvironmentSensitivity(const Environment& environment,
                                   EnvironmentSensitivity sensitivity);
    void authorizeRuntimeInjection(const VaultItem& vaultItem, const Project& project,
                                   const Environment& environment,
                                   const std::string& variableName);
    void revokeRuntimeInjection(const RuntimeInjectionAuthorization& authorization);
    // A project, its environments and its connect tasks from a compiled template; `done`
    // gets the new project's identifier, absent on any failure.
    void createProjectFromTemplate(const ProjectTemplate& projectTemplate,
                                   const std::optional<TemplateSelection>& selection,
                                   const std::string& name,
                                   const std::optional<std::string>& localRoot,
                                   std::function<void(std::optional<UUID>)> done = {});

    // --- Vault item saving and editing -----------------------------------------------

    static constexpr std::string_view attachmentLimitMessage =
        VaultItemCreation::attachmentLimitMessage;
    static constexpr std::string_view unreadableFileMessage = "That file could not be read.";
    static constexpr std::string_view valueLeftBehindMessage =
        "A protected value this failed save wrote could not be removed from the keychain. "
        "It is kept there without an item.";

    // The refusal of a value that has the shape of another credential kind of the
    // provider, or none. The program entry provides the providers' own rule.
    using CredentialShapeCheck = std::function<std::optional<QuorvaneError>(
        const std::optional<Provider>& provider, platform::ByteView bytes)>;
    void setCredentialShapeCheck(CredentialShapeCheck check);

    // A save answers with the saved item, or with its failure and no item.
    using ItemSaved =
        std::function<void(std::optional<VaultItem> item, std::exception_ptr failure)>;

    // Keychain first, then the document; a failed document change removes the value.
    // `prompt`, where given, is what the owner is asked for the passphrase in place of the
    // keychain's own words: a flow whose later step the passphrase answers says so there.
    void saveProtectedItem(const std::string& label, const std::optional<Provider>& provider,
                           platform::SecureBytes secret, const std::optional<UUID>& vaultID,
                           const std::optional<UUID>& folderID, ItemSaved done,
                           const std::string& action = {}, const std::string& prompt = {});
    // Every field and the attachment count are checked before anything is written; a
    // failure after the first write removes the values and the sealed files it wrote.
    void saveTypedItem(const std::string& label, const VaultItemType& type,
                       const std::optional<Provider>& provider, std::vector<DraftField> fields,
                       std::vector<DraftAttachment> attachments,
                       const std::optional<UUID>& vaultID, const std::optional<UUID>& folderID,
                       ItemSaved done);
    // Reads a picked regular file of at most the attachment limit; throws the attachment
    // error that says why not.
    static DraftAttachment inspectAttachment(const std::filesystem::path& path);
    void updateVaultItem(const VaultItem& item, const std::string& label,
                         const std::optional<Provider>& provider);

    // An image picked for import, by path: its bytes are read again only when it is
    // sealed, so a long list holds no picture in memory.
    struct PickedImage {
        UUID id;
        std::filesystem::path path;
        std::string fileName;
        std::string mediaType;
        VaultAttachmentRole role = VaultAttachmentRole::image;
        std::int64_t byteCount = 0;
    };
    // Reads and classifies a picked file as inspectAttachment does, then wipes the bytes
    // it read; throws the attachment error that says why not.
    static PickedImage inspectImage(const std::filesystem::path& path);
    // How a batch of images ended: the images saved, and the first failure with the file
    // it stopped at. `stopped` when a cancel ended it before its last image.
    struct ImageBatchOutcome {
        std::int64_t saved = 0;
        std::optional<std::string> failedFileName;
        std::exception_ptr failure;
        bool stopped = false;
    };
    // Seals each image as its own custom item, labelled with its file name, one after
    // another under one owner authentication for the batch. Each file is read when its
    // turn comes, must still be an image, and is wiped once sealed. Stops at the first
    // failure (earlier items stay) or, once `cancel` is set, after the image being sealed.
    // `done` runs on the GUI thread after the model has reloaded.
    void sealImages(std::vector<PickedImage> images, const UUID& vaultID,
                    const std::optional<UUID>& folderID,
                    std::shared_ptr<std::atomic<bool>> cancel,
                    std::function<void(ImageBatchOutcome)> done);
    // Saves the plan's records in order up to the first failure, then wipes the plan.
    void commitImport(std::shared_ptr<CredentialImportPlan> plan, const UUID& vaultID,
                      const std::optional<UUID>& folderID,
                      std::function<void(std::int64_t saved, std::optional<std::string> failure)>
                          done);

    // --- Disclosure from the window --------------------------------------------------

    // Calls `then` on the GUI thread once `delay` has passed; the clipboard countdown
    // waits through it, so tests can step it without sleeping.
    using DisclosureTimer =
        std::function<void(std::chrono::milliseconds delay, std::function<void()> then)>;
    static constexpr std::chrono::milliseconds leasePollInterval{500};
    static constexpr std::chrono::milliseconds leaseLinger{1500};

    // The disclosure service the operations ask instead of the model's own.
    void setDisclosureService(std::shared_ptr<HumanDisclosure> values,
                              std::shared_ptr<AttachmentDisclosure> attachments);
    void setRevealPresenter(std::shared_ptr<RevealPresenter> presenter);
    void setDisclosureTimer(DisclosureTimer timer);

    // One disclosure at a time: a call while one runs is dropped without a word.
    void reveal(const UUID& itemID, const std::optional<UUID>& fieldID = std::nullopt);
    void copyToClipboard(const UUID& itemID, const std::optional<UUID>& fieldID,
                         const std::string& label);
    void copyToClipboard(const UUID& itemID, const std::string& label);
    void revealAttachment(const UUID& itemID, const std::string& attachmentID);

  Q_SIGNALS:
    // What changed, coalesced to one emission per turn of the event loop.
    void changed(WorkspaceModel::Aspects aspects);
    // Time words are due again (minutePassed): apart from `changed`, so that no page
    // draws itself again only because a minute passed.
    void timeWordsDue();

  protected:
    // --- Shared by the operations of every area --------------------------------------

    desktop::Background& background() const;

    // Raises `aspects` for the next coalesced emission.
    void notify(Aspects aspects);
    void setNotice(ShellPage page, std::string message);
    // Withdraws the notice only when it still shows `message`.
    void withdrawNotice(std::string_view message);
    void setNoticeValue(std::optional<PageStatusNotice> notice);
    void setPendingRemoval(std::optional<PendingRemoval> removal);
    void setClipboardLease(std::optional<ClipboardLeaseDisplay> lease);
    void setDisclosureInFlight(std::optional<UUID> itemID);
    void setConnectTasks(std::vector<ProjectConnectTask> tasks);

    // The owner-facing sentence of a store or edit failure.
    static std::string ownSentence(const std::exception_ptr& error);
    // The public text of a broker failure.
    static std::string publicSentence(const std::exception_ptr& error);

    // Runs `change` as one closure inside one store update on the background runner, then
    // refresh(). `succeeded` runs on the GUI thread after the reload with the closure's
    // answer; `failed` runs with the failure (by default: errorMessage := its own sentence)
    // and then the reload when `reloadOnFailure`.
    void edit(std::function<std::optional<std::string>(QuorvaneMetadata&)> change,
              std::function<void(std::optional<std::string>)> succeeded,
              std::function<void(std::exception_ptr)> failed = {}, bool reloadOnFailure = true);

    // Runs `step` with the broker (composed on first use) off the GUI thread, then
    // `then` on the GUI thread with the step's success (`failure` null) or its failure.
    void withBroker(std::function<void(BrokerFacade&)> step,
                    std::function<void(std::exception_ptr failure)> then);
    void withDesktopBroker(std::function<void(DesktopBrokerFacade&)> step,
                           std::function<void(std::exception_ptr failure)> then);
    // refresh(), then refreshActivity(), then `done`.
    void reloadAll(std::function<void()> done);

    // The lazily built services.
    DeviceConnectionMetadataReporter& connectionReporter();
    std::shared_ptr<DeviceConnectionReporting> connectionReports() const;
    // Allows or withdraws one agent source of a binding, with its audit line and notice.
    void changeAgentSources(const Binding& binding, const VaultItem& item, bool allow,
                            std::function<void(bool)> done);
    HumanDisclosureService& disclosure();
    // Starts the value-free connection report; nothing waits for it.
    void reportConnectionMetadata();
    // Asks the service to forget what it verified of a connection the owner just removed;
    // nothing waits for it.
    void forgetRemovedConnection(const UUID& connectionID);
    // Refreshes, tells the account service of the connection list, then runs `done`.
    void refreshReportingConnections(std::function<void()> done);
    // The refusal of an operation that answers with what it created: `sentence` for the
    // owner, and nothing for `done`; and its failure, with the error's own sentence.
    void refuseCreation(std::string sentence,
                        const std::function<void(std::optional<UUID>)>& done);
    std::function<void(std::exception_ptr)> creationFailed(
        std::function<void(std::optional<UUID>)> done);

    desktop::FilePanel* filePanel() const { return services_.filePanel; }
    QWidget* panelParent() const { return services_.panelParent; }

  private:
    // Both verifications: the connection through the vault item the window knows it by,
    // and what a flow wrote where one did.
    void verifyThroughBroker(const UUID& connectionID, const UUID& vaultItemID,
                             std::optional<WrittenConnection> written,
                             std::function<void(std::exception_ptr)> done);
    // The item creation over this model's store, vault, authenticator and attachments.
    std::shared_ptr<const VaultItemCreation> itemCreation();
    // Tells `done` of a failed save, and the owner of a value it left in the keychain.
    void failedSave(std::exception_ptr error, const ItemSaved& done);
    // The vault organisation runner: the progress line on the active page at once, the
    // change as one store update, then the success sentence on that page.
    void organize(std::optional<std::string_view> pendingMessage,
                  std::function<std::optional<std::string>(QuorvaneMetadata&)> change);
    void readVerifiedGrants(std::uint64_t number);
    // Asks the broker for its records of what it verified, when a connection is verified
    // and a broker is composed or none was asked yet.
    void readRecordedVerifications();
    // What a read of the records numbered `number` as it started told; an older read than
    // one applied already changes nothing.
    void applyRecordedVerifications(std::uint64_t number, std::vector<RecordedVerification> told);
    // Sets the timer for the next moment a connection's verification stops counting.
    void watchVerificationTimes();
    // Sets the timer of the time words to the next moment any connection's words change.
    void watchTimeWords();
    // Brings the prompt of another process's on screen to the front where a request of this
    // window's has just begun to wait behind it (a list of what waits as it came).
    void raiseWhatTheRequestWaitsBehind(const std::vector<platform::WaitingPrompt>& prompts);
    struct FileStamp;
    void followDocument(const std::optional<FileStamp>& seen);
    void prepareVaultLandingAfterThisFrame();

    // Shared with the vault landing projection built over it, which reads its items in place.
    std::shared_ptr<const QuorvaneMetadata> state_;
    mutable std::shared_ptr<const VaultLandingProjection> vaultLanding_;
    // Whether anything has read the vault landing projection since the model was made.
    mutable bool vaultLandingAskedFor_ = false;
    std::optional<std::string> errorMessage_;
    std::optional<PageStatusNotice> statusNotice_;
    ShellPage activePage_ = ShellPage::projects;
    bool hasLoaded_ = false;
    int brokerReadsUnderWay_ = 0;
    std::optional<PendingRemoval> pendingRemoval_;
    std::optional<VaultScope> vaultScope_;
    std::optional<UUID> selectedVaultItemID_;
    std::set<UUID> collapsedFolders_;
    std::set<UUID> collapsedVaults_;
    std::shared_ptr<MetadataStore> store_;
    std::shared_ptr<SecretVault> vault_;
    std::shared_ptr<OwnerAuthenticating> authenticator_;
    std::shared_ptr<DeviceConnectionMetadataReporter> connectionReporter_;
    std::shared_ptr<DeviceAccount> accountClient_;
    std::shared_ptr<HumanDisclosureService> disclosure_;
    std::shared_ptr<VaultAttachmentStore> attachmentStore_;
    std::shared_ptr<ReceiptStore> receipts_;
    std::vector<ReceiptInvocation> openInvocations_;
    std::string receiptLogProblem_;
    platform::WaitingList waiting_;
    std::string requestWaits_;
    std::optional<LinkHolder> linkHolder_;
    std::optional<LinkHolder> besideHolder_;
    LinkHolderCheck linkHolderCheck_;
    // The one thread the owner's End waits for the processes on: never behind what else the
    // window runs off the GUI thread (a fresh window's reads that wait for the service while
    // those very processes hold its turns). Made on the first press.
    std::unique_ptr<desktop::Background> ending_;
    // The thread a start's question of whose prompt is on screen is asked on, for the same
    // reason. Made on the first question.
    std::unique_ptr<desktop::Background> asking_;
    // Follows the queue of prompts from a thread of its own; goes first as the model goes.
    std::unique_ptr<platform::WaitingPromptsWatch> promptWatch_;
    void watchPrompts();
    // The watch of whether the service answers, and the sentence shown while it does not.
    std::uint64_t serviceAnswersWatch_ = 0;
    std::optional<std::string> serviceSilence_;
    void watchServiceAnswers();
    void showServiceAnswers();
    std::optional<ClipboardLeaseDisplay> clipboardLease_;
    std::optional<UUID> disclosureInFlight_;
    std::vector<ProjectConnectTask> connectTasks_;
    std::optional<RotationSeed> rotationSeed_;
    std::map<UUID, std::set<Operation>> seededAllowedOperations_;
    std::set<UUID> verifying_;
    std::set<UUID> verifiedGrantIDs_;
    std::optional<std::vector<RecordedVerification>> recordedVerifications_;
    std::uint64_t recordReadApplied_ = 0;
    // A read of the records that composes the broker runs: no second one starts meanwhile.
    bool recordReadComposing_ = false;
    QTimer* verificationTimer_ = nullptr;
    QTimer* minuteTimer_ = nullptr;

    WorkspaceServices services_;
    // The broker is composed and read off the GUI thread; shared with those steps so a
    // step outliving the model still finds it.
    struct BrokerCache {
        std::mutex mutex;
        std::shared_ptr<BrokerFacade> broker;
        WorkspaceBrokerComposer compose;
        // The reads of the broker's records, numbered as they start, on either thread.
        std::atomic<std::uint64_t> recordReadsStarted{0};
    };
    std::shared_ptr<BrokerCache> brokerCache_;
    // The cache's broker, composed first when there is none yet; off the GUI thread.
    static std::shared_ptr<BrokerFacade> composedBroker(BrokerCache& cache);

    // What the document file looked like when the snapshot was read from it (absent: no
    // file), and whether a reload the activity read asked for still runs.
    struct FileStamp {
        std::int64_t modified = 0;
        std::uintmax_t size = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    static std::optional<FileStamp> stampOf(const std::filesystem::path& file);
    // Reads of the receipt log, numbered as each begins on its own thread, so the list kept
    // is always one read after the document `state_` holds was read.
    struct InvocationsRead {
        std::uint64_t number = 0;
        std::vector<ReceiptInvocation> invocations;
        // Why the log could not be read; empty when it was.
        std::string problem;
    };
    // One read of the document file, taken off the GUI thread and applied on it.
    struct LoadedDocument {
        std::shared_ptr<const QuorvaneMetadata> document;
        std::shared_ptr<const VaultLandingProjection> vaultLanding;
        std::optional<FileStamp> stamp;
        // No file was there when the read began: the document is a fresh one.
        bool absent = false;
        // The receipt log, read after the document.
        InvocationsRead invocations;
    };
    // `tried` is the file's stamp as the read began, kept where the read fails.
    static LoadedDocument loadDocument(MetadataStore& store, ReceiptStore& receipts,
                                       std::atomic<std::uint64_t>& reads, bool withVaultLanding,
                                       std::optional<FileStamp>& tried);
    // The read becomes the model's state, unless it holds what the model holds already;
    // then `done`.
    void applyLoaded(LoadedDocument loaded, const std::function<void()>& done);
    std::optional<FileStamp> documentStamp_;
    // The last read found no file and gave the fresh document `state_` holds.
    bool documentAbsent_ = false;
    bool followingDocument_ = false;

    // The broker's grants are read with each activity read, numbered as it starts; a
    // completion older than the one applied is dropped.
    std::uint64_t activityReadsStarted_ = 0;
    std::uint64_t verifiedGrantsApplied_ = 0;
    static InvocationsRead readInvocations(ReceiptStore& receipts,
                                           std::atomic<std::uint64_t>& reads);
    // Keeps the read unless a later one was kept; whether the list changed.
    bool keepInvocations(InvocationsRead read);
    std::shared_ptr<std::atomic<std::uint64_t>> invocationReads_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint64_t invocationsKept_ = 0;

    CoalescedChanges<Aspects> changes_;

    // Vault item saving: the providers' credential shape rule.
    CredentialShapeCheck credentialShapeCheck_;

    // Disclosure from the window: the seams, and the countdown of one lease.
    void followLease(std::shared_ptr<ClipboardLease> lease, UUID itemID,
                     std::function<void()> finished);
    // Once the reveal window of `handle` has let its value go, has its receipt line say how
    // long the value was shown, and reads the document again.
    void followReveal(SingleRendering& handle, bool attachment);
    void finishDisclosure(bool reloadsSnapshot);
    // Starts disclosing `itemID`'s values: null while another disclosure is in flight,
    // otherwise the values' service, made on first use.
    std::shared_ptr<HumanDisclosure> startValueDisclosure(const UUID& itemID);
    // Shows a failed disclosure's public sentence, then finishes it.
    void failDisclosure(const std::exception_ptr& error, bool reloadsSnapshot);
    void afterDelay(std::chrono::milliseconds delay, std::function<void()> then);
    std::shared_ptr<HumanDisclosure> disclosureValues_;
    std::shared_ptr<AttachmentDisclosure> disclosureAttachments_;
    std::shared_ptr<RevealPresenter> revealPresenter_;
    DisclosureTimer disclosureTimer_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(WorkspaceModel::Aspects)

}  // namespace quorvane
