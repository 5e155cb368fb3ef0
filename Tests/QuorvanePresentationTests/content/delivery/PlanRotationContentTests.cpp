/*
 * Checks the sheet that plans a rotation: which vault items may replace the old one, which
 * delivered places would be rewritten, and when the plan button is enabled. Every test starts from
 * a World, a document whose vault holds the old key among candidates and non-candidates and whose
 * ledger holds four deliveries of that key. The tests then remove parts of the document to show
 * that candidates come from the vault and destinations from the ledger, independently of each
 * other.
 */
#include "QuorvanePresentation/content/delivery/PlanRotationContent.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneCoreTests/delivery/DeliveryFixtures.hpp"
#include "Support/MetadataDocumentBuilder.hpp"

namespace quorvane {
namespace plan_rotation_content_tests {

namespace P = PlanRotationContent;
using testing::MetadataDocumentBuilder;

// The account name is derived from the ID, so two items with different IDs do not share one.
VaultItem itemOf(const UUID& id, std::string label, std::optional<Provider> provider) {
    return MetadataDocumentBuilder::credentialItem(id, std::move(label), provider,
                                                   "account-" + id.toString(), UUID::random(),
                                                   Date());
}

// Ties a delivery to its source item and environment by ID only. Neither ID is checked here, so a
// row may name an environment that the document lacks.
DeployedCredential ledgerRow(const UUID& source, const UUID& environment,
                             DeployedCredentialStatus status, DeliveryDestination destination) {
    DeployedCredential row;
    row.id = UUID::random();
    row.environmentID = environment;
    row.sourceVaultItemID = source;
    row.destination = std::move(destination);
    row.status = status;
    return row;
}

// The old OpenAI key delivered four times in "Staging"; candidates of every kind beside it.
struct World {
    UUID project = UUID::random();
    UUID staging = UUID::random();
    UUID old = UUID::random();
    UUID bravo = UUID::random();
    UUID alpha = UUID::random();
    UUID composed = UUID::random();
    UUID decomposed = UUID::random();
    QuorvaneMetadata document;

