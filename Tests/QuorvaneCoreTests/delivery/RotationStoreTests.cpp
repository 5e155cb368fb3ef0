#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/delivery/DeliveryFixtures.hpp"

namespace quorvane {
namespace rotation_store_tests {

using nlohmann::json;
using namespace deliveryfixtures;
using State = RotationState;
using Step = RotationStepState;

// A document with one environment and a ledger row per destination a rotation uses.
struct RotationWorld : LedgerWorld {
    UUID environment = addEnvironment();
    int rows = 0;

    RotationStep step(Step state) {
        auto destination = vercel("KEY_" + std::to_string(rows++));
        auto row = this->row(environment, destination, at(0));
        row.sourceField = CompositeCredentialField::secret;
        document.deployedCredentials.push_back(row);
        RotationStep step;
        step.id = UUID::random();
        step.ledgerRowID = row.id;
        step.projectID = projectID;
        step.environmentID = environment;
        step.environmentName = "Staging";
        step.bindingID = row.bindingID;
        step.destination = destination;
        step.sourceField = row.sourceField;
        step.state = state;
        if (state != Step::pending) {
            step.deliveredAt = at(10);
            step.attempts = 1;
        }
        if (state == Step::verified) {
            step.verifiedAt = at(20);
        }
        return step;
    }

    CredentialRotation rotation(State state, std::vector<Step> steps, Date startedAt = at(0)) {
        CredentialRotation rotation;
        rotation.id = UUID::random();
        rotation.oldVaultItemID = UUID::random();
        rotation.oldFingerprint =
            DeployedCredentialLedger::fingerprint(rotation.oldVaultItemID, std::nullopt);
        rotation.newVaultItemID = UUID::random();
        rotation.newFingerprint =
            DeployedCredentialLedger::fingerprint(rotation.newVaultItemID, std::nullopt);
        rotation.provider = Provider::vercel;
        rotation.label = "Vercel token";
        rotation.startedAt = startedAt;
        rotation.state = state;
        for (auto s : steps) {
            rotation.steps.push_back(step(s));
        }
        if (state == State::oldRevokedLocally || state == State::completed) {
            rotation.oldRevokedAt = at(30);
        }
        if (state == State::completed) {
            rotation.completedAt = at(40);
        }
        if (state == State::cancelled) {
            rotation.cancelledAt = at(40);
        }
        return rotation;
    }

    std::vector<CredentialRotation> normalized(std::vector<CredentialRotation> rotations) {
        DeployedCredentialLedger::normalize(document);
        document.rotations = std::move(rotations);
        CredentialRotationStore::normalize(document);
        return document.rotations;
    }
};

TEST(RotationStoreTests, DecodingIsLenientPerRotation) {
    RotationWorld world;
    auto good = world.rotation(State::delivering, {Step::delivered, Step::pending});
    json underscored = world.rotation(State::oldRevokedLocally, {Step::verified}).toJSON();
    underscored["state"] = "old_revoked_locally";
    json badStep = world.rotation(State::delivering, {Step::pending}).toJSON();
    badStep["steps"][0]["state"] = "skipped";
    json input = world.document.toJSON();
    input["rotations"] = json::array({good.toJSON(), underscored, badStep, "junk"});

    auto document = QuorvaneMetadata::fromJSON(input, at(100));
    ASSERT_EQ(document.rotations.size(), 1u);
    EXPECT_EQ(document.rotations[0], good);

    for (const json& notAList : {json("rotations"), json(nullptr), json(3)}) {
        input["rotations"] = notAList;
        EXPECT_TRUE(QuorvaneMetadata::fromJSON(input, at(100)).rotations.empty());
    }
    input.erase("rotations");
    EXPECT_TRUE(QuorvaneMetadata::fromJSON(input, at(100)).rotations.empty());
}

TEST(RotationStoreTests, JSONForm) {
    RotationWorld world;
    auto rotation = world.rotation(State::oldRevokedLocally, {Step::verified});
    json written = rotation.toJSON();
    EXPECT_EQ(written["state"], "old-revoked-locally");
    EXPECT_EQ(written["origin"], "pasted");
    EXPECT_EQ(written["steps"][0]["sourceField"], 3);
    for (const char* key : {"lastFailure", "completedAt", "cancelledAt"}) {
        EXPECT_FALSE(written.contains(key)) << key;
    }
    EXPECT_EQ(CredentialRotation::fromJSON(written), rotation);
    for (const char* key : {"steps", "label", "origin", "startedAt"}) {
        json missing = written;
        missing.erase(key);
        EXPECT_THROW(CredentialRotation::fromJSON(missing), DecodingError) << key;
    }
}

TEST(RotationStoreTests, InvalidRotationsAndStepsAreDropped) {
    RotationWorld world;
    auto good = world.rotation(State::delivering, {Step::delivered});
    auto upper = world.rotation(State::delivering, {Step::delivered});
    std::transform(upper.newFingerprint.begin(), upper.newFingerprint.end(),
                   upper.newFingerprint.begin(), ::toupper);
    auto sameItems = world.rotation(State::delivering, {Step::delivered});
    sameItems.newVaultItemID = sameItems.oldVaultItemID;
    auto tooMany = world.rotation(State::preparing, {});
    for (int i = 0; i < 101; ++i) {
        tooMany.steps.push_back(world.step(Step::pending));
    }
    auto olderTwin = good;
    olderTwin.startedAt = at(-10);
    olderTwin.label = "older";

    auto kept = world.normalized({olderTwin, upper, good, sameItems, tooMany});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].label, "Vercel token");

