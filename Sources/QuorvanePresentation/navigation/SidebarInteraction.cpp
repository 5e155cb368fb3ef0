/*
 * Decides what a drag onto a sidebar row would do, and answers which parent a row is ordered under
 * and whether it shows. A dragged row travels as text made by payload and read back by payloadID;
 * drop then looks both rows up again in the projection's rail and returns a reorder, a folder
 * move, an item move or a refusal. The reorder test and its list of siblings both rest on the key
 * that parent gives. Nothing here keeps state or changes the metadata: callers get a value to
 * apply.
 */
#include "QuorvanePresentation/navigation/SidebarInteraction.hpp"

#include <algorithm>

#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/navigation/SidebarOrder.hpp"
#include "QuorvanePresentation/projections/ProjectionText.hpp"

namespace quorvane::SidebarInteraction {

namespace {

using Kind = VaultRailEntry::Kind;

// The pointer leads into `rail`, so it holds only while that vector is alive and unchanged; null
// means no row has the identifier.
const VaultRailEntry* findEntry(const std::vector<VaultRailEntry>& rail, std::string_view id) {
    auto found = std::ranges::find_if(rail, [id](const VaultRailEntry& e) { return e.id() == id; });
    return found == rail.end() ? nullptr : &*found;
}

}  // namespace

std::string_view payloadPrefix(DragSection section) noexcept {
    switch (section) {
        case DragSection::services:
            return "quorvane-sidebar:services:";
        case DragSection::projects:
            return "quorvane-sidebar:projects:";
        case DragSection::vault:
            break;
    }
    return "quorvane-sidebar:vault:";
}

std::string payload(DragSection section, std::string_view id) {
    // Sized once: every row of a tree of ten thousand lines carries one.
    return concatenated({payloadPrefix(section), id});
}

std::optional<std::string> payloadID(DragSection section, std::string_view payload) {
    const std::string_view prefix = payloadPrefix(section);
    if (!payload.starts_with(prefix)) {
        return std::nullopt;
    }
    // A payload that is just the prefix gives an empty identifier, not nothing.
    return std::string(payload.substr(prefix.size()));
}

std::string parent(const VaultRailEntry& entry, const VaultLandingProjection& projection) {
    if (entry.kind == Kind::vault) {
        return std::string(SidebarOrder::vaultRootsParent);
    }
    // The last ancestor is the nearest: an entry with ancestors A, B hangs under B. This comes
    // before the scope tests, so a nested folder is not keyed by its vault.
    if (!entry.ancestors.empty()) {
        return "folder." + entry.ancestors.back().toString();
    }
    if (entry.kind == Kind::item && entry.scope.kind == VaultScope::Case::unfiled) {
        return "unfiled." + entry.scope.id.toString();
    }
    if (auto vault = projection.vaultID(entry.scope)) {
        return "vault." + vault->toString();
    }
    return {};
}

std::optional<Drop> drop(std::string_view sourceID, const VaultRailEntry& target, DropIntent intent,
                         const VaultLandingProjection& projection) {
    const std::vector<VaultRailEntry>& rail = projection.rail();
    const VaultRailEntry* source = findEntry(rail, sourceID);
    if (source == nullptr) {
        return std::nullopt;
    }
    // The row as it is now, not as the view drew it when the drag began.
    const VaultRailEntry* current = findEntry(rail, target.id());
    if (current == nullptr || current->id() == source->id()) {
        return std::nullopt;
    }

    // A reorder changes the display order alone, so this branch asks for equal parent keys and not
    // for a writable vault.
    if (intent == DropIntent::before) {
        std::string key = parent(*current, projection);
        if (key != parent(*source, projection)) {
            return std::nullopt;
        }
        Reorder reorder{key, {}};
        // The list holds the source and the target too, in rail order rather than in the owner's
        // stored order.
        for (const VaultRailEntry& entry : rail) {
            if (parent(entry, projection) == key) {
                reorder.siblings.push_back(entry.id());
            }
        }
        return reorder;
    }

    if (source->kind == Kind::vault || source->kind == Kind::unfiled) {
        return std::nullopt;
    }
    // No drag moves anything between vaults.
    const auto vault = projection.vaultID(current->scope);
    // Two scopes without a vault compare equal, so the empty case needs its own test.
    if (projection.vaultID(source->scope) != vault || !vault) {
        return std::nullopt;
    }
    const auto section = projection.section(*vault);
    if (!section || !section->isWritable) {
        return std::nullopt;
    }
    std::optional<platform::UUID> destination;
    switch (current->kind) {
        // `destination` stays empty here, which means the vault's top level for a folder and the
        // unfiled group for an item.
        case Kind::vault:
        case Kind::unfiled:
            break;
        case Kind::folder:
            if (current->scope.kind != VaultScope::Case::folder) {
                return std::nullopt;
            }
            destination = current->scope.id;
            break;
        case Kind::item:
            return std::nullopt;
    }

    if (source->kind == Kind::item) {
        if (!source->itemID) {
            return std::nullopt;
        }
        return ItemMove{*source->itemID, *vault, destination};
    }
    if (source->scope.kind != VaultScope::Case::folder) {
        return std::nullopt;
    }
    // Dragging folder A onto folder C, whose ancestors are A and B, is refused by the ancestor
    // search below.
    const platform::UUID& folder = source->scope.id;
    // Into itself, or into a folder inside it, would make a cycle.
    if (destination == folder ||
        std::ranges::find(current->ancestors, folder) != current->ancestors.end()) {
        return std::nullopt;
    }
    return FolderMove{folder, destination};
}

bool visible(const VaultRailEntry& entry, const VaultLandingProjection& projection,
             const std::set<platform::UUID>& collapsedVaults,
             const std::set<platform::UUID>& collapsedFolders) {
    if (entry.kind == Kind::vault) {
        return true;
    }
    if (auto vault = projection.vaultID(entry.scope); vault && collapsedVaults.contains(*vault)) {
        return false;
    }
    return std::ranges::none_of(entry.ancestors, [&collapsedFolders](const platform::UUID& id) {
        return collapsedFolders.contains(id);
    });
}

std::string dropCue(DropIntent intent, std::string_view title) {
    std::string cue = intent == DropIntent::before ? "Reorder before " : "Move into ";
    cue += title;
    return cue;
}

bool opensDashboard(bool hasLoaded, bool hasSelection, std::string_view query) {
    // A query of blanks alone counts as none.
    return hasLoaded && !hasSelection && platform::text::trimmed(query).empty();
}

}  // namespace quorvane::SidebarInteraction
