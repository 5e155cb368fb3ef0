/*
 * Checks the sheet that walks a credential rotation through its steps: the approvals note, the
 * step rows, the buttons offered in each state, and the issuer page where the old credential is
 * revoked. World builds a document with one rotation from a list of step states, a rotation state
 * and an issuer. The tests pass that document and the rotation's ID to build for the whole view,
 * or to projection for the card that providerPage reads.
 */
#include "QuorvanePresentation/content/delivery/RotationSheetContent.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneCoreTests/delivery/DeliveryFixtures.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "Support/MetadataDocumentBuilder.hpp"

namespace quorvane {
namespace rotation_sheet_content_tests {

namespace R = RotationSheetContent;
using testing::MetadataDocumentBuilder;

// The environment ID is random and matches nothing in the document; the readable name travels on
// the step itself.
RotationStep stepOf(DeliveryDestination destination, std::string environment,
                    RotationStepState state) {
    RotationStep step;
    step.id = UUID::random();
    step.environmentID = UUID::random();
    step.environmentName = std::move(environment);
    step.destination = std::move(destination);
    step.state = state;
    return step;
}

// A document holding one rotation of an OpenAI key, whose issuer the vault item names.
struct World {
    QuorvaneMetadata document;
    // Refers to the document's own rotation, so a test can edit it before building the view. The
    // constructor adds exactly one, which keeps front() valid.
    CredentialRotation& rotation() { return document.rotations.front(); }

