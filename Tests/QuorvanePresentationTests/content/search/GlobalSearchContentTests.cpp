/*
 * Exercises the search palette's logic without any user interface: results() turns a document, a
 * catalog and a query into one flat list of hits, and the other functions group, highlight, open
 * and describe those hits. Most tests share smallDocument() and smallCatalog(), whose fixed ids
 * and order make positions in the list predictable. Many assertions rely on those positions, so
 * adding an item, project or service to the shared builders shifts the indexes used throughout.
 * The resource test instead loads a written fixture from disk and uses the current catalog.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePresentation/content/search/GlobalSearchContent.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/FixtureWriter.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace global_search_tests {

namespace G = GlobalSearchContent;
using testing::fixedID;

// A constant moment passed to every call, so results do not depend on the clock of the machine
// that runs the tests.
const Date kNow = Date(std::chrono::seconds(1'800'000'000));

// Sets only id, name and availability; the remaining fields keep their defaults unless a test
// fills them in.
CatalogProvider catalogRow(std::string id, std::string name, CatalogAvailability availability) {
    CatalogProvider row;
    row.id = std::move(id);
    row.name = std::move(name);
    row.availability = availability;
    return row;
}

// GitHub (connected), Linear, Neon (coming soon), Zeta (requested), in catalog order.
ServiceCatalog smallCatalog() {
    ServiceCatalog catalog;
    catalog.providers = {catalogRow("github", "GitHub", CatalogAvailability::available),
                         catalogRow("linear", "Linear", CatalogAvailability::available),
                         catalogRow("neon", "Neon", CatalogAvailability::comingSoon),
                         catalogRow("zeta", "Zeta", CatalogAvailability::requested)};
    return catalog;
}

// The number n determines both the id and the keychain account, so items in one document need
// different numbers. Without a folder argument the item lies directly in its vault.
VaultItem item(int n, std::string label, UUID vault, std::optional<UUID> folder = std::nullopt) {
    VaultItem row;
    row.id = fixedID(n);
    row.label = std::move(label);
    row.vaultID = vault;
    row.folderID = folder;
    row.keychainAccount = "account-" + std::to_string(n);
    return row;
}

// Alpha and Gamma in the default vault's folder "Keys", Beta in the vault "Work"; two
// projects, one connection to GitHub.
QuorvaneMetadata smallDocument() {
    QuorvaneMetadata document = QuorvaneMetadata::fresh(kNow);
    const UUID work = fixedID(900);
    document.vaults.push_back(Vault(work, "Work", VaultKind::local(), kNow));
    const UUID keys = fixedID(901);
    document.folders.emplace_back(keys, QuorvaneMetadata::defaultVaultID, std::nullopt, "Keys", 0);
    // The items are stored as Gamma, Beta, Alpha, the reverse of their listed order, so a test can
    // tell sorting by label from plain document order.
    document.vaultItems = {item(1, "Gamma", QuorvaneMetadata::defaultVaultID, keys),
                           item(2, "Beta", work), item(3, "Alpha", QuorvaneMetadata::defaultVaultID, keys)};
    document.projects = {{fixedID(10), "Shop", std::nullopt, kNow},
                         {fixedID(11), "Blog", std::nullopt, kNow}};
    Connection connection;
    connection.id = fixedID(20);
    connection.provider = Provider::github;
    connection.label = "GitHub";
    connection.vaultItemID = fixedID(1);
    // The shared connection is failed on purpose: GitHub then appears as connected and in need of
    // attention at the same time. Tests that want another standing replace the connection.
    connection.state = ConnectionState::failed;
    document.connections = {connection};
    return document;
}

// Reduces hits to their titles, so that one comparison checks both which hits came back and in
// what order.
std::vector<std::string> titles(const std::vector<G::Hit>& hits) {
    std::vector<std::string> out;
    for (const G::Hit& hit : hits) {
        out.push_back(hit.title);
    }
    return out;
}

TEST(GlobalSearchContent, EmptyAndBlankQueriesListItemsProjectsAndServicesInSourceOrder) {
    const QuorvaneMetadata document = smallDocument();
    const ServiceCatalog catalog = smallCatalog();
    for (const char* query : {"", "   ", " \n\t"}) {
        const auto hits = G::results(document, catalog, query, kNow);
        // Items are sorted by label, while projects and services keep their stored order: Shop
        // stays before Blog. Blank queries of spaces, tabs or newlines must give the same nine
        // rows as an empty one.
        EXPECT_EQ(titles(hits), (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Shop", "Blog",
                                                         "GitHub", "Linear", "Neon", "Zeta"}))
            << "query \"" << query << "\"";
    }
    const auto hits = G::results(document, catalog, "", kNow);
    EXPECT_EQ(hits[0].id, "item-" + fixedID(3).toString());
    // The path is the vault name followed by the folder name, in capitals. Beta, two lines of
    // checks further on, has no folder and so shows its vault alone.
    EXPECT_EQ(hits[0].path, "PERSONAL \u203A KEYS");
    EXPECT_EQ(hits[0].kindLabel, "API Key");
    EXPECT_EQ(hits[0].tint, G::Tint::violet);
    EXPECT_EQ(hits[1].path, "WORK");
    EXPECT_EQ(hits[3].id, "project-" + fixedID(10).toString());
    EXPECT_EQ(hits[3].path, "PROJECTS");
    EXPECT_EQ(hits[3].kindLabel, "Project");
    // A project's destination carries its name and leaves the id field empty, although the hit's
    // own id is built from the project's id.
    EXPECT_EQ(hits[3].destination, (G::Destination{G::Destination::Kind::project, {}, "Shop"}));
    // A failed connection still counts as connected, and says it needs attention.
    EXPECT_EQ(hits[5].path, "SERVICES \u203A CONNECTED");
    EXPECT_EQ(hits[5].kindLabel, "Needs attention");
    EXPECT_EQ(hits[5].tint, G::Tint::danger);
    EXPECT_EQ(hits[6].id, "provider-linear");
    EXPECT_EQ(hits[6].path, "SERVICES");
    EXPECT_EQ(hits[6].kindLabel, "Available");
    EXPECT_EQ(hits[7].kindLabel, "Coming soon");
    // Only listed, asked for by others: never "Requested" as if this owner had.
    EXPECT_EQ(hits[8].kindLabel, "Not available yet");
    EXPECT_EQ(hits[8].tint, G::Tint::cyan);
}

// A connected service's row reads how its connections stand as the reminders read them: a
// verification that lapsed is never a green "Connected", and every connection of the
// service counts.
TEST(GlobalSearchContent, AConnectedServiceReadsTheStandingOfEveryOneOfItsConnections) {
    using S = ConnectionAgentUse::Standing;
    // One connection to set up: its label and state go into the document, while its standing is
    // handed to results() through the callback.
    struct Each {
        const char* label;
        ConnectionState state;
        S standing;
    };
    struct Row {
        const char* name;
        std::vector<Each> connections;
        std::string kindLabel;
        G::Tint tint;
    };
    // Expected wording depends on the number of connections. One connection gets a plain label;
    // with several, those needing attention are counted, as in "2 of 3", where lapsed and
    // unrecorded count and current does not. The tint follows the worst standing: a failed
    // connection gives danger, a lapsed one only warning.
    const Row rows[] = {
        {"usable now", {{"GitHub", ConnectionState::verified, S::current}}, "Connected",
         G::Tint::success},
        {"nothing known of the broker's records",
         {{"GitHub", ConnectionState::verified, S::unknown}}, "Connected", G::Tint::success},
        {"its verification lapsed", {{"GitHub", ConnectionState::verified, S::lapsed}},
         "Needs attention", G::Tint::warning},
        {"never verified by the broker", {{"GitHub", ConnectionState::verified, S::unseen}},
         "Needs attention", G::Tint::warning},
        {"not verified yet", {{"GitHub", ConnectionState::unverified, S::unverified}},
         "Unverified", G::Tint::warning},
        {"one of two failed",
         {{"GitHub", ConnectionState::verified, S::current},
          {"GitHub 2", ConnectionState::failed, S::failed}},
         "1 of 2 needs attention", G::Tint::danger},
        {"two of three lapsed",
         {{"GitHub", ConnectionState::verified, S::lapsed},
          {"GitHub 2", ConnectionState::verified, S::current},
          {"GitHub 3", ConnectionState::verified, S::unrecorded}},
         "2 of 3 need attention", G::Tint::warning},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QuorvaneMetadata document = smallDocument();
        // Drops the failed connection of the shared document, which would otherwise be counted in
        // every row.
        document.connections.clear();
        std::map<std::string, S> standings;
        int n = 20;
        for (const Each& each : row.connections) {
            // Starts from a copy of the shared connection, so provider and vault item stay valid
            // and only id, label and state vary.
            Connection connection = smallDocument().connections.front();
            connection.id = fixedID(n++);
            connection.label = each.label;
            connection.state = each.state;
            document.connections.push_back(connection);
            // Standings are looked up by label, so labels within one row must differ; a repeated
            // label would overwrite the earlier standing.
            standings[each.label] = each.standing;
        }
        const auto hits = G::results(document, smallCatalog(), "git", kNow,
                                     [&](const Connection& connection) {
                                         ConnectionAgentUse use;
                                         // at() throws for a label that was not registered, so an
                                         // unexpected connection fails the test and does not pass
                                         // with a default standing.
                                         use.standing = standings.at(connection.label);
                                         return use;
                                     });
        // The query "git" matches GitHub alone. The assertion ends the test on any other count,
        // before hits[0] is read.
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].path, "SERVICES \u203A CONNECTED");
        EXPECT_EQ(hits[0].kindLabel, row.kindLabel);
        EXPECT_EQ(hits[0].tint, row.tint);
        EXPECT_EQ(G::rowAccessibleName(hits[0]),
                  "GitHub, " + row.kindLabel + ", in SERVICES \u203A CONNECTED");
    }
}

TEST(GlobalSearchContent, MatchingIgnoresCaseButNotAccentsAndSearchesServiceNamesOnly) {
    QuorvaneMetadata document = smallDocument();
    document.vaultItems.push_back(item(4, "Caf\u00E9 key", QuorvaneMetadata::defaultVaultID));
    ServiceCatalog catalog = smallCatalog();
    // Gives Linear a service type that contains "alpha". The next query must still find only the
    // vault item, which shows that this field is not searched.
    catalog.providers[1].serviceType = "alpha tracking";
    EXPECT_EQ(titles(G::results(document, catalog, "  aLP ", kNow)),
              (std::vector<std::string>{"Alpha"}));
    // The capital accented letter matches its small form, so case folding reaches beyond ASCII,
    // while the plain "cafe" below finds nothing.
    EXPECT_EQ(titles(G::results(document, catalog, "CAF\u00C9", kNow)),
              (std::vector<std::string>{"Caf\u00E9 key"}));
    EXPECT_TRUE(G::results(document, catalog, "cafe", kNow).empty());
    // Only titles count here, not paths: Beta lies in the vault "Work", which contains an "o", and
    // is still not found.
    EXPECT_EQ(titles(G::results(document, catalog, "o", kNow)),
              (std::vector<std::string>{"Shop", "Blog", "Neon"}));
}

TEST(GlobalSearchContent, TheListStopsAtFortyAndTheLaterSourcesGoFirst) {
    QuorvaneMetadata document = smallDocument();
    document.vaultItems.clear();
    // With 38 items and two projects the list is exactly full at 40, so all four services are cut.
    // Numbering from 100 keeps the labels equally long, so sorting them as text gives numeric
    // order and "Item 137" lands at index 37.
    for (int n = 0; n < 38; ++n) {
        document.vaultItems.push_back(
            item(100 + n, "Item " + std::to_string(100 + n), QuorvaneMetadata::defaultVaultID));
    }
    const auto hits = G::results(document, smallCatalog(), "", kNow);
    ASSERT_EQ(hits.size(), 40u);
    EXPECT_EQ(hits[37].title, "Item 137");
    EXPECT_EQ(hits[38].title, "Shop");
    EXPECT_EQ(hits[39].title, "Blog");

    // Seven more items make 45, more than the limit on their own, so the projects disappear as
    // well.
    for (int n = 38; n < 45; ++n) {
        document.vaultItems.push_back(
            item(100 + n, "Item " + std::to_string(100 + n), QuorvaneMetadata::defaultVaultID));
    }
    const auto onlyItems = G::results(document, smallCatalog(), "", kNow);
    ASSERT_EQ(onlyItems.size(), 40u);
    for (const G::Hit& hit : onlyItems) {
        EXPECT_EQ(hit.destination.kind, G::Destination::Kind::vaultItem);
    }
}

TEST(GlobalSearchContent, ResourcesOfTheInventoryAreFoundByTextAndOpenTheirProvider) {
    testing::TemporaryDirectory directory;
    // The store reads what the writer leaves in the temporary directory, so writing has to come
    // before load(), and the directory object must outlive both.
    testing::FixtureWriter::write(testing::FixtureWriter::Scenario::attention, directory.path(),
                                  kNow);
    const QuorvaneMetadata document = MetadataStore(directory.path()).load();
    const ServiceCatalog& catalog = ServiceCatalog::current();

    // No query: no resource at all.
    for (const G::Hit& hit : G::results(document, catalog, "", kNow)) {
        EXPECT_NE(hit.destination.kind, G::Destination::Kind::resource) << hit.id;
    }
    // Other kinds of hit may match the same text, so the resource is searched for by its
    // destination kind and not assumed to be first.
    const auto hits = G::results(document, catalog, "checkout-worker", kNow);
    const auto resource = std::find_if(hits.begin(), hits.end(), [](const G::Hit& hit) {
        return hit.destination.kind == G::Destination::Kind::resource;
    });
    // Stops the test before the iterator is dereferenced, since find_if returns the end when no
    // resource matched.
    ASSERT_NE(resource, hits.end());
    EXPECT_EQ(resource->title, "checkout-worker");
    EXPECT_EQ(resource->id.rfind("resource-", 0), 0u);
    // For a resource the destination text is the provider's id, which opening() looks up in the
    // catalog; that is why the opening below is of kind provider.
    EXPECT_EQ(resource->destination.text, "cloudflare");
    const G::Opening opening = G::opening(*resource, catalog);
    ASSERT_EQ(opening.kind, G::Opening::Kind::provider);
    EXPECT_EQ(opening.provider->id, "cloudflare");

    // A text over 128 bytes finds no resource.
    const std::string longText(129, 'w');
    EXPECT_TRUE(G::results(document, catalog, longText, kNow).empty());
}

TEST(GlobalSearchContent, GroupsFollowFirstAppearanceWhileTheHighlightWalksTheFlatList) {
    const auto hits = G::results(smallDocument(), smallCatalog(), "", kNow);
    const auto groups = G::groups(hits);
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[0].path, "PERSONAL \u203A KEYS");
    // Positions are indexes into the flat list, not into the group. Alpha is 0 and Gamma 2 because
    // Beta, from another vault, sorts between them.
    EXPECT_EQ(groups[0].positions, (std::vector<std::size_t>{0, 2}));  // Alpha, Gamma
    EXPECT_EQ(groups[1].path, "WORK");
    EXPECT_EQ(groups[1].positions, (std::vector<std::size_t>{1}));  // Beta
    EXPECT_EQ(groups[2].path, "PROJECTS");
    EXPECT_EQ(groups[3].path, "SERVICES \u203A CONNECTED");
    EXPECT_EQ(groups[4].path, "SERVICES");

    // Down from Alpha lands on Beta in the second group, then back on Gamma.
    int highlighted = 0;
    // The step goes through the flat list, so the highlight can jump between groups on screen: 0
    // to 1 is Beta in the second group, 1 to 2 is Gamma back in the first.
    highlighted = G::moved(highlighted, +1, hits.size());
    EXPECT_EQ(hits[static_cast<std::size_t>(highlighted)].title, "Beta");
    highlighted = G::moved(highlighted, +1, hits.size());
    EXPECT_EQ(hits[static_cast<std::size_t>(highlighted)].title, "Gamma");

    // Finds a hit's flat index from its id, and gives no value for an unknown id, which keeps "not
    // found" distinct from index 0.
    EXPECT_EQ(G::position(hits, hits[2].id), 2u);
    EXPECT_FALSE(G::position(hits, "item-missing").has_value());
}

TEST(GlobalSearchContent, TheHighlightIsClampedAndReturnOpensOnlyInsideTheList) {
    struct Case {
        int from;
        int step;
        std::size_t count;
        int expected;
    };
    // The step is added first and the result is then limited to the list: 9 - 1 = 8 becomes 4 in a
    // list of five. With a count of 0 there is no last index to limit to, and the highlight stays
    // as it was, as 3 does here.
    for (const Case& c : {Case{0, -1, 5, 0}, Case{4, +1, 5, 4}, Case{2, +1, 5, 3},
                          Case{0, +1, 0, 0}, Case{3, -1, 0, 3}, Case{9, +1, 5, 4},
                          Case{9, -1, 5, 4}}) {
        EXPECT_EQ(G::moved(c.from, c.step, c.count), c.expected)
            << c.from << " " << c.step << " " << c.count;
    }
    const auto hits = G::results(smallDocument(), smallCatalog(), "", kNow);
    EXPECT_EQ(G::highlightedHit(hits, 1)->title, "Beta");
    EXPECT_FALSE(G::highlightedHit(hits, -1).has_value());
    // The index equal to the size is one past the last hit and must give no hit, just like a
    // negative index or an empty list.
    EXPECT_FALSE(G::highlightedHit(hits, static_cast<int>(hits.size())).has_value());
    EXPECT_FALSE(G::highlightedHit({}, 0).has_value());
}

TEST(GlobalSearchContent, OpeningRoutesEachDestinationAndProjectsGoByName) {
    QuorvaneMetadata document = smallDocument();
    // The second Shop is appended after Blog, so it takes index 5 and moves GitHub from 5 to 6
    // compared with the other tests.
    document.projects.push_back({fixedID(12), "Shop", std::nullopt, kNow});
    const ServiceCatalog catalog = smallCatalog();
    const auto hits = G::results(document, catalog, "", kNow);

    const G::Opening vault = G::opening(hits[0], catalog);
    EXPECT_EQ(vault.kind, G::Opening::Kind::vaultItem);
    EXPECT_EQ(vault.itemID, fixedID(3));

    // Two projects of one name pass the same name.
    EXPECT_EQ(G::opening(hits[3], catalog).projectName, "Shop");
    EXPECT_EQ(hits[5].title, "Shop");
    EXPECT_EQ(G::opening(hits[5], catalog).projectName, "Shop");

    const G::Opening service = G::opening(hits[6], catalog);
    EXPECT_EQ(service.kind, G::Opening::Kind::provider);
    EXPECT_EQ(service.provider->id, "github");

    // A provider the catalog no longer holds opens nothing.
    G::Hit stray = hits[6];
    // Only the destination text changes, while id and title still say GitHub. Getting nothing back
    // proves that opening() goes by the destination.
    stray.destination.text = "gone";
    EXPECT_EQ(G::opening(stray, catalog).kind, G::Opening::Kind::nothing);
    // A resource is subject to the same lookup: its provider id "nowhere" is not in the catalog,
    // so it opens nothing even though it carries an id of its own.
    G::Hit resource{"resource-x", "x", "SERVICES", "Worker", G::Tint::amber,
                    {G::Destination::Kind::resource, fixedID(77), "nowhere"}};
    EXPECT_EQ(G::opening(resource, catalog).kind, G::Opening::Kind::nothing);
}

TEST(GlobalSearchContent, TextsOfTheEmptyListAndTheRows) {
    // Only a truly empty query gets the invitation to search. Blank queries are quoted exactly as
    // typed, spaces included, although results() treats both alike.
    EXPECT_EQ(G::emptyText(""), "Search your vault, projects and services.");
    EXPECT_EQ(G::emptyText("   "), "Nothing matches \u201C   \u201D.");
    EXPECT_EQ(G::emptyText(" zz"), "Nothing matches \u201C zz\u201D.");
    // Nothing exists at all: a blank query lists nothing and quotes the spaces.
    EXPECT_TRUE(G::results(QuorvaneMetadata{}, ServiceCatalog{}, "   ", kNow).empty());

    const G::Hit hit{"project-1", "Shop", "PROJECTS", "Project", G::Tint::blue, {}};
    EXPECT_EQ(G::rowAccessibleName(hit), "Shop, Project, in PROJECTS");
    // The row identifier is the hit's id behind a fixed prefix, so it stays the same when the
    // title changes.
    EXPECT_EQ(G::rowIdentifier(hit), "palette.project-1");
    // Hits are equal by id alone.
    G::Hit renamed = hit;
    renamed.title = "Other";
    EXPECT_EQ(renamed, hit);
}

}  // namespace global_search_tests
}  // namespace quorvane
