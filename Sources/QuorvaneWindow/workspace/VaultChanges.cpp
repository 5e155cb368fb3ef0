/*
 * Builds the edits of vaults, folders and structure as closures that do nothing until they are run
 * on a document. Each factory copies its arguments into the closure, which passes them to the
 * organisation or structure rules and then words the result. The rules run before a success
 * sentence is returned, so a throw from them leaves the closure without one. Where a sentence
 * needs the name of something being deleted, the name is copied out before the rules change the
 * document.
 */
#include "QuorvaneWindow/workspace/VaultChanges.hpp"

#include <utility>

#include "QuorvaneWindow/workspace/StructureActions.hpp"
#include "QuorvaneCore/metadata/NavigationStructure.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"

namespace quorvane {
namespace vault_changes_detail {

// Linear search for the first row with this id, null when there is none. The pointer leads into
// the vector itself, so it must not be used after a call that may add or remove rows.
template <class Row>
const Row* changeTarget(const std::vector<Row>& rows, const UUID& id) {
    for (const auto& row : rows) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

// Adds a plain "s" for every count but 1: 0 gives "0 folders", 1 "1 folder", 2 "2 folders". It
// suits only nouns with a regular plural.
std::string changeCount(std::int64_t count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// Compares against six ASCII characters, so the result does not depend on the locale, and the
// bytes of a multi-byte UTF-8 character do not match.
bool isBlank(char character) {
    return character == ' ' || character == '\t' || character == '\n' || character == '\r' ||
           character == '\v' || character == '\f';
}

}  // namespace vault_changes_detail

// Narrows a window from both ends and copies what is left: two spaces, "a b", a space and a line
// break make size 7, begin 2 and end 5, so "a b" is returned. Blanks inside the name stay. For an
// all-blank name begin reaches end, the second loop does not run, and the result is empty.
std::string VaultChanges::trimmed(std::string_view name) {
    std::size_t begin = 0;
    std::size_t end = name.size();
    while (begin < end && vault_changes_detail::isBlank(name[begin])) {
        ++begin;
    }
    while (end > begin && vault_changes_detail::isBlank(name[end - 1])) {
        --end;
    }
    return std::string(name.substr(begin, end - begin));
}

// The name is trimmed into a string the closure owns, so the caller's view may end before the edit
// runs. The id and time are fixed here too, so running the closure again would use the same ones.
VaultChange VaultChanges::createVault(std::string_view name, const UUID& id, Date now) {
    return [name = trimmed(name), id, now](QuorvaneMetadata& document) {
        const Vault vault =
            VaultOrganization::createVault(name, VaultKind::local(), id, now, document);
        VaultOrganization::setActiveVault(vault.id, document);
        return std::optional<std::string>("Created the vault " + vault.name +
                                          " and made it active.");
    };
}

// The sentence quotes the trimmed name, the same text that is handed to the rules.
VaultChange VaultChanges::renameVault(const UUID& vaultID, std::string_view name) {
    return [vaultID, name = trimmed(name)](QuorvaneMetadata& document) {
        VaultOrganization::renameVault(vaultID, name, document);
        return std::optional<std::string>("Renamed the vault to " + name + ".");
    };
}

VaultChange VaultChanges::setVaultArchived(const UUID& vaultID, bool archived, Date now) {
    return [vaultID, archived, now](QuorvaneMetadata& document) {
        VaultOrganization::setVaultArchived(vaultID, archived, now, document);
        return std::optional<std::string>(
            archived ? "Archived the vault. Every item and folder it holds was kept, and no "
                       "value was touched."
                     : "Unarchived the vault.");
    };
}

VaultChange VaultChanges::deleteVault(const UUID& vaultID, const std::optional<UUID>& target) {
    return [vaultID, target](QuorvaneMetadata& document) {
        const Vault* vault = vault_changes_detail::changeTarget(document.vaults, vaultID);
        // A copy, because the row is expected to leave the document in the deletion below. The
        // fallback only keeps the lookup from dereferencing null; whether an unknown id is refused
        // is left to the rules.
        const std::string name = vault == nullptr ? "the vault" : vault->name;
        const VaultOrganizationEffect effect =
            VaultOrganization::deleteVault(vaultID, target, document);
        std::string sentence = "Deleted " + name + " and " +
                               vault_changes_detail::changeCount(effect.folders, "folder") + ".";
        // The second sentence depends on the items actually moved, not on whether a target was
        // given. With 2 folders and 1 item moved to Home, deleting Work reads "Deleted Work and 2
        // folders. 1 item moved to Home; no value was touched."
        if (effect.itemsMoved > 0) {
            const Vault* destination =
                target ? vault_changes_detail::changeTarget(document.vaults, *target) : nullptr;
            sentence +=
                " " + vault_changes_detail::changeCount(effect.itemsMoved, "item") + " moved to " +
                (destination == nullptr ? std::string("another vault") : destination->name) +
                "; no value was touched.";
        }
        return std::optional<std::string>(std::move(sentence));
    };
}

// An empty optional makes a successful selection silent; a refusal still throws.
VaultChange VaultChanges::selectVault(const UUID& vaultID) {
    return [vaultID](QuorvaneMetadata& document) {
        VaultOrganization::setActiveVault(vaultID, document);
        return std::optional<std::string>();
    };
}

// The sentence takes its name from the folder the rules return, not from the captured argument.
VaultChange VaultChanges::createFolder(const UUID& vaultID, const std::optional<UUID>& parentID,
                                       std::string_view name, const UUID& id) {
    return [vaultID, parentID, name = trimmed(name), id](QuorvaneMetadata& document) {
        const Folder folder =
            VaultOrganization::createFolder(vaultID, parentID, name, id, document);
        return std::optional<std::string>("Created the folder " + folder.name + ".");
    };
}

VaultChange VaultChanges::renameFolder(const UUID& folderID, std::string_view name) {
    return [folderID, name = trimmed(name)](QuorvaneMetadata& document) {
        VaultOrganization::renameFolder(folderID, name, document);
        return std::optional<std::string>("Renamed the folder to " + name + ".");
    };
}

VaultChange VaultChanges::deleteFolder(const UUID& folderID, bool movingContentsToParent) {
    return [folderID, movingContentsToParent](QuorvaneMetadata& document) {
        const Folder* folder = vault_changes_detail::changeTarget(document.folders, folderID);
        // Copied before the deletion, as in deleteVault, since `folder` may dangle once the rows
        // change.
        const std::string name = folder == nullptr ? "the folder" : folder->name;
        const VaultOrganizationEffect effect =
            VaultOrganization::deleteFolder(folderID, movingContentsToParent, document);
        // The count of moved items picks the wording, not the flag: an empty folder deleted with
        // movingContentsToParent set still reads just "Deleted" and its name.
        if (effect.itemsMoved < 1) {
            return std::optional<std::string>("Deleted " + name + ".");
        }
        return std::optional<std::string>(
            "Deleted " + name + ". " +
            vault_changes_detail::changeCount(effect.itemsMoved, "item") +
            " moved up one level; no value was touched.");
    };
}

VaultChange VaultChanges::moveFolder(const UUID& folderID, const std::optional<UUID>& parentID) {
    return [folderID, parentID](QuorvaneMetadata& document) {
        VaultOrganization::moveFolder(folderID, parentID, document);
        return std::optional<std::string>("Moved the folder.");
    };
}

VaultChange VaultChanges::moveItem(const UUID& itemID, const UUID& vaultID,
                                   const std::optional<UUID>& folderID, std::string label) {
    return [itemID, vaultID, folderID, label = std::move(label)](QuorvaneMetadata& document) {
        VaultOrganization::moveItem(itemID, vaultID, folderID, document);
        // Looked up after the move and used only for wording, so a missing row shortens the
        // sentence instead of failing the edit. Vault Home with folder Mail reads "Home / Mail";
        // without a folder it is "Home".
        const Vault* vault = vault_changes_detail::changeTarget(document.vaults, vaultID);
        std::string destination = vault == nullptr ? "the vault" : vault->name;
        if (folderID) {
            if (const Folder* folder =
                    vault_changes_detail::changeTarget(document.folders, *folderID)) {
                destination += " / " + folder->name;
            }
        }
        return std::optional<std::string>("Moved " + label + " to " + destination +
                                          ". Its protected value was not touched.");
    };
}

// Makes the same structure call and uses the same sentence as StructureActions::duplicateProject,
// but leaves the store update and the reporting to whoever runs the closure.
VaultChange VaultChanges::duplicateProjectStructure(const UUID& projectID, Date now) {
    return [projectID, now](QuorvaneMetadata& document) {
        NavigationStructure::duplicateProject(projectID, document, now);
        return std::optional<std::string>(StructureActions::projectDuplicated);
    };
}

VaultChange VaultChanges::duplicateFolderStructure(const UUID& folderID) {
    return [folderID](QuorvaneMetadata& document) {
        NavigationStructure::duplicateFolder(folderID, document);
        return std::optional<std::string>(StructureActions::folderDuplicated);
    };
}

}  // namespace quorvane
