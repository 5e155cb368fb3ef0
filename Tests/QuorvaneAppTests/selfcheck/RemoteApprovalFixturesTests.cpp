/*
 * Pins down the in-memory brokers that stand in for remote approval, the fixed values they answer
 * with, the lookup that turns an environment value into a route and its broker, and the store that
 * records saved settings. A broker keeps state between calls (paired phones, the grants ended
 * last, a log of mirroring calls), so the order of calls within a test matters and a known start
 * needs a new broker. Refused calls surface as thrown QuorvaneError values, which the tests
 * compare by their message or kind.
 */
#include "QuorvaneWindow/selfcheck/RemoteApprovalFixtures.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"

namespace quorvane {
namespace remote_approval_fixtures_tests {

using Position = RemoteMirrorEligibility::Position;

// Held as std::string so that an id can be joined to a log prefix, as in "acknowledge:" + beef, or
// copied and changed in case.
const std::string beef(RemoteApprovalFixture::firstPhoneID);
const std::string cafe(RemoteApprovalFixture::secondPhoneID);

// The message of the error `call` throws, or "<no error>".
template <typename Call>
std::string failureOf(Call&& call) {
    // The result of the call is dropped. An exception of another type is not caught here, so it
    // leaves the helper and fails the test instead of being compared as text.
    try {
        call();
    } catch (const QuorvaneError& error) {
        return error.errorDescription();
    }
    // A call that unexpectedly succeeds yields this marker, so the comparison with an expected
    // message fails and shows why.
    return "<no error>";
}

// Parses the text and writes it back: a text that does not parse gives false, and so does one that
// parses but is spelled differently from what toString() produces.
bool isUpperCaseUUIDText(const std::string& text) {
    auto parsed = UUID::parse(text);
    return parsed && parsed->toString() == text;
}

TEST(InMemoryRemoteApprovalBroker, UnpairEndsFreshGrantsAndFindsOnlyTheExactID) {
    // Lives outside the loop so that ids are compared across both brokers: two runs ending two
    // grants each must give four different ids.
    std::set<std::string> seen;
    for (int run = 0; run < 2; ++run) {
        auto broker = InMemoryRemoteApprovalBroker::withFixturePhones();
        const auto ended = broker->unpair(beef);
        ASSERT_EQ(ended.size(), 2u);
        for (const auto& id : ended) {
            EXPECT_TRUE(isUpperCaseUUIDText(id)) << id;
            EXPECT_TRUE(seen.insert(id).second) << "an ended grant id came back: " << id;
        }
        EXPECT_EQ(broker->lastUnpairEndedGrants(), ended);
        const auto left = broker->pairedDevices();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].deviceName, "Workshop iPad");

        // The first unpair removed the phone, so the same id now fails. The record must still hold
        // the two grants of the call that succeeded.
        EXPECT_EQ(failureOf([&] { broker->unpair(beef); }),
                  "That phone is not paired with this Mac.");
        EXPECT_EQ(broker->lastUnpairEndedGrants(), ended) << "a failed unpair changed the record";
        EXPECT_TRUE(broker->mirroringCalls().empty());
    }

    auto broker = InMemoryRemoteApprovalBroker::withFixturePhones();
    // The same id in lower case is another phone.
    std::string lowered = cafe;
    // The cast to unsigned char is needed because std::tolower is undefined for negative char
    // values other than EOF.
    for (char& c : lowered) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // This proves exact matching as long as the id holds at least one upper-case letter; with
    // digits alone the lowered text would equal the original and the unpair would succeed.
    EXPECT_EQ(failureOf([&] { broker->unpair(lowered); }),
              "That phone is not paired with this Mac.");
    EXPECT_EQ(broker->pairedDevices().size(), 2u);
    // Unpairing a phone without grants succeeds with an empty list, unlike an unknown id, which
    // throws.
    EXPECT_TRUE(broker->unpair(cafe).empty());
    EXPECT_TRUE(broker->lastUnpairEndedGrants().empty());
    ASSERT_EQ(broker->pairedDevices().size(), 1u);
    EXPECT_EQ(broker->pairedDevices()[0].deviceName, "Tovi's iPhone");
}

