#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "QuorvanePlatform/UUID.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

namespace quorvane {

// What the vault page asks the name sheet to name: a new vault, a new folder (or
// collection) somewhere in a vault, or a vault or folder to rename. Every request carries a
// fresh identifier, so a new request always replaces the sheet of the one before it.
struct NameRequest {
    struct RenameVault {
        platform::UUID vaultID;
        friend bool operator==(const RenameVault&, const RenameVault&) = default;
    };
    struct NewFolder {
        platform::UUID vaultID;
        // None for a folder at the top of the vault.
        std::optional<platform::UUID> parentID;
        friend bool operator==(const NewFolder&, const NewFolder&) = default;
    };
    struct RenameFolder {
        platform::UUID folderID;
        friend bool operator==(const RenameFolder&, const RenameFolder&) = default;
    };
    struct NewVault {
        friend bool operator==(const NewVault&, const NewVault&) = default;
    };
    using Kind = std::variant<RenameVault, NewFolder, RenameFolder, NewVault>;

    platform::UUID id;
    Kind kind;
    // The sheet's heading, and the start of the field's accessible name.
    std::string title;
    std::string explanation;
    // What the field starts with: the current name when renaming, empty when creating.
    std::string initial;

    friend bool operator==(const NameRequest&, const NameRequest&) = default;
};

// The words and rules of the sheet that names vaults and folders, and the requests the
// vault page builds for it.
namespace NameSheetContent {

inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view save = "Save";
inline constexpr std::string_view fieldLabel = "Name";
inline constexpr std::string_view placeholder = "Name";

// "At most 128 characters, no control characters."
std::string rule();
// The field's accessible name: the request's title and " name".
std::string fieldAccessibleName(const NameRequest& request);
// Whether the vault organisation's name rule accepts the text (trimmed, not empty, at most
// 128 user-perceived characters, no control character or line break).
bool canSave(std::string_view text);
// The name handed to the model: the text without white space or line breaks at its ends.
std::string savedName(std::string_view text);

// --- Requests ------------------------------------------------------------------------

NameRequest newVault();
// A folder in `vaultID`, under `parentID` when there is one.
NameRequest newFolder(const platform::UUID& vaultID, const std::optional<platform::UUID>& parentID);
NameRequest newCollection(const platform::UUID& vaultID,
                          const std::optional<platform::UUID>& parentID);
NameRequest renameFolder(const platform::UUID& folderID, std::string initial);
NameRequest renameVault(const platform::UUID& vaultID, std::string initial);

// The same requests for the scope the page shows: the scope's vault (the active vault when
// the scope names none) and, for a folder scope, that folder as the parent; a vault or
// unfiled scope makes a top-level folder.
NameRequest newFolder(const VaultLandingProjection& projection, const VaultScope& scope,
                      const platform::UUID& activeVaultID);
NameRequest newCollection(const VaultLandingProjection& projection, const VaultScope& scope,
                          const platform::UUID& activeVaultID);
// Renames the scope's folder, or the vault of a vault or unfiled scope; the field starts with
// the current name, or empty when the projection no longer holds it.
NameRequest rename(const VaultLandingProjection& projection, const VaultScope& scope);

// The folder node with that identifier in any vault of the projection.
std::optional<VaultFolderNode> folderNode(const platform::UUID& folderID,
                                          const VaultLandingProjection& projection);

}  // namespace NameSheetContent

}  // namespace quorvane
