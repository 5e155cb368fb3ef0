/*
 * Pins how a partner catalog becomes a list of offers and how an offer turns a referral code into
 * a claim address. The decoding tests start from a valid entry, change one thing and look at which
 * ids survive and in what order. Damage is kept as small as possible: an unusable body gives an
 * empty list, a bad required field drops its own entry, and a bad terms address drops only that
 * address. A claim address is given only when both the code and the template pass their checks.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePresentation/account/PartnerOffer.hpp"

namespace quorvane {
namespace partner_offer_tests {

// Valid as it stands and varied only by id, so a test can break one field and know that field is
// the cause.
nlohmann::json entry(const std::string& id) {
    return {{"id", id},
            {"partner", "Acme Hosting"},
            {"title", "Three months free"},
            {"description", "Free hosting for new teams."},
            {"claimUrlTemplate", "https://acme.example.com/claim?ref={ref}"},
            {"termsUrl", "https://acme.example.com/terms"},
            {"category", "hosting"}};
}

std::vector<PartnerOffer> decoded(const nlohmann::json& body) {
    return PartnerOffer::decode(platform::asBytes(body.dump()));
}

// Passes the text on untouched, so input that is not JSON can reach decode. Call it with a
// std::string: a bare literal converts equally well to either overload's parameter and would not
// compile.
std::vector<PartnerOffer> decoded(const std::string& body) {
    return PartnerOffer::decode(platform::asBytes(body));
}

std::vector<std::string> idsOf(const std::vector<PartnerOffer>& offers) {
    std::vector<std::string> ids;
    for (const auto& offer : offers) {
        ids.push_back(offer.id);
    }
    return ids;
}

TEST(PartnerOffer, DecodesACatalogEntryTrimmedWithUnknownKeysIgnored) {
    nlohmann::json offer = entry("acme");
    offer["title"] = "  Three months free \n";
    offer["extra"] = 12;
    const auto offers = decoded(nlohmann::json{{"offers", {offer}}, {"version", 2}});
    ASSERT_EQ(offers.size(), 1u);
    // The title's outer spaces and newline are gone, and neither the extra key nor the version
    // beside the list has any effect.
    EXPECT_EQ(offers[0], (PartnerOffer{"acme", "Acme Hosting", "Three months free",
                                       "Free hosting for new teams.", "hosting",
                                       "https://acme.example.com/claim?ref={ref}",
                                       "https://acme.example.com/terms"}));
}

TEST(PartnerOffer, UnusableBodiesGiveNoOffers) {
    // The number comes after two good entries, so decode must also give up the offers it could
    // have read before reaching it.
    nlohmann::json third = {entry("a"), entry("b"), 7, entry("d")};
    // The bodies run from a well-formed but empty catalog, through lists in the wrong place, to
    // text that does not parse. None may throw, since an exception would end the test before the
    // later rows.
    const std::string bodies[] = {
        R"({"offers":[]})",
        R"({"catalog":[]})",
        nlohmann::json::array({entry("a")}).dump(),
        "not json",
        "",
        R"({"offers":{"id":"a"}})",
        R"("offers")",
        // One element that is not an object empties the whole catalog.
        nlohmann::json{{"offers", third}}.dump(),
    };
    for (const auto& body : bodies) {
        EXPECT_TRUE(decoded(body).empty()) << body;
    }
}

TEST(PartnerOffer, AtMostTheFirst48EntriesAreExamined) {
    nlohmann::json offers = nlohmann::json::array();
    for (int index = 0; index < 60; ++index) {
        offers.push_back(entry("offer-" + std::to_string(index)));
    }
    std::vector<std::string> first48;
    for (int index = 0; index < 48; ++index) {
        first48.push_back("offer-" + std::to_string(index));
    }
    EXPECT_EQ(idsOf(decoded(nlohmann::json{{"offers", offers}})), first48);

    // A skipped entry among the first 48 is not replaced by the 49th.
    offers[5]["title"] = "   ";
    const auto kept = idsOf(decoded(nlohmann::json{{"offers", offers}}));
    // Of the 48 entries examined, offer-5 is dropped and 47 remain. If the limit counted kept
    // offers instead, offer-48 would be the last one here and the size would be 48.
    EXPECT_EQ(kept.size(), 47u);
    EXPECT_EQ(kept.back(), "offer-47");
}

TEST(PartnerOffer, ABadEntryCostsOnlyItselfAndABadTermsAddressOnlyTheTerms) {
    // This character takes two bytes in UTF-8, so 300 of them make 600 bytes. That is accepted and
    // 602 bytes are not, although 301 characters would pass a limit of 600 characters: the length
    // is counted in bytes.
    const std::string twoByte = "\u00E9";
    std::string description300, description301;
    for (int index = 0; index < 300; ++index) {
        description300 += twoByte;
    }
    description301 = description300 + twoByte;

    const struct {
        std::string label;
        // Edits a fresh valid entry in place, so a row differs from a good entry by one change
        // only.
        std::function<void(nlohmann::json&)> change;
        // When this is false the entry is missing from the result, so the row's terms and category
        // are not looked at.
        bool kept;
        // No value on a kept row means the offer survives without a terms address, as it does for
        // an http address, a value that is not a string, and text that is not an address.
        std::optional<std::string> terms;
        // A missing or blank category does not cost the entry; it is read as "partner".
        std::string category;
    } rows[] = {
        {"blank title", [](auto& e) { e["title"] = " \t\n"; }, false, {}, ""},
        {"id of 65 bytes", [](auto& e) { e["id"] = std::string(65, 'x'); }, false, {}, ""},
        {"id of 64 bytes", [](auto& e) { e["id"] = std::string(64, 'x'); }, true,
         "https://acme.example.com/terms", "hosting"},
        {"partner a number", [](auto& e) { e["partner"] = 3; }, false, {}, ""},
        {"no claim template", [](auto& e) { e.erase("claimUrlTemplate"); }, false, {}, ""},
        {"600-byte description", [&](auto& e) { e["description"] = description300; }, true,
         "https://acme.example.com/terms", "hosting"},
        {"602-byte description",
         [&](auto& e) { e["description"] = description301; },
         false,
         {},
         ""},
        {"no category", [](auto& e) { e.erase("category"); }, true,
         "https://acme.example.com/terms", "partner"},
        {"blank category", [](auto& e) { e["category"] = " "; }, true,
         "https://acme.example.com/terms", "partner"},
        {"http terms", [](auto& e) { e["termsUrl"] = "http://acme.example.com/terms"; }, true,
         std::nullopt, "hosting"},
        {"terms not a string", [](auto& e) { e["termsUrl"] = true; }, true, std::nullopt,
         "hosting"},
        {"terms not an address", [](auto& e) { e["termsUrl"] = "terms page"; }, true, std::nullopt,
         "hosting"},
    };
    for (const auto& row : rows) {
        nlohmann::json changed = entry("changed");
        row.change(changed);
        // The good neighbours on both sides show that a bad entry neither stops the decoding nor
        // disturbs the order.
        const auto offers =
            decoded(nlohmann::json{{"offers", {entry("before"), changed, entry("after")}}});
        if (!row.kept) {
            EXPECT_EQ(idsOf(offers), (std::vector<std::string>{"before", "after"})) << row.label;
            continue;
        }
        // Guards the indexing below: with all three kept, the changed entry is at position 1.
        ASSERT_EQ(offers.size(), 3u) << row.label;
        EXPECT_EQ(offers[1].termsURL, row.terms) << row.label;
        EXPECT_EQ(offers[1].category, row.category) << row.label;
    }
}

TEST(PartnerOffer, ClaimAddressesCarryOnlyAWellFormedCode) {
    // A copy, so that replacing the template leaves the sample itself alone.
    PartnerOffer offer = PartnerOffer::sample();
    offer.claimURLTemplate = "https://acme.example.com/r/{ref}?again={ref}";
    // Each {ref} in the template is replaced, in the path as well as in the query.
    EXPECT_EQ(offer.claimURL("QRV2026A"), "https://acme.example.com/r/QRV2026A?again=QRV2026A");

    // Codes are taken exactly as given, with no trimming or upper-casing, so a lower-case letter
    // or a trailing newline is refused. Three characters are too few and seventeen too many, while
    // the four of "ABCD" below pass.
    for (const std::string code :
         {"QRv2026A", "QRV", "ABCDEFGHIJKLMNOPQ", "QRV 2026", "QRV-2026", "", "QRV2026A\n"}) {
        EXPECT_EQ(offer.claimURL(code), std::nullopt) << code;
    }
    const struct {
        std::string claimTemplate;
        std::optional<std::string> expected;
    } templates[] = {
        {"https://acme.example.com/claim?ref={ref}", "https://acme.example.com/claim?ref=ABCD"},
        {"http://acme.example.com/claim?ref={ref}", std::nullopt},
        {"HTTPS://acme.example.com/claim?ref={ref}", std::nullopt},
        {"https://acme.example.com/claim", std::nullopt},
        {"https://user:pw@acme.example.com/{ref}", std::nullopt},
        {"https://user@acme.example.com/{ref}", std::nullopt},
        {"https:///{ref}", std::nullopt},
        {"https://acme.example.com/{ref} x", std::nullopt},
    };
    // The code is good in every row, so the template alone decides. It must start with a
    // lower-case https, name a host, hold {ref}, and have no user part and no space.
    for (const auto& row : templates) {
        offer.claimURLTemplate = row.claimTemplate;
        EXPECT_EQ(offer.claimURL("ABCD"), row.expected) << row.claimTemplate;
    }
}

TEST(PartnerOffer, TheSampleOfferIsAClaimableExampleOffer) {
    const PartnerOffer& sample = PartnerOffer::sample();
    EXPECT_EQ(sample.id, "sample-partner");
    EXPECT_EQ(sample.partner, "Example Partner");
    EXPECT_EQ(sample.title, "Two months free on any paid plan");
    EXPECT_EQ(sample.category, "sample");
    EXPECT_TRUE(sample.claimURLTemplate.ends_with("/signup?utm_source=quorvane&ref={ref}"));
    const auto claim = sample.claimURL("QRV2026");
    // claimURL checks the sample like any other offer, so getting an address proves that its
    // template is usable. The assertion also guards the dereference below.
    ASSERT_TRUE(claim);
    EXPECT_TRUE(claim->starts_with("https://partner.example.com/signup?")) << *claim;
    EXPECT_EQ(sample.termsURL, "https://partner.example.com/terms");
}

}  // namespace partner_offer_tests
}  // namespace quorvane
