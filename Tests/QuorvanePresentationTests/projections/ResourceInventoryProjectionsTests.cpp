/*
 * Builds small in-memory inventory documents and checks what the presentation layer derives from
 * them: module rows and sections, refresh state, global search hits and the card of one
 * environment. Each ResourceProjections test fills a World, calls normalized() to get a document,
 * then hands that document and an explicit "now" to a projection. Time comes in through
 * at(seconds), so staleness and refresh waits are exact and nobody has to sleep. The expected
 * strings are full user-facing texts, so a change of wording in a projection has to be repeated
 * here.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/inventory/ResourceInventory.hpp"
#include "QuorvaneCoreTests/inventory/InventoryFixtures.hpp"
#include "QuorvanePresentation/projections/ResourceInventoryProjections.hpp"

namespace quorvane {
namespace resource_inventory_projection_tests {

using inventorytest::at;
using inventorytest::fixedID;
using inventorytest::InventoryDocument;

class ResourceProjections : public ::testing::Test {
  protected:
    // Runs before each test of the fixture. The third argument of setenv overwrites a value that
    // the machine already has, so clock texts such as "12:00:30" do not depend on where the tests
    // run.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        setenv("LC_ALL", "en_US.UTF-8", 1);
    }
};

// A website project whose production environment binds a Cloudflare zone and a GitHub
// repository; the staging environment binds nothing.
struct World : InventoryDocument {
    // The default initializers run in declaration order after the InventoryDocument base is built.
    // The project must stay above its environments, because both take its id.
    UUID web = project(1, "Website");
    UUID production = environment(2, web, "Production");
    UUID staging = environment(3, web, "Staging");
    UUID cloudflare = connection(10, Provider::cloudflare, "Cloudflare main");
    UUID github = connection(11, Provider::github, "octo-org");

    // The bindings are added in the constructor body because they need ids from the members above,
    // which are all set by then.
    World() {
        binding(20, web, production, cloudflare, {Operation::cloudflareDNSRecordList},
                inventorytest::zoneScope("marketing-zone"));
        binding(21, web, production, github, {Operation::githubListRepositories},
                inventorytest::repositoryScope("octo/site"));
    }
    // Parent for DNS records. It carries the same label as the scope of the Cloudflare binding,
    // and records under it come out as bound to Production in the tests below.
    ResourceParent zone() const {
        return {ResourceParent::Kind::zone, inventorytest::cloudflareZoneID, "marketing-zone"};
    }
    // Normalizes the World's own document in place and returns a copy. Changes made to the World
    // afterwards do not reach a copy taken earlier, so a test that edits it must call this again.
    QuorvaneMetadata normalized() {
        ResourceInventory::normalize(document);
        return document;
    }
};

// Keeps the order of the sections, so comparing the result with a list also checks how they are
// sorted.
std::vector<std::string> titles(const ResourcesModuleProjection& page) {
    std::vector<std::string> found;
    for (const auto& section : page.sections) found.push_back(section.providerTitle());
    return found;
}

TEST_F(ResourceProjections, RowsCarryTheirDerivedTexts) {
    World world;
    world.record(world.cloudflare, Provider::cloudflare, ResourceKind::dnsRecord, "rec1", "www",
                 world.zone(), 3600, 0, {{"zone_name", "marketing-zone"}, {"created_on", "x"}});
    // The document is a temporary that is gone after this statement, while the page is read for
    // the rest of the test, so the projection has to own whatever it shows. After "now", the
    // fourth argument filters by environment, the fifth by provider and the last is the search
    // text.
    const ResourcesModuleProjection page(world.normalized(), at(), std::nullopt, std::nullopt,
                                         std::nullopt, "");
    // ASSERT ends the test here if the count is wrong, which keeps the index on the next line in
    // range.
    ASSERT_EQ(page.allRows().size(), 1U);
    const ResourceModuleRow row = page.allRows()[0];
    ASSERT_EQ(row.attributes.size(), 2U);
    // The record was given zone_name before created_on, so this also pins that attributes are
    // sorted by key.
    EXPECT_EQ(row.attributes[0].key, "created_on");
    EXPECT_EQ(row.attributes[0].label(), "Created On");
    EXPECT_EQ(row.attributes[1].label(), "Zone Name");
    EXPECT_EQ(row.detail(), "Zone marketing-zone · rec1");
    EXPECT_EQ(row.boundEnvironmentNames, std::vector<std::string>{"Production"});
    EXPECT_EQ(row.boundLabel(), "Bound to Production");
    EXPECT_EQ(row.staleLabel(), std::nullopt);
    EXPECT_FALSE(row.bindable);
    EXPECT_EQ(row.unbindableReason(),
              "A DNS record is not a container a binding can be scoped to. Bind the zone it "
              "lives in instead.");
}

TEST_F(ResourceProjections, LabelsOpeningPhrasesAndKindLabels) {
    struct Case {
        std::string key;
        std::string label;
    };
    // The label splits the key at underscores, drops empty pieces and writes each piece with one
    // capital followed by lower case. "CNAME_target" therefore loses its acronym and becomes
    // "Cname Target", and "__ttl" gives one word, "Ttl". An empty key gives an empty label.
    for (const auto& [key, label] : std::vector<Case>{{"created_on", "Created On"},
                                                      {"CNAME_target", "Cname Target"},
                                                      {"__ttl", "Ttl"},
                                                      {"", ""}}) {
        EXPECT_EQ((ResourceAttribute{key, "v"}.label()), label) << key;
    }
    EXPECT_EQ(ResourceModuleRow::openingPhrase(ResourceKind::dnsRecord), "A DNS record");
    EXPECT_EQ(ResourceModuleRow::openingPhrase(ResourceKind::apiToken), "An API token");
    EXPECT_EQ(ResourceModuleRow::openingPhrase(ResourceKind::environmentVariable),
              "An Environment variable");

    // With no parent set, the sentence falls back to the general word "container". Once the parent
    // is "Worker script api", the container label is "worker".
    ResourceModuleRow row;
    row.kind = ResourceKind::environmentVariable;
    EXPECT_EQ(row.unbindableReason(),
              "An Environment variable is not a container a binding can be scoped to. Bind the "
              "container it lives in instead.");
    row.parent = "Worker script api";
    EXPECT_EQ(row.parentContainerLabel(), "worker");
    // One kind can carry different names by provider: a deployment project is a "Service" on
    // Render and a "Project" on Vercel.
    row.kind = ResourceKind::deploymentProject;
    row.provider = Provider::render;
    EXPECT_EQ(row.kindLabel(), "Service");
    row.provider = Provider::vercel;
    EXPECT_EQ(row.kindLabel(), "Project");

    // A known operation id is shown as its readable verb followed by a dash. An unknown id is kept
    // as it is and joined to the reason with a colon, so the failure still shows.
    EXPECT_EQ((ResourceRefreshFailure{"cloudflare.dns_record.list",
                                      "the provider rate limited this request"}.line()),
              "List dns records — the provider rate limited this request");
    EXPECT_EQ((ResourceRefreshFailure{"nobody.knows", "why"}.line()), "nobody.knows: why");
    EXPECT_EQ((ResourceRefreshFailure{"github.list_repositories", "not found"}.line()),
              "List repositories — not found");
}

// The connections are added as Cloudflare, GitHub, xAI, v0, AWS, but the sections must come out
// ordered by title.
TEST_F(ResourceProjections, SectionsFollowProviderTitlesAndKeepCountsBeyondTheRows) {
    World world;
    const UUID xai = world.connection(12, Provider::xai, "grok");
    const UUID v0 = world.connection(13, Provider::v0, "v0 team");
    const UUID aws = world.connection(14, Provider::aws, "aws prod");
    world.binding(22, world.web, world.production, xai, {Operation::xaiListModels});
    world.binding(23, world.web, world.production, v0, {Operation::v0ListScopes});
    // 150 Cloudflare records: the first 100 are listed, GitHub's fall beyond them.
    for (int n = 0; n < 150; ++n) {
        char name[16];
        // Zero padding gives r000 to r149, so text order equals number order. The longest name
        // takes five bytes with its terminator, well within the buffer.
        std::snprintf(name, sizeof name, "r%03d", n);
        world.record(world.cloudflare, Provider::cloudflare, ResourceKind::dnsRecord, name, name,
                     world.zone());
    }
    world.record(world.github, Provider::github, ResourceKind::repository, "octo/site", "octo/site");
    const QuorvaneMetadata document = world.normalized();
    const ResourcesModuleProjection page(document, at(), std::nullopt, std::nullopt,
                                         std::nullopt, "");
    EXPECT_EQ(titles(page), (std::vector<std::string>{"Amazon Web Services", "Cloudflare",
                                                      "GitHub", "v0", "xAI"}));
    // Totals are taken before the list is cut: 150 DNS records plus one repository make 151, while
    // only 100 rows are listed. GitHub, third by title, gets no row but still reports its one
    // record.
    EXPECT_EQ(page.totalMatching, 151);
    EXPECT_EQ(page.allRows().size(), 100U);
    EXPECT_TRUE(page.sections[2].rows.empty());
    EXPECT_EQ(page.sections[2].recordCount, 1);
    // The count of providers follows the connections, not the records: five are connected, though
    // only two have anything cached.
    EXPECT_EQ(page.metrics()[0].detail, "Across 5 connected providers");
    EXPECT_EQ(page.metrics()[1].detail, "Refreshed on demand, never polled");
    EXPECT_EQ(page.metrics()[2].detail, "Everything cached is current");
    // AWS has no binding at all, so nothing could list its resources.
    EXPECT_TRUE(page.sections[0].hasNoRefreshableBinding);
    EXPECT_FALSE(page.sections[0].canRefresh);
    EXPECT_EQ(page.sections[0].emptyMessage(false),
              "Bind this Amazon Web Services connection to a project environment, then refresh "
              "to see what it can reach.");
    // v0 has a binding but no refresh yet, so its text asks for a refresh, whereas AWS above is
    // told to bind first.
    EXPECT_EQ(page.sections[3].emptyMessage(false),
              "Not refreshed yet. Refresh to list the v0 resources this connection can see. "
              "Nothing is fetched until you ask.");
    EXPECT_EQ(page.sections[3].lastRefreshedLabel(), "Never refreshed");
    (void)aws;

    // Unlike the environment filter below, the provider filter removes the other sections, and the
    // metric text changes to the singular.
    const ResourcesModuleProjection onlyGitHub(document, at(), std::nullopt, std::nullopt,
                                               Provider::github, "");
    EXPECT_EQ(titles(onlyGitHub), std::vector<std::string>{"GitHub"});
    EXPECT_EQ(onlyGitHub.metrics()[0].detail, "Across 1 connected provider");

    const ResourcesModuleProjection staging(document, at(), std::nullopt, world.staging,
                                            std::nullopt, "");
    EXPECT_EQ(staging.sections.size(), 5U) << "the environment filter keeps every section";
    EXPECT_TRUE(staging.allRows().empty());
}

TEST_F(ResourceProjections, RefreshHistoryDecidesTheSectionTexts) {
    World world;
    world.record(world.github, Provider::github, ResourceKind::repository, "octo/a", "a",
                 std::nullopt, 10);
    world.record(world.github, Provider::github, ResourceKind::repository, "octo/b", "b",
                 std::nullopt, 10);
    // This is the only outcome in the Cloudflare refresh, so every read of that refresh failed and
    // the section gets the text for a total failure.
    InventoryOperationOutcome failed;
    failed.operation = "cloudflare.dns_record.list";
    failed.failure = "the provider rate limited this request";
    world.refresh(world.cloudflare, at(-30), at(-20), {failed});
    world.refresh(world.github, at(-300), at(-290));
    const QuorvaneMetadata document = world.normalized();

    // Forty seconds after the Cloudflare refresh started, the GitHub one long ago.
    const ResourcesModuleProjection page(document, at(10), std::nullopt, std::nullopt,
                                         std::nullopt, "");
    ASSERT_EQ(titles(page), (std::vector<std::string>{"Cloudflare", "GitHub"}));
    const auto& cloudflare = page.sections[0];
    ASSERT_EQ(cloudflare.failures.size(), 1U);
    // Needing a refresh and being allowed one are independent: Cloudflare needs one after the
    // failure but is still inside its waiting time.
    EXPECT_TRUE(cloudflare.needsRefresh());
    EXPECT_FALSE(cloudflare.canRefresh);
    // The wait is 60 seconds and counts from the start of the refresh, not its end: -30 + 60 = 30.
    // Counted from the end at -20 it would be 40. At 30 exactly the refresh is allowed again.
    EXPECT_EQ(cloudflare.nextRefreshAllowedAt, at(30));
    EXPECT_EQ(cloudflare.emptyMessage(false),
              "Every Cloudflare read failed on the last refresh, so nothing could be listed.");
    EXPECT_EQ(cloudflare.emptyMessage(true), "No Cloudflare resource matches this search.");
    EXPECT_TRUE((ResourcesModuleProjection(document, at(30), std::nullopt, std::nullopt,
                                           std::nullopt, "")
                     .sections[0]
                     .canRefresh))
        << "exactly sixty seconds after the last start";
    // The time shown is at(30), which means that at(0) reads as 12:00:00 in UTC.
    EXPECT_EQ(cloudflare.refreshDisabledReason(),
              "Refreshed moments ago. Available again 12:00:30.");
    const auto& github = page.sections[1];
    EXPECT_TRUE(github.canRefresh);
    EXPECT_EQ(github.refreshDisabledReason(), std::nullopt);
    // Both repositories were recorded with 10 and the page is built at(10), so a record already
    // counts as stale at the exact moment of its limit.
    EXPECT_EQ(github.staleCount, 2);
    EXPECT_TRUE(github.needsRefresh()) << "every cached record is stale";
    EXPECT_EQ(page.providersNeedingRefresh(), (std::vector<std::string>{"Cloudflare", "GitHub"}));
    EXPECT_EQ(page.metrics()[2].value, 2);
    EXPECT_EQ(page.metrics()[2].detail, "Refresh to check them against the provider");
    // rfind with position 0 can match only at the start, so this is a prefix check that leaves the
    // rest of the text open. Cloudflare has no records, so the first row is a GitHub one.
    EXPECT_EQ(page.allRows()[0].staleLabel()->rfind("Stale · last seen Sep 10, 2026", 0), 0U)
        << *page.allRows()[0].staleLabel();
    EXPECT_EQ(github.lastRefreshedLabel().rfind("Refreshed Sep 10, 2026", 0), 0U);
    // This page does hold two rows, yet the text is the one for an empty cache. The message alone
    // does not tell whether the page is empty; isEmpty() does.
    EXPECT_EQ(page.emptyMessage(),
              "Nothing cached yet. Refresh a provider to list what it can see. Quorvane never "
              "polls: a refresh happens only when you ask.");

    const ResourcesModuleProjection searched(document, at(60), std::nullopt, std::nullopt,
                                             std::nullopt, "  zzz \n");
    EXPECT_TRUE(searched.isFiltered);
    EXPECT_TRUE(searched.isEmpty());
    EXPECT_EQ(searched.emptyMessage(), "No resource matches this search.");

    // A document without connections has its own texts, so the reader is pointed to connecting a
    // provider instead of refreshing one.
    const ResourcesModuleProjection nothing(QuorvaneMetadata{}, at(), std::nullopt, std::nullopt,
                                            std::nullopt, "");
    EXPECT_EQ(nothing.metrics()[0].detail, "Nothing cached yet");
    EXPECT_EQ(nothing.metrics()[1].detail, "No connection is bound yet");
    EXPECT_EQ(nothing.emptyMessage().rfind("Connect a provider in Services", 0), 0U);
}

TEST_F(ResourceProjections, SearchHitsFollowTheModuleOrderWithinTheirBounds) {
    World world;
    const UUID render = world.connection(12, Provider::render, "render");
    world.record(world.cloudflare, Provider::cloudflare, ResourceKind::dnsRecord, "rec1", "www",
                 world.zone(), 10);
    world.record(world.github, Provider::github, ResourceKind::repository, "octo/site",
                 "octo/site-marketing");
    world.record(render, Provider::render, ResourceKind::deploymentProject, "srv-1",
                 "marketing-api");
    const QuorvaneMetadata document = world.normalized();

    // The spaces around the query are ignored. The first record matches only through its parent,
    // since neither "www" nor "rec1" contains the word.
    const auto hits = ResourceGlobalSearch::hits(document, " marketing ", at(60),
                                                 ResourceGlobalSearch::maximumHits);
    ASSERT_EQ(hits.size(), 3U);
    EXPECT_EQ(hits[0].title, "www") << "found by its zone's label";
    EXPECT_EQ(hits[0].path, "SERVICES › CLOUDFLARE › DNS RECORDS");
    // The parts of the detail appear only when they apply: this record is bound and past its limit
    // of 10, the repository is bound but current, and the Render service has no binding at all.
    EXPECT_EQ(hits[0].detail(), "Cloudflare · bound to Production · stale");
    EXPECT_EQ(hits[0].id, "resource-" + hits[0].resourceID.toString());
    EXPECT_EQ(hits[1].path, "SERVICES › GITHUB › REPOSITORY");
    EXPECT_EQ(hits[1].detail(), "GitHub · bound to Production");
    // The path uses the heading of the kind, which is the same for all providers, while kindLabel
    // on the next line adapts to Render.
    EXPECT_EQ(hits[2].path, "SERVICES › RENDER › PROJECTS");
    EXPECT_EQ(hits[2].kindLabel, "Service");
    EXPECT_EQ(hits[2].detail(), "Render");

    // The last argument caps the number of hits, so two of the three matches come back, and a cap
    // of 0 gives none. A query that is empty or only whitespace matches nothing instead of
    // everything.
    EXPECT_EQ(ResourceGlobalSearch::hits(document, "marketing", at(), 2).size(), 2U);
    EXPECT_TRUE(ResourceGlobalSearch::hits(document, "marketing", at(), 0).empty());
    EXPECT_TRUE(ResourceGlobalSearch::hits(document, "", at(), 20).empty());
    EXPECT_TRUE(ResourceGlobalSearch::hits(document, " \t\n ", at(), 20).empty());
    // A long text that every record would match were it searched: 128 bytes are searched,
    // 129 are not.
    world.document.connections[0].label = std::string(129, 'w');
    // The label of the connection is part of the searched text. Only one record belongs to the
    // relabelled connection, hence a single hit for the 128-byte query.
    const QuorvaneMetadata longLabel = world.normalized();
    EXPECT_EQ(ResourceGlobalSearch::hits(longLabel, std::string(128, 'w'), at(), 20).size(), 1U);
    EXPECT_TRUE(ResourceGlobalSearch::hits(longLabel, std::string(129, 'w'), at(), 20).empty());

    // The same four texts title the Cloudflare operation groups in
    // ResourceOperationProjectionsTests.cpp, so change them together.
    for (const auto& [kind, heading] : std::vector<std::pair<ResourceKind, std::string>>{
             {ResourceKind::dnsRecord, "DNS records"},
             {ResourceKind::account, "Account"},
             {ResourceKind::workerScript, "Worker scripts"},
             {ResourceKind::workerSecret, "Worker secrets"}}) {
        EXPECT_EQ(ResourceGlobalSearch::kindHeading(kind), heading);
    }
}

// Builds a created resource whose vault item id is n + 100, apart from its own id: resource 1
// points to item 101. No revocation time is set, so a test that needs a revoked one adds it.
ProvisionedResource created(int n, const UUID& environmentID, Date createdAt) {
    ProvisionedResource made;
    made.id = fixedID(n);
    made.providerResourceID = "tok" + std::to_string(n);
    made.vaultItemID = fixedID(n + 100);
    made.environmentID = environmentID;
    made.createdAt = createdAt;
    return made;
}

TEST_F(ResourceProjections, EnvironmentCardListsBoundAndCreatedResources) {
    World world;
    world.record(world.cloudflare, Provider::cloudflare, ResourceKind::dnsRecord, "rec1", "www",
                 world.zone(), 10);
    world.record(world.github, Provider::github, ResourceKind::repository, "octo/site",
                 "octo/site");
    world.record(world.github, Provider::github, ResourceKind::repository, "octo/other",
                 "octo/other");
    QuorvaneMetadata document = world.normalized();

    const EnvironmentResourcesProjection production(document, world.production, at(60));
    EXPECT_EQ(production.environmentName, "Production");
    EXPECT_EQ(production.rows.size(), 2U) << "octo/other is bound nowhere";
    // At 60 the DNS record is past its limit of 10, while the repository, recorded with the
    // default, is still current.
    EXPECT_EQ(production.summary(), "2 resources · 1 stale");

    const EnvironmentResourcesProjection staging(document, world.staging, at(60));
    EXPECT_TRUE(staging.isEmpty());
    EXPECT_EQ(staging.summary(), "No resources bound yet");
    EXPECT_EQ(staging.emptyMessage().rfind("No resource is bound to Staging yet.", 0), 0U);
    EXPECT_EQ(staging.emptyMessage().find("module"), std::string::npos);

    // Created tokens of a removed environment: newest first, ties in document order,
    // revoked ones kept, a vanished vault item gives no label.
    const UUID gone = fixedID(99);
    // Creation times 0, 50 and 0 give the order 2, 1, 3. Resource 4 is the newest but belongs to
    // staging, so it must not appear.
    document.provisionedResources = {created(1, gone, at(0)), created(2, gone, at(50)),
                                     created(3, gone, at(0)), created(4, world.staging, at(70))};
    document.provisionedResources[0].revokedAt = at(10);
    VaultItem item;
    // This is the vault item of resource 1 only, so resource 2 has to fall back to the placeholder
    // label.
    item.id = fixedID(101);
    item.label = "Token one";
    document.vaultItems.push_back(item);
    const EnvironmentResourcesProjection removed(document, gone, at(60));
    EXPECT_EQ(removed.environmentName, "(removed environment)");
    EXPECT_FALSE(removed.isProduction);
    ASSERT_EQ(removed.provisioned.size(), 3U);
    EXPECT_EQ(removed.provisioned[0].id, fixedID(2));
    EXPECT_EQ(removed.provisioned[1].id, fixedID(1));
    EXPECT_EQ(removed.provisioned[2].id, fixedID(3));
    EXPECT_EQ(removed.provisioned[1].label, "Token one");
    // The row's own placeholder stands in for a vault item that is gone.
    EXPECT_EQ(removed.provisioned[0].label, "(removed vault item)");
    EXPECT_FALSE(removed.provisioned[1].isLive());
    // The revoked resource is still counted, and the part about bound resources is left out
    // because there are none.
    EXPECT_EQ(removed.summary(), "3 created by Quorvane");
}

TEST_F(ResourceProjections, EnvironmentCardCountsStaleBeyondTheListedRows) {
    World world;
    for (int n = 0; n < 150; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "r%03d", n);
        world.record(world.cloudflare, Provider::cloudflare, ResourceKind::dnsRecord, name, name,
                     world.zone(), 10);
    }
    const EnvironmentResourcesProjection card(world.normalized(), world.production, at(60));
    EXPECT_EQ(card.rows.size(), 100U);
    EXPECT_EQ(card.staleCount, 150);
    // The two numbers count different things: the first is the listed rows, capped at 100, the
    // second covers all 150 bound records. The stale number can therefore be the larger one.
    EXPECT_EQ(card.summary(), "100 resources · 150 stale");
}

TEST(ResourceValueFreeProbe, AnswersWithTheEnginesOwnRule) {
    // Compares addresses, not contents: the probe must hand out the engine's own list, because a
    // copy could drift away from it.
    EXPECT_EQ(&ResourceValueFreeProbe::forbiddenKeys(), &ResourceValueFree::forbiddenKeys());
    // Letter case and hyphens make no difference, so "Client-Secret" and "clientSecret" are both
    // refused. "tokenPreview" passes, which shows that containing a sensitive word is not enough.
    for (const auto& [key, forbidden] : std::vector<std::pair<std::string, bool>>{
             {"value", true}, {"Client-Secret", true}, {"clientSecret", true},
             {"tokenPreview", false}, {"name", false}}) {
        EXPECT_EQ(ResourceValueFreeProbe::isForbidden(key), forbidden) << key;
    }
}

}  // namespace resource_inventory_projection_tests
}  // namespace quorvane
