#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/navigation/SidebarInteraction.hpp"
#include "QuorvanePresentation/navigation/SidebarOrder.hpp"
#include "QuorvanePresentation/navigation/SidebarSiblingOrder.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

namespace quorvane {

// The sidebar's vault tree as rules: which rail rows show, in which order and nesting, what
// each row draws and offers, and how the arrow keys move through it. Pure: the sidebar
// reads the workspace model into a VaultTreeSelection, asks these functions, and writes
// back what they answer.
namespace VaultTree {

// What the vault page is asked to open for the scope it now shows.
inline constexpr std::string_view editItemNotification = "quorvane.vault.editItem";
inline constexpr std::string_view newFolderNotification = "quorvane.vault.newFolder";
inline constexpr std::string_view renameNotification = "quorvane.vault.rename";
inline constexpr std::string_view deleteScopeNotification = "quorvane.vault.deleteScope";

// Points of leading inset per nesting level.
inline constexpr int levelInset = 12;
// The top band of a row, in points, where a drop reorders rather than moves inside.
inline constexpr double beforeBand = 6;

// The workspace model's share of the tree: the scope the vault page shows, the item chosen
// in it, and what the owner collapsed.
struct Selection {
    std::optional<VaultScope> scope;
    std::optional<platform::UUID> item;
    std::set<platform::UUID> collapsedVaults;
    std::set<platform::UUID> collapsedFolders;

    friend bool operator==(const Selection&, const Selection&) = default;
};

// The rows that show for the sidebar search `query` (trimmed; blank searches nothing) and
// the collapsed vaults and folders, in the owner's order. A match brings its vault and the
// folders above it; rows inside something collapsed stay hidden whatever matches. The rows
// are the projection's own, shared, not copies.
VaultRailSlice visibleEntries(const VaultLandingProjection& projection,
                                           std::string_view query, const SidebarOrder& order,
                                           const std::set<platform::UUID>& collapsedVaults,
                                           const std::set<platform::UUID>& collapsedFolders);

// A row with the deeper rows that follow it.
struct Block {
    VaultRailEntry head;
    std::vector<VaultRailEntry> rest;
};

// One level of depth-first `rows`: its blocks with their heads in the owner's order under
// `parent`; a head the order names twice is taken once.
std::vector<Block> blocks(const std::vector<VaultRailEntry>& rows, std::string_view parent,
                          const SidebarOrder& order);

// `rows` with every level put in the owner's order, the vault rows under "vault-roots" and
// each deeper level under the identifier of the row it hangs under.
std::vector<VaultRailEntry> ordered(const std::vector<VaultRailEntry>& rows,
                                    std::string_view parent, const SidebarOrder& order);

// A block drawn as a card: an expanded folder with something visible inside.
bool isCard(const Block& block);

// The scope the window treats as chosen: the model's while the projection places it in a
// vault, else the active vault. A scope naming a deleted vault is kept as it is.
VaultScope resolvedScope(const VaultLandingProjection& projection,
                         const std::optional<VaultScope>& scope,
                         const platform::UUID& activeVaultID);

bool isSelected(const VaultRailEntry& entry, const VaultLandingProjection& projection,
                const Selection& selection, const platform::UUID& activeVaultID);
bool isCollapsed(const VaultRailEntry& entry, const VaultLandingProjection& projection,
                 const Selection& selection);
// Every vault row, and a folder row with something under it.
bool isCollapsible(const VaultRailEntry& entry);

// Collapses or expands the row's vault or folder; other rows change nothing.
Selection toggled(const VaultRailEntry& entry, const VaultLandingProjection& projection,
                  Selection selection);
// Chooses the row: its scope, and its item (none for every row but an item's).
Selection picked(const VaultRailEntry& entry, Selection selection);

enum class Direction { up, down, left, right };

// The arrow keys over the visible `rows`: up and down walk the rows without wrapping, left
// collapses the row or goes to its parent row, right expands it or goes to its first child.
// With no row chosen, any arrow chooses the first row.
Selection moved(Direction direction, const std::vector<VaultRailEntry>& rows,
                const VaultLandingProjection& projection, const platform::UUID& activeVaultID,
                Selection selection);

// "Vaults and folders, N lines".
std::string accessibilityLabel(std::size_t visibleRows);

// What one row draws.
class RowLook {
  public:
    // "lock.square", "archivebox", "tray", "folder" or "key.fill": names the program holds for
    // as long as it runs, so that a look copies none of them.
    std::string_view symbol;
    bool semibold = false;
    // None on item rows.
    std::optional<std::int64_t> count;
    bool activeDot = false;
    bool selected = false;
    bool collapsed = false;
    bool collapsible = false;
    // 0.6 for what lies in an archived vault.
    double opacity = 1;
    // 0 for a vault row, 8 for every other.
    int inset = 0;
    bool isItem = false;

