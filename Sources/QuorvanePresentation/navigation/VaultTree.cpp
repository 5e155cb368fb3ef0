/*
 * Prepares the vault tree for the sidebar: which rows show and in what order, how a row looks,
 * what its menu offers, and what keys and drops do. visibleEntries filters the projection's rail
 * by query and collapsed state, then the ordering helpers rearrange the remaining positions level
 * by level from the SidebarOrder. Nesting is read from indents there, so a parent has to come
 * before its children. Selection travels by value: toggled, picked and moved return an updated
 * copy for the caller to keep. Menus and drop effects describe an action and leave carrying it out
 * to the caller.
 */
#include "QuorvanePresentation/navigation/VaultTree.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/projections/ProjectionText.hpp"

namespace quorvane {

namespace vault_tree_detail {

using RailKind = VaultRailEntry::Kind;
using VaultTree::Block;
using VaultTree::MenuAction;
using VaultTree::MenuItem;

// Lower case for the search: plain ASCII directly, anything else through the full rules.
std::string folded(std::string_view text) {
    // The cast matters where char is signed: a byte of 0x80 or more would be negative there and
    // pass for ASCII.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string result(text);
        for (char& c : result) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return result;
    }
    return platform::text::lowercased(text);
}

// Whether `title` holds `needle`, already folded, the way folding the title and searching
// it would answer; a plain ASCII title is searched in place, not copied.
bool holdsFolded(std::string_view title, std::string_view needle) {
    // Only the title's side is lowered in the comparison, so a needle with a capital in it would
    // find nothing here. A needle with a non-ASCII byte cannot match an ASCII title, which is the
    // right answer without a full folding.
    if (std::all_of(title.begin(), title.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return std::search(title.begin(), title.end(), needle.begin(), needle.end(),
                           [&lower](char a, char b) { return lower(a) == b; }) != title.end();
    }
    return folded(title).find(needle) != std::string::npos;
}

// The kind of a row and the kind of its scope are separate fields. Code that uses scope.id as a
// folder's identifier has to ask this first.
bool isFolderScope(const VaultRailEntry& entry) {
    return entry.scope.kind == VaultScope::Case::folder;
}

// A row deeper than the current head joins its block, and a row at the same depth or shallower
// starts the next one. Indents 0, 1, 2, 0, 1 give two blocks, with two rows and one row in `rest`;
// deeper nesting stays flat inside `rest`.
std::vector<Block> splitBlocks(const std::vector<VaultRailEntry>& rows) {
    std::vector<Block> result;
    for (const VaultRailEntry& row : rows) {
        if (!result.empty() && result.back().head.indent < row.indent) {
            result.back().rest.push_back(row);
        } else {
            result.push_back(Block{row, {}});
        }
    }
    return result;
}

// Rail lines as the ordering walks them: their nesting, and their identifiers, made only
// for the lines whose identifier the walk needs.
struct Lines {
    std::vector<std::int64_t> indents;
    std::vector<std::string> ids;
    std::function<std::string(std::size_t)> idOf;

    // Members are initialised in the order they are declared, so `ids` is sized from the `indents`
    // already filled. Declaring `ids` first would read the size of a vector not yet built.
    Lines(std::vector<std::int64_t> nesting, std::function<std::string(std::size_t)> identify)
        : indents(std::move(nesting)), ids(indents.size()), idOf(std::move(identify)) {}

    std::size_t size() const noexcept { return indents.size(); }
    // Stable once made: the list of identifiers is never resized.
    const std::string& id(std::size_t index) {
        // An empty text marks an identifier not made yet, so idOf is expected to return a text
        // that is not empty; otherwise it would be called again at each request.
        if (ids[index].empty()) {
            ids[index] = idOf(index);
        }
        return ids[index];
    }
};

// The rows [begin, end) of one level and everything below it, in the owner's order, as
// indices into `lines`: a list of thousands of items is ordered without copying a row.
void appendOrdered(Lines& lines, std::size_t begin, std::size_t end, std::string_view parent,
                   const SidebarOrder& order, std::vector<std::size_t>& out) {
    // heads[k] is the first line of block k and ends[k] is one past its last. Indents 0, 1, 1, 0
    // over [0, 4) give heads 0, 3 and ends 3, 4.
    std::vector<std::size_t> heads;
    std::vector<std::size_t> ends;
    for (std::size_t i = begin; i < end; ++i) {
        // The comparison is with the block's head, not with the line just before, so a grandchild
        // followed by a child stays in the same block.
        if (!heads.empty() && lines.indents[heads.back()] < lines.indents[i]) {
            continue;
        }
        if (!heads.empty()) {
            ends.push_back(i);
        }
        heads.push_back(i);
    }
    // Closes the last block. For an empty range this entry has no head to go with it and is not
    // read, as the loops below run over `heads`.
    ends.push_back(end);
    const auto emit = [&](std::size_t k) {
        out.push_back(heads[k]);
        // The lines after the head are its descendants, and the head's own identifier is the
        // parent key their order is stored under. A head without descendants ends the recursion,
        // and its identifier is not made for this.
        if (heads[k] + 1 < ends[k]) {
            appendOrdered(lines, heads[k] + 1, ends[k], lines.id(heads[k]), order, out);
        }
    };
    const auto stored = order.lists().find(parent);
    if (stored == order.lists().end()) {
        // Nothing stored for this parent: the natural order. Every rail line names a
        // distinct vault, folder, group or item, so no head repeats.
        for (std::size_t k = 0; k < heads.size(); ++k) {
            emit(k);
        }
        return;
    }
    // The keys are views of the texts cached in `lines`, so those texts must stay where they are
    // while the map is in use.
    std::unordered_map<std::string_view, std::size_t> blockByID;
    blockByID.reserve(heads.size());
    for (std::size_t k = 0; k < heads.size(); ++k) {
        blockByID.emplace(lines.id(heads[k]), k);
    }
    // The order's rule, the stored heads that still exist first, each once, then the rest
    // in their natural order, walked here over the one map of heads: the order's own
    // reconciling would build sets of every head of a level of thousands of items.
    const auto take = [&](std::string_view id) {
        const auto found = blockByID.find(id);
        if (found == blockByID.end()) {
            return;
        }
        // The index is copied out before erase makes `found` invalid. Erasing the entry is also
        // what keeps a repeated stored identifier from emitting its block twice.
        const std::size_t k = found->second;
        blockByID.erase(found);
        emit(k);
    };
    // With heads a, b, c and a stored list c, x, c, this loop emits c alone: x has no block and
    // the second c is already erased. The loop after it then adds a and b.
    for (const std::string& id : stored->second) {
        take(id);
    }
    for (const std::size_t head : heads) {
        // An empty map means each head is placed, so the rest of the scan would find nothing.
        if (blockByID.empty()) {
            break;
        }
        take(lines.id(head));
    }
}

// The positions of the lines in the owner's order, every level under `parent` and the rows
// above it.
std::vector<std::size_t> orderedPositions(Lines& lines, std::string_view parent,
                                          const SidebarOrder& order) {
    std::vector<std::size_t> indices;
    indices.reserve(lines.size());
    // Starts with the whole range as one level. While the identifiers of a level are distinct,
    // each line comes out once, so the result is a rearrangement of 0 to size - 1.
    appendOrdered(lines, 0, lines.size(), parent, order, indices);
    return indices;
}

// A row's parent as the ordering names it, "vault-roots", "folder.", "unfiled." or "vault."
// and an identifier, without the name: two rows have the same parent name exactly when
// their keys are equal.
struct ParentKey {
    // Two rows that both have `none` compare equal, just as the empty names given by
    // SidebarInteraction::parent do.
    enum class Kind { none, roots, folder, unfiled, vault };
    Kind kind = Kind::none;
    platform::UUID id;

    friend bool operator==(const ParentKey&, const ParentKey&) = default;
};

// Follows SidebarInteraction::parent branch for branch, and the two have to change together:
// siblings returns the name from that function but picks the rows with this key.
ParentKey parentKey(const VaultRailEntry& entry, const VaultLandingProjection& projection) {
    if (entry.kind == RailKind::vault) {
        return {ParentKey::Kind::roots, {}};
    }
    // The nearest ancestor is the last. This test stands before the scope tests, so an entry
    // within a folder gets that folder as its parent and not the vault.
    if (!entry.ancestors.empty()) {
        return {ParentKey::Kind::folder, entry.ancestors.back()};
    }
    if (entry.kind == RailKind::item && entry.scope.kind == VaultScope::Case::unfiled) {
        return {ParentKey::Kind::unfiled, entry.scope.id};
    }
    if (const std::optional<platform::UUID> vault = projection.vaultID(entry.scope)) {
        return {ParentKey::Kind::vault, *vault};
    }
    return {};
}

// The same rule over a line read in place, so comparing a whole rail needs no VaultRailEntry for
// each line. Its branches must match the overload above, since siblings compares a key from one
// with keys from the other.
ParentKey parentKey(const VaultRailLine& line, const VaultLandingProjection& projection) {
    const RailKind kind = line.kind();
    if (kind == RailKind::vault) {
        return {ParentKey::Kind::roots, {}};
    }
    if (const std::vector<platform::UUID>& ancestors = line.ancestors(); !ancestors.empty()) {
        return {ParentKey::Kind::folder, ancestors.back()};
    }
    if (kind == RailKind::item && line.scope().kind == VaultScope::Case::unfiled) {
        return {ParentKey::Kind::unfiled, line.scope().id};
    }
    if (const std::optional<platform::UUID> vault = projection.vaultID(line.scope())) {
        return {ParentKey::Kind::vault, *vault};
    }
    return {};
}

// Nothing when no vault holds the entry's scope. The section is returned by value, which suits a
// menu opened once; look, asked for each row, goes through scopeSection instead.
std::optional<VaultSection> sectionOf(const VaultRailEntry& entry,
                                      const VaultLandingProjection& projection) {
    const std::optional<platform::UUID> vault = projection.vaultID(entry.scope);
    if (!vault) {
        return std::nullopt;
    }
    return projection.section(*vault);
}

// Sets the label, action and destructive mark alone. Callers fill in the destination, the order
// identifiers or the enabled state where an item needs them.
MenuItem action(std::string label, MenuAction what, bool destructive = false) {
    MenuItem item;
    item.label = std::move(label);
    item.action = what;
    item.destructive = destructive;
    return item;
}

MenuItem divider() {
    MenuItem item;
    item.kind = MenuItem::Kind::divider;
    return item;
}

}  // namespace vault_tree_detail

using vault_tree_detail::RailKind;

VaultRailSlice VaultTree::visibleEntries(const VaultLandingProjection& projection,
                                        std::string_view query, const SidebarOrder& order,
                                        const std::set<platform::UUID>& collapsedVaults,
                                        const std::set<platform::UUID>& collapsedFolders) {
    // The rail is read in place and only positions are kept: the lines that show are made
    // when the sidebar reads them, and it reads only those on screen.
    const std::size_t count = projection.railSize();
    // One mark per rail line, starting as shown, so that an empty query leaves them all in place.
    std::vector<char> shown(count, 1);
    const std::string q = platform::text::trimmed(query);
    if (!q.empty()) {
        // Folded once here, because holdsFolded expects a needle that is folded already.
        const std::string needle = vault_tree_detail::folded(q);
        std::set<platform::UUID> revealed;
        for (std::size_t i = 0; i < count; ++i) {
            const VaultRailLine row = projection.railLine(i);
            shown[i] = vault_tree_detail::holdsFolded(row.title(), needle) ? 1 : 0;
            if (!shown[i]) {
                continue;
            }
            // A match has to bring the folders above it along, or it would hang in the tree
            // without its path. If Work holds Mail and Mail holds the item Login, the query "log"
            // reveals both folders.
            revealed.insert(row.ancestors().begin(), row.ancestors().end());
            if (row.kind() == RailKind::folder && row.scope().kind == VaultScope::Case::folder) {
                revealed.insert(row.scope().id);
            }
        }
        // A second pass is needed because a folder's line can come before the descendant that
        // reveals it. Vault lines show under any query, whether or not something in them matches.
        for (std::size_t i = 0; i < count; ++i) {
            const VaultRailLine row = projection.railLine(i);
            if (row.kind() == RailKind::vault ||
                (row.kind() == RailKind::folder && row.scope().kind == VaultScope::Case::folder &&
                 revealed.contains(row.scope().id))) {
                shown[i] = 1;
            }
        }
    }
    // With nothing collapsed the test per line, and its vault lookup, is skipped. A query does not
    // open anything: a matching line inside a collapsed vault or folder still fails the test
    // below.
    const bool collapsing = !collapsedVaults.empty() || !collapsedFolders.empty();
    // What SidebarInteraction::visible answers, over a line read in place.
    const auto uncollapsed = [&](const VaultRailLine& row) {
        if (row.kind() == RailKind::vault) {
            return true;
        }
        if (const std::optional<platform::UUID> vault = projection.vaultID(row.scope());
            vault && collapsedVaults.contains(*vault)) {
            return false;
        }
        return std::ranges::none_of(row.ancestors(), [&collapsedFolders](const platform::UUID& id) {
            return collapsedFolders.contains(id);
        });
    };
    // The two lists run in parallel: entry k of each describes the k-th line that shows, and
    // positions[k] is its place in the rail. Rail positions are kept in 32 bits, so the rail's
    // size has to fit them.
    std::vector<std::uint32_t> positions;
    std::vector<std::int64_t> indents;
    positions.reserve(count);
    indents.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!shown[i]) {
            continue;
        }
        const VaultRailLine row = projection.railLine(i);
        if (!collapsing || uncollapsed(row)) {
            positions.push_back(static_cast<std::uint32_t>(i));
            indents.push_back(row.indent());
        }
    }
    // The callback holds references to `positions` and the projection, so neither may change or go
    // away until the ordering is done.
    vault_tree_detail::Lines lines(std::move(indents), [&projection, &positions](std::size_t k) {
        return projection.railLine(positions[k]).id();
    });
    const std::vector<std::size_t> placed =
        vault_tree_detail::orderedPositions(lines, SidebarOrder::vaultRootsParent, order);
    std::vector<std::uint32_t> result;
    result.reserve(placed.size());
    for (const std::size_t k : placed) {
        result.push_back(positions[k]);
    }
    return projection.railSlice(std::move(result));
}

