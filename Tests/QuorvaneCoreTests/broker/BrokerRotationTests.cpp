#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/BrokerRotationFixtures.hpp"

// Rotation with overlap through the broker: planning from the old credential's live
// deliveries, running every step through the delivery verb, revoking the old credential
// here once every destination is verified, completing, and cancelling; every step out of
// order is refused with its sentence.
namespace quorvane {
namespace broker_rotation_tests {

using brokertest::auditTrail;
using brokertest::credentialItem;
using brokertest::DeliveryWorld;
using brokertest::fixedID;
using brokertest::fixedTime;
using brokertest::RotationWorld;
using testing::errorOf;

constexpr const char* label = "Stripe live key";
constexpr const char* notRevokedYet =
    "A rotation is only complete once the old credential has been revoked in Quorvane.";
constexpr const char* cannotCancel =
    "This rotation cannot be cancelled: the old credential has already been revoked.";
constexpr const char* alreadyRevoked =
    "The old credential of this rotation is already revoked in Quorvane, so there is nothing "
    "left to revoke.";

TEST(BrokerRotationTest, PlanningLaysOutOneStepPerLiveDestinationAndSendsNothing) {
    RotationWorld world;
    const auto ledgerBefore = world.ledger();
    const std::size_t callsBefore = world.stores->calls().size();
    const CredentialRotation rotation = world.subject->planRotation(world.request());

    EXPECT_EQ(rotation.state, RotationState::preparing);
    EXPECT_EQ(rotation.label, label);
    EXPECT_EQ(rotation.oldFingerprint,
              DeployedCredentialLedger::fingerprint(world.sourceID, world.sourceVersion));
    EXPECT_EQ(rotation.newFingerprint,
              DeployedCredentialLedger::fingerprint(world.newID, world.newVersion));
    EXPECT_EQ(rotation.startedAt, fixedTime());
    // Grouped by store wire name: the Actions secret before the environment variable.
    ASSERT_EQ(rotation.steps.size(), 2u);
    EXPECT_EQ(rotation.provider, Provider::github);
    EXPECT_EQ(rotation.steps[0].destination.store, SecretStore::githubActionsSecret);
    EXPECT_EQ(rotation.steps[1].destination.store, SecretStore::vercelEnvironmentVariable);
    for (const auto& step : rotation.steps) {
        EXPECT_EQ(step.state, RotationStepState::pending);
        EXPECT_EQ(step.attempts, 0);
        EXPECT_EQ(step.environmentName, "Production");
        EXPECT_EQ(step.ledgerRowID,
                  DeployedCredentialLedger::rowID(world.environmentID, step.destination));
    }
    EXPECT_EQ(world.stored(rotation.id), rotation);
    EXPECT_EQ(world.ledger(), ledgerBefore);
    EXPECT_EQ(world.stores->calls().size(), callsBefore);
    EXPECT_TRUE(world.approvals.empty());
    EXPECT_EQ(auditTrail(world, "quorvane.rotation.plan"),
              (brokertest::Trail{
                  {AuditDecision::approved,
                   "Planned a rotation of \"Stripe live key\" across 2 destinations. Nothing is "
                   "delivered and nothing is revoked yet."}}));
    EXPECT_EQ(world.subject->openRotations(), std::vector<CredentialRotation>{rotation});
}

// The old value may already be gone from the vault: what matters is where it was delivered.
TEST(BrokerRotationTest, AnOldItemWithoutAValueCanStillBeRotatedAwayFrom) {
    RotationWorld world;
    world.changeWorld(
        [&](QuorvaneMetadata& d) { firstWithID(d.vaultItems, world.sourceID)->fields.clear(); });
    EXPECT_EQ(world.subject->planRotation(world.request()).steps.size(), 2u);
}

TEST(BrokerRotationTest, PlanningRefusesWhatCannotBeRotatedWithOverlap) {
    struct Case {
        const char* name;
        std::function<void(RotationWorld&)> setup;
        std::function<CredentialRotationRequest(const RotationWorld&)> request;
        QuorvaneError error;
    };
    const auto plain = [](const RotationWorld& w) { return w.request(); };
    const std::string items =
        "Both the old and the new credential must be vault items, and the new one must hold a "
        "value.";
    const std::vector<Case> cases = {
        {"the same item twice", nullptr,
         [](const RotationWorld& w) {
             return CredentialRotationRequest{w.sourceID, w.sourceID, RotationValueOrigin::pasted};
         },
         QuorvaneError::invalidInput("A rotation needs a different credential to rotate to.")},
        {"a missing old item", nullptr,
         [](const RotationWorld& w) {
             return CredentialRotationRequest{fixedID(98), w.newID, RotationValueOrigin::pasted};
         },
         QuorvaneError::invalidInput(items)},
        {"a new item without a value",
         [](RotationWorld& w) {
             w.changeWorld(
                 [&](QuorvaneMetadata& d) { firstWithID(d.vaultItems, w.newID)->fields.clear(); });
         },
         plain, QuorvaneError::invalidInput(items)},
        {"a new item being deleted",
         [](RotationWorld& w) {
             w.changeWorld([&](QuorvaneMetadata& d) {
                 d.vaultItemDeletionReservations.push_back({UUID::random(), w.newID,
                                                            RotationWorld::newAccount, w.newVersion,
                                                            fixedTime(-5)});
             });
         },
         plain, QuorvaneError::invalidInput(items)},
        {"a rotation of the item already open",
         [](RotationWorld& w) { w.subject->planRotation(w.request()); }, plain,
         QuorvaneError::policyDenied(
             "A rotation of \"Stripe live key\" is already in progress (0 of 2 destinations "
             "delivered and verified.). Resume or cancel it first.")},
        {"only rows that are no longer live",
         [](RotationWorld& w) {
             w.changeWorld([&](QuorvaneMetadata& d) {
                 for (auto& row : d.deployedCredentials) {
                     row.status = DeployedCredentialStatus::revoked;
                     row.revokedAt = fixedTime(-1);
                 }
             });
         },
         plain,
         QuorvaneError::invalidInput(
             "Quorvane has not delivered \"Stripe live key\" to any provider secret store, so "
             "there is nothing to rotate with overlap. Replace the value in the vault instead.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RotationWorld world;
        if (c.setup) {
            c.setup(world);
        }
        const auto before = world.store->load().rotations;
        EXPECT_EQ(errorOf([&] { world.subject->planRotation(c.request(world)); }), c.error);
        EXPECT_EQ(world.store->load().rotations, before);
    }
}

void seedRow(DeliveryWorld& world, const UUID& environmentID, const std::string& name,
             DeliveryTarget target = DeliveryTarget::preview) {
    world.seedLedgerRows(environmentID, {name}, target);
}

void seedRows(DeliveryWorld& world, int count, const UUID& environmentID) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back("KEY_" + std::to_string(i));
    }
    world.seedLedgerRows(environmentID, names);
}

TEST(BrokerRotationTest, APlanCoversAtMostOneHundredLiveDestinations) {
    for (const int extra : {98, 99}) {
        SCOPED_TRACE(extra);
        RotationWorld world;
        seedRows(world, extra, world.environmentID);
        if (extra == 98) {
            EXPECT_EQ(world.subject->planRotation(world.request()).steps.size(), 100u);
            continue;
        }
        EXPECT_EQ(errorOf([&] { world.subject->planRotation(world.request()); }),
                  QuorvaneError::policyDenied("A rotation covers at most 100 destinations."));
    }
}

TEST(BrokerRotationTest, StepsComeInDestinationOrderAndOnlyForEnvironmentsThatExist) {
    RotationWorld world;
    const UUID staging = fixedID(61);
    world.changeWorld([&](QuorvaneMetadata& d) {
        Environment environment = d.environments.front();
        environment.id = staging;
        environment.name = "Staging";
        d.environments.push_back(environment);
        d.deployedCredentials.clear();
    });
    seedRow(world, world.environmentID, "KEY_0", DeliveryTarget::production);
    seedRow(world, staging, "KEY_0", DeliveryTarget::preview);
    seedRow(world, world.environmentID, "KEY_0", DeliveryTarget::development);
    // A row of an environment that is gone never becomes a step.
    seedRow(world, fixedID(62), "KEY_1");
    const auto rotation = world.subject->planRotation(world.request());
    ASSERT_EQ(rotation.steps.size(), 3u);
    // development, preview, production: the targets' wire names in byte order.
    std::vector<std::string> order;
    for (const auto& step : rotation.steps) {
        order.push_back(step.environmentName + "/" + rawValue(*step.destination.target));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Production/development", "Staging/preview",
                                               "Production/production"}));
    EXPECT_EQ(auditTrail(world, "quorvane.rotation.plan").front().second,
              "Planned a rotation of \"Stripe live key\" across 3 destinations. Nothing is "
              "delivered and nothing is revoked yet.");
}