    // Steps lose their place when their ledger row or environment goes.
    auto rotation = world.rotation(State::oldRevokedLocally, {Step::verified, Step::verified});
    rotation.completedAt = at(50);
    auto& missingRow = rotation.steps[0];
    missingRow.ledgerRowID = UUID::random();
    rotation.steps[1].projectID = UUID::random();
    kept = world.normalized({rotation});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].steps.empty());
    EXPECT_EQ(kept[0].state, State::preparing);
    EXPECT_FALSE(kept[0].oldRevokedAt || kept[0].completedAt);
}

TEST(RotationStoreTests, StepAndDateRepairs) {
    RotationWorld world;
    auto rotation =
        world.rotation(State::delivering, {Step::pending, Step::failed, Step::delivered});
    rotation.steps[0].deliveredAt = at(5);
    rotation.steps[0].attempts = -3;
    rotation.steps[1].verifiedAt = at(6);
    rotation.steps[1].attempts = 9;
    rotation.steps[1].failure = "header Authorization: Basic c2VjcmV0";
    rotation.steps[2].sourceField.reset();
    rotation.lastFailure = std::string(300, 'y');
    auto kept = world.normalized({rotation});
    ASSERT_EQ(kept.size(), 1u);
    const auto& steps = kept[0].steps;
    EXPECT_FALSE(steps[0].deliveredAt);
    EXPECT_EQ(steps[0].attempts, 0);
    EXPECT_EQ(steps[1].deliveredAt, at(10));
    EXPECT_FALSE(steps[1].verifiedAt);
    EXPECT_EQ(steps[1].attempts, 5);
    EXPECT_EQ(steps[1].failure, "header [redacted]");
    // The source field is the ledger row's.
    EXPECT_EQ(steps[2].sourceField, CompositeCredentialField::secret);
    EXPECT_EQ(kept[0].lastFailure, std::string(240, 'y'));
}

TEST(RotationStoreTests, StatesAgreeWithDates) {
    RotationWorld world;
    struct Case {
        const char* what;
        CredentialRotation rotation;
        State state;
        bool oldRevoked, completed, cancelled;
    };
    auto cancelledUndated = world.rotation(State::cancelled, {Step::verified});
    cancelledUndated.cancelledAt.reset();
    auto completedUndated = world.rotation(State::completed, {Step::verified, Step::pending});
    completedUndated.oldRevokedAt.reset();
    auto revokedTooEarly = world.rotation(State::oldRevokedLocally, {Step::verified, Step::failed});
    auto revokedAgain = world.rotation(State::oldRevokedLocally, {Step::verified});
    revokedAgain.completedAt = at(60);
    auto stalePreparing = world.rotation(State::preparing, {Step::verified});
    stalePreparing.cancelledAt = at(1);
    const Case cases[] = {
        {"cancelled without its date", cancelledUndated, State::delivered, false, false, false},
        {"completed without revocation", completedUndated, State::delivering, false, false, false},
        {"revoked before every step verified", revokedTooEarly, State::delivering, false, false,
         false},
        {"revoked again after completing", revokedAgain, State::oldRevokedLocally, true, false,
         false},
        {"completed and dated", world.rotation(State::completed, {Step::verified}),
         State::completed, true, true, false},
        {"cancelled and dated", world.rotation(State::cancelled, {Step::pending}), State::cancelled,
         false, false, true},
        {"preparing with all verified", stalePreparing, State::delivered, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto kept = world.normalized({c.rotation});
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].state, c.state);
        EXPECT_EQ(kept[0].oldRevokedAt.has_value(), c.oldRevoked);
        EXPECT_EQ(kept[0].completedAt.has_value(), c.completed);
        EXPECT_EQ(kept[0].cancelledAt.has_value(), c.cancelled);
    }
}