std::vector<VaultTree::Block> VaultTree::blocks(const std::vector<VaultRailEntry>& rows,
                                                std::string_view parent,
                                                const SidebarOrder& order) {
    // Only the blocks of this one level are arranged. The rows in a block's `rest` keep the order
    // they came in, unlike in ordered, which goes down through the levels.
    std::vector<Block> natural = vault_tree_detail::splitBlocks(rows);
    const auto stored = order.lists().find(parent);
    if (stored == order.lists().end()) {
        // Nothing stored for this parent: the natural order, no head repeating.
        return natural;
    }
    std::vector<std::string> heads;
    heads.reserve(natural.size());
    // A level can hold thousands of items: find each head by its id, not by a scan.
    std::unordered_map<std::string_view, std::size_t> firstByID;
    firstByID.reserve(natural.size());
    for (std::size_t i = 0; i < natural.size(); ++i) {
        heads.push_back(natural[i].head.id());
    }
    // Runs after `heads` is complete because the map's keys are views of its strings, which must
    // not move once they are in the map.
    for (std::size_t i = 0; i < natural.size(); ++i) {
        firstByID.emplace(heads[i], i);
    }
    std::vector<Block> result;
    result.reserve(natural.size());
    // The stored heads that still exist first, each once, then the rest as they come.
    const auto take = [&](std::string_view id) {
        const auto found = firstByID.find(id);
        if (found != firstByID.end()) {
            // The block is moved out of `natural`, so its entry has to leave the map: taking it
            // again would add an emptied block.
            result.push_back(std::move(natural[found->second]));
            firstByID.erase(found);
        }
    };
    for (const std::string& id : stored->second) {
        take(id);
    }
    for (const std::string& id : heads) {
        if (firstByID.empty()) {
            break;
        }
        take(id);
    }
    return result;
}

