#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneCore/agents/AgentOrigin.hpp"
#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/agents/PairingCode.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/BrokerFacade.hpp"
#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvaneCore/foundation/CoreServices.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/AuditEvent.hpp"
#include "QuorvaneCore/metadata/Projects.hpp"
#include "QuorvaneCore/provisioning/ProvisioningRecords.hpp"
#include "QuorvaneCore/remote/MacDeviceKeys.hpp"
#include "QuorvaneCore/remote/RemoteApprovalBroker.hpp"
#include "QuorvaneCore/remote/RemoteMirroringSetting.hpp"

namespace quorvane {

class GrantSecretCache;
class GrantSigning;
struct Grant;
class DeviceRecordSigning;
class AgentBindingStoring;
class InventoryQueries;
struct ApprovalDetails;
struct ReadResolution;
struct ResourceResolution;
struct ProvisioningResolutionRecords;
struct ProvisioningAnswerServices;
struct IdempotencyClaim;
struct ResourceMutationArguments;
struct ResourceOperationResult;
struct ProviderResourceCreationRequest;
struct ProviderResourceSummary;
struct ProviderResourceScope;
struct ProviderResourceOperation;
struct Binding;
struct DurableReceipt;
struct QuorvaneMetadata;
struct Connection;
struct VaultItem;
struct Grant;
struct GrantDraft;
class VaultSecret;
struct DeliveryResolution;
struct DeliveryStoreListing;
enum class DeliveryDoor;
class RemoteApprovalCoordinating;
struct RemoteDecisionOutcomeProjection;
struct RemoteArmingDisclosureProjection;
struct RemotePairedDevice;
struct RemoteApprovalSummary;
struct RemotePublishOutcome;
class RemoteConnectTransport;
struct RemoteSASInputs;
struct RemotePairingPayload;
struct RemoteRoster;
struct DevicePairingRecord;
struct VaultApplyHeadRequest;
struct VaultTransferOutcomeProjection;
struct VaultWatermarkProjection;
struct VaultLivenessProjection;
struct VaultFenceProjection;
struct VaultSurfaceProjection;
struct VaultWriteMetadataRequest;
struct VaultEnqueueDeletionRequest;
struct VaultRestoreDeletionRequest;
struct VaultDeletionQueueCountProjection;
struct VaultDeletionQueueProjectionList;
struct VaultLastOpenedName;
struct VaultSealedRecord;
struct VaultSyncRequest;
struct VaultSyncRunOutcome;
struct VaultSyncComposition;
class VaultCustodyComposition;

// The one holder of every credential verb. Agents reach it through BrokerFacade, the
// desktop through DesktopBrokerFacade. Its variable state is guarded by one mutex that
// is held only for short steps: never while a verb waits for the owner, owner
// authentication, a store, the keychain or a provider, so other verbs of the same broker
// go on meanwhile. Every verb therefore re-reads and compares after each such wait.
// The broker keeps nothing on disk of its own. Its verbs are defined one file per area
// beside this header.
class QuorvaneBroker final : public DesktopBrokerFacade, public RemoteApprovalBroker {
  public:
    using Clock = std::function<Date()>;
    // The owner's approval prompt: true means approved. Throws nothing but
    // OwnerApproval::notAskedError(), for a request no prompt could be shown for in time.
    using ApproveHook = std::function<bool(const ApprovalDetails&)>;
    // The owner's pairing prompt: no reply means cancelled. Never throws.
    using PairingSheetHook =
        std::function<std::optional<PairingSheetReply>(const PairingSheetDetails&)>;

    // What a broker is made of, in the order of its construction. Absent `receipts`,
    // `audit`, `authenticator`, `grantCache`, `grantSigner`, `deviceRecordSigner` and
    // `agentBindings` get their defaults: a receipt log on the metadata directory that
    // closes dangling actions, an audit trail in the metadata document, the local owner
    // authentication, an empty cache, the process's ephemeral signers (the phone records'
    // one trusts no row it did not code itself) and in-memory bindings. `now` defaults to
    // the system clock.
    struct Collaborators {
        std::shared_ptr<MetadataStore> metadata;
        std::shared_ptr<SecretVault> vault;
        std::shared_ptr<ProviderExecutor> executor;
        std::shared_ptr<RuntimeProviderExecutor> runtimeExecutor;
        std::shared_ptr<ProviderResourceCreating> resourceCreator;
        std::shared_ptr<ProviderResourceExecuting> resourceExecutor;
        std::shared_ptr<ReceiptPersisting> receipts;
        std::shared_ptr<AuditPersisting> audit;
        std::shared_ptr<AccountClient> accountClient;
        Clock now;
        std::shared_ptr<OwnerAuthenticating> authenticator;
        std::shared_ptr<GrantSecretCache> grantCache;
        std::shared_ptr<const GrantSigning> grantSigner;
        // Codes and checks the paired phones' pins and revocations.
        std::shared_ptr<const DeviceRecordSigning> deviceRecordSigner;
        std::shared_ptr<AgentBindingStoring> agentBindings;
        PairingSheetHook pairingSheet;
        ApproveHook approve;
        // The inventory's search, scopes and refresh plans; without it the inventory
        // verbs answer as unavailable and no cached match is offered with a creation.
        std::shared_ptr<const InventoryQueries> inventory;
        // This Mac's key-agreement key as the connect verb finds it; absent, the process's
        // keychain and hardware key store are asked.
        std::function<MacDeviceKeyRoles::KexKeyStatus()> macKexKey;
        // Asks a provider whether a connection's credential works, and names the read whose
        // permission the evidence must carry; without them connections cannot be verified.
        std::shared_ptr<ConnectionVerifier> verifier;
        std::function<std::optional<Operation>(Provider)> verificationProbe;
        // The owner's name of an operation ("Rate limit check"), as the window shows it, for
        // the passphrase prompt's reason; without it the prompt names the wire name.
        std::function<std::string(Operation)> operationTitle;
        // The broker's own records of what it verified for each credential, which name the
        // credential on the prompts; without them, records for this process alone.
        std::shared_ptr<const VerifiedCredentials> verifiedCredentials;
    };