TEST(RotationStoreTests, NewestFiftyAndNeverARotationInProgress) {
    RotationWorld world;
    std::vector<CredentialRotation> finished;
    for (int i = 0; i < 60; ++i) {
        finished.push_back(world.rotation(State::completed, {Step::verified}, at(1000 + i)));
    }
    auto kept = world.normalized(finished);
    ASSERT_EQ(kept.size(), 50u);
    EXPECT_EQ(kept.front().startedAt, at(1059));
    EXPECT_EQ(kept.back().startedAt, at(1010));

    // The oldest rotation is still in progress: it stays, and a finished one gives way.
    auto inProgress = world.rotation(State::delivering, {Step::delivered}, at(0));
    auto withOpen = finished;
    withOpen.push_back(inProgress);
    kept = world.normalized(withOpen);
    ASSERT_EQ(kept.size(), 50u);
    EXPECT_EQ(kept.back().id, inProgress.id);
    EXPECT_EQ(kept[48].startedAt, at(1011));
    EXPECT_FALSE(CredentialRotationStore::planRefusal(world.document));

    // Fifty-five rotations in progress all stay, and planning one more is refused.
    std::vector<CredentialRotation> open;
    for (int i = 0; i < 55; ++i) {
        open.push_back(world.rotation(State::delivering, {Step::failed}, at(i)));
    }
    auto mixed = open;
    mixed.insert(mixed.end(), finished.begin(), finished.begin() + 5);
    kept = world.normalized(mixed);
    EXPECT_EQ(kept.size(), 55u);
    EXPECT_EQ(CredentialRotationStore::openRotations(world.document).size(), 55u);
    EXPECT_EQ(CredentialRotationStore::planRefusal(world.document),
              std::string(CredentialRotationStore::openRotationsFullRefusal));
}

TEST(RotationStoreTests, OrderDuplicatesAndOpenRotations) {
    RotationWorld world;
    auto item = UUID::random();
    auto older = world.rotation(State::delivering, {Step::pending}, at(10));
    older.oldVaultItemID = item;
    auto newer = world.rotation(State::delivered, {Step::verified}, at(20));
    newer.oldVaultItemID = item;
    auto done = world.rotation(State::completed, {Step::verified}, at(30));
    done.oldVaultItemID = item;
    auto twin = newer;
    twin.startedAt = at(5);
    auto kept = world.normalized({older, twin, done, newer});
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].id, done.id);
    EXPECT_EQ(kept[1], newer);
    EXPECT_EQ(kept[2].id, older.id);
    EXPECT_EQ(CredentialRotationStore::openRotation(item, world.document)->id, newer.id);
    EXPECT_FALSE(CredentialRotationStore::openRotation(UUID::random(), world.document));
    EXPECT_EQ(CredentialRotationStore::openRotations(world.document).size(), 2u);
}

TEST(RotationStoreTests, StepsOfUnreadableLedgerRowsStay) {
    RotationWorld world;
    auto rotation = world.rotation(State::delivering, {Step::delivered, Step::pending});
    // The second step's ledger row was written by a newer build and cannot be read here.
    auto& rows = world.document.deployedCredentials;
    auto unreadable = rows.back().toJSON();
    unreadable["destination"]["store"] = "netlify.environment_variable";
    rows.pop_back();
    world.document.unreadableDeployedCredentials.push_back(unreadable);
    rotation.steps[1].sourceField = CompositeCredentialField::identifier;
    auto kept = world.normalized({rotation});
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(kept[0].steps.size(), 2u);
    EXPECT_EQ(kept[0].steps[1].sourceField, CompositeCredentialField::identifier);
}

}  // namespace rotation_store_tests
}  // namespace quorvane
