/*
 * Checks how provider reads turn into cached inventory records, and which reads a refresh runs for
 * a connection. Raw results pass through InventoryReadProjection, either as comma-joined columns
 * or as itemised results filed under a scope, and come out as records plus an optional reported
 * count. InventoryRefreshPlan is run on small in-memory documents whose bindings are added out of
 * id order on purpose. The refresh report is checked for its failure rule and its JSON round trip.
 * Expected lists are compared as vectors, so a change of order fails a test just as a missing
 * entry does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/inventory/ResourceInventoryRefresh.hpp"
#include "QuorvaneCore/provisioning/ResourceOperationResults.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCoreTests/inventory/InventoryFixtures.hpp"

namespace quorvane {
namespace resource_inventory_refresh_tests {

using inventorytest::at;
using inventorytest::fixedID;
using inventorytest::InventoryDocument;
using Fields = std::map<std::string, std::string>;

// Turns operations into text in the order given, without sorting, so the comparisons below also
// pin the order in which the projection returns its reads.
std::vector<std::string> wireNames(const std::vector<Operation>& operations) {
    std::vector<std::string> names;
    for (Operation operation : operations) {
        names.push_back(operation.rawValue());
    }
    return names;
}

// --- Which reads feed the inventory --------------------------------------------------

TEST(InventoryReadProjection, ListsEachProvidersInventoryReadsByWireName) {
    // An empty list is an expectation of its own: these providers must offer no inventory read at
    // all. They still need a row, because a provider absent from this table is held to exactly one
    // read further down.
    const std::vector<std::pair<Provider, std::vector<std::string>>> table = {
        {Provider::github, {"github.actions.secret.list", "github.list_repositories"}},
        {Provider::openAI, {"openai.list_models"}},
        {Provider::cloudflare,
         {"cloudflare.dns_record.list", "cloudflare.worker.script.list",
          "cloudflare.worker.secret.list"}},
        {Provider::vercel, {"vercel.domain.list", "vercel.env.list", "vercel.list_projects"}},
        {Provider::render, {"render.list_projects", "render.list_services"}},
        {Provider::azure, {"azure.get_organization"}},
        {Provider::neon, {"neon.list_projects"}},
        {Provider::stripe, {}},
        {Provider::slack, {}},
        {Provider::discord, {}},
        {Provider::sendGrid, {}},
        {Provider::postmark, {}},
        {Provider::aws, {}},
    };
    for (const auto& [provider, reads] : table) {
        // Compares order as well as content. For Vercel the expected order is domain.list,
        // env.list, list_projects, which is plain text order of the wire names.
        EXPECT_EQ(wireNames(InventoryReadProjection::supportedOperations(provider)), reads)
            << provider.rawValue();
    }
    // Every other provider has its one table row.
    for (Provider provider : Provider::allCases()) {
        // Searches the table by provider, so adding a row moves that provider from the general
        // rule below to its own exact list.
        const bool listed = std::any_of(table.begin(), table.end(),
                                        [&](const auto& row) { return row.first == provider; });
        if (!listed) {
            // A newly added provider with no read, or with two, fails here until it gets a row
            // above; one with a single read passes unnoticed.
            EXPECT_EQ(InventoryReadProjection::supportedOperations(provider).size(), 1u)
                << provider.rawValue();
        }
    }

    // A fixed total, so adding or removing a table row means changing this number along with it.
    EXPECT_EQ(InventoryReadProjection::tableFields().size(), 37u);
    // Each inventory read that is answered as a table needs a row telling which columns to take;
    // this list names those left without one.
    EXPECT_TRUE(InventoryReadProjection::unmappedTableReads().empty());
    // Reads with a names column alone are not in this list: neon.list_projects and
    // vercel.list_projects are fed one below, yet do not appear here. The wire names are in
    // ascending text order.
    EXPECT_EQ(wireNames(InventoryReadProjection::columnBearingReads()),
              (std::vector<std::string>{
                  "apify.list_actors", "cohere.list_models", "digitalocean.list_projects",
                  "doppler.list_projects", "github.list_repositories", "gitlab.list_groups",
                  "hostinger-horizons.list_websites", "mailgun.list_domains",
                  "make.list_organizations", "paddle.list_products", "render.list_services",
                  "resend.list_domains", "supabase.list_projects", "twilio.list_accounts"}));
}

TEST(InventoryReadProjection, EligibilityKeepsValuesAccountsAndUnscopedSecretStoresOut) {
    struct Case {
        ResourceKind kind;
        bool returnsValues, resourceRouted, valueStripped, eligible;
    };
    // The three flags change the answer only for some kinds. A model read that returns values is
    // refused until they are stripped, and a worker secret needs resource routing. An API token is
    // refused even when routed and stripped, and accounts and balances are refused too. When a
    // kind is added, give it a row for each flag that matters to it.
    const std::vector<Case> cases = {
        {ResourceKind::account, false, false, false, false},
        {ResourceKind::balance, false, true, false, false},
        {ResourceKind::apiToken, false, true, true, false},
        {ResourceKind::model, false, false, false, true},
        {ResourceKind::model, true, false, false, false},
        {ResourceKind::model, true, false, true, true},
        {ResourceKind::environmentVariable, true, true, true, true},
        {ResourceKind::environmentVariable, false, false, false, false},
        {ResourceKind::workerSecret, false, true, false, true},
        {ResourceKind::workerSecret, false, false, false, false},
        // Actions secrets are listed by name only and are not a value store here.
        {ResourceKind::actionsSecret, false, false, false, true},
    };
    for (const auto& c : cases) {
        // The three flags are plain bools passed by position, so their order here must match the
        // columns of the table: values, routed, stripped.
        EXPECT_EQ(InventoryReadProjection::isEligible(c.kind, c.returnsValues, c.resourceRouted,
                                                      c.valueStripped),
                  c.eligible)
            << rawValue(c.kind) << c.returnsValues << c.resourceRouted << c.valueStripped;
    }
    // The kind is an optional: a read that feeds the inventory has one, and an operation that does
    // not has none.
    EXPECT_EQ(InventoryReadProjection::kind(Operation::vercelEnvList),
              ResourceKind::environmentVariable);
    // Creating a variable and storing a worker secret are writes, and the rate limit read concerns
    // the account. An empty kind keeps all three out, although the first two touch kinds that may
    // be cached.
    EXPECT_FALSE(InventoryReadProjection::kind(Operation::vercelEnvCreate));
    EXPECT_FALSE(InventoryReadProjection::kind(Operation::githubRateLimit));
    EXPECT_FALSE(InventoryReadProjection::kind(Operation::cloudflareWorkerSecretPut));
}

// --- Table reads ---------------------------------------------------------------------

struct TableRead {
    // Shown by PrintTo when a row fails, so it should state the rule the row stands for.
    std::string label;
    Operation operation;
    // Column name to raw text, with the values of one column joined by commas, as the projection
    // receives it.
    Fields fields;
    // Name and attributes of each record, in order.
    std::vector<std::pair<std::string, Fields>> records;
    // Independent of the number of records: a row can expect no records and still a count, or
    // records and no count.
    std::optional<std::int64_t> reported;
};

// GoogleTest finds this overload through the namespace of TableRead, so it has to stay beside the
// type. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const TableRead& row, std::ostream* out) {
    *out << row.label;
}

// Adds no state; it exists to tie the parameter type to the TEST_P body and the row list below.
class InventoryTableRead : public ::testing::TestWithParam<TableRead> {};

// Runs one row through the projection and compares record by record. The values that do not depend
// on the row, such as the staleness time and the missing parent, are checked here once instead of
// being repeated in the table.
TEST_P(InventoryTableRead, BecomesRecordsOnlyWhereTheColumnsAgree) {
    const TableRead& row = GetParam();
    const UUID connection = fixedID(1);
    const InventoryReadRecords read =
        InventoryReadProjection::recordsFromTableRead(row.operation, row.fields, connection, at());
    // Checked before the records and without stopping, so a failing row still reports what is
    // wrong with both.
    EXPECT_EQ(read.reportedCount, row.reported);
    // Has to be an ASSERT: the loop indexes read.records by the expected size and would run past
    // the end if fewer records came back.
    ASSERT_EQ(read.records.size(), row.records.size());
    for (std::size_t i = 0; i < row.records.size(); ++i) {
        const ResourceRecord& record = read.records[i];
        EXPECT_EQ(record.name, row.records[i].first);
        EXPECT_EQ(record.attributes, row.records[i].second);
        // Kind and provider are expected from the operation itself, since the columns carry
        // neither.
        EXPECT_EQ(record.kind, row.operation.taxonomy().resource);
        EXPECT_EQ(record.provider, row.operation.provider());
        EXPECT_EQ(record.connectionID, connection);
        EXPECT_EQ(record.fetchedAt, at());
        // A table record goes stale 3600 seconds after the fetch time that was passed in.
        EXPECT_EQ(record.staleAfter, at(3600));
        // A table read has no scope to be filed under, so its records stand without a parent.
        EXPECT_FALSE(record.parent);
    }
}

// Columns are matched by length after splitting. Three models with two fine_tuned values lose that
// attribute, while deprecated, with three, is kept. A names column of the wrong length is
// stricter: two projects and one name give no record, though the count of 2 survives. In the
// repository row blanks go first, so "private,,public" leaves two values for two repositories and
// pairs up. Names that cannot be used, here one with "#" and an accent and one of 256 letters, are
// replaced by the identifier.
INSTANTIATE_TEST_SUITE_P(
    Table, InventoryTableRead,
    ::testing::Values(
        TableRead{"names pair with identifiers",
                  Operation::neonListProjects,
                  {{"projects", "prj_1, prj_2"}, {"names", "web, api"}, {"count", "2"}},
                  {{"web", {}}, {"api", {}}},
                  2},
        TableRead{"a name column of another length gives nothing",
                  Operation::neonListProjects,
                  {{"projects", "prj_1, prj_2"}, {"names", "web"}, {"count", "2"}},
                  {},
                  2},
        TableRead{
            "an attribute column of another length is dropped",
            Operation::cohereListModels,
            {{"models", "a,b,c"}, {"fine_tuned", "true,false"}, {"deprecated", "false,false,true"}},
            {{"a", {{"deprecated", "false"}}},
             {"b", {{"deprecated", "false"}}},
             {"c", {{"deprecated", "true"}}}},
            std::nullopt},
        TableRead{"no identifiers still report the count",
                  Operation::mistralListModels,
                  {{"models", ""}, {"count", "12"}},
                  {},
                  12},
        TableRead{"a read without names is named by identifier",
                  Operation::openAIListModels,
                  {{"models", "gpt-x, o-mini"}, {"count", "+7"}},
                  {{"gpt-x", {}}, {"o-mini", {}}},
                  7},
        TableRead{
            "an unusable display name falls back to the identifier",
            Operation::vercelListProjects,
            {{"projects", "prj_a, prj_b"}, {"names", "caf\u00e9 #1, " + std::string(256, 'n')}},
            {{"prj_a", {}}, {"prj_b", {}}},
            std::nullopt},
        TableRead{"columns split at commas and trim blanks",
                  Operation::githubListRepositories,
                  {{"repositories", "octo/app, ,octo/site , "},
                   {"visibilities", "private,,public"},
                   {"archived", "false, true"}},
                  {{"octo/app", {{"visibility", "private"}, {"archived", "false"}}},
                   {"octo/site", {{"visibility", "public"}, {"archived", "true"}}}},
                  std::nullopt},
        TableRead{"an account read gives nothing",
                  Operation::githubRateLimit,
                  {{"remaining", "4999"}, {"count", "3"}},
                  {},
                  std::nullopt},
        TableRead{"a balance read gives nothing",
                  Operation::stripeRetrieveBalance,
                  {{"count", "1"}},
                  {},
                  std::nullopt},
        TableRead{"a resource read has no table row",
                  Operation::cloudflareDNSRecordList,
                  {{"ids", "a"}, {"count", "1"}},
                  {},
                  std::nullopt}));

TEST(InventoryReadProjection, CountsAreSignedDecimalsAndNothingElse) {
    // Both ends of the 64-bit range parse, and one past the top gives no count instead of wrapping
    // around. Blanks are not trimmed here, unlike in columns, and digits outside ASCII are
    // refused. The minimum comes from numeric_limits because its digits without the sign do not
    // fit a signed 64-bit literal.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> table = {
        {"12", 12},
        {"-3", -3},
        {"+7", 7},
        {"0", 0},
        {"9223372036854775807", 9223372036854775807},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"12.0", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"--1", std::nullopt},
        {"twelve", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"\u0661\u0662", std::nullopt},
    };
    for (const auto& [text, count] : table) {
        EXPECT_EQ(InventoryReadProjection::count(text), count) << "'" << text << "'";
    }
}

TEST(InventoryReadProjection, SplitsColumnsTrimmingSpacesButNotLineBreaks) {
    using List = std::vector<std::string>;
    // Splits to "a", " b", "", "c " and " ". Trimming leaves two of these empty, and empty pieces
    // are dropped, which gives a, b, c.
    EXPECT_EQ(InventoryReadProjection::splitColumn("a, b,,c , "), (List{"a", "b", "c"}));
    // Trimming covers the tab and Unicode blanks such as the no-break space and the ideographic
    // space, not just the ASCII space.
    EXPECT_EQ(InventoryReadProjection::splitColumn("\ta\u00a0,\u3000b"), (List{"a", "b"}));
    // A line break stays part of the value, so such a piece is not quietly turned into a
    // clean-looking identifier.
    EXPECT_EQ(InventoryReadProjection::splitColumn("a\n, b"), (List{"a\n", "b"}));
    // Splitting an empty text must yield no pieces; one empty piece would count as a column of
    // length one and upset the length matching.
    EXPECT_EQ(InventoryReadProjection::splitColumn(""), List{});
    EXPECT_EQ(InventoryReadProjection::splitColumn(" , ,"), List{});
}

TEST(InventoryReadProjection, TheFirstPageNoticeNeedsTheExactMarker) {
    EXPECT_EQ(InventoryReadProjection::coverageNotice({{"inventory_scope", "first_page"}}),
              "Inventory covers the first page only; additional resources may exist.");
    // The marker is compared with case, so one capital letter is enough to lose the notice.
    EXPECT_FALSE(InventoryReadProjection::coverageNotice({{"inventory_scope", "First_page"}}));
    EXPECT_FALSE(InventoryReadProjection::coverageNotice({}));
}

// --- Resource reads ------------------------------------------------------------------

ResourceOperationResult listed(Operation operation, int items, std::optional<std::int64_t> count) {
    // Builds a read result with a chosen number of items and a separate count, so a test can model
    // a page that holds fewer items than the provider reports.
    ResourceOperationResult result;
    result.operation = operation.rawValue();
    result.kind = OperationKind::read;
    result.resourceKind = operation.taxonomy().resource;
    result.count = count;
    for (int i = 0; i < items; ++i) {
        // Identifier and name differ on purpose ("id-0" and "Item 0"), which shows up any mix-up
        // of the two in the records.
        result.items.push_back(
            {"id-" + std::to_string(i), "Item " + std::to_string(i), {{"type", "A"}}});
    }
    return result;
}

TEST(InventoryReadProjection, ResourceReadsAreFiledUnderTheirScope) {
    const UUID connection = fixedID(1);
    const InventoryReadRecords dns = InventoryReadProjection::recordsFromResourceRead(
        Operation::cloudflareDNSRecordList, listed(Operation::cloudflareDNSRecordList, 40, 57),
        inventorytest::zoneScope(), connection, at());
    // Forty items arrived while the provider reported 57; the records follow the items and the
    // reported count keeps the provider's figure.
    EXPECT_EQ(dns.records.size(), 40u);
    EXPECT_EQ(dns.reportedCount, 57);
    const ResourceRecord& first = dns.records.front();
    EXPECT_EQ(first.kind, ResourceKind::dnsRecord);
    EXPECT_EQ(first.name, "Item 0");
    EXPECT_EQ(first.attributes, (Fields{{"type", "A"}}));
    EXPECT_EQ(first.staleAfter, at(3600));
    ASSERT_TRUE(first.parent);
    // The parent takes its identifier and its label from the scope passed to the read, not from
    // the items.
    EXPECT_EQ(*first.parent, (ResourceParent{ResourceParent::Kind::zone,
                                             inventorytest::cloudflareZoneID, "example.com"}));

    ProviderResourceScope account;
    account.kind = ProviderResourceScopeKind::vercelAccount;
    account.label = "Team";
    // An account scope of this kind yields no parent, so records read under it would stand alone.
    EXPECT_FALSE(InventoryReadProjection::parent(account));
    // The parent of a worker's secrets is the script, not the account that holds it, and the
    // script name serves as both identifier and label.
    EXPECT_EQ(InventoryReadProjection::parent(inventorytest::workerScope("api-edge")),
              (ResourceParent{ResourceParent::Kind::workerScript, "api-edge", "api-edge"}));
    EXPECT_EQ(InventoryReadProjection::parent(inventorytest::repositoryScope("octo/app")),
              (ResourceParent{ResourceParent::Kind::repository, "octo/app", "octo/app"}));
    // A scope without the identifier its kind needs gives no parent.
    ProviderResourceScope broken = inventorytest::zoneScope();
    broken.zoneID.reset();
    EXPECT_FALSE(InventoryReadProjection::parent(broken));

    // An item whose identifier cannot be cached is skipped; a refused read gives nothing.
    ResourceOperationResult mixed = listed(Operation::vercelEnvList, 2, std::nullopt);
    // Blanks and "!" make the identifier unusable. Only this item is lost; the read as a whole
    // still gives "id-1".
    mixed.items[0].id = "not an id!";
    const InventoryReadRecords variables = InventoryReadProjection::recordsFromResourceRead(
        Operation::vercelEnvList, mixed, inventorytest::vercelProjectScope("prj_web"), connection,
        at());
    ASSERT_EQ(variables.records.size(), 1u);
    EXPECT_EQ(variables.records[0].providerResourceID, "id-1");
    // With no count from the provider the field stays empty; it is not filled in from the one
    // record that was kept.
    EXPECT_FALSE(variables.reportedCount);
    // The helper marks its result as a read and supplies two items, yet a create operation gives
    // an entirely empty value, without even the count of 2.
    EXPECT_EQ(InventoryReadProjection::recordsFromResourceRead(
                  Operation::vercelEnvCreate, listed(Operation::vercelEnvCreate, 2, 2),
                  inventorytest::vercelProjectScope("prj_web"), connection, at()),
              InventoryReadRecords{});
}

// --- Report --------------------------------------------------------------------------

TEST(InventoryRefreshReport, IsATotalFailureOnlyWhenEveryReadFailed) {
    InventoryRefreshReport report{fixedID(1), "vercel", "Vercel (team)", at(), at(5), {}, 0, "x"};
    // With no operations at all there is nothing that failed; a bare "all of them failed" test
    // would be true for an empty list, so this case needs its own answer.
    EXPECT_FALSE(report.isTotalFailure());
    // One read timed out and one stored three records, so the run counts as partly successful.
    report.operations = {
        {"vercel.list_projects", fixedID(2), 0, std::nullopt, "Timed out.", std::nullopt},
        {"vercel.env.list", fixedID(2), 3, 3, std::nullopt, std::nullopt}};
    EXPECT_FALSE(report.isTotalFailure());
    EXPECT_EQ(report.failures().size(), 1u);
    // The failure text decides: the second read still carries 3 records, but once it has a failure
    // the whole run is a total failure.
    report.operations[1].failure = "Refused.";
    EXPECT_TRUE(report.isTotalFailure());

    const nlohmann::json written = report.toJSON();
    EXPECT_EQ(InventoryRefreshReport::fromJSON(written), report);
    EXPECT_EQ(written.at("startedAt"), "2026-09-10T12:00:00Z");
    nlohmann::json missing = written;
    // The summary is a required key, so reading must throw instead of filling in an empty text.
    missing.erase("summary");
    EXPECT_ANY_THROW(InventoryRefreshReport::fromJSON(missing));
}

// --- Plan ----------------------------------------------------------------------------

struct PlanWorld : InventoryDocument {
    // Members are initialised in the order they are declared, so each project must stay above its
    // environments, which take its id. Both projects have an environment called "Production", so a
    // match by name instead of id would show.
    UUID web = project(1, "Website");
    UUID production = environment(2, web, "Production");
    UUID staging = environment(3, web, "Staging");
    UUID other = project(4, "Other");
    UUID otherEnvironment = environment(5, other, "Production");
};

// Sums up a step as one line: the last group of the binding id, the wire name, and the scope label
// if there is one. The text form of a UUID has its last twelve digits from position 24, so binding
// 21 reads as 000000000021.
std::vector<std::string> stepKeys(const std::vector<InventoryRefreshStep>& steps) {
    std::vector<std::string> keys;
    for (const auto& step : steps) {
        keys.push_back(step.bindingID.toString().substr(24) + " " + step.operation.rawValue() +
                       (step.scope ? " @" + step.scope->label : ""));
    }
    return keys;
}

TEST(InventoryRefreshPlan, ReadsOnlyThroughTheOwnersBindingsInIdAndWireNameOrder) {
    PlanWorld world;
    const UUID vercel = world.connection(10, Provider::vercel, "Vercel (team)");
    // Listed out of id order: the plan sorts by id.
    world.binding(22, world.web, world.staging, vercel,
                  {Operation::vercelListProjects, Operation::vercelEnvList},
                  inventorytest::vercelProjectScope("prj_web"));
    // Of these five operations three survive: the create is a write and the repository list
    // belongs to another provider than the connection.
    world.binding(
        21, world.web, world.production, vercel,
        {Operation::vercelEnvList, Operation::vercelDomainList, Operation::vercelListProjects,
         Operation::vercelEnvCreate, Operation::githubListRepositories},
        inventorytest::vercelProjectScope("prj_web"));
    // Its environment belongs to another project.
    world.binding(20, world.web, world.otherEnvironment, vercel, {Operation::vercelListProjects});

    const auto steps = InventoryRefreshPlan::steps(vercel, world.document);
    // Binding 20 has the smallest id but is ruled out by its environment, so 21 comes first.
    // Binding 22 offers list_projects and, for the same project scope, env.list; both are already
    // covered by 21, so it adds no step.
    EXPECT_EQ(stepKeys(steps), (std::vector<std::string>{"000000000021 vercel.domain.list @web",
                                                         "000000000021 vercel.env.list @web",
                                                         "000000000021 vercel.list_projects"}));
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].projectID, world.web);
    EXPECT_EQ(steps[0].environmentID, world.production);
    EXPECT_EQ(steps[0].kind, ResourceKind::domain);
    EXPECT_EQ(steps[1].kind, ResourceKind::environmentVariable);
    EXPECT_EQ(steps[2].kind, ResourceKind::deploymentProject);
    EXPECT_FALSE(steps[2].scope) << "a table read runs without the binding's scope";
    // The same document must give an equal plan each time, since nothing but the ids and wire
    // names decides the order.
    EXPECT_EQ(InventoryRefreshPlan::steps(vercel, world.document), steps);
}

TEST(InventoryRefreshPlan, ResourceReadsNeedAScopeOfTheirKindAndRunOncePerScope) {
    PlanWorld world;
    const UUID cloudflare = world.connection(10, Provider::cloudflare, "Cloudflare");
    // No scope at all: a DNS list has no zone to read, so this binding gives no step despite its
    // small id.
    world.binding(30, world.web, world.production, cloudflare,
                  {Operation::cloudflareDNSRecordList});
    // A scope of the wrong kind is no better than none: an account does not name a zone.
    world.binding(31, world.web, world.production, cloudflare, {Operation::cloudflareDNSRecordList},
                  inventorytest::accountScope());
    // The first binding with a usable zone. Its create permission is a write and is left out of
    // the plan.
    world.binding(32, world.web, world.production, cloudflare,
                  {Operation::cloudflareDNSRecordList, Operation::cloudflareDNSRecordCreate},
                  inventorytest::zoneScope());
    // The same read on an equal scope as binding 32, so it is dropped as a repeat.
    world.binding(33, world.web, world.staging, cloudflare, {Operation::cloudflareDNSRecordList},
                  inventorytest::zoneScope());
    // Only the label differs from binding 32, and that is enough for a step of its own: scopes are
    // compared whole, label included.
    world.binding(34, world.web, world.staging, cloudflare, {Operation::cloudflareDNSRecordList},
                  inventorytest::zoneScope("Example zone"));
    // Not well formed: a zone id of the wrong shape.
    world.binding(35, world.web, world.staging, cloudflare, {Operation::cloudflareDNSRecordList},
                  inventorytest::zoneScope("bad", "ZONE"));
    // Verifying the token reads the account and never feeds the inventory.
    world.binding(36, world.web, world.staging, cloudflare, {Operation::cloudflareVerifyToken});

    const auto steps = InventoryRefreshPlan::steps(cloudflare, world.document);
    EXPECT_EQ(stepKeys(steps),
              (std::vector<std::string>{"000000000032 cloudflare.dns_record.list @example.com",
                                        "000000000034 cloudflare.dns_record.list @Example zone"}));
    // EXPECT_EQ above lets the test go on after a failure, so the index below needs this stop.
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps[0].scope, inventorytest::zoneScope());
}

TEST(InventoryRefreshPlan, IsEmptyWhenNothingQualifies) {
    PlanWorld world;
    const UUID neon = world.connection(10, Provider::neon, "Neon");
    const UUID github = world.connection(11, Provider::github, "GitHub");
    const UUID unbound = world.connection(12, Provider::openAI, "OpenAI");
    // One account read and one write: the binding exists and is allowed things, yet none of them
    // lists resources.
    world.binding(40, world.web, world.production, github,
                  {Operation::githubRateLimit, Operation::githubActionsSecretPut});
    // The secret name list needs a repository scope.
    world.binding(41, world.web, world.staging, github, {Operation::githubActionsSecretNameList});
    // An id that belongs to no connection in the document gives an empty plan, not an error.
    EXPECT_TRUE(InventoryRefreshPlan::steps(fixedID(999), world.document).empty());
    EXPECT_TRUE(InventoryRefreshPlan::steps(unbound, world.document).empty());
    EXPECT_TRUE(InventoryRefreshPlan::steps(github, world.document).empty());

    // Two environments allowing the same table read: one step, on the smaller id.
    world.binding(51, world.web, world.staging, neon, {Operation::neonListProjects});
    // Added after binding 51 and still the one chosen, so the order of the document plays no part.
    world.binding(50, world.web, world.production, neon, {Operation::neonListProjects});
    EXPECT_EQ(stepKeys(InventoryRefreshPlan::steps(neon, world.document)),
              std::vector<std::string>{"000000000050 neon.list_projects"});
}

}  // namespace resource_inventory_refresh_tests
}  // namespace quorvane
