/*
 * Exercises the vault tree as functions over plain values: a document yields a projection, the
 * projection yields rail rows, and search text, stored order and collapsed sets decide which rows
 * show and in what sequence. Selection is passed in and a changed one is returned, so the tests
 * chain calls by feeding one result into the next. Row identifiers with a kind prefix tie the
 * parts together, since selection, stored order, menus and drag payloads refer to rows by them. A
 * shared fixture supplies an active, a second writable and an archived vault, and menus and drops
 * are checked against these differences.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvanePresentation/navigation/VaultTree.hpp"

namespace quorvane {
namespace vault_tree_tests {

using platform::UUID;
using Selection = VaultTree::Selection;
using VaultTree::Direction;
using VaultTree::MenuItem;

// The first byte marks the kind, here 0x20 for vaults, 0x30 for items and 0x40 for folders, so a
// folder and an item with the same number still differ. Bytes 6 and 8 carry the UUID version and
// variant.
UUID uuid(std::uint8_t last, std::uint8_t first) {
    return UUID(UUID::ByteArray{first, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, last});
}

const platform::Date at{};

// Personal (active, writable): Work > Sub > Deep, Other, items in Work and Deep, one
// unfiled. Team (writable, no folders): one item. Attic (archived): Old with one item.
struct Fixture {
    // The fresh document already holds the default vault, which is why the constructor adds just
    // Team and Attic after it.
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at);
    UUID personal = QuorvaneMetadata::defaultVaultID;
    UUID team = uuid(2, 0x20);
    UUID attic = uuid(3, 0x20);
    UUID work = uuid(1, 0x40), sub = uuid(2, 0x40), deep = uuid(3, 0x40), other = uuid(4, 0x40);
    UUID old = uuid(6, 0x40);
    UUID inWork = uuid(1, 0x30), inDeep = uuid(2, 0x30), loose = uuid(3, 0x30);
    UUID inTeam = uuid(4, 0x30), inOld = uuid(5, 0x30);

    Fixture() {
        document.vaults.push_back(Vault(team, "Team", VaultKind::local(), at));
        // The second date is what makes this vault archived; Team is built without one.
        document.vaults.push_back(Vault(attic, "Attic", VaultKind::local(), at, at));
        // The third argument is the parent folder, and nullopt puts a folder at the top of its
        // vault. Work, Sub and Deep form a chain, which the tests for search, arrow keys and move
        // destinations depend on.
        document.folders = {Folder(work, personal, std::nullopt, "Work", 0),
                            Folder(sub, personal, work, "Sub", 0),
                            Folder(deep, personal, sub, "Deep", 0),
                            Folder(other, personal, std::nullopt, "Other", 1),
                            Folder(old, attic, std::nullopt, "Old", 0)};
        document.vaultItems = {item(inWork, "Stripe live", personal, work),
                               item(inDeep, "Deploy key", personal, deep),
                               item(loose, "Loose note", personal, std::nullopt),
                               item(inTeam, "Team key", team, std::nullopt),
                               item(inOld, "Old key", attic, old)};
    }

    // Passing nullopt as the folder makes an unfiled item.
    static VaultItem item(const UUID& id, std::string label, const UUID& vault,
                          std::optional<UUID> folder) {
        VaultItem result;
        result.id = id;
        result.label = std::move(label);
        result.vaultID = vault;
        result.folderID = folder;
        result.createdAt = at;
        return result;
    }

    // Built anew from the document on each call, so a test that edits the document sees the edit
    // in its next projection.
    VaultLandingProjection projection() const { return VaultLandingProjection(document); }

    VaultRailEntry entry(const std::string& id) const {
        for (const VaultRailEntry& line : projection().railEntries()) {
            if (line.id() == id) {
                return line;
            }
        }
        // ADD_FAILURE is used because FAIL returns without a value and would not compile in a
        // function that returns one. The test goes on with an empty entry.
        ADD_FAILURE() << "no rail entry " << id;
        return {};
    }

    // Takes just the two collapsed sets from the selection; the scope and the chosen item have no
    // influence on which rows show. By default nothing is collapsed and no order is stored.
    std::vector<VaultRailEntry> visible(std::string_view query, const Selection& s = {},
                                        const SidebarOrder& order = {}) const {
        return VaultTree::visibleEntries(projection(), query, order, s.collapsedVaults,
                                         s.collapsedFolders);
    }
};

// These four helpers spell the row identifiers by hand, so that a changed prefix in the tree makes
// the tests fail.
std::string v(const UUID& id) { return "vault." + id.toString(); }
std::string f(const UUID& id) { return "folder." + id.toString(); }
std::string i(const UUID& id) { return "item." + id.toString(); }
std::string u(const UUID& id) { return "unfiled." + id.toString(); }

// Keeps the sequence of the rows, so comparing the result checks order as well as membership.
std::vector<std::string> ids(const std::vector<VaultRailEntry>& rows) {
    std::vector<std::string> result;
    for (const VaultRailEntry& row : rows) {
        result.push_back(row.id());
    }
    return result;
}

// Dividers become a dash so that the grouping of a menu is compared too. The children of a submenu
// are left out; it appears by its own label.
std::vector<std::string> labels(const std::vector<MenuItem>& items) {
    std::vector<std::string> result;
    for (const MenuItem& item : items) {
        result.push_back(item.kind == MenuItem::Kind::divider ? "—" : item.label);
    }
    return result;
}

// Fixed move items let the menus be tested without any stored order. The first is disabled, and
// "a" and "b" are arbitrary marks to recognise further on.
const std::vector<SiblingOrderMenuItem> orderItems = {{"Move up", true, "", ""},
                                                      {"Move down", false, "a", "b"}};

// Matching ignores case, as "SUB" finds Sub. The three vault rows stay in each result, with or
// without a match inside, so a search narrows what is under the vaults and not the vaults
// themselves.
TEST(VaultTree, SearchRevealsTheVaultAndFolderChainOfAMatchOnly) {
    Fixture x;
    // Nothing but white space searches nothing.
    EXPECT_EQ(ids(x.visible(" \n\t ")), ids(x.visible("")));
    EXPECT_EQ(x.visible("").size(), x.projection().railEntries().size());

    // A deep item brings its vault and every folder above it; its siblings stay hidden.
    EXPECT_EQ(ids(x.visible("deploy")),
              (std::vector<std::string>{v(x.personal), f(x.work), f(x.sub), f(x.deep), i(x.inDeep),
                                        v(x.team), v(x.attic)}));
    // A folder match brings the folders above it, not its own children.
    EXPECT_EQ(ids(x.visible("SUB")), (std::vector<std::string>{v(x.personal), f(x.work), f(x.sub),
                                                               v(x.team), v(x.attic)}));
    // An unfiled item shows without its group unless "Unfiled" itself matches.
    EXPECT_EQ(ids(x.visible("loose")),
              (std::vector<std::string>{v(x.personal), i(x.loose), v(x.team), v(x.attic)}));
    // A match inside a collapsed folder or vault stays hidden.
    Selection collapsed;
    // Sub lies on the chain above the match, so its own row still shows, but its closed state cuts
    // off Deep and the item.
    collapsed.collapsedFolders = {x.sub};
    EXPECT_EQ(ids(x.visible("deploy", collapsed)),
              (std::vector<std::string>{v(x.personal), f(x.work), f(x.sub), v(x.team), v(x.attic)}));
    // Reset first, so that the next result comes from the closed vault alone.
    collapsed = {};
    collapsed.collapsedVaults = {x.personal};
    EXPECT_EQ(ids(x.visible("deploy", collapsed)),
              (std::vector<std::string>{v(x.personal), v(x.team), v(x.attic)}));
}

TEST(VaultTree, CollapsingHidesOnlyWhatLiesInsideAndNestedStateSurvives) {
    Fixture x;
    Selection s;
    // Both are closed at once to show that the sets are independent: Work hides Sub, yet Sub keeps
    // its own entry in the set.
    s.collapsedFolders = {x.work, x.sub};
    const std::vector<std::string> rows = ids(x.visible("", s));
    EXPECT_NE(std::find(rows.begin(), rows.end(), f(x.work)), rows.end());
    EXPECT_EQ(std::find(rows.begin(), rows.end(), f(x.sub)), rows.end());
    // Expanding Work brings Sub back still collapsed.
    s.collapsedFolders.erase(x.work);
    const std::vector<std::string> reopened = ids(x.visible("", s));
    EXPECT_NE(std::find(reopened.begin(), reopened.end(), f(x.sub)), reopened.end());
    EXPECT_EQ(std::find(reopened.begin(), reopened.end(), f(x.deep)), reopened.end());
    EXPECT_EQ(VaultTree::accessibilityLabel(reopened.size()),
              "Vaults and folders, " + std::to_string(reopened.size()) + " lines");
}

TEST(VaultTree, EveryLevelFollowsTheOwnersOrder) {
    Fixture x;
    SidebarOrder order;
    std::vector<std::string> roots = {v(x.personal), v(x.team), v(x.attic)};
    // The full root list is passed because a move is refused unless both rows are in it, and
    // because the merged list is stored whole.
    ASSERT_TRUE(order.move(v(x.attic), v(x.personal), roots, "vault-roots"));
    std::vector<std::string> top = {f(x.work), f(x.other), u(x.personal)};
    // The parent of a vault's top rows is the row identifier of the vault itself.
    ASSERT_TRUE(order.move(f(x.other), f(x.work), top, v(x.personal)));
    // A vault moves with everything under it, so Attic brings Old and its item along. Work has no
    // stored list, and its rows keep their natural order: Sub with its contents first, then the
    // item that lies directly in Work.
    EXPECT_EQ(ids(x.visible("", {}, order)),
              (std::vector<std::string>{v(x.attic), f(x.old), i(x.inOld), v(x.personal),
                                        f(x.other), f(x.work), f(x.sub), f(x.deep), i(x.inDeep),
                                        i(x.inWork), u(x.personal), i(x.loose), v(x.team),
                                        i(x.inTeam)}));
    // Blocks of one level, and only an expanded folder with content is a card.
    const std::vector<VaultTree::Block> blocks =
        VaultTree::blocks(x.visible("", {}, order), "vault-roots", order);
    ASSERT_EQ(blocks.size(), 3u);
    // The root blocks are Attic, Personal and Team, so index 1 is Personal. A block is a head row
    // plus the rows beneath it, and splitting those again under the head's identifier gives the
    // next level down.
    const std::vector<VaultTree::Block> inner =
        VaultTree::blocks(blocks[1].rest, blocks[1].head.id(), order);
    ASSERT_EQ(inner.size(), 3u);
    EXPECT_FALSE(VaultTree::isCard(inner[0]));  // Other, empty
    EXPECT_TRUE(VaultTree::isCard(inner[1]));   // Work
    EXPECT_FALSE(VaultTree::isCard(inner[2]));  // Unfiled
}

TEST(VaultTree, SelectionAndScopeResolution) {
    Fixture x;
    const VaultLandingProjection p = x.projection();
    Selection s;
    // No scope: the active vault's row.
    EXPECT_TRUE(VaultTree::isSelected(x.entry(v(x.personal)), p, s, x.personal));
    // A deleted folder falls back to the active vault; a deleted vault selects nothing.
    s.scope = VaultScope::folder(uuid(90, 0x40));
    EXPECT_TRUE(VaultTree::isSelected(x.entry(v(x.personal)), p, s, x.personal));
    s.scope = VaultScope::vault(uuid(91, 0x20));
    // Going through all rows also rules out a fallback to the active vault, which a missing folder
    // gets but a missing vault does not.
    for (const VaultRailEntry& row : p.railEntries()) {
        EXPECT_FALSE(VaultTree::isSelected(row, p, s, x.personal)) << row.id();
    }
    // While an item is chosen no scope row is selected.
    s = VaultTree::picked(x.entry(i(x.inDeep)), {});
    // Picking an item sets two things, the item and the scope of the folder it lies in. The scope
    // stays known although the row of that folder is not drawn as selected.
    EXPECT_EQ(s.scope, VaultScope::folder(x.deep));
    EXPECT_TRUE(VaultTree::isSelected(x.entry(i(x.inDeep)), p, s, x.personal));
    EXPECT_FALSE(VaultTree::isSelected(x.entry(f(x.deep)), p, s, x.personal));
    // Choosing a folder clears the item.
    s = VaultTree::picked(x.entry(f(x.other)), s);
    EXPECT_EQ(s.item, std::nullopt);
    // An item of a vault without folders carries the vault's scope.
    EXPECT_EQ(VaultTree::picked(x.entry(i(x.inTeam)), {}).scope, VaultScope::vault(x.team));
}

TEST(VaultTree, ArrowKeys) {
    Fixture x;
    const VaultLandingProjection p = x.projection();
    // The rows are worked out again from the selection in use, because a key press must step
    // through what is visible in that state.
    const auto rows = [&](const Selection& s) { return x.visible("", s); };
    const auto move = [&](Direction d, const Selection& s) {
        return VaultTree::moved(d, rows(s), p, x.personal, s);
    };
    // Starts from an empty selection, so nothing is collapsed. Inside this test the name hides the
    // date constant declared above.
    const auto at = [&](const std::string& id) { return VaultTree::picked(x.entry(id), {}); };

    // The active vault is row 0 and selected: up does nothing, down goes to Work.
    EXPECT_EQ(move(Direction::up, {}), Selection{});
    EXPECT_EQ(move(Direction::down, {}).scope, VaultScope::folder(x.work));
    // Down on the last row does nothing.
    EXPECT_EQ(move(Direction::down, at(i(x.inOld))), at(i(x.inOld)));
    // Left collapses an expanded vault, then does nothing on the collapsed row.
    Selection collapsed = move(Direction::left, {});
    EXPECT_EQ(collapsed.collapsedVaults, (std::set<UUID>{x.personal}));
    // A vault has no parent row to go to, so the second press has nothing left to do.
    EXPECT_EQ(move(Direction::left, collapsed), collapsed);
    // Right expands it again.
    EXPECT_EQ(move(Direction::right, collapsed).collapsedVaults, std::set<UUID>{});
    // Left on a folder with children collapses it; on a folder without, goes to its parent.
    EXPECT_EQ(move(Direction::left, at(f(x.sub))).collapsedFolders, (std::set<UUID>{x.sub}));
    // Other is a top folder, so its parent is the vault and the scope changes from a folder to a
    // vault.
    EXPECT_EQ(move(Direction::left, at(f(x.other))).scope, VaultScope::vault(x.personal));
    // Left on an item goes to its folder; right on a folder goes to its first child.
    EXPECT_EQ(move(Direction::left, at(i(x.inDeep))).scope, VaultScope::folder(x.deep));
    // Going to the folder must also clear the item, or the item's row would stay selected.
    EXPECT_EQ(move(Direction::left, at(i(x.inDeep))).item, std::nullopt);
    EXPECT_EQ(move(Direction::right, at(f(x.work))).scope, VaultScope::folder(x.sub));
    // Deep has no subfolder, so its first child is an item and the press picks that item.
    EXPECT_EQ(move(Direction::right, at(f(x.deep))).item, x.inDeep);
    // Right on a collapsed folder expands it even without children.
    Selection empty = at(f(x.other));
    empty.collapsedFolders = {x.other};
    EXPECT_EQ(move(Direction::right, empty).collapsedFolders, std::set<UUID>{});
    // Right on a row whose next row is a sibling does nothing.
    EXPECT_EQ(move(Direction::right, at(f(x.other))), at(f(x.other)));
    // A choice hidden inside a collapsed folder: any arrow picks the first row.
    Selection hidden = at(i(x.inDeep));
    // Closing Work hides Sub, Deep and the item, which leaves the selection without a visible row
    // to step from.
    hidden.collapsedFolders = {x.work};
    const Selection first = move(Direction::up, hidden);
    EXPECT_EQ(first.scope, VaultScope::vault(x.personal));
    EXPECT_EQ(first.item, std::nullopt);
    // Landing on the first row does not open Work again; just the scope and the item change.
    EXPECT_EQ(first.collapsedFolders, hidden.collapsedFolders);
    // No rows: nothing.
    EXPECT_EQ(VaultTree::moved(Direction::down, {}, p, x.personal, hidden), hidden);
}

TEST(VaultTree, RowLooks) {
    Fixture x;
    const VaultLandingProjection p = x.projection();
    // The selection is empty, and without a scope the active vault counts as selected. That is why
    // the look reports both the active dot and selected.
    const VaultTree::RowLook vault = VaultTree::look(x.entry(v(x.personal)), p, {}, x.personal);
    EXPECT_EQ(vault.symbol, "lock.square");
    EXPECT_TRUE(vault.activeDot && vault.semibold && vault.selected && vault.collapsible);
    EXPECT_EQ(vault.inset, 0);
    // The label names what a press will do, not the present state: an open row says "Collapse" and
    // a closed one "Expand".
    EXPECT_EQ(vault.disclosureLabel(), "Collapse Personal");
    EXPECT_EQ(vault.dragPayload(), "quorvane-sidebar:vault:" + v(x.personal));
    EXPECT_EQ(vault.focusID(), "vaultTree." + v(x.personal));

    const VaultTree::RowLook archived = VaultTree::look(x.entry(v(x.attic)), p, {}, x.personal);
    EXPECT_EQ(archived.symbol, "archivebox");
    // The archived vault's own row keeps full strength; the rows inside it are the ones dimmed to
    // 0.6.
    EXPECT_EQ(archived.opacity, 1);
    EXPECT_EQ(VaultTree::look(x.entry(f(x.old)), p, {}, x.personal).opacity, 0.6);
    EXPECT_EQ(VaultTree::look(x.entry(i(x.inOld)), p, {}, x.personal).opacity, 0.6);

    const VaultTree::RowLook empty = VaultTree::look(x.entry(f(x.other)), p, {}, x.personal);
    // A folder can be collapsed just when it has contents, and Other has none.
    EXPECT_FALSE(empty.collapsible);
    EXPECT_EQ(empty.count, 0);  // zero still shows
    EXPECT_EQ(empty.inset, 8);
    const VaultTree::RowLook unfiled = VaultTree::look(x.entry(u(x.personal)), p, {}, x.personal);
    EXPECT_EQ(unfiled.symbol, "tray");
    // The unfiled row cannot be collapsed even though it holds an item.
    EXPECT_FALSE(unfiled.collapsible);
    const VaultTree::RowLook item = VaultTree::look(x.entry(i(x.loose)), p, {}, x.personal);
    EXPECT_EQ(item.symbol, "key.fill");
    // No value differs from zero: an item has no count to show, while an empty folder shows 0.
    EXPECT_EQ(item.count, std::nullopt);
    EXPECT_TRUE(item.isItem);

    // Every kind of line carries its own identifier in its focus identifier and its drag
    // payload, and its spoken label names the vault its scope lies in, a folder's included.
    struct Spoken {
        std::string id;
        std::string label;
    };
    // The vault count takes in items at any depth: one in Work, one in Deep and one unfiled make
    // 3. Levels count from 1 at the top, so Work is 1, Sub is 2 and Deep is 3.
    const std::vector<Spoken> spoken = {
        {v(x.personal), "Vault Personal, active vault, 3 items"},
        {u(x.personal), "Unfiled items in Personal, 1 item"},
        {f(x.deep), "Folder Deep, level 3, in Personal, 1 item"},
        {i(x.inDeep), "Protected item Deploy key, in Personal, value concealed"},
        {i(x.inOld), "Protected item Old key, in Attic, value concealed"},
        {i(x.inTeam), "Protected item Team key, in Team, value concealed"},
    };
    for (const Spoken& line : spoken) {
        const VaultRailEntry entry = x.entry(line.id);
        const VaultTree::RowLook look = VaultTree::look(entry, p, {}, x.personal);
        EXPECT_EQ(look.title(), entry.title) << line.id;
        EXPECT_EQ(look.id(), line.id);
        EXPECT_EQ(look.focusID(), "vaultTree." + line.id);
        EXPECT_EQ(look.dragPayload(), "quorvane-sidebar:vault:" + line.id);
        EXPECT_EQ(look.accessibilityLabel(), line.label) << line.id;
    }

    Selection s;
    s.collapsedFolders = {x.work};
    EXPECT_EQ(VaultTree::look(x.entry(f(x.work)), p, s, x.personal).disclosureLabel(),
              "Expand Work");
    EXPECT_EQ(VaultTree::toggled(x.entry(f(x.work)), p, s).collapsedFolders, std::set<UUID>{});
    // Toggling a row that cannot be collapsed returns the selection unchanged.
    EXPECT_EQ(VaultTree::toggled(x.entry(u(x.personal)), p, s), s);
}

TEST(VaultTree, MenusByKindAndWritability) {
    Fixture x;
    const VaultLandingProjection p = x.projection();
    // The projection and the document are passed separately, and the menu consults both. The order
    // items are handed in ready made and lead each list.
    const auto menu = [&](const std::string& id) {
        return labels(VaultTree::menu(x.entry(id), p, x.document, orderItems));
    };
    using L = std::vector<std::string>;
    EXPECT_EQ(menu(v(x.personal)), (L{"Move up", "Move down", "—", "Reveal in the list", "—",
                                      "New folder", "Rename…", "—", "Delete…", "—",
                                      "Archive vault"}));
    // Team differs from Personal by "Make active" alone, which the vault that is already active
    // does not get.
    EXPECT_EQ(menu(v(x.team)), (L{"Move up", "Move down", "—", "Reveal in the list", "—",
                                  "New folder", "Rename…", "Make active", "—", "Delete…", "—",
                                  "Archive vault"}));
    // An archived vault loses the tools that change its contents but can still be reordered,
    // revealed and unarchived.
    EXPECT_EQ(menu(v(x.attic)),
              (L{"Move up", "Move down", "—", "Reveal in the list", "—", "Unarchive vault"}));
    EXPECT_EQ(menu(f(x.old)), (L{"Move up", "Move down", "—", "Reveal in the list"}));
    EXPECT_EQ(menu(i(x.inOld)), (L{"Move up", "Move down", "—", "Reveal in the list"}));
    // The unfiled row is a group and not a record, so it offers no renaming or deleting.
    EXPECT_EQ(menu(u(x.personal)),
              (L{"Move up", "Move down", "—", "Reveal in the list", "—", "New folder"}));
    EXPECT_EQ(menu(f(x.sub)),
              (L{"Move up", "Move down", "—", "Reveal in the list", "Duplicate folder structure",
                 "Export folder structure…", "Move folder to", "—", "New folder inside",
                 "Rename…", "—", "Delete…"}));
    EXPECT_EQ(menu(i(x.inWork)), (L{"Move up", "Move down", "—", "Reveal in the list",
                                    "Edit item…", "Remove item…", "—", "New folder"}));
    // Only the order items show disabled; removal is destructive.
    const std::vector<MenuItem> items = VaultTree::menu(x.entry(i(x.inWork)), p, x.document,
                                                        orderItems);
    // The order item carries a disabled flag and the menu item an enabled one, so the value is
    // turned round on the way.
    EXPECT_FALSE(items[0].enabled);
    EXPECT_EQ(items[1].orderMoved, "a");
    // Dividers take up an index too: the two moves are 0 and 1, the divider 2, reveal 3, edit 4
    // and remove 5.
    EXPECT_TRUE(items[5].destructive);
    // An item that has left the document loses its item tools.
    QuorvaneMetadata gone = x.document;
    // The item goes from a copy of the document while the projection still has its row. This is
    // the state in which a menu opens on a row drawn before the item was removed.
    std::erase_if(gone.vaultItems, [&](const VaultItem& item) { return item.id == x.inWork; });
    EXPECT_EQ(labels(VaultTree::menu(x.entry(i(x.inWork)), p, gone, orderItems)),
              (L{"Move up", "Move down", "—", "Reveal in the list", "—", "New folder"}));
    // A folder whose vault has no section any more.
    VaultRailEntry stray = x.entry(f(x.work));
    // The scope now names a folder that leads to no vault, so the row gets the same short menu as
    // one in an archived vault.
    stray.scope = VaultScope::folder(uuid(93, 0x40));
    EXPECT_EQ(labels(VaultTree::menu(stray, p, x.document, orderItems)),
              (L{"Move up", "Move down", "—", "Reveal in the list"}));
}

TEST(VaultTree, MoveFolderToLeavesOutItselfItsDescendantsAndOtherVaults) {
    Fixture x;
    const std::vector<MenuItem> work =
        VaultTree::moveFolderDestinations(x.entry(f(x.work)), x.projection());
    // Work itself drops out, Sub and Deep lie below it, and Old belongs to Attic. Offering a
    // descendant would allow a folder to be placed inside itself.
    EXPECT_EQ(labels(work), (std::vector<std::string>{"Vault root", "Other"}));
    // An empty destination stands for the root of the vault.
    EXPECT_EQ(work[0].destination, std::nullopt);
    EXPECT_EQ(work[1].destination, x.other);
    // The current parent is offered like any other.
    EXPECT_EQ(labels(VaultTree::moveFolderDestinations(x.entry(f(x.deep)), x.projection())),
              (std::vector<std::string>{"Vault root", "Work", "Sub", "Other"}));
    // The menu's submenu holds the same list.
    const std::vector<MenuItem> menu =
        VaultTree::menu(x.entry(f(x.work)), x.projection(), x.document, orderItems);
    const auto submenu = std::find_if(menu.begin(), menu.end(), [](const MenuItem& item) {
        return item.kind == MenuItem::Kind::submenu;
    });
    // This must stop the test, because the next line dereferences the iterator.
    ASSERT_NE(submenu, menu.end());
    EXPECT_EQ(submenu->children, work);
}

TEST(VaultTree, MenuSiblingsAreEveryRailRowUnderTheSameParent) {
    Fixture x;
    std::string parent;
    // The list is the return value and the parent comes back through the last argument. The
    // unfiled row counts as a sibling of the top folders.
    EXPECT_EQ(VaultTree::siblings(x.entry(f(x.other)), x.projection(), parent),
              (std::vector<std::string>{f(x.work), f(x.other), u(x.personal)}));
    EXPECT_EQ(parent, v(x.personal));
}

TEST(VaultTree, DropIntentsAndEffects) {
    using SidebarInteraction::DropIntent;
    // With false the border lies at 6: 0 and 5.9 mean before, and 6 itself means inside. With true
    // the result is before even at 20.
    EXPECT_EQ(VaultTree::intentAt(0, false), DropIntent::before);
    EXPECT_EQ(VaultTree::intentAt(5.9, false), DropIntent::before);
    EXPECT_EQ(VaultTree::intentAt(6, false), DropIntent::inside);
    EXPECT_EQ(VaultTree::intentAt(20, true), DropIntent::before);

    Fixture x;
    const VaultLandingProjection p = x.projection();
    // Must match the text that dragPayload() produces, since the section name in it is checked
    // when a row is dropped.
    const auto payload = [](const std::string& id) { return "quorvane-sidebar:vault:" + id; };
    using K = VaultTree::DropEffect::Kind;
    // The last field is printed on failure, because many cases share the same expected kind.
    struct Case {
        std::string payload;
        std::string target;
        DropIntent intent;
        K expected;
        const char* why;
    };
    // Before needs a shared parent: Sub lies in Work and Other in the vault, so that drop is
    // refused, while Other and Work are siblings. The same pair dropped inside gives moveFolder
    // instead of reorder, so the intent alone picks the effect.
    const std::vector<Case> cases = {
        {payload(f(x.work)), f(x.work), DropIntent::inside, K::refused, "onto itself"},
        {payload(f(x.sub)), f(x.other), DropIntent::before, K::refused, "before across parents"},
        {payload(f(x.other)), f(x.work), DropIntent::before, K::reorder, "before a sibling"},
        {payload(i(x.inOld)), v(x.attic), DropIntent::inside, K::refused, "into an archived vault"},
        {payload(f(x.other)), f(x.work), DropIntent::inside, K::moveFolder, "into a folder"},
        {payload(i(x.loose)), f(x.deep), DropIntent::inside, K::moveItem, "item into a folder"},
        {"quorvane-sidebar:services:" + x.work.toString(), f(x.work), DropIntent::inside,
         K::refused, "another section's payload"},
        {"plain text", f(x.work), DropIntent::inside, K::refused, "foreign text"},
        {payload(i(uuid(88, 0x30))), f(x.work), DropIntent::inside, K::refused, "a gone item"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VaultTree::dropEffect(c.payload, x.entry(c.target), c.intent, p).kind, c.expected)
            << c.why;
    }
    const VaultTree::DropEffect moved =
        VaultTree::dropEffect(payload(i(x.loose)), x.entry(f(x.deep)), DropIntent::inside, p);
    // The label is the title of the dragged item, not of the folder that receives it.
    EXPECT_EQ(moved.label, "Loose note");
}

}  // namespace vault_tree_tests
}  // namespace quorvane