TEST(InMemoryRemoteApprovalBroker, ArmsOnlyTheFixtureGrantAndAppliesAnyDecision) {
    auto broker = InMemoryRemoteApprovalBroker::withFixturePhones();
    // Written out instead of taken from grantID(), so a changed fixture id fails here. The
    // unchecked dereference relies on the literal being a well-formed UUID.
    const UUID grant = *UUID::parse("6EA47000-0000-4000-8000-000000000001");
    EXPECT_EQ(broker->armingPrompt(grant), RemoteApprovalFixture::armingPrompt());
    EXPECT_EQ(broker->arm(grant), RemoteApprovalFixture::armedSummary());
    // One stranger and one near miss that differs from the fixture grant in its last digit, so a
    // match on part of the id would be noticed.
    for (const UUID& other :
         {UUID::random(), *UUID::parse("6EA47000-0000-4000-8000-000000000002")}) {
        EXPECT_EQ(failureOf([&] { broker->armingPrompt(other); }), "That grant no longer exists.");
        EXPECT_EQ(failureOf([&] { broker->arm(other); }), "That grant no longer exists.");
    }
    // The empty text is included because the decision's content must make no difference to the
    // answer.
    for (const std::string pending : {"", "pending-fixture", "anything at all"}) {
        EXPECT_EQ(broker->applyDecision(pending), RemoteApprovalFixture::grantedPendingArm())
            << pending;
    }
    EXPECT_TRUE(InMemoryRemoteApprovalBroker::withoutPhones()->pairedDevices().empty());
}

TEST(InMemoryRemoteApprovalBroker, MirroringCallsAreLoggedAndTheSettingFollowsTheCoresRules) {
    auto broker = InMemoryRemoteApprovalBroker::withFixturePhones();
    // Even this read leaves an entry in the log, which is why the expected lists below begin with
    // "read".
    const RemoteMirroringSetting fresh = broker->remoteMirroringSetting();
    EXPECT_EQ(fresh, RemoteMirroringSetting{});
    EXPECT_EQ(fresh.chosenPosition, Position::whenAway);
    EXPECT_FALSE(fresh.consent);
    EXPECT_EQ(broker->mirroringCalls(), std::vector<std::string>{"read"});

    // The phone id is not looked up among the paired phones.
    broker->acknowledgeRemoteMirroringConsent("fixture-phone");
    // Moves after the consent was given, so the returned setting has to carry over the consent
    // stored by the previous call.
    const RemoteMirroringSetting always = broker->moveRemoteMirroring(Position::always);
    EXPECT_EQ(broker->mirroringCalls(),
              (std::vector<std::string>{"read", "acknowledge:fixture-phone", "move:always"}));
    ASSERT_TRUE(always.consent);
    EXPECT_EQ(always.consent->acknowledgedAt, RemoteApprovalFixture::instant());
    EXPECT_EQ(always.consent->phoneDeviceID, "fixture-phone");
    EXPECT_EQ(always.effectivePosition(), Position::always);

    const RemoteMirroringSetting off = broker->moveRemoteMirroring(Position::off);
    EXPECT_EQ(off.consent, always.consent) << "moving off dropped the consent";
    EXPECT_EQ(off.effectivePosition(), Position::off);
    // Acknowledging again while the position is off sets it to whenAway; it does not bring back
    // the earlier always.
    const RemoteMirroringSetting again = broker->acknowledgeRemoteMirroringConsent(beef);
    EXPECT_EQ(again.chosenPosition, Position::whenAway);
    // Looking at the setting through mirroringSetting() adds no log entry, so the acknowledgement
    // is still the last one below.
    EXPECT_EQ(broker->mirroringSetting(), again);
    EXPECT_EQ(broker->mirroringCalls().back(), "acknowledge:" + beef);
    // The log now reads: 0 read, 1 acknowledge:fixture-phone, 2 move:always, 3 move:off, 4 the
    // acknowledgement for beef.
    EXPECT_EQ(broker->mirroringCalls()[3], "move:off");
}

