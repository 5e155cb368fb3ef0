#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"

namespace quorvane {

class ClientCredential;
class ClientIdentity;
struct QuorvaneStatus;
struct ActionRequest;
struct ActionResult;
struct ProvisioningRequest;
struct ProvisioningOutcome;
struct InventoryQuery;
struct InventoryPage;
struct CredentialDeliveryRequest;
struct CredentialDeliveryOutcome;
struct ReceiptRecovery;
struct GrantRequest;
struct GrantSummary;
struct AgentPairingRequest;
struct AgentPairingOutcome;
struct DeployedVerificationReport;
struct CredentialRotationRequest;
struct CredentialRotation;
struct CredentialRotationProgress;
struct CloudflareTokenTarget;
struct ProviderResourceRevocation;
struct EnrolledClient;
struct InventoryQuery;
struct InventoryPage;
struct InventoryRefreshReport;
struct InventoryBindOutcome;
struct Connection;
struct RecordedVerification;
struct WrittenConnection;

// What an agent may ask of the broker, wherever the broker runs: in this process, or in
// the nested broker service behind the IPC client. Every call blocks its caller until
// it is answered. The requirements with a default answer here refuse (or answer
// nothing) for a conformer that does not implement them.
class BrokerFacade {
  public:
    virtual ~BrokerFacade() = default;

    // Ignores the credential and answers unenrolled, not presented.
    virtual ClientIdentity identify(const std::optional<ClientCredential>& presenting);
    virtual QuorvaneStatus status(bool includeBindings) = 0;
    virtual ActionResult execute(const ActionRequest& request) = 0;
    virtual ProvisioningOutcome provision(const ProvisioningRequest& request);
    // The cached provider resources that match, once the owner agreed to disclose them.
    virtual InventoryPage searchInventory(const InventoryQuery& query);
    virtual CredentialDeliveryOutcome deliverForAgent(const CredentialDeliveryRequest& request);
    // Prepares the receipt log and mirrors what it found into the audit trail; a log that
    // cannot be repaired is audited and then thrown as QuorvaneError.storage.
    virtual ReceiptRecovery recoverDurableReceipts() = 0;
    virtual GrantSummary createGrant(const GrantRequest& request);
    virtual GrantSummary revokeGrant(const UUID& grantID);
    // An empty list.
    virtual std::vector<GrantSummary> listGrants();
    // 0: nothing cached remains.
    virtual std::int64_t lockGrantSecrets();
    virtual AgentPairingOutcome pair(const AgentPairingRequest& request);

    static constexpr std::string_view pairRefusal =
        "This Quorvane composition cannot pair an agent.";
    static constexpr std::string_view createGrantRefusal =
        "This Quorvane composition cannot create auto-allow grants.";
    static constexpr std::string_view revokeGrantRefusal =
        "This Quorvane composition cannot revoke auto-allow grants.";
    static constexpr std::string_view provisionRefusal =
        "This Quorvane composition cannot run the provisioning conversation.";
    static constexpr std::string_view searchInventoryRefusal =
        "This Quorvane composition cannot read the resources inventory.";
    static constexpr std::string_view deliverRefusal =
        "This Quorvane composition cannot deliver a credential.";
};

// What the desktop application may ask of the broker besides the agent's verbs.
class DesktopBrokerFacade : public BrokerFacade {
  public:
    virtual CredentialDeliveryOutcome deliverCredential(
        const CredentialDeliveryRequest& request) = 0;
    virtual DeployedVerificationReport verifyDeployedCredentials(const UUID& environmentID) = 0;
    virtual CredentialRotation planRotation(const CredentialRotationRequest& request) = 0;
    virtual CredentialRotationProgress runRotation(const UUID& rotationID) = 0;
    virtual CredentialRotationProgress revokeRotatedCredential(const UUID& rotationID) = 0;
    virtual CredentialRotationProgress completeRotation(const UUID& rotationID) = 0;
    virtual CredentialRotationProgress cancelRotation(const UUID& rotationID) = 0;
    virtual ProvisioningOutcome resolveProvisioningSelection(const UUID& requestID,
                                                             const UUID& vaultItemID) = 0;
    virtual ProvisioningOutcome resolveProvisioningCreation(const UUID& requestID,
                                                            const CloudflareTokenTarget& target,
                                                            const std::string& label) = 0;
    virtual void denyProvisioning(const UUID& requestID) = 0;
    virtual ProviderResourceRevocation revokeProviderResource(const UUID& resourceID) = 0;
    virtual EnrolledClient revokeAgent(const UUID& clientID) = 0;
    // Lists a connection's provider resources again through its bound reads; within a
    // minute of the last refresh only when `force` is set.
    virtual InventoryRefreshReport refreshInventory(const UUID& connectionID, bool force) = 0;
    // Confines the environment's binding for the cached resource's connection to that
    // resource, with the default operations of its kind.
    virtual InventoryBindOutcome bindInventoryResource(const UUID& resourceID,
                                                       const UUID& environmentID) = 0;
    // Asks the connection's provider, with the owner's proof, whether its credential
    // works; answers the connection as stored afterwards, verified, or throws after
    // marking it failed.
    virtual Connection verifyConnection(const UUID& connectionID) = 0;
    // The same for what one of the window's flows has just written (WrittenConnection):
    // refused, with nothing sent and nothing recorded, when the document's rows no longer
    // name exactly that by the time the broker reads them.
    virtual Connection verifyWrittenConnection(const WrittenConnection& written) = 0;
    // Every connection the broker's own records say it verified the credential of one of
    // the document's vault items for (RecordedVerification): what the window needs to say
    // which connections must be verified again before agents can use them.
    virtual std::vector<RecordedVerification> recordedVerifications() = 0;
    // Forgets what the broker verified of a connection the owner removed in the window, so
    // that the same id written back later is one it never verified; refused while the
    // document still has the connection.
    virtual void forgetConnection(const UUID& connectionID) = 0;
    // Begins one of the owner's actions: the token the window hands back with that action's
    // verification (WrittenConnection::action). The broker draws it, keeps it for the
    // connection that asked, and binds it to the value the action's first verification
    // names: a token it did not draw, or one it drew for another value, is no token. Empty
    // where the broker keeps no actions.
    virtual std::string beginOwnerAction() { return {}; }
};

}  // namespace quorvane