    std::string_view title() const noexcept {
        return std::string_view(texts_).substr(0, titleEnd_);
    }
    // The row's own identifier: "vault.", "unfiled.", "folder." or "item." and the upper-case
    // identifier.
    std::string_view id() const noexcept {
        return std::string_view(texts_).substr(titleEnd_, idEnd_ - titleEnd_);
    }
    std::string_view accessibilityLabel() const noexcept {
        return std::string_view(texts_).substr(idEnd_);
    }
    // "Collapse " or "Expand " and the title.
    std::string disclosureLabel() const;
    // "vaultTree." and the row's identifier.
    std::string focusID() const;
    std::string dragPayload() const;

    friend bool operator==(const RowLook&, const RowLook&) = default;

  private:
    friend RowLook look(const VaultRailEntry& entry, const VaultLandingProjection& projection,
                        const Selection& selection, const platform::UUID& activeVaultID);

    // The title, the identifier and the spoken label end to end, in the one text a look owns:
    // the tree asks for ten thousand looks, and making and freeing several texts for each cost
    // more than everything else a look decides. The focus identifier, the drag payload and
    // the disclosure's label are made from them where they are read, when a row is built,
    // focused or dragged.
    std::string texts_;
    std::size_t titleEnd_ = 0;
    std::size_t idEnd_ = 0;
};

RowLook look(const VaultRailEntry& entry, const VaultLandingProjection& projection,
             const Selection& selection, const platform::UUID& activeVaultID);

// What a menu item does; the sidebar carries it out.
enum class MenuAction {
    order,
    reveal,
    duplicateFolder,
    exportFolder,
    moveFolder,
    editItem,
    removeItem,
    newFolder,
    rename,
    makeActive,
    deleteScope,
    archive,
    unarchive,
};

struct MenuItem {
    enum class Kind { action, divider, submenu };
    Kind kind = Kind::action;
    std::string label;
    bool enabled = true;
    bool destructive = false;
    MenuAction action = MenuAction::reveal;
    // The order item's move.
    std::string orderMoved;
    std::string orderTarget;
    // A "Move folder to" destination: the folder, none for the vault root.
    std::optional<platform::UUID> destination;
    std::vector<MenuItem> children;

    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// The ids of the projection's rows (shown or not, in rail order) that share the entry's
// parent key, and that key.
std::vector<std::string> siblings(const VaultRailEntry& entry,
                                  const VaultLandingProjection& projection, std::string& parent);

// The row's menu, shown as its context menu and behind its ellipsis button: the order
// items given, "Reveal in the list", then what the vault's writability and the row's kind
// allow. Items that do not apply are left out; only the order items show disabled.
std::vector<MenuItem> menu(const VaultRailEntry& entry, const VaultLandingProjection& projection,
                           const QuorvaneMetadata& document,
                           const std::vector<SiblingOrderMenuItem>& orderItems);

// "Vault root" first, then every other folder of the moved folder's vault that is not
// below it, in rail order.
std::vector<MenuItem> moveFolderDestinations(const VaultRailEntry& entry,
                                             const VaultLandingProjection& projection);

// The drop intent at `y` points below the row's top edge: before within the top band and
// always on an item row, inside anywhere else.
SidebarInteraction::DropIntent intentAt(double y, bool isItem);

// How a decided drop is carried out.
struct DropEffect {
    enum class Kind { refused, reorder, moveFolder, moveItem };
    Kind kind = Kind::refused;
    SidebarInteraction::Drop drop;
    // The moved item's rail title, which its result line names.
    std::string label;
};

// The drop of `payload` on `target` over a projection of the document as it is now.
DropEffect dropEffect(std::string_view payload, const VaultRailEntry& target,
                      SidebarInteraction::DropIntent intent,
                      const VaultLandingProjection& projection);

}  // namespace VaultTree

}  // namespace quorvane
