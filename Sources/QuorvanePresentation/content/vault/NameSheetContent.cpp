/*
 * Builds the requests that tell the name sheet what to create or rename, and applies the rule for
 * the text typed into it. The overloads that take a projection and a scope first work out the
 * vault and parent or the current name, then pass plain identifiers to the simpler overloads,
 * which all end in one helper that adds a random identifier. Checking and trimming are separate
 * steps: savedName does not validate, so text has to pass canSave before its result is used.
 * Nothing is kept between calls.
 */
#include "QuorvanePresentation/content/vault/NameSheetContent.hpp"

#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane::NameSheetContent {

namespace name_sheet_content_detail {

// The braces fill NameRequest by position, so the arguments must follow the order of its fields.
// Creating leaves `initial` at its default, which starts the field empty.
NameRequest request(NameRequest::Kind kind, std::string title, std::string explanation,
                    std::string initial = {}) {
    return NameRequest{platform::UUID::random(), std::move(kind), std::move(title),
                       std::move(explanation), std::move(initial)};
}

// The plural is the noun plus "s", so "folder" gives "folders"; a noun with an irregular plural
// would read wrongly here.
std::string nesting(std::string_view noun) {
    return "A " + std::string(noun) + " organises items. It holds no value, and " +
           std::string(noun) + "s may be nested up to " + std::to_string(Folder::maximumDepth) +
           " levels deep.";
}

// Depth-first search that tests a node before its children and stops at the first match. The
// result is a copy, so it stays valid after the projection is gone.
std::optional<VaultFolderNode> findIn(const std::vector<VaultFolderNode>& nodes,
                                      const platform::UUID& folderID) {
    for (const VaultFolderNode& node : nodes) {
        if (node.id == folderID) {
            return node;
        }
        if (auto below = findIn(node.children, folderID)) {
            return below;
        }
    }
    return std::nullopt;
}

struct Place {
    platform::UUID vaultID;
    std::optional<platform::UUID> parentID;
};

Place placeOf(const VaultLandingProjection& projection, const VaultScope& scope,
              const platform::UUID& activeVaultID) {
    // The parent starts as none, which means the top of the vault; only a folder scope fills it in
    // below.
    Place place{projection.vaultID(scope).value_or(activeVaultID), std::nullopt};
    if (scope.kind == VaultScope::Case::folder) {
        place.parentID = scope.id;
    }
    return place;
}

}  // namespace name_sheet_content_detail

namespace detail = name_sheet_content_detail;

std::string rule() {
    return "At most " + std::to_string(Folder::maximumNameLength) +
           " characters, no control characters.";
}

std::string fieldAccessibleName(const NameRequest& request) {
    return request.title + " name";
}

bool canSave(std::string_view text) {
    // The core rule reports a bad name by throwing, and this turns that into false. Only
    // QuorvaneError counts as a refusal; another exception type passes through to the caller.
    try {
        (void)VaultOrganization::validatedName(text, Folder::maximumNameLength, "name");
        return true;
    } catch (const QuorvaneError&) {
        return false;
    }
}

std::string savedName(std::string_view text) {
    return platform::text::trimmed(text);
}

NameRequest newVault() {
    return detail::request(NameRequest::NewVault{}, "New vault",
                           "A vault groups items and owns its own attachment content key. "
                           "Creating one moves nothing and reads no value.");
}

NameRequest newFolder(const platform::UUID& vaultID, const std::optional<platform::UUID>& parentID) {
    return detail::request(NameRequest::NewFolder{vaultID, parentID}, "New folder",
                           detail::nesting("folder"));
}

NameRequest newCollection(const platform::UUID& vaultID,
                          const std::optional<platform::UUID>& parentID) {
    // A collection is requested as the same NewFolder kind as a folder. Only the title and the
    // explanation differ, so code that handles the kind cannot tell the two apart.
    return detail::request(NameRequest::NewFolder{vaultID, parentID}, "New collection",
                           detail::nesting("collection"));
}

NameRequest renameFolder(const platform::UUID& folderID, std::string initial) {
    return detail::request(NameRequest::RenameFolder{folderID}, "Rename folder",
                           "Renaming a folder changes a label. No item or protected value is "
                           "touched.",
                           std::move(initial));
}

NameRequest renameVault(const platform::UUID& vaultID, std::string initial) {
    return detail::request(NameRequest::RenameVault{vaultID}, "Rename vault",
                           "Renaming a vault changes a label. No item, folder or protected value "
                           "is touched.",
                           std::move(initial));
}

NameRequest newFolder(const VaultLandingProjection& projection, const VaultScope& scope,
                      const platform::UUID& activeVaultID) {
    const detail::Place place = detail::placeOf(projection, scope, activeVaultID);
    return newFolder(place.vaultID, place.parentID);
}

NameRequest newCollection(const VaultLandingProjection& projection, const VaultScope& scope,
                          const platform::UUID& activeVaultID) {
    const detail::Place place = detail::placeOf(projection, scope, activeVaultID);
    return newCollection(place.vaultID, place.parentID);
}

NameRequest rename(const VaultLandingProjection& projection, const VaultScope& scope) {
    if (scope.kind == VaultScope::Case::folder) {
        const std::optional<VaultFolderNode> node = folderNode(scope.id, projection);
        // A folder that is no longer in the projection still gets a request with its identifier,
        // just with an empty starting name.
        return renameFolder(scope.id, node ? node->name : std::string());
    }
    const std::optional<VaultSection> section = projection.section(scope.id);
    // Scopes other than a folder land here, so `scope.id` is taken as the vault's identifier, for
    // an unfiled scope too.
    return renameVault(scope.id, section ? section->name : std::string());
}

std::optional<VaultFolderNode> folderNode(const platform::UUID& folderID,
                                          const VaultLandingProjection& projection) {
    // Each vault's tree is searched in turn, because the caller knows the folder's identifier but
    // not its vault.
    for (const auto& [vaultID, roots] : projection.foldersByVault()) {
        if (auto found = detail::findIn(roots, folderID)) {
            return found;
        }
    }
    return std::nullopt;
}

}  // namespace quorvane::NameSheetContent