std::vector<VaultRailEntry> VaultTree::ordered(const std::vector<VaultRailEntry>& rows,
                                               std::string_view parent,
                                               const SidebarOrder& order) {
    std::vector<std::int64_t> indents;
    indents.reserve(rows.size());
    for (const VaultRailEntry& row : rows) {
        indents.push_back(row.indent);
    }
    // Identifiers are made from `rows` on demand, and the ordering handles indices only, so a row
    // is copied once, into its final place.
    vault_tree_detail::Lines lines(std::move(indents),
                                   [&rows](std::size_t k) { return rows[k].id(); });
    std::vector<VaultRailEntry> result;
    result.reserve(rows.size());
    for (const std::size_t k : vault_tree_detail::orderedPositions(lines, parent, order)) {
        result.push_back(rows[k]);
    }
    return result;
}

bool VaultTree::isCard(const Block& block) {
    // Judged by the rows in the block, not by hasChildren: a folder whose children are not among
    // the given rows is no card.
    return block.head.kind == RailKind::folder && !block.rest.empty();
}

VaultScope VaultTree::resolvedScope(const VaultLandingProjection& projection,
                                    const std::optional<VaultScope>& scope,
                                    const platform::UUID& activeVaultID) {
    // A scope that no vault holds any more, such as one whose folder is gone, falls back to the
    // active vault just as an absent scope does.
    if (scope && projection.vaultID(*scope)) {
        return *scope;
    }
    return VaultScope::vault(activeVaultID);
}