TEST(BrokerRotationTest, PlanningStopsWhenFiftyRotationsAreInProgress) {
    RotationWorld world;
    const CredentialRotation planned = world.subject->planRotation(world.request());
    world.changeWorld([&](QuorvaneMetadata& d) {
        d.rotations.clear();
        for (std::size_t i = 0; i < CredentialRotation::maximumRotations; ++i) {
            CredentialRotation other = planned;
            other.id = UUID::random();
            other.oldVaultItemID = UUID::random();
            d.rotations.push_back(other);
        }
    });
    ASSERT_EQ(world.subject->openRotations().size(), CredentialRotation::maximumRotations);
    EXPECT_EQ(errorOf([&] { world.subject->planRotation(world.request()); }),
              QuorvaneError::policyDenied(
                  std::string(CredentialRotationStore::openRotationsFullRefusal)));
    EXPECT_EQ(world.store->load().rotations.size(), CredentialRotation::maximumRotations);
}

// A store whose update lets another process write first, as a second desktop sharing the
// document would.
class RacingStore final : public MetadataStore {
  public:
    using MetadataStore::MetadataStore;
    QuorvaneMetadata update(const std::function<void(QuorvaneMetadata&)>& change) override {
        if (auto first = std::exchange(beforeUpdate, nullptr)) {
            first();
        }
        return MetadataStore::update(change);
    }
    std::function<void()> beforeUpdate;
};

