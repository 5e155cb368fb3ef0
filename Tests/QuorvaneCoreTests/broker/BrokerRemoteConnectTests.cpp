/*
 * Checks how the broker asks a paired phone to connect an account, and how it refuses. The world
 * holds the document, coordinator, transport and key status, and the broker consults them at each
 * request, so a test changes one and asks the same broker again. The scripted transport keeps what
 * was sent, so a test can open the sealed summary with the phone's key or show that nothing left
 * the computer. Refusals come back as outcome values and are compared whole.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"
#include "QuorvaneCore/remote/RemoteApprovalTransport.hpp"
#include "QuorvaneCore/remote/RemoteSummarySealing.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvaneCoreTests/broker/RemoteCoordinatorDouble.hpp"
#include "QuorvaneCoreTests/remote/RemoteDecisionFixture.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane::brokertest {
namespace {

using Outcome = QuorvaneBroker::RemoteConnectRequestOutcome;
using Refusal = RemoteMirrorEligibility::Refusal;
using KexKeyStatus = MacDeviceKeyRoles::KexKeyStatus;
namespace fixture = remote_decision_fixture;

// The account service's connect routes: answers the creation's id (or what `answer`
// makes of it) and keeps every creation.
class ScriptedConnectTransport final : public RemoteConnectTransport {
  public:
    std::vector<RemoteConnectRequestCreation> creations;
    std::function<std::string(const std::string&)> answer = [](const std::string& id) { return id; };
    std::optional<QuorvaneError> failure;

    std::string createConnectRequest(const RemoteConnectRequestCreation& creation) override {
        // Recorded before the throw below, so a failed attempt counts too. An empty list therefore
        // proves that the broker never reached this call, which the refusal test relies on.
        creations.push_back(creation);
        if (failure) {
            throw *failure;
        }
        return answer(creation.id);
    }
    std::optional<RemoteConsumedEnvelope> consumeEnvelope(const std::string&) override {
        return std::nullopt;
    }
    void reportConnectResult(const std::string&, const RemoteConnectResult&) override {}
};

// 40 + 3 = 43 characters, the length of a 32-byte digest in base64url without padding (256 bits at
// 6 per character, rounded up). The tail uses `-` and `_`, which plain base64 lacks.
const std::string kexThumbprint = std::string(40, 'K') + "-_9";

// Three paired phones, a consent on record, a device session and a present key.
struct ConnectWorld : BrokerWorld {
    // The document stores the phones in this order, c, a, b. Ada's phone has the lowest id and the
    // first name but sits second, so taking the front of the list would fail the first test.
    fixture::Phone c{"CCCCCCCC-0000-4000-8000-000000000001", "Cy's phone"};
    fixture::Phone a{"AAAAAAAA-0000-4000-8000-000000000001", "Ada's phone"};
    fixture::Phone b{"BBBBBBBB-0000-4000-8000-000000000001", "Bo's phone"};
    std::shared_ptr<ScriptedCoordinator> coordinator = std::make_shared<ScriptedCoordinator>();
    std::shared_ptr<ScriptedConnectTransport> transport = std::make_shared<ScriptedConnectTransport>();
    KexKeyStatus key = KexKeyStatus::present(kexThumbprint, false);

    ConnectWorld() {
        changeWorld([&](QuorvaneMetadata& document) {
            document.devicePairings = {trusted(c.pin), trusted(a.pin), trusted(b.pin)};
            document.remoteMirroringSetting =
                document.remoteMirroringSetting.acknowledged(fixedTime(-60), a.deviceID);
        });
        coordinator->session = RemoteDeviceSession{"0f0f0f0f-0000-4000-8000-0000000000aa", "acct-7f3a"};
        compose = [this](QuorvaneBroker::Collaborators& parts) {
            // Reads `key` through `this` at the time of the call, so a test can replace the key
            // after the broker is built. The world must outlive the broker.
            parts.macKexKey = [this] { return key; };
        };
    }

    // A connect request needs both collaborators: with either the pair or just the transport
    // missing it is refused as mirroringOff. Tests of those states call broker() and wire it by
    // hand.
    std::unique_ptr<QuorvaneBroker> configured() {
        auto made = broker();
        made->configureRemoteApprovals(coordinator);
        made->configureRemoteConnect(transport);
        return made;
    }

    Outcome request(QuorvaneBroker& broker, std::optional<std::string> clientID = std::nullopt) {
        return broker.requestRemoteConnect(Provider::github, "Work", "Site", "Staging",
                                           EnvironmentSensitivity::staging, false,
                                           std::string("Build agent"), std::move(clientID));
    }
};

TEST(BrokerRemoteConnect, AsksTheFirstPhoneAndAuditsIt) {
    ConnectWorld world;
    auto broker = world.configured();
    const auto outcome = world.request(*broker);
    ASSERT_EQ(outcome.kind, Outcome::Case::waiting) << outcome.message;
    EXPECT_EQ(outcome.phoneDeviceID, world.a.deviceID);
    EXPECT_EQ(outcome.phoneName, "Ada's phone");
    ASSERT_EQ(world.transport->creations.size(), 1u);
    const auto& creation = world.transport->creations.front();
    EXPECT_EQ(outcome.connectRequestID, creation.id);
    EXPECT_EQ(creation.id, platform::text::lowercased(creation.id));

    // Without a client id the phone is told of an unenrolled agent, and not its label.
    RemoteSealedSummary sealed;
    sealed.envelope = *RemoteBase64URL::decode(creation.summaryCiphertext);
    // Whole seconds since the epoch, with the fraction floored away. The world's clock is set by
    // hand, so reading it after the request still gives the instant of the request.
    const std::int64_t issuedAt = std::chrono::floor<std::chrono::seconds>(
                                      world.clock->now().time_since_epoch())
                                      .count();
    // The context is rebuilt from the creation's id, the session's account and computer, and the
    // chosen phone with its thumbprint. Opening with Ada's own key shows that the summary was
    // sealed for her phone.
    const auto summary = RemoteSummarySealing::open(
        sealed,
        {creation.id, "acct-7f3a", "0f0f0f0f-0000-4000-8000-0000000000aa", world.a.deviceID,
         world.a.pin.sumThumbprint, issuedAt},
        world.a.keys[3]);
    EXPECT_EQ(summary.agentState, "unenrolled");
    EXPECT_FALSE(summary.agentLabel.has_value());
    EXPECT_EQ(summary.expiresAt, issuedAt + 600);

    const auto events = world.audit->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].operation, "remote.connect.requested");
    EXPECT_EQ(events[0].result,
              "Asked Ada's phone to connect GitHub. Read-only access, used once to confirm the "
              "credential works.");
    EXPECT_EQ(events[0].decidingDeviceID, world.a.deviceID);
    EXPECT_EQ(events[0].decidingDeviceName, "Ada's phone");

    world.request(*broker, "cccccccc-0000-4000-8000-000000000003");
    EXPECT_EQ(world.coordinator->clientCountsAsked.back(), "cccccccc-0000-4000-8000-000000000003");
}

TEST(BrokerRemoteConnect, RefusalsInOrder) {
    {
        ConnectWorld world;
        auto broker = world.broker();
        EXPECT_EQ(world.request(*broker), Outcome::notMirrored(Refusal::mirroringOff));
        broker->configureRemoteApprovals(world.coordinator);
        EXPECT_EQ(world.request(*broker), Outcome::notMirrored(Refusal::mirroringOff));
    }
    {
        // The eligibility checks come before the key.
        ConnectWorld world;
        world.key = KexKeyStatus::noSecureEnclave();
        world.changeWorld([](QuorvaneMetadata& document) { document.remoteMirroringSetting = {}; });
        auto broker = world.configured();
        EXPECT_EQ(world.request(*broker), Outcome::notMirrored(Refusal::consentNotGiven));
        // The broker is already built, so the next result also shows that it does not keep an old
        // copy of the consent.
        world.changeWorld([&](QuorvaneMetadata& document) {
            document.remoteMirroringSetting =
                document.remoteMirroringSetting.acknowledged(fixedTime(), world.a.deviceID);
        });
        // Two open requests are refused, while one lets the request go on to the presence check,
        // so the limit is two.
        world.coordinator->connectCount = 2;
        EXPECT_EQ(world.request(*broker), Outcome::notMirrored(Refusal::tooManyOpenConnectRequests));
        world.coordinator->connectCount = 1;
        // Unknown presence is refused with the same reason as an active owner: without a reading
        // the broker does not assume that the owner is away.
        world.coordinator->presence = RemotePresence::unknown;
        EXPECT_EQ(world.request(*broker), Outcome::notMirrored(Refusal::presenceActiveInAwayPosition));
        world.coordinator->presence = RemotePresence::idle;

        // Each missing key says why in its own words.
        for (const auto& key : {KexKeyStatus::noSecureEnclave(),
                                KexKeyStatus::failed("The keychain could not be read."),
                                KexKeyStatus::unsignedBuild("this build is not signed.")}) {
            world.key = key;
            EXPECT_EQ(world.request(*broker), Outcome::unavailable(key.description()));
        }
        world.key = KexKeyStatus::present(kexThumbprint, true);
        world.coordinator->session.reset();
        EXPECT_EQ(world.request(*broker),
                  Outcome::unavailable(
                      "This computer has no device session, so it cannot open a connect request."));
        EXPECT_TRUE(world.transport->creations.empty());
    }
    {
        ConnectWorld world;
        // Also 43 characters, so a length check alone would accept it. It is the padding sign that
        // has no place in an unpadded thumbprint.
        world.key = KexKeyStatus::present(std::string(42, 'K') + "=", false);
        auto broker = world.configured();
        EXPECT_EQ(world.request(*broker),
                  Outcome::unavailable(
                      "This computer's kex thumbprint is malformed; re-pair before connecting from a phone."));
        world.key = KexKeyStatus::present(kexThumbprint, false);
        world.transport->answer = [](const std::string& id) { return platform::text::uppercased(id); };
        EXPECT_EQ(world.request(*broker),
                  Outcome::unavailable("The control plane answered with a different connect request "
                                       "id than the one this computer sealed into the summary."));
        world.transport->failure = QuorvaneError::storage("The account service is unreachable.");
        // The transport's error becomes an outcome carrying its text; it does not reach the caller
        // as an exception.
        EXPECT_EQ(world.request(*broker), Outcome::unavailable("The account service is unreachable."));
        // The last two requests did reach the transport, yet neither left an event: the trail
        // records a phone that was asked, not an attempt that failed.
        EXPECT_TRUE(world.audit->events().empty());
    }
}

}  // namespace
}  // namespace quorvane::brokertest
