#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/delivery/DeliveryRecords.hpp"

namespace quorvane {

// --- Roles ----------------------------------------------------------------------------------

// Announced by the client when it negotiates; the raw value travels as a 32-bit integer.
enum class BrokerConnectionRole : std::int32_t { agent = 1, desktop = 2 };
inline constexpr std::array<BrokerConnectionRole, 2> allBrokerConnectionRoles = {
    BrokerConnectionRole::agent, BrokerConnectionRole::desktop};

constexpr std::int32_t rawValue(BrokerConnectionRole role) noexcept {
    return static_cast<std::int32_t>(role);
}
// Absent for anything but 1 and 2.
std::optional<BrokerConnectionRole> brokerConnectionRoleFromRawValue(std::int32_t raw) noexcept;
// True for desktop only.
constexpr bool reachesDesktopFlows(BrokerConnectionRole role) noexcept {
    return role == BrokerConnectionRole::desktop;
}

// --- Reply statuses ---------------------------------------------------------------------------

// The first element of every reply of the broker protocol.
enum class BrokerWireStatus : std::int32_t {
    success = 0,
    incompatibleProtocol = 1,
    invalidPayload = 2,
    approvalDenied = 3,
    policyDenied = 4,
    failed = 5,
    // The call did not complete over the connection; a client produces it itself.
    transportFailure = 6,
    // The provider's outcome is unknown; the caller must not retry automatically.
    resultUnknown = 7,
};

constexpr std::int32_t rawValue(BrokerWireStatus status) noexcept {
    return static_cast<std::int32_t>(status);
}
// Absent for anything outside 0 to 7.
std::optional<BrokerWireStatus> brokerWireStatusFromRawValue(std::int32_t raw) noexcept;

// --- Selectors --------------------------------------------------------------------------------

// The verbs of the broker protocol, in the contract's order; the raw value is the case
// name. The first twelve are the agent's.
enum class BrokerSelector {
    identifyClient,
    fetchStatus,
    executeAction,
    recoverDurableReceipts,
    createGrant,
    revokeGrant,
    listGrants,
    lockGrantSecrets,
    deliverCredentialForAgent,
    pairAgent,
    provision,
    searchInventory,
    refreshInventory,
    bindInventoryResource,
    deliverCredential,
    verifyDeployedCredentials,
    planRotation,
    runRotation,
    revokeRotatedCredential,
    completeRotation,
    cancelRotation,
    resolveProvisioningSelection,
    resolveProvisioningCreation,
    denyProvisioning,
    revokeProviderResource,
    revokeAgent,
    attestFixture,
    listPairedDevices,
    unpairDevice,
    applyRemoteDecision,
    armRemoteGrant,
    remoteArmingPrompt,
    remoteMirroringSetting,
    acknowledgeRemoteMirroringConsent,
    moveRemoteMirroring,
    applyHead,
    stage,
    watermark,
    liveness,
    fenceState,
    renderList,
    openMetadataPlane,
    writeMetadata,
    enqueueLocalDeletion,
    listLocalDeletions,
    restoreLocalDeletion,
    restoreAllLocalDeletions,
    // The desktop's one way to this machine's account: an account request document in,
    // its answer document out (see AccountBrokerCall), the answer in a sensitive frame.
    accountCall,
    // Verifies one of the owner's connections with its provider: the connection's id in,
    // the connection as stored afterwards out.
    verifyConnection,
    // What the service's records say it verified the credentials of the owner's vault
    // items for: no argument, the list of RecordedVerification out.
    recordedVerifications,
    // Verifies what one of the window's flows has just written for a connection: the
    // WrittenConnection in, the connection as stored afterwards out.
    verifyWrittenConnection,
    // Forgets what the service verified of a connection the owner removed in the window:
    // the connection's id in, the same id out; refused while the document has it.
    forgetConnection,
    // Begins one of the owner's actions in the window: no argument, the action's token out,
    // which the service alone draws and which names the action only on this connection.
    beginOwnerAction,
};
inline constexpr std::size_t brokerSelectorCount = 53;
extern const std::array<BrokerSelector, brokerSelectorCount> allBrokerSelectors;

const std::string& rawValue(BrokerSelector selector) noexcept;
// Exact case name; a selector text with its colons names no case.
std::optional<BrokerSelector> brokerSelectorFromRawValue(std::string_view text) noexcept;
// The method's selector text: "fetchStatusWithIncludeBindings:withReply:" for fetchStatus,
// the case name and "WithReply:" for the seven verbs without argument, else the case name
// and ":withReply:".
const std::string& selectorName(BrokerSelector selector) noexcept;
// The selector whose method text this is; absent for any other text.
std::optional<BrokerSelector> brokerSelectorFromSelectorName(std::string_view text) noexcept;
// True exactly for the twelve agent verbs.
bool agentMayCall(BrokerSelector selector) noexcept;
// A desktop connection may call every verb, an agent connection the agent verbs.
bool admits(BrokerSelector selector, BrokerConnectionRole role) noexcept;

// What a verb's one argument is.
enum class BrokerArgumentKind {
    // Nothing: the verbs whose selector text ends in "WithReply:" without a colon before it.
    none,
    // The JSON document of a record.
    json,
    // A UUID's canonical text, plain.
    uuidText,
    // A text, plain.
    plainText,
    // A boolean (status only).
    boolean,
};
BrokerArgumentKind argumentKind(BrokerSelector selector) noexcept;

// Whether the verb can reach a provider or commit a change before it answers, so that a
// call cut off after it was sent leaves its outcome unknown. False for the reads and for
// the verbs whose only effect is harmless to repeat.
bool mayActBeforeReplying(BrokerSelector selector) noexcept;

// The fourteen verbs only the desktop may call, in the order of its broker interface.
enum class BrokerDesktopSelector {
    refreshInventory,
    bindInventoryResource,
    deliverCredential,
    verifyDeployedCredentials,
    planRotation,
    runRotation,
    revokeRotatedCredential,
    completeRotation,
    cancelRotation,
    resolveProvisioningSelection,
    resolveProvisioningCreation,
    denyProvisioning,
    revokeProviderResource,
    revokeAgent,
};
inline constexpr std::size_t brokerDesktopSelectorCount = 14;
extern const std::array<BrokerDesktopSelector, brokerDesktopSelectorCount>
    allBrokerDesktopSelectors;
const std::string& rawValue(BrokerDesktopSelector selector) noexcept;
std::optional<BrokerDesktopSelector> brokerDesktopSelectorFromRawValue(
    std::string_view text) noexcept;
// The case name and ":withReply:".
std::string selectorName(BrokerDesktopSelector selector);
// The same verb among all selectors.
BrokerSelector brokerSelector(BrokerDesktopSelector selector) noexcept;

// The two delivery verbs: the same request travels on either, and the selector alone
// says who asked.
enum class BrokerDeliverySelector { deliverCredential, deliverCredentialForAgent };
inline constexpr std::array<BrokerDeliverySelector, 2> allBrokerDeliverySelectors = {
    BrokerDeliverySelector::deliverCredential, BrokerDeliverySelector::deliverCredentialForAgent};
const std::string& rawValue(BrokerDeliverySelector selector) noexcept;
std::optional<BrokerDeliverySelector> brokerDeliverySelectorFromRawValue(
    std::string_view text) noexcept;
// owner for deliverCredential, agent for deliverCredentialForAgent.
DeliveryDoor door(BrokerDeliverySelector selector) noexcept;
std::string selectorName(BrokerDeliverySelector selector);

// --- The two protocols' other methods -----------------------------------------------------------

// The first message on every connection: the version and the role, two 32-bit integers;
// its reply is the status alone.
inline constexpr std::string_view negotiateSelectorName = "negotiateVersion:role:withReply:";

// What the service calls back on the caller's connection while a verb waits for the owner.
// The third asks the caller to show the owner's passphrase prompt: the service runs
// detached, with no terminal and no display of its own to ask on. The fourth asks it to
// tell the owner that a request the owner approved did not run (an ApprovalNoticeWire),
// answered once the owner has read it; the fifth tells the prompt on screen how many
// requests now wait behind it ({"turn", "waiting"} as the call's value, no document).
//
// Each prompt the service asks for is shown on the owner's turn of the one queue of
// prompts it holds (platform::OwnerPromptQueue): the call's value is that turn
// (platform::encodePromptTurn), which the prompt shows.
enum class BrokerCallback {
    presentApproval,
    presentPairing,
    presentOwnerAuthentication,
    presentNotice,
    presentWaiting,
    // Brings the prompt of a turn to the front ({"turn"}), when the client shows one there;
    // answered with nothing.
    raisePrompt,
};
// "presentApproval:withReply:", "presentPairing:withReply:",
// "presentOwnerAuthentication:withReply:", "presentNotice:withReply:",
// "presentWaiting:withReply:" and "raisePrompt:withReply:".
const std::string& selectorName(BrokerCallback callback) noexcept;
std::optional<BrokerCallback> brokerCallbackFromSelectorName(std::string_view text) noexcept;

}  // namespace quorvane