TEST(BrokerRotationTest, TwoProcessesCannotOpenTwoRotationsOfOneItem) {
    RotationWorld world;
    auto racing = std::make_shared<RacingStore>(world.temp.path());
    auto other = world.broker();  // the other process, on its own store of the same file
    racing->beforeUpdate = [&] { other->planRotation(world.request()); };
    world.compose = [&](QuorvaneBroker::Collaborators& parts) {
        parts.metadata = racing;
        parts.resourceExecutor = world.stores;
    };
    auto mine = world.broker();
    const QuorvaneError error = errorOf([&] { mine->planRotation(world.request()); });
    EXPECT_EQ(error.kind(), QuorvaneError::Kind::policyDenied);
    EXPECT_TRUE(std::string(error.what())
                    .starts_with("A rotation of \"Stripe live key\" is already in progress"));
    EXPECT_EQ(world.store->load().rotations.size(), 1u);
    EXPECT_EQ(auditTrail(world, "quorvane.rotation.plan").size(), 1u);
}

TEST(BrokerRotationTest, ARotationRunsItsWholeLifecycle) {
    RotationWorld world;
    const CredentialRotation planned = world.subject->planRotation(world.request());

    // Before the run nothing may be revoked, completed, or cancelled twice.
    EXPECT_EQ(errorOf([&] { world.subject->revokeRotatedCredential(planned.id); }),
              QuorvaneError::policyDenied(
                  "The old credential stays valid until every destination is delivered and "
                  "verified: 2 not delivered yet. Revoking now would take production down."));
    EXPECT_EQ(errorOf([&] { world.subject->completeRotation(planned.id); }),
              QuorvaneError::policyDenied(notRevokedYet));
    EXPECT_TRUE(world.approvals.empty());

    world.clock->advance(std::chrono::seconds(30));
    const CredentialRotationProgress run = world.subject->runRotation(planned.id);
    ASSERT_EQ(run.delivered.size(), 2u);
    EXPECT_EQ(run.rotation.state, RotationState::delivered);
    EXPECT_TRUE(run.mayRevokeOldCredential);
    EXPECT_FALSE(run.blockedReason);
    EXPECT_EQ(run.message,
              "2 of 2 destinations delivered and verified. Every destination is delivered and "
              "verified, so the old credential can now be revoked.");
    // Each destination got its own sheet, with the rotation's note, and the new value.
    ASSERT_EQ(world.approvals.size(), 2u);
    EXPECT_EQ(world.approvals[0].credentialDelivery()->rotationNote,
              "This is one step of a rotation. 0 of 2 destinations delivered and verified. The "
              "old credential stays valid until every destination is delivered and verified.");
    EXPECT_EQ(world.approvals[1].credentialDelivery()->rotationNote,
              "This is one step of a rotation. 1 of 2 destinations delivered and verified. The "
              "old credential stays valid until every destination is delivered and verified.");
    EXPECT_EQ(world.stores->entries(DeliveryWorld::repository).front().value,
              RotationWorld::newValue);
    EXPECT_EQ(world.stores->entries(DeliveryWorld::vercelProject).front().value,
              RotationWorld::newValue);
    for (const auto& step : run.rotation.steps) {
        EXPECT_EQ(step.state, RotationStepState::verified);
        EXPECT_EQ(step.attempts, 1);
        EXPECT_EQ(step.verifiedAt, fixedTime(30));
    }
    // The deliveries took the old rows' places, so there was nothing left to supersede.
    for (const auto& row : world.ledger()) {
        EXPECT_EQ(row.sourceVaultItemID, world.newID);
        EXPECT_EQ(row.rotationID, planned.id);
        EXPECT_EQ(row.status, DeployedCredentialStatus::delivered);
    }
    // A second run has nothing left to deliver.
    EXPECT_TRUE(world.subject->runRotation(planned.id).delivered.empty());

    // Revoking the old credential: a sheet, then the receipt and the audit event.
    const CredentialRotationProgress revoked = world.subject->revokeRotatedCredential(planned.id);
    ASSERT_EQ(world.approvals.size(), 3u);
    const ApprovalDetails& sheet = world.approvals.back();
    EXPECT_EQ(sheet.project, "Rotation");
    EXPECT_EQ(sheet.environment, "Production, Production");
    EXPECT_EQ(sheet.provider, "Stripe");
    EXPECT_EQ(sheet.connection, label);
    EXPECT_EQ(sheet.operation, "quorvane.rotation.revoke_old");
    EXPECT_FALSE(sheet.hasDisclosure());
    EXPECT_EQ(sheet.reason,
              "Every one of the 2 destinations now holds the new credential and each has been "
              "verified by listing names. Quorvane will stop using \"Stripe live key\" and mark it "
              "revoked here. " +
                  RotationMachine::providerRevocationExplanation(Provider::stripe));
    EXPECT_EQ(revoked.rotation.state, RotationState::oldRevokedLocally);
    EXPECT_EQ(revoked.rotation.oldRevokedAt, fixedTime(30));
    EXPECT_EQ(revoked.providerRevocationPrompt, "Revoke at Stripe \u2197");
    EXPECT_EQ(revoked.message,
              "2 of 2 destinations delivered and verified. \"Stripe live key\" is "
              "revoked in Quorvane. " +
                  RotationMachine::providerRevocationExplanation(Provider::stripe));
    const DurableReceipt receipt = world.receipts->lines().back();
    EXPECT_EQ(receipt.operation, "quorvane.rotation.revoke_old");
    EXPECT_EQ(receipt.correlationID, planned.id);
    EXPECT_EQ(receipt.decision, AuditDecision::executed);
    EXPECT_EQ(receipt.vaultItemID, world.sourceID);
    EXPECT_FALSE(receipt.bindingID);
    EXPECT_EQ(receipt.result,
              "Marked \"Stripe live key\" revoked in Quorvane after 2 verified deliveries. It is "
              "still valid at Stripe until revoked there.");
    EXPECT_EQ(receipt.effect, "0 ledger rows marked revoked");
    EXPECT_EQ(receipt.requestDigest,
              CanonicalDigest::hex({"quorvane.rotation.revoke.digest", planned.id.toString(),
                                    world.sourceID.toString(), planned.oldFingerprint,
                                    world.newID.toString(), planned.newFingerprint, "2"}));
    EXPECT_EQ(auditTrail(world, "quorvane.rotation.revoke_old"),
              (brokertest::Trail{
                  {AuditDecision::executed,
                   "Marked \"Stripe live key\" revoked in Quorvane. Revoke at Stripe \u2197"}}));

    // A second revocation, cancelling, and completing twice are refused.
    const std::size_t sheets = world.approvals.size();
    EXPECT_EQ(errorOf([&] { world.subject->revokeRotatedCredential(planned.id); }),
              QuorvaneError::policyDenied(alreadyRevoked));
    EXPECT_EQ(errorOf([&] { world.subject->cancelRotation(planned.id); }),
              QuorvaneError::policyDenied(cannotCancel));
    const CredentialRotationProgress completed = world.subject->completeRotation(planned.id);
    EXPECT_EQ(completed.rotation.state, RotationState::completed);
    EXPECT_EQ(completed.rotation.completedAt, fixedTime(30));
    EXPECT_EQ(completed.message, "Rotation complete. 2 of 2 destinations delivered and verified.");
    EXPECT_TRUE(completed.mayRevokeOldCredential);
    EXPECT_EQ(errorOf([&] { world.subject->completeRotation(planned.id); }),
              QuorvaneError::policyDenied(notRevokedYet));
    EXPECT_EQ(errorOf([&] { world.subject->revokeRotatedCredential(planned.id); }),
              QuorvaneError::policyDenied(alreadyRevoked));
    EXPECT_EQ(world.approvals.size(), sheets);
    EXPECT_EQ(world.stored(planned.id).state, RotationState::completed);
    EXPECT_EQ(auditTrail(world, "quorvane.rotation.revoke_old").size(), 1u);
    EXPECT_TRUE(world.subject->openRotations().empty());
    // A completed rotation no longer blocks planning another of the same item.
    EXPECT_EQ(errorOf([&] { world.subject->planRotation(world.request()); }).kind(),
              QuorvaneError::Kind::invalidInput);
}