    // What asking a paired phone for a provider credential came to.
    struct RemoteConnectRequestOutcome {
        enum class Case { waiting, notMirrored, unavailable };
        Case kind = Case::unavailable;
        // waiting: the open request and the phone asked.
        std::string connectRequestID;
        std::string phoneDeviceID;
        std::string phoneName;
        std::optional<RemoteMirrorEligibility::Refusal> refusal;  // notMirrored
        std::string message;                                      // unavailable

        static RemoteConnectRequestOutcome waiting(std::string id, std::string phoneDeviceID,
                                                   std::string phoneName) {
            return {Case::waiting, std::move(id), std::move(phoneDeviceID), std::move(phoneName),
                    std::nullopt, {}};
        }
        static RemoteConnectRequestOutcome notMirrored(RemoteMirrorEligibility::Refusal refusal) {
            return {Case::notMirrored, {}, {}, {}, refusal, {}};
        }
        static RemoteConnectRequestOutcome unavailable(std::string message) {
            return {Case::unavailable, {}, {}, {}, std::nullopt, std::move(message)};
        }
        friend bool operator==(const RemoteConnectRequestOutcome&,
                               const RemoteConnectRequestOutcome&) = default;
    };

    // Throws nothing and touches no file: the stores it makes do their first input or
    // output when first used.
    explicit QuorvaneBroker(Collaborators collaborators);
    ~QuorvaneBroker() override;
    QuorvaneBroker(const QuorvaneBroker&) = delete;
    QuorvaneBroker& operator=(const QuorvaneBroker&) = delete;

    // What the broker's own record says of the credential a request uses: the prompts'
    // words for it, the record, and the provider's evidence sentence drawn from it alone.
    struct CredentialEvidence {
        ApprovalCredential credential;
        std::optional<VerifiedCredential> record;
        std::string sentence;
    };

    // --- The variable state, read under the broker's mutex ------------------------------
    ClientIdentity presentedClient() const;
    std::optional<AgentConnectionOrigin> connectionOrigin() const;
    std::optional<UUID> armingGrantID() const;
    bool hasPendingPairing() const;
    // True while the owner authentication of the last grant made here is carried.
    bool carriesArmingPresence() const;

    // --- What the broker's account call runs on ---------------------------------------------
    // This machine's account client, and the owner's authentication that gates the account
    // operations which make or end a credential.
    const std::shared_ptr<AccountClient>& accountClient() const noexcept { return accountClient_; }
    const std::shared_ptr<OwnerAuthenticating>& ownerAuthenticator() const noexcept {
        return authenticator_;
    }

    // --- Identification -------------------------------------------------------------------
    // Who the caller is, from the credential it presented; never refuses. An unknown or
    // revoked credential is audited and the caller goes on unenrolled.
    ClientIdentity identify(const std::optional<ClientCredential>& presenting) override;
    // A caller recognised by where it runs (a paired agent host), else by its credential.
    ClientIdentity identify(const std::optional<AgentConnectionOrigin>& origin,
                            const std::optional<ClientCredential>& presenting);
    // Whether the agent host recorded for the connection is still the process it was.
    bool hostInstanceStillRunning() const;

    // --- Agent actions, status and receipts --------------------------------------------
    ActionResult execute(const ActionRequest& request) override;
    // What the owner reads on the status request's approval, in words: no tool's name, and
    // no provider's kind of destination the owner may never have connected.
    static constexpr std::string_view statusReason =
        "An MCP client asked to see your projects, environments and bindings, the sources and "
        "destinations you approved for them, and which credentials Quorvane has delivered into "
        "each environment's provider secret stores: where each one went, and when it was "
        "delivered and last verified. No credential value is returned. The agent can ask to "
        "deliver a credential, which you approve here each time; it cannot verify or rotate one.";
    QuorvaneStatus status(bool includeBindings) override;
    ReceiptRecovery recoverDurableReceipts() override;
    // What a read action resolves to in `document`; refuses with the binding sentence.
    ReadResolution readResolution(const QuorvaneMetadata& document,
                                  const ActionRequest& request) const;
    // The read resolved once more just before the request leaves this computer: the
    // deciding grant still covers it, or the owner's approval at `approvalTime` is still
    // fresh, and nothing it rests on has changed from `requestDigest`. Throws otherwise.
    ReadResolution readAtEgress(const ActionRequest& request, const std::optional<Grant>& grant,
                                const std::optional<Date>& approvalTime,
                                const std::string& requestDigest) const;