bool VaultTree::isSelected(const VaultRailEntry& entry, const VaultLandingProjection& projection,
                           const Selection& selection, const platform::UUID& activeVaultID) {
    // picked stores an item together with its scope. Matching an item row by item alone, and other
    // rows only while no item is picked, keeps the folder around a picked item from showing as
    // selected too.
    if (entry.kind == RailKind::item) {
        return selection.item == entry.itemID;
    }
    // With no scope chosen the resolved scope is the active vault, so that vault's row is the
    // selected one.
    return !selection.item &&
           resolvedScope(projection, selection.scope, activeVaultID) == entry.scope;
}

bool VaultTree::isCollapsed(const VaultRailEntry& entry, const VaultLandingProjection& projection,
                            const Selection& selection) {
    // Vaults and folders keep their collapsed state in separate sets. Unfiled groups and items are
    // in neither and answer false.
    if (entry.kind == RailKind::vault) {
        const std::optional<platform::UUID> vault = projection.vaultID(entry.scope);
        return vault && selection.collapsedVaults.contains(*vault);
    }
    if (entry.kind == RailKind::folder && vault_tree_detail::isFolderScope(entry)) {
        return selection.collapsedFolders.contains(entry.scope.id);
    }
    return false;
}

bool VaultTree::isCollapsible(const VaultRailEntry& entry) {
    // A vault can be collapsed even when empty, a folder only when it has children.
    return entry.kind == RailKind::vault || (entry.kind == RailKind::folder && entry.hasChildren);
}

