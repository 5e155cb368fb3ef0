/*
 * Pins the value type that says where a disclosed secret goes: the texts each destination yields,
 * its JSON form and the sentence put to the owner at authentication. The tests build no fixture
 * and share no state. Decoding is checked by two routes that answer an unknown text differently:
 * fromRawValue gives an empty optional, while nlohmann::json throws DecodingError.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/disclosure/HumanDisclosureDestination.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {
namespace human_disclosure_destination_tests {

TEST(HumanDisclosureDestinationTest, EachCaseFixesItsTexts) {
    struct Row {
        HumanDisclosureDestination destination;
        const char* rawValue;
        const char* title;
        const char* operation;
        AuditDecision success;
    };
    // The rows stand in the order of allCases and are matched to it by index, so a new destination
    // needs its row at the same position.
    const Row rows[] = {
        {HumanDisclosureDestination::onScreen, "onScreen", "Reveal on screen", "vault.human.reveal",
         AuditDecision::humanRevealed},
        {HumanDisclosureDestination::clipboard, "clipboard", "Copy to clipboard",
         "vault.human.copy", AuditDecision::humanCopied},
        {HumanDisclosureDestination::attachmentOnScreen, "attachmentOnScreen", "Show attachment",
         "vault.human.attachment.reveal", AuditDecision::humanRevealed},
    };
    const auto& all = HumanDisclosureDestination::allCases();
    // This has to be an ASSERT: the loop runs over allCases but indexes rows, so a longer list
    // would read past the array.
    ASSERT_EQ(all.size(), std::size(rows));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(all[i], row.destination) << "the cases keep their order";
        EXPECT_EQ(row.destination.rawValue(), row.rawValue);
        EXPECT_EQ(row.destination.title(), row.title);
        EXPECT_EQ(row.destination.operation(), row.operation);
        // Both on-screen destinations record humanRevealed; only the operation text tells a field
        // from an attachment in the records.
        EXPECT_EQ(row.destination.successDecision(), row.success);
        EXPECT_EQ(HumanDisclosureDestination::fromRawValue(row.rawValue), row.destination);

        nlohmann::json encoded = row.destination;
        EXPECT_EQ(encoded, row.rawValue);
        HumanDisclosureDestination decoded = HumanDisclosureDestination::onScreen;
        encoded.get_to(decoded);
        EXPECT_EQ(decoded, row.destination);
    }
}

TEST(HumanDisclosureDestinationTest, OnlyTheExactRawValuesDecode) {
    // Near misses in case, outer spaces and emptiness are refused, so decoding neither trims nor
    // folds case.
    for (const char* text :
         {"OnScreen", "onscreen", " clipboard", "clipboard ", "", "pasteboard"}) {
        EXPECT_FALSE(HumanDisclosureDestination::fromRawValue(text)) << text;
        HumanDisclosureDestination decoded = HumanDisclosureDestination::onScreen;
        EXPECT_THROW(nlohmann::json(text).get_to(decoded), DecodingError) << text;
    }
    HumanDisclosureDestination decoded = HumanDisclosureDestination::onScreen;
    // A JSON value of the wrong type gives the same DecodingError as an unknown text, not the JSON
    // library's own type error.
    EXPECT_THROW(nlohmann::json(1).get_to(decoded), DecodingError);
}

TEST(HumanDisclosureDestinationTest, TheAuthenticationReasonNamesTheFieldOnlyWhenThereIsOne) {
    const HumanDisclosureDestination onScreen = HumanDisclosureDestination::onScreen;
    EXPECT_EQ(onScreen.authenticationReason("Stripe live key", std::nullopt),
              "Reveal on screen: Stripe live key");
    // An empty field name counts as no field, so no dash is left dangling.
    EXPECT_EQ(onScreen.authenticationReason("Stripe live key", std::string()),
              "Reveal on screen: Stripe live key");
    EXPECT_EQ(onScreen.authenticationReason("Stripe live key", std::string("API Key")),
              "Reveal on screen: Stripe live key \u2014 API Key");
    // An empty item label is not treated that way: it stays in place, which leaves two spaces
    // before the dash.
    EXPECT_EQ(HumanDisclosureDestination(HumanDisclosureDestination::clipboard)
                  .authenticationReason("", std::string("Token")),
              "Copy to clipboard:  \u2014 Token");
}

}  // namespace human_disclosure_destination_tests
}  // namespace quorvane
