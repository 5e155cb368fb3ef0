/*
 * Checks what VaultCanvasContent derives for the vault screen from a VaultLandingProjection and an
 * Input: the section, rows, empty state, columns, quick actions and follow-up requests. A test
 * builds a World, edits its document where the case needs it, and only then takes the projection.
 * The canvas() helper fills the Input and calls VaultCanvasContent::of, while the rules for
 * deletion, reminders and new folders are called directly as static functions. Identifiers and
 * times are fixed, so the expected values can be written out in full.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "QuorvanePresentation/content/vault/VaultCanvasContent.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane {
namespace vault_canvas_content_tests {

using platform::UUID;
using Section = VaultCanvasContent::Section;
using EmptyAction = VaultCanvasContent::EmptyAction;

// Only the first and last bytes vary; 0x40 and 0x80 in the middle are the version 4 and variant
// bits of a standard UUID. So uuid(2, 0x20) is 20000000-0000-4000-8000-000000000002. Callers use
// the first byte to keep kinds apart: 0x20 for vaults, 0x30 for items, 0x40 for folders. That way
// vault 2, item 2 and folder 2 do not collide.
UUID uuid(std::uint8_t last, std::uint8_t first) {
    return UUID(UUID::ByteArray{first, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, last});
}

// One fixed moment stamps the vaults and the items, so no expectation depends on when the tests
// run.
const platform::Date now = platform::Date(std::chrono::seconds(1'800'000'000));

// The number n becomes the id under the 0x30 prefix, so items in one document need different
// numbers. Leaving out the folder makes the item unfiled.
VaultItem item(std::uint8_t n, std::string label, const UUID& vault,
               std::optional<UUID> folder = std::nullopt) {
    VaultItem result;
    result.id = uuid(n, 0x30);
    result.label = std::move(label);
    result.vaultID = vault;
    result.folderID = folder;
    result.createdAt = now;
    return result;
}

// "Personal" with Work › Sub and Home, items in each place and one unfiled; "Team" is an
// external vault, which cannot be written.
struct World {
    // The fresh document already brings the personal vault: the constructor below adds only Team,
    // yet the tests expect breadcrumbs and titles that say "Personal".
    QuorvaneMetadata document = QuorvaneMetadata::fresh(now);
    UUID personal = QuorvaneMetadata::defaultVaultID;
    UUID team = uuid(2, 0x20);
    UUID work = uuid(1, 0x40);
    UUID sub = uuid(2, 0x40);
    UUID home = uuid(3, 0x40);

    World() {
        document.vaults.push_back(Vault(team, "Team", VaultKind::external(uuid(9, 0x60)), now));
        document.folders.push_back(Folder(work, personal, std::nullopt, "Work", 0));
        // Sub names Work as its parent, which gives the three-part path Personal › Work › Sub and
        // lets a test see whether a folder scope reaches downwards.
        document.folders.push_back(Folder(sub, personal, work, "Sub", 0));
        document.folders.push_back(Folder(home, personal, std::nullopt, "Home", 1));
        // The labels mix upper and lower case and are not in alphabetical order here, so the
        // expected row order can only come from sorting that ignores case.
        document.vaultItems = {item(1, "Stripe", personal, work), item(2, "deploy", personal, sub),
                               item(3, "Loose", personal), item(4, "Router", personal, home)};
    }
    VaultLandingProjection projection() const { return VaultLandingProjection(document); }
};

// The defaults describe the ordinary case: no search, wide layout, workspace loaded. A test passes
// only what it wants to differ.
VaultCanvasContent canvas(const VaultLandingProjection& projection, VaultScope scope,
                          std::string query = {}, bool compact = false, bool loaded = true) {
    VaultCanvasContent::Input input;
    input.compact = compact;
    input.hasLoaded = loaded;
    input.scope = scope;
    input.query = std::move(query);
    // The active vault stays the personal one even when the scope names Team, so whatever the
    // content says about Team must come from the scope.
    input.activeVaultID = QuorvaneMetadata::defaultVaultID;
    return VaultCanvasContent::of(projection, input);
}

// Keeps the order of the rows, so comparing the result checks the sorting as well as the
// filtering.
std::vector<std::string> labels(const VaultCanvasContent& content) {
    std::vector<std::string> labels;
    for (const VaultItemRow& row : content.rows) {
        labels.emplace_back(row.label());
    }
    return labels;
}

// The section is decided in steps: a workspace that has not loaded is loading whatever the
// projection holds, a loaded one without folders or items is the first run, and the rest is the
// list.
TEST(VaultCanvasContent, LoadingFirstRunAndListSections) {
    World world;
    const VaultLandingProjection projection = world.projection();
    // This projection does hold items; only the loaded flag is false. The section must still be
    // loading, with no quick actions and no locked notice.
    const VaultCanvasContent loading =
        canvas(projection, VaultScope::vault(world.personal), {}, false, false);
    EXPECT_EQ(loading.section, Section::loading);
    EXPECT_TRUE(loading.quickActions.empty());
    EXPECT_TRUE(loading.lockedNotice.empty());
    EXPECT_EQ(VaultCanvasContent::loadingMessage, "Loading protected items\u2026");

    // A fresh workspace is the first run, even with a search typed; a folder or an item ends it.
    QuorvaneMetadata fresh = QuorvaneMetadata::fresh(now);
    const VaultLandingProjection untouched(fresh);
    EXPECT_EQ(canvas(untouched, VaultScope::vault(world.personal), "stripe").section,
              Section::firstRun);
    EXPECT_EQ(canvas(untouched, VaultScope::vault(world.personal)).quickActions.size(), 3U);
    // Each variant starts from its own copy of the fresh document and adds one thing, so a folder
    // alone and an item alone are each shown to end the first run.
    QuorvaneMetadata withFolder = fresh;
    withFolder.folders.push_back(Folder(world.work, world.personal, std::nullopt, "Work", 0));
    EXPECT_EQ(canvas(VaultLandingProjection(withFolder), VaultScope::vault(world.personal)).section,
              Section::list);
    QuorvaneMetadata withItem = fresh;
    withItem.vaultItems = {item(1, "Stripe", world.personal)};
    EXPECT_EQ(canvas(VaultLandingProjection(withItem), VaultScope::vault(world.personal)).section,
              Section::list);

    const VaultCanvasContent list = canvas(projection, VaultScope::folder(world.work));
    EXPECT_EQ(list.section, Section::list);
    EXPECT_EQ(list.breadcrumb, "Personal  \u203A  Work");
    // The notice passes through PlatformWording under the "Vault canvas" key. Making the same call
    // here keeps the check valid whichever text the table gives for the platform.
    EXPECT_EQ(list.lockedNotice,
              std::string(PlatformWording::text("Vault canvas",
                                                VaultCanvasContent::lockedNoticeOriginal)));
    EXPECT_EQ(list.storageHelp,
              std::string(PlatformWording::text("Vault canvas",
                                                VaultCanvasContent::storageHelpOriginal)));
}

// The accessibility label joins the breadcrumb of the scope with the number of rows left after
// scope and search are applied. In Work, for example, Stripe lies in the folder itself and deploy
// in Sub below it, which makes "2 shown".
TEST(VaultCanvasContent, ScopesFilterTheRowsAndTheLabelCountsWhatIsShown) {
    World world;
    const VaultLandingProjection projection = world.projection();
    struct Case {
        VaultScope scope;
        std::string query;
        std::vector<std::string> labels;
        std::string accessibility;
    };
    // Sorting ignores case: "deploy" comes before "Loose", where a plain byte comparison would put
    // it last. The search ignores case too, since "ro" finds "Router".
    const std::vector<Case> cases = {
        {VaultScope::vault(world.personal), "", {"deploy", "Loose", "Router", "Stripe"},
         "Protected items in Personal, 4 shown"},
        // A folder takes the folders below it; unfiled takes only the items in no folder.
        {VaultScope::folder(world.work), "", {"deploy", "Stripe"},
         "Protected items in Personal  \u203A  Work, 2 shown"},
        {VaultScope::unfiled(world.personal), "", {"Loose"},
         "Protected items in Personal  \u203A  Unfiled, 1 shown"},
        {VaultScope::vault(world.personal), "ro", {"Router"},
         "Protected items in Personal, 1 shown"},
        // Spaces alone are no search.
        {VaultScope::vault(world.personal), "   ", {"deploy", "Loose", "Router", "Stripe"},
         "Protected items in Personal, 4 shown"},
    };
    for (const Case& c : cases) {
        const VaultCanvasContent content = canvas(projection, c.scope, c.query);
        EXPECT_EQ(labels(content), c.labels) << c.accessibility;
        EXPECT_EQ(content.listAccessibilityLabel, c.accessibility);
        // An empty state must exist exactly when no row is shown. Each case here has rows, so this
        // expects none; the next test covers the other side.
        EXPECT_EQ(content.empty.has_value(), c.labels.empty());
    }
}

// With the items cleared every scope runs dry, and the expected text depends first on the query,
// then on the kind of scope and on whether the vault is local.
TEST(VaultCanvasContent, EmptyStatesAndTheirTitles) {
    World world;
    world.document.vaultItems.clear();
    // Gives the document a second local vault beside Personal, while Team stays external. The
    // messages expected for Personal speak of moving an item from another vault.
    world.document.vaults.push_back(Vault(uuid(5, 0x20), "Spare", VaultKind::local(), now));
    const VaultLandingProjection projection = world.projection();
    struct Case {
        VaultScope scope;
        std::string query;
        VaultCanvasContent::EmptyState empty;
    };
    const std::string search(VaultCanvasContent::searchEmptyMessage);
    // A typed query wins over the other reasons, and its text is quoted as typed. Three spaces
    // filter nothing out of the rows, yet here they still give the search message and the clear
    // action. Without a query the title follows the scope, but the message names the vault, so Sub
    // is "This folder" above a sentence about Personal. The external Team gets no action and so no
    // button title.
    const std::vector<Case> cases = {
        {VaultScope::vault(world.personal), "   ",
         {"No item matches \u201C   \u201D", "magnifyingglass", search, EmptyAction::clearSearch,
          "Clear search"}},
        {VaultScope::vault(world.personal), "zz",
         {"No item matches \u201Czz\u201D", "magnifyingglass", search, EmptyAction::clearSearch,
          "Clear search"}},
        {VaultScope::vault(world.personal), "",
         {"Personal is empty", "folder",
          "Personal holds no protected item yet. Add one, or move an item here from another vault.",
          EmptyAction::addItem, "Add an item here"}},
        {VaultScope::vault(world.team), "",
         {"Team is empty", "folder",
          "Team is not a local vault, so Quorvane does not hold its items on this computer.",
          EmptyAction::none, ""}},
        {VaultScope::folder(world.sub), "",
         {"This folder is empty", "folder",
          "Personal holds no protected item yet. Add one, or move an item here from another vault.",
          EmptyAction::addItem, "Add an item here"}},
        {VaultScope::unfiled(world.personal), "",
         {"Nothing is unfiled here", "folder",
          "Personal holds no protected item yet. Add one, or move an item here from another vault.",
          EmptyAction::addItem, "Add an item here"}},
        // A vault the projection does not know.
        {VaultScope::vault(uuid(77, 0x20)), "",
         {"This vault is empty", "folder", "Nothing is filed here yet.", EmptyAction::none, ""}},
    };
    for (const Case& c : cases) {
        const VaultCanvasContent content = canvas(projection, c.scope, c.query);
        // Must be an ASSERT: the next line dereferences the optional, so a case without an empty
        // state has to stop the test here.
        ASSERT_TRUE(content.empty) << c.empty.title;
        EXPECT_EQ(*content.empty, c.empty);
        // The title can also be asked for without building the canvas, and the two ways must
        // agree.
        EXPECT_EQ(VaultCanvasContent::emptyTitle(c.scope, projection, c.query), c.empty.title);
    }
}

TEST(VaultCanvasContent, ColumnsAndQuickActionsFollowTheLayout) {
    World world;
    const VaultLandingProjection projection = world.projection();
    const VaultCanvasContent wide = canvas(projection, VaultScope::folder(world.sub));
    // Only the first column has no fixed width; the other four take 80 + 88 + 44 + 452 = 664
    // together. The last one has a width but no heading.
    EXPECT_EQ(wide.columns, (std::vector<VaultCanvasContent::Column>{
                                {"Item and where it is filed", std::nullopt},
                                {"Provider", 80},
                                {"Protection", 88},
                                {"Bound", 44},
                                {"", 452}}));
    EXPECT_EQ(wide.quickActionColumns, 3);
    ASSERT_EQ(wide.quickActions.size(), 3U);
    // The detail is a worded prefix followed by the breadcrumb of the scope. The prefix goes
    // through PlatformWording before the path is appended, so the path is no part of the table
    // lookup.
    EXPECT_EQ(wide.quickActions[0],
              (VaultCanvasContent::QuickAction{
                  "add", "Add item",
                  std::string(PlatformWording::text("Vault canvas",
                                                    VaultCanvasContent::addDetailOriginal)) +
                      "Personal  \u203A  Work  \u203A  Sub",
                  "key.fill", VaultCanvasContent::Tint::accent}));
    EXPECT_EQ(wide.quickActions[1],
              (VaultCanvasContent::QuickAction{
                  "folder", "New folder", "Organise this vault. A folder is metadata and holds no value",
                  "folder.badge.plus", VaultCanvasContent::Tint::neutral}));
    EXPECT_EQ(wide.quickActions[2],
              (VaultCanvasContent::QuickAction{
                  "import", "Import a CSV",
                  "Generic, Chrome or Safari export \u2014 previewed without showing a value",
                  "square.and.arrow.down", VaultCanvasContent::Tint::neutral}));

    // The compact layout has no table header at all and puts the quick actions in a single column
    // instead of three.
    const VaultCanvasContent compact = canvas(projection, VaultScope::folder(world.sub), {}, true);
    EXPECT_TRUE(compact.columns.empty());
    EXPECT_EQ(compact.quickActionColumns, 1);
    // Quick actions are offered even for a vault that cannot be written.
    EXPECT_EQ(canvas(projection, VaultScope::vault(world.team)).quickActions.size(), 3U);
}

// The scope decides the vault and the parent folder, and the caller decides the wording: a quick
// action speaks of a folder, the dashboard of a collection.
TEST(VaultCanvasContent, NewFolderRequestsNameTheScopesVaultAndParent) {
    World world;
    const VaultLandingProjection projection = world.projection();
    const std::optional<UUID> active = world.personal;
    using Caller = VaultCanvasContent::RequestCaller;
    // A folder scope carries no vault id here, so the vault is found through the folder: Sub lies
    // in Personal and itself becomes the parent.
    const auto fromFolder =
        VaultCanvasContent::newFolderRequest(projection, VaultScope::folder(world.sub), active,
                                             Caller::quickAction);
    EXPECT_EQ(fromFolder, (VaultCanvasContent::NewFolderRequest{
                              world.personal, world.sub, "New folder",
                              "A folder organises items. It holds no value, and folders may be "
                              "nested up to 8 levels deep."}));
    // Unfiled names a vault but no folder, so the parent is empty. Team is used although Personal
    // is active, because the active vault is only a fallback.
    const auto fromTeam = VaultCanvasContent::newFolderRequest(
        projection, VaultScope::unfiled(world.team), active, Caller::dashboard);
    EXPECT_EQ(fromTeam, (VaultCanvasContent::NewFolderRequest{
                            world.team, std::nullopt, "New collection",
                            "A collection organises items. It holds no value, and collections "
                            "may be nested up to 8 levels deep."}));
    // A folder no vault holds gives no vault: the active vault takes the folder.
    EXPECT_EQ(VaultCanvasContent::newFolderRequest(projection, VaultScope::folder(uuid(77, 0x40)),
                                                   active, Caller::quickAction)
                  .vaultID,
              world.personal);
    // The canvas carries a ready request of the same kind, with the folder in scope as the parent.
    EXPECT_EQ(canvas(projection, VaultScope::folder(world.work)).newFolder.parent,
              std::optional<UUID>(world.work));
}

// The decision takes two inputs: the counts on the row say whether something blocks, and the item
// list says whether there is still something to delete.
TEST(VaultCanvasContent, DeletingFromARowBlocksOnConnectionsAndRuntimeUsesOnly) {
    World world;
    const VaultLandingProjection projection = world.projection();
    VaultItemRow row = projection.rows().front();

    // Three bindings alone do not block: the result is still a removal, with the item found by the
    // row's id.
    row.bindingCount = 3;
    VaultCanvasContent::Deletion deletion =
        VaultCanvasContent::deletion(row, world.document.vaultItems);
    EXPECT_EQ(deletion.kind, VaultCanvasContent::Deletion::Kind::remove);
    ASSERT_TRUE(deletion.item);
    EXPECT_EQ(deletion.item->id, row.id);

    // The bindings remain at 3, yet the references list only the other two counts. Each line
    // agrees with its number: "2 connections" but "1 runtime delivery authorization".
    row.connectionCount = 2;
    row.runtimeInjectionCount = 1;
    deletion = VaultCanvasContent::deletion(row, world.document.vaultItems);
    EXPECT_EQ(deletion.kind, VaultCanvasContent::Deletion::Kind::blocked);
    EXPECT_EQ(deletion.label, row.label());
    EXPECT_EQ(deletion.references,
              (std::vector<std::string>{"2 connections using this credential",
                                        "1 runtime delivery authorization"}));

    // An id that matches no item gives neither a deletion nor an item to edit, so a row that
    // outlived its item does nothing.
    VaultItemRow gone = projection.rows().front();
    gone.id = uuid(99, 0x30);
    EXPECT_EQ(VaultCanvasContent::deletion(gone, world.document.vaultItems).kind,
              VaultCanvasContent::Deletion::Kind::nothing);
    EXPECT_FALSE(VaultCanvasContent::editedItem(gone, world.document.vaultItems));
}

// A reminder is resolved by its target. A listed item is selected or opened, depending on the
// flag; an unlisted one leads to the connections settings; and no target at all switches to the
// services mode.
TEST(VaultCanvasContent, RemindersFoldersAndTheDashboardRule) {
    World world;
    const VaultLandingProjection projection = world.projection();
    using Kind = VaultCanvasContent::Reminder::Kind;
    const UUID target = uuid(2, 0x30);
    const auto selected = VaultCanvasContent::reminder(target, true, projection);
    EXPECT_EQ(selected.kind, Kind::selectInVault);
    EXPECT_EQ(selected.row->id, target);
    EXPECT_EQ(VaultCanvasContent::reminder(target, false, projection).kind, Kind::openDetail);
    const auto settings = VaultCanvasContent::reminder(uuid(99, 0x30), true, projection);
    EXPECT_EQ(settings.kind, Kind::openSettingsSection);
    EXPECT_EQ(settings.section, SettingsSection::connections);
    const auto mode = VaultCanvasContent::reminder(std::nullopt, false, projection);
    EXPECT_EQ(mode.kind, Kind::selectMode);
    EXPECT_EQ(mode.mode, AppMode::services);
    EXPECT_EQ(VaultCanvasContent::linkAccountSection(), SettingsSection::security);

    EXPECT_EQ(VaultCanvasContent::folderNode(world.sub, projection)->name, "Sub");
    EXPECT_FALSE(VaultCanvasContent::folderNode(uuid(77, 0x40), projection));
    // The parent's name falls back in steps: Sub gives its folder Work, the top-level Home gives
    // its vault Personal, and an unknown folder gives a general phrase.
    EXPECT_EQ(VaultCanvasContent::parentName(world.sub, projection), "Work");
    EXPECT_EQ(VaultCanvasContent::parentName(world.home, projection), "Personal");
    EXPECT_EQ(VaultCanvasContent::parentName(uuid(77, 0x40), projection), "the vault root");

    // The dashboard shows only when all four arguments are empty, and white space counts as an
    // empty search. Each call below fills one argument and must turn it off.
    EXPECT_TRUE(VaultCanvasContent::showsDashboard(std::nullopt, std::nullopt, " \n", std::nullopt));
    EXPECT_FALSE(VaultCanvasContent::showsDashboard(VaultScope::vault(world.personal), std::nullopt,
                                                    "", std::nullopt));
    EXPECT_FALSE(VaultCanvasContent::showsDashboard(std::nullopt, target, "", std::nullopt));
    EXPECT_FALSE(VaultCanvasContent::showsDashboard(std::nullopt, std::nullopt, "x", std::nullopt));
    EXPECT_FALSE(VaultCanvasContent::showsDashboard(std::nullopt, std::nullopt, "",
                                                    std::string("Work")));
}

}  // namespace vault_canvas_content_tests
}  // namespace quorvane
