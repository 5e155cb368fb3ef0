/*
 * Builds credential rotations in memory and checks the texts and flags that a RotationProjection
 * derives from them. stepAt and planOf supply the input with random identifiers, so the tests
 * compare ids with the rotation they built, not with fixed values. The earlier tests hand the
 * issuer straight to the projection, while the last one passes a whole document to
 * DeliveryLedgerProjections::rotations, which has to find each issuer itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneCoreTests/delivery/DeliveryFixtures.hpp"
#include "QuorvanePresentation/projections/DeliveryLedgerProjections.hpp"

namespace quorvane {
namespace {

using namespace deliveryfixtures;

// Leaves sourceField, failure and attempts at their defaults. A test that needs them sets them on
// the returned step before handing it to planOf, which stores the steps it is given.
RotationStep stepAt(DeliveryDestination destination, std::string environmentName,
                    RotationStepState state = RotationStepState::pending) {
    RotationStep step;
    step.id = UUID::random();
    step.environmentID = UUID::random();
    step.environmentName = std::move(environmentName);
    step.destination = std::move(destination);
    step.state = state;
    return step;
}

// The old item's identifier is random, so it matches no item of a document until a test overwrites
// it. Steps and state are not checked against each other, which lets a test pair a given state
// with steps of its choice.
CredentialRotation planOf(std::vector<RotationStep> steps,
                          RotationState state = RotationState::preparing) {
    CredentialRotation rotation;
    rotation.id = UUID::random();
    rotation.oldVaultItemID = UUID::random();
    rotation.label = "OpenAI production key";
    rotation.steps = std::move(steps);
    rotation.state = state;
    return rotation;
}

// The expected titles end in "checkout-web", the last argument, and never show "prj_checkout".
const DeliveryDestination checkoutWeb =
    vercel("OPENAI_API_KEY", DeliveryTarget::production, "prj_checkout", "checkout-web");

TEST(RotationProjection, FreshPlanOffersTheFirstStepAndWithholdsRevocation) {
    RotationStep field = stepAt(github("TWILIO", "octo/site"), "Staging");
    // A step that carries one field of a composite credential names that field in its title, here
    // as "(Account SID)". The other two steps set no source field and get no such suffix.
    field.sourceField = CompositeCredentialField::identifier;
    const CredentialRotation rotation =
        planOf({stepAt(checkoutWeb, "Production"), field, stepAt(worker("KEY", "edge"), "Dev")});

    const RotationProjection card(rotation, Provider::stripe);
    EXPECT_EQ(card.id, rotation.id);
    EXPECT_EQ(card.title, "Rotate \"OpenAI production key\"");
    EXPECT_EQ(card.stateLabel, "Ready to start");
    EXPECT_TRUE(card.isOpen);
    EXPECT_EQ(card.progress, "0 of 3 destinations delivered and verified.");
    ASSERT_EQ(card.steps.size(), 3u);
    EXPECT_EQ(card.steps[0].id, rotation.steps[0].id);
    EXPECT_EQ(card.steps[0].title,
              "Environment variable OPENAI_API_KEY (production) on checkout-web \u2014 Production");
    EXPECT_EQ(card.steps[1].title,
              "Actions secret TWILIO on octo/site (Account SID) \u2014 Staging");
    EXPECT_EQ(card.steps[2].title, "Worker secret KEY on edge \u2014 Dev");
    EXPECT_EQ(card.steps[0].stateLabel, "Not delivered yet");
    // The title of the next step names the destination alone. The environment, which the step's
    // own title adds after the dash, is left out.
    EXPECT_EQ(card.nextStepTitle,
              "Deliver to Environment variable OPENAI_API_KEY (production) on checkout-web");
    EXPECT_FALSE(card.mayRevokeOldCredential);
    // Only states that occur are counted: three pending steps give "3 not delivered yet", with no
    // mention of zero failed or zero unverified ones.
    EXPECT_EQ(card.blockedReason,
              "The old credential stays valid until every destination is delivered and verified: "
              "3 not delivered yet. Revoking now would take production down.");
    // The issuer is the constructor's second argument and is not read from the label, so a
    // credential labelled for OpenAI still points to Stripe here.
    EXPECT_EQ(card.providerRevocationPrompt, "Revoke at Stripe \u2197");
    EXPECT_EQ(
        card.providerRevocationExplanation,
        "Quorvane has marked the old credential revoked here and stopped using it. It is "
        "still valid at Stripe until you revoke it there \u2014 Quorvane will not do that for "
        "you on this path, because a credential you created outside Quorvane may be in use "
        "by something Quorvane cannot see.");
    EXPECT_EQ(card.revocationIssuer, Provider::stripe);
}

// Delivery alone does not count as progress. With one step delivered and two verified the card
// says 2 of 3, and the unverified one keeps the old credential from being revoked.
TEST(RotationProjection, DeliveredButUnverifiedStepStaysNextAndBlocks) {
    const CredentialRotation rotation =
        planOf({stepAt(checkoutWeb, "Production", RotationStepState::delivered),
                stepAt(worker("KEY"), "Staging", RotationStepState::verified),
                stepAt(worker("OTHER"), "Staging", RotationStepState::verified)},
               RotationState::delivering);
    const RotationProjection card(rotation, std::nullopt);
    EXPECT_EQ(card.stateLabel, "Delivering");
    EXPECT_EQ(card.progress, "2 of 3 destinations delivered and verified.");
    EXPECT_EQ(card.steps[0].stateLabel, "Delivered, not yet verified");
    EXPECT_EQ(card.steps[1].stateLabel, "Delivered and verified");
    // The wording stays "Deliver to" although this step has already been delivered, since it is
    // still the first one that is not verified.
    EXPECT_EQ(card.nextStepTitle,
              "Deliver to Environment variable OPENAI_API_KEY (production) on checkout-web");
    EXPECT_FALSE(card.mayRevokeOldCredential);
    EXPECT_EQ(card.blockedReason,
              "The old credential stays valid until every destination is delivered and verified: "
              "1 delivered but not verified. Revoking now would take production down.");
}

TEST(RotationProjection, FailedStepIsNextUntilItsAttemptsRunOut) {
    RotationStep failed = stepAt(worker("KEY", "edge"), "Staging", RotationStepState::failed);
    failed.failure = "Cloudflare answered 403: token lacks Workers Scripts:Edit";
    // One attempt short of the limit: a failed step is still offered at 4 attempts and is passed
    // over at 5, as the end of this test shows.
    failed.attempts = 4;
    CredentialRotation rotation =
        planOf({failed, stepAt(checkoutWeb, "Production", RotationStepState::delivered),
                stepAt(worker("NEXT", "api"), "Staging")},
               RotationState::delivering);

    RotationProjection card(rotation, std::nullopt);
    EXPECT_EQ(card.steps[0].stateLabel, "Failed");
    EXPECT_EQ(card.steps[0].failure, failed.failure);
    EXPECT_FALSE(card.steps[1].failure);
    // List order picks the next step, not its state: the failed step at index 0 comes before the
    // delivered one at index 1 and the pending one at index 2.
    EXPECT_EQ(card.nextStepTitle, "Deliver to Worker secret KEY on edge");
    // One step in each unfinished state shows the order of the groups, which is not delivered, not
    // verified, then failed, whatever order the steps have in the plan.
    EXPECT_EQ(card.blockedReason,
              "The old credential stays valid until every destination is delivered and verified: "
              "1 not delivered yet, 1 delivered but not verified, 1 failed. Revoking now would "
              "take production down.");

    // With the attempts used up, the choice moves on to index 1, the delivered but unverified
    // step, and still not to the pending step behind it.
    rotation.steps[0].attempts = 5;
    card = RotationProjection(rotation, std::nullopt);
    EXPECT_EQ(card.nextStepTitle,
              "Deliver to Environment variable OPENAI_API_KEY (production) on checkout-web");
}

TEST(RotationProjection, StatesOfAFinishedOrAbandonedRotation) {
    // The same two verified steps serve all four cases, so differences between the cards come from
    // the rotation's state alone. planOf takes its steps by value, so this list stays whole from
    // one pass to the next.
    std::vector<RotationStep> verified = {
        stepAt(worker("A"), "Staging", RotationStepState::verified),
        stepAt(worker("B"), "Staging", RotationStepState::verified)};
    struct Case {
        RotationState state;
        const char* label;
        bool open;
        bool mayRevoke;
    };
    // Being open and allowing revocation are separate answers. A completed rotation is closed yet
    // still allows it, and one revoked only in Quorvane stays open. Cancelling is what withdraws
    // the permission, even though both steps are verified.
    const Case cases[] = {
        {RotationState::delivered, "Delivered and verified", true, true},
        {RotationState::oldRevokedLocally, "Old credential revoked in Quorvane", true, true},
        {RotationState::completed, "Complete", false, true},
        {RotationState::cancelled, "Cancelled", false, false},
    };
    for (const Case& c : cases) {
        const RotationProjection card(planOf(verified, c.state), Provider::github);
        EXPECT_EQ(card.stateLabel, c.label);
        EXPECT_EQ(card.isOpen, c.open);
        EXPECT_EQ(card.progress, "2 of 2 destinations delivered and verified.");
        EXPECT_FALSE(card.nextStepTitle);
        EXPECT_EQ(card.mayRevokeOldCredential, c.mayRevoke);
        // The cancelled state gives its own reason instead of counts, as there is no unfinished
        // step to count. In the other three cases revocation is allowed, so the reason is absent
        // altogether.
        if (c.state == RotationState::cancelled) {
            EXPECT_EQ(card.blockedReason, "This rotation was cancelled.");
        } else {
            EXPECT_FALSE(card.blockedReason);
        }
    }
}

TEST(RotationProjection, NoStepsAndNoIssuer) {
    // An empty plan must not pass for a finished one. "0 of 0" are verified, yet revocation stays
    // refused, with a reason of its own in place of the usual counts.
    const RotationProjection card(planOf({}), std::nullopt);
    EXPECT_EQ(card.progress, "0 of 0 destinations delivered and verified.");
    EXPECT_TRUE(card.steps.empty());
    EXPECT_FALSE(card.nextStepTitle);
    EXPECT_FALSE(card.mayRevokeOldCredential);
    EXPECT_EQ(card.blockedReason,
              "This rotation has no destinations, so there is nothing to overlap and nothing to "
              "revoke.");
    EXPECT_EQ(card.providerRevocationPrompt, "Revoke it where it was issued");
    EXPECT_EQ(card.providerRevocationExplanation,
              "Quorvane has marked the old credential revoked here and stopped using it. It is "
              "still valid wherever it was issued until you revoke it there. Quorvane does not "
              "know which service issued it, so it cannot point you there, and it will not revoke "
              "it for you on this path, because a credential you created outside Quorvane may be "
              "in use by something Quorvane cannot see.");
    EXPECT_FALSE(card.revocationIssuer);

    // The noun follows the total, not the number done: "0 of 1 destination", but "0 of 0
    // destinations" above.
    const CredentialRotation single = planOf({stepAt(worker("A"), "Staging")});
    EXPECT_EQ(RotationProjection(single, std::nullopt).progress,
              "0 of 1 destination delivered and verified.");
}

TEST(RotationProjection, EveryRotationOfTheDocumentWithItsIssuer) {
    QuorvaneMetadata document = QuorvaneMetadata::fresh(deliveryfixtures::at(0));
    VaultItem recorded;
    recorded.id = UUID::random();
    recorded.label = "Stripe live key";
    recorded.provider = Provider::stripe;
    // This item records no provider. Its issuer can be found only through the provisioned resource
    // below, whose vaultItemID points back at it.
    VaultItem unrecorded;
    unrecorded.id = UUID::random();
    unrecorded.label = "Pasted token";
    document.vaultItems = {recorded, unrecorded};
    ProvisionedResource resource;
    resource.provider = Provider::netlify;
    resource.vaultItemID = unrecorded.id;
    document.provisionedResources.push_back(resource);

    CredentialRotation byItem = planOf({}, RotationState::completed);
    byItem.oldVaultItemID = recorded.id;
    CredentialRotation byResource = planOf({}, RotationState::delivering);
    byResource.oldVaultItemID = unrecorded.id;
    // Keeps the random old item from planOf, which neither the items nor the resources of the
    // document hold, so its card has no issuer.
    CredentialRotation unknown = planOf({}, RotationState::cancelled);
    document.rotations = {byItem, byResource, unknown};

    // Cards come back in the document's order and none are dropped: the completed rotation is
    // first and the cancelled one last, just as they were stored.
    const std::vector<RotationProjection> cards = DeliveryLedgerProjections::rotations(document);
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0].id, byItem.id);
    EXPECT_EQ(cards[0].providerRevocationPrompt, "Revoke at Stripe \u2197");
    EXPECT_EQ(cards[1].id, byResource.id);
    EXPECT_EQ(cards[1].revocationIssuer, Provider::netlify);
    EXPECT_EQ(cards[2].id, unknown.id);
    EXPECT_FALSE(cards[2].revocationIssuer);
    EXPECT_FALSE(cards[2].isOpen);
}

}  // namespace
}  // namespace quorvane