VaultTree::Selection VaultTree::toggled(const VaultRailEntry& entry,
                                        const VaultLandingProjection& projection,
                                        Selection selection) {
    // Works on the copy passed in and returns it, so the change is lost unless the caller keeps
    // the result. Rows of other kinds give the selection back unchanged.
    if (entry.kind == RailKind::vault) {
        if (const std::optional<platform::UUID> vault = projection.vaultID(entry.scope)) {
            SidebarInteraction::toggle(*vault, selection.collapsedVaults);
        }
    } else if (entry.kind == RailKind::folder && vault_tree_detail::isFolderScope(entry)) {
        SidebarInteraction::toggle(entry.scope.id, selection.collapsedFolders);
    }
    return selection;
}

VaultTree::Selection VaultTree::picked(const VaultRailEntry& entry, Selection selection) {
    // Scope and item are replaced together, so picking a row without an item clears the item
    // picked before. The collapsed sets are carried over.
    selection.scope = entry.scope;
    selection.item = entry.itemID;
    return selection;
}

VaultTree::Selection VaultTree::moved(Direction direction, const std::vector<VaultRailEntry>& rows,
                                      const VaultLandingProjection& projection,
                                      const platform::UUID& activeVaultID, Selection selection) {
    if (rows.empty()) {
        return selection;
    }
    std::optional<std::size_t> found;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (isSelected(rows[k], projection, selection, activeVaultID)) {
            found = k;
            break;
        }
    }
    // The selected row may be absent from `rows`, for example when a query hides it. Any direction
    // then picks the first row.
    if (!found) {
        return picked(rows.front(), std::move(selection));
    }
    const std::size_t i = *found;
    const VaultRailEntry& row = rows[i];
    switch (direction) {
        case Direction::up:
            // The selection stops at either end instead of wrapping round.
            return i > 0 ? picked(rows[i - 1], std::move(selection)) : selection;
        case Direction::down:
            return i + 1 < rows.size() ? picked(rows[i + 1], std::move(selection)) : selection;
        case Direction::left: {
            // Left closes what is open before it goes anywhere. On a vault already collapsed it
            // falls through to the search for a parent, and with no shallower row above the
            // selection stays.
            if (row.kind == RailKind::vault) {
                const std::optional<platform::UUID> vault = projection.vaultID(row.scope);
                if (vault && !selection.collapsedVaults.contains(*vault)) {
                    selection.collapsedVaults.insert(*vault);
                    return selection;
                }
            }
            // A folder without children has nothing to close, so left goes straight on to its
            // parent.
            if (row.kind == RailKind::folder && vault_tree_detail::isFolderScope(row) && row.hasChildren &&
                !selection.collapsedFolders.contains(row.scope.id)) {
                selection.collapsedFolders.insert(row.scope.id);
                return selection;
            }
            // The nearest earlier row with a smaller indent is the parent. With indents 0, 1, 2, 2
            // the last row finds the second. Counting k down to 1 and reading k - 1 keeps the
            // unsigned index from wrapping below zero.
            for (std::size_t k = i; k > 0; --k) {
                if (rows[k - 1].indent < row.indent) {
                    return picked(rows[k - 1], std::move(selection));
                }
            }
            return selection;
        }
        case Direction::right: {
            if (row.kind == RailKind::vault) {
                const std::optional<platform::UUID> vault = projection.vaultID(row.scope);
                // erase tests and opens in one step: it returns 0 when the vault was not
                // collapsed, and the key then goes on to the first child.
                if (vault && selection.collapsedVaults.erase(*vault) > 0) {
                    return selection;
                }
            }
            if (row.kind == RailKind::folder && vault_tree_detail::isFolderScope(row) &&
                selection.collapsedFolders.erase(row.scope.id) > 0) {
                return selection;
            }
            // The first child, if it shows, is the very next row and is deeper. On an item, or on
            // a folder with no rows under it, right changes nothing.
            if (i + 1 < rows.size() && rows[i + 1].indent > row.indent) {
                return picked(rows[i + 1], std::move(selection));
            }
            return selection;
        }
    }
    // Each case above returns, so this is left for a value outside the four directions.
    return selection;
}

