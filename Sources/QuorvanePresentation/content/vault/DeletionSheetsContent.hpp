#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvanePlatform/UUID.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

namespace quorvane {

// A vault item the owner asked to delete while something still points at it: the row's
// identifier and label, and one sentence per kind of use, for the sheet that says why.
struct BlockedDeletion {
    platform::UUID id;
    std::string label;
    std::vector<std::string> references;

    friend bool operator==(const BlockedDeletion&, const BlockedDeletion&) = default;
};

// The words and rules of the three sheets that remove organisation from the vault: a vault
// with its folders (its items move to another vault), a folder (its contents move up one
// level), and the refusal to delete an item that is still in use.
namespace DeletionSheetsContent {

inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view close = "Close";

// --- Deleting a vault ----------------------------------------------------------------

inline constexpr std::string_view deleteVault = "Delete vault";
inline constexpr std::string_view destinationLabel = "Move items to";
inline constexpr std::string_view chooseVault = "Choose a vault";
inline constexpr std::string_view onlyVault =
    "This is the only vault Quorvane can use. Create another vault first \u2014 the rail must "
    "always have somewhere to put an item.";

std::string vaultTitle(std::string_view vaultName);
// What the deletion removes and what happens to the vault's items.
std::string effectSentence(const VaultSection& section);
// The picker's accessible name, with the vault's item count.
std::string destinationAccessibleName(std::int64_t itemCount);
// Where the moved items land, and that no value is read.
std::string destinationNote();
// The vaults the items may move to: every other writable vault, in the projection's order.
std::vector<VaultSection> destinations(const VaultLandingProjection& projection,
                                       const platform::UUID& vaultID);
// Never without another vault; always for an empty vault; otherwise once a destination is
// chosen.
bool canDelete(bool hasOtherVaults, std::int64_t itemCount,
               const std::optional<platform::UUID>& destination);

// --- Deleting a folder ---------------------------------------------------------------

inline constexpr std::string_view deleteEmptyFolder = "Delete folder";
inline constexpr std::string_view moveContentsAndDelete = "Move contents up and delete";
// Where a folder's contents go when neither its parent nor its vault is known.
inline constexpr std::string_view vaultRoot = "the vault root";

std::string folderTitle(std::string_view folderName);
// A folder has contents when it or a folder below it holds an item, or it has sub-folders.
bool hasContents(const VaultFolderNode& node);
std::string folderSentence(const VaultFolderNode& node, std::string_view parentName);
std::string folderButtonTitle(const VaultFolderNode& node);
// The name of the place a folder's contents move to: its parent folder, its vault for a
// top-level folder, "the vault root" when neither is found.
std::string parentName(const platform::UUID& folderID, const VaultLandingProjection& projection);

// --- A deletion blocked by uses ------------------------------------------------------

inline constexpr std::string_view blockedExplanation =
    "Quorvane will not delete a protected value that something still points at, because the "
    "pointer would survive the value. Detach these first:";
inline constexpr std::string_view blockedFooter =
    "Connections are removed from a service's Connection tab. Runtime delivery authorizations "
    "are revoked on the environment's card in Projects. Nothing was changed by opening this.";
inline constexpr std::string_view referenceSymbol = "arrow.right";

std::string blockedTitle(std::string_view label);
// The refusal for a row that connections or runtime authorizations still use; none when
// the row may be deleted (bindings alone do not hold an item).
std::optional<BlockedDeletion> blockedDeletion(const VaultItemRow& row);

}  // namespace DeletionSheetsContent

}  // namespace quorvane
