/*
 * Checks how a stored region identifier becomes the label and host line shown for a connection.
 * The identifier is first resolved against the provider's regions, and a label is given only if
 * the provider has at least two. The first two tests pass hand-made providers, while the last
 * takes its rows from the compiled catalog and checks the overload that needs nothing but a
 * connection.
 */
#include "QuorvanePresentation/projections/ProviderRegionChoice.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/metadata/Connections.hpp"

namespace quorvane {
namespace provider_region_choice_tests {

using Text = std::optional<std::string>;

// The address is dereferenced without a check, so the literal must stay one that parses.
ProviderRegion region(std::string id, std::string label, std::string host) {
    return {std::move(id), std::move(label), std::move(host),
            *URL::parse("https://docs.example.com/regions")};
}

// The tests differ in the regions they pass, whose number and order matter: the first is the
// primary.
CatalogProvider providerWith(std::vector<ProviderRegion> regions) {
    CatalogProvider provider;
    provider.id = "regional";
    provider.name = "Regional";
    provider.regions = std::move(regions);
    return provider;
}

TEST(ProviderRegionChoice, ARegionIsLabelledOnlyWhereThereIsAChoice) {
    const auto two = providerWith({region("us", "US region", "api.us.example.com"),
                                   region("eu", "EU region", "api.eu.example.com")});
    const auto one = providerWith({region("us", "US region", "api.us.example.com")});
    const auto none = providerWith({});
    // Holds a pointer to one of the three providers above, which must outlive the table. The last
    // three fields are expected results, and an empty optional means that nothing is shown.
    struct Case {
        const CatalogProvider* provider;
        Text regionID;
        Text region;
        Text label;
        Text hostLine;
    };
    const Case cases[] = {
        // No stored region is the documented primary, the first.
        {&two, std::nullopt, "us", "US region", "US region \u00B7 api.us.example.com"},
        {&two, "eu", "eu", "EU region", "EU region \u00B7 api.eu.example.com"},
        // Never shown as another region: not the primary, not a near match.
        {&two, "ap", std::nullopt, "Unknown region", "Unknown region"},
        {&two, "EU", std::nullopt, "Unknown region", "Unknown region"},
        {&two, " eu", std::nullopt, "Unknown region", "Unknown region"},
        {&two, "", std::nullopt, "Unknown region", "Unknown region"},
        // One region is still resolved, but never named.
        {&one, std::nullopt, "us", std::nullopt, std::nullopt},
        {&one, "us", "us", std::nullopt, std::nullopt},
        {&one, "eu", std::nullopt, std::nullopt, std::nullopt},
        {&none, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {&none, "us", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The placeholder tells a missing identifier from a stored empty one in the trace, as the
        // two expect different results.
        SCOPED_TRACE(std::to_string(c.provider->regions.size()) + " regions, id " +
                     c.regionID.value_or("(none)"));
        const auto resolved = ProviderRegionChoice::region(c.regionID, *c.provider);
        // The conversion to Text gives both branches a common type, so an unresolved region
        // compares equal to an empty expected one.
        EXPECT_EQ(resolved ? Text(resolved->id) : std::nullopt, c.region);
        EXPECT_EQ(ProviderRegionChoice::label(c.regionID, *c.provider), c.label);
        EXPECT_EQ(ProviderRegionChoice::hostLine(c.regionID, *c.provider), c.hostLine);
    }
}

// Each line feed or carriage return becomes a space and nothing is trimmed, so the host's trailing
// carriage return leaves a space at the end of the host line.
TEST(ProviderRegionChoice, ALabelWithALineFeedStaysOnOneLine) {
    const auto provider = providerWith({region("us", "US\nregion", "api.us.example.com\r"),
                                        region("eu", "EU region", "api.eu.example.com")});
    EXPECT_EQ(ProviderRegionChoice::label(std::nullopt, provider), "US region");
    EXPECT_EQ(ProviderRegionChoice::hostLine("us", provider),
              "US region \u00B7 api.us.example.com ");
}

// Expected labels are read from the catalog row, so rewording a region does not break the test. It
// does need mailgun to keep at least two regions, which is asserted before they are indexed.
TEST(ProviderRegionChoice, AConnectionIsLabelledFromTheProgramsCatalog) {
    Connection connection;
    connection.provider = Provider::mailgun;
    const auto row = ServiceCatalog::current().provider("mailgun");
    ASSERT_TRUE(row);
    ASSERT_GE(row->regions.size(), 2u);
    EXPECT_EQ(ProviderRegionChoice::label(connection), row->regions[0].label);
    connection.region = row->regions[1].id;
    EXPECT_EQ(ProviderRegionChoice::label(connection), row->regions[1].label);
    // With equal labels the two checks above could not tell the regions apart.
    EXPECT_NE(row->regions[1].label, row->regions[0].label);
    connection.region = "nowhere";
    EXPECT_EQ(ProviderRegionChoice::label(connection), "Unknown region");

    // Whatever the catalog holds: a provider without a row has no label, one with a row
    // the label of its regions.
    for (const auto provider : Provider::allCases()) {
        SCOPED_TRACE(provider.rawValue());
        connection.provider = provider;
        // The connection still holds the unknown region from above. It is cleared so that both
        // overloads resolve the same missing identifier.
        connection.region = std::nullopt;
        const auto found = ServiceCatalog::current().provider(provider.rawValue());
        EXPECT_EQ(ProviderRegionChoice::label(connection),
                  found ? ProviderRegionChoice::label(std::nullopt, *found) : std::nullopt);
    }
}

}  // namespace provider_region_choice_tests
}  // namespace quorvane