std::string VaultTree::accessibilityLabel(std::size_t visibleRows) {
    return "Vaults and folders, " + platform::text::counted(static_cast<std::int64_t>(visibleRows), "line");
}

std::string VaultTree::RowLook::disclosureLabel() const {
    // The label says what pressing will do, so a collapsed row reads "Expand".
    return concatenated({collapsed ? "Expand " : "Collapse ", title()});
}

std::string VaultTree::RowLook::focusID() const {
    return concatenated({"vaultTree.", id()});
}

std::string VaultTree::RowLook::dragPayload() const {
    // dropEffect takes this text back through payloadID with the same section; the two must agree
    // on it, or the drop is refused.
    return SidebarInteraction::payload(SidebarInteraction::DragSection::vault, id());
}

VaultTree::RowLook VaultTree::look(const VaultRailEntry& entry,
                                   const VaultLandingProjection& projection,
                                   const Selection& selection,
                                   const platform::UUID& activeVaultID) {
    RowLook look;
    switch (entry.kind) {
        case RailKind::vault:
            look.symbol = entry.isArchivedVault ? "archivebox" : "lock.square";
            break;
        case RailKind::unfiled:
            look.symbol = "tray";
            break;
        case RailKind::folder:
            look.symbol = "folder";
            break;
        case RailKind::item:
            look.symbol = "key.fill";
            break;
    }
    look.semibold = entry.kind == RailKind::vault;
    if (entry.kind != RailKind::item) {
        look.count = entry.count;
    }
    // The archive and active flags are read from the entry, which may be any row of the tree, so
    // the vault's own marks are limited to vault rows.
    look.activeDot = entry.kind == RailKind::vault && entry.isActiveVault;
    look.selected = isSelected(entry, projection, selection, activeVaultID);
    look.collapsed = isCollapsed(entry, projection, selection);
    look.collapsible = isCollapsible(entry);
    // Rows inside an archived vault are dimmed, while the vault's own row stays at full strength
    // and shows its state by its symbol.
    look.opacity = entry.kind != RailKind::vault && entry.isArchivedVault ? 0.6 : 1;
    look.inset = entry.kind == RailKind::vault ? 0 : 8;
    // Every row asks: the section is looked up in one probe, not copied with its folder tree.
    const VaultSection* section = projection.scopeSection(entry.scope);
    // `section` is null when no vault holds the scope, and the spoken label is then given an empty
    // vault name.
    const std::string_view vaultName =
        section ? std::string_view(section->name) : std::string_view();
    // Sized once for an item's line, the tree's commonest and longest: its title twice, in
    // itself and in its spoken label, and its identifier.
    constexpr std::size_t longestID = std::string_view("unfiled.").size() + 36;
    constexpr std::size_t spokenWords =
        std::string_view("Protected item , in , value concealed").size();
    // The size is an estimate that spares reallocation, not a limit: a longer label still fits by
    // growing the string.
    look.texts_.reserve(2 * entry.title.size() + longestID + vaultName.size() + spokenWords);
    look.texts_.append(entry.title);
    // One string holds the title, the identifier and the spoken label, in that order, and the two
    // end marks are byte offsets into it. For the title "Mail" titleEnd_ is 4 and the identifier
    // starts there. Changing the order of the appends would make the marks cut at the wrong
    // places.
    look.titleEnd_ = look.texts_.size();
    entry.appendID(look.texts_);
    look.idEnd_ = look.texts_.size();
    entry.appendAccessibilityLabel(look.texts_, vaultName);
    look.isItem = entry.kind == RailKind::item;
    return look;
}

