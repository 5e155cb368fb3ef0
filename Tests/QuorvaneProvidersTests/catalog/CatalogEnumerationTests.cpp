/*
 * Fixes the texts of the catalog enumerations and how strictly they are read back. Shared helpers
 * walk a list of cases beside a list of expected texts, checking raw values through the parser and
 * JSON, and labels where they are tested. The remaining tests cover near misses, which the parsers
 * answer with an empty result and JSON reading with a DecodingError, and the yes-or-no rules
 * attached to some cases.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane {
namespace catalog_enumeration_tests {

using json = nlohmann::json;

// Checks an enumeration's raw values (and labels) case by case, the declaration order of
// its cases, and that each raw value reads back through the parser and JSON.
template <typename E, typename Parse>
void expectRawValues(const std::vector<E>& cases, const std::vector<std::string>& raws,
                     Parse parse) {
    // Guards the indexing below. A fatal assertion leaves only this helper, so the calling test
    // goes on to its next enumeration.
    ASSERT_EQ(cases.size(), raws.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Adds the raw text to each failure message in this round, since the line number alone
        // would not tell which case failed.
        SCOPED_TRACE(raws[i]);
        EXPECT_EQ(rawValue(cases[i]), raws[i]);
        // An empty parse result compares unequal to the case, so a refused text fails here without
        // being dereferenced.
        EXPECT_EQ(parse(raws[i]), cases[i]);
        // Compares the serialized texts, so a case must be written as a JSON string, such as
        // "backend-cloud" in quotes, and not as a number.
        EXPECT_EQ(json(cases[i]).dump(), json(raws[i]).dump());
        EXPECT_EQ(json(raws[i]).get<E>(), cases[i]);
    }
}

template <typename E>
void expectLabels(const std::vector<E>& cases, const std::vector<std::string>& labels) {
    // Labels are checked in one direction only, as they are for display: Coming soon is a label,
    // and reading it as a raw value must fail.
    ASSERT_EQ(cases.size(), labels.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(label(cases[i]), labels[i]);
    }
}

template <typename E, std::size_t N>
std::vector<E> listed(const std::array<E, N>& cases) {
    // The helpers deduce E from a vector parameter, which an array would not match. Its iterators
    // are not values of E, so the braces select the range constructor.
    return {cases.begin(), cases.end()};
}

TEST(CatalogEnumerations, RawValuesAndLabelsAreTheFixedTexts) {
    // Position matters: the i-th text belongs to the i-th case in the array. Reordering the array,
    // or adding a case to it without a text here, fails the test.
    expectRawValues(listed(allCatalogCategoryIDs),
                    {"build", "ai", "code", "backend", "backend-cloud", "cloud-secrets", "deploy",
                     "secure", "connect", "observe", "monetize"},
                    catalogCategoryIDFromRawValue);
    EXPECT_EQ(id(CatalogCategoryID::backendCloud), "backend-cloud");

    expectRawValues(listed(allCatalogAvailabilities), {"available", "coming-soon", "requested"},
                    catalogAvailabilityFromRawValue);
    expectLabels(listed(allCatalogAvailabilities), {"Available", "Coming soon", "Requested"});

    expectRawValues(
        listed(allDiscoveryTags),
        {"Backend & Cloud", "Frontend & Deployment", "Payments", "AI & LLM", "Email",
         "Authentication & Security", "Storage & Media", "Automation & Workflows",
         "Analytics & Telemetry", "Project Management", "SMS & Voice", "Design & UI Components"},
        discoveryTagFromRawValue);

    expectRawValues(listed(allCatalogAccents),
                    {"violet", "cyan", "blue", "amber", "lime", "rose", "mint", "slate"},
                    catalogAccentFromRawValue);

    expectRawValues(listed(allCapabilityTracks), {"secrets", "rotation", "billing", "usage"},
                    capabilityTrackFromRawValue);
    // The rotation track is labelled with a verb, the others with nouns.
    expectLabels(listed(allCapabilityTracks), {"Secrets", "Rotate", "Billing", "Usage"});

    expectRawValues(listed(allCapabilityStatuses), {"available", "guided", "external", "planned"},
                    capabilityStatusFromRawValue);
    expectLabels(listed(allCapabilityStatuses), {"Available", "Guided", "External", "Planned"});

    // This list is written by hand, unlike the arrays used around it, so a new case goes unchecked
    // until it is added here and to both text lists.
    const std::vector<SecretValueRetrievability> retrievabilities = {
        SecretValueRetrievability::yes, SecretValueRetrievability::metadataOnly,
        SecretValueRetrievability::oneTime, SecretValueRetrievability::mixed};
    expectRawValues(retrievabilities, {"yes", "metadata-only", "one-time", "mixed"},
                    secretValueRetrievabilityFromRawValue);
    expectLabels(retrievabilities,
                 {"Value readable by authorized callers", "Metadata only; value never returned",
                  "Shown once by the provider", "Mixed by endpoint"});

    expectRawValues(listed(allCatalogTrustClasses),
                    {"ordinary", "billing", "production-affecting", "admin"},
                    catalogTrustClassFromRawValue);
    expectLabels(listed(allCatalogTrustClasses),
                 {"Ordinary", "Billing data", "Production-affecting", "Admin"});

    expectRawValues(listed(allCatalogManagedAppAvailabilities), {"pending", "registered"},
                    catalogManagedAppAvailabilityFromRawValue);
}

TEST(CatalogEnumerations, ARawValueMatchesOnlyExactly) {
    // Each text misses backend-cloud by one kind of change: letter case, separator, or a space at
    // either end. The empty text must not match either.
    for (std::string_view text : {"Backend-Cloud", "backend_cloud", "backendCloud",
                                  "backend-cloud ", " backend-cloud", "BACKEND-CLOUD", ""}) {
        EXPECT_FALSE(catalogCategoryIDFromRawValue(text)) << text;
    }
    // A tag's case name is not its raw value; only the display text is.
    EXPECT_FALSE(discoveryTagFromRawValue("aiAndLLM"));
    EXPECT_FALSE(discoveryTagFromRawValue("ai & llm"));
    EXPECT_EQ(discoveryTagFromRawValue("AI & LLM"), DiscoveryTag::aiAndLLM);
    // Case names are refused here too: the raw value is coming-soon, not comingSoon.
    EXPECT_FALSE(catalogAvailabilityFromRawValue("comingSoon"));
    EXPECT_FALSE(catalogTrustClassFromRawValue("productionAffecting"));
    EXPECT_FALSE(secretValueRetrievabilityFromRawValue("metadataOnly"));
    EXPECT_FALSE(capabilityStatusFromRawValue("Planned"));
}

TEST(CatalogEnumerations, AnUnknownRawValueFailsToRead) {
    // The parsers return an empty result for an unknown text, but a JSON read has to produce a
    // case, so it throws instead.
    EXPECT_THROW(json("backendCloud").get<CatalogCategoryID>(), DecodingError);
    EXPECT_THROW(json("aiAndLLM").get<DiscoveryTag>(), DecodingError);
    // A number and a null must raise the same DecodingError as an unknown string, so callers need
    // to handle one error type only.
    EXPECT_THROW(json(1).get<CatalogAccent>(), DecodingError);
    EXPECT_THROW(json(nullptr).get<CapabilityTrack>(), DecodingError);
    // Available is this status's label; its raw value is the lower-case available.
    EXPECT_THROW(json("Available").get<CapabilityStatus>(), DecodingError);
    EXPECT_THROW(json("one_time").get<SecretValueRetrievability>(), DecodingError);
    EXPECT_THROW(json("Admin").get<CatalogTrustClass>(), DecodingError);
    EXPECT_THROW(json("Coming soon").get<CatalogAvailability>(), DecodingError);
    EXPECT_THROW(json("Pending").get<CatalogManagedApp::Availability>(), DecodingError);
}

TEST(CatalogEnumerations, PredicatesFollowTheCase) {
    EXPECT_TRUE(offersConnect(CatalogAvailability::available));
    EXPECT_FALSE(offersConnect(CatalogAvailability::comingSoon));
    EXPECT_FALSE(offersConnect(CatalogAvailability::requested));

    // The two answers are separate columns because they do not follow from each other: billing
    // shows a chip and may still be allowed automatically, while admin shows one and may not.
    struct Case {
        CatalogTrustClass trust;
        bool showsChip;
        bool isAutoAllowable;
    };
    // Ordinary is the only class without a chip, and admin the only one that is not
    // auto-allowable. A new trust class needs a row here to be covered.
    const Case cases[] = {
        {CatalogTrustClass::ordinary, false, true},
        {CatalogTrustClass::billing, true, true},
        {CatalogTrustClass::productionAffecting, true, true},
        {CatalogTrustClass::admin, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.trust));
        EXPECT_EQ(showsChip(c.trust), c.showsChip);
        EXPECT_EQ(isAutoAllowable(c.trust), c.isAutoAllowable);
    }
}

}  // namespace catalog_enumeration_tests
}  // namespace quorvane
