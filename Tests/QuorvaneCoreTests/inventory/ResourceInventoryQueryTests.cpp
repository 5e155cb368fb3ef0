/*
 * Covers the path of a resource search, from the query a caller writes to the page of rows it gets
 * back. Reading a query from JSON checks types; validated then trims the text, checks it and the
 * limit, and returns the adjusted query. Rows are built from cached records plus what the search
 * found out about them, such as staleness and bound environments. Pages are written to JSON and
 * read back to show that nothing is lost and that absent members stay absent.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/inventory/ResourceInventoryQuery.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {
namespace resource_inventory_query_tests {

using json = nlohmann::json;
using quorvane::testing::errorOf;

// The text must be a well-formed UUID, because the parsed optional is dereferenced without a
// check.
UUID id(const char* text) {
    return *UUID::parse(text);
}

TEST(ResourceInventory, SearchableKindsAreTheInventoryKindsByWireName) {
    std::vector<std::string> names;
    // The order is compared too: kinds are expected alphabetically by wire name, so a new
    // searchable kind has its place in the list below.
    for (ResourceKind kind : ResourceInventory::searchableKinds()) {
        names.push_back(rawValue(kind));
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{
                  "actions_secret", "database", "deployment_project", "dns_record", "domain",
                  "environment_project", "environment_variable", "model", "organization", "product",
                  "repository", "site", "table", "worker_script", "worker_secret"}));
    // These are valid resource kinds that the search leaves out, so being a ResourceKind is not
    // enough to be searchable.
    EXPECT_FALSE(ResourceInventory::isSearchable(ResourceKind::account));
    EXPECT_FALSE(ResourceInventory::isSearchable(ResourceKind::balance));
    EXPECT_FALSE(ResourceInventory::isSearchable(ResourceKind::apiToken));
}

// One row of the validation table. The refusal is both the switch between the two outcomes and the
// exact message expected.
struct QueryCheck {
    std::string label;
    std::string text;
    std::int64_t limit;
    // Empty when the query is accepted.
    std::string refusal;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a parameter. Without
// it a failure would show the bytes of the struct.
void PrintTo(const QueryCheck& row, std::ostream* out) {
    *out << row.label;
}

class InventoryQueryValidation : public ::testing::TestWithParam<QueryCheck> {};

TEST_P(InventoryQueryValidation, ChecksTheTrimmedTextThenTheLimit) {
    const QueryCheck& row = GetParam();
    InventoryQuery query;
    query.text = row.text;
    query.limit = row.limit;
    // An accepted query must merely not throw; the values it returns are checked in a test of
    // their own.
    if (row.refusal.empty()) {
        EXPECT_NO_THROW(query.validated());
        return;
    }
    // The message is compared along with the error kind, since every refusal here is invalidInput
    // and the text alone tells them apart.
    const QuorvaneError error = errorOf([&] { query.validated(); });
    EXPECT_EQ(error.kind(), QuorvaneError::Kind::invalidInput);
    EXPECT_EQ(error.errorDescription(), row.refusal);
}

// Cases sit on both sides of each limit. The first has 128 bytes inside blanks, so it passes only
// if trimming comes before measuring. The row with 200 letters and a limit of 0 breaks both rules,
// and its message shows that the text is checked first.
INSTANTIATE_TEST_SUITE_P(
    Table, InventoryQueryValidation,
    ::testing::Values(QueryCheck{"128 bytes inside blanks", " \t" + std::string(128, 'a') + "\n ",
                                 1, ""},
                      QueryCheck{"129 bytes", std::string(129, 'a'), 1,
                                 "A resource search is at most 128 characters."},
                      // Bytes, not characters: 65 two-byte letters are 130 bytes.
                      QueryCheck{"65 two-byte letters",
                                 [] {
                                     std::string text;
                                     for (int i = 0; i < 65; ++i) {
                                         // Two bytes per letter in UTF-8, so the loop passes the
                                         // 128-byte limit with 65 letters.
                                         text += "\u00e9";
                                     }
                                     return text;
                                 }(),
                                 1, "A resource search is at most 128 characters."},
                      QueryCheck{"a control character", "api\u0001", 1,
                                 "A resource search cannot contain control characters."},
                      QueryCheck{"a format character", "api\u200Bkey", 1,
                                 "A resource search cannot contain control characters."},
                      QueryCheck{"a tab inside", "api\tkey", 1,
                                 "A resource search cannot contain control characters."},
                      QueryCheck{"a line feed inside", "api\nkey", 1,
                                 "A resource search cannot contain control characters."},
                      QueryCheck{"a line separator inside", "api\u2028key", 1,
                                 "A resource search cannot contain control characters."},
                      QueryCheck{"a no-break space inside", "api\u00A0key", 1, ""},
                      // 43 three-byte letters are 129 bytes; 42 and two letters are 128.
                      QueryCheck{"43 three-byte letters",
                                 [] {
                                     std::string text;
                                     for (int i = 0; i < 43; ++i) {
                                         text += "\u20AC";
                                     }
                                     return text;
                                 }(),
                                 1, "A resource search is at most 128 characters."},
                      QueryCheck{"128 bytes of three-byte letters",
                                 [] {
                                     // Two single-byte letters plus 42 times three bytes make
                                     // exactly 128, the longest text allowed.
                                     std::string text = "ab";
                                     for (int i = 0; i < 42; ++i) {
                                         text += "\u20AC";
                                     }
                                     return text;
                                 }(),
                                 1, ""},
                      QueryCheck{"the text before the limit", std::string(200, 'a'), 0,
                                 "A resource search is at most 128 characters."},
                      QueryCheck{"limit 0", "", 0, "A resource search returns at least one row."},
                      QueryCheck{"limit 1", "", 1, ""}));

TEST(InventoryQuery, ValidatingTrimsTheTextAndLowersTheLimit) {
    InventoryQuery query;
    query.text = "  api  ";
    // A limit that is too high is lowered to 100 without an error, whereas one below 1 is refused.
    query.limit = 500;
    const InventoryQuery checked = query.validated();
    EXPECT_EQ(checked.text, "api");
    EXPECT_EQ(checked.limit, 100);
    // Validation returns a new query and leaves this one as it was, so it can be changed and
    // checked again. The maximum itself passes unaltered.
    query.limit = 100;
    EXPECT_EQ(query.validated().limit, 100);
}

TEST(InventoryQuery, DescribesItselfInWords) {
    InventoryQuery query;
    // With no filter set the sentence does not come out empty but names the whole cache.
    EXPECT_EQ(query.description(), "every cached resource");
    query.projectID = id("11111111-0000-4000-8000-000000000001");
    EXPECT_EQ(query.description(), "in one project");
    // The project was set first yet appears fourth in the result: the order of the phrases is
    // fixed and does not follow the order of assignment. Ids are not spelled out, and the kind's
    // wire name loses its underscore.
    query.text = "api";
    query.provider = Provider::cloudflare;
    query.kind = ResourceKind::dnsRecord;
    query.environmentID = id("11111111-0000-4000-8000-000000000002");
    EXPECT_EQ(query.description(),
              "matching \"api\", on Cloudflare, of kind dns record, in one project, bound to one "
              "environment");
}

TEST(InventoryQuery, ReadsOnlyTheTypesAndLeavesTheChecksToValidation) {
    const json bare = InventoryQuery{}.toJSON();
    // A default query writes its empty text and its limit of 50, and leaves out the filters that
    // are not set.
    EXPECT_EQ(bare, json({{"text", ""}, {"limit", 50}}));
    // Unknown names for a provider or kind fail while reading, as they have no enum value to
    // become. Text and limit are both required and do not fall back to their defaults.
    EXPECT_ANY_THROW(InventoryQuery::fromJSON({{"text", ""}, {"limit", 5}, {"provider", "acme"}}));
    EXPECT_ANY_THROW(InventoryQuery::fromJSON({{"text", ""}, {"limit", 5}, {"kind", "galaxy"}}));
    EXPECT_ANY_THROW(InventoryQuery::fromJSON({{"text", ""}}));
    EXPECT_ANY_THROW(InventoryQuery::fromJSON({{"limit", 5}}));
    // The text is too long and the limit too low, but both have the right type, so reading
    // succeeds and validated throws later. A null provider reads as no filter.
    const InventoryQuery unchecked = InventoryQuery::fromJSON(
        {{"text", std::string(500, 'a')}, {"limit", 0}, {"provider", nullptr}});
    EXPECT_EQ(unchecked.limit, 0);
    EXPECT_FALSE(unchecked.provider);
    EXPECT_ANY_THROW(unchecked.validated());
    EXPECT_EQ(std::hash<InventoryQuery>{}(InventoryQuery::fromJSON(bare)),
              std::hash<InventoryQuery>{}(InventoryQuery{}));
}

TEST(InventoryRow, TakesTheRecordsFieldsAndTheSearchsFindings) {
    const UUID connection = id("ffffffff-0000-4000-8000-00000000000f");
    // A whole second, so the time survives being written as text.
    const Date fetched = std::chrono::system_clock::from_time_t(1772366405);
    // Only kind and parent vary between the two records, so the differences between the rows come
    // from these and from the search's arguments.
    const auto record = [&](ResourceKind kind, std::optional<ResourceParent> parent) {
        return *ResourceRecord::make(connection, Provider::render, kind, "Shop", "prj_1", parent,
                                     std::nullopt, {{"type", "web"}}, fetched,
                                     fetched + std::chrono::hours(1));
    };
    const ResourceRecord bare = record(ResourceKind::environmentProject, std::nullopt);
    // What the record does not know is passed in: the connection's label, whether the row is
    // stale, the environments bound to it and whether it can be bound. Staleness is taken as given
    // and not worked out from the record's times.
    const InventoryRow row(bare, "Render (team)", true, {}, false);
    EXPECT_EQ(row.id, bare.id);
    EXPECT_EQ(row.provider, "render");
    EXPECT_EQ(row.providerTitle, "Render");
    EXPECT_EQ(row.kind, "environment_project");
    EXPECT_EQ(row.kindLabel, "Project");
    EXPECT_EQ(row.name, "Shop");
    EXPECT_EQ(row.attributes, (std::map<std::string, std::string>{{"type", "web"}}));
    EXPECT_EQ(row.connectionLabel, "Render (team)");
    EXPECT_EQ(row.fetchedAt, fetched);
    EXPECT_TRUE(row.isStale);
    const json written = row.toJSON();
    EXPECT_FALSE(written.contains("parent"));
    EXPECT_FALSE(written.contains("region"));

    const InventoryRow deployment(
        record(ResourceKind::deploymentProject,
               ResourceParent{ResourceParent::Kind::team, "team_1", std::nullopt}),
        "Render (team)", false, {connection}, true);
    // Both kinds share the label "Project", so code that has to tell them apart must use kind and
    // not kindLabel.
    EXPECT_EQ(deployment.kindLabel, "Project");
    EXPECT_EQ(deployment.kind, "deployment_project");
    // The parent has no label, so the row shows its kind and id instead.
    EXPECT_EQ(deployment.parent, "Team team_1");

    InventoryPage page;
    page.rows = {row, deployment};
    InventoryPage same = InventoryPage::fromJSON(page.toJSON());
    same.rows[0].fetchedAt = row.fetchedAt;
    same.rows[1].fetchedAt = deployment.fetchedAt;
    EXPECT_EQ(same, page);
    EXPECT_EQ(std::hash<InventoryPage>{}(same), std::hash<InventoryPage>{}(page));
    // Rows are compared in order, so the same two rows swapped make a different page.
    std::swap(same.rows[0], same.rows[1]);
    EXPECT_NE(same, page);
}

TEST(InventoryPage, ReadsBackWhatItWritesAndLeavesAbsentMembersOut) {
    InventoryPage page;
    InventoryRow row;
    // Filled in by hand and not from a record, so the test controls which members are absent:
    // parent is left unset while region is given.
    row.id = id("eeeeeeee-0000-4000-8000-00000000000e");
    row.provider = "vercel";
    row.providerTitle = "Vercel";
    row.kind = "domain";
    row.kindLabel = "Domain";
    row.name = "shop.example.com";
    row.providerResourceID = "shop.example.com";
    row.region = "iad1";
    row.attributes = {{"verified", "true"}};
    row.connectionID = id("ffffffff-0000-4000-8000-00000000000f");
    row.connectionLabel = "Vercel (team)";
    row.fetchedAt = std::chrono::system_clock::from_time_t(1772366405);
    row.boundEnvironmentIDs = {id("11111111-0000-4000-8000-000000000001")};
    row.bindable = true;
    page.rows = {row};
    InventoryConnectionStatus connection;
    connection.id = row.connectionID;
    connection.provider = "vercel";
    // The entry has counts of 3 and 7 and the first-page flag but no failure text, which lets the
    // checks below see that member left out.
    connection.failures = {{"vercel.domain.list", row.connectionID, 3, 7, std::nullopt, true}};
    page.connections = {connection};
    page.provisioned = {
        {row.id, "cloudflare", "api_token", "DNS token", "tok-1", row.fetchedAt, "active"}};
    page.totalMatching = 1;
    page.message = "1 resource.";

    const json written = page.toJSON();
    // Equality over the whole page also covers the connections and provisioned entries, so a
    // member that is written but not read back would fail here.
    EXPECT_EQ(InventoryPage::fromJSON(written), page);
    EXPECT_FALSE(written.at("rows").at(0).contains("parent"));
    EXPECT_EQ(written.at("rows").at(0).at("fetchedAt"), "2026-03-01T12:00:05Z");
    EXPECT_FALSE(written.at("connections").at(0).contains("lastRefreshedAt"));
    EXPECT_FALSE(written.at("connections").at(0).at("failures").at(0).contains("failure"));

    InventoryQuery query;
    query.text = "shop";
    query.provider = Provider::vercel;
    query.kind = ResourceKind::domain;
    query.environmentID = row.boundEnvironmentIDs[0];
    EXPECT_EQ(InventoryQuery::fromJSON(query.toJSON()), query);
    // The exact text is pinned: keys in sorted order, the default limit of 50 written out, and no
    // member for the project that was never set.
    EXPECT_EQ(query.toJSON().dump(),
              R"({"environmentID":"11111111-0000-4000-8000-000000000001","kind":"domain",)"
              R"("limit":50,"provider":"vercel","text":"shop"})");
}

}  // namespace resource_inventory_query_tests
}  // namespace quorvane