TEST(BrokerRotationTest, ARunStopsAtTheFirstRefusalAndGoesOnFromThere) {
    RotationWorld world;
    seedRows(world, 1, world.environmentID);
    const CredentialRotation planned = world.subject->planRotation(world.request());
    ASSERT_EQ(planned.steps.size(), 3u);
    auto asked = std::make_shared<int>(0);
    world.answer = [asked](const ApprovalDetails&) { return ++*asked != 2; };
    const auto progress = world.subject->runRotation(planned.id);
    ASSERT_EQ(progress.delivered.size(), 1u);
    const auto& steps = progress.rotation.steps;
    EXPECT_EQ(steps[0].state, RotationStepState::verified);
    EXPECT_EQ(steps[1].state, RotationStepState::failed);
    EXPECT_EQ(steps[1].failure, "The action was not approved.");
    EXPECT_EQ(steps[1].attempts, 1);
    EXPECT_EQ(steps[2].state, RotationStepState::pending);
    EXPECT_EQ(steps[2].attempts, 0);
    EXPECT_EQ(progress.rotation.state, RotationState::delivering);
    EXPECT_EQ(progress.rotation.lastFailure, "The action was not approved.");
    EXPECT_EQ(progress.message,
              "1 of 3 destinations delivered and verified. The old credential stays valid until "
              "every destination is delivered and verified: 1 not delivered yet, 1 failed. "
              "Revoking now would take production down.");
    EXPECT_EQ(errorOf([&] { world.subject->revokeRotatedCredential(planned.id); }),
              QuorvaneError::policyDenied(*progress.blockedReason));

    // The next run tries the failed step again and lists only its own deliveries.
    const auto again = world.subject->runRotation(planned.id);
    EXPECT_EQ(again.delivered.size(), 2u);
    EXPECT_EQ(again.rotation.steps[1].attempts, 2);
    EXPECT_EQ(again.rotation.state, RotationState::delivered);
}