    // Whether the grant a decision rested on still decides it in `document`: found again for
    // the request exactly as it was signed (its id, its digest and its code). A row
    // rewritten under the same id in between (widened, extended) is another grant. Every
    // road that acts under a grant checks it so, after the decision and again at egress.
    bool grantStillDecides(const ActionRequest& request, const Grant& decided,
                           const QuorvaneMetadata& document) const;

    // --- Grants ---------------------------------------------------------------------------
    GrantSummary createGrant(const GrantRequest& request) override;
    GrantSummary revokeGrant(const UUID& grantID) override;
    std::vector<GrantSummary> listGrants() override;
    std::int64_t lockGrantSecrets() override;
    std::size_t cachedGrantSecretCount() const;

    // --- Pairing and revocation of agents -------------------------------------------------
    AgentPairingOutcome pair(const AgentPairingRequest& request) override;
    EnrolledClient revokeAgent(const UUID& clientID) override;

    // --- Provisioning and provider resources (their own verbs) -----------------------------
    // An agent's provisioning call: answered at once, or opening (or finding again) a
    // request the owner answers later. Never prompts; throws only the store's errors.
    ProvisioningOutcome provision(const ProvisioningRequest& request) override;
    // The requests still waiting for the owner, in creation order.
    std::vector<PendingProvisioning> openProvisioningRequests();
    // The owner binds an offered vault item after an approval sheet.
    ProvisioningOutcome resolveProvisioningSelection(const UUID& requestID,
                                                     const UUID& vaultItemID) override;
    // The owner authorises minting a new scoped token for a waiting request.
    ProvisioningOutcome resolveProvisioningCreation(const UUID& requestID,
                                                    const CloudflareTokenTarget& target,
                                                    const std::string& label) override;
    // The owner declines a request; an unknown or answered one is left as it is.
    void denyProvisioning(const UUID& requestID) override;
    // Mints one scoped Cloudflare token, stores its value in the keychain as a new vault
    // item and binds it to the environment; the value goes nowhere else.
    ProviderResourceSummary createProviderResource(const ProviderResourceCreationRequest& request);
    // Revokes a minted token at Cloudflare, then deletes its values here.
    ProviderResourceRevocation revokeProviderResource(const UUID& resourceID) override;
    // Confines a binding to one provider object and adds operations to run on it, after
    // the owner's approval; returns the binding as written.
    Binding bindProviderResource(const UUID& bindingID, const ProviderResourceScope& scope,
                                 const std::set<Operation>& operations);

    // --- Connections ----------------------------------------------------------------------
    // Reads the connection's credential with the owner's proof, asks its provider whether
    // it works, and stores the evidence. Throws when it does not pass; only the provider's
    // answer that the credential does not work marks the connection failed first.
    Connection verifyConnection(const UUID& connectionID) override;
    Connection verifyWrittenConnection(const WrittenConnection& written) override;
    std::vector<RecordedVerification> recordedVerifications() override;
    void forgetConnection(const UUID& connectionID) override;
    // The same, recorded in the audit trail as asked by `caller` ("process 21629
    // (/usr/bin/python3)"), as the service names the process behind the connection that
    // asked: any process that speaks as the window may ask. The verb above is asked by
    // "this program", the one the broker runs in.
    void forgetConnection(const UUID& connectionID, const std::string& caller);
    std::string beginOwnerAction() override;

    // --- The resource inventory (its own verbs) ----------------------------------------
    InventoryRefreshReport refreshInventory(const UUID& connectionID, bool force) override;
    InventoryPage searchInventory(const InventoryQuery& query) override;
    InventoryBindOutcome bindInventoryResource(const UUID& resourceID,
                                               const UUID& environmentID) override;
    // Absent operations: the defaults of the resource's scope.
    InventoryBindOutcome bindInventoryResource(
        const UUID& resourceID, const UUID& environmentID,
        const std::optional<std::set<Operation>>& operations);

    // --- Delivery and rotation (their own verbs) ---------------------------------------------
    CredentialDeliveryOutcome deliverCredential(const CredentialDeliveryRequest& request) override;
    CredentialDeliveryOutcome deliverForAgent(const CredentialDeliveryRequest& request) override;
    DeployedVerificationReport verifyDeployedCredentials(const UUID& environmentID) override;
    CredentialRotation planRotation(const CredentialRotationRequest& request) override;
    CredentialRotationProgress runRotation(const UUID& rotationID) override;
    CredentialRotationProgress revokeRotatedCredential(const UUID& rotationID) override;
    CredentialRotationProgress completeRotation(const UUID& rotationID) override;
    CredentialRotationProgress cancelRotation(const UUID& rotationID) override;
    // The rotations still in progress, in stored order.
    std::vector<CredentialRotation> openRotations();

