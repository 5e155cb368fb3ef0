/*
 * Builds the wording and the yes-or-no decisions for deleting a vault, deleting a folder and
 * refusing to delete an item in use. The functions keep no state and carry out no deletion: each
 * works from the projection, node, row or plain values passed in and returns a new value. For a
 * vault, destinations gives the choices and canDelete decides whether the current choice is
 * enough. For a folder, hasContents steers both the sentence and the button title, and parentName
 * finds the place that folderSentence mentions.
 */
#include "QuorvanePresentation/content/vault/DeletionSheetsContent.hpp"

#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/content/vault/NameSheetContent.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane::DeletionSheetsContent {

namespace deletion_sheets_content_detail {

using platform::text::counted;

// The parent of the folder, looked up through the tree the projection holds.
std::optional<VaultFolderNode> parentIn(const std::vector<VaultFolderNode>& nodes,
                                        const platform::UUID& folderID) {
    // Only children are compared, never the entries of the outermost list, so a top-level folder
    // yields nullopt. parentName relies on that to tell a nested folder from a top-level one.
    for (const VaultFolderNode& node : nodes) {
        for (const VaultFolderNode& child : node.children) {
            if (child.id == folderID) {
                // The node is copied into the result, so the caller holds its own parent and not a
                // reference into the tree.
                return node;
            }
        }
        if (auto below = parentIn(node.children, folderID)) {
            return below;
        }
    }
    return std::nullopt;
}

}  // namespace deletion_sheets_content_detail

namespace detail = deletion_sheets_content_detail;

std::string vaultTitle(std::string_view vaultName) {
    return "Delete the vault " + std::string(vaultName) + "?";
}

std::string effectSentence(const VaultSection& section) {
    std::int64_t folders = 0;
    for (const VaultFolderNode& root : section.folders) {
        // Goes through flattened because section.folders lists only the roots, and its size alone
        // would leave nested folders out of the count.
        folders += static_cast<std::int64_t>(root.flattened().size());
    }
    std::string sentence = "This removes the vault and " + detail::counted(folders, "folder") + ".";
    // Uses the same test for an empty vault as canDelete, so the sentence about moving items
    // appears exactly when a destination is required.
    if (section.itemCount < 1) {
        return sentence + " It holds no protected item.";
    }
    return sentence + " It holds " + detail::counted(section.itemCount, "protected item") +
           "; those are moved, never deleted, and their values are not touched.";
}

std::string destinationAccessibleName(std::int64_t itemCount) {
    return "Vault to move the " + detail::counted(itemCount, "item") + " into";
}

std::string destinationNote() {
    return std::string(PlatformWording::text(
        "Delete vault sheet",
        "Items land at the root of the destination vault, because their folders do not exist "
        "there. Nothing is read from the Keychain and no value changes."));
}

std::vector<VaultSection> destinations(const VaultLandingProjection& projection,
                                       const platform::UUID& vaultID) {
    std::vector<VaultSection> others;
    for (const VaultSection& section : projection.vaults()) {
        // With A and C writable and B read-only, deleting A offers only C. An empty result means
        // there is nowhere to move items.
        if (section.id != vaultID && section.isWritable) {
            others.push_back(section);
        }
    }
    return others;
}

bool canDelete(bool hasOtherVaults, std::int64_t itemCount,
               const std::optional<platform::UUID>& destination) {
    // This test comes before the empty-vault one, so the last usable vault is kept even when it
    // holds nothing: (false, 0, none) is refused, (true, 0, none) is allowed, and (true, 3, none)
    // waits for a destination.
    if (!hasOtherVaults) {
        return false;
    }
    if (itemCount < 1) {
        return true;
    }
    return destination.has_value();
}

std::string folderTitle(std::string_view folderName) {
    return "Delete the folder " + std::string(folderName) + "?";
}

bool hasContents(const VaultFolderNode& node) {
    // The child test matters on its own: a folder with no items but one empty sub-folder still has
    // something to move up.
    return node.totalItemCount > 0 || !node.children.empty();
}

std::string folderSentence(const VaultFolderNode& node, std::string_view parentName) {
    if (!hasContents(node)) {
        return "It is empty. Deleting it removes a label and nothing else.";
    }
    // Both counts cover one level only, because those are the things that move. A folder with 2
    // items of its own and one sub-folder holding 5 reports 2 and 1; the 5 travel inside the
    // sub-folder.
    return "It holds " + detail::counted(node.directItemCount, "item") + " directly and " +
           detail::counted(static_cast<std::int64_t>(node.children.size()), "folder") +
           ". Deleting it moves them up one level, into " + std::string(parentName) +
           ". Nothing is deleted but the folder itself, and no protected value is read or "
           "changed.";
}

std::string folderButtonTitle(const VaultFolderNode& node) {
    return std::string(hasContents(node) ? moveContentsAndDelete : deleteEmptyFolder);
}

std::string parentName(const platform::UUID& folderID, const VaultLandingProjection& projection) {
    // Parent folders are tried across every vault before any vault name is considered, otherwise a
    // nested folder would be described as moving its contents to the top of its vault.
    for (const auto& [vaultID, roots] : projection.foldersByVault()) {
        if (auto parent = detail::parentIn(roots, folderID)) {
            return parent->name;
        }
    }
    // Reached only when no folder lists this one as a child, so a node found here sits at the top
    // level and its contents go to the vault itself.
    if (auto node = NameSheetContent::folderNode(folderID, projection)) {
        if (auto section = projection.section(node->vaultID)) {
            return section->name;
        }
    }
    return std::string(vaultRoot);
}

std::string blockedTitle(std::string_view label) {
    return std::string(label) + " is still in use";
}

std::optional<BlockedDeletion> blockedDeletion(const VaultItemRow& row) {
    // One non-zero count is enough to block: no connections, no sources and a single injection
    // still gives a refusal.
    if (row.connectionCount == 0 && row.runtimeSourceCount == 0 &&
        row.runtimeInjectionCount == 0) {
        return std::nullopt;
    }
    return BlockedDeletion{row.id, std::string(row.label()), row.blockingReferences()};
}

}  // namespace quorvane::DeletionSheetsContent
