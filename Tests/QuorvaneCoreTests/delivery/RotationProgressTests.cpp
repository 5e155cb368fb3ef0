#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/delivery/DeliveryFixtures.hpp"

namespace quorvane {
namespace rotation_progress_tests {

using nlohmann::json;
using namespace deliveryfixtures;
using State = RotationState;
using Step = RotationStepState;

CredentialRotation rotation(State state, std::vector<Step> steps) {
    CredentialRotation rotation;
    rotation.id = UUID::random();
    rotation.oldVaultItemID = UUID::random();
    rotation.oldFingerprint = std::string(32, 'a');
    rotation.newVaultItemID = UUID::random();
    rotation.newFingerprint = std::string(32, 'b');
    rotation.provider = Provider::stripe;
    rotation.label = "Stripe live key";
    rotation.startedAt = at(0);
    rotation.state = state;
    for (auto s : steps) {
        RotationStep step;
        step.id = UUID::random();
        step.ledgerRowID = UUID::random();
        step.environmentName = "Production";
        step.destination = worker("STRIPE_KEY");
        step.state = s;
        rotation.steps.push_back(step);
    }
    if (state == State::oldRevokedLocally || state == State::completed) {
        rotation.oldRevokedAt = at(30);
    }
    if (state == State::cancelled) {
        rotation.cancelledAt = at(40);
    }
    return rotation;
}

TEST(RotationProgressTests, MessagesByState) {
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at(0));
    struct Case {
        State state;
        std::vector<Step> steps;
        std::string message;
        bool mayRevoke;
    };
    const std::string blocked =
        "The old credential stays valid until every destination is delivered and verified: 1 not "
        "delivered yet. Revoking now would take production down.";
    const Case cases[] = {
        {State::preparing,
         {Step::pending},
         "0 of 1 destination delivered and verified. " + blocked,
         false},
        {State::delivering,
         {Step::verified, Step::pending},
         "1 of 2 destinations delivered and verified. " + blocked,
         false},
        {State::delivered,
         {Step::verified, Step::verified},
         "2 of 2 destinations delivered and verified. Every destination is delivered and "
         "verified, so the old credential can now be revoked.",
         true},
        {State::oldRevokedLocally,
         {Step::verified},
         "1 of 1 destination delivered and verified. \"Stripe live key\" is revoked in Quorvane. " +
             RotationMachine::providerRevocationExplanation(std::nullopt),
         true},
        {State::completed,
         {Step::verified},
         "Rotation complete. 1 of 1 destination delivered and verified.",
         true},
        {State::cancelled,
         {Step::verified, Step::verified, Step::pending},
         "Rotation cancelled. 2 destinations already carry the new credential and keep working; "
         "\"Stripe live key\" was not revoked.",
         false},
        {State::cancelled,
         {Step::verified, Step::pending},
         "Rotation cancelled. 1 destination already carry the new credential and keep working; "
         "\"Stripe live key\" was not revoked.",
         false},
        {State::cancelled,
         {Step::verified},
         "Rotation cancelled. 1 destination already carry the new credential and keep working; "
         "\"Stripe live key\" was not revoked.",
         false},
        {State::cancelled,
         {Step::pending},
         "Rotation cancelled. 0 destinations already carry the new credential and keep working; "
         "\"Stripe live key\" was not revoked.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.state));
        auto subject = rotation(c.state, c.steps);
        auto progress = CredentialRotationProgress::make(subject, {}, document);
        EXPECT_EQ(progress.message, c.message);
        EXPECT_EQ(progress.mayRevokeOldCredential, c.mayRevoke);
        EXPECT_EQ(progress.blockedReason.has_value(), !c.mayRevoke);
        EXPECT_EQ(progress.rotation, subject);
        EXPECT_TRUE(progress.delivered.empty());
        EXPECT_EQ(progress.providerRevocationPrompt, "Revoke it where it was issued");
    }
    // A rotation with nothing to deliver says so after its summary.
    EXPECT_EQ(
        CredentialRotationProgress::make(rotation(State::preparing, {}), {}, document).message,
        "0 of 0 destinations delivered and verified. This rotation has no destinations, so "
        "there is nothing to overlap and nothing to revoke.");
}

TEST(RotationProgressTests, IssuerNamesThePrompt) {
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at(0));
    auto subject = rotation(State::oldRevokedLocally, {Step::verified});
    VaultItem item;
    item.id = subject.oldVaultItemID;
    item.provider = Provider::stripe;
    document.vaultItems.push_back(item);
    auto progress = CredentialRotationProgress::make(subject, {}, document);
    EXPECT_EQ(progress.providerRevocationPrompt, "Revoke at Stripe \u2197");
    EXPECT_TRUE(progress.message.ends_with(
        RotationMachine::providerRevocationExplanation(Provider::stripe)));
}

TEST(RotationProgressTests, WireRecords) {
    CredentialRotationRequest request{UUID::random(), UUID::random(),
                                      RotationValueOrigin::provisioned};
    json written = request.toJSON();
    EXPECT_EQ(written["origin"], "provisioned");
    EXPECT_EQ(CredentialRotationRequest::fromJSON(written), request);
    written["origin"] = "typed";
    EXPECT_THROW(CredentialRotationRequest::fromJSON(written), DecodingError);
    written.erase("origin");
    EXPECT_THROW(CredentialRotationRequest::fromJSON(written), DecodingError);

    QuorvaneMetadata document = QuorvaneMetadata::fresh(at(0));
    CredentialDeliveryOutcome outcome{UUID::random(),
                                      worker("STRIPE_KEY"),
                                      "cloudflare.worker.secret.put",
                                      true,
                                      std::nullopt,
                                      true,
                                      DeployedCredentialStatus::delivered,
                                      at(3),
                                      4,
                                      "Replaced."};
    auto progress = CredentialRotationProgress::make(rotation(State::delivered, {Step::verified}),
                                                     {outcome}, document);
    json progressJSON = progress.toJSON();
    EXPECT_FALSE(progressJSON.contains("blockedReason"));
    EXPECT_EQ(CredentialRotationProgress::fromJSON(progressJSON), progress);
    auto blocked =
        CredentialRotationProgress::make(rotation(State::delivering, {Step::failed}), {}, document);
    EXPECT_TRUE(blocked.toJSON().contains("blockedReason"));
    EXPECT_EQ(CredentialRotationProgress::fromJSON(blocked.toJSON()), blocked);

    // Equal records hash alike; a changed step changes the hash.
    auto decoded = CredentialRotationProgress::fromJSON(progressJSON);
    EXPECT_EQ(std::hash<CredentialRotationProgress>{}(decoded),
              std::hash<CredentialRotationProgress>{}(progress));
    EXPECT_EQ(std::hash<CredentialRotationRequest>{}(
                  CredentialRotationRequest::fromJSON(request.toJSON())),
              std::hash<CredentialRotationRequest>{}(request));
    auto changed = progress.rotation;
    changed.steps[0].attempts = 2;
    EXPECT_NE(std::hash<CredentialRotation>{}(changed),
              std::hash<CredentialRotation>{}(progress.rotation));
}

}  // namespace rotation_progress_tests
}  // namespace quorvane
