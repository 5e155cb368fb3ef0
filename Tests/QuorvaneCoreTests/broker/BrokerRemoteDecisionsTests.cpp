/*
 * Checks what the broker does with a phone's answers: applying a decision, unpairing a phone, and
 * arming a grant that a phone approved. PairedWorld holds one phone and hand-made grants, while
 * DecisionWorld loads a complete signed scenario and a coordinator that serves it. Both follow the
 * same path: write the stored document, build a broker over it, call one verb, then compare the
 * result with the document, the audit trail, the cached secrets and the revocation watermark.
 * Records carry authentication codes, so a test that edits one either signs it again or means it
 * to be rejected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneCore/remote/RemoteDecisionProjections.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvaneCoreTests/broker/RemoteCoordinatorDouble.hpp"
#include "QuorvaneCoreTests/remote/RemoteDecisionFixture.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane::brokertest {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::errorOf;
using Kind = RemoteDecisionOutcomeProjection::Kind;
namespace fixture = remote_decision_fixture;

const std::string phoneID = "8A8A8A8A-0000-4000-8000-000000000001";

// A broker world whose document holds a paired phone and the grants a test gives it.
struct PairedWorld : BrokerWorld {
    fixture::Phone phone{phoneID};

    PairedWorld() {
        changeWorld(
            [&](QuorvaneMetadata& document) { document.devicePairings.push_back(trusted(phone.pin)); });
    }

    // Grant n gets the id fixedID(100 + n), so grant(1) is found as fixedID(101). It was created a
    // minute ago, lasts a day and has no armedAt, so it still waits to be armed when a phone
    // decided it. Passing nullopt as the device makes a grant created on this computer.
    Grant grant(int n, std::optional<std::string> device = phoneID) const {
        Grant g;
        g.id = fixedID(100 + n);
        g.scope = GrantScope::projects({projectID});
        g.environmentIDs = {environmentID};
        g.bindings = {{bindingID, projectID, environmentID, {Operation::githubRateLimit}}};
        g.createdAt = fixedTime(-60);
        g.duration = GrantDuration::oneDay;
        g.expiresAt = fixedTime(86400);
        g.policyRevision = std::string(Grant::currentPolicyRevision);
        g.digest = std::string(64, 'c');
        g.decidingDeviceID = std::move(device);
        // Computed last, over the finished grant. A test that changes a field afterwards has to
        // compute it again, or the broker no longer takes the grant as its own.
        g.mac = signer->mac(g);
        return g;
    }

    void keep(std::vector<Grant> grants) {
        changeWorld([&](QuorvaneMetadata& document) { document.grants = std::move(grants); });
    }
};

TEST(BrokerRemoteDecisions, ApplyingNeedsACurrentDocumentThenACoordinator) {
    PairedWorld world;
    auto broker = world.broker();
    // An empty id, a well-formed one and plain text all get the same error, so the missing
    // coordinator is reported before the id matters.
    for (const std::string id : {"", "5E5E5E5E-0000-4000-8000-000000000001", "anything"}) {
        const auto error = errorOf([&] { broker->applyRemoteDecision(id); });
        EXPECT_EQ(error.kind(), QuorvaneError::Kind::invalidInput);
        EXPECT_EQ(error.errorDescription(), "Remote approvals are not configured on this computer.");
    }
    // The watermark is now ahead of the generation in the stored document, which marks that file
    // as older than the last revocation. There is still no coordinator, yet the stale file is what
    // gets reported, so that check runs first.
    world.signer->raiseRevocationWatermark(3);
    EXPECT_EQ(errorOf([&] { broker->applyRemoteDecision("x"); }).errorDescription(),
              "Local metadata is older than this computer's last revocation. Restore the current file, "
              "or revoke again, before applying a remote decision.");
}

TEST(BrokerRemoteDecisions, ListsAndUnpairsAPhoneEndingEveryGrantItMade) {
    PairedWorld world;
    // Five grants, one for each state: 1 is armed, 2 waits to be armed, 3 has expired, 4 is
    // revoked and 5 was made on this computer. The phone therefore has two live grants (1 and 2)
    // and one pending (2), but unpairing ends four (1 to 4), because it goes by the deciding
    // device and not by whether the grant is still live.
    auto armed = world.grant(1);
    armed.armedAt = fixedTime(-30);
    armed.mac = world.signer->mac(armed);
    auto expired = world.grant(3);
    expired.expiresAt = fixedTime(-1);
    expired.mac = world.signer->mac(expired);
    auto revoked = world.grant(4);
    revoked.revokedAt = fixedTime(-10);
    revoked.mac = world.signer->mac(revoked);
    world.keep({armed, world.grant(2), expired, revoked, world.grant(5, std::nullopt)});
    // A second phone paired at the same instant, stored first: document order holds.
    fixture::Phone second{"8A8A8A8A-0000-4000-8000-000000000000", "Bo's phone"};
    second.pin.pairedAt = world.phone.pin.pairedAt;
    world.changeWorld([&](QuorvaneMetadata& d) { d.devicePairings.push_back(world.trusted(second.pin)); });
    world.changeWorld([&](QuorvaneMetadata& d) { std::swap(d.devicePairings[0], d.devicePairings[1]); });
    auto broker = world.broker();

    const auto devices = broker->listPairedDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].deviceName, "Bo's phone");
    EXPECT_EQ(devices[0].liveGrantCount, 0);
    EXPECT_EQ(devices[1].phoneDeviceID, phoneID);
    EXPECT_EQ(devices[1].deviceName, "Ada's phone");
    EXPECT_EQ(devices[1].pinGeneration, 1);
    EXPECT_EQ(devices[1].liveGrantCount, 2);
    EXPECT_EQ(devices[1].pendingArmCount, 1);

    // The secret is cached under grant 2, one of those about to end, and would otherwise stay
    // valid for ten more minutes.
    world.cache->store(VaultSecret(platform::asBytes("value")),
                       {"acct", world.bindingID, world.connectionID, world.itemID, fixedID(102),
                        "digest", "code", std::nullopt},
                       fixedTime(600), fixedTime());
    const auto ended = broker->unpairDevice(phoneID);
    EXPECT_EQ(ended, (std::vector<UUID>{fixedID(101), fixedID(102), fixedID(103), fixedID(104)}));
    EXPECT_EQ(world.cache->entryCount(), 0u);
    const auto document = world.store->load();
    EXPECT_EQ(document.devicePairings.size(), 1u);
    // The document's generation and the signer's watermark move to 1 together. If the watermark
    // alone moved, the broker would treat its own file as stale.
    EXPECT_EQ(document.revocationGeneration, 1);
    EXPECT_EQ(world.signer->revocationWatermark(), 1);
    // The range stops after four to leave out grant 5, which the phone did not decide. It relies
    // on the stored grants keeping their order.
    EXPECT_TRUE(std::all_of(document.grants.begin(), document.grants.begin() + 4,
                            [](const Grant& g) { return g.deviceKillSwitch.has_value(); }));
    EXPECT_EQ(auditTrail(world, "remote.device.unpair"),
              (Trail{{AuditDecision::approved,
                      "Unpaired a device and ended 4 grants it had created."}}));

    EXPECT_TRUE(broker->unpairDevice(second.deviceID).empty());
    EXPECT_EQ(auditTrail(world, "remote.device.unpair").back().second,
              "Unpaired a device. It had no live grants.");
    EXPECT_TRUE(broker->listPairedDevices().empty());
}

// The application's models reach the in-process broker through the phone approvals seam:
// the same verbs, unpairing answering the ended ids as upper-case texts in the broker's order.
TEST(BrokerRemoteDecisions, TheSeamIsTheBrokersOwnVerbs) {
    PairedWorld world;
    world.keep({world.grant(1), world.grant(2)});
    auto broker = world.broker();
    RemoteApprovalBroker& seam = *broker;
    ASSERT_EQ(seam.pairedDevices().size(), 1u);
    EXPECT_EQ(seam.remoteMirroringSetting(), broker->remoteMirroringSetting());
    EXPECT_EQ(seam.unpair(phoneID),
              (std::vector<std::string>{fixedID(101).toString(), fixedID(102).toString()}));
    EXPECT_TRUE(seam.pairedDevices().empty());
    EXPECT_EQ(errorOf([&] { seam.applyDecision("pending"); }).errorDescription(),
              "Remote approvals are not configured on this computer.");
}

TEST(BrokerRemoteDecisions, UnpairingAnUnknownPhoneChangesNothing) {
    PairedWorld world;
    world.keep({world.grant(1)});
    auto broker = world.broker();
    // A full snapshot, so the comparison below catches a change to any part of the document and
    // not just to the pairings.
    const auto before = world.store->load();
    // Ids compare as exact texts.
    for (const std::string id : {"8a8a8a8a-0000-4000-8000-000000000001", "nobody"}) {
        EXPECT_EQ(errorOf([&] { broker->unpairDevice(id); }).errorDescription(),
                  "That device is not paired with this computer.");
    }
    EXPECT_EQ(world.store->load(), before);
    // The watermark is optional; one that was never written counts as 0 here.
    EXPECT_EQ(world.signer->revocationWatermark().value_or(0), 0);
    EXPECT_TRUE(world.audit->events().empty());
}

TEST(BrokerRemoteDecisions, AFailingWatermarkStillDropsTheEndedGrantsSecrets) {
    PairedWorld world;
    world.keep({world.grant(1), world.grant(2)});
    world.cache->store(VaultSecret(platform::asBytes("value")),
                       {"acct", world.bindingID, world.connectionID, world.itemID, fixedID(101),
                        "digest", "code", std::nullopt},
                       fixedTime(600), fixedTime());
    // Makes the last safeguard of an unpairing fail, to show that the rest of the work does not
    // depend on it.
    world.signer->failRaising = true;
    auto broker = world.broker();
    EXPECT_EQ(errorOf([&] { broker->unpairDevice(phoneID); }).errorDescription(),
              "The revocation anchor could not be written.");
    // The caller gets the error, but the unpairing stands: the pairing is gone from the file, the
    // secret is dropped and the event is recorded. A maintainer who lets the error escape earlier
    // would leave a cached secret usable for an ended grant.
    EXPECT_TRUE(world.store->load().devicePairings.empty());
    EXPECT_EQ(world.cache->entryCount(), 0u);
    EXPECT_EQ(auditTrail(world, "remote.device.unpair"),
              (Trail{{AuditDecision::approved,
                      "Unpaired a device and ended 2 grants it had created."}}));
}

// A mirrored request and the phone's answer, with the broker's document and clock set to
// the scenario's, and a coordinator that serves them.
struct DecisionWorld : BrokerWorld {
    fixture::Scenario s;
    std::shared_ptr<ScriptedCoordinator> coordinator = std::make_shared<ScriptedCoordinator>();

    explicit DecisionWorld(bool allowOnce = false) {
        // Turns the scenario's grant-class answer into a one-time approval. Such an answer has no
        // duration, project scope or included mutations, so the fields that describe a lasting
        // grant are emptied along with the change of scope.
        if (allowOnce) {
            s.offer.summaryClass = RemoteApprovalClass::action;
            s.decision.scope = RemoteDecisionScope::once;
            s.decision.duration = RemoteDecisionDuration::none;
            s.decision.scopeProjectIds.clear();
            s.decision.includedMutations.clear();
            // Signs the edited scenario again. This has to follow the edits and come before the
            // offer and decision are handed to the coordinator below, or the broker would be
            // served an answer that does not match its signature.
            s.sign();
        }
        // Replaces the whole document, including what BrokerWorld put there. trustAll has to come
        // after the assignment, since the scenario's records need codes from this broker's signer
        // before it will accept them.
        changeWorld([&](QuorvaneMetadata& document) {
            document = s.world.document;
            trustAll(document);
        });
        clock->setNow(s.now);
        coordinator->offer = RemotePendingOffer{s.pending, s.offer, s.typedOffer};
        coordinator->session = RemoteDeviceSession{s.macDeviceID, s.accountSubject};
        coordinator->roster = s.roster;
        coordinator->decision = s.decision;
    }

    std::unique_ptr<QuorvaneBroker> configured() {
        auto made = broker();
        made->configureRemoteApprovals(coordinator);
        return made;
    }
};

TEST(BrokerRemoteDecisions, UnknownPendingsSessionsAndUnansweredRequests) {
    DecisionWorld world;
    auto broker = world.configured();
    const auto unknown = broker->applyRemoteDecision("5E5E5E5E-0000-4000-8000-0000000000FF");
    EXPECT_EQ(unknown, RemoteDecisionOutcomeProjection::refused({"1", RemoteRefusalReason::unknownPending}));
    // Without a device session a known pending gets the same answer as an unknown one, a refusal
    // at check 1.
    world.coordinator->session.reset();
    EXPECT_EQ(broker->applyRemoteDecision(world.s.pendingID), unknown);
    world.coordinator->session = RemoteDeviceSession{world.s.macDeviceID, world.s.accountSubject};
    world.coordinator->decision.reset();
    // A request the phone has not answered is not a refusal: it has its own outcome, and the
    // pending stays open for a later call.
    EXPECT_EQ(broker->applyRemoteDecision(world.s.pendingID),
              RemoteDecisionOutcomeProjection::noDecisionYet());
    world.coordinator->fetchFailure = QuorvaneError::storage("The account service is unreachable.");
    EXPECT_EQ(errorOf([&] { broker->applyRemoteDecision(world.s.pendingID); }).errorDescription(),
              "The account service is unreachable.");
    EXPECT_TRUE(world.coordinator->cancels.empty());
    EXPECT_TRUE(world.audit->events().empty());
}

TEST(BrokerRemoteDecisions, RefusalsWithdrawThePendingOnlyForTheReasonsThePhoneIsTold) {
    {
        // No live coverage digest is passed, so a grant-class answer stops at 9c.
        DecisionWorld world;
        // The default world keeps the grant-class answer. The broker is a temporary that is gone
        // after this statement, so the results are read from the world.
        const auto outcome = world.configured()->applyRemoteDecision(world.s.pendingID);
        EXPECT_EQ(outcome.kind, Kind::refused);
        EXPECT_EQ(outcome.refusedAtCheck, "9c");
        EXPECT_EQ(world.coordinator->cancels,
                  (std::vector<std::pair<std::string, RemoteCancelReason>>{
                      {world.s.pendingID, RemoteCancelReason::digestMismatch}}));
        EXPECT_EQ(auditTrail(world, "remote.decision.refused"),
                  (Trail{{AuditDecision::blocked,
                          "A remote decision was refused at check 9c (digest_mismatch)."}}));
        // A refused decision is not burned, so its id is not spent by the failed attempt.
        EXPECT_TRUE(world.store->load().remoteDecisionReplays.empty());
    }
    {
        // A local-only reason tells the phone nothing.
        DecisionWorld world(true);
        world.coordinator->roster.reset();
        const auto outcome = world.configured()->applyRemoteDecision(world.s.pendingID);
        EXPECT_EQ(outcome.refusedAtCheck, "4");
        EXPECT_TRUE(world.coordinator->cancels.empty());
        EXPECT_EQ(auditTrail(world, "remote.decision.refused"),
                  (Trail{{AuditDecision::blocked,
                          "A remote decision was refused at check 4 (roster_unavailable)."}}));
    }
}

TEST(BrokerRemoteDecisions, AnAllowOnceAnswerIsAppliedOnceAndAudited) {
    DecisionWorld world(true);
    auto broker = world.configured();
    const auto outcome = broker->applyRemoteDecision(world.s.pendingID);
    EXPECT_EQ(outcome.kind, Kind::allowedOnce);
    EXPECT_EQ(outcome.decidingDeviceName, "Ada's phone");
    // Success withdraws the pending as well, with a reason that tells it apart from a refusal.
    EXPECT_EQ(world.coordinator->cancels,
              (std::vector<std::pair<std::string, RemoteCancelReason>>{
                  {world.s.pendingID, RemoteCancelReason::decidedRemotely}}));
    EXPECT_TRUE(RemoteDecisionReplayCache::contains(world.s.decision.decisionId, world.store->load()));
    const auto events = world.audit->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].operation, "remote.decision.applied");
    EXPECT_EQ(events[0].decision, AuditDecision::approved);
    EXPECT_EQ(events[0].result, "Approved on Ada's phone \u00b7 remote");
    EXPECT_EQ(events[0].decidingDeviceID, world.s.phone.deviceID);
    EXPECT_EQ(events[0].decidingDeviceName, "Ada's phone");

    // Verification now finds it burned.
    EXPECT_EQ(broker->applyRemoteDecision(world.s.pendingID).refusedAtCheck, "5");
}

// A decision is verified only against a pin and a revocation state this broker wrote.
TEST(BrokerRemoteDecisions, ADecisionCountsOnlyFromAPhoneTheBrokersOwnRecordsServe) {
    // Builds a revocation of the scenario's phone, dated one hour back, without a code; callers
    // add one with trusted(). With nullopt for clearedAt the revocation is still in force.
    auto revocation = [](const DecisionWorld& world, std::optional<Date> clearedAt) {
        return DeviceRevocationRecord{world.s.accountSubject, world.s.phone.deviceID,
                                      world.s.now - 1h, "8A8A8A8A-0000-4000-8000-0000000000FF",
                                      1, RemoteRevocationReason::lost, world.s.now - 1h,
                                      clearedAt};
    };
    // `tamper` edits a document that trustAll has already signed, and `applied` says whether the
    // decision should still go through afterwards.
    struct Case {
        std::string name;
        std::function<void(DecisionWorld&, QuorvaneMetadata&)> tamper;
        bool applied;
    };
    const std::vector<Case> cases = {
        {"as paired", [](DecisionWorld&, QuorvaneMetadata&) {}, true},
        {"its pin written by something else",
         [](DecisionWorld&, QuorvaneMetadata& d) { d.devicePairings[0].mac.reset(); }, false},
        {"its pin coded under another key",
         [](DecisionWorld&, QuorvaneMetadata& d) {
             // A well-formed code over the right record, but made with another key, so checking
             // that a code is present would not be enough.
             d.devicePairings[0].mac =
                 DeviceRecordSigner(platform::asBytes("another")).mac(d.devicePairings[0]);
         },
         false},
        {"a revocation cleared by this broker",
         [&](DecisionWorld& w, QuorvaneMetadata& d) {
             d.deviceRevocations = {w.trusted(revocation(w, w.s.now - 1min))};
         },
         true},
        {"a revocation cleared in the file",
         [&](DecisionWorld& w, QuorvaneMetadata& d) {
             // The row is signed while still in force and clearedAt is filled in afterwards, so
             // the code no longer covers what the row says. In the case above, clearedAt was set
             // before signing, and the clearing counts.
             auto row = w.trusted(revocation(w, std::nullopt));
             row.clearedAt = w.s.now - 1min;
             d.deviceRevocations = {row};
         },
         false},
        {"a revocation written by something else",
         [&](DecisionWorld& w, QuorvaneMetadata& d) {
             // A revocation without a code still blocks the phone. Dropping it as unverifiable
             // would let the decision through, so doubt about a revocation counts against the
             // phone.
             d.deviceRevocations = {revocation(w, std::nullopt)};
         },
         false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Each case needs a new world, because an applied decision is burned and would be refused
        // at check 5 in the next one.
        DecisionWorld world(true);
        world.changeWorld([&](QuorvaneMetadata& d) { each.tamper(world, d); });
        const auto outcome = world.configured()->applyRemoteDecision(world.s.pendingID);
        if (each.applied) {
            EXPECT_EQ(outcome.kind, Kind::allowedOnce);
        } else {
            EXPECT_EQ(outcome, RemoteDecisionOutcomeProjection::refused(
                                   {"2", RemoteRefusalReason::decidingDeviceUnrecognised}));
            EXPECT_FALSE(RemoteDecisionReplayCache::contains(world.s.decision.decisionId,
                                                             world.store->load()));
        }
    }
}

TEST(BrokerRemoteDecisions, ADecisionBurnedWhileTheBrokerWaitedIsRefusedWithoutAnEvent) {
    DecisionWorld world(true);
    // The cancel call is the point where the broker waits on the coordinator: verification has
    // passed, but the decision is not yet recorded. Burning the id here stands for another process
    // that applied it first, so the broker has to look at the stored replays again before it
    // writes. Relying on the earlier check would apply one decision twice.
    world.coordinator->onCancel = [&](const std::string&, RemoteCancelReason) {
        world.changeWorld([&](QuorvaneMetadata& document) {
            RemoteDecisionReplayCache::burn(world.s.decision.decisionId, world.s.now, document);
        });
    };
    const auto outcome = world.configured()->applyRemoteDecision(world.s.pendingID);
    EXPECT_EQ(outcome, RemoteDecisionOutcomeProjection::refused(
                           {"5", RemoteRefusalReason::decisionReplayed}));
    EXPECT_TRUE(world.audit->events().empty());
}

// --- Arming ---------------------------------------------------------------------------------

// A store whose reads after the arming update no longer find the grant.
class ForgettingStore final : public MetadataStore {
  public:
    using MetadataStore::MetadataStore;
    // Counts the reads made through this override and empties the grants in the returned copy once
    // the count passes forgetAfter; the file keeps them. With forgetAfter at 2, reads 1 and 2 are
    // complete and read 3 finds no grants.
    QuorvaneMetadata load() override {
        QuorvaneMetadata document = MetadataStore::load();
        if (++loads > forgetAfter) {
            document.grants.clear();
        }
        return document;
    }
    int loads = 0;
    int forgetAfter = 1000;
};

TEST(BrokerRemoteDecisions, ArmingAsksTheOwnerForThatGrantAloneAndArmsIt) {
    PairedWorld world;
    world.keep({world.grant(1)});
    auto broker = world.broker();

    const auto disclosure = broker->remoteArmingDisclosure(fixedID(101));
    EXPECT_TRUE(disclosure.defaultsToDecline);
    EXPECT_EQ(disclosure.decidingDeviceName, "Ada's phone");

    const auto summary = broker->armRemoteGrant(fixedID(101));
    EXPECT_EQ(summary.id, fixedID(101));
    const auto requests = world.authenticator->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].reason, disclosure.promptReason);
    // The prompt names one account, built from the lower-cased id of this grant, so the owner's
    // answer covers no other grant.
    EXPECT_EQ(requests[0].accounts,
              (std::set<std::string>{"quorvane.arm." + platform::text::lowercased(fixedID(101).toString())}));
    EXPECT_TRUE(world.authenticator->contexts().front()->isInvalidated());
    const auto stored = world.store->load().grants.front();
    EXPECT_EQ(stored.armedAt, world.clock->now());
    // Arming changes the grant, so it must be signed again before it is stored; with the old code
    // the broker would later disown it.
    EXPECT_TRUE(world.signer->verifies(stored));
    const auto events = world.audit->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].operation, "remote.grant.armed");
    EXPECT_EQ(events[0].result, "Started a grant approved on Ada's phone.");
    EXPECT_EQ(events[0].decidingDeviceID, phoneID);
}

TEST(BrokerRemoteDecisions, ArmingRefusals) {
    PairedWorld world;
    // The broker's clock runs a minute and a second ahead once the owner has answered.
    bool late = false;
    // `late` is captured by reference, so the broker's clock can jump while a call is in progress.
    // The world's own clock stays where it is.
    world.compose = [&](QuorvaneBroker::Collaborators& parts) {
        parts.now = [&] { return world.clock->now() + (late ? 61s : 0s); };
    };
    // Its code is overwritten after signing, so it is found in the document but not recognised as
    // recorded here.
    auto tampered = world.grant(3);
    tampered.mac = std::string(64, '0');
    world.keep({world.grant(1), world.grant(2, std::nullopt), tampered});
    auto broker = world.broker();

    EXPECT_EQ(errorOf([&] { broker->armRemoteGrant(fixedID(99)); }).errorDescription(),
              "That grant no longer exists.");
    EXPECT_EQ(errorOf([&] { broker->remoteArmingDisclosure(fixedID(99)); }).errorDescription(),
              "That grant no longer exists.");
    EXPECT_EQ(errorOf([&] { broker->armRemoteGrant(fixedID(103)); }).errorDescription(),
              "That grant is not one this computer recorded, so it cannot be armed.");
    // A grant made here fails at the disclosure, before any prompt.
    EXPECT_EQ(errorOf([&] { broker->armRemoteGrant(fixedID(102)); }).errorDescription(),
              "That grant was created on this computer and is already armed.");
    EXPECT_TRUE(world.authenticator->requests().empty());

    // The owner is away from this Mac.
    auto coordinator = std::make_shared<ScriptedCoordinator>();
    // Until now the broker had no coordinator and so no presence to ask about; arming works
    // without one, as the test before this shows. Once configured, the presence is checked before
    // the owner is prompted.
    broker->configureRemoteApprovals(coordinator);
    // Unknown presence counts as away here, while a connect request treats it as active. In both
    // places a missing reading leads to a refusal.
    for (const auto presence : {RemotePresence::locked, RemotePresence::asleep, RemotePresence::unknown}) {
        coordinator->presence = presence;
        EXPECT_EQ(errorOf([&] { broker->armRemoteGrant(fixedID(101)); }).kind(),
                  QuorvaneError::Kind::approvalDenied);
    }
    EXPECT_TRUE(world.authenticator->requests().empty());
    coordinator->presence = RemotePresence::idle;

    // An authentication that has gone stale while the owner looked at the prompt.
    world.authenticator->onAuthenticate = [&] { late = true; };
    // The owner did answer, but 61 seconds pass on the broker's clock before the answer is used,
    // so it has expired and nothing is armed.
    EXPECT_EQ(errorOf([&] { broker->armRemoteGrant(fixedID(101)); }).errorDescription(),
              "The action was not approved.");
    EXPECT_FALSE(world.store->load().grants.front().armedAt.has_value());
    // The context is invalidated on this path too, so a stale authentication cannot be used again.
    EXPECT_TRUE(world.authenticator->contexts().back()->isInvalidated());
    EXPECT_TRUE(world.audit->events().empty());
}

TEST(BrokerRemoteDecisions, AnArmedGrantThatCannotBeFoundAgainIsReported) {
    PairedWorld world;
    world.keep({world.grant(1)});
    // Opened on the same directory as the world's own store, so it sees the grant kept above.
    auto store = std::make_shared<ForgettingStore>(world.temp.path());
    world.compose = [&](QuorvaneBroker::Collaborators& parts) { parts.metadata = store; };
    auto broker = world.broker();
    // The lookup and the disclosure read it; the update loads directly.
    store->forgetAfter = 2;
    EXPECT_EQ(errorOf([&] { broker->armRemoteGrant(fixedID(101)); }).errorDescription(),
              "The armed grant could not be projected.");
    // The count of reads is not reset, so raising the limit is what makes the grants visible
    // again. The grant turns out to be armed: the error above concerns the summary that could not
    // be built, not the arming, which had already been saved.
    store->forgetAfter = 1000;
    EXPECT_TRUE(store->load().grants.front().armedAt.has_value());
}

}  // namespace
}  // namespace quorvane::brokertest
