/*
 * Translates the broker's verbs, roles, statuses and callbacks between enum values and the texts
 * or numbers that stand for them, and answers what each verb takes and who may call it. One
 * constexpr table drives the verbs: an enum value is used directly as a row index, so enum order
 * and row order must stay the same. The names are composed from that table on first use and then
 * shared by lookups in both directions. Desktop verbs are a contiguous run of the same table,
 * reached by adding a fixed offset, and delivery verbs map onto two of its rows.
 */
#include "QuorvaneBrokerContract/BrokerProtocol.hpp"

#include <algorithm>

namespace quorvane {

namespace {

using Kind = BrokerArgumentKind;

// One row per verb, in declaration order: its case name, its argument and whether a
// call cut off after sending leaves its outcome unknown.
struct SelectorRow {
    // Lookups go by position and do not check this field. It fills allBrokerSelectors and picks
    // out fetchStatus when the selector names are composed.
    BrokerSelector selector;
    const char* name;
    // Besides telling callers what to send, Kind::none changes the form of the composed selector
    // name.
    Kind argument;
    bool mayAct;
};

// A new verb needs its row at the position its enumerator has. A surplus row does not compile, but
// a missing one does: the rows after it shift, and the last is left with a null name, which
// selectorTexts cannot turn into a string.
constexpr std::array<SelectorRow, brokerSelectorCount> selectorRows = {{
    {BrokerSelector::identifyClient, "identifyClient", Kind::json, false},
    {BrokerSelector::fetchStatus, "fetchStatus", Kind::boolean, false},
    {BrokerSelector::executeAction, "executeAction", Kind::json, true},
    {BrokerSelector::recoverDurableReceipts, "recoverDurableReceipts", Kind::none, false},
    {BrokerSelector::createGrant, "createGrant", Kind::json, true},
    {BrokerSelector::revokeGrant, "revokeGrant", Kind::json, true},
    {BrokerSelector::listGrants, "listGrants", Kind::none, false},
    {BrokerSelector::lockGrantSecrets, "lockGrantSecrets", Kind::none, false},
    {BrokerSelector::deliverCredentialForAgent, "deliverCredentialForAgent", Kind::json, true},
    {BrokerSelector::pairAgent, "pairAgent", Kind::json, true},
    {BrokerSelector::provision, "provision", Kind::json, true},
    {BrokerSelector::searchInventory, "searchInventory", Kind::json, false},
    {BrokerSelector::refreshInventory, "refreshInventory", Kind::json, true},
    {BrokerSelector::bindInventoryResource, "bindInventoryResource", Kind::json, true},
    {BrokerSelector::deliverCredential, "deliverCredential", Kind::json, true},
    {BrokerSelector::verifyDeployedCredentials, "verifyDeployedCredentials", Kind::json, true},
    {BrokerSelector::planRotation, "planRotation", Kind::json, true},
    {BrokerSelector::runRotation, "runRotation", Kind::json, true},
    {BrokerSelector::revokeRotatedCredential, "revokeRotatedCredential", Kind::json, true},
    {BrokerSelector::completeRotation, "completeRotation", Kind::json, true},
    {BrokerSelector::cancelRotation, "cancelRotation", Kind::json, true},
    {BrokerSelector::resolveProvisioningSelection, "resolveProvisioningSelection", Kind::json,
     true},
    {BrokerSelector::resolveProvisioningCreation, "resolveProvisioningCreation", Kind::json, true},
    {BrokerSelector::denyProvisioning, "denyProvisioning", Kind::json, true},
    {BrokerSelector::revokeProviderResource, "revokeProviderResource", Kind::json, true},
    {BrokerSelector::revokeAgent, "revokeAgent", Kind::uuidText, true},
    {BrokerSelector::attestFixture, "attestFixture", Kind::uuidText, false},
    {BrokerSelector::listPairedDevices, "listPairedDevices", Kind::none, false},
    {BrokerSelector::unpairDevice, "unpairDevice", Kind::plainText, true},
    {BrokerSelector::applyRemoteDecision, "applyRemoteDecision", Kind::plainText, true},
    {BrokerSelector::armRemoteGrant, "armRemoteGrant", Kind::uuidText, true},
    {BrokerSelector::remoteArmingPrompt, "remoteArmingPrompt", Kind::uuidText, false},
    {BrokerSelector::remoteMirroringSetting, "remoteMirroringSetting", Kind::none, false},
    {BrokerSelector::acknowledgeRemoteMirroringConsent, "acknowledgeRemoteMirroringConsent",
     Kind::plainText, true},
    {BrokerSelector::moveRemoteMirroring, "moveRemoteMirroring", Kind::plainText, true},
    {BrokerSelector::applyHead, "applyHead", Kind::plainText, true},
    {BrokerSelector::stage, "stage", Kind::plainText, true},
    {BrokerSelector::watermark, "watermark", Kind::plainText, false},
    {BrokerSelector::liveness, "liveness", Kind::plainText, false},
    {BrokerSelector::fenceState, "fenceState", Kind::plainText, false},
    {BrokerSelector::renderList, "renderList", Kind::plainText, false},
    {BrokerSelector::openMetadataPlane, "openMetadataPlane", Kind::plainText, true},
    {BrokerSelector::writeMetadata, "writeMetadata", Kind::plainText, true},
    {BrokerSelector::enqueueLocalDeletion, "enqueueLocalDeletion", Kind::plainText, true},
    {BrokerSelector::listLocalDeletions, "listLocalDeletions", Kind::plainText, false},
    {BrokerSelector::restoreLocalDeletion, "restoreLocalDeletion", Kind::plainText, true},
    {BrokerSelector::restoreAllLocalDeletions, "restoreAllLocalDeletions", Kind::plainText, true},
    {BrokerSelector::accountCall, "accountCall", Kind::json, true},
    {BrokerSelector::verifyConnection, "verifyConnection", Kind::uuidText, true},
    {BrokerSelector::recordedVerifications, "recordedVerifications", Kind::none, false},
    {BrokerSelector::verifyWrittenConnection, "verifyWrittenConnection", Kind::json, true},
    // Forgetting twice forgets what once did.
    {BrokerSelector::forgetConnection, "forgetConnection", Kind::uuidText, false},
    // A second call draws another token.
    {BrokerSelector::beginOwnerAction, "beginOwnerAction", Kind::none, false},
}};

// Counts the leading rows open to agents, identifyClient to searchInventory (positions 0 to 11).
// It is a plain number, so adding, removing or moving a verb in that stretch means revising it;
// otherwise the agents' reach shifts by a verb.
constexpr std::size_t agentSelectorCount = 12;

// The index is not checked, so the selector must be a declared enumerator. Turn outside text into
// one through the FromRawValue or FromSelectorName functions, which reject what they do not know.
const SelectorRow& row(BrokerSelector selector) noexcept {
    return selectorRows[static_cast<std::size_t>(selector)];
}

// Two parallel arrays, both indexed by the selector's position, so that one search function serves
// either.
struct SelectorTexts {
    std::array<std::string, brokerSelectorCount> names;
    std::array<std::string, brokerSelectorCount> selectorNames;
};

// The texts live in a static that is never changed afterwards, which is why the accessors can hand
// out references that stay valid while the program runs normally, and why threads may share them.
const SelectorTexts& selectorTexts() {
    static const SelectorTexts texts = [] {
        SelectorTexts made;
        for (std::size_t i = 0; i < brokerSelectorCount; ++i) {
            const SelectorRow& each = selectorRows[i];
            made.names[i] = each.name;
            // fetchStatus labels its argument and so fits neither pattern below. The others follow
            // their argument kind: listGrants, which takes none, becomes "listGrantsWithReply:",
            // and createGrant becomes "createGrant:withReply:".
            if (each.selector == BrokerSelector::fetchStatus) {
                made.selectorNames[i] = "fetchStatusWithIncludeBindings:withReply:";
            } else if (each.argument == Kind::none) {
                made.selectorNames[i] = made.names[i] + "WithReply:";
            } else {
                made.selectorNames[i] = made.names[i] + ":withReply:";
            }
        }
        return made;
    }();
    return texts;
}

// The match is exact, case included. The position found becomes the enum value, so E must be
// numbered from zero in the order of the array.
template <typename E, std::size_t N>
std::optional<E> find(const std::array<std::string, N>& texts, std::string_view text) noexcept {
    auto found = std::find(texts.begin(), texts.end(), text);
    if (found == texts.end()) {
        return std::nullopt;
    }
    return static_cast<E>(found - texts.begin());
}

// Taken from the enumerator, so it follows when verbs are added ahead of refreshInventory, unlike
// agentSelectorCount, which has to be changed by hand.
constexpr std::size_t firstDesktopSelector =
    static_cast<std::size_t>(BrokerSelector::refreshInventory);

}  // namespace

// Reads nothing but the constexpr table, so it does not depend on the order in which other globals
// are initialised.
const std::array<BrokerSelector, brokerSelectorCount> allBrokerSelectors = [] {
    std::array<BrokerSelector, brokerSelectorCount> selectors{};
    for (std::size_t i = 0; i < brokerSelectorCount; ++i) {
        selectors[i] = selectorRows[i].selector;
    }
    return selectors;
}();

// Made from positions alone, which requires the desktop enum to run from zero without gaps.
const std::array<BrokerDesktopSelector, brokerDesktopSelectorCount> allBrokerDesktopSelectors = [] {
    std::array<BrokerDesktopSelector, brokerDesktopSelectorCount> selectors{};
    for (std::size_t i = 0; i < brokerDesktopSelectorCount; ++i) {
        selectors[i] = static_cast<BrokerDesktopSelector>(i);
    }
    return selectors;
}();

// Compares with each listed role instead of testing a range, so the raw values may have gaps; a
// number that belongs to no listed role gives nullopt.
std::optional<BrokerConnectionRole> brokerConnectionRoleFromRawValue(std::int32_t raw) noexcept {
    for (BrokerConnectionRole role : allBrokerConnectionRoles) {
        if (rawValue(role) == raw) {
            return role;
        }
    }
    return std::nullopt;
}

std::optional<BrokerWireStatus> brokerWireStatusFromRawValue(std::int32_t raw) noexcept {
    // A range test is enough only while the statuses are consecutive, with success the lowest and
    // resultUnknown the highest. A status added beyond resultUnknown would be refused here until
    // the bound moves.
    if (raw < rawValue(BrokerWireStatus::success) ||
        raw > rawValue(BrokerWireStatus::resultUnknown)) {
        return std::nullopt;
    }
    return static_cast<BrokerWireStatus>(raw);
}

const std::string& rawValue(BrokerSelector selector) noexcept {
    return selectorTexts().names[static_cast<std::size_t>(selector)];
}

// The inverse of rawValue. It knows the bare verb only: "listGrants" is found,
// "listGrantsWithReply:" is not.
std::optional<BrokerSelector> brokerSelectorFromRawValue(std::string_view text) noexcept {
    return find<BrokerSelector>(selectorTexts().names, text);
}

const std::string& selectorName(BrokerSelector selector) noexcept {
    return selectorTexts().selectorNames[static_cast<std::size_t>(selector)];
}

// Takes the full form with its colons, as selectorName gives it; a bare verb name yields nullopt.
std::optional<BrokerSelector> brokerSelectorFromSelectorName(std::string_view text) noexcept {
    return find<BrokerSelector>(selectorTexts().selectorNames, text);
}

// Decided by position alone: searchInventory at 11 is allowed, refreshInventory at 12 is not.
// Where a verb is placed in the enum therefore decides whether agents may call it.
bool agentMayCall(BrokerSelector selector) noexcept {
    return static_cast<std::size_t>(selector) < agentSelectorCount;
}

// A role that reaches the desktop flows is admitted to every verb, the agents' included; any other
// role gets just the agents' verbs.
bool admits(BrokerSelector selector, BrokerConnectionRole role) noexcept {
    return reachesDesktopFlows(role) || agentMayCall(selector);
}

BrokerArgumentKind argumentKind(BrokerSelector selector) noexcept {
    return row(selector).argument;
}

// False does not promise that a verb changes nothing, only that a call cut off after sending need
// not be treated as having an unknown outcome.
bool mayActBeforeReplying(BrokerSelector selector) noexcept {
    return row(selector).mayAct;
}

// The desktop verbs are the selectors from refreshInventory on, in the same order.
BrokerSelector brokerSelector(BrokerDesktopSelector selector) noexcept {
    // Desktop value 1 becomes 12 + 1 = 13, which is bindInventoryResource.
    return static_cast<BrokerSelector>(firstDesktopSelector + static_cast<std::size_t>(selector));
}

const std::string& rawValue(BrokerDesktopSelector selector) noexcept {
    return rawValue(brokerSelector(selector));
}

std::optional<BrokerDesktopSelector> brokerDesktopSelectorFromRawValue(
    std::string_view text) noexcept {
    auto selector = brokerSelectorFromRawValue(text);
    if (!selector) {
        return std::nullopt;
    }
    const auto position = static_cast<std::size_t>(*selector);
    // The text may name a real verb outside the desktop run, so both ends are checked. The lower
    // test must come before the subtraction below, which is unsigned: searchInventory, at 11,
    // would wrap to a huge value instead of going negative.
    if (position < firstDesktopSelector ||
        position >= firstDesktopSelector + brokerDesktopSelectorCount) {
        return std::nullopt;
    }
    return static_cast<BrokerDesktopSelector>(position - firstDesktopSelector);
}

// Composed at each call and returned by value, whereas the BrokerSelector overload returns a
// reference to a stored text.
std::string selectorName(BrokerDesktopSelector selector) {
    return rawValue(selector) + ":withReply:";
}

// Borrows the names of the two matching broker verbs, so a delivery verb and its table row cannot
// drift apart in spelling.
const std::string& rawValue(BrokerDeliverySelector selector) noexcept {
    return rawValue(selector == BrokerDeliverySelector::deliverCredential
                        ? BrokerSelector::deliverCredential
                        : BrokerSelector::deliverCredentialForAgent);
}

std::optional<BrokerDeliverySelector> brokerDeliverySelectorFromRawValue(
    std::string_view text) noexcept {
    // Only the delivery names are tried, so another verb's name, such as "createGrant", gives
    // nullopt even though the broker knows it.
    for (BrokerDeliverySelector selector : allBrokerDeliverySelectors) {
        if (rawValue(selector) == text) {
            return selector;
        }
    }
    return std::nullopt;
}

// The doors agree with the table's split: deliverCredentialForAgent is at position 8, among the
// agents' verbs, and deliverCredential at 14, beyond them.
DeliveryDoor door(BrokerDeliverySelector selector) noexcept {
    return selector == BrokerDeliverySelector::deliverCredential ? DeliveryDoor::owner
                                                                 : DeliveryDoor::agent;
}

std::string selectorName(BrokerDeliverySelector selector) {
    return rawValue(selector) + ":withReply:";
}

const std::string& selectorName(BrokerCallback callback) noexcept {
    // Indexed by the callback's value, so the texts must keep the enum's order. A further callback
    // needs a larger array here and an entry in the list that brokerCallbackFromSelectorName
    // searches.
    static const std::array<std::string, 6> names = {
        "presentApproval:withReply:", "presentPairing:withReply:",
        "presentOwnerAuthentication:withReply:", "presentNotice:withReply:",
        "presentWaiting:withReply:", "raisePrompt:withReply:"};
    return names[static_cast<std::size_t>(callback)];
}

std::optional<BrokerCallback> brokerCallbackFromSelectorName(std::string_view text) noexcept {
    // A callback left out of this list would still have a name but could not be found by it.
    for (BrokerCallback callback :
         {BrokerCallback::presentApproval, BrokerCallback::presentPairing,
          BrokerCallback::presentOwnerAuthentication, BrokerCallback::presentNotice,
          BrokerCallback::presentWaiting, BrokerCallback::raisePrompt}) {
        if (selectorName(callback) == text) {
            return callback;
        }
    }
    return std::nullopt;
}

}  // namespace quorvane