    // --- Paired phones and their decisions (BrokerRemoteDecisions.cpp) ------------------------
    // Every verb here acts only on the pins and revocations whose code verifies under the
    // phone records' signer (DeviceRecordTrust); the owner is told once of each row that
    // does not. The verbs that lower protection (pairing, unpairing, arming a phone's
    // grant, mirroring more often) first ask the owner for a fresh authentication and
    // change nothing without it.
    //
    // Installs or removes the coordinator of remote approvals; calls that start afterwards
    // see the change. Without one, no decision is applied and nothing is mirrored.
    void configureRemoteApprovals(std::shared_ptr<RemoteApprovalCoordinating> coordinator);
    // The paired phones, earliest paired first, with their live and waiting grants.
    std::vector<RemotePairedDevice> listPairedDevices();
    // After both screens showed the same words and the owner authenticated: pins the
    // phone the account's roster lists with the keys that were confirmed, coded by this
    // broker. A refusal of the pairing rules is a policyDenied error, told before any
    // prompt.
    DevicePairingRecord pairDevice(const std::string& phoneDeviceID,
                                   const RemoteSASInputs& confirmed,
                                   const RemotePairingPayload& payload, const RemoteRoster& roster);
    // After the owner authenticated: removes the phone's pin (trusted or not), ends every
    // grant it created for good and raises the revocation generation; returns the ended
    // grants' ids.
    std::vector<UUID> unpairDevice(const std::string& phoneDeviceID);
    // Verifies the phone's answer to a pending request and applies it exactly once; a
    // refusal is an outcome, not an error.
    RemoteDecisionOutcomeProjection applyRemoteDecision(const std::string& pendingID);
    // What arming a phone-made grant would start.
    RemoteArmingDisclosureProjection remoteArmingDisclosure(const UUID& grantID);
    // Arms a phone-made grant after a fresh owner authentication asked for it alone.
    GrantSummary armRemoteGrant(const UUID& grantID);

    // --- Mirroring requests to the paired phones (BrokerRemotePublication.cpp) ------------
    // Offers one waiting request to every paired phone through the coordinator: checks
    // eligibility, composes, seals and hands over the envelope and the pending record.
    // Never throws; without a coordinator nothing is mirrored.
    RemotePublishOutcome publishRemoteApproval(
        const RemoteApprovalSummary& request,
        std::optional<std::int64_t> conversationRemaining) noexcept;
    RemoteMirroringSetting remoteMirroringSetting() override;
    // Records the owner's consent, read beside the phone with that id, after an owner
    // authentication; an "off" choice becomes "when away".
    RemoteMirroringSetting acknowledgeRemoteMirroringConsent(
        const std::string& phoneDeviceID) override;
    // Changes the chosen position only; without a current consent mirroring stays off. A
    // move to a position that mirrors more often than the chosen one asks the owner to
    // authenticate first; a move that mirrors less, or not at all, asks nothing.
    RemoteMirroringSetting moveRemoteMirroring(RemoteMirrorEligibility::Position position) override;

    // --- The phone approvals seam the application's models use ---------------------------
    // The verbs above under the seam's names; unpairing answers the ended ids as texts.
    std::vector<RemotePairedDevice> pairedDevices() override { return listPairedDevices(); }
    std::vector<std::string> unpair(const std::string& phoneDeviceID) override;
    RemoteArmingDisclosureProjection armingPrompt(const UUID& grantID) override {
        return remoteArmingDisclosure(grantID);
    }
    GrantSummary arm(const UUID& grantID) override { return armRemoteGrant(grantID); }
    RemoteDecisionOutcomeProjection applyDecision(const std::string& pendingID) override {
        return applyRemoteDecision(pendingID);
    }

    // --- Asking a phone for a provider credential (BrokerRemoteConnect.cpp) -----------------
    void configureRemoteConnect(std::shared_ptr<RemoteConnectTransport> transport);
    // Composes a connect summary for the first paired phone, seals it and opens the
    // request at the account service. Never throws; without a coordinator and a transport
    // nothing is asked.
    RemoteConnectRequestOutcome requestRemoteConnect(
        Provider provider, const std::string& connectionLabel, const std::string& projectName,
        const std::string& environmentName, EnvironmentSensitivity sensitivity, bool isProduction,
        const std::optional<std::string>& agentLabel,
        const std::optional<std::string>& agentClientID) noexcept;

    // The decision an error that ended an action is recorded with.
    static AuditDecision terminalDecision(std::exception_ptr error);

