/*
 * Exercises how the broker offers an approval request to paired phones: what stops it, what the
 * published envelope and pending record carry, how long a pending lives, and how consent and the
 * chosen position move together. MirroringWorld stores two pins and a consent, and its brokers
 * share one scripted coordinator whose presence, counts and failure the tests set and whose
 * published list they read back. Publishing reports refusals and failures as RemotePublishOutcome
 * values, while a refused acknowledgement throws and is caught with errorOf. A broker already
 * built sees later changes to the document, so several tests drive one broker through many steps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/remote/RemoteApprovalTransport.hpp"
#include "QuorvaneCore/remote/RemoteSummaryComposer.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvaneCoreTests/broker/RemoteCoordinatorDouble.hpp"
#include "QuorvaneCoreTests/remote/RemoteDecisionFixture.hpp"

namespace quorvane::brokertest {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::errorOf;
using Position = RemoteMirrorEligibility::Position;
using Refusal = RemoteMirrorEligibility::Refusal;
using Case = RemotePublishOutcome::Case;
namespace fixture = remote_decision_fixture;
using remote_decision_fixture::actionRequest;

// Two paired phones, stored out of order, a consent on record and a coordinator.
struct MirroringWorld : BrokerWorld {
    fixture::Phone second{"BBBBBBBB-0000-4000-8000-000000000002"};
    fixture::Phone first{"AAAAAAAA-0000-4000-8000-000000000001"};
    // Shared with the broker, so a test can change the coordinator's answers between calls and
    // read what was sent through its own handle.
    std::shared_ptr<ScriptedCoordinator> coordinator = std::make_shared<ScriptedCoordinator>();

    MirroringWorld() {
        changeWorld([&](QuorvaneMetadata& document) {
            // The second phone is stored ahead of the first. The recipients check below expects
            // the first one in front, so merely copying the stored order would fail it.
            document.devicePairings = {trusted(second.pin), trusted(first.pin)};
            // Consent has to be on record before anything is published: the eligibility test
            // resets this setting and is then refused with consentNotGiven.
            document.remoteMirroringSetting =
                document.remoteMirroringSetting.acknowledged(fixedTime(-60), first.deviceID);
        });
    }

    std::unique_ptr<QuorvaneBroker> configured() {
        auto made = broker();
        made->configureRemoteApprovals(coordinator);
        return made;
    }
};

// A store that cannot read its document.
class UnreadableStore final : public MetadataStore {
  public:
    using MetadataStore::MetadataStore;
    QuorvaneMetadata load() override { throw QuorvaneError::storage("Could not lock local metadata."); }
};

TEST(BrokerRemotePublication, NothingIsMirroredWithoutACoordinator) {
    MirroringWorld world;
    auto unreadable = std::make_shared<UnreadableStore>(world.temp.path());
    // Set before broker() runs, so that the broker it builds is handed the unreadable store.
    world.compose = [&](QuorvaneBroker::Collaborators& parts) { parts.metadata = unreadable; };
    auto broker = world.broker();
    // The missing coordinator is noticed before the document matters. Had the failed read decided
    // the answer, this would be transportUnavailable instead of mirroringOff.
    EXPECT_EQ(broker->publishRemoteApproval(actionRequest(), std::nullopt),
              RemotePublishOutcome::notMirrored(Refusal::mirroringOff));
    // The same broker now gets as far as reading its metadata. The storage error does not escape
    // to the caller: it becomes an outcome with its own sentence, not the text the store threw.
    broker->configureRemoteApprovals(world.coordinator);
    EXPECT_EQ(broker->publishRemoteApproval(actionRequest(), std::nullopt),
              RemotePublishOutcome::transportUnavailable(
                  "This computer's metadata could not be read, so nothing was published."));
}

TEST(BrokerRemotePublication, PublishesOneSealedSummaryPerPhoneWithItsPendingRecord) {
    MirroringWorld world;
    world.coordinator->openCount = 2;
    auto broker = world.configured();
    ASSERT_EQ(broker->publishRemoteApproval(actionRequest(), std::nullopt),
              RemotePublishOutcome::published());
    // An assertion that stops the test, because front() on an empty vector is undefined.
    ASSERT_EQ(world.coordinator->published.size(), 1u);
    const auto& [envelope, pending] = world.coordinator->published.front();
    // The pending counts whole seconds since the epoch, so the clock's reading is floored to the
    // same unit before comparing.
    const std::int64_t now = std::chrono::floor<std::chrono::seconds>(
                                 world.clock->now().time_since_epoch())
                                 .count();
    EXPECT_EQ(pending.pendingID, "5E5E5E5E-0000-4000-8000-000000000001");
    EXPECT_EQ(pending.issuedAt, now);
    // An action request lives 300 seconds: issued at now, it expires at now + 300.
    EXPECT_EQ(pending.expiresAt, now + 300);
    EXPECT_EQ(pending.recipients, (std::vector<std::string>{world.first.deviceID, world.second.deviceID}));
    EXPECT_EQ(pending.state, RemotePendingState::pending);
    // The pending keeps what was composed for each recipient, filed by device ID, so both phones
    // must have an entry.
    EXPECT_TRUE(pending.retained.newest(world.first.deviceID).has_value());
    EXPECT_TRUE(pending.retained.newest(world.second.deviceID).has_value());
    EXPECT_EQ(envelope.pendingId, pending.pendingID);
    // The count of 2 that the coordinator reported is passed on as it is. The request being
    // published is not added to it.
    EXPECT_EQ(envelope.header.openPendingCount, 2);
    // The header's digest must be the one kept in the pending, which ties the envelope to the
    // local record of the same request.
    EXPECT_EQ(envelope.header.requestDigest,
              pending.retained.newest(world.first.deviceID)->approvalRequestDigest);
    ASSERT_EQ(envelope.summaries.size(), 2u);
    // The protocol's default answers the client's count with the account's.
    EXPECT_EQ(world.coordinator->clientCountsAsked,
              (std::vector<std::optional<std::string>>{"cccccccc-0000-4000-8000-000000000003"}));
}

TEST(BrokerRemotePublication, EligibilityAndPresence) {
    MirroringWorld world;
    auto broker = world.configured();
    // Each call publishes afresh through the same broker, so every line below shows that presence,
    // counts and settings are read at the time of the call and not remembered from an earlier one.
    const auto outcome = [&] { return broker->publishRemoteApproval(actionRequest(), std::nullopt); };
    world.coordinator->presence = RemotePresence::active;
    EXPECT_EQ(outcome(), RemotePublishOutcome::notMirrored(Refusal::presenceActiveInAwayPosition));
    // An unresolved reading counts as present.
    world.coordinator->presence = RemotePresence::unknown;
    EXPECT_EQ(outcome(), RemotePublishOutcome::notMirrored(Refusal::presenceActiveInAwayPosition));
    for (const auto presence : {RemotePresence::idle, RemotePresence::locked, RemotePresence::asleep}) {
        world.coordinator->presence = presence;
        EXPECT_EQ(outcome(), RemotePublishOutcome::published());
    }
    // The loop left presence at asleep, so presence cannot be the reason here: the account's 8
    // open pendings refuse on their own.
    world.coordinator->openCount = 8;
    EXPECT_EQ(outcome(), RemotePublishOutcome::notMirrored(Refusal::tooManyOpenPendings));
    // With the account's count back at 0, the client's own count of 4 is enough to refuse. The two
    // counts are judged separately.
    world.coordinator->openCount = 0;
    world.coordinator->clientCount = 4;
    EXPECT_EQ(outcome(), RemotePublishOutcome::notMirrored(Refusal::tooManyOpenPendings));
    // The client count is still 4, yet the answer is noPairedPhone, so the lack of a phone is
    // reported ahead of the open count.
    world.changeWorld([](QuorvaneMetadata& document) { document.devicePairings.clear(); });
    EXPECT_EQ(outcome(), RemotePublishOutcome::notMirrored(Refusal::noPairedPhone));
    // No phone is stored at this point either, so a position of off outranks noPairedPhone as the
    // reason given.
    broker->moveRemoteMirroring(Position::off);
    EXPECT_EQ(outcome(), RemotePublishOutcome::notMirrored(Refusal::mirroringOff));
    // A default setting holds no consent, and that is reported as consentNotGiven even though
    // there is still no phone.
    world.changeWorld([](QuorvaneMetadata& document) { document.remoteMirroringSetting = {}; });
    EXPECT_EQ(outcome(), RemotePublishOutcome::notMirrored(Refusal::consentNotGiven));
}

TEST(BrokerRemotePublication, LifetimesByClass) {
    MirroringWorld world;
    auto broker = world.configured();
    auto selection = actionRequest();
    selection.summaryClass = RemoteApprovalClass::provisioningSelection;
    auto connect = actionRequest();
    connect.summaryClass = RemoteApprovalClass::connect;
    connect.verb = "connect";
    connect.connect = RemoteConnectSection{"github", "Work", "read", "quorvane.connect.fields.v1.github.token"};
    struct Case {
        RemotePublicationRequest request;
        std::optional<std::int64_t> remaining;
        std::int64_t lifetime;
    };
    // A selection takes the smaller of its remaining time and 900 seconds: 30 gives 30, 1200 gives
    // 900, and no value gives 900. Connect gets 600 when no remaining time is passed. An action
    // ignores the remaining time, so 30 still gives 300.
    for (const auto& c : std::vector<Case>{{selection, std::nullopt, 900},
                                           {selection, 30, 30},
                                           {selection, 1200, 900},
                                           {connect, std::nullopt, 600},
                                           {actionRequest(), 30, 300}}) {
        // Emptied for each case, so that front() is the pending just published and not the one
        // from the case before.
        world.coordinator->published.clear();
        ASSERT_EQ(broker->publishRemoteApproval(c.request, c.remaining),
                  RemotePublishOutcome::published())
            << c.lifetime;
        const auto& pending = world.coordinator->published.front().second;
        EXPECT_EQ(pending.expiresAt - pending.issuedAt, c.lifetime);
    }
    // With no time left, or less than none, the request is refused. It is neither raised to some
    // minimum nor published already expired.
    for (const std::int64_t remaining : {0, -5}) {
        EXPECT_EQ(broker->publishRemoteApproval(selection, remaining),
                  RemotePublishOutcome::transportUnavailable(
                      "A pending's lifetime is at most 15 minutes."));
    }
}

// A store whose document's second phone key no longer matches its pin, the pin coded
// again as if the broker had written it so.
class CorruptingStore final : public MetadataStore {
  public:
    using MetadataStore::MetadataStore;
    // Alters the returned copy, not the file, so each load starts from the stored pins again.
    QuorvaneMetadata load() override {
        QuorvaneMetadata document = MetadataStore::load();
        for (auto& pin : document.devicePairings) {
            if (pin.phoneDeviceID == phoneID) {
                // Has the length and leading byte of an uncompressed P-256 point, but zero
                // coordinates. The pin's thumbprint for this key is left as it was, so the two
                // disagree.
                pin.sumPublicKey = platform::Bytes(65, 0);
                pin.sumPublicKey[0] = 4;
                // Coded after the key is changed. With the old code the pin would be set aside as
                // not written here, and the request would go to the other phone instead of
                // failing.
                pin.mac = signer->mac(pin);
            }
        }
        return document;
    }
    // Both members are filled in after construction and must be set before the first load, since a
    // matching pin makes load() dereference signer.
    std::string phoneID;
    std::shared_ptr<const DeviceRecordSigning> signer;
};

TEST(BrokerRemotePublication, FailuresSendNothing) {
    {
        // A loaded pin record is always well formed, keys included, so only a document
        // changed under the store reaches the composer's check; the sealing refusal of an
        // unusable key is therefore met by the sealing tests alone.
        MirroringWorld world;
        auto corrupting = std::make_shared<CorruptingStore>(world.temp.path());
        corrupting->phoneID = world.second.deviceID;
        corrupting->signer = world.deviceSigner;
        world.compose = [&](QuorvaneBroker::Collaborators& parts) { parts.metadata = corrupting; };
        EXPECT_EQ(world.configured()->publishRemoteApproval(actionRequest(), std::nullopt),
                  RemotePublishOutcome::transportUnavailable(
                      "A paired phone's pin record is incoherent; re-pair it before mirroring."));
        // The first phone's pin is sound, yet nothing is sent: one incoherent pin stops the whole
        // publication and is not skipped.
        EXPECT_TRUE(world.coordinator->published.empty());
    }

    MirroringWorld valid;
    auto other = valid.configured();
    auto refused = actionRequest();
    refused.verb = "delete";
    EXPECT_EQ(other->publishRemoteApproval(refused, std::nullopt),
              RemotePublishOutcome::transportUnavailable("This computer could not publish the request."));
    // A coordinator's storage error keeps its own words in the outcome, whereas the altered verb
    // above yields only the general sentence.
    valid.coordinator->publishFailure = QuorvaneError::storage("The account service refused the request.");
    EXPECT_EQ(other->publishRemoteApproval(actionRequest(), std::nullopt),
              RemotePublishOutcome::transportUnavailable("The account service refused the request."));
}

TEST(BrokerRemotePublication, AcknowledgingConsent) {
    BrokerWorld world;
    auto broker = world.broker();
    EXPECT_EQ(errorOf([&] { broker->acknowledgeRemoteMirroringConsent("unpaired"); }).errorDescription(),
              "A mirroring acknowledgement names the paired phone it was read beside.");
    // The phone ID is checked before the owner is asked, so a refused ID causes no prompt.
    EXPECT_TRUE(world.authenticator->requests().empty());

    // Starts from off to show that acknowledging also raises the position to whenAway.
    broker->moveRemoteMirroring(Position::off);
    const std::string phone = "AAAAAAAA-0000-4000-8000-000000000009";
    const auto setting = broker->acknowledgeRemoteMirroringConsent(phone);
    EXPECT_EQ(setting.chosenPosition, Position::whenAway);
    ASSERT_TRUE(setting.consent.has_value());
    EXPECT_EQ(setting.consent->phoneDeviceID, phone);
    EXPECT_EQ(setting.consent->acknowledgedAt, world.clock->now());
    EXPECT_EQ(broker->remoteMirroringSetting(), setting);
    const auto requests = world.authenticator->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].reason, RemoteMirroringConsent::authenticationReason);
    // The prompt names no accounts because acknowledging unlocks nothing, and its context is
    // invalidated once used.
    EXPECT_TRUE(requests[0].accounts.empty());
    EXPECT_TRUE(world.authenticator->contexts().back()->isInvalidated());
    EXPECT_EQ(auditTrail(world, "remote.mirroring.consent"),
              (Trail{{AuditDecision::approved,
                      "The owner acknowledged what is published to Quorvane's servers and to Apple, "
                      "and \"Approve on my phone\" is now When I'm away."}}));

    // Acknowledging raises off to whenAway but does not lower a wider choice: always stays always.
    broker->moveRemoteMirroring(Position::always);
    EXPECT_EQ(broker->acknowledgeRemoteMirroringConsent(phone).chosenPosition, Position::always);

    // The failure is set before the move to off, which still succeeds because turning mirroring
    // down asks for no proof. The acknowledgement does ask, is denied, and leaves the position at
    // off.
    world.authenticator->failWith(QuorvaneError::approvalDenied());
    broker->moveRemoteMirroring(Position::off);
    EXPECT_EQ(errorOf([&] { broker->acknowledgeRemoteMirroringConsent(phone); }).kind(),
              QuorvaneError::Kind::approvalDenied);
    EXPECT_EQ(broker->remoteMirroringSetting().chosenPosition, Position::off);
}

TEST(BrokerRemotePublication, MovingThePosition) {
    BrokerWorld world;
    auto broker = world.broker();
    // The choice is stored without consent, but the effective position stays off until there is
    // one. The audit sentence names the effective position, hence "is now Off" after choosing
    // whenAway.
    const auto moved = broker->moveRemoteMirroring(Position::whenAway);
    EXPECT_EQ(moved.chosenPosition, Position::whenAway);
    EXPECT_EQ(moved.effectivePosition(), Position::off);
    EXPECT_EQ(auditTrail(world, "remote.mirroring.position"),
              (Trail{{AuditDecision::approved, "\"Approve on my phone\" is now Off."}}));

    // A failing audit neither undoes nor blocks the change: the move and the acknowledgement below
    // still return and are stored.
    world.audit->failing = true;
    EXPECT_EQ(broker->moveRemoteMirroring(Position::always).chosenPosition, Position::always);
    EXPECT_EQ(broker->remoteMirroringSetting().chosenPosition, Position::always);
    // The consent brings the earlier choice into force, so the effective position goes straight
    // from off to always.
    EXPECT_EQ(broker->acknowledgeRemoteMirroringConsent("AAAAAAAA-0000-4000-8000-000000000009")
                  .effectivePosition(),
              Position::always);
    EXPECT_TRUE(broker->remoteMirroringSetting().consent.has_value());
}

}  // namespace
}  // namespace quorvane::brokertest