TEST(BrokerRotationTest, ARunNeverDeliversWhereTheStepWasNotPlanned) {
    RotationWorld world;
    const CredentialRotation planned = world.subject->planRotation(world.request());
    world.changeWorld([&](QuorvaneMetadata& d) {
        firstWithID(d.bindings, world.githubBindingID)->resourceScope->repository = "octo/other";
    });
    const std::size_t calls = world.stores->calls().size();
    const auto progress = world.subject->runRotation(planned.id);
    EXPECT_TRUE(progress.delivered.empty());
    EXPECT_EQ(world.stores->calls().size(), calls);
    const RotationStep& step = progress.rotation.steps.front();
    EXPECT_EQ(step.state, RotationStepState::failed);
    EXPECT_EQ(step.attempts, 0);
    EXPECT_EQ(step.failure,
              "The binding now points at octo/other (Site repository), but this step was planned "
              "for octo/site (Site repository). Plan the rotation again for where the credential "
              "is deployed.");
}

TEST(BrokerRotationTest, AnUnconfirmedWriteStopsTheRunAndIsDeliveredAgainNextTime) {
    RotationWorld world;
    const CredentialRotation planned = world.subject->planRotation(world.request());
    world.stores->hideAfterWrite = true;
    const auto first = world.subject->runRotation(planned.id);
    ASSERT_EQ(first.delivered.size(), 1u);
    EXPECT_FALSE(first.delivered.front().verified);
    EXPECT_EQ(first.rotation.steps[0].state, RotationStepState::delivered);
    EXPECT_EQ(first.rotation.steps[1].state, RotationStepState::pending);

    world.stores->hideAfterWrite = false;
    const auto second = world.subject->runRotation(planned.id);
    EXPECT_EQ(second.delivered.size(), 2u);
    EXPECT_EQ(second.rotation.steps[0].attempts, 2);
    EXPECT_EQ(second.rotation.state, RotationState::delivered);
}