TEST(RefusingRemoteApprovalBroker, EveryCallReadsIncludedIsATransportFailure) {
    RefusingRemoteApprovalBroker broker("the broker is unavailable");
    // Wrapping the calls as void functions drops their differing return types, so one loop can
    // check them. A method added to the broker needs its own entry here to be covered.
    const std::vector<std::function<void()>> calls = {
        [&] { broker.pairedDevices(); },
        [&] { broker.unpair(beef); },
        [&] { broker.armingPrompt(RemoteApprovalFixture::grantID()); },
        [&] { broker.arm(RemoteApprovalFixture::grantID()); },
        [&] { broker.applyDecision(""); },
        [&] { broker.remoteMirroringSetting(); },
        [&] { broker.acknowledgeRemoteMirroringConsent(beef); },
        [&] { broker.moveRemoteMirroring(Position::off); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        try {
            calls[i]();
            // Records the failure without throwing, so the catch below does not see it and the
            // remaining calls are still tried.
            ADD_FAILURE() << "call " << i << " answered";
        } catch (const QuorvaneError& error) {
            EXPECT_EQ(error.kind(), QuorvaneError::Kind::transport) << i;
            EXPECT_EQ(error.errorDescription(), "the broker is unavailable") << i;
        }
    }
}

TEST(RemoteApprovalFixture, TheBannerDocumentDiffersByArmingTimeAndBindingIDOnly) {
    // Mutable copies, because the two expected differences are evened out further down before the
    // documents are compared whole.
    QuorvaneMetadata unarmed = RemoteApprovalFixture::bannerState(false);
    QuorvaneMetadata armed = RemoteApprovalFixture::bannerState(true);
    ASSERT_EQ(unarmed.grants.size(), 1u);
    ASSERT_EQ(armed.grants.size(), 1u);
    EXPECT_FALSE(unarmed.grants[0].armedAt);
    EXPECT_EQ(armed.grants[0].armedAt, RemoteApprovalFixture::instant(100));
    ASSERT_EQ(armed.grants[0].bindings.size(), 1u);
    EXPECT_NE(armed.grants[0].bindings[0].bindingID, unarmed.grants[0].bindings[0].bindingID);
    // With the arming time cleared and the binding id copied over, the JSON of both documents must
    // match; a third difference that reaches the JSON fails the comparison without needing a check
    // of its own.
    armed.grants[0].armedAt.reset();
    armed.grants[0].bindings[0].bindingID = unarmed.grants[0].bindings[0].bindingID;
    EXPECT_EQ(armed.toJSON(), unarmed.toJSON());

    EXPECT_EQ(unarmed.schemaVersion, 30);
    EXPECT_EQ(unarmed.activeVaultID, Vault::defaultID);
    EXPECT_TRUE(unarmed.vaults.empty());
    EXPECT_EQ(unarmed.projects.size(), 1u);
    EXPECT_EQ(unarmed.environments.size(), 1u);
    ASSERT_EQ(unarmed.devicePairings.size(), 1u);
    EXPECT_EQ(unarmed.devicePairings[0].deviceName, "Tovi's iPhone");

    // Both states must produce a banner with the same grant, phone, label and expiry; isArmed is
    // the one value here that follows the argument.
    for (bool isArmed : {false, true}) {
        auto banner = RemoteApprovalFixture::productionBanner(isArmed);
        ASSERT_TRUE(banner);
        EXPECT_EQ(banner->grantID, RemoteApprovalFixture::grantID());
        EXPECT_EQ(banner->decidingDeviceName, "Tovi's iPhone");
        EXPECT_EQ(banner->environmentLabels, std::vector<std::string>{"checkout-web / Production"});
        EXPECT_EQ(banner->expiresAt, RemoteApprovalFixture::instant(86400));
        EXPECT_EQ(banner->isArmed, isArmed);
    }
}

TEST(RemoteApprovalFixture, PlaceholdersSayWhatTheyAreAndKeepTheirLengths) {
    const auto& payload = RemoteApprovalFixture::pairingPayload();
    const auto& inputs = RemoteApprovalFixture::sasInputs();
    EXPECT_EQ(payload.pairingId, "0F1E2D3C-4B5A-4000-8000-000000000001");
    EXPECT_TRUE(UUID::parse(payload.pairingId));
    EXPECT_EQ(payload.createdAt, 1757600000);
    EXPECT_EQ(payload.accountSubject.size(), 23u);
    // Pointers avoid copying the texts. Changing a placeholder's wording means keeping it at 43
    // characters and keeping "not" or "neither" somewhere in it.
    for (const std::string* text :
         {&payload.macSigThumbprint, &payload.macKexThumbprint, &payload.nonce,
          &inputs.phoneSigThumbprint, &inputs.phoneSigwThumbprint, &inputs.phoneApvThumbprint,
          &inputs.phoneSumThumbprint, &inputs.phoneSum2Thumbprint}) {
        EXPECT_EQ(text->size(), 43u) << *text;
        EXPECT_TRUE(text->find("not") != std::string::npos ||
                    text->find("neither") != std::string::npos)
            << *text;
    }
    // The inputs must repeat the payload's nonce and Mac thumbprints, so that both describe the
    // same pairing.
    EXPECT_EQ(inputs.nonce, payload.nonce);
    EXPECT_EQ(inputs.macSigThumbprint, payload.macSigThumbprint);
    EXPECT_EQ(inputs.macKexThumbprint, payload.macKexThumbprint);
    EXPECT_EQ(RemoteApprovalFixture::bannerState(false).grants[0].digest.size(), 29u);

    const auto& decisions = RemoteApprovalFixture::decisions();
    ASSERT_EQ(decisions.size(), 6u);
    // The decisions are checked by position, so inserting or reordering entries in the fixture
    // breaks these lines.
    EXPECT_EQ(decisions[3], RemoteApprovalFixture::refusedCoverageEmpty());
    EXPECT_EQ(decisions[3].refusedAtCheck, "9b");
    EXPECT_EQ(decisions[3].wireCancelReason, "request_changed");
    EXPECT_EQ(decisions[4].refusalReason, "decision_replayed");
    // A refusal may carry a reason and still have no wire cancel reason, so readers of this field
    // must allow for its absence.
    EXPECT_FALSE(decisions[4].wireCancelReason);
}

TEST(RemoteFixtureRoutes, EnvironmentSelectsARouteOutsideProductionAndEachRouteItsBroker) {
    auto routeFor = [](std::optional<std::string> value, const char* channel) {
        LaunchEnvironment environment;
        // Without a value the variable is left out of the environment, which is a different input
        // from a variable set to empty text; the cases cover both.
        if (value) {
            environment["QUORVANE_OPEN_REMOTE"] = *value;
        }
        return DevelopmentRoutes(
                   [environment] { return environment; },
                   platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", channel}}))
            .remoteFixture();
    };
    struct Case {
        std::optional<std::string> value;
        std::optional<RemoteFixtureRoute> route;
    };
    // Spaces and tabs at the ends are dropped and case is ignored, so "  PAIRING-QR \t" selects
    // pairingQR. A trailing newline is not dropped, and an inner space does not stand for the
    // hyphen, so those two select nothing.
    const std::vector<Case> cases = {
        {"pairing-qr", RemoteFixtureRoute::pairingQR},
        {"  PAIRING-QR \t", RemoteFixtureRoute::pairingQR},
        {"Devices-Unavailable", RemoteFixtureRoute::devicesUnavailable},
        {"pairing-qr\n", std::nullopt},
        {"pairing qr", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(routeFor(c.value, "development-signed"), c.route) << c.value.value_or("<unset>");
    }
    // The same value that selects a route on the development channel selects none on the
    // production one.
    EXPECT_EQ(routeFor("pairing-qr", "production-signed"), std::nullopt);
    // The raw-value lookup is exact, so the tolerance for case belongs to the environment lookup
    // above.
    EXPECT_EQ(remoteFixtureRouteFromRawValue("PAIRING-QR"), std::nullopt);

    for (RemoteFixtureRoute route : allRemoteFixtureRoutes) {
        const bool ceremony =
            route == RemoteFixtureRoute::pairingQR || route == RemoteFixtureRoute::pairingWords;
        EXPECT_EQ(RemoteFixtureRoutes::opensCeremony(route), ceremony) << rawValue(route);
        // Both brokers are held at once, so different pointers prove two separate objects;
        // unpairing in one must not show up in the other.
        auto first = RemoteFixtureRoutes::broker(route);
        auto second = RemoteFixtureRoutes::broker(route);
        ASSERT_TRUE(first);
        EXPECT_NE(first, second) << "a route's broker is shared";
        if (route == RemoteFixtureRoute::devicesUnavailable) {
            EXPECT_EQ(failureOf([&] { first->remoteMirroringSetting(); }),
                      "The Quorvane credential broker service is unavailable.");
            // This route's broker refuses calls, so the checks below, which expect answers, would
            // throw.
            continue;
        }
        const auto phones = first->pairedDevices();
        EXPECT_EQ(phones.size(), route == RemoteFixtureRoute::devicesEmpty ? 0u : 2u)
            << rawValue(route);
        EXPECT_EQ(first->applyDecision("x"), RemoteApprovalFixture::grantedPendingArm());
        EXPECT_EQ(first->armingPrompt(RemoteApprovalFixture::grantID()),
                  RemoteApprovalFixture::armingPrompt());
    }
}

TEST(RecordingMirroringStore, KeepsEverySaveInOrder) {
    RecordingMirroringStore store;
    EXPECT_EQ(store.load(), RemoteMirroringSetting{});
    // Builds a changed setting without saving it; the count of two saves below would fail if this
    // step stored something.
    const auto acknowledged = store.load().acknowledged(RemoteApprovalFixture::instant(), beef);
    store.save(acknowledged);
    store.save(acknowledged.movedTo(Position::off));
    ASSERT_EQ(store.saved.size(), 2u);
    EXPECT_EQ(store.saved[0], acknowledged);
    // Loading gives back the latest save, while the earlier one stays in the list unchanged.
    EXPECT_EQ(store.load(), store.saved[1]);
    EXPECT_EQ(store.setting.chosenPosition, Position::off);
}

}  // namespace remote_approval_fixtures_tests
}  // namespace quorvane