    World() {
        // Right provider, but its first field is no longer secret, so it must not be offered. Its
        // label starts with "0" and would sort ahead of "Bravo", so a wrongly offered item would
        // also become the default target.
        VaultItem empty = itemOf(UUID::random(), "0 empty", Provider::openAI);
        empty.fields.front().isSecret = false;
        // The order of the items matters. The old key comes first because later tests erase or
        // keep the first item, and the decomposed spelling stands before the composed one so that
        // a stable sort can be told from an unstable one.
        document = MetadataDocumentBuilder()
                       .project(project, "Shop")
                       .environment(staging, project, "Staging")
                       .item(itemOf(old, "Old key", Provider::openAI))
                       .item(itemOf(alpha, "alpha", Provider::openAI))
                       .item(itemOf(decomposed, "Cafe\u0301", Provider::openAI))
                       .item(itemOf(bravo, "Bravo", Provider::openAI))
                       .item(itemOf(composed, "Caf\u00E9", Provider::openAI))
                       .item(itemOf(UUID::random(), "Another provider", Provider::stripe))
                       .item(itemOf(UUID::random(), "No provider", std::nullopt))
                       .item(empty)
                       .build();
        // Two of the four rows are live: the delivered one and the one whose verification failed.
        // The latter names a random environment that is not in the document.
        document.deployedCredentials = {
            ledgerRow(old, staging, DeployedCredentialStatus::delivered,
                      deliveryfixtures::worker("KEY", "edge")),
            ledgerRow(old, staging, DeployedCredentialStatus::superseded,
                      deliveryfixtures::worker("OLD", "edge")),
            ledgerRow(old, UUID::random(), DeployedCredentialStatus::verifyFailed,
                      deliveryfixtures::github("KEY", "octo/site")),
            ledgerRow(old, staging, DeployedCredentialStatus::revoked,
                      deliveryfixtures::worker("GONE", "edge")),
        };
    }
};

TEST(PlanRotationContent, CandidatesShareTheProviderAndSortByScalarValueStably) {
    World world;
    std::vector<UUID> ids;
    for (const auto& item : P::candidates(world.document, world.old)) {
        ids.push_back(item.id);
    }
    // "B" before "C" before "a"; the two spellings of "Café" are equal and keep vault order.
    EXPECT_EQ(ids, (std::vector<UUID>{world.bravo, world.decomposed, world.composed, world.alpha}));
    // Without a choice the target is the first candidate, Bravo; a chosen item takes precedence
    // over it.
    EXPECT_EQ(P::planTarget(P::State{}, world.document, world.old), world.bravo);
    P::State chosen;
    chosen.newItemID = world.alpha;
    EXPECT_EQ(P::planTarget(chosen, world.document, world.old), world.alpha);

    // With the old item gone only items without a provider are offered.
    world.document.vaultItems.erase(world.document.vaultItems.begin());
    const auto orphans = P::candidates(world.document, world.old);
    // Stops the test here if the count is wrong, since front() on an empty list is undefined.
    ASSERT_EQ(orphans.size(), 1u);
    EXPECT_EQ(orphans.front().label, "No provider");
    // Destinations are found through the old ID in the ledger, so they outlive the vault item.
    EXPECT_EQ(P::destinations(world.document, world.old).size(), 2u);
}

TEST(PlanRotationContent, OnlyLiveRowsAreDestinationsAndARemovedEnvironmentIsNamed) {
    World world;
    const P::View view = P::build(P::State{}, world.document, world.old, "Old key");
    EXPECT_EQ(view.title, "Rotate \"Old key\"");
    ASSERT_EQ(view.destinations.size(), 2u);
    // The expected lines borrow the destination's own wording, so this test pins the bullet, the
    // dash, the environment name and the order, not how a destination is described.
    const auto rows = P::destinations(world.document, world.old);
    EXPECT_EQ(view.destinations[0],
              "\u2022 " + rows[0].destination.sheetLine() + " \u2014 Staging");
    EXPECT_EQ(view.destinations[1],
              "\u2022 " + rows[1].destination.sheetLine() + " \u2014 (removed environment)");
    EXPECT_FALSE(view.noDestinationWarning.has_value());
    EXPECT_TRUE(view.canPlan);
    EXPECT_EQ(view.shownCandidateID, world.bravo);
    EXPECT_EQ(view.planTitle, "Plan rotation");
}

TEST(PlanRotationContent, EitherMissingHalfDisablesThePlan) {
    World world;
    P::State state;
    // The document is complete here, so the running work alone disables the plan and changes its
    // title.
    state.working = true;
    P::View view = P::build(state, world.document, world.old, "Old key");
    EXPECT_FALSE(view.canPlan);
    EXPECT_EQ(view.planTitle, "Planning\u2026");

    // Without ledger rows there is nothing to rewrite: the warning appears and the plan is off,
    // although candidates remain.
    world.document.deployedCredentials.clear();
    view = P::build(P::State{}, world.document, world.old, "Old key");
    EXPECT_FALSE(view.canPlan);
    EXPECT_EQ(view.noDestinationWarning,
              "Quorvane has not delivered \"Old key\" into any provider secret store, so there "
              "is nothing to rotate with overlap. Replace the value in the vault instead.");
    EXPECT_FALSE(view.candidates.empty());

    World lonely;
    // Leaves only the old key, which is not a candidate for its own replacement. Its two
    // destinations remain, so this is the opposite half of the case above.
    lonely.document.vaultItems.resize(1);
    view = P::build(P::State{}, lonely.document, lonely.old, "Old key");
    EXPECT_TRUE(view.candidates.empty());
    EXPECT_FALSE(view.canPlan);
    EXPECT_EQ(view.destinations.size(), 2u);
}

}  // namespace plan_rotation_content_tests
}  // namespace quorvane