    // --- Relayed vaults (their own verbs) ------------------------------------------------
    // Nothing installs either composition in this build, so every vault verb refuses
    // "Vault sync is not enabled on this computer." before it touches anything. An install
    // replaces the one before; a call already under way keeps what it read at its start.
    void installVaultCustody(std::shared_ptr<VaultCustodyComposition> custody);
    void installVaultSync(VaultSyncComposition composition);
    VaultTransferOutcomeProjection vaultStage(const VaultApplyHeadRequest& request);
    VaultTransferOutcomeProjection vaultApplyHead(const VaultApplyHeadRequest& request);
    VaultWatermarkProjection vaultWatermark(const UUID& vaultID);
    VaultLivenessProjection vaultLiveness(const UUID& vaultID);
    VaultFenceProjection vaultFenceState(const UUID& vaultID);
    VaultSurfaceProjection vaultRenderList(const UUID& vaultID,
                                           const std::optional<VaultLastOpenedName>& lastOpenedName);
    void vaultOpenMetadataPlane(const std::vector<UUID>& vaultIDs,
                                const std::vector<std::string>& displayNames);
    // Seals one record and hands it back; nothing is stored here.
    VaultSealedRecord vaultWriteMetadata(const VaultWriteMetadataRequest& request);
    VaultDeletionQueueCountProjection vaultEnqueueLocalDeletion(
        const VaultEnqueueDeletionRequest& request);
    VaultDeletionQueueProjectionList vaultListLocalDeletions(const UUID& vaultID);
    VaultDeletionQueueCountProjection vaultRestoreLocalDeletion(
        const VaultRestoreDeletionRequest& request);
    VaultDeletionQueueCountProjection vaultRestoreAllLocalDeletions(const UUID& vaultID);
    // One sync of one vault with the relay's newest head.
    VaultSyncRunOutcome syncVault(const VaultSyncRequest& request);

  private:
    // Both verification verbs; `written`, where given, is what the window's flow wrote, and
    // the rows must name exactly it.
    Connection verify(const UUID& connectionID, const WrittenConnection* written);

    // The operation as the owner's passphrase prompt names it.
    std::string ownersName(Operation operation) const {
        return operationTitle_ ? operationTitle_(operation) : operation.rawValue();
    }

    // --- Shared steps of the credential verbs ------------------------------------------
    // What the prompts say of the credential `item` holds, from the broker's own record of
    // its verification for this connection through this item, and the provider's evidence
    // sentence drawn from that record alone. Refuses a connection whose row names another
    // provider or account than the record (its item was pointed at another credential)
    // and, for a verb that `usesCredential`, a credential the broker never verified or did
    // not verify for this connection and item; for another verb such a credential reads as
    // not verified.
    CredentialEvidence credentialEvidence(const Connection& connection, const VaultItem& item,
                                          bool usesCredential = true) const;
    // The same for an agent's read, which on a refusal is first audited as blocked: asked
    // before the verification's time, so that a connection reaching another credential
    // than the broker verified it to reach is refused for that, and recorded.
    CredentialEvidence readEvidence(const ActionRequest& request,
                                    const ReadResolution& resolution);
    // Refuses a credential just read through `connection` that the broker has no record of
    // it reaching, or whose fingerprint is not the one the broker recorded for it.
    void requireRecordedCredential(const Connection& connection, const VaultItem& item,
                                   const VaultSecret& credential) const;
    // The passphrase prompt's lines naming the credential an action uses, as
    // credentialEvidence finds it (and refuses it).
    std::vector<std::string> credentialPromptLines(const Connection& connection,
                                                   const VaultItem& item) const;
    // Those lines of a credential: its account as the broker recorded it, then the owner's
    // name for it at its verification with when that was, then its fingerprint; or that the
    // account is not verified.
    static std::vector<std::string> credentialLines(const ApprovalCredential& credential);
    // Refuses a connection whose last provider verification is not current for this
    // item, operation and moment (a covering grant may extend the freshness). The minutes
    // count from the broker's own record of that verification, never the document's.
    void requireCurrentVerification(const Connection& connection, const VaultItem& item,
                                    Operation operation, const Grant* grant) const;
    // One audit event of an agent action; rethrows the audit store's error.
    void append(const ActionRequest& request, const std::optional<UUID>& connectionID,
                AuditDecision decision, const std::string& result);
    // The same, with the audit store's error dropped: audit events never change a verb.
    void appendQuietly(const ActionRequest& request, const std::optional<UUID>& connectionID,
                       AuditDecision decision, const std::string& result);
    // An audit event of no action, with the audit store's error dropped.
    void appendEvent(AuditEvent event);
    // Refuses, with the log's own words, a request whose receipts the log has no room for;
    // `recordRefusal` writes the refusal's audit row. Asked before the owner is.
    void requireRoomToRecord(const std::function<void(const std::string&)>& recordRefusal);
    // A new receipt line of a verb, stamped with the system time; the result text is taken
    // as given and the optional fields are the caller's to fill.
    static DurableReceipt verbReceipt(const UUID& correlationID, std::string operation,
                                      std::string requestDigest, AuditDecision decision,
                                      std::string result);
    // Whether the error is the provider's "may have acted" answer.
    static bool isResultUnknown(const std::exception_ptr& error);
    // An owner's yes on a sheet is good until the request leaves the Mac for this long,
    // owner authentication included; exactly this long passes.
    static constexpr std::chrono::seconds approvalWindow{60};
    // A new event of a verb that is no agent action, stamped with the system time; the
    // result text is taken as given.
    static AuditEvent verbEvent(std::string operation, const std::optional<UUID>& projectID,
                                const std::optional<UUID>& environmentID,
                                const std::optional<UUID>& connectionID, AuditDecision decision,
                                std::string result);

    // The credential of an action, behind owner authentication or the grant secret cache.
    VaultSecret readCredential(const ReadResolution& resolution, const ActionRequest& request,
                               const Grant* grant);
    // The arming authentication, handed out once to a read under the same grant of an
    // account it covers within 60 seconds; always taken from the broker.
    std::optional<OwnerAuthentication> takeArmingAuthentication(const UUID& grantID,
                                                                const std::string& account);

