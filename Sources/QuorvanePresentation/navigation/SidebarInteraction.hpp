#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

namespace quorvane {

// What the sidebar decides when one of its rows is dragged onto another, and the other
// questions it asks of the vault tree's rows. Pure: the window applies a decision through
// the workspace model or the sidebar order.
namespace SidebarInteraction {

// The plain-text payload a dragged row offers: the prefix, its section's word and a colon,
// then the row's identifier.
enum class DragSection { services, projects, vault };

std::string_view payloadPrefix(DragSection section) noexcept;
std::string payload(DragSection section, std::string_view id);
// The identifier a payload carries for `section`; nothing for another section's payload.
std::optional<std::string> payloadID(DragSection section, std::string_view payload);

// Dropped on the top edge of a row (placed before it among its siblings) or inside it.
enum class DropIntent { before, inside };

// Place the dragged entry before the target among the siblings of `parent`, listed in
// rail order.
struct Reorder {
    std::string parent;
    std::vector<std::string> siblings;

    friend bool operator==(const Reorder&, const Reorder&) = default;
};

// Move a folder under another folder, or to its vault's top level without one.
struct FolderMove {
    platform::UUID folder;
    std::optional<platform::UUID> parent;

    friend bool operator==(const FolderMove&, const FolderMove&) = default;
};

// Move an item into a folder of a vault, or to the vault's unfiled group without one.
struct ItemMove {
    platform::UUID item;
    platform::UUID vault;
    std::optional<platform::UUID> folder;

    friend bool operator==(const ItemMove&, const ItemMove&) = default;
};

using Drop = std::variant<Reorder, FolderMove, ItemMove>;

// The decision for the vault row `sourceID` dropped on `target` (as the view last drew
// it) with `intent`, over a projection of the current metadata; nothing when refused.
std::optional<Drop> drop(std::string_view sourceID, const VaultRailEntry& target, DropIntent intent,
                         const VaultLandingProjection& projection);

// The key the entry's siblings are ordered under: "vault-roots" for a vault row, else the
// identifier of the row it hangs under; empty for a folder that no vault holds.
std::string parent(const VaultRailEntry& entry, const VaultLandingProjection& projection);

// Whether the entry shows under the owner's collapsed vaults and folders. A collapsed row
// stays visible; only what lies inside it hides.
bool visible(const VaultRailEntry& entry, const VaultLandingProjection& projection,
             const std::set<platform::UUID>& collapsedVaults,
             const std::set<platform::UUID>& collapsedFolders);

// What a hovered drop says it will do.
std::string dropCue(DropIntent intent, std::string_view title);

// The projects page shows its dashboard once loaded, with no project selected and no query.
bool opensDashboard(bool hasLoaded, bool hasSelection, std::string_view query);

template <typename Value>
void toggle(const Value& value, std::set<Value>& values) {
    if (!values.erase(value)) {
        values.insert(value);
    }
}

}  // namespace SidebarInteraction

}  // namespace quorvane