std::vector<std::string> VaultTree::siblings(const VaultRailEntry& entry,
                                             const VaultLandingProjection& projection,
                                             std::string& parent) {
    // Written on each call, also when the name is empty. It is the key under which SidebarOrder
    // stores the returned siblings.
    parent = SidebarInteraction::parent(entry, projection);
    // Rows are matched on the parent's kind and identifier: writing ten thousand parent
    // names out to compare them costs more than a frame.
    const vault_tree_detail::ParentKey key = vault_tree_detail::parentKey(entry, projection);
    std::vector<std::string> result;
    // The whole rail is read, so rows hidden by a query or a collapsed parent count as siblings
    // too. The result is in rail order and includes the entry's own identifier when its row is
    // there.
    for (std::size_t i = 0; i < projection.railSize(); ++i) {
        const VaultRailLine row = projection.railLine(i);
        if (vault_tree_detail::parentKey(row, projection) == key) {
            result.push_back(row.id());
        }
    }
    return result;
}

std::vector<VaultTree::MenuItem> VaultTree::moveFolderDestinations(const VaultRailEntry& entry,
                                                        const VaultLandingProjection& projection) {
    std::vector<MenuItem> result;
    // Stays without a destination, which stands for the vault's top level. It is offered first and
    // also when no folder qualifies.
    MenuItem root = vault_tree_detail::action("Vault root", MenuAction::moveFolder);
    result.push_back(root);
    if (!vault_tree_detail::isFolderScope(entry)) {
        return result;
    }
    const platform::UUID moved = entry.scope.id;
    const std::optional<platform::UUID> vault = projection.vaultID(entry.scope);
    const std::string ownID = entry.id();
    // Only folder lines are wanted: the item lines are passed over without being made.
    for (std::size_t i = 0; i < projection.railSize(); ++i) {
        const VaultRailLine line = projection.railLine(i);
        if (line.isItem()) {
            continue;
        }
        const VaultRailEntry& row = line.scopeLine();
        // A folder may not go into itself or below itself, which is the rule drop applies as well.
        // With A holding B and C beside them, moving A offers C: A is the row itself, and B has A
        // among its ancestors.
        if (row.kind != RailKind::folder || row.id() == ownID || !vault_tree_detail::isFolderScope(row) ||
            std::find(row.ancestors.begin(), row.ancestors.end(), moved) != row.ancestors.end()) {
            continue;
        }
        const std::optional<platform::UUID> rowVault = projection.vaultID(row.scope);
        // Two scopes without a vault would compare equal, hence the separate test for an empty
        // one. Folders of other vaults are left out.
        if (!rowVault || rowVault != vault) {
            continue;
        }
        MenuItem item = vault_tree_detail::action(row.title, MenuAction::moveFolder);
        item.destination = row.scope.id;
        result.push_back(std::move(item));
    }
    return result;
}