    // The grant summaries of the document, verified against the signer.
    std::vector<GrantSummary> grantSummaries();
    static std::set<std::string> coveredKeychainAccounts(const GrantDraft& draft,
                                                         const QuorvaneMetadata& document);

    // --- Resource operations ------------------------------------------------------------
    // An agent's resource operation from admission to its receipts; the inventory refresh
    // runs its resource reads through it too.
    ResourceOperationResult executeResourceOperation(const ActionRequest& request);
    // The decided resource operation carried out, every step with a receipt under one
    // correlation id: the idempotency claim, the owner's authentication, the check at egress,
    // the one provider call and its outcome.
    ResourceOperationResult carryOutResourceOperation(const ActionRequest& request,
                                                      const ResourceMutationArguments& arguments,
                                                      const ResourceResolution& approved,
                                                      const std::string& digest,
                                                      const std::optional<Grant>& grant,
                                                      Date approvalTime);
    // Just before a resource operation leaves this computer: the owner's approval at
    // `approvalTime` is still fresh or the deciding grant still covers it, and nothing it
    // rests on has changed from `digest`. Throws otherwise.
    void requireResourceUnchangedAtEgress(const ActionRequest& request,
                                          const ResourceMutationArguments& arguments,
                                          const std::string& digest,
                                          const std::optional<Grant>& grant,
                                          Date approvalTime) const;
    // What a resource operation resolves to in `document`; refuses with the scope sentence.
    ResourceResolution resourceResolution(const QuorvaneMetadata& document,
                                          const ActionRequest& request,
                                          const ResourceMutationArguments& arguments) const;
    // The owner's approval sheet of a resource operation.
    ApprovalDetails resourceApprovalDetails(const ActionRequest& request,
                                            const ResourceResolution& resolution,
                                            const ResourceMutationArguments& arguments,
                                            const std::string& digest,
                                            const ClientIdentity& client) const;
    // One receipt of a resource operation; rethrows the receipt store's error.
    void persistResourceReceipt(const ActionRequest& request, const std::string& digest,
                                const UUID& correlationID, AuditDecision decision,
                                const std::string& result, const std::optional<UUID>& grantID,
                                const std::optional<std::string>& resourceID,
                                const std::optional<std::string>& effect);
    // The idempotency ledger, each change one locked update of the document. Only the
    // claim reports a failure.
    IdempotencyClaim claimIdempotencyKey(const std::string& key, const UUID& bindingID,
                                         Operation operation, const std::string& digest, Date at);
    void recordIdempotencyOutcome(const std::string& key, const UUID& bindingID,
                                  Operation operation, const std::optional<std::string>& resourceID,
                                  const std::string& effect) noexcept;
    void releaseIdempotencyKey(const std::optional<std::string>& key, const UUID& bindingID,
                               Operation operation) noexcept;

