#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/agents/AgentOrigin.hpp"
#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/agents/PairingCode.hpp"
#include "QuorvaneCore/broker/BrokerFacade.hpp"
#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/metadata/AuditEvent.hpp"

namespace quorvane {

class MetadataStore;
class SecretVault;
class ReceiptPersisting;
class AuditPersisting;
class GrantSecretCache;
class GrantSigning;
class AgentBindingStoring;
struct ApprovalDetails;
struct ReadResolution;
struct QuorvaneMetadata;
struct Connection;
struct VaultItem;
struct Grant;
struct GrantDraft;
class VaultSecret;

// The one holder of every credential verb. Agents reach it through BrokerFacade, the
// desktop through DesktopBrokerFacade. Its variable state is guarded by one mutex that
// is held only for short steps: never while a verb waits for the owner, owner
// authentication, a store, the keychain or a provider, so other verbs of the same broker
// go on meanwhile. Every verb therefore re-reads and compares after each such wait.
// The broker keeps nothing on disk of its own. Its verbs are defined one file per area
// beside this header.
class QuorvaneBroker final : public DesktopBrokerFacade {
  public:
    using Clock = std::function<Date()>;
    // The owner's approval prompt: true means approved. Never throws.
    using ApproveHook = std::function<bool(const ApprovalDetails&)>;
    // The owner's pairing prompt: no reply means cancelled. Never throws.
    using PairingSheetHook =
        std::function<std::optional<PairingSheetReply>(const PairingSheetDetails&)>;

    // What a broker is made of, in the order of its construction. Absent `receipts`,
    // `audit`, `authenticator`, `grantCache`, `grantSigner` and `agentBindings` get their
    // defaults: a receipt log on the metadata directory that closes dangling actions, an
    // audit trail in the metadata document, the local owner authentication, an empty
    // cache, the process's ephemeral signer and in-memory bindings. `now` defaults to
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
        std::shared_ptr<AgentBindingStoring> agentBindings;
        PairingSheetHook pairingSheet;
        ApproveHook approve;
    };

    // Throws nothing and touches no file: the stores it makes do their first input or
    // output when first used.
    explicit QuorvaneBroker(Collaborators collaborators);
    ~QuorvaneBroker() override;
    QuorvaneBroker(const QuorvaneBroker&) = delete;
    QuorvaneBroker& operator=(const QuorvaneBroker&) = delete;

    // --- The variable state, read under the broker's mutex ------------------------------
    ClientIdentity presentedClient() const;
    std::optional<AgentConnectionOrigin> connectionOrigin() const;
    std::optional<UUID> armingGrantID() const;
    bool hasPendingPairing() const;
    // True while the owner authentication of the last grant made here is carried.
    bool carriesArmingPresence() const;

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
    QuorvaneStatus status(bool includeBindings) override;
    ReceiptRecovery recoverDurableReceipts() override;
    // What a read action resolves to in `document`; refuses with the binding sentence.
    ReadResolution readResolution(const QuorvaneMetadata& document,
                                  const ActionRequest& request) const;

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
    ProvisioningOutcome provision(const ProvisioningRequest& request) override;
    ProvisioningOutcome resolveProvisioningSelection(const UUID& requestID,
                                                     const UUID& vaultItemID) override;
    ProvisioningOutcome resolveProvisioningCreation(const UUID& requestID,
                                                    const CloudflareTokenTarget& target,
                                                    const std::string& label) override;
    void denyProvisioning(const UUID& requestID) override;
    ProviderResourceRevocation revokeProviderResource(const UUID& resourceID) override;

    // --- Delivery and rotation (their own verbs) ---------------------------------------------
    CredentialDeliveryOutcome deliverCredential(const CredentialDeliveryRequest& request) override;
    CredentialDeliveryOutcome deliverForAgent(const CredentialDeliveryRequest& request) override;
    DeployedVerificationReport verifyDeployedCredentials(const UUID& environmentID) override;
    CredentialRotation planRotation(const CredentialRotationRequest& request) override;
    CredentialRotationProgress runRotation(const UUID& rotationID) override;
    CredentialRotationProgress revokeRotatedCredential(const UUID& rotationID) override;
    CredentialRotationProgress completeRotation(const UUID& rotationID) override;
    CredentialRotationProgress cancelRotation(const UUID& rotationID) override;

    // The decision an error that ended an action is recorded with.
    static AuditDecision terminalDecision(std::exception_ptr error);

  private:
    // --- Shared steps of the credential verbs ------------------------------------------
    // Refuses a connection whose last provider verification is not current for this
    // item, operation and moment (a covering grant may extend the freshness).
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

    // The two calls of pair(): hand out a new code, or check the code typed on the sheet.
    AgentPairingOutcome issuePairingCode(const AgentOrigin& origin, Date now);
    AgentPairingOutcome confirmPairing(const AgentOrigin& origin, Date now);

    Date currentTime() const { return now_(); }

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

    // The variables, under `mutex_`.
    mutable std::mutex mutex_;
    std::optional<OwnerAuthentication> armingAuthentication_;
    std::optional<UUID> armingGrantID_;
    std::optional<AgentConnectionOrigin> connectionOrigin_;
    std::optional<PendingPairing> pendingPairing_;
    ClientIdentity presentedClient_;
    // Set while a pairing sheet is open on this broker, so a second confirmation cannot
    // open another one at the same time.
    bool pairingSheetOpen_ = false;
};

}  // namespace quorvane
