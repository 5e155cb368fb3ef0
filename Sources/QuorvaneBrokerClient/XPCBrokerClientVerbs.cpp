/*
 * Turns the broker verbs into single calls to the service: each encodes its argument, passes it
 * with a BrokerSelector to call(), and decodes the document of a success reply into the verb's
 * result type. Refusals and lost connections throw out of call(), so no verb checks a status
 * itself, except accountCall, which uses send() directly. Arguments travel in two forms, encoded
 * wire records or bare text, and the form belongs to the verb. timeLimit() sets how long each verb
 * may wait. The verbs here keep no state of their own; the connection is handled behind call() and
 * send().
 */
#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"

#include "QuorvaneBrokerContract/BrokerWireRecords.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/StatusReport.hpp"
#include "QuorvaneCore/broker/WrittenConnection.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/delivery/DeliveryRecords.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/inventory/InventoryQueries.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/provisioning/ProviderResourceRevocation.hpp"

namespace quorvane {

namespace {

// R appears only in the return type, so every caller must name it. The optional is handed on
// untouched: a success reply that came without a document reaches the decoder as absent, not as
// empty text.
template <typename R>
R decoded(const std::optional<std::string>& document) {
    return BrokerWire::decode<R>(document);
}

// Gives the encoded record form of an id, for the verbs that expect it; others send toString()
// instead, and the two are not interchangeable. It returns an owning string because call() takes
// only a view: the temporary lives until the full expression ends, after call() has returned. A
// view of it kept in a variable would dangle.
std::string identifier(const UUID& id) {
    return BrokerWire::encode(IdentifierWire{id});
}

}  // namespace

// The flag matters for fetchStatus alone and is ignored for any other selector. The short call()
// overload leaves it false, so a verb whose limit depends on an argument has to pass its limit
// explicitly, as status() does.
XPCBrokerClient::Seconds XPCBrokerClient::timeLimit(BrokerSelector selector,
                                                    bool includeBindings) noexcept {
    switch (selector) {
        case BrokerSelector::fetchStatus:
            // With its bindings, status waits for the owner's approval.
            return includeBindings ? BrokerContract::executionLimit()
                                   : BrokerContract::negotiationTimeout;
        // Verbs given the short negotiation limit. A verb that begins to wait for the owner has to
        // leave this group, or its call would be cut off while the prompt is still on screen.
        case BrokerSelector::identifyClient:
        case BrokerSelector::recoverDurableReceipts:
        case BrokerSelector::revokeGrant:
        case BrokerSelector::listGrants:
        case BrokerSelector::lockGrantSecrets:
        case BrokerSelector::revokeAgent:
        case BrokerSelector::listPairedDevices:
        case BrokerSelector::applyRemoteDecision:
        case BrokerSelector::remoteArmingPrompt:
        case BrokerSelector::remoteMirroringSetting:
        case BrokerSelector::recordedVerifications:
        case BrokerSelector::forgetConnection:
        case BrokerSelector::beginOwnerAction:
            return BrokerContract::negotiationTimeout;
        // These wait for the owner's passphrase (a move only when it widens mirroring).
        case BrokerSelector::unpairDevice:
        case BrokerSelector::acknowledgeRemoteMirroringConsent:
        case BrokerSelector::moveRemoteMirroring:
            // The same limit as the default below; the cases are listed to record why these verbs
            // need it.
            return BrokerContract::executionLimit();
        // Only these two get the rotation limit. Planning, revoking, completing and cancelling a
        // rotation fall to the default.
        case BrokerSelector::verifyDeployedCredentials:
        case BrokerSelector::runRotation:
            return BrokerContract::rotationTimeout;
        // Takes in every selector not named above, among them executeAction, pairAgent,
        // armRemoteGrant and accountCall. Because of it the compiler does not warn when a new
        // selector has no case: that verb silently gets the execution limit.
        default:
            return BrokerContract::executionLimit();
    }
}

// --- BrokerFacade --------------------------------------------------------------------------------

QuorvaneStatus XPCBrokerClient::status(bool includeBindings) {
    // The flag is used twice and both uses must agree: as the call's JSON value it tells the
    // service what to report, and in timeLimit it picks the wait. With true, the service gets true
    // and the call may last executionLimit(); with false, negotiationTimeout. The short overload
    // would send null and always take the shorter limit.
    return decoded<QuorvaneStatus>(call(BrokerSelector::fetchStatus, includeBindings, std::nullopt,
                                        timeLimit(BrokerSelector::fetchStatus, includeBindings)));
}

ActionResult XPCBrokerClient::execute(const ActionRequest& request) {
    return decoded<ActionResult>(call(BrokerSelector::executeAction, BrokerWire::encode(request)));
}

ProvisioningOutcome XPCBrokerClient::provision(const ProvisioningRequest& request) {
    // Unlike the action request, this one is converted to its own wire record before it is
    // encoded.
    return decoded<ProvisioningOutcome>(
        call(BrokerSelector::provision, BrokerWire::encode(ProvisioningRequestWire(request))));
}

CredentialDeliveryOutcome XPCBrokerClient::deliverForAgent(
    const CredentialDeliveryRequest& request) {
    // Same request type and encoding as deliverCredential; the selector alone tells the service
    // which of the two deliveries is asked for.
    return decoded<CredentialDeliveryOutcome>(
        call(BrokerSelector::deliverCredentialForAgent, BrokerWire::encode(request)));
}

ReceiptRecovery XPCBrokerClient::recoverDurableReceipts() {
    // Decoded as the wire record first, then converted by recovery(). A failed call throws before
    // the conversion, so no recovery is made up for it.
    return decoded<RecoveryWire>(call(BrokerSelector::recoverDurableReceipts)).recovery();
}

GrantSummary XPCBrokerClient::createGrant(const GrantRequest& request) {
    return decoded<GrantSummary>(call(BrokerSelector::createGrant, BrokerWire::encode(request)));
}

GrantSummary XPCBrokerClient::revokeGrant(const UUID& grantID) {
    return decoded<GrantSummary>(call(BrokerSelector::revokeGrant, identifier(grantID)));
}

std::vector<GrantSummary> XPCBrokerClient::listGrants() {
    // A failed call throws, so a caller never receives an empty list in its place.
    return decoded<std::vector<GrantSummary>>(call(BrokerSelector::listGrants));
}

std::int64_t XPCBrokerClient::lockGrantSecrets() {
    return decoded<std::int64_t>(call(BrokerSelector::lockGrantSecrets));
}

InventoryPage XPCBrokerClient::searchInventory(const InventoryQuery& query) {
    return decoded<InventoryPage>(call(BrokerSelector::searchInventory, BrokerWire::encode(query)));
}

AgentPairingOutcome XPCBrokerClient::pair(const AgentPairingRequest& request) {
    return decoded<AgentPairingOutcome>(
        call(BrokerSelector::pairAgent, BrokerWire::encode(request)));
}

// --- DesktopBrokerFacade
// ---------------------------------------------------------------------------

CredentialDeliveryOutcome XPCBrokerClient::deliverCredential(
    const CredentialDeliveryRequest& request) {
    return decoded<CredentialDeliveryOutcome>(
        call(BrokerSelector::deliverCredential, BrokerWire::encode(request)));
}

DeployedVerificationReport XPCBrokerClient::verifyDeployedCredentials(const UUID& environmentID) {
    // Runs under the longer rotation limit, as runRotation does.
    return decoded<DeployedVerificationReport>(
        call(BrokerSelector::verifyDeployedCredentials, identifier(environmentID)));
}

CredentialRotation XPCBrokerClient::planRotation(const CredentialRotationRequest& request) {
    return decoded<CredentialRotation>(
        call(BrokerSelector::planRotation, BrokerWire::encode(request)));
}

CredentialRotationProgress XPCBrokerClient::runRotation(const UUID& rotationID) {
    return decoded<CredentialRotationProgress>(
        call(BrokerSelector::runRotation, identifier(rotationID)));
}

CredentialRotationProgress XPCBrokerClient::revokeRotatedCredential(const UUID& rotationID) {
    return decoded<CredentialRotationProgress>(
        call(BrokerSelector::revokeRotatedCredential, identifier(rotationID)));
}

CredentialRotationProgress XPCBrokerClient::completeRotation(const UUID& rotationID) {
    return decoded<CredentialRotationProgress>(
        call(BrokerSelector::completeRotation, identifier(rotationID)));
}

CredentialRotationProgress XPCBrokerClient::cancelRotation(const UUID& rotationID) {
    return decoded<CredentialRotationProgress>(
        call(BrokerSelector::cancelRotation, identifier(rotationID)));
}

ProvisioningOutcome XPCBrokerClient::resolveProvisioningSelection(const UUID& requestID,
                                                                  const UUID& vaultItemID) {
    // The record is filled by position and both fields are UUIDs: swapping the request and the
    // vault item would still compile.
    return decoded<ProvisioningOutcome>(
        call(BrokerSelector::resolveProvisioningSelection,
             BrokerWire::encode(ProvisioningSelectionWire{requestID, vaultItemID})));
}

ProvisioningOutcome XPCBrokerClient::resolveProvisioningCreation(
    const UUID& requestID, const CloudflareTokenTarget& target, const std::string& label) {
    return decoded<ProvisioningOutcome>(
        call(BrokerSelector::resolveProvisioningCreation,
             BrokerWire::encode(ProvisioningCreationWire{requestID, target, label})));
}

void XPCBrokerClient::denyProvisioning(const UUID& requestID) {
    // The identifier in the reply is not compared with the one sent.
    (void)decoded<DesktopIdentifierWire>(
        call(BrokerSelector::denyProvisioning, identifier(requestID)));
}

ProviderResourceRevocation XPCBrokerClient::revokeProviderResource(const UUID& resourceID) {
    return decoded<ProviderResourceRevocation>(
        call(BrokerSelector::revokeProviderResource, identifier(resourceID)));
}

// --- Remote approvals: plain-text arguments, the records' own JSON back -----------------------

platform::SecureBytes XPCBrokerClient::accountCall(platform::ByteView request, bool mayAct) {
    // Uses send() because call() can return only an ordinary string, while this answer has to stay
    // in secure memory. The reply's status must therefore be judged here. One selector covers
    // every account operation, so the caller has to say through `mayAct` whether a cut-off call
    // may have changed something.
    WireReply reply = send(selectorName(BrokerSelector::accountCall), nullptr, request,
                           timeLimit(BrokerSelector::accountCall), mayAct);
    if (reply.status != BrokerWireStatus::success) {
        // Never returns, so the code below sees success replies only.
        refuse(reply);
    }
    if (reply.sensitivePayload) {
        return std::move(*reply.sensitivePayload);
    }
    // The service sends every account answer as a sensitive document; one that is not
    // is not taken.
    throw QuorvaneError::transport(std::string(refusedRequestMessage));
}

std::vector<RemotePairedDevice> XPCBrokerClient::listPairedDevices() {
    return decoded<std::vector<RemotePairedDevice>>(call(BrokerSelector::listPairedDevices));
}

std::vector<std::string> XPCBrokerClient::unpairDevice(const std::string& phoneDeviceID) {
    // The device id goes as bare text, not as an encoded record.
    return decoded<std::vector<std::string>>(call(BrokerSelector::unpairDevice, phoneDeviceID));
}

RemoteDecisionOutcomeProjection XPCBrokerClient::applyRemoteDecision(const std::string& pendingID) {
    return decoded<RemoteDecisionOutcomeProjection>(
        call(BrokerSelector::applyRemoteDecision, pendingID));
}

RemoteArmingDisclosureProjection XPCBrokerClient::remoteArmingDisclosure(const UUID& grantID) {
    // Fetching the disclosure has the short limit; arming the grant, a separate call below, has
    // the execution limit.
    return decoded<RemoteArmingDisclosureProjection>(
        call(BrokerSelector::remoteArmingPrompt, grantID.toString()));
}

GrantSummary XPCBrokerClient::armRemoteGrant(const UUID& grantID) {
    return decoded<GrantSummary>(call(BrokerSelector::armRemoteGrant, grantID.toString()));
}

RemoteMirroringSetting XPCBrokerClient::remoteMirroringSetting() {
    return decoded<RemoteMirroringSetting>(call(BrokerSelector::remoteMirroringSetting));
}

RemoteMirroringSetting XPCBrokerClient::acknowledgeRemoteMirroringConsent(
    const std::string& phoneDeviceID) {
    return decoded<RemoteMirroringSetting>(
        call(BrokerSelector::acknowledgeRemoteMirroringConsent, phoneDeviceID));
}

RemoteMirroringSetting XPCBrokerClient::moveRemoteMirroring(
    RemoteMirrorEligibility::Position position) {
    // The position crosses as its raw value, without the record encoding.
    return decoded<RemoteMirroringSetting>(
        call(BrokerSelector::moveRemoteMirroring, RemoteMirrorEligibility::rawValue(position)));
}

EnrolledClient XPCBrokerClient::revokeAgent(const UUID& clientID) {
    // The plain identifier text, without JSON.
    return decoded<EnrolledClient>(call(BrokerSelector::revokeAgent, clientID.toString()));
}

// Takes the default execution limit, while forgetConnection, which also sends a bare id, has the
// short one.
Connection XPCBrokerClient::verifyConnection(const UUID& connectionID) {
    // The plain identifier text, without JSON.
    return decoded<Connection>(call(BrokerSelector::verifyConnection, connectionID.toString()));
}

Connection XPCBrokerClient::verifyWrittenConnection(const WrittenConnection& written) {
    return decoded<Connection>(
        call(BrokerSelector::verifyWrittenConnection, BrokerWire::encode(written)));
}

std::vector<RecordedVerification> XPCBrokerClient::recordedVerifications() {
    return decoded<std::vector<RecordedVerification>>(
        call(BrokerSelector::recordedVerifications));
}

void XPCBrokerClient::forgetConnection(const UUID& connectionID) {
    // The plain identifier text, without JSON; the answer names the same connection.
    (void)decoded<DesktopIdentifierWire>(
        call(BrokerSelector::forgetConnection, connectionID.toString()));
}

std::string XPCBrokerClient::beginOwnerAction() {
    // The text arrives as an encoded document and is decoded like any other result, not returned
    // as received.
    return decoded<std::string>(call(BrokerSelector::beginOwnerAction));
}

InventoryRefreshReport XPCBrokerClient::refreshInventory(const UUID& connectionID, bool force) {
    // The whole refresh is one call, so all its planned reads and their approvals share a single
    // execution limit.
    return decoded<InventoryRefreshReport>(
        call(BrokerSelector::refreshInventory,
             BrokerWire::encode(InventoryRefreshRequestWire{connectionID, force})));
}

InventoryBindOutcome XPCBrokerClient::bindInventoryResource(const UUID& resourceID,
                                                            const UUID& environmentID) {
    // Resource first, then environment: both are UUIDs, so the compiler would not catch a swap.
    return decoded<InventoryBindOutcome>(
        call(BrokerSelector::bindInventoryResource,
             BrokerWire::encode(InventoryBindRequestWire{resourceID, environmentID})));
}

}  // namespace quorvane