    // --- Delivery into providers' secret stores -------------------------------------------
    // The one body behind both doors: resolution, the owner's sheet, the re-checks after
    // it, owner authentication through the two keychain reads, the names before and after
    // the one write, the ledger row and the receipts.
    CredentialDeliveryOutcome deliver(const CredentialDeliveryRequest& request, DeliveryDoor door);
    // The approved delivery carried out under one correlation id: the owner's
    // authentication, the check at egress, the names before, the one write, the names
    // after, the ledger row and the final receipt.
    CredentialDeliveryOutcome carryOutDelivery(const CredentialDeliveryRequest& request,
                                               DeliveryDoor door,
                                               const DeliveryResolution& resolution,
                                               const std::string& digest,
                                               const std::optional<Date>& expiry,
                                               Operation firstOperation, Date approvalTime);
    // The delivery's two keychain reads, each asked with the prompt's lines for it: the
    // credential that writes, then the value delivered.
    std::pair<VaultSecret, VaultSecret> readDeliveryValues(const CredentialDeliveryRequest& request,
                                                           const DeliveryResolution& resolution);
    // The credential that lists a destination's names, asked with the prompt's lines for it.
    VaultSecret readListingCredential(const DeliveryResolution& resolution);
    // The one write of a delivery; the provider's identifier of the entry when it names one.
    std::optional<std::string> writeDeliveredValue(const DeliveryResolution& resolution,
                                                   const VaultSecret& credential,
                                                   const std::optional<VaultSecret>& value,
                                                   Operation writeOperation,
                                                   const std::optional<std::string>& identifier);
    // The names before the write, listed into `before`: whether the entry is there already.
    // Refuses a create it cannot tell from an update, which would leave two entries of one
    // name.
    bool entryExistsBeforeWrite(const DeliveryResolution& resolution,
                                const VaultSecret& credential,
                                std::optional<DeliveryStoreListing>& before) const;
    // The document just before the value leaves this computer, in which the delivery still
    // resolves to `digest` and its connection is still verified. Throws otherwise.
    QuorvaneMetadata deliveryDocumentAtEgress(const CredentialDeliveryRequest& request,
                                              DeliveryDoor door, const std::string& digest,
                                              Operation firstOperation) const;
    // How far the names listed after the write confirm it; nothing here fails a delivery.
    struct DeliveryConfirmation {
        bool verified = false;
        // Why it is not verified.
        std::string note;
        std::int64_t entryCountAfter = 0;
    };
    DeliveryConfirmation confirmDelivery(const DeliveryResolution& resolution,
                                         const VaultSecret& credential,
                                         std::int64_t entryCountBefore) const;
    // What a delivery request resolves to in `document`, or its refusal.
    DeliveryResolution deliveryResolution(const QuorvaneMetadata& document,
                                          const CredentialDeliveryRequest& request,
                                          DeliveryDoor door) const;
    // The owner's sheet of a resolved delivery; `state` is the document it came from.
    ApprovalDetails deliveryApprovalDetails(const CredentialDeliveryRequest& request,
                                            const DeliveryResolution& resolution,
                                            const std::string& digest,
                                            const QuorvaneMetadata& state) const;
    // One listing of the destination store's entry names; the executor's errors pass.
    static DeliveryStoreListing listDestinationNames(const DeliveryResolution& resolution,
                                                     const VaultSecret& credential,
                                                     ProviderResourceExecuting& executor);
    // The earliest expiry the unrevoked provisioning records give for the item's value.
    static std::optional<Date> expiryOfSource(const VaultItem& item,
                                              const QuorvaneMetadata& document);
    // The "quorvane.delivery" audit event of one step, naming the delivery's request once it
    // has one (its receipts' correlation); rethrows the audit store's error.
    void appendDelivery(const CredentialDeliveryRequest& request,
                        const std::optional<UUID>& connectionID, AuditDecision decision,
                        const std::string& result,
                        const std::optional<UUID>& correlationID = std::nullopt);
    // The same with the audit store's error dropped.
    void appendDeliveryQuietly(const CredentialDeliveryRequest& request,
                               const std::optional<UUID>& connectionID, AuditDecision decision,
                               const std::string& result,
                               const std::optional<UUID>& correlationID = std::nullopt) noexcept;
    // One receipt of a delivery; rethrows the receipt log's error.
    void persistDeliveryReceipt(const CredentialDeliveryRequest& request,
                                const DeliveryResolution& resolution, const std::string& digest,
                                const UUID& correlationID, AuditDecision decision,
                                const std::string& result,
                                const std::optional<std::string>& providerResourceID);

    // --- Rotation ------------------------------------------------------------------------
    // The answer of every rotation verb after planning: the rotation as stored now.
    CredentialRotationProgress rotationProgress(
        const UUID& rotationID, const std::vector<CredentialDeliveryOutcome>& delivered);

    // --- Shared steps of the provisioning verbs ---------------------------------------------
    ProvisioningAnswerServices provisioningAnswerServices() const;
    // Writes the resolution of a request that has none yet; the first answer stays.
    void recordProvisioningResolution(const UUID& requestID,
                                      PendingProvisioning::Resolution resolution);
    // The project, environment, Cloudflare connection and its managing credential that a
    // creation names, or the one policyDenied refusal.
    static ProvisioningResolutionRecords provisioningRecords(const QuorvaneMetadata& document,
                                                             const UUID& projectID,
                                                             const UUID& environmentID,
                                                             const UUID& connectionID);
    // The terminal receipt and audit event of a token creation, the text scrubbed;
    // rethrows the receipt store's error.
    void completeResourceReceipt(const UUID& correlationID,
                                 const ProviderResourceCreationRequest& request,
                                 const std::string& digest, ProviderResourceOperation operation,
                                 const std::optional<UUID>& connectionID, AuditDecision decision,
                                 const std::string& result);
    // Revokes a token the creation minted but could not keep, and deletes whatever of its
    // value reached the keychain, so no credential stays live that the owner cannot see.
    struct MintedTokenCleanup {
        // Cloudflare confirmed the revocation.
        bool revoked = false;
        // The keychain account holds nothing now (or there was none to clear).
        bool valueDeleted = true;
    };
    MintedTokenCleanup discardMintedToken(const VaultSecret& managing, const std::string& tokenID,
                                          const std::optional<std::string>& account) noexcept;
    // The approved creation carried out: the owner's authentication, the check at egress,
    // the one request to Cloudflare, the value into the keychain and the records into the
    // document, each step with its receipt.
    ProviderResourceSummary carryOutCreation(const ProviderResourceCreationRequest& request,
                                             const std::string& label,
                                             const CloudflareTokenTarget& target,
                                             const std::string& digest,
                                             const ProvisioningResolutionRecords& approved,
                                             Date approvalTime);

    // The two calls of pair(): hand out a new code, or check the code typed on the sheet.
    AgentPairingOutcome issuePairingCode(const AgentOrigin& origin, Date now);
    AgentPairingOutcome confirmPairing(const AgentOrigin& origin, Date now);

    Date currentTime() const { return now_(); }
    // The coordinator as it stands now; read once per verb.
    std::shared_ptr<RemoteApprovalCoordinating> remoteApprovals() const;

