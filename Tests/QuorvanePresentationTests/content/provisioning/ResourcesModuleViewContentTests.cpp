/*
 * Checks the display content built for a resources module: single rows, an environment's block, a
 * connection's section, the whole module and the sheet that binds a resource to an environment.
 * The tests fill plain rows, sections or in-memory documents, pass them to static functions and
 * compare the returned strings and flags, so nothing is drawn. Content is a snapshot: after a test
 * changes its input, it has to call `of` again before the next expectations. Ids come from small
 * numbers through fixedID, which lets expected identity and order be read off the test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCoreTests/inventory/InventoryFixtures.hpp"
#include "QuorvanePresentation/content/provisioning/ResourcesModuleViewContent.hpp"

namespace quorvane {
namespace resources_module_content_tests {

using inventorytest::at;
using inventorytest::fixedID;
using inventorytest::InventoryDocument;

// Pins time zone and locale before each test. Both are settings of the whole process and nothing
// here puts the old values back, so tests that run later in the same process inherit them.
class ResourcesContent : public ::testing::Test {
  protected:
    void SetUp() override {
        // The final 1 tells setenv to overwrite. With 0, a value already set on the machine would
        // win and the result would depend on where the tests run.
        setenv("TZ", "UTC", 1);
        setenv("LC_ALL", "en_US.UTF-8", 1);
    }
};

// A GitHub repository as the module lists it: bindable, bound nowhere, two attributes.
ResourceModuleRow repositoryRow(int n, std::string name) {
    ResourceModuleRow row;
    row.id = fixedID(n);
    row.provider = Provider::github;
    row.connectionID = fixedID(10);
    row.connectionLabel = "octo-org";
    row.kind = ResourceKind::repository;
    row.name = std::move(name);
    // The number goes into the id and this string, so repositoryRow(1, ...) gives "zone1". Two
    // rows with different numbers stay distinct even when they share a name.
    row.providerResourceID = "zone" + std::to_string(n);
    // The underscore in plan_name matters to the label test, which expects the key to be shown as
    // the two capitalised words "Plan Name".
    row.attributes = {{"status", "active"}, {"plan_name", "Free"}};
    row.fetchedAt = at();
    row.bindable = true;
    return row;
}

// Covers the four combinations of two flags. An unbindable row shows info whether or not the host
// offers binding, because the reason has to stay reachable; a bindable row shows bind when the
// host offers it and no control otherwise.
TEST_F(ResourcesContent, TheRowsTrailingControlFollowsBindabilityAndTheHostsAction) {
    ResourceModuleRow record = repositoryRow(1, "example.com");
    record.kind = ResourceKind::dnsRecord;
    record.bindable = false;
    struct Case {
        const char* name;
        ResourceModuleRow row;
        bool hasBind;
        ResourceRowContent::Trailing trailing;
    };
    for (const Case& c : std::vector<Case>{
             {"bindable, offered", repositoryRow(1, "example.com"), true, ResourceRowContent::Trailing::bind},
             {"bindable, on a card", repositoryRow(1, "example.com"), false, ResourceRowContent::Trailing::none},
             {"unbindable, offered", record, true, ResourceRowContent::Trailing::info},
             {"unbindable, on a card", record, false, ResourceRowContent::Trailing::info},
         }) {
        // The middle argument is the flag that empties the attribute list when true, as the next
        // test shows; it stays false here so that bindability and hasBind are what vary.
        const ResourceRowContent content = ResourceRowContent::of(c.row, false, c.hasBind);
        EXPECT_EQ(content.trailing, c.trailing) << c.name;
        // The reason is tied to the row alone: it is present exactly when the row is unbindable,
        // even where the host offers no binding.
        EXPECT_EQ(content.reason.has_value(), !c.row.bindable) << c.name;
    }
    EXPECT_EQ(ResourceRowContent::of(repositoryRow(1, "a"), false, true).scrollID,
              "resources.row.00000000-0000-4000-8000-000000000001");
}

// Follows one row through two states. A fresh, unbound, bindable row carries one chip and a
// three-part label; a stale, bound, unbindable one gains a second chip, a bound label and a longer
// spoken label.
TEST_F(ResourcesContent, TheRowsChipsAttributesAndSpokenLabel) {
    ResourceModuleRow row = repositoryRow(1, "example.com");
    ResourceRowContent content = ResourceRowContent::of(row, false, true);
    ASSERT_EQ(content.chips.size(), 1u);
    EXPECT_EQ(content.chips[0].text, row.kindLabel());
    ASSERT_EQ(content.attributes.size(), 2u);
    // Seen and spoken forms differ by the colon: status with active is shown as "Status: active"
    // and read out as "Status active".
    EXPECT_EQ(content.attributes[0].text, "Status: active");
    EXPECT_EQ(content.attributes[0].accessibility, "Status active");
    EXPECT_EQ(content.attributes[1].text, "Plan Name: Free");
    EXPECT_EQ(content.accessibilityLabel,
              "example.com, " + row.kindLabel() + ", " + row.detail());
    EXPECT_TRUE(ResourceRowContent::of(row, true, true).attributes.empty());

    // The changes below feed separate parts of the spoken label. Its order is name, kind, detail,
    // staleness and bound environments, joined by commas, then a full stop and the unbindable
    // reason. The expected string dereferences staleLabel() and unbindableReason(), so it relies
    // on both having a value for a row in this state.
    row.isStale = true;
    row.boundEnvironmentNames = {"Production"};
    row.bindable = false;
    row.kind = ResourceKind::dnsRecord;
    content = ResourceRowContent::of(row, false, true);
    ASSERT_EQ(content.chips.size(), 2u);
    EXPECT_EQ(content.chips[1].tint, "warning");
    EXPECT_EQ(content.chips[1].symbol, "clock.arrow.circlepath");
    EXPECT_EQ(content.boundLabel, "Bound to Production");
    EXPECT_EQ(content.accessibilityLabel,
              "example.com, " + row.kindLabel() + ", " + row.detail() + ", " + *row.staleLabel() +
                  ", Bound to Production. " + *row.unbindableReason());
}

// Takes one projection through three stages: empty, one bound row, then created resources alone.
// The custody sentence appears in the last stage, so it depends on created resources and not on
// bound ones.
TEST_F(ResourcesContent, TheEnvironmentBlockListsRowsThenCreatedResourcesWithTheirCustody) {
    QuorvaneMetadata document;
    EnvironmentResourcesProjection projection(document, fixedID(2), at());
    projection.environmentName = "Production";
    EnvironmentResourcesContent content = EnvironmentResourcesContent::of(projection, false);
    EXPECT_TRUE(content.isEmpty);
    EXPECT_EQ(content.summary, "No resources bound yet");
    EXPECT_EQ(content.accessibilityLabel, "Resources in Production. No resources bound yet");
    EXPECT_TRUE(content.rows.empty());
    EXPECT_EQ(content.custody, std::nullopt);

    projection.rows = {repositoryRow(1, "example.com")};
    content = EnvironmentResourcesContent::of(projection, false);
    ASSERT_EQ(content.rows.size(), 1u);
    // The row is bindable, yet it gets no control: inside an environment's block no binding is
    // offered, the case the first test calls "on a card".
    EXPECT_EQ(content.rows[0].trailing, ResourceRowContent::Trailing::none);
    EXPECT_EQ(content.custody, std::nullopt);

    ProvisionedResourceRow live;
    live.id = fixedID(30);
    live.label = "Live token";
    live.createdAt = at(-60);
    // Copied from the live row so that the two differ in id and revocation alone, which leaves
    // revokedAt as the one thing that can make revocable differ.
    ProvisionedResourceRow revoked = live;
    revoked.id = fixedID(31);
    revoked.revokedAt = at(-10);
    // Clearing the bound rows leaves the created resources as the sole source of the custody text
    // checked below.
    projection.rows.clear();
    projection.provisioned = {live, revoked};
    content = EnvironmentResourcesContent::of(projection, true);
    ASSERT_EQ(content.created.size(), 2u);
    EXPECT_TRUE(content.created[0].revocable);
    EXPECT_FALSE(content.created[1].revocable);
    ASSERT_TRUE(content.custody);
    EXPECT_NE(content.custody->find("holds their values in the encrypted local keychain."),
              std::string::npos);
}

// Builds a section by hand, first healthy and then with stale data, an interrupted refresh,
// failures and no permission to refresh. The fields are set directly, so they need not agree with
// one another as they would in a section derived from a document.
TEST_F(ResourcesContent, AConnectionBlockShowsItsCountsFailuresAndRefreshState) {
    ResourceProviderSection section;
    section.id = fixedID(10);
    section.provider = Provider::cloudflare;
    section.connectionLabel = "Cloudflare main";
    // rows stays empty while this count is 3, so "3 cached" in the refresh line is shown to come
    // from the count and not from the number of rows.
    section.recordCount = 3;
    section.canRefresh = true;
    ResourceSectionContent content = ResourceSectionContent::of(section, false, false, true);
    ASSERT_EQ(content.chips.size(), 1u);
    EXPECT_EQ(content.refreshLine, "Never refreshed \u00B7 3 cached");
    EXPECT_TRUE(content.refreshEnabled);
    EXPECT_EQ(content.refreshAccessibilityHint,
              "Runs the reads this connection's bindings already allow and caches what they "
              "report");
    // fixedID(10) ends in 10 when printed, not in 0a: the number appears with its decimal digits,
    // which is how the expected ids in these tests can be written by hand.
    EXPECT_EQ(content.scrollID, "resources.section.00000000-0000-4000-8000-000000000010");
    EXPECT_FALSE(content.warningBorder);
    EXPECT_EQ(content.emptyText, section.emptyMessage(false));
    // The spoken label keeps the refresh state but drops the cached count that the visible line
    // carries.
    EXPECT_EQ(content.accessibilityLabel, "Cloudflare resources, Cloudflare main. Never refreshed.");

    section.staleCount = 1;
    section.refreshInterrupted = true;
    // The first operation is a known one and becomes a readable phrase joined by a dash. The
    // second is not recognised, so its raw identifier is kept and joined by a colon; a failure is
    // still listed when no phrase exists for it.
    section.failures = {{"cloudflare.dns_record.list", "rate limited"}, {"odd.read", "gone"}};
    section.hasNoRefreshableBinding = true;
    section.canRefresh = false;
    section.rows = {repositoryRow(1, "example.com")};
    content = ResourceSectionContent::of(section, true, true, true);
    ASSERT_EQ(content.chips.size(), 3u);
    EXPECT_EQ(content.chips[1].text, "1 stale");
    EXPECT_EQ(content.chips[2].text, "Interrupted");
    EXPECT_EQ(content.failureLines,
              (std::vector<std::string>{"List dns records \u2014 rate limited", "odd.read: gone"}));
    EXPECT_TRUE(content.warningBorder);
    EXPECT_FALSE(content.refreshEnabled);
    EXPECT_EQ(content.disabledReason, section.refreshDisabledReason());
    // While refresh is disabled, the hint gives the reason in place of the text about what a
    // refresh does.
    EXPECT_EQ(content.refreshAccessibilityHint, *section.refreshDisabledReason());
    EXPECT_EQ(content.emptyText, std::nullopt);
    ASSERT_EQ(content.rows.size(), 1u);
    // repositoryRow sets two attributes, so an empty list shows that the flags given to the
    // section also govern the rows inside it.
    EXPECT_TRUE(content.rows[0].attributes.empty());
}

// Zero tiles still give one column, so the layout has no zero to divide by. One to four tiles get
// a column apiece; from five on, the cases expect three, which puts five tiles in rows of three
// and two. Compact layouts use two columns whatever the count.
TEST_F(ResourcesContent, MetricColumnsAndTheFilterWidth) {
    struct Case {
        std::size_t tiles;
        bool compact;
        int columns;
    };
    for (const Case& c : std::vector<Case>{{0, false, 1}, {1, false, 1}, {2, false, 2},
                                           {3, false, 3}, {4, false, 4}, {5, false, 3},
                                           {9, false, 3}, {0, true, 2}, {3, true, 2}, {4, true, 2}}) {
        EXPECT_EQ(ResourcesModuleContent::metricColumns(c.tiles, c.compact), c.columns)
            << c.tiles << (c.compact ? " compact" : "");
    }
    EXPECT_EQ(ResourcesModuleContent::filterWidth(true), 140);
    EXPECT_EQ(ResourcesModuleContent::filterWidth(false), 220);
    // Just the stored value "all" starts on every provider. A provider's name or a missing value
    // does not.
    EXPECT_TRUE(ResourcesModuleContent::startsOnAllProviders(std::string("all")));
    EXPECT_FALSE(ResourcesModuleContent::startsOnAllProviders(std::string("github")));
    EXPECT_FALSE(ResourcesModuleContent::startsOnAllProviders(std::nullopt));
    // No value stands for no provider filter: the flag drops the provider, and without the flag it
    // passes through unchanged.
    EXPECT_EQ(ResourcesModuleContent::scopedProvider(Provider::github, true), std::nullopt);
    EXPECT_EQ(ResourcesModuleContent::scopedProvider(Provider::github, false), Provider::github);
}

// A website project whose production environment binds a GitHub connection that can list
// repositories, with an Actions secret and two repositories of one name cached.
struct World : InventoryDocument {
    // Members are initialised in the order they are declared, after the base class. The
    // environment needs the project's id, so web has to stay above production.
    UUID web = project(1, "Website");
    UUID production = environment(2, web, "Production");
    UUID github = connection(10, Provider::github, "octo-org");

    World() {
        binding(20, web, production, github, {Operation::githubListRepositories});
        // The secret and both repositories share one name, so a lookup by name matches three
        // records and needs a further rule to choose between them.
        record(github, Provider::github, ResourceKind::actionsSecret, "sec1", "shared");
        record(github, Provider::github, ResourceKind::repository, "octo/a", "shared");
        record(github, Provider::github, ResourceKind::repository, "octo/b", "shared");
    }
    // Normalises the world's own document in place, then returns a copy; later changes to the
    // world do not reach the copy.
    QuorvaneMetadata normalized() {
        ResourceInventory::normalize(document);
        return document;
    }
};

// Checks the module over a document with one connection and over an empty one, and between them
// the lookup that turns a routed name into a row.
TEST_F(ResourcesContent, TheModuleOffersBlocksAndTheRoutedNameFindsTheFirstBindableRow) {
    World world;
    const QuorvaneMetadata document = world.normalized();
    const ResourcesModuleProjection page(document, at(), std::nullopt, std::nullopt,
                                         Provider::github, "");
    const ResourcesModuleContent content = ResourcesModuleContent::of(page, Provider::github, false);
    EXPECT_TRUE(content.showsScope);
    EXPECT_EQ(content.scopeAccessibility, "Show GitHub resources or every connected provider's");
    EXPECT_EQ(content.emptyMessage, std::nullopt);
    EXPECT_EQ(content.metrics.size(), 3u);
    EXPECT_EQ(content.columns, 3);
    ASSERT_EQ(content.sections.size(), 1u);
    EXPECT_EQ(content.sections[0].rows.size(), 3u);

    const std::optional<ResourceModuleRow> routed =
        ResourcesModuleContent::routedRow(page, "shared");
    ASSERT_TRUE(routed);
    EXPECT_TRUE(routed->bindable);
    // Works out the expected row independently of routedRow. No name check is needed, because the
    // three cached rows are all called "shared"; the first bindable one in page order is the
    // answer.
    std::optional<ResourceModuleRow> firstBindable;
    for (const ResourceModuleRow& row : page.allRows()) {
        if (row.bindable && !firstBindable) {
            firstBindable = row;
        }
    }
    EXPECT_EQ(routed->id, firstBindable->id);
    // Matching respects case, so "Shared" finds nothing, just like a name that is not there.
    EXPECT_EQ(ResourcesModuleContent::routedRow(page, "Shared"), std::nullopt);
    EXPECT_EQ(ResourcesModuleContent::routedRow(page, "nothing"), std::nullopt);

    const ResourcesModuleProjection none(QuorvaneMetadata{}, at(), std::nullopt, std::nullopt,
                                         std::nullopt, "");
    const ResourcesModuleContent empty = ResourcesModuleContent::of(none, std::nullopt, true);
    EXPECT_FALSE(empty.showsScope);
    EXPECT_EQ(empty.emptyMessage, none.emptyMessage());
    EXPECT_TRUE(empty.metrics.empty());
    EXPECT_TRUE(empty.sections.empty());
}

// --- Bind sheet -----------------------------------------------------------------------

TEST_F(ResourcesContent, CandidatesAreOnePerEnvironmentOfTheConnectionInCodePointOrder) {
    InventoryDocument world;
    const UUID shop = world.project(1, "shop");
    const UUID blog = world.project(2, "Blog");
    // In UTF-16 the astral letter starts with the surrogate D835, which is below FF21 and would
    // sort first. By code point, 1D400 is above FF21 and sorts last.
    const UUID wide = world.project(3, "\uFF21pp");       // a full-width A, in the BMP
    const UUID astral = world.project(4, "\U0001D400pp"); // a mathematical A, beyond it
    const UUID staging = world.environment(11, shop, "staging");
    const UUID production = world.environment(12, blog, "production");
    const UUID wideEnv = world.environment(13, wide, "live");
    const UUID astralEnv = world.environment(14, astral, "live");
    const UUID elsewhere = world.environment(15, shop, "elsewhere");
    const UUID cloudflare = world.connection(20, Provider::cloudflare, "main");
    const UUID other = world.connection(21, Provider::cloudflare, "second");
    world.binding(30, shop, staging, cloudflare, {});
    world.binding(31, shop, staging, cloudflare, {Operation::githubListRepositories});
    world.binding(32, blog, production, cloudflare, {});
    // The astral environment is bound before the full-width one, so the expected order cannot come
    // from the order of the bindings.
    world.binding(33, astral, astralEnv, cloudflare, {});
    world.binding(34, wide, wideEnv, cloudflare, {});
    world.binding(35, shop, elsewhere, other, {});
    // A binding whose environment is gone is not offered.
    world.binding(36, shop, fixedID(99), cloudflare, {});

    const auto candidates = BindResourceContent::candidates(world.document, cloudflare);
    std::vector<std::string> keys;
    for (const auto& candidate : candidates) {
        keys.push_back(candidate.project.name + "/" + candidate.environment.name);
    }
    // Upper case before lower case, and the BMP letter before the astral one, which UTF-16
    // units would put first.
    EXPECT_EQ(keys, (std::vector<std::string>{"Blog/production", "shop/staging", "\uFF21pp/live",
                                              "\U0001D400pp/live"}));

    ResourceModuleRow row = repositoryRow(1, "example.com");
    // The helper's row belongs to connection 10, which this document lacks; without this line the
    // sheet would have no choices.
    row.connectionID = cloudflare;
    BindResourceContent content = BindResourceContent::of(row, world.document, std::nullopt, false);
    ASSERT_EQ(content.choices.size(), 4u);
    EXPECT_EQ(content.choices[0].title, "Blog / production");
    // The chip follows the production rule, which counts the name too.
    EXPECT_TRUE(content.choices[0].isProduction);
    EXPECT_FALSE(content.choices[1].isProduction);
    EXPECT_EQ(content.summary, row.kindLabel() + " \u00B7 " + row.detail());
    EXPECT_EQ(content.noCandidates, std::nullopt);
    EXPECT_EQ(content.buttonTitle, "Bind");
    // Having choices is not enough: the button stays disabled until one is selected.
    EXPECT_FALSE(content.buttonEnabled);

    content = BindResourceContent::of(row, world.document, staging, false);
    EXPECT_TRUE(content.choices[1].selected);
    EXPECT_FALSE(content.choices[0].selected);
    EXPECT_TRUE(content.buttonEnabled);
    // The selection is unchanged, so the last flag alone, which marks a binding in progress,
    // changes the title and disables the button against a second press.
    content = BindResourceContent::of(row, world.document, staging, true);
    EXPECT_EQ(content.buttonTitle, "Binding\u2026");
    EXPECT_FALSE(content.buttonEnabled);
}

// The two project names are canonically equivalent: one uses a single accented letter, the other a
// plain e with a combining accent. Composed, they are the same text, and both environments are
// called "x", so binding order decides: 30 before 31. The projects were added the other way round,
// so project order would give the opposite result.
TEST_F(ResourcesContent, CandidatesCompareComposedTextAndKeepTiesInBindingOrder) {
    InventoryDocument world;
    const UUID precomposed = world.project(1, "Caf\u00E9");
    const UUID decomposed = world.project(2, "Cafe\u0301");
    const UUID first = world.environment(11, decomposed, "x");
    const UUID second = world.environment(12, precomposed, "x");
    const UUID connection = world.connection(20, Provider::cloudflare, "main");
    world.binding(30, decomposed, first, connection, {});
    world.binding(31, precomposed, second, connection, {});
    const auto candidates = BindResourceContent::candidates(world.document, connection);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].environment.id, first);
    EXPECT_EQ(candidates[1].environment.id, second);

    ResourceModuleRow row = repositoryRow(1, "example.com");
    // Nothing in the document is bound to this id, so the sheet explains what is needed first. The
    // message names GitHub although the document's connection is Cloudflare, because the provider
    // comes from the row.
    row.connectionID = fixedID(77);
    const BindResourceContent none = BindResourceContent::of(row, world.document, std::nullopt, false);
    EXPECT_TRUE(none.choices.empty());
    EXPECT_EQ(none.noCandidates,
              "No environment has a binding for the GitHub connection this resource came "
              "from. Bind that connection to a project environment first; a resource scope is "
              "added to a binding that already exists, never in place of one.");
    EXPECT_FALSE(none.buttonEnabled);
}

}  // namespace resources_module_content_tests
}  // namespace quorvane