TEST(BrokerRotationTest, AStepOutOfAttemptsIsNeverTriedAgain) {
    RotationWorld world;
    const CredentialRotation planned = world.subject->planRotation(world.request());
    world.changeWorld([&](QuorvaneMetadata& d) {
        auto& rotation = *firstWithID(d.rotations, planned.id);
        rotation.steps.erase(rotation.steps.begin() + 1);
        rotation.steps[0].attempts = RotationStep::maximumAttempts;
        rotation.steps[0].state = RotationStepState::failed;
    });
    const std::size_t calls = world.stores->calls().size();
    const auto progress = world.subject->runRotation(planned.id);
    EXPECT_TRUE(progress.delivered.empty());
    EXPECT_EQ(world.stores->calls().size(), calls);
    EXPECT_EQ(progress.rotation, world.stored(planned.id));
    EXPECT_TRUE(world.approvals.empty());
}

TEST(BrokerRotationTest, CancellingKeepsWhatWasDeliveredAndEndsTheRotation) {
    RotationWorld world;
    const CredentialRotation planned = world.subject->planRotation(world.request());
    world.verifyAll(planned.id);
    const auto cancelled = world.subject->cancelRotation(planned.id);
    EXPECT_EQ(cancelled.rotation.state, RotationState::cancelled);
    EXPECT_EQ(cancelled.rotation.cancelledAt, fixedTime());
    EXPECT_FALSE(cancelled.mayRevokeOldCredential);
    EXPECT_EQ(cancelled.blockedReason, "This rotation was cancelled.");
    EXPECT_EQ(cancelled.message,
              "Rotation cancelled. 2 destinations already carry the new credential and keep "
              "working; \"Stripe live key\" was not revoked.");
    EXPECT_EQ(
        auditTrail(world, "quorvane.rotation.cancel"),
        (brokertest::Trail{{AuditDecision::blocked,
                            "A rotation was cancelled. Destinations already delivered keep the new "
                            "credential; the old one was not revoked."}}));

    // Cancelled is final: every further step is refused, and nothing more is audited.
    EXPECT_EQ(errorOf([&] { world.subject->cancelRotation(planned.id); }),
              QuorvaneError::policyDenied(cannotCancel));
    EXPECT_EQ(errorOf([&] { world.subject->revokeRotatedCredential(planned.id); }),
              QuorvaneError::policyDenied("This rotation was cancelled."));
    EXPECT_EQ(errorOf([&] { world.subject->completeRotation(planned.id); }),
              QuorvaneError::policyDenied(notRevokedYet));
    EXPECT_EQ(world.subject->runRotation(planned.id).rotation, world.stored(planned.id));
    EXPECT_EQ(auditTrail(world, "quorvane.rotation.cancel").size(), 1u);
    EXPECT_TRUE(world.subject->openRotations().empty());
    // A cancelled rotation no longer blocks a new plan.
    EXPECT_EQ(world.subject->planRotation(world.request()).state, RotationState::preparing);

    // A missing rotation reads as gone, or as not cancellable or completable.
    EXPECT_EQ(errorOf([&] { world.subject->runRotation(fixedID(97)); }),
              QuorvaneError::invalidInput("That rotation no longer exists."));
    EXPECT_EQ(errorOf([&] { world.subject->revokeRotatedCredential(fixedID(97)); }),
              QuorvaneError::invalidInput("That rotation no longer exists."));
    EXPECT_EQ(errorOf([&] { world.subject->cancelRotation(fixedID(97)); }),
              QuorvaneError::policyDenied(cannotCancel));
}

