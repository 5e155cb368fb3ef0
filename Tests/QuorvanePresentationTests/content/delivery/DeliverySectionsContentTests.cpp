/*
 * Checks the text and choices behind the delivery section: the deliver button's title, a delivered
 * row's chip, rotate offer, detail pieces and accessible names, the label a rotation starts with,
 * and the opening of routed sheets. The title test builds a metadata document and reads it again
 * as bindings are added. The row tests start from the row that rowOf makes and set further labels
 * on it. The routing test carries one state from call to call, so its calls must stay in order.
 */
#include "QuorvanePresentation/content/delivery/DeliverySectionsContent.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/MetadataDocumentBuilder.hpp"

namespace quorvane {
namespace delivery_sections_content_tests {

using testing::MetadataDocumentBuilder;
namespace S = DeliverySectionsContent;

// Puts the label where the kind expects it, besides keeping it as the label. "octo/site" of the
// GitHub kind becomes the repository; "web" of another kind becomes the project ID "prj_web". The
// field of the other branch stays as constructed.
ProviderResourceScope scopeOf(ProviderResourceScopeKind kind, std::string label) {
    ProviderResourceScope scope;
    scope.kind = kind;
    scope.label = label;
    if (kind == ProviderResourceScopeKind::githubRepository) {
        scope.repository = label;
    } else {
        scope.projectID = "prj_" + label;
    }
    return scope;
}

// The provider is named only while the environment's bindings reach exactly one. None, or more
// than one, gives the generic "provider secrets" title.
TEST(DeliverySectionsContent, TheDeliverButtonNamesTheOneProviderItsOptionsReach) {
    const UUID project = UUID::random();
    const UUID environment = UUID::random();
    MetadataDocumentBuilder builder;
    builder.project(project, "Shop").environment(environment, project, "Staging");
    // Each call adds a fresh token item and a connection that points at it through vaultItemID.
    // The returned ID is what bind needs, so connections must be added before their bindings.
    const auto addConnection = [&](Provider provider) {
        const UUID token = UUID::random();
        builder.item(MetadataDocumentBuilder::credentialItem(token, "token", provider, "a" +
                                                             token.toString(), UUID::random(),
                                                             Date()));
        Connection connection;
        connection.id = UUID::random();
        connection.provider = provider;
        connection.label = "c";
        connection.vaultItemID = token;
        builder.connection(connection);
        return connection.id;
    };
    const auto bind = [&](const UUID& connection, ProviderResourceScopeKind kind,
                          std::set<Operation> operations, std::string label) {
        Binding binding;
        binding.id = UUID::random();
        binding.projectID = project;
        binding.environmentID = environment;
        binding.connectionID = connection;
        binding.allowedOperations = std::move(operations);
        binding.resourceScope = scopeOf(kind, std::move(label));
        builder.binding(binding);
    };
    const UUID vercel = addConnection(Provider::vercel);
    const UUID github = addConnection(Provider::github);
    // An item without a provider, next to the two provider tokens.
    builder.item(MetadataDocumentBuilder::credentialItem(UUID::random(), "value", std::nullopt,
                                                         "value", UUID::random(), Date()));
    // Taken after both connections exist but before any binding does, which shows that a
    // connection alone does not put its provider into the title.
    QuorvaneMetadata empty = builder.document();
    EXPECT_EQ(S::deliverTitle(S::deliverableProviderTitle(empty, environment)),
              "Deliver to provider secrets\u2026");

    const std::set<Operation> vercelWrites = {Operation::vercelEnvCreate,
                                              Operation::vercelEnvUpdate};
    bind(vercel, ProviderResourceScopeKind::vercelProject, vercelWrites, "web");
    // Two projects at one provider still count as one provider, so the title may name Vercel.
    bind(vercel, ProviderResourceScopeKind::vercelProject, vercelWrites, "docs");
    EXPECT_EQ(S::deliverTitle(S::deliverableProviderTitle(builder.document(), environment)),
              "Deliver to Vercel secrets\u2026");
    // The GitHub binding brings in a second provider for the same environment, and the title falls
    // back to the generic wording.
    bind(github, ProviderResourceScopeKind::githubRepository, {Operation::githubActionsSecretPut},
         "octo/site");
    EXPECT_EQ(S::deliverTitle(S::deliverableProviderTitle(builder.document(), environment)),
              "Deliver to provider secrets\u2026");
}

// The status label stays "Delivered" whatever status is passed, so what differs between rows made
// here comes from the status itself. The source, requester, verified, expiry and warning texts are
// left for the tests to set.
DeployedCredentialRow rowOf(DeployedCredentialStatus status) {
    DeployedCredentialRow row;
    row.id = UUID::random();
    row.name = "OPENAI_API_KEY";
    row.detail = "Environment variable \u00B7 production \u00B7 checkout-web";
    row.status = status;
    row.statusLabel = "Delivered";
    row.sourceVaultItemID = UUID::random();
    row.fingerprintChip = "ab12";
    row.deliveredLabel = "Delivered 2 min ago";
    return row;
}

TEST(DeliverySectionsContent, ChipAndRotateFollowTheStatus) {
    struct Case {
        DeployedCredentialStatus status;
        S::Chip chip;
        bool offersRotate;
    };
    const std::vector<Case> cases = {
        {DeployedCredentialStatus::delivered, {"checkmark.seal", S::Tint::accent}, true},
        {DeployedCredentialStatus::verifyFailed,
         {"exclamationmark.triangle.fill", S::Tint::danger}, true},
        {DeployedCredentialStatus::superseded,
         {"arrow.triangle.2.circlepath", S::Tint::warning}, false},
        {DeployedCredentialStatus::revoked, {"xmark.seal", S::Tint::neutral}, false},
    };
    for (const Case& c : cases) {
        const auto row = rowOf(c.status);
        EXPECT_EQ(S::chip(c.status), c.chip);
        // Both flags have a say besides the status: the two checks below show that a true second
        // argument or a false third one hides the button, even for a delivered row that would
        // offer it.
        EXPECT_EQ(S::showsRotate(row, false, true), c.offersRotate);
        EXPECT_FALSE(S::showsRotate(row, true, true));
        EXPECT_FALSE(S::showsRotate(row, false, false));
    }
}

TEST(DeliverySectionsContent, MetaPiecesAndTheAccessibleNameReadInTheirOrder) {
    DeployedCredentialRow row = rowOf(DeployedCredentialStatus::delivered);
    // A field label without a source label adds no piece: the first check expects three pieces and
    // no "from" among them.
    row.sourceFieldLabel = "Account SID";
    row.verifiedLabel = "Verified 1 h ago";
    row.expiryLabel = "Expires in 2 days";
    // The flag is set on the expiry piece alone.
    EXPECT_EQ(S::metaPieces(row), (std::vector<S::MetaPiece>{{"Delivered 2 min ago", false},
                                                            {"Verified 1 h ago", false},
                                                            {"Expires in 2 days", true}}));
    row.sourceLabel = "OpenAI key";
    row.requesterLabel = "Asked by Claude";
    // With both source labels present they join into one piece, which goes to the front; the
    // requester then lands at index 2.
    EXPECT_EQ(S::metaPieces(row).front().text, "from OpenAI key \u00B7 Account SID");
    EXPECT_EQ(S::metaPieces(row)[2].text, "Asked by Claude");
    // The accessible name takes the name, status, detail and delivery time. The source, requester,
    // verification and expiry set above stay out of it.
    EXPECT_EQ(S::rowAccessibleName(row),
              "OPENAI_API_KEY, Delivered, Environment variable \u00B7 production \u00B7 "
              "checkout-web. Delivered 2 min ago.");
    // A warning is added as a last sentence, after the delivery time.
    row.warning = "Never verified since it was delivered.";
    EXPECT_EQ(S::rowAccessibleName(row),
              "OPENAI_API_KEY, Delivered, Environment variable \u00B7 production \u00B7 "
              "checkout-web. Delivered 2 min ago. Never verified since it was delivered.");
    EXPECT_EQ(S::fingerprintAccessibleName(row), "Identity fingerprint ab12");
}

TEST(DeliverySectionsContent, RotateSeedsWithTheSourceLabelOrTheName) {
    DeployedCredentialRow row = rowOf(DeployedCredentialStatus::delivered);
    EXPECT_EQ(S::rotationSeed(row), (S::Seed{row.sourceVaultItemID, "OPENAI_API_KEY"}));
    row.sourceLabel = "OpenAI key";
    EXPECT_EQ(S::rotationSeed(row).label, "OpenAI key");
}

TEST(DeliverySectionsContent, RoutedSheetsOpenOnceAndOnlyWhereTheyCanBeHonoured) {
    // The first two flags are the requested routes, the last two record which were already used.
    // honourRoutes changes the object it is given, so each call below depends on the one before.
    S::Routing first{true, true, false, false};
    // No option and no rotation here: nothing is consumed, a later appearance tries again.
    EXPECT_EQ(S::honourRoutes(first, false, false), (S::RoutedOpen{false, false}));
    EXPECT_TRUE(first.routedDelivery);
    EXPECT_EQ(S::honourRoutes(first, true, false), (S::RoutedOpen{true, false}));
    EXPECT_FALSE(first.routedDelivery);
    EXPECT_TRUE(first.deliveryConsumed);
    // Rotation is possible only from this call on, so its route was still waiting. Delivery is
    // possible too but was used up above and does not open twice.
    EXPECT_EQ(S::honourRoutes(first, true, true), (S::RoutedOpen{false, true}));

    // Both routes are raised again, but the consumed flags are carried over from the first object,
    // and they alone keep the sheets closed.
    S::Routing second{true, true, first.deliveryConsumed, first.rotationConsumed};
    EXPECT_EQ(S::honourRoutes(second, true, true), (S::RoutedOpen{false, false}));
}

}  // namespace delivery_sections_content_tests
}  // namespace quorvane
