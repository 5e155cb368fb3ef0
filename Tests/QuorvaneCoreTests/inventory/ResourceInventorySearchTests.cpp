/*
 * Checks what a search over the cached inventory returns: rows, totals, connection statuses,
 * minted tokens and the message that explains them. Each test fills an in-memory document through
 * the InventoryDocument base, adds connections, bindings and records, and asks ResourceInventory
 * with a fixed time. Later sections test the pieces a search and a provisioning request build on:
 * the status line, the scope a record can give a binding, the default operations, the matches
 * offered before something new is created, and the outcome of a bind. Times are offsets in seconds
 * from at(), and a record counts as stale from the very second its staleAfter is reached.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/inventory/ResourceInventory.hpp"
#include "QuorvaneCore/inventory/ResourceInventoryQuery.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
#include "QuorvaneCoreTests/inventory/InventoryFixtures.hpp"
#include "QuorvanePlatform/LocalDates.hpp"

namespace quorvane {
namespace resource_inventory_search_tests {

using inventorytest::at;
using inventorytest::fixedID;
using inventorytest::InventoryDocument;

// Keeps the page's order, so the expectations check which rows match and also how they are
// arranged.
std::vector<std::string> rowNames(const InventoryPage& page) {
    std::vector<std::string> names;
    for (const auto& row : page.rows) {
        names.push_back(row.name);
    }
    return names;
}

// Joins provider title and connection label, which tells two connections of one provider apart and
// shows how ties are ordered.
std::vector<std::string> statusTitles(const InventoryPage& page) {
    std::vector<std::string> titles;
    for (const auto& status : page.connections) {
        titles.push_back(status.providerTitle + "/" + status.connectionLabel);
    }
    return titles;
}

// With no arguments this is the widest query: empty text, no filters and room for 50 rows. Tests
// set single filters on the returned copy.
InventoryQuery query(std::string text = "", std::int64_t limit = 50) {
    InventoryQuery made;
    made.text = std::move(text);
    made.limit = limit;
    return made;
}

// Two projects; a GitHub, a Neon and a Cloudflare connection, each bound in the website's
// production environment, with readable bindings so no connection lacks a refresh plan.
struct SearchWorld : InventoryDocument {
    // Declaration order matters: environments take the id of the project above them, and all ids
    // exist before the constructor body adds the bindings.
    UUID web = project(1, "Website");
    UUID production = environment(2, web, "Production");
    UUID staging = environment(3, web, "Staging");
    UUID other = project(4, "Other");
    UUID otherProduction = environment(5, other, "Production");
    UUID github = connection(10, Provider::github, "octo-org");
    // The label holds "Db" on purpose; the text search relies on it to match a record through its
    // connection alone.
    UUID neon = connection(11, Provider::neon, "Main Db");
    UUID cloudflare = connection(12, Provider::cloudflare, "Cloudflare");

    // The GitHub and Neon bindings carry no scope, so they make their connections readable without
    // marking any record as bound. The Cloudflare binding is confined to a zone, and records of
    // that zone count as bound in production.
    SearchWorld() {
        binding(20, web, production, github, {Operation::githubListRepositories});
        binding(21, web, production, neon, {Operation::neonListProjects});
        binding(22, web, production, cloudflare, {Operation::cloudflareDNSRecordList},
                inventorytest::zoneScope());
    }

    ResourceParent zone() const {
        return {ResourceParent::Kind::zone, inventorytest::cloudflareZoneID, "example.com"};
    }
};

// --- Search ----------------------------------------------------------------------------

TEST(InventorySearch, TextMatchesNamesIdentifiersParentsAndConnectionLabelsOnly) {
    SearchWorld world;
    world.record(world.github, Provider::github, ResourceKind::repository, "octo/my-db");
    world.record(world.github, Provider::github, ResourceKind::repository, "octo/site");
    // The connection's label holds "Db".
    world.record(world.neon, Provider::neon, ResourceKind::database, "prj_1", "web");
    ResourceRecord& regional =
        world.record(world.github, Provider::github, ResourceKind::repository, "octo/regional");
    // A decoy: the region equals the search text, but must not be searched.
    regional.region = "db";
    world.record(world.github, Provider::github, ResourceKind::repository, "octo/tagged",
                 std::nullopt, std::nullopt, 3600, 0, {{"engine", "db"}});
    world.record(world.cloudflare, Provider::cloudflare, ResourceKind::dnsRecord, "rec1", "www",
                 world.zone());

    // Upper-case "DB" finds octo/my-db by its name and "web" through the connection label "Main
    // Db". The repository with the region "db" and the one with the attribute engine=db stay out,
    // so the match ignores case but does not look into every field.
    EXPECT_EQ(rowNames(ResourceInventory::search(query("DB"), world.document, at())),
              (std::vector<std::string>{"octo/my-db", "web"}));
    EXPECT_EQ(rowNames(ResourceInventory::search(query("EXAMPLE.COM"), world.document, at())),
              std::vector<std::string>{"www"})
        << "the parent's label";
    EXPECT_EQ(rowNames(ResourceInventory::search(query("0123456789ABCDEF"), world.document, at())),
              std::vector<std::string>{"www"})
        << "the parent's id";
    // The search takes the text as it comes: an untrimmed text matches only with its blanks.
    EXPECT_TRUE(ResourceInventory::search(query(" www "), world.document, at()).rows.empty());

    // A kind filter works with an empty text: it narrows the rows without needing anything to
    // match in the names.
    InventoryQuery byKind = query();
    byKind.kind = ResourceKind::database;
    EXPECT_EQ(rowNames(ResourceInventory::search(byKind, world.document, at())),
              std::vector<std::string>{"web"});
    InventoryQuery byProvider = query("dns");
    byProvider.provider = Provider::cloudflare;
    const InventoryPage cloudflarePage =
        ResourceInventory::search(byProvider, world.document, at());
    EXPECT_TRUE(cloudflarePage.rows.empty()) << "kind and provider are not searched as text";
    // The provider filter narrows the statuses as well as the rows, so a page without rows still
    // tells how the one connection stands.
    EXPECT_EQ(statusTitles(cloudflarePage), std::vector<std::string>{"Cloudflare/Cloudflare"});
}

TEST(InventorySearch, RowsCarryTheirBindingsStalenessAndWhetherTheyCanBeBound) {
    SearchWorld world;
    // The staging binding is scoped to the repository itself.
    world.binding(23, world.web, world.staging, world.github,
                  {Operation::githubActionsSecretNameList},
                  inventorytest::repositoryScope("octo/app"));
    world.binding(24, world.other, world.otherProduction, world.github,
                  {Operation::githubActionsSecretNameList},
                  inventorytest::repositoryScope("octo/app"));
    // Stored before the secret and the DNS record; the row indexes below rely on that order.
    world.record(world.github, Provider::github, ResourceKind::repository, "octo/app");
    // A secret of that repository is bound wherever the repository is.
    world.record(world.github, Provider::github, ResourceKind::actionsSecret, "API_TOKEN",
                 std::nullopt,
                 ResourceParent{ResourceParent::Kind::repository, "octo/app", std::nullopt});
    // A DNS record bound through its zone, stale at exactly the time of the search.
    world.record(world.cloudflare, Provider::cloudflare, ResourceKind::dnsRecord, "rec1", "www",
                 world.zone(), 0, -3600);

    const InventoryPage page = ResourceInventory::search(query(), world.document, at());
    ASSERT_EQ(page.rows.size(), 3u);
    const InventoryRow& repository = page.rows[0];
    // Production is missing although binding 20 uses the same connection there: that binding has
    // no scope, so it names no repository. The other project's environment is listed, since
    // bindings are gathered across projects.
    EXPECT_EQ(repository.boundEnvironmentIDs,
              (std::vector<UUID>{world.staging, world.otherProduction}));
    EXPECT_TRUE(repository.bindable);
    EXPECT_FALSE(repository.isStale);
    EXPECT_EQ(repository.connectionLabel, "octo-org");
    // The secret has no binding that names it. It inherits the list from its parent repository,
    // whose identifier the two scopes hold.
    EXPECT_EQ(page.rows[1].boundEnvironmentIDs, repository.boundEnvironmentIDs);
    // This parent was stored without a label, so the text falls back to its identifier; the zone
    // below has one and shows it.
    EXPECT_EQ(page.rows[1].parent, "Repository octo/app");
    EXPECT_FALSE(page.rows[1].bindable);
    const InventoryRow& record = page.rows[2];
    // Bound through the parent: binding 22 is scoped to the zone that holds this record.
    EXPECT_EQ(record.boundEnvironmentIDs, std::vector<UUID>{world.production});
    EXPECT_FALSE(record.bindable) << "a DNS record is never a binding's scope";
    EXPECT_TRUE(record.isStale);
    EXPECT_EQ(record.parent, "Zone example.com");
    EXPECT_EQ(page.staleCount, 1);
    EXPECT_TRUE(page.refreshNeeded);

    // An environment filter keeps the whole list of bound environments.
    InventoryQuery staging = query();
    // The filter keeps rows that have staging among their bound environments, then shows them with
    // the full list, including the other project's environment.
    staging.environmentID = world.staging;
    const InventoryPage narrowed = ResourceInventory::search(staging, world.document, at());
    EXPECT_EQ(rowNames(narrowed), (std::vector<std::string>{"octo/app", "API_TOKEN"}));
    EXPECT_EQ(narrowed.rows[0].boundEnvironmentIDs, repository.boundEnvironmentIDs);
    InventoryQuery production = query();
    // Only the DNS record is bound in production; the unscoped GitHub binding there does not bring
    // in the repository.
    production.environmentID = world.production;
    EXPECT_EQ(rowNames(ResourceInventory::search(production, world.document, at())),
              std::vector<std::string>{"www"});
}

TEST(InventorySearch, TheLimitCutsRowsButNotTheCounts) {
    SearchWorld world;
    for (int i = 0; i < 130; ++i) {
        // The longest id, "prj_129", takes eight bytes with its terminator. Zero padding keeps
        // text order equal to number order, so the first and last row stay predictable.
        char id[16];
        std::snprintf(id, sizeof id, "prj_%03d", i);
        // Every third record is stale.
        world.record(world.neon, Provider::neon, ResourceKind::database, id, std::nullopt,
                     std::nullopt, i % 3 == 0 ? -1 : 3600, -7200);
    }
    const InventoryPage page = ResourceInventory::search(query("", 50), world.document, at());
    // The limit cuts from the end: rows 0 to 49 remain, which is why the last one is prj_049.
    EXPECT_EQ(page.rows.size(), 50u);
    EXPECT_EQ(page.rows.front().name, "prj_000");
    EXPECT_EQ(page.rows.back().name, "prj_049");
    EXPECT_EQ(page.totalMatching, 130);
    // Multiples of three from 0 to 129 make 44 stale records. The 50 returned rows hold just 17 of
    // them, so the count is taken before the cut.
    EXPECT_EQ(page.staleCount, 44);
    EXPECT_TRUE(page.refreshNeeded);
    // rfind with position 0 can match at the very start alone, so this is a prefix test. An empty
    // text is described as "every cached resource".
    EXPECT_EQ(page.message.rfind("50 of 130 cached resources matching every cached resource. ", 0),
              0u)
        << page.message;
    // Looked up anywhere in the message, because sentences about the connections may stand around
    // it.
    EXPECT_NE(page.message.find(" 44 rows are stale and may no longer match the provider. "),
              std::string::npos)
        << page.message;

    // A limit of zero means no rows; it is not read as "no limit".
    EXPECT_TRUE(ResourceInventory::search(query("", 0), world.document, at()).rows.empty());
}

TEST(InventorySearch, RecordsOfRemovedConnectionsAndConnectionsOutOfScopeAreLeftOut) {
    SearchWorld world;
    // No connection in the document has this id, so its record is an orphan.
    const UUID removed = fixedID(99);
    world.record(removed, Provider::github, ResourceKind::repository, "octo/gone");
    world.record(world.github, Provider::github, ResourceKind::repository, "octo/app");
    // Used only by the other project.
    const UUID lonely = world.connection(13, Provider::github, "octo-other");
    world.binding(25, world.other, world.otherProduction, lonely,
                  {Operation::githubListRepositories});
    world.record(lonely, Provider::github, ResourceKind::repository, "octo/other");

    const InventoryPage all = ResourceInventory::search(query(), world.document, at());
    EXPECT_EQ(rowNames(all), (std::vector<std::string>{"octo/app", "octo/other"}));
    // The orphan is missing from the total as well as from the rows, so the message cannot promise
    // a row that is not shown.
    EXPECT_EQ(all.totalMatching, 2);
    EXPECT_EQ(all.connections.size(), 4u);

    InventoryQuery website = query();
    // The project filter goes by connection: octo-other is bound in the other project alone, so
    // both its record and its status drop out. The record octo/app stays although no scope names
    // it.
    website.projectID = world.web;
    const InventoryPage scoped = ResourceInventory::search(website, world.document, at());
    EXPECT_EQ(rowNames(scoped), std::vector<std::string>{"octo/app"});
    EXPECT_EQ(statusTitles(scoped), (std::vector<std::string>{"Cloudflare/Cloudflare",
                                                              "GitHub/octo-org", "Neon/Main Db"}));

    InventoryQuery nowhere = query();
    // An unknown project is not an error. It matches no connection, so rows and statuses are both
    // empty.
    nowhere.projectID = fixedID(98);
    const InventoryPage empty = ResourceInventory::search(nowhere, world.document, at());
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_TRUE(empty.connections.empty());
    EXPECT_FALSE(empty.refreshNeeded) << "no statuses and nothing stale";
    // The project has no name to show, so it is called "one project". Since no refresh is needed,
    // the message closes with how binding is approved instead of asking for a refresh.
    EXPECT_EQ(empty.message,
              "No cached resource matches in one project. Values are never cached and never "
              "returned here. Binding a resource to an environment is approved by the owner in "
              "Quorvane.");
}

TEST(InventorySearch, StatusesSortByTitleInScalarOrderKeepingDocumentOrderOnTies) {
    InventoryDocument world;
    world.connection(1, Provider::xai, "grok");
    world.connection(2, Provider::workos, "auth");
    // Two connections of one provider, entered with "second" before "first": sorting ties by label
    // would swap them, keeping document order does not.
    world.connection(3, Provider::vercel, "second");
    world.connection(4, Provider::vercel, "first");
    const InventoryPage page = ResourceInventory::search(query(), world.document, at());
    EXPECT_EQ(statusTitles(page), (std::vector<std::string>{"Vercel/second", "Vercel/first",
                                                            "WorkOS/auth", "xAI/grok"}));
    // Never refreshed and no records: nothing to list, a refresh is advisable.
    EXPECT_TRUE(page.rows.empty());
    // Without a finished or started refresh the cache says nothing about a connection, so an empty
    // page still advises one.
    EXPECT_TRUE(page.refreshNeeded);
}

TEST(InventorySearch, MintedTokensAreListedForTheQueriedEnvironmentNewestFirst) {
    SearchWorld world;
    VaultItem item;
    item.id = fixedID(60);
    item.label = "DNS token";
    world.document.vaultItems.push_back(item);
    // Appends one minted token and returns a pointer to the stored row, so a caller can set the
    // revocation times. Each use of the pointer ends before the next row is appended, which
    // matters because a growing container may move its elements.
    const auto minted = [&](int n, const UUID& environment, std::int64_t created,
                            const UUID& itemID) {
        ProvisionedResource row;
        row.id = fixedID(n);
        row.providerResourceID = "tok" + std::to_string(n);
        row.vaultItemID = itemID;
        row.connectionID = world.cloudflare;
        row.projectID = world.web;
        row.environmentID = environment;
        row.bindingID = fixedID(n + 100);
        row.capability = ProvisioningCapability::cloudflareDNSEdit;
        row.templateID = "cloudflare.dns_edit.zone.v1";
        row.createdAt = at(created);
        world.document.provisionedResources.push_back(row);
        return &world.document.provisionedResources.back();
    };
    minted(61, world.staging, -300, item.id);
    // A failed attempt with no revokedAt: the token may still work, so it is reported as
    // revocation_failed, not as live.
    minted(62, world.staging, -100, item.id)->revocationFailedAt = at(-50);
    {
        // Has both times set and points to a vault item that does not exist. The revocation that
        // succeeded outweighs the earlier failure, and the label falls back to a fixed text.
        ProvisionedResource* revoked = minted(63, world.staging, -200, fixedID(69));
        revoked->revokedAt = at(-20);
        revoked->revocationFailedAt = at(-30);
    }
    // Created at the same second as token 61, which makes a tie; the two must keep the order in
    // which they were stored.
    minted(64, world.staging, -300, item.id);
    // The newest of all, but in another environment, so it must not appear in the staging list.
    minted(65, world.production, -10, item.id);

    InventoryQuery staging = query();
    staging.environmentID = world.staging;
    const InventoryPage page = ResourceInventory::search(staging, world.document, at());
    EXPECT_TRUE(page.rows.empty()) << "nothing is bound in staging";
    // The three connections are bound in production alone and are still listed: the environment
    // filter narrows rows and tokens, not these statuses.
    EXPECT_EQ(page.connections.size(), 3u);
    std::vector<std::string> listed;
    for (const auto& row : page.provisioned) {
        listed.push_back(row.providerResourceID + " " + row.status + " " + row.label);
    }
    // Creation times are -100, -200, -300 and -300, so newest first gives 62, 63, then 61 and 64
    // in stored order.
    EXPECT_EQ(listed, (std::vector<std::string>{"tok62 revocation_failed DNS token",
                                                "tok63 revoked (removed vault item)",
                                                "tok61 live DNS token", "tok64 live DNS token"}));
    ASSERT_FALSE(page.provisioned.empty());
    EXPECT_EQ(page.provisioned[0].kind, "cloudflare.api_token");
    EXPECT_EQ(page.provisioned[0].provider, "cloudflare");
    EXPECT_EQ(page.provisioned[0].createdAt, at(-100));

    // Without an environment in the query no tokens are listed, although five are stored.
    EXPECT_TRUE(ResourceInventory::search(query(), world.document, at()).provisioned.empty());
}

// --- Connection status -------------------------------------------------------------------

struct StatusWorld : InventoryDocument {
    UUID web = project(1, "Website");
    UUID production = environment(2, web, "Production");
};

TEST(InventoryConnectionStatus, ReportsWhatTheLastRefreshLeft) {
    // Built with the formatter of the platform layer, so the expectation follows the local time
    // zone and date style. The time is -60 because finished runs end there and the interrupted one
    // starts there, which lets one suffix serve both.
    const std::string refreshedAt =
        " \u00B7 refreshed " + platform::localMediumDateShortTime(at(-60));
    struct Case {
        std::string label;
        Provider provider;
        // Whether the connection gets a binding that allows a list read; without one the status
        // can say only that nothing is readable.
        bool bound;
        // Seconds relative to the search; absent finish for an interrupted run.
        std::optional<std::pair<std::int64_t, std::optional<std::int64_t>>> refresh;
        // The outcomes of the last run. They are used only when the case has a refresh at all.
        std::vector<InventoryOperationOutcome> outcomes;
        // How many of three records are stale.
        int stale;
        bool needsRefresh;
        // Three states: empty when nothing is known about coverage, otherwise a definite answer.
        // Here it is either empty or true.
        std::optional<bool> firstPageOnly;
        std::string line;
    };
    const UUID binding = fixedID(20);
    // A read that stored nothing, reported no count and carries a failure text, which is what
    // makes it a failed read.
    const auto failed = [&](const char* read) {
        return InventoryOperationOutcome(read, binding, 0, std::nullopt, "Timed out.",
                                         std::nullopt);
    };
    // Three records kept out of 40 reported, with the first-page flag set, as a successful but
    // partial read leaves it.
    const InventoryOperationOutcome firstPage("neon.list_projects", binding, 3, 40, std::nullopt,
                                              true);
    // Some stale records do not ask for a refresh: two of three leave needsRefresh false, all
    // three turn it on. A failed read or an interrupted run turns it on as well. The line puts the
    // most pressing fact first: no readable binding replaces the whole text, and failures push out
    // the stale count.
    const std::vector<Case> cases = {
        {"never refreshed",
         Provider::neon,
         true,
         std::nullopt,
         {},
         0,
         true,
         std::nullopt,
         "Never refreshed."},
        {"never refreshed, nothing readable",
         Provider::neon,
         false,
         std::nullopt,
         {},
         0,
         true,
         std::nullopt,
         "No binding allows a read that would list resources here. Bind this connection to an "
         "environment first."},
        {"Render is never known whole",
         Provider::render,
         true,
         std::nullopt,
         {},
         0,
         true,
         true,
         "Never refreshed."},
        {"finished",
         Provider::neon,
         true,
         std::pair{-120, std::optional<std::int64_t>(-60)},
         {},
         2,
         false,
         std::nullopt,
         "3 resources" + refreshedAt + " \u00B7 2 stale"},
        {"all stale",
         Provider::neon,
         true,
         std::pair{-120, std::optional<std::int64_t>(-60)},
         {},
         3,
         true,
         std::nullopt,
         "3 resources" + refreshedAt + " \u00B7 3 stale"},
        {"interrupted",
         Provider::neon,
         true,
         std::pair{-60, std::optional<std::int64_t>()},
         {firstPage},
         0,
         true,
         true,
         "3 resources" + refreshedAt +
             " \u00B7 first page only; additional resources may exist \u00B7 that refresh was "
             "interrupted"},
        {"failures hide the stale count",
         Provider::neon,
         true,
         std::pair{-120, std::optional<std::int64_t>(-60)},
         {failed("neon.list_projects"), failed("neon.list_projects")},
         1,
         true,
         std::nullopt,
         "3 resources" + refreshedAt + " \u00B7 2 reads failed"},
        {"a failed first page does not count",
         Provider::neon,
         true,
         std::pair{-120, std::optional<std::int64_t>(-60)},
         {[&] {
             // Starts from a failed read and sets the flag afterwards. A read that failed covered
             // no page, so the status must leave firstPageOnly empty.
             InventoryOperationOutcome outcome = failed("neon.list_projects");
             outcome.firstPageOnly = true;
             return outcome;
         }()},
         0,
         true,
         std::nullopt,
         "3 resources" + refreshedAt + " \u00B7 1 read failed"},
        {"unreadable wins over everything",
         Provider::neon,
         false,
         std::pair{-120, std::optional<std::int64_t>(-60)},
         {failed("neon.list_projects")},
         3,
         true,
         std::nullopt,
         "No binding allows a read that would list resources here. Bind this connection to an "
         "environment first."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh document for each case, so no record, binding or refresh carries over from the
        // one before.
        StatusWorld world;
        const UUID connection = world.connection(10, c.provider, "main");
        if (c.bound) {
            // The binding must allow a list read of the case's own provider; a read of another
            // provider would leave the connection unreadable.
            world.binding(20, world.web, world.production, connection,
                          {c.provider == Provider::render ? Operation::renderListProjects
                                                          : Operation::neonListProjects});
        }
        // Each case has three records, and the first c.stale of them expire at the search time
        // itself, the others 60 seconds later.
        for (int i = 0; i < 3; ++i) {
            // A record stale at exactly the search time counts as stale.
            world.record(connection, c.provider, ResourceKind::database, "prj_" + std::to_string(i),
                         std::nullopt, std::nullopt, i < c.stale ? 0 : 60, -600);
        }
        // Cases without a refresh add no entry, which differs from an entry whose run never
        // finished.
        if (c.refresh) {
            world.refresh(connection, at(c.refresh->first),
                          c.refresh->second ? std::optional(at(*c.refresh->second)) : std::nullopt,
                          c.outcomes);
        }
        // The connection added above is the only one in this document, so it sits at index 0.
        const InventoryConnectionStatus status =
            ResourceInventory::status(world.document.connections[0], world.document, at());
        EXPECT_EQ(status.recordCount, 3);
        EXPECT_EQ(status.staleCount, c.stale);
        EXPECT_EQ(status.needsRefresh(), c.needsRefresh);
        EXPECT_EQ(status.firstPageOnly, c.firstPageOnly);
        EXPECT_EQ(status.statusLine(), c.line);
        // Unreadable follows from the bindings alone; a connection refreshed in the past is still
        // unreadable once no binding allows a list read.
        EXPECT_EQ(status.hasNoRefreshableBinding, !c.bound);
        if (c.refresh) {
            // An interrupted run has no finish time, so its start stands in: the run at -60
            // without a finish reports -60.
            EXPECT_EQ(status.lastRefreshedAt, at(c.refresh->second.value_or(c.refresh->first)));
            EXPECT_EQ(status.refreshInterrupted, !c.refresh->second);
        } else {
            EXPECT_FALSE(status.lastRefreshedAt);
            EXPECT_FALSE(status.refreshInterrupted);
            EXPECT_TRUE(status.failures.empty());
        }
        // Run for each case, so the round trip covers statuses with and without the optional
        // fields.
        EXPECT_EQ(InventoryConnectionStatus::fromJSON(status.toJSON()), status);
    }
}

TEST(InventoryConnectionStatus, CountsPluralsAndWritesAbsentFieldsAsMissingKeys) {
    StatusWorld world;
    const UUID connection = world.connection(10, Provider::neon, "main");
    world.binding(20, world.web, world.production, connection, {Operation::neonListProjects});
    world.refresh(connection, at(-120), at(-60));
    const std::string refreshedAt =
        " \u00B7 refreshed " + platform::localMediumDateShortTime(at(-60));
    // A refreshed connection with no records is reported as "0 resources", not as never refreshed.
    // With one record the noun turns singular, as the next expectation shows.
    EXPECT_EQ(
        ResourceInventory::status(world.document.connections[0], world.document, at()).statusLine(),
        "0 resources" + refreshedAt);
    world.record(connection, Provider::neon, ResourceKind::database, "prj_1");
    EXPECT_EQ(
        ResourceInventory::status(world.document.connections[0], world.document, at()).statusLine(),
        "1 resource" + refreshedAt);

    StatusWorld fresh;
    fresh.connection(10, Provider::neon, "main");
    const nlohmann::json written =
        ResourceInventory::status(fresh.document.connections[0], fresh.document, at()).toJSON();
    // Absent values leave their key out instead of writing null, so a reader has to test for the
    // key.
    EXPECT_FALSE(written.contains("lastRefreshedAt"));
    EXPECT_FALSE(written.contains("firstPageOnly"));
    // Render is marked as first page only before any refresh, so here the key is present although
    // nothing was ever read.
    fresh.connection(11, Provider::render, "render");
    EXPECT_EQ(ResourceInventory::status(fresh.document.connections[1], fresh.document, at())
                  .toJSON()
                  .at("firstPageOnly"),
              true);
}

// --- Search message ------------------------------------------------------------------------

InventoryConnectionStatus statusOf(std::string title, bool refreshed, bool firstPage = false,
                                   bool failed = false, bool unreadable = false) {
    // Builds just the fields the message looks at. Leaving out refreshed keeps lastRefreshedAt
    // empty, which the message reads as never refreshed.
    InventoryConnectionStatus status;
    status.providerTitle = std::move(title);
    if (refreshed) {
        status.lastRefreshedAt = at(-60);
    }
    if (firstPage) {
        status.firstPageOnly = true;
    }
    if (failed) {
        status.failures = {
            {"render.list_services", fixedID(1), 0, std::nullopt, "x", std::nullopt}};
    }
    status.hasNoRefreshableBinding = unreadable;
    return status;
}

TEST(InventorySearchMessage, SaysWhatLimitsTheAnswerAndWhatOnlyTheOwnerCanDo) {
    // Both endings begin with a blank because they are joined to a finished sentence. This one is
    // used when a refresh is not called for.
    const std::string shortClose =
        " Values are never cached and never returned here. Binding a resource to an "
        "environment is approved by the owner in Quorvane.";
    // Used when rows are stale, a connection was never refreshed or a read failed: cases in which
    // a refresh could improve the answer.
    const std::string refreshClose =
        " Refreshing is a human action: ask the owner to open Services in Quorvane and refresh "
        "the provider's resources. Values are never cached and never returned here.";
    struct Case {
        std::int64_t matched, returned, stale;
        std::vector<InventoryConnectionStatus> statuses;
        std::string expected;
    };
    // All cases share this query, so the text and provider part of the message stays the same and
    // the rest shows the effect of the numbers and statuses.
    InventoryQuery api = query("api");
    api.provider = Provider::render;
    // When fewer rows are returned than matched the message says "50 of 120"; equal numbers give
    // one figure. Nouns and verbs follow the count, so 1 row "is stale" and 2 rows "are". Titles
    // are listed once per status, which gives "Render, Render" for two connections. In the last
    // case both are unreadable: never refreshed, failed and first-page facts are all set, yet none
    // is mentioned, and the short ending is used because a refresh could read nothing.
    const std::vector<Case> cases = {
        {0, 0, 0, {}, "No cached resource matches matching \"api\", on Render." + shortClose},
        {1, 1, 0, {}, "1 cached resource matching matching \"api\", on Render." + shortClose},
        {120,
         50,
         1,
         {},
         "50 of 120 cached resources matching matching \"api\", on Render. 1 row is stale and "
         "may no longer match the provider." +
             refreshClose},
        {2,
         2,
         2,
         {},
         "2 cached resources matching matching \"api\", on Render. 2 rows are stale and may no "
         "longer match the provider." +
             refreshClose},
        // A first-page inventory and an interrupted run call for no refresh.
        {3,
         3,
         0,
         {statusOf("Render", true, true), statusOf("Render", true, true)},
         "3 cached resources matching matching \"api\", on Render. Render, Render inventory "
         "covers the first page only; additional resources may exist." +
             shortClose},
        // Render never refreshed is named as never refreshed, not as a first page.
        {0,
         0,
         0,
         {statusOf("Render", false, true)},
         "No cached resource matches matching \"api\", on Render. Render has never been "
         "refreshed, so resources there are not listed here yet." +
             refreshClose},
        {1,
         1,
         0,
         {statusOf("Render", true, false, true)},
         "1 cached resource matching matching \"api\", on Render. The last refresh of Render had "
         "a failed read, so that provider's list may be incomplete." +
             refreshClose},
        // A connection nothing can read is named in its own sentence only.
        {0,
         0,
         0,
         {statusOf("Render", false, true, false, true), statusOf("Render", true, true, true, true)},
         "No cached resource matches matching \"api\", on Render. Render, Render has no binding "
         "that allows a resource read, so nothing can be listed for it." +
             shortClose},
    };
    for (const auto& c : cases) {
        // Called directly with plain numbers, so combinations can be tested without building
        // documents that would produce them.
        EXPECT_EQ(ResourceInventory::message(c.matched, c.returned, c.stale, c.statuses, api),
                  c.expected);
    }
}

// --- Scopes, bound environments and default operations -------------------------------------

TEST(InventoryScopes, OnlyRepositoriesVercelProjectsAndAccountWorkersCanConfineABinding) {
    const UUID connection = fixedID(10);
    // A worker script under an account can be confined, because the parent supplies the account
    // identifier that the scope needs.
    const ResourceParent account{ResourceParent::Kind::account, inventorytest::cloudflareAccountID,
                                 "Main"};
    const ResourceParent zone{ResourceParent::Kind::zone, inventorytest::cloudflareZoneID,
                              std::nullopt};
    struct Case {
        std::string label;
        Provider provider;
        ResourceKind kind;
        std::string id;
        std::optional<std::string> name;
        std::optional<ResourceParent> parent;
        // Empty when the record cannot be turned into a scope, which is a normal answer and not an
        // error.
        std::optional<ProviderResourceScope> scope;
    };
    ProviderResourceScope repository = inventorytest::repositoryScope("octo/app");
    ProviderResourceScope project = inventorytest::vercelProjectScope("prj_web", "Web shop");
    ProviderResourceScope worker = inventorytest::workerScope("api-edge");
    // The pairs differ in one point each. "octo/app" gives a repository scope while "app" has no
    // owner, and "prj_web" fits a Vercel project while "prj.web" does not. The same worker script
    // gives a scope under an account but none under a zone or without a parent. The GitLab row has
    // the right kind and identifier and fails on the provider alone.
    const std::vector<Case> cases = {
        {"repository", Provider::github, ResourceKind::repository, "octo/app", std::nullopt,
         std::nullopt, repository},
        {"repository without owner", Provider::github, ResourceKind::repository, "app",
         std::nullopt, std::nullopt, std::nullopt},
        {"Vercel project", Provider::vercel, ResourceKind::deploymentProject, "prj_web", "Web shop",
         std::nullopt, project},
        {"Vercel project id of another shape", Provider::vercel, ResourceKind::deploymentProject,
         "prj.web", std::nullopt, std::nullopt, std::nullopt},
        {"Worker script of an account", Provider::cloudflare, ResourceKind::workerScript,
         "api-edge", std::nullopt, account, worker},
        {"Worker script without parent", Provider::cloudflare, ResourceKind::workerScript,
         "api-edge", std::nullopt, std::nullopt, std::nullopt},
        {"Worker script of a zone", Provider::cloudflare, ResourceKind::workerScript, "api-edge",
         std::nullopt, zone, std::nullopt},
        {"DNS record", Provider::cloudflare, ResourceKind::dnsRecord, "rec1", std::nullopt, zone,
         std::nullopt},
        {"Render project", Provider::render, ResourceKind::environmentProject, "prj_1",
         std::nullopt, std::nullopt, std::nullopt},
        {"repository kind of another provider", Provider::gitlab, ResourceKind::repository,
         "octo/app", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto record = ResourceRecord::make(connection, c.provider, c.kind, c.name, c.id,
                                                 c.parent, std::nullopt, {}, at(), at(3600));
        // The record itself must be accepted first; otherwise the rows that expect no scope could
        // not be told from records refused earlier.
        ASSERT_TRUE(record) << c.label;
        EXPECT_EQ(ResourceInventory::scope(*record), c.scope) << c.label;
    }
}

TEST(InventoryScopes, ALabelIsTheNameWhenItFitsTheScopeLabelRule) {
    // Makes a valid record and then overwrites its name directly, so names that
    // ResourceRecord::make might refuse or replace still reach the label rule. A result of
    // "octo/app" means the name was rejected and the identifier used.
    const auto labelOf = [](std::string name) {
        ResourceRecord record = *ResourceRecord::make(
            fixedID(1), Provider::github, ResourceKind::repository, std::nullopt, "octo/app",
            std::nullopt, std::nullopt, {}, at(), at(3600));
        record.name = std::move(name);
        return ResourceInventory::scopeLabel(record);
    };
    // The limit lies between these two lines: 96 characters are kept, 97 fall back to the
    // identifier. The name is not shortened to fit.
    EXPECT_EQ(labelOf(std::string(96, 'a')), std::string(96, 'a'));
    EXPECT_EQ(labelOf(std::string(97, 'a')), "octo/app");
    EXPECT_EQ(labelOf(""), "octo/app");
    EXPECT_EQ(labelOf("shop #1"), "octo/app");
    EXPECT_EQ(labelOf("caf\u00e9"), "octo/app");
    // Holds the accepted punctuation in one name: blank, parentheses, apostrophe, colon, slash, at
    // sign, underscore, dot and hyphen.
    EXPECT_EQ(labelOf("Shop (prod) o'neil: a/b@c_d.e-f"), "Shop (prod) o'neil: a/b@c_d.e-f");
    // The name alphabet of a record allows "*" and "+", a label does not.
    EXPECT_EQ(labelOf("a*b"), "octo/app");
}

TEST(InventoryScopes, DefaultOperationsAreTheReadsOfTheScopeKind) {
    ProviderResourceScope vercelAccount;
    vercelAccount.kind = ProviderResourceScopeKind::vercelAccount;
    vercelAccount.label = "Team";
    // Compared as sets, so an extra operation fails as well as a missing one; a new binding must
    // not be given more than these reads. The Vercel account row shows that a kind without such
    // reads gets an empty set.
    const std::vector<std::pair<ProviderResourceScope, std::set<Operation>>> table = {
        {inventorytest::zoneScope(), {Operation::cloudflareDNSRecordList}},
        {inventorytest::accountScope(), {Operation::cloudflareWorkerScriptList}},
        {inventorytest::workerScope("api"), {Operation::cloudflareWorkerSecretNameList}},
        {inventorytest::vercelProjectScope("prj_web"),
         {Operation::vercelEnvList, Operation::vercelDomainList}},
        {vercelAccount, {}},
        {inventorytest::repositoryScope("octo/app"), {Operation::githubActionsSecretNameList}},
    };
    for (const auto& [scope, operations] : table) {
        EXPECT_EQ(ResourceInventory::defaultOperations(scope), operations) << rawValue(scope.kind);
    }
    // A worker scope names both its account and its script. The matches tested below depend on
    // this: a scope on one script also touches its siblings through the shared account.
    EXPECT_EQ(ResourceInventory::identifiers(inventorytest::workerScope("api")),
              (std::set<std::string>{inventorytest::cloudflareAccountID, "api"}));
    // The scope has a label but no identifiers set, and a label is not used as one.
    EXPECT_TRUE(ResourceInventory::identifiers(vercelAccount).empty());
}

// --- Provisioning matches ---------------------------------------------------------------------

struct MatchWorld : InventoryDocument {
    UUID web = project(1, "Website");
    UUID production = environment(2, web, "Production");
    UUID staging = environment(3, web, "Staging");
    UUID other = project(4, "Other");
    UUID otherProduction = environment(5, other, "Production");
    UUID cloudflare = connection(10, Provider::cloudflare, "Cloudflare");
    UUID elsewhere = connection(11, Provider::cloudflare, "Cloudflare (other)");
    // The kinds a request for a worker would accept as a scope, used when a test gives none of its
    // own.
    std::set<ProviderResourceScopeKind> workers = {
        ProviderResourceScopeKind::cloudflareAccount,
        ProviderResourceScopeKind::cloudflareWorkerScript};

    // Both connections are scoped to the same account id but belong to different projects, so a
    // match that compared identifiers without the connection would show up. Staging starts with no
    // binding, which makes it the environment to ask from.
    MatchWorld() {
        binding(20, web, production, cloudflare, {Operation::cloudflareWorkerScriptList},
                inventorytest::accountScope());
        binding(21, other, otherProduction, elsewhere, {Operation::cloudflareWorkerScriptList},
                inventorytest::accountScope());
    }

    ResourceParent account() const {
        return {ResourceParent::Kind::account, inventorytest::cloudflareAccountID, "Main account"};
    }

    // The name serves as both identifier and display name, and the account as parent, which is
    // what makes the script bindable.
    void worker(const UUID& connection, std::string name, std::int64_t staleAt = 3600) {
        record(connection, Provider::cloudflare, ResourceKind::workerScript, name, name, account(),
               staleAt);
    }

    // Asks for the website, from staging unless told otherwise. The defaults are optionals because
    // a default argument cannot refer to a member of the object. This also keeps an empty set of
    // kinds, which must match nothing, apart from no set at all.
    std::vector<ProvisioningInventoryMatch> matches(
        std::optional<std::set<ProviderResourceScopeKind>> kinds = std::nullopt,
        std::size_t limit = 5, std::optional<UUID> environment = std::nullopt) const {
        return ResourceInventory::provisioningMatches(Provider::cloudflare, kinds.value_or(workers),
                                                      web, environment.value_or(staging), document,
                                                      at(), limit);
    }
};

std::vector<std::string> matchNames(const std::vector<ProvisioningInventoryMatch>& matches) {
    std::vector<std::string> names;
    for (const auto& match : matches) {
        names.push_back(match.name);
    }
    return names;
}

TEST(InventoryProvisioningMatches, OfferBindableObjectsOfTheProjectsConnectionsInStoredOrder) {
    MatchWorld world;
    // Seven candidates against a default limit of five, so the cut and the stored order can both
    // be seen.
    for (const char* name : {"a1", "a2", "a3", "a4", "a5", "a6", "a7"}) {
        world.worker(world.cloudflare, name);
    }
    // Same kind and same account, but on the connection that only the other project uses.
    world.worker(world.elsewhere, "not-ours");
    // Has no parent, so no account identifier is known and no scope can be made from it.
    world.record(world.cloudflare, Provider::cloudflare, ResourceKind::workerScript, "orphan");
    world.record(
        world.cloudflare, Provider::cloudflare, ResourceKind::dnsRecord, "rec1", "www",
        ResourceParent{ResourceParent::Kind::zone, inventorytest::cloudflareZoneID, std::nullopt});

    EXPECT_EQ(matchNames(world.matches()),
              (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5"}));
    // With a limit of 20 nothing is cut, so the seven shows that the three decoys were filtered
    // out and not merely pushed past the limit.
    EXPECT_EQ(world.matches(std::nullopt, 20).size(), 7u)
        << "another project's connection, a script without account and a DNS record never match";
    EXPECT_TRUE(world.matches(std::set<ProviderResourceScopeKind>{}).empty());
    EXPECT_TRUE(world.matches(std::set{ProviderResourceScopeKind::cloudflareZone}).empty())
        << "no cached record becomes a zone scope";
    // The scripts lie in an account, but the scope they give is a script scope; asking for
    // accounts alone therefore finds nothing.
    EXPECT_TRUE(world.matches(std::set{ProviderResourceScopeKind::cloudflareAccount}).empty());
    EXPECT_TRUE(ResourceInventory::provisioningMatches(Provider::cloudflare, world.workers,
                                                       fixedID(77), world.staging, world.document,
                                                       at(), 5)
                    .empty())
        << "a project without bindings gets no matches";
}

TEST(InventoryProvisioningMatches, LeaveOutWhatTheEnvironmentHasAndSayWhereTheRestIsBound) {
    MatchWorld world;
    // Goes stale at exactly the time of the question, which adds the closing sentence about a
    // refresh to its detail.
    world.worker(world.cloudflare, "api-edge", 0);
    world.worker(world.cloudflare, "mine");
    // Production holds the account (and so every script in it) and api-edge twice; the
    // other project holds api-edge through the same connection.
    world.binding(31, world.web, world.production, world.cloudflare,
                  {Operation::cloudflareWorkerSecretNameList},
                  inventorytest::workerScope("api-edge"));
    // A second binding with the same scope and environment; it must not make production appear
    // twice.
    world.binding(32, world.web, world.production, world.cloudflare,
                  {Operation::cloudflareWorkerSecretNameList},
                  inventorytest::workerScope("api-edge"));
    world.binding(33, world.other, world.otherProduction, world.cloudflare,
                  {Operation::cloudflareWorkerSecretNameList},
                  inventorytest::workerScope("api-edge"));

    const auto matches = world.matches();
    // Staging has no binding yet, so neither script is left out; the order is the stored one.
    ASSERT_EQ(matchNames(matches), (std::vector<std::string>{"api-edge", "mine"}));
    const ProvisioningInventoryMatch& match = matches[0];
    EXPECT_EQ(match.id, world.document.resources[0].id);
    EXPECT_EQ(match.provider, "cloudflare");
    EXPECT_EQ(match.kind, "worker_script");
    EXPECT_EQ(match.providerResourceID, "api-edge");
    EXPECT_EQ(match.parent, "Account Main account");
    EXPECT_TRUE(match.isStale) << "stale at exactly the time of the question";
    // Production is reached through bindings 20, 31 and 32 but is named once, followed by the
    // other project's environment from binding 33.
    EXPECT_EQ(match.boundEnvironmentIDs,
              (std::vector<UUID>{world.production, world.otherProduction}));
    EXPECT_EQ(match.detail,
              "An existing Cloudflare worker script named api-edge matches. Bind it instead of "
              "creating a new one: the owner approves that in Quorvane. It is already bound to 2 "
              "other environments. This row is stale; ask the owner to refresh Cloudflare "
              "resources before relying on it.");
    EXPECT_FALSE(matches[1].isStale);
    // No binding names this script. It still counts two environments, because the scopes on
    // api-edge also carry the account identifier, and that account is its parent.
    EXPECT_EQ(matches[1].detail,
              "An existing Cloudflare worker script named mine matches. Bind it instead of "
              "creating a new one: the owner approves that in Quorvane. It is already bound to 2 "
              "other environments.");

    // Asked from production, everything there is already bound.
    EXPECT_TRUE(world.matches(std::nullopt, 5, world.production).empty());
    // A scope on one script of the account names its siblings through their parent.
    world.binding(30, world.web, world.staging, world.cloudflare,
                  {Operation::cloudflareWorkerSecretNameList}, inventorytest::workerScope("mine"));
    // Binding 30 names "mine" and its account, so api-edge is treated as present in staging too
    // and both offers disappear.
    EXPECT_TRUE(world.matches().empty());

    // Unbound and fresh, the detail ends with the invitation.
    MatchWorld fresh;
    // Removes the account scope of binding 20 but keeps the binding, so the project still uses
    // this connection while nothing is marked as bound.
    fresh.document.bindings[0].resourceScope.reset();
    fresh.worker(fresh.cloudflare, "solo");
    const auto solo = fresh.matches();
    ASSERT_EQ(solo.size(), 1u);
    // Binding 21 still holds the same account, but through the other connection, so it does not
    // count for this script.
    EXPECT_TRUE(solo[0].boundEnvironmentIDs.empty());
    EXPECT_EQ(solo[0].detail,
              "An existing Cloudflare worker script named solo matches. Bind it instead of "
              "creating a new one: the owner approves that in Quorvane.");
}

// --- Bind outcome ---------------------------------------------------------------------------

TEST(InventoryBindOutcome, ReadsBackWhatItWritesAndLeavesAnUnreplacedScopeOut) {
    // Sets each field except replacedScope, which stays empty as it does when a bind did not take
    // the place of an earlier scope.
    InventoryBindOutcome outcome;
    outcome.resourceID = fixedID(1);
    outcome.bindingID = fixedID(2);
    outcome.projectID = fixedID(3);
    outcome.environmentID = fixedID(4);
    outcome.connectionID = fixedID(5);
    outcome.scopeKind = "github.repository";
    outcome.scopeLabel = "octo/app";
    outcome.addedOperations = {"github.actions.secret.list"};
    outcome.summary = "Bound repository octo/app to Website / Production.";
    // Written before replacedScope is set below, so this copy stays the form without that key and
    // serves as the base for the altered ones.
    const nlohmann::json written = outcome.toJSON();
    EXPECT_FALSE(written.contains("replacedScope"));
    EXPECT_EQ(InventoryBindOutcome::fromJSON(written), outcome);
    outcome.replacedScope = "repository octo/old";
    EXPECT_EQ(InventoryBindOutcome::fromJSON(outcome.toJSON()), outcome);
    nlohmann::json nulled = written;
    // An explicit null is read like a missing key, although writing leaves the key out.
    nulled["replacedScope"] = nullptr;
    EXPECT_FALSE(InventoryBindOutcome::fromJSON(nulled).replacedScope);
    nlohmann::json missing = written;
    // Unlike replacedScope, the summary is required, and reading without it must throw.
    missing.erase("summary");
    EXPECT_ANY_THROW(InventoryBindOutcome::fromJSON(missing));
}

}  // namespace resource_inventory_search_tests
}  // namespace quorvane
