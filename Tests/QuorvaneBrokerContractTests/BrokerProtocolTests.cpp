/*
 * Fixes the vocabulary of broker calls: role and status numbers, selector texts, argument kinds,
 * who may call what, and which calls may act before they reply. Much of it rests on the order of
 * `allBrokerSelectors`: the position is the enum value, the first twelve belong to agents and the
 * next fourteen form the desktop list, so inserting a selector early shifts the groups behind it.
 * A selector has two texts, its case name and its full method text, and each lookup accepts its
 * own form alone.
 */
#include "QuorvaneBrokerContract/BrokerProtocol.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace quorvane {
namespace broker_protocol_tests {

TEST(BrokerProtocolTest, RolesTravelAsOneAndTwo) {
    EXPECT_EQ(rawValue(BrokerConnectionRole::agent), 1);
    EXPECT_EQ(rawValue(BrokerConnectionRole::desktop), 2);
    EXPECT_EQ(brokerConnectionRoleFromRawValue(1), BrokerConnectionRole::agent);
    EXPECT_EQ(brokerConnectionRoleFromRawValue(2), BrokerConnectionRole::desktop);
    // Zero, the next number up, a negative and the largest 32-bit value give no role, so a number
    // read from the wire has to be looked up rather than cast.
    for (std::int32_t raw : {0, 3, -1, 0x7fffffff}) {
        EXPECT_FALSE(brokerConnectionRoleFromRawValue(raw)) << raw;
    }
    EXPECT_FALSE(reachesDesktopFlows(BrokerConnectionRole::agent));
    EXPECT_TRUE(reachesDesktopFlows(BrokerConnectionRole::desktop));
    EXPECT_EQ(allBrokerConnectionRoles[0], BrokerConnectionRole::agent);
}

TEST(BrokerProtocolTest, StatusesAreZeroToSeven) {
    for (std::int32_t raw = 0; raw <= 7; ++raw) {
        auto status = brokerWireStatusFromRawValue(raw);
        // An assertion rather than an expectation, because the next line dereferences the result.
        ASSERT_TRUE(status) << raw;
        EXPECT_EQ(rawValue(*status), raw);
    }
    EXPECT_EQ(brokerWireStatusFromRawValue(6), BrokerWireStatus::transportFailure);
    // 8 and -1 lie just outside the range on either side.
    EXPECT_FALSE(brokerWireStatusFromRawValue(8));
    EXPECT_FALSE(brokerWireStatusFromRawValue(-1));
}

TEST(BrokerProtocolTest, SelectorsRoundTripByCaseNameOnly) {
    // Stops the test if the count is off. Adding a selector means raising this number and the two
    // set sizes below.
    ASSERT_EQ(allBrokerSelectors.size(), 53u);
    std::set<std::string> names;
    std::set<std::string> selectorNames;
    for (std::size_t i = 0; i < allBrokerSelectors.size(); ++i) {
        const BrokerSelector selector = allBrokerSelectors[i];
        // The enum values run from 0 without gaps in list order, which the position checks in the
        // other tests build on.
        EXPECT_EQ(static_cast<std::size_t>(selector), i);
        EXPECT_EQ(brokerSelectorFromRawValue(rawValue(selector)), selector);
        EXPECT_EQ(brokerSelectorFromSelectorName(selectorName(selector)), selector);
        // A set drops duplicates, so a final size of 53 shows that no two selectors share a text.
        names.insert(rawValue(selector));
        selectorNames.insert(selectorName(selector));
    }
    EXPECT_EQ(names.size(), 53u);
    EXPECT_EQ(selectorNames.size(), 53u);
    EXPECT_EQ(brokerSelectorFromRawValue("executeAction"), BrokerSelector::executeAction);
    // A full method text, the negotiation call, a different letter case and an empty text are all
    // refused, so matching is exact.
    for (const char* text : {"executeAction:withReply:", "negotiateVersion", "ExecuteAction", ""}) {
        EXPECT_FALSE(brokerSelectorFromRawValue(text)) << text;
    }
    EXPECT_FALSE(brokerSelectorFromSelectorName("executeAction"));
    // Negotiation has a method text of its own but is no selector, so it cannot be looked up and
    // dispatched like an ordinary call.
    EXPECT_FALSE(brokerSelectorFromSelectorName(negotiateSelectorName));
    EXPECT_EQ(rawValue(allBrokerSelectors.back()), "beginOwnerAction");
}

TEST(BrokerProtocolTest, SelectorNamesAreTheMethodTexts) {
    // The texts take two shapes. With an argument the case name is followed by `:withReply:`;
    // without one, `WithReply:` is joined straight to the name. `fetchStatus` also names its
    // argument, which gives `fetchStatusWithIncludeBindings:withReply:`.
    const std::pair<BrokerSelector, const char*> cases[] = {
        {BrokerSelector::recoverDurableReceipts, "recoverDurableReceiptsWithReply:"},
        {BrokerSelector::fetchStatus, "fetchStatusWithIncludeBindings:withReply:"},
        {BrokerSelector::revokeAgent, "revokeAgent:withReply:"},
        {BrokerSelector::listGrants, "listGrantsWithReply:"},
        {BrokerSelector::lockGrantSecrets, "lockGrantSecretsWithReply:"},
        {BrokerSelector::listPairedDevices, "listPairedDevicesWithReply:"},
        {BrokerSelector::remoteMirroringSetting, "remoteMirroringSettingWithReply:"},
        {BrokerSelector::executeAction, "executeAction:withReply:"},
        {BrokerSelector::restoreAllLocalDeletions, "restoreAllLocalDeletions:withReply:"},
        {BrokerSelector::accountCall, "accountCall:withReply:"},
        {BrokerSelector::verifyConnection, "verifyConnection:withReply:"},
        {BrokerSelector::recordedVerifications, "recordedVerificationsWithReply:"},
        {BrokerSelector::verifyWrittenConnection, "verifyWrittenConnection:withReply:"},
        {BrokerSelector::forgetConnection, "forgetConnection:withReply:"},
        {BrokerSelector::beginOwnerAction, "beginOwnerActionWithReply:"},
    };
    for (const auto& [selector, text] : cases) {
        EXPECT_EQ(selectorName(selector), text);
    }
    int withoutArgument = 0;
    for (BrokerSelector selector : allBrokerSelectors) {
        const std::string& text = selectorName(selector);
        // The search tells the two shapes apart by the colon and the small w:
        // `executeAction:withReply:` matches, `listGrantsWithReply:` does not.
        if (text.find(":withReply:") == std::string::npos) {
            ++withoutArgument;
            EXPECT_EQ(argumentKind(selector), BrokerArgumentKind::none) << text;
        }
    }
    // The seven without an argument all appear in the table above, from `recoverDurableReceipts`
    // to `beginOwnerAction`.
    EXPECT_EQ(withoutArgument, 7);
    EXPECT_EQ(negotiateSelectorName, "negotiateVersion:role:withReply:");
    // Callbacks share the name `selectorName` through an overload but have a lookup of their own,
    // which again needs the full method text and refuses the bare name.
    EXPECT_EQ(selectorName(BrokerCallback::presentApproval), "presentApproval:withReply:");
    EXPECT_EQ(brokerCallbackFromSelectorName("presentPairing:withReply:"),
              BrokerCallback::presentPairing);
    EXPECT_FALSE(brokerCallbackFromSelectorName("presentPairing"));
    EXPECT_EQ(brokerCallbackFromSelectorName("presentOwnerAuthentication:withReply:"),
              BrokerCallback::presentOwnerAuthentication);
    EXPECT_EQ(selectorName(BrokerCallback::presentNotice), "presentNotice:withReply:");
    EXPECT_EQ(brokerCallbackFromSelectorName("presentWaiting:withReply:"),
              BrokerCallback::presentWaiting);
    EXPECT_EQ(brokerCallbackFromSelectorName("raisePrompt:withReply:"),
              BrokerCallback::raisePrompt);
}

TEST(BrokerProtocolTest, AnAgentConnectionReachesOnlyTheFirstTwelve) {
    for (std::size_t i = 0; i < allBrokerSelectors.size(); ++i) {
        const BrokerSelector selector = allBrokerSelectors[i];
        // Both functions must agree at each position: indexes 0 to 11 are open to an agent and 12
        // onwards are closed, while a desktop connection is admitted to the whole list, the
        // agent's part included.
        EXPECT_EQ(agentMayCall(selector), i < 12) << rawValue(selector);
        EXPECT_EQ(admits(selector, BrokerConnectionRole::agent), i < 12) << rawValue(selector);
        EXPECT_TRUE(admits(selector, BrokerConnectionRole::desktop)) << rawValue(selector);
    }
    // The loop knows positions only, so these named checks catch two selectors that trade places
    // across the boundary. Delivery has one selector on either side of it.
    EXPECT_TRUE(admits(BrokerSelector::deliverCredentialForAgent, BrokerConnectionRole::agent));
    EXPECT_TRUE(admits(BrokerSelector::createGrant, BrokerConnectionRole::agent));
    EXPECT_FALSE(admits(BrokerSelector::deliverCredential, BrokerConnectionRole::agent));
    EXPECT_FALSE(admits(BrokerSelector::revokeAgent, BrokerConnectionRole::agent));
}

TEST(BrokerProtocolTest, DesktopSelectorsArePositionsTwelveToTwentyFive) {
    ASSERT_EQ(allBrokerDesktopSelectors.size(), 14u);
    for (std::size_t i = 0; i < allBrokerDesktopSelectors.size(); ++i) {
        const BrokerDesktopSelector selector = allBrokerDesktopSelectors[i];
        // The desktop list is a window onto the full one: index 0 is position 12 and index 13 is
        // position 25, `revokeAgent`. Both lists must therefore change together.
        EXPECT_EQ(brokerSelector(selector), allBrokerSelectors[12 + i]);
        EXPECT_EQ(rawValue(selector), rawValue(allBrokerSelectors[12 + i]));
        EXPECT_EQ(brokerDesktopSelectorFromRawValue(rawValue(selector)), selector);
        // This simple rule works because the selectors in this range all take an argument; one
        // without would have the joined `WithReply:` form.
        EXPECT_EQ(selectorName(selector), rawValue(selector) + ":withReply:");
    }
    EXPECT_EQ(rawValue(allBrokerDesktopSelectors.back()), "revokeAgent");
    // `executeAction` is a known broker selector, yet it lies outside this range, so being known
    // elsewhere is not enough.
    EXPECT_FALSE(brokerDesktopSelectorFromRawValue("executeAction"));
    EXPECT_FALSE(brokerDesktopSelectorFromRawValue("attestFixture"));
}

TEST(BrokerProtocolTest, TheDeliverySelectorNamesTheDoor) {
    // The door follows from the selector alone, so the method that was called settles whether a
    // delivery counts as the owner's or the agent's.
    EXPECT_EQ(door(BrokerDeliverySelector::deliverCredential), DeliveryDoor::owner);
    EXPECT_EQ(door(BrokerDeliverySelector::deliverCredentialForAgent), DeliveryDoor::agent);
    EXPECT_EQ(selectorName(BrokerDeliverySelector::deliverCredentialForAgent),
              "deliverCredentialForAgent:withReply:");
    EXPECT_EQ(brokerDeliverySelectorFromRawValue("deliverCredential"),
              BrokerDeliverySelector::deliverCredential);
    EXPECT_FALSE(brokerDeliverySelectorFromRawValue("deliverForAgent"));
}

TEST(BrokerProtocolTest, ArgumentKinds) {
    // The kind cannot be guessed from the verb: `revokeGrant` takes JSON while `revokeAgent` takes
    // a UUID as text, and `unpairDevice` takes plain text. A new selector needs its kind chosen
    // deliberately.
    const std::pair<BrokerSelector, BrokerArgumentKind> cases[] = {
        {BrokerSelector::identifyClient, BrokerArgumentKind::json},
        {BrokerSelector::fetchStatus, BrokerArgumentKind::boolean},
        {BrokerSelector::executeAction, BrokerArgumentKind::json},
        {BrokerSelector::listGrants, BrokerArgumentKind::none},
        {BrokerSelector::revokeGrant, BrokerArgumentKind::json},
        {BrokerSelector::revokeAgent, BrokerArgumentKind::uuidText},
        {BrokerSelector::armRemoteGrant, BrokerArgumentKind::uuidText},
        {BrokerSelector::unpairDevice, BrokerArgumentKind::plainText},
        {BrokerSelector::moveRemoteMirroring, BrokerArgumentKind::plainText},
        {BrokerSelector::denyProvisioning, BrokerArgumentKind::json},
        {BrokerSelector::accountCall, BrokerArgumentKind::json},
        {BrokerSelector::verifyConnection, BrokerArgumentKind::uuidText},
        {BrokerSelector::forgetConnection, BrokerArgumentKind::uuidText},
    };
    for (const auto& [selector, kind] : cases) {
        EXPECT_EQ(argumentKind(selector), kind) << rawValue(selector);
    }
}

// A call cut off after it was sent is "result unknown" exactly for these.
TEST(BrokerProtocolTest, VerbsThatMayActBeforeReplying) {
    // For these a lost reply leaves open whether the work was done. Reporting a plain failure
    // could lead the caller to repeat an action that already took effect.
    const std::set<BrokerSelector> acting = {
        BrokerSelector::executeAction,
        BrokerSelector::deliverCredentialForAgent,
        BrokerSelector::deliverCredential,
        BrokerSelector::createGrant,
        BrokerSelector::revokeGrant,
        BrokerSelector::pairAgent,
        BrokerSelector::provision,
        BrokerSelector::resolveProvisioningSelection,
        BrokerSelector::resolveProvisioningCreation,
        BrokerSelector::denyProvisioning,
        BrokerSelector::revokeProviderResource,
        BrokerSelector::revokeAgent,
        BrokerSelector::planRotation,
        BrokerSelector::runRotation,
        BrokerSelector::revokeRotatedCredential,
        BrokerSelector::completeRotation,
        BrokerSelector::cancelRotation,
        BrokerSelector::verifyDeployedCredentials,
        BrokerSelector::refreshInventory,
        BrokerSelector::bindInventoryResource,
        BrokerSelector::accountCall,
        BrokerSelector::verifyConnection,
        BrokerSelector::verifyWrittenConnection,
    };
    for (BrokerSelector selector : acting) {
        EXPECT_TRUE(mayActBeforeReplying(selector)) << rawValue(selector);
    }
    // Mostly reads, but `lockGrantSecrets` and `forgetConnection` belong here too, so a verb that
    // sounds like a change does not by itself make a lost reply uncertain.
    for (BrokerSelector selector :
         {BrokerSelector::identifyClient, BrokerSelector::fetchStatus,
          BrokerSelector::recoverDurableReceipts, BrokerSelector::listGrants,
          BrokerSelector::lockGrantSecrets, BrokerSelector::searchInventory,
          BrokerSelector::listPairedDevices, BrokerSelector::remoteArmingPrompt,
          BrokerSelector::remoteMirroringSetting, BrokerSelector::recordedVerifications,
          BrokerSelector::forgetConnection}) {
        EXPECT_FALSE(mayActBeforeReplying(selector)) << rawValue(selector);
    }
}

}  // namespace broker_protocol_tests
}  // namespace quorvane