TEST(BrokerRotationTest, ARevocationIsDecidedAgainAfterTheSheet) {
    RotationWorld world;
    const CredentialRotation planned = world.subject->planRotation(world.request());
    world.verifyAll(planned.id);
    // Another window cancels the rotation while the owner looks at the sheet.
    auto other = world.broker();
    world.answer = [&](const ApprovalDetails&) {
        other->cancelRotation(planned.id);
        return true;
    };
    EXPECT_EQ(errorOf([&] { world.subject->revokeRotatedCredential(planned.id); }),
              QuorvaneError::policyDenied("The rotation changed before the old credential could "
                                          "be revoked; nothing was revoked."));
    EXPECT_TRUE(world.receipts->lines().empty());
    EXPECT_TRUE(auditTrail(world, "quorvane.rotation.revoke_old").empty());

    // Declining stores nothing either.
    RotationWorld declined;
    const CredentialRotation plan = declined.subject->planRotation(declined.request());
    declined.verifyAll(plan.id);
    declined.answer = [](const ApprovalDetails&) { return false; };
    EXPECT_EQ(errorOf([&] { declined.subject->revokeRotatedCredential(plan.id); }),
              QuorvaneError::approvalDenied());
    EXPECT_FALSE(declined.stored(plan.id).oldRevokedAt);
    EXPECT_TRUE(declined.receipts->lines().empty());
}

TEST(BrokerRotationTest, RevokingMarksEveryRowOfTheOldItemAndNamesAnUnknownIssuer) {
    RotationWorld world;
    const UUID staging = fixedID(61);
    world.changeWorld([&](QuorvaneMetadata& d) {
        Environment environment = d.environments.front();
        environment.id = staging;
        environment.name = "Staging";
        d.environments.push_back(environment);
        // Nothing records who issued the old credential.
        firstWithID(d.vaultItems, world.sourceID)->provider.reset();
    });
    seedRows(world, 1, staging);
    const CredentialRotation planned = world.subject->planRotation(world.request());
    world.verifyAll(planned.id);
    // One old row superseded by the run, one still live.
    world.changeWorld([&](QuorvaneMetadata& d) {
        DeployedCredentialLedger::markSuperseded(planned.steps[0].ledgerRowID, planned.id,
                                                 fixedTime(5), d);
    });
    const auto progress = world.subject->revokeRotatedCredential(planned.id);
    const ApprovalDetails& sheet = world.approvals.back();
    EXPECT_EQ(sheet.environment, "Production, Production, Staging");
    EXPECT_EQ(sheet.provider, "Issuer not recorded");
    EXPECT_EQ(progress.providerRevocationPrompt, "Revoke it where it was issued");
    EXPECT_NE(progress.message.find("It is still valid wherever it was issued"), std::string::npos);
    const DurableReceipt receipt = world.receipts->lines().back();
    EXPECT_EQ(receipt.effect, "3 ledger rows marked revoked");
    EXPECT_NE(receipt.result.find("It is still valid wherever it was issued until revoked there."),
              std::string::npos);
    EXPECT_TRUE(auditTrail(world, "quorvane.rotation.revoke_old")
                    .front()
                    .second.ends_with("Revoke it where it was issued"));
    for (const auto& row : world.ledger()) {
        EXPECT_EQ(row.status, DeployedCredentialStatus::revoked);
        EXPECT_EQ(row.revokedAt, fixedTime());
        EXPECT_FALSE(row.supersededAt);
    }
}

}  // namespace broker_rotation_tests
}  // namespace quorvane