    // --- Paired phones' records (BrokerRemoteDecisions.cpp) ---------------------------------
    // The document as the remote verbs reason over it: its rows from before rows carried
    // codes coded once (the first time this signer is asked), then only the trusted pins
    // and the revocations without an untrusted clearance. Tells the owner of every row set
    // aside, once, in a "remote.device.untrusted" event, and of every pin loading left
    // beyond the four phones in a "remote.device.beyondLimit" one. The store's and the
    // signer's errors pass.
    QuorvaneMetadata trustedRemoteDocument();
    // Codes the rows of the document that carry no code, once per signer: afterwards a
    // row without a code is never trusted. Does nothing while the record of it cannot be
    // read.
    void migrateDeviceRecords();
    // Writes the record of ended phones from the document when none was ever written, so
    // an installation from before it keeps the revocations its document holds. Does
    // nothing while the record cannot be read or written.
    void fillEndedPhones();
    // Records, before the change that ends them is saved, the grants `ended` (as
    // `document` holds them before that change) in the signer's record of ended grants;
    // answers the failure instead of throwing it, so the owner's revocation still reaches
    // the document and the failure is told after.
    std::exception_ptr recordEndedGrants(const std::vector<Grant>& ended,
                                         const QuorvaneMetadata& document, Date now) noexcept;
    // The same for unpairing a phone: its live grants and the phone itself.
    std::exception_ptr recordUnpairing(const std::string& phoneDeviceID,
                                       const QuorvaneMetadata& document, Date now) noexcept;
    // A fresh owner authentication for one remote verb, ended as soon as it answered: it
    // is the proof, it unlocks nothing. Throws approvalDenied (or the authenticator's
    // refusal) when the owner does not authenticate.
    void requireOwnerProof(const std::string& reason);

    // --- Relayed vaults --------------------------------------------------------------------
    // The installed custody, or the refusal that none is.
    std::shared_ptr<VaultCustodyComposition> vaultCustodyOrRefuse() const;
    // The verbs' bodies over a custody already read, so a sync run works through the one
    // it read at its start.
    static VaultTransferOutcomeProjection vaultStage(VaultCustodyComposition& custody,
                                                     const VaultApplyHeadRequest& request);
    static VaultTransferOutcomeProjection vaultApplyHead(VaultCustodyComposition& custody,
                                                         const VaultApplyHeadRequest& request);
    static VaultFenceProjection vaultFenceState(VaultCustodyComposition& custody,
                                                const UUID& vaultID);
    static VaultTransferOutcomeProjection vaultOutcome(VaultCustodyComposition& custody,
                                                       const VaultApplyHeadRequest& request,
                                                       std::int64_t applied);
    static VaultWatermarkProjection watermarkProjection(VaultCustodyComposition& custody,
                                                        const UUID& vaultID);
    friend struct VaultSyncSteps;

    // Fixed after construction.
    std::shared_ptr<MetadataStore> metadata_;
    std::shared_ptr<SecretVault> vault_;
    std::shared_ptr<ProviderExecutor> executor_;
    std::shared_ptr<RuntimeProviderExecutor> runtimeExecutor_;
    std::shared_ptr<ProviderResourceCreating> resourceCreator_;
    std::shared_ptr<ProviderResourceExecuting> resourceExecutor_;
    std::shared_ptr<ReceiptPersisting> receipts_;
    std::shared_ptr<AuditPersisting> audit_;
    std::shared_ptr<AccountClient> accountClient_;
    Clock now_;
    ApproveHook approve_;
    std::shared_ptr<OwnerAuthenticating> authenticator_;
    std::shared_ptr<AgentBindingStoring> agentBindings_;
    PairingSheetHook pairingSheet_;
    std::shared_ptr<GrantSecretCache> grantCache_;
    std::shared_ptr<const GrantSigning> grantSigner_;
    std::shared_ptr<const DeviceRecordSigning> deviceSigner_;
    std::shared_ptr<const InventoryQueries> inventory_;
    std::function<MacDeviceKeyRoles::KexKeyStatus()> macKexKey_;
    std::shared_ptr<ConnectionVerifier> verifier_;
    std::function<std::optional<Operation>(Provider)> verificationProbe_;
    std::function<std::string(Operation)> operationTitle_;
    std::shared_ptr<const VerifiedCredentials> verifiedCredentials_;

    // The variables, under `mutex_`.
    mutable std::mutex mutex_;
    // The owner actions this broker (one per connection) drew tokens for, each with the
    // keychain account its first verification named, none before it.
    std::map<std::string, std::optional<std::string>> ownerActions_;
    std::optional<OwnerAuthentication> armingAuthentication_;
    std::optional<UUID> armingGrantID_;
    std::optional<AgentConnectionOrigin> connectionOrigin_;
    std::optional<PendingPairing> pendingPairing_;
    ClientIdentity presentedClient_;
    // Set while a pairing sheet is open on this broker, so a second confirmation cannot
    // open another one at the same time.
    bool pairingSheetOpen_ = false;
    std::shared_ptr<RemoteApprovalCoordinating> remoteApprovals_;
    std::shared_ptr<RemoteConnectTransport> remoteConnect_;
    std::shared_ptr<VaultCustodyComposition> vaultCustody_;
    std::shared_ptr<const VaultSyncComposition> vaultSync_;
};

}  // namespace quorvane