    // The defaults describe a rotation under way for an OpenAI key. Passing nullopt as issuer
    // leaves the vault item without a provider.
    explicit World(std::vector<RotationStepState> states,
                   RotationState state = RotationState::delivering,
                   std::optional<Provider> issuer = Provider::openAI) {
        const UUID old = UUID::random();
        document = MetadataDocumentBuilder()
                       .item(MetadataDocumentBuilder::credentialItem(old, "OpenAI key", issuer,
                                                                     "old", UUID::random(), Date()))
                       .build();
        CredentialRotation rotation;
        rotation.id = UUID::random();
        // The rotation stores no issuer here; this ID leads to the vault item that names it.
        rotation.oldVaultItemID = old;
        rotation.label = "OpenAI key";
        rotation.state = state;
        // Places are handed out in turn by step index, wrapping after three. Index 1 is therefore
        // the GitHub repository, which the step row test relies on, and a fourth step would reuse
        // the first place.
        const std::vector<DeliveryDestination> places = {
            deliveryfixtures::worker("KEY", "edge"), deliveryfixtures::github("KEY", "octo/site"),
            deliveryfixtures::worker("OTHER", "edge")};
        for (std::size_t i = 0; i < states.size(); ++i) {
            rotation.steps.push_back(stepOf(places[i % places.size()], "Staging", states[i]));
        }
        // push_back copies the rotation, so its steps have to be filled in before this line.
        document.rotations.push_back(rotation);
    }
};

TEST(RotationSheetContent, AMissingRotationShowsOnlyItsSentence) {
    World world({RotationStepState::pending});
    // A random ID matches no rotation, although the document holds one. The view then reports it
    // missing and shows none of the four actions.
    const R::View view = R::build(world.document, UUID::random(), false);
    EXPECT_TRUE(view.isMissing);
    EXPECT_FALSE(view.showsDeliver);
    EXPECT_FALSE(view.showsCancel);
    EXPECT_FALSE(view.showsRevoke);
    EXPECT_FALSE(view.showsComplete);
}

TEST(RotationSheetContent, TheApprovalsNoteCountsTheSteps) {
    // rfind with start position 0 can match only at the beginning, so a result of 0 means the note
    // starts with this text. The later checks use find because they look for the count inside the
    // note.
    EXPECT_EQ(R::approvalsNote(1).rfind("Each destination raises its own approval prompt naming "
                                        "its own destination. This is 1 approval, not one: ",
                                        0),
              0u);
    EXPECT_NE(R::approvalsNote(3).find("This is 3 approvals, not one: "), std::string::npos);
    // Zero takes the plural, like three; only one approval is singular.
    EXPECT_NE(R::approvalsNote(0).find("This is 0 approvals, not one: "), std::string::npos);
    World none({});
    EXPECT_TRUE(R::build(none.document, none.rotation().id, false).steps.empty());
}

TEST(RotationSheetContent, StepRowsCarryTheirLookDividerAndPosition) {
    World world({RotationStepState::verified, RotationStepState::failed,
                 RotationStepState::pending});
    // Only the middle step gets a failure text, so the checks below can tell a row with one from a
    // row without.
    world.rotation().steps[1].failure = "GitHub refused the write.";
    const R::View view = R::build(world.document, world.rotation().id, false);
    ASSERT_EQ(view.steps.size(), 3u);
    // A divider separates a row from the one above it, so the first row has none.
    EXPECT_FALSE(view.steps[0].hasDivider);
    EXPECT_TRUE(view.steps[1].hasDivider);
    EXPECT_EQ(view.steps[0].symbol, "checkmark.circle.fill");
    EXPECT_EQ(view.steps[0].tone, R::Tone::success);
    EXPECT_EQ(view.steps[1].symbol, "exclamationmark.circle.fill");
    EXPECT_EQ(view.steps[1].tone, R::Tone::danger);
    EXPECT_EQ(view.steps[1].stateLabel, "Failed");
    EXPECT_EQ(view.steps[1].failure, "GitHub refused the write.");
    EXPECT_EQ(view.steps[2].symbol, "circle");
    EXPECT_EQ(view.steps[2].tone, R::Tone::muted);
    EXPECT_FALSE(view.steps[2].failure.has_value());
    // The spoken position counts from one: index 1 of three steps reads "Step 2 of 3".
    EXPECT_EQ(view.steps[1].accessibleName,
              "Step 2 of 3: " + view.steps[1].title + ", Failed");
    // The verified step is passed over and the failed GitHub step is next, ahead of the pending
    // one behind it. The check for "octo/site" below proves that without relying on the
    // projection.
    EXPECT_EQ(view.nextLine,
              "Next: " + *R::projection(world.document, world.rotation().id)->nextStepTitle + ".");
    EXPECT_NE(view.nextLine->find("octo/site"), std::string::npos);
}

TEST(RotationSheetContent, TheButtonsFollowTheWalk) {
    struct Case {
        std::vector<RotationStepState> steps;
        RotationState state;
        bool deliver, cancel, revoke, providerBlock, complete, succeeds;
    };
    using S = RotationStepState;
    // Deliver needs a step that is still open, cancel an unfinished rotation, and revoke stays
    // shown from delivered onwards. The provider block joins once the old credential is revoked
    // locally, and completion is offered in that state alone.
    const std::vector<Case> cases = {
        {{S::pending, S::pending}, RotationState::preparing, true, true, false, false, false, false},
        {{S::verified, S::verified}, RotationState::delivered, false, false, true, false, false,
         false},
        {{S::verified, S::verified}, RotationState::oldRevokedLocally, false, false, true, true,
         true, false},
        {{S::verified, S::verified}, RotationState::completed, false, false, true, true, false,
         true},
        {{S::delivered, S::pending}, RotationState::cancelled, true, false, false, false, false,
         true},
    };
    for (const Case& c : cases) {
        World world(c.steps, c.state);
        const R::View view = R::build(world.document, world.rotation().id, false);
        // The state's number is printed on failure because the loop would not otherwise tell which
        // case broke.
        EXPECT_EQ(view.showsDeliver, c.deliver) << static_cast<int>(c.state);
        EXPECT_EQ(view.showsCancel, c.cancel) << static_cast<int>(c.state);
        EXPECT_EQ(view.showsRevoke, c.revoke) << static_cast<int>(c.state);
        EXPECT_EQ(view.showsProviderBlock, c.providerBlock) << static_cast<int>(c.state);
        EXPECT_EQ(view.showsComplete, c.complete) << static_cast<int>(c.state);
        EXPECT_EQ(view.chipSucceeds, c.succeeds) << static_cast<int>(c.state);
        // A reason for the block is present exactly when revoke is not shown, so the two can be
        // checked against one column.
        EXPECT_EQ(view.blockedReason.has_value(), !c.revoke) << static_cast<int>(c.state);
    }

    World working({S::pending});
    // The last argument says that work is running. The step is pending and delivery is open, yet
    // the broker buttons are disabled.
    const R::View view = R::build(working.document, working.rotation().id, true);
    EXPECT_EQ(view.deliverTitle, "Delivering\u2026");
    EXPECT_FALSE(view.brokerButtonsEnabled);
}

TEST(RotationSheetContent, TheIssuerPageOrItsFallbackNotice) {
    // The vault item names no provider, so there is neither a button nor a page, even with the
    // full catalog.
    World unknown({RotationStepState::verified}, RotationState::oldRevokedLocally, std::nullopt);
    auto card = R::projection(unknown.document, unknown.rotation().id);
    ASSERT_TRUE(card.has_value());
    EXPECT_FALSE(R::build(unknown.document, unknown.rotation().id, false).promptIsButton);
    EXPECT_FALSE(R::providerPage(*card, ServiceCatalog::current()).has_value());

    World known({RotationStepState::verified}, RotationState::oldRevokedLocally);
    card = R::projection(known.document, known.rotation().id);
    EXPECT_TRUE(R::build(known.document, known.rotation().id, false).promptIsButton);
    const auto page = R::providerPage(*card, ServiceCatalog::current());
    ASSERT_TRUE(page.has_value());
    const auto row = ServiceCatalog::current().provider("openai");
    ASSERT_TRUE(row.has_value());
    // The address and its notice are compared only if the catalog lists a page for this provider;
    // otherwise this part of the test checks nothing further.
    if (row->tokenSourceURL) {
        EXPECT_EQ(page->url, row->tokenSourceURL->absoluteString());
        EXPECT_EQ(page->notice, "Opened OpenAI's credential page. Quorvane has not revoked the "
                                "old credential there and will not on this path.");
    }

    // An issuer the catalog has no page for: nothing opens, the notice says so.
    ServiceCatalog empty;
    // The card is the same as above, so only the catalog differs. A known issuer without a page
    // still gives a result that carries the notice but no address, unlike an unknown issuer, which
    // gives no result at all.
    const auto fallback = R::providerPage(*card, empty);
    ASSERT_TRUE(fallback.has_value());
    EXPECT_FALSE(fallback->url.has_value());
    EXPECT_EQ(fallback->notice, "Revoke at OpenAI \u2197 \u2014 Quorvane has not revoked it "
                                "there and will not on this path.");
}

}  // namespace rotation_sheet_content_tests
}  // namespace quorvane
