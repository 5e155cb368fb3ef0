/*
 * Checks the rows, counts, menus and drag payloads that the sidebar builds for its services and
 * projects sections. A fixture owns a metadata document and an in-memory order text; each test
 * changes one of these, asks for the section content afresh and compares plain values. The two
 * stay linked through the sibling order object: a move taken from a row's menu is handed back to
 * it, and the next read of the section shows the new sequence. Since the services tests also read
 * the program's own catalog, they derive expected titles and counts from it where they can.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "QuorvanePresentation/content/sidebar/ProjectsSectionContent.hpp"
#include "QuorvanePresentation/content/sidebar/ServicesSectionContent.hpp"
#include "QuorvanePresentation/content/sidebar/SidebarListContent.hpp"

namespace quorvane {
namespace sidebar_sections_content_tests {

using platform::UUID;
using IDs = std::vector<std::string>;

// Builds a fixed, readable id: uuid(1, 0x50) is 50000000-0000-4000-8000-000000000001. The 0x40 and
// 0x80 bytes give it the version and variant bits of a random UUID. The first byte keeps kinds
// apart, so connections (0x50), vault items (0x30), projects (0x60), environments (0x70) and
// mappings (0x80) with the same number still differ. Note the argument order: the last byte comes
// first.
UUID uuid(std::uint8_t last, std::uint8_t first) {
    return UUID(UUID::ByteArray{first, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, last});
}

// A value-initialised date, so that no test depends on the clock.
const platform::Date at{};

// The order text held in memory.
class MemoryOrder final : public SiblingOrderStorage {
  public:
    // An empty JSON object stands for an owner who has not arranged anything yet. Tests may assign
    // this field directly to begin from a stored order.
    std::string stored = "{}";
    std::string text() const override { return stored; }
    // Replaces the whole text, so the next text() returns exactly what was last stored and nothing
    // is merged here.
    void store(const std::string& text) override { stored = text; }
};

// A catalog provider with two regions or more, and one with fewer, from the program's
// catalog.
std::optional<CatalogProvider> providerWithRegions(bool several) {
    // Takes the first match in catalog order. With several set to false a provider with no regions
    // qualifies as well as one with a single region. The Provider::from test matters to the
    // callers, which dereference that result without checking it again.
    for (const CatalogProvider& row : ServiceCatalog::current().providers) {
        if ((row.regions.size() >= 2) == several && Provider::from(row.id)) {
            return row;
        }
    }
    // The caller has to assert on the result, because the catalog may hold no provider of the
    // wanted shape.
    return std::nullopt;
}

// Fills in only what the rows are tested on and leaves the region alone; a test that needs one
// sets it afterwards. The connection and its vault item share the number n but not the first byte,
// so their ids cannot be confused.
Connection connection(std::uint8_t n, Provider provider, std::string label, ConnectionState state) {
    Connection row;
    row.id = uuid(n, 0x50);
    row.provider = provider;
    row.label = std::move(label);
    row.vaultItemID = uuid(n, 0x30);
    row.state = state;
    return row;
}

// The storage is declared before the order because members are initialised in declaration order
// and the order is built on the storage. A test may still change the stored text after
// construction and see it in the next call to sections().
struct Fixture {
    MemoryOrder storage;
    SidebarSiblingOrder order{storage};
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at);
    const ServiceCatalog& catalog = ServiceCatalog::current();

    // One connection for each of three states, and two with the same provider. Neither GitHub
    // label contains the provider's name, which lets the search tests tell a match by provider
    // from a match by label.
    Fixture() {
        document.connections.push_back(
            connection(1, Provider::github, "octo-org", ConnectionState::verified));
        document.connections.push_back(
            connection(2, Provider::stripe, "Billing live", ConnectionState::failed));
        document.connections.push_back(
            connection(3, Provider::github, "Personal", ConnectionState::unverified));
    }

    // Builds the groups anew on each call from the current document and order, so a test can
    // change either one between calls. The default destination is for tests that don't look at
    // selection in the catalog rows.
    std::vector<ServicesSidebarGroup> sections(std::string_view query,
                                               ServicesDestination destination = {}) const {
        return ServicesSectionContent::sections(document, catalog, destination, query, order);
    }
    static IDs titles(const ServicesSidebarGroup& group) {
        IDs titles;
        for (const ServicesSidebarRow& row : group.rows) {
            titles.push_back(row.title);
        }
        return titles;
    }
};

// Works for connection menus and project menus alike, since the divider kind is looked up through
// the item's own type. Dividers become a dash instead of being dropped, so an expected list also
// fixes their positions and the indexes used in the tests line up with it.
IDs labels(const auto& menu) {
    IDs labels;
    for (const auto& item : menu) {
        labels.push_back(item.kind == std::decay_t<decltype(item)>::Kind::divider ? "—" : item.label);
    }
    return labels;
}

TEST(SidebarSearch, TrimsTheQueryAndIgnoresLetterCase) {
    struct Case {
        std::string query;
        std::string text;
        bool kept;
    };
    // A query that is empty after trimming filters nothing, so it keeps even an empty text, while
    // a real query such as "x" does not. The last case needs letter case to be ignored outside
    // ASCII too: a capital accented letter has to match its small form.
    const std::vector<Case> cases = {
        {"", "anything", true},
        {"   ", "anything", true},
        {" \n\t ", "", true},
        {"  git ", "GitHub", true},
        {"HUB", "github", true},
        {"gitlab", "GitHub", false},
        {"x", "", false},
        {"\u00C9t\u00E9", "\u00E9t\u00E9 projects", true},
    };
    for (const Case& c : cases) {
        // The query is printed between quotes because several cases differ only in whitespace.
        EXPECT_EQ(SidebarSearch::keep(c.query, c.text), c.kept) << '"' << c.query << '"';
    }
}

TEST(SidebarDragPayload, AcceptsExactlyOneStringOfItsOwnArea) {
    const std::string id = uuid(1, 0x50).toString();
    const std::string services = SidebarDragPayload::make("services", id);
    EXPECT_EQ(services, "quorvane-sidebar:services:" + id);
    // The prefix "quorvane-sidebar:services:" has 26 characters and the text of a UUID has 36, so
    // nothing else may be in the payload.
    EXPECT_EQ(services.size(), 26u + 36u);
    EXPECT_EQ(SidebarDragPayload::dropped({services}, "services"), id);
    // A payload made in one section must not be accepted by the other, or a project could be
    // reordered by the id of a connection.
    EXPECT_EQ(SidebarDragPayload::dropped({services}, "projects"), std::nullopt);
    // Two strings are refused even when both are valid and equal; the drop has to name a single
    // row.
    EXPECT_EQ(SidebarDragPayload::dropped({services, services}, "services"), std::nullopt);
    EXPECT_EQ(SidebarDragPayload::dropped({}, "services"), std::nullopt);
    // The same leading word with another area is refused, although the text ends in a well-formed
    // id.
    EXPECT_EQ(SidebarDragPayload::dropped({"quorvane-sidebar:vault:item." + id}, "services"),
              std::nullopt);
}

TEST(ServicesSectionContent, FiveSectionsCountedBeforeTheSearch) {
    Fixture f;
    const auto all = f.sections("");
    // Asserted, not just expected, because the lines below index all five groups.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].title, "Connected services");
    EXPECT_EQ(all[1].title, "Secret managers");
    EXPECT_EQ(all[2].title, "By category");
    EXPECT_EQ(all[3].title, "By use case");
    EXPECT_EQ(all[4].title, "By industry");
    EXPECT_EQ(all[0].count, 3);
    EXPECT_EQ(Fixture::titles(all[0]), (IDs{"octo-org", "Billing live", "Personal"}));
    EXPECT_EQ(all[1].count, static_cast<std::int64_t>(f.catalog.secretManagers().size()));
    // The secret managers are not listed one by one: the section holds a single row, and that row
    // repeats the section's count.
    ASSERT_EQ(all[1].rows.size(), 1u);
    EXPECT_EQ(all[1].rows[0].title, "Secret managers");
    EXPECT_EQ(all[1].rows[0].count, all[1].count);
    EXPECT_EQ(all[2].count, static_cast<std::int64_t>(f.catalog.categories.size()));
    EXPECT_EQ(all[2].rows.size(), f.catalog.categories.size());
    EXPECT_EQ(all[2].rows[0].count,
              static_cast<std::int64_t>(f.catalog.count(f.catalog.categories[0].id)));
    EXPECT_EQ(all[3].rows.size(), f.catalog.useCases.size());
    EXPECT_EQ(all[4].rows.size(), f.catalog.industries.size());
    // Starts at 1 because connection rows behave the opposite way: they have a status and a menu
    // and do not set showsActions.
    for (std::size_t section = 1; section < 5; ++section) {
        for (const ServicesSidebarRow& row : all[section].rows) {
            EXPECT_TRUE(row.showsActions) << row.title;
            EXPECT_FALSE(row.status) << row.title;
            EXPECT_TRUE(row.menu.empty()) << row.title;
        }
    }
    // Use case rows leave their count empty, unlike the category rows checked above, so an absent
    // number must stay distinct from zero.
    for (const ServicesSidebarRow& row : all[3].rows) {
        EXPECT_FALSE(row.count) << row.title;
    }

    // Whitespace alone is no search; a search that matches nothing keeps every title and
    // count, and the secret managers row.
    EXPECT_EQ(f.sections(" \n "), all);
    const auto none = f.sections("zzzz-nothing-zzzz");
    ASSERT_EQ(none.size(), 5u);
    EXPECT_EQ(none[0].count, 3);
    EXPECT_TRUE(none[0].rows.empty());
    EXPECT_EQ(none[1].rows.size(), 1u);
    EXPECT_TRUE(none[2].rows.empty());
    EXPECT_TRUE(none[3].rows.empty());
    EXPECT_TRUE(none[4].rows.empty());
    EXPECT_EQ(none[2].count, all[2].count);
}

TEST(ServicesSectionContent, ConnectionsMatchByLabelOrProviderAndCategoriesByTheirLabel) {
    Fixture f;
    // "GitHub" is the provider of two connections, neither labelled with it.
    EXPECT_EQ(Fixture::titles(f.sections("github")[0]), (IDs{"octo-org", "Personal"}));
    // Matches "Billing live" by its label, after the spaces are trimmed and the case is ignored.
    EXPECT_EQ(Fixture::titles(f.sections("  LIVE ")[0]), (IDs{"Billing live"}));

    // Looks for a category whose title does not contain its label. Only then does finding the row
    // prove that the label itself was searched, as the title alone could not have matched.
    const auto category = std::ranges::find_if(f.catalog.categories, [](const CatalogCategory& row) {
        return !SidebarSearch::keep(row.label, row.title);
    });
    ASSERT_NE(category, f.catalog.categories.end()) << "a category whose label is not in its title";
    // Copies the group out of the temporary list that sections() returns; a reference to the
    // element would dangle after this statement.
    const auto byLabel = f.sections(category->label)[2];
    EXPECT_NE(std::ranges::find(byLabel.rows, category->title, &ServicesSidebarRow::title),
              byLabel.rows.end());

    // Use cases and industries are searched by their title only.
    const CatalogUseCase& useCase = f.catalog.useCases.front();
    EXPECT_EQ(Fixture::titles(f.sections(useCase.title)[3]).front(), useCase.title);
    EXPECT_TRUE(f.sections(useCase.id + "-no-such-title")[3].rows.empty());
}

TEST(ServicesSectionContent, ConnectionRowsCarryTheirStatusSubtitleAndPayload) {
    Fixture f;
    const auto regional = providerWithRegions(true);
    const auto single = providerWithRegions(false);
    ASSERT_TRUE(regional && single);
    // With no stored order the rows follow the document, so the two connections appended here
    // become rows 3 and 4 and leave rows 0 to 2 as the fixture made them.
    Connection region = connection(4, *Provider::from(regional->id), "Regional", ConnectionState::verified);
    // Index 1 exists because the provider was picked for having two regions or more. The
    // connection stores the region's id, while the subtitle is expected to show the region's
    // label.
    region.region = regional->regions[1].id;
    f.document.connections.push_back(region);
    Connection plain = connection(5, *Provider::from(single->id), "Plain", ConnectionState::verified);
    f.document.connections.push_back(plain);

    const auto rows = f.sections("")[0].rows;
    ASSERT_EQ(rows.size(), 5u);
    struct Case {
        std::size_t row;
        SidebarStatusTint tint;
        bool pulses;
        std::string label;
    };
    // The rows are verified, failed and unverified in that order. Only the failed one pulses, and
    // each has its own wording, so the state can be told without the colour.
    for (const Case& c : std::vector<Case>{
             {0, SidebarStatusTint::success, false, "Verified capability \u00b7 provider principal unknown"},
             {1, SidebarStatusTint::danger, true, "Verification failed"},
             {2, SidebarStatusTint::warning, false, "Verification required"},
         }) {
        EXPECT_EQ(rows[c.row].status, c.tint) << c.row;
        EXPECT_EQ(rows[c.row].statusPulses, c.pulses) << c.row;
        EXPECT_EQ(rows[c.row].statusLabel, c.label) << c.row;
        EXPECT_FALSE(rows[c.row].showsActions);
        EXPECT_FALSE(rows[c.row].count);
        EXPECT_FALSE(rows[c.row].selected);
    }
    EXPECT_EQ(rows[0].subtitle, "GitHub");
    EXPECT_EQ(rows[3].subtitle,
              Provider::from(regional->id)->title() + " \u00B7 " + regional->regions[1].label);
    // Without a region the subtitle is the provider's title alone, with no separator left behind.
    EXPECT_EQ(rows[4].subtitle, Provider::from(single->id)->title());
    EXPECT_EQ(rows[1].key, uuid(2, 0x50).toString());
    // The payload carries the same id as the row's key, which is what lets a drop be traced back
    // to the row that was dragged.
    EXPECT_EQ(rows[1].dragPayload, "quorvane-sidebar:services:" + uuid(2, 0x50).toString());
    EXPECT_EQ(rows[1].connection, f.document.connections[1]);

    // A verified connection agents can no longer use is one to verify again; what agents
    // can use, or a failed verification, keeps its own mark.
    for (const auto standing : {ConnectionAgentUse::Standing::lapsed,
                                ConnectionAgentUse::Standing::unrecorded,
                                ConnectionAgentUse::Standing::current}) {
        ConnectionAgentUse use;
        use.standing = standing;
        // The callback returns the same standing for every connection. Row 0 is verified and so
        // changes with it: lapsed and unrecorded give a warning, current gives success. Row 1 has
        // failed and stays at danger through all three rounds.
        const auto marked = ServicesSectionContent::sections(
            f.document, f.catalog, ServicesDestination::landing(), "", f.order,
            [&](const Connection&) { return use; })[0].rows;
        const bool again = standing != ConnectionAgentUse::Standing::current;
        EXPECT_EQ(marked[0].status, again ? SidebarStatusTint::warning : SidebarStatusTint::success);
        EXPECT_EQ(marked[0].statusLabel, again ? "Needs a fresh verification"
                                               : "Verified capability \u00b7 provider principal unknown");
        EXPECT_EQ(marked[1].status, SidebarStatusTint::danger);
    }
}

TEST(ServicesSectionContent, ConnectionsFollowTheOwnersOrderAndTheirMenuMovesThem) {
    Fixture f;
    const std::string c1 = uuid(1, 0x50).toString(), c2 = uuid(2, 0x50).toString(),
                      c3 = uuid(3, 0x50).toString();
    // Only the third connection is named in the stored order. Named ones come first and the others
    // follow in document order, so a connection missing from the text is still shown.
    f.storage.stored = R"({"services":[")" + c3 + R"("]})";
    EXPECT_EQ(Fixture::titles(f.sections("")[0]), (IDs{"Personal", "octo-org", "Billing live"}));

    const auto rows = f.sections("")[0].rows;
    EXPECT_EQ(labels(rows[0].menu), (IDs{"Move up", "Move down", "—", "Open service",
                                         "Reconnect\u2026", "—", "Remove connection\u2026"}));
    // Only the order items are ever disabled; the first row cannot move up.
    EXPECT_FALSE(rows[0].menu[0].enabled);
    EXPECT_TRUE(rows[0].menu[1].enabled);
    // The last row cannot move down, just as the first cannot move up.
    EXPECT_FALSE(rows[2].menu[1].enabled);
    for (std::size_t index = 2; index < rows[0].menu.size(); ++index) {
        EXPECT_TRUE(rows[0].menu[index].enabled);
    }
    EXPECT_TRUE(rows[0].menu.back().destructive);
    EXPECT_FALSE(rows[0].menu[3].destructive);
    EXPECT_EQ(rows[0].menu[3].action, ConnectionMenuAction::openService);
    EXPECT_EQ(rows[0].menu[4].action, ConnectionMenuAction::reconnect);
    EXPECT_EQ(rows[0].menu[6].action, ConnectionMenuAction::remove);

    // "Move down" on Personal moves octo-org in front of it.
    const auto& down = rows[0].menu[1].move;
    ASSERT_TRUE(down);
    EXPECT_EQ(down->moved, c1);
    EXPECT_EQ(down->target, c3);
    // The area name picks the list inside the stored text; here it is the one set up at the start
    // of the test. The result is true when the move was made, and the next read shows it.
    EXPECT_TRUE(f.order.reorder(down->moved, down->target, f.document, "services"));
    EXPECT_EQ(Fixture::titles(f.sections("")[0]), (IDs{"octo-org", "Personal", "Billing live"}));
}

TEST(ServicesSectionContent, CatalogRowsAreSelectedByTheServicesPage) {
    Fixture f;
    const CatalogCategory& category = f.catalog.categories[1];
    const auto shown = f.sections("", ServicesDestination::inCategory(category.id));
    for (const ServicesSidebarRow& row : shown[2].rows) {
        EXPECT_EQ(row.selected, row.title == category.title) << row.title;
        // The key of a category row has to parse back into the category's id, since the result is
        // dereferenced here.
        EXPECT_EQ(row.destination, ServicesDestination::inCategory(
                                       *catalogCategoryIDFromRawValue(row.key)));
    }
    EXPECT_FALSE(shown[1].rows[0].selected);
    EXPECT_TRUE(f.sections("", ServicesDestination::secretManagers())[1].rows[0].selected);
    const CatalogIndustry& industry = f.catalog.industries.back();
    const auto industries = f.sections("", ServicesDestination::industry(industry.id))[4];
    EXPECT_TRUE(std::ranges::find(industries.rows, industry.id, &ServicesSidebarRow::key)->selected);
    // Counts the selected rows so that a second selected one would fail the test, which the find
    // above would not notice.
    EXPECT_EQ(std::ranges::count(industries.rows, true, &ServicesSidebarRow::selected), 1);
}

// The lookup goes from connection id to the document and then to the catalog, and yields nothing
// if either step fails. Id 9 is in no connection; later the connection exists but its provider has
// been taken out.
TEST(ServicesSectionContent, OpenServiceLooksTheConnectionUpAgain) {
    Fixture f;
    const auto opened = ServicesSectionContent::openedService(uuid(1, 0x50), f.document, f.catalog);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->id, "github");
    EXPECT_FALSE(ServicesSectionContent::openedService(uuid(9, 0x50), f.document, f.catalog));
    // A copy, so that erasing the provider does not touch the catalog the other tests share.
    ServiceCatalog bare = f.catalog;
    std::erase_if(bare.providers, [](const CatalogProvider& row) { return row.id == "github"; });
    EXPECT_FALSE(ServicesSectionContent::openedService(uuid(1, 0x50), f.document, bare));
}

// --- Projects -----------------------------------------------------------------------------

struct ProjectsFixture {
    MemoryOrder storage;
    SidebarSiblingOrder order{storage};
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at);

    ProjectsFixture() {
        // Document order Zeta, Mid, Alpha: the projection draws them by name.
        document.projects.push_back(Project{uuid(1, 0x60), "Zeta", std::nullopt, at});
        document.projects.push_back(Project{uuid(2, 0x60), "Mid", "~/code/shop-api", at});
        document.projects.push_back(Project{uuid(3, 0x60), "Alpha", std::nullopt, at});
    }

    // Returns just the names in drawn order, which is all that the ordering and filtering tests
    // compare.
    IDs names(std::string_view query = "") const {
        IDs names;
        for (const ProjectsSidebarRow& row : ProjectsSectionContent::of(document, query, order).rows) {
            names.push_back(row.name);
        }
        return names;
    }
};

TEST(ProjectsSectionContent, NoProjectShowsTheHintWhateverTheSearch) {
    ProjectsFixture f;
    f.document.projects.clear();
    // The hint depends on the document having no projects, not on the filtered rows being empty,
    // so a search must not change it.
    for (const std::string query : {"", "shop"}) {
        const auto content = ProjectsSectionContent::of(f.document, query, f.order);
        EXPECT_EQ(content.count, 0);
        EXPECT_EQ(content.hint,
                  "No projects yet. Add one to map vault fields across environments.");
        EXPECT_TRUE(content.rows.empty());
    }
}

TEST(ProjectsSectionContent, RowsByNameInTheOwnersOrderFilteredByNameOrFolder) {
    ProjectsFixture f;
    EXPECT_EQ(f.names(), (IDs{"Alpha", "Mid", "Zeta"}));
    // "shop-API" occurs in no name; it finds Mid through the folder "~/code/shop-api".
    EXPECT_EQ(f.names("  shop-API "), (IDs{"Mid"}));
    EXPECT_EQ(f.names("alp"), (IDs{"Alpha"}));
    const auto none = ProjectsSectionContent::of(f.document, "nothing", f.order);
    EXPECT_TRUE(none.rows.empty());
    // A search without matches leaves the list empty but gives no hint, and the count stays at the
    // three projects that exist.
    EXPECT_FALSE(none.hint);
    EXPECT_EQ(none.count, 3);

    // The first move reconciles against the document's order: "Move up" on Alpha (last
    // there) stores Zeta, Alpha, Mid.
    const auto rows = ProjectsSectionContent::of(f.document, "", f.order).rows;
    // While nothing is stored, the order items go by the document's order Zeta, Mid, Alpha and not
    // by the drawn one. Alpha is drawn first but is last in the document, so it can move up and
    // not down.
    EXPECT_TRUE(rows[0].menu[0].enabled);
    EXPECT_FALSE(rows[0].menu[1].enabled);
    const auto& up = rows[0].menu[0].move;
    ASSERT_TRUE(up);
    EXPECT_TRUE(f.order.reorder(up->moved, up->target, f.document, "projects"));
    EXPECT_EQ(f.names(), (IDs{"Zeta", "Alpha", "Mid"}));
}

TEST(ProjectsSectionContent, RowsAreReadWithTheirFolderMappedKeysAndEnvironments) {
    ProjectsFixture f;
    f.document.projects.push_back(Project{uuid(4, 0x60), "Shop", std::nullopt, at});
    for (std::uint8_t n : {1, 2}) {
        Environment environment;
        environment.id = uuid(n, 0x70);
        environment.projectID = uuid(4, 0x60);
        environment.name = n == 1 ? "Staging" : "Production";
        f.document.environments.push_back(environment);
    }
    // Three mapped keys over both environments, and one of another project.
    for (std::uint8_t n : {1, 2, 3, 4}) {
        RuntimeInjectionAuthorization mapping;
        mapping.id = uuid(n, 0x80);
        // Key 4 goes to Mid, and key 3 is the only one in the second environment. The expected
        // numbers are therefore three keys for Shop and one for Mid.
        mapping.projectID = n == 4 ? uuid(2, 0x60) : uuid(4, 0x60);
        mapping.environmentID = uuid(n == 3 ? 2 : 1, 0x70);
        mapping.variableName = "KEY_" + std::to_string(n);
        f.document.runtimeInjectionAuthorizations.push_back(mapping);
    }
    const auto rows = ProjectsSectionContent::of(f.document, "", f.order).rows;
    const auto shop = std::ranges::find(rows, std::string("Shop"), &ProjectsSidebarRow::name);
    ASSERT_NE(shop, rows.end());
    EXPECT_EQ(shop->accessibilityLabel, "Shop, no local folder, 3 mapped keys, 2 environments");
    const auto mid = std::ranges::find(rows, std::string("Mid"), &ProjectsSidebarRow::name);
    // Mid's key points at an environment that belongs to Shop, yet it counts for Mid: keys are
    // counted by their project id. The label also has to use the singular for one and the plural
    // for zero.
    EXPECT_EQ(mid->accessibilityLabel, "Mid, ~/code/shop-api, 1 mapped key, 0 environments");
    EXPECT_EQ(shop->dragPayload, "quorvane-sidebar:projects:" + uuid(4, 0x60).toString());
}

TEST(ProjectsSectionContent, TheMenuHasItsEightPositions) {
    ProjectsFixture f;
    const auto rows = ProjectsSectionContent::of(f.document, "", f.order).rows;
    // Mid is in the middle both by name and in the document, so row 1 and document project 1 are
    // the same project and both order items have a neighbour. Dividers take up indexes 2 and 7,
    // which is why removal sits at 8.
    const auto& menu = rows[1].menu;
    EXPECT_EQ(labels(menu),
              (IDs{"Move up", "Move down", "—", "Open project", "Duplicate project structure",
                   "Export project structure\u2026", "Manage mappings\u2026", "—",
                   "Remove project\u2026"}));
    EXPECT_EQ(menu[3].action, ProjectMenuAction::open);
    EXPECT_EQ(menu[4].action, ProjectMenuAction::duplicateStructure);
    EXPECT_EQ(menu[5].action, ProjectMenuAction::exportStructure);
    EXPECT_EQ(menu[6].action, ProjectMenuAction::manageMappings);
    EXPECT_EQ(menu[8].action, ProjectMenuAction::remove);
    EXPECT_TRUE(menu[8].destructive);
    EXPECT_EQ(rows[1].removable, f.document.projects[1]);

    // A summary of a project the document no longer holds offers no removal.
    const ProjectsLandingProjection projection(f.document);
    // Alters a copy of a real summary, so only the id fails to match the document.
    ProjectSummary gone = projection.projects().front();
    gone.id = uuid(9, 0x60);
    // The removal item is left out but the divider before it remains, so the last label is the
    // dash.
    EXPECT_EQ(labels(ProjectsSectionContent::projectActions(gone, f.document, f.order)).back(), "—");
    EXPECT_FALSE(ProjectsSectionContent::row(gone, f.document, f.order).removable);
}

}  // namespace sidebar_sections_content_tests
}  // namespace quorvane
