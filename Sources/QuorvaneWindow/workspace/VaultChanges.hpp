#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

// One edit of the owner's vaults, folders or structure, run by the metadata store on the
// freshly loaded document under its lock. It answers the sentence the owner is shown on
// success (none for a silent one) or throws the organisation rules' refusal, and then the
// store saves nothing. It captures only identifiers and names, never a model, and reads
// or writes no protected value: the sentences say so.
using VaultChange = std::function<std::optional<std::string>(QuorvaneMetadata&)>;

struct VaultChanges {
    VaultChanges() = delete;

    // The progress lines shown while a move runs.
    static constexpr std::string_view movingFolder = "Moving the folder\u2026";
    static constexpr std::string_view movingItem = "Moving the item\u2026";

    // Leading and trailing whitespace and line breaks removed.
    static std::string trimmed(std::string_view name);

    // Creating and activating the vault are one edit, so a refusal of either leaves the
    // active vault as it was.
    static VaultChange createVault(std::string_view name, const UUID& id, Date now);
    static VaultChange renameVault(const UUID& vaultID, std::string_view name);
    static VaultChange setVaultArchived(const UUID& vaultID, bool archived, Date now);
    static VaultChange deleteVault(const UUID& vaultID, const std::optional<UUID>& target);
    static VaultChange selectVault(const UUID& vaultID);

    static VaultChange createFolder(const UUID& vaultID, const std::optional<UUID>& parentID,
                                    std::string_view name, const UUID& id);
    static VaultChange renameFolder(const UUID& folderID, std::string_view name);
    static VaultChange deleteFolder(const UUID& folderID, bool movingContentsToParent);
    static VaultChange moveFolder(const UUID& folderID, const std::optional<UUID>& parentID);
    // `label` is the item's label as the owner sees it where the move started.
    static VaultChange moveItem(const UUID& itemID, const UUID& vaultID,
                                const std::optional<UUID>& folderID, std::string label);

    static VaultChange duplicateProjectStructure(const UUID& projectID, Date now);
    static VaultChange duplicateFolderStructure(const UUID& folderID);
};

}  // namespace quorvane