std::vector<VaultTree::MenuItem> VaultTree::menu(const VaultRailEntry& entry,
                                      const VaultLandingProjection& projection,
                                      const QuorvaneMetadata& document,
                                      const std::vector<SiblingOrderMenuItem>& orderItems) {
    std::vector<MenuItem> items;
    for (const SiblingOrderMenuItem& order : orderItems) {
        MenuItem item = vault_tree_detail::action(order.label, MenuAction::order);
        // The order item carries `disabled` and the menu item `enabled`, so the flag is turned
        // round here.
        item.enabled = !order.disabled;
        item.orderMoved = order.moved;
        item.orderTarget = order.target;
        items.push_back(std::move(item));
    }
    items.push_back(vault_tree_detail::divider());
    items.push_back(vault_tree_detail::action("Reveal in the list", MenuAction::reveal));

    const std::optional<platform::UUID> vault = projection.vaultID(entry.scope);
    const std::optional<VaultSection> section = vault_tree_detail::sectionOf(entry, projection);
    // What changes folders, items or the vault's name sits behind this test. The order items, the
    // reveal and the archive switch are outside it and appear for a vault that is not writable
    // too.
    if (section && section->isWritable) {
        if (entry.kind == RailKind::folder && vault_tree_detail::isFolderScope(entry) && vault) {
            items.push_back(vault_tree_detail::action("Duplicate folder structure", MenuAction::duplicateFolder));
            items.push_back(vault_tree_detail::action("Export folder structure…", MenuAction::exportFolder));
            MenuItem moveTo;
            moveTo.kind = MenuItem::Kind::submenu;
            moveTo.label = "Move folder to";
            moveTo.action = MenuAction::moveFolder;
            moveTo.children = moveFolderDestinations(entry, projection);
            items.push_back(std::move(moveTo));
        }
        // The item is looked up in the document as well, so an item that is no longer there gets
        // neither edit nor remove. The scan through the items runs for item rows only.
        if (entry.kind == RailKind::item && entry.itemID &&
            std::any_of(document.vaultItems.begin(), document.vaultItems.end(),
                        [&entry](const VaultItem& item) { return item.id == *entry.itemID; })) {
            items.push_back(vault_tree_detail::action("Edit item…", MenuAction::editItem));
            items.push_back(vault_tree_detail::action("Remove item…", MenuAction::removeItem, true));
        }
        items.push_back(vault_tree_detail::divider());
        items.push_back(vault_tree_detail::action(entry.kind == RailKind::folder ? "New folder inside" : "New folder",
                               MenuAction::newFolder));
        // Unfiled groups and items have no name or scope of their own to change here, so rename
        // and delete are for vaults and folders.
        if (entry.kind == RailKind::vault || entry.kind == RailKind::folder) {
            items.push_back(vault_tree_detail::action("Rename…", MenuAction::rename));
        }
        if (entry.kind == RailKind::vault && !section->isActive && !section->isArchived) {
            items.push_back(vault_tree_detail::action("Make active", MenuAction::makeActive));
        }
        if (entry.kind == RailKind::vault || entry.kind == RailKind::folder) {
            items.push_back(vault_tree_detail::divider());
            items.push_back(vault_tree_detail::action("Delete…", MenuAction::deleteScope, true));
        }
    }
    // Outside the writable test, so a vault that is both archived and read-only can still be
    // unarchived.
    if (entry.kind == RailKind::vault && section) {
        items.push_back(vault_tree_detail::divider());
        items.push_back(section->isArchived ? vault_tree_detail::action("Unarchive vault", MenuAction::unarchive)
                                            : vault_tree_detail::action("Archive vault", MenuAction::archive));
    }
    return items;
}

SidebarInteraction::DropIntent VaultTree::intentAt(double y, bool isItem) {
    // An item cannot hold anything, so any height on its row means before it. On other rows a `y`
    // equal to beforeBand already counts as inside.
    return !isItem && y >= beforeBand ? SidebarInteraction::DropIntent::inside
                                      : SidebarInteraction::DropIntent::before;
}

VaultTree::DropEffect VaultTree::dropEffect(std::string_view payload, const VaultRailEntry& target,
                                            SidebarInteraction::DropIntent intent,
                                            const VaultLandingProjection& projection) {
    // Returned as it was built for each refusal: a payload of another section, or a drop that is
    // not allowed.
    DropEffect effect;
    const std::optional<std::string> source =
        SidebarInteraction::payloadID(SidebarInteraction::DragSection::vault, payload);
    if (!source) {
        return effect;
    }
    const std::optional<SidebarInteraction::Drop> decision =
        SidebarInteraction::drop(*source, target, intent, projection);
    if (!decision) {
        return effect;
    }
    effect.drop = *decision;
    if (std::holds_alternative<SidebarInteraction::Reorder>(*decision)) {
        effect.kind = DropEffect::Kind::reorder;
    } else if (std::holds_alternative<SidebarInteraction::FolderMove>(*decision)) {
        effect.kind = DropEffect::Kind::moveFolder;
    } else {
        // This branch relies on Drop having three alternatives. With a fourth, std::get would
        // throw for it.
        const auto& move = std::get<SidebarInteraction::ItemMove>(*decision);
        std::optional<std::string> title;
        // The move carries identifiers only, so the title is found by walking the rail until the
        // first match.
        for (std::size_t i = 0; i < projection.railSize() && !title; ++i) {
            const VaultRailLine row = projection.railLine(i);
            if (row.itemID() == move.item) {
                title = std::string(row.title());
            }
        }
        if (!title) {
            // A new effect is returned because `effect.drop` is set by now; returning `effect`
            // would hand out a decision along with the refusal.
            return DropEffect{};
        }
        effect.kind = DropEffect::Kind::moveItem;
        effect.label = std::move(*title);
    }
    return effect;
}

}  // namespace quorvane
