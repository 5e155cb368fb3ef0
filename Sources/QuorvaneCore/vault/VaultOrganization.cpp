/*
 * Edits and repairs how a metadata document files its items into vaults and folder trees. Each
 * operation takes the document by reference, makes its checks first and changes it only once they
 * have passed, so a refusal leaves it as it was. Look-ups by identifier reach the first record
 * that has it, and the code that picks a replacement vault follows the same rule. The tree is held
 * only in parent links, which the depth, height and descendant walks follow to keep nesting
 * bounded and free of loops. The normalize functions restore these rules on a document that may
 * break them, and a locale-aware order lists vaults for display.
 */
#include "QuorvaneCore/vault/VaultOrganization.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

using nlohmann::json;
using platform::Date;
using platform::UUID;
namespace text = platform::text;
using namespace recordjson;

}  // namespace

// --- Vault kinds ------------------------------------------------------------------

const std::string& VaultKind::title() const noexcept {
    // The titles are static because the function returns a reference, which must outlive the call.
    static const std::string local = "Local";
    static const std::string external = "Connected secret manager";
    static const std::string unsupported = "Not supported by this version";
    switch (case_) {
        case Case::local:
            return local;
        case Case::external:
            return external;
        case Case::unsupported:
            break;
    }
    return unsupported;
}

// --- Vaults -------------------------------------------------------------------------

Vault::Vault(UUID id, std::string name, const VaultKind& kind, Date createdAt,
             std::optional<Date> archivedAt)
    : id(id), name(std::move(name)), createdAt(createdAt), archivedAt(archivedAt) {
    // The kind is split into its stored name and manager connection here, so construction and
    // later changes follow one rule.
    setKind(kind);
}

Vault Vault::personal(Date createdAt) {
    // The personal vault has a fixed identifier, which lets the load-time repair recognise it and
    // prefer it as the fallback.
    return Vault(defaultID, std::string(defaultName), VaultKind::local(), createdAt);
}

// The kind is worked out from the stored text on each call and is not held as a field. A name this
// code does not know comes back as unsupported, carrying that name.
VaultKind Vault::kind() const {
    if (storedKind == VaultKind::localName) {
        return VaultKind::local();
    }
    if (storedKind != VaultKind::externalName) {
        return VaultKind::unsupported(storedKind);
    }
    if (storedManagerConnectionID) {
        return VaultKind::external(*storedManagerConnectionID);
    }
    // An external vault with no manager connection cannot be used as one, so it is reported as
    // unsupported under its stored name. Passing that result to setKind writes the same name back.
    return VaultKind::unsupported(storedKind);
}

void Vault::setKind(const VaultKind& kind) {
    switch (kind.value()) {
        case VaultKind::Case::local:
            storedKind = std::string(VaultKind::localName);
            // A local vault has no manager, so a connection left from an earlier kind is cleared
            // with it.
            storedManagerConnectionID.reset();
            break;
        case VaultKind::Case::external:
            storedKind = std::string(VaultKind::externalName);
            storedManagerConnectionID = kind.managerConnectionID();
            break;
        case VaultKind::Case::unsupported:
            // The manager connection stays: a newer version may still need it.
            storedKind = kind.unsupportedKind();
            break;
    }
}

json Vault::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"name", name},
                   {"kind", storedKind},
                   {"createdAt", dateJSON(createdAt)}};
    // Absent values are left out and not written as null, which suits the optional reads in
    // fromJSON.
    if (archivedAt) {
        object["archivedAt"] = dateJSON(*archivedAt);
    }
    if (storedManagerConnectionID) {
        object["managerConnectionID"] = uuidJSON(*storedManagerConnectionID);
    }
    return object;
}

Vault Vault::fromJSON(const json& object, Date now) {
    requireObject(object, "A vault");
    Vault vault;
    // The identifier is the one field a vault cannot be read without. The others have defaults: a
    // blank name becomes the default name, a missing kind means local and a missing creation date
    // becomes the caller's time.
    vault.id = readUUID(require(object, "id"), "id");
    vault.name = text::trimmed(optionalText(object, "name").value_or(""));
    if (vault.name.empty()) {
        vault.name = std::string(defaultName);
    }
    // The text is stored as read, without testing that the kind is known; kind() interprets it
    // when asked.
    vault.storedKind = optionalText(object, "kind").value_or(std::string(VaultKind::localName));
    vault.storedManagerConnectionID = optionalUUID(object, "managerConnectionID");
    vault.createdAt = optionalDate(object, "createdAt").value_or(now);
    vault.archivedAt = optionalDate(object, "archivedAt");
    return vault;
}

Vault Vault::fromJSON(const json& object) {
    // The current time is cut to whole seconds, so a vault read without a creation date gets no
    // fraction of a second.
    return fromJSON(object,
                    std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

// --- Folders ------------------------------------------------------------------------

json Folder::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"vaultID", uuidJSON(vaultID)},
                   {"name", name},
                   {"sortOrder", sortOrder}};
    if (parentID) {
        object["parentID"] = uuidJSON(*parentID);
    }
    return object;
}

Folder Folder::fromJSON(const json& object) {
    requireObject(object, "A folder");
    Folder folder;
    // Both identifiers are required here. Whether the vault and parent exist is not tested, since
    // one folder cannot tell; the load-time repair settles it against the whole document.
    folder.id = readUUID(require(object, "id"), "id");
    folder.vaultID = readUUID(require(object, "vaultID"), "vaultID");
    folder.parentID = optionalUUID(object, "parentID");
    folder.name = text::trimmed(optionalText(object, "name").value_or(""));
    if (folder.name.empty()) {
        folder.name = "Folder";
    }
    // Without a stored value the folder keeps the sort order it was constructed with.
    if (const json* value = find(object, "sortOrder")) {
        folder.sortOrder = readInteger(*value, "sortOrder");
    }
    return folder;
}

// --- Shared look-ups -----------------------------------------------------------------

namespace {

// The first unarchived vault other than `except`, among the records look-ups reach: the
// first record of each identifier. A later record that shares an identifier is never
// the vault the owner reaches, so it can neither stay as the unarchived one nor become
// the active one.
const Vault* firstOtherReachableUnarchived(const std::vector<Vault>& vaults,
                                           const std::optional<UUID>& except) {
    // A repeated identifier is skipped whatever its first record looked like. If vault A is
    // archived and a second record of A is not, that second record is never returned.
    std::unordered_set<UUID> seen;
    for (const auto& vault : vaults) {
        if (!seen.insert(vault.id).second) {
            continue;
        }
        if ((!except || vault.id != *except) && !vault.isArchived()) {
            return &vault;
        }
    }
    return nullptr;
}

// Adds an s for every count but 1: "0 folders", "1 folder", "2 folders".
std::string plural(std::int64_t count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// One past the largest sort order, or 0 for none. A stored order at the very top of the
// range stays there rather than wrapping round to the bottom.
template <typename Predicate>
std::int64_t nextSortOrder(const std::vector<Folder>& folders, Predicate isSibling) {
    // The largest value starts absent and not at 0, so negative orders work too: siblings at -5
    // and -3 give -2. Gaps are not filled: siblings at 0, 4 and 2 give 5.
    std::optional<std::int64_t> largest;
    for (const auto& folder : folders) {
        if (isSibling(folder) && (!largest || folder.sortOrder > *largest)) {
            largest = folder.sortOrder;
        }
    }
    if (!largest) {
        return 0;
    }
    return *largest == std::numeric_limits<std::int64_t>::max() ? *largest : *largest + 1;
}

// The children of every folder, in document order, for the walks down the tree.
std::unordered_map<UUID, std::vector<UUID>> childrenIndex(const QuorvaneMetadata& document) {
    // Built once per walk, so that each step down the tree is a hash look-up and not a scan of all
    // folders. A parent identifier gets an entry even if no folder has it.
    std::unordered_map<UUID, std::vector<UUID>> children;
    for (const auto& folder : document.folders) {
        if (folder.parentID) {
            children[*folder.parentID].push_back(folder.id);
        }
    }
    return children;
}

const std::string kCycleMessage = "The folder tree contains a cycle and was not changed.";

}  // namespace

// --- Shared checks -----------------------------------------------------------------

std::string VaultOrganization::validatedName(std::string_view name, std::size_t limit,
                                             std::string_view subject) {
    const std::string article = "A " + std::string(subject) + " name ";
    // The name is trimmed before it is measured and tested, and the trimmed text is what callers
    // store. Surrounding blanks therefore do not count towards the limit.
    std::string trimmed = text::trimmed(name);
    if (trimmed.empty()) {
        throw QuorvaneError::invalidInput(article + "is required.");
    }
    // Length is counted in graphemes, so an accented letter made of two code points counts once. A
    // name of exactly the limit passes.
    if (text::graphemeCount(trimmed) > limit) {
        throw QuorvaneError::invalidInput(article + "may be at most " + std::to_string(limit) +
                                          " characters.");
    }
    if (text::containsControl(trimmed) || text::containsLineBreak(trimmed)) {
        throw QuorvaneError::invalidInput(article + "cannot contain control characters.");
    }
    return trimmed;
}

// The shared gate for putting things into a vault or changing its folders. It returns a copy, so a
// caller cannot change the document through the result.
Vault VaultOrganization::requireWritableVault(const UUID& vaultID,
                                              const QuorvaneMetadata& document) {
    const Vault* vault = firstWithID(document.vaults, vaultID);
    if (vault == nullptr) {
        throw QuorvaneError::invalidInput("That vault no longer exists.");
    }
    if (vault->isArchived()) {
        throw QuorvaneError::policyDenied(vault->name +
                                          " is archived. Unarchive it before changing what it "
                                          "holds.");
    }
    // This refuses external vaults and also unsupported ones, including an external vault that has
    // lost its connection.
    if (!vault->kind().isLocal()) {
        throw QuorvaneError::policyDenied(
            vault->name +
            " is not a local vault, so Quorvane cannot file items into it from here.");
    }
    return *vault;
}

// Case is the only difference ignored here: "Work" and "work" clash. Vault and folder checks share
// this one rule.
bool VaultOrganization::namesClash(std::string_view a, std::string_view b) {
    return text::equalsIgnoringCase(a, b);
}

// --- Vault operations ----------------------------------------------------------------

Vault VaultOrganization::createVault(std::string_view name, const VaultKind& kind, const UUID& id,
                                     Date createdAt, QuorvaneMetadata& document) {
    std::string trimmed = validatedName(name, Vault::maximumNameLength, "vault");
    if (firstWithID(document.vaults, id) != nullptr) {
        throw QuorvaneError::invalidInput("That vault already exists.");
    }
    // Archived vaults are compared as well, so archiving a vault does not free its name.
    for (const auto& vault : document.vaults) {
        if (namesClash(vault.name, trimmed)) {
            throw QuorvaneError::invalidInput("A vault called " + trimmed + " already exists.");
        }
    }
    // The limit counts every stored record, archived ones included, and is tested before the new
    // one is added.
    if (document.vaults.size() >= maximumVaults) {
        throw QuorvaneError::policyDenied("Quorvane holds at most 64 vaults.");
    }
    // Adding may move the array, so pointers to vaults taken before this call must not be used
    // after it.
    document.vaults.emplace_back(id, std::move(trimmed), kind, createdAt);
    return document.vaults.back();
}

void VaultOrganization::renameVault(const UUID& vaultID, std::string_view name,
                                    QuorvaneMetadata& document) {
    std::string trimmed = validatedName(name, Vault::maximumNameLength, "vault");
    // The vault is looked up without the writable check, so archived and external vaults can be
    // renamed too.
    Vault* vault = firstWithID(document.vaults, vaultID);
    if (vault == nullptr) {
        throw QuorvaneError::invalidInput("That vault no longer exists.");
    }
    for (const auto& other : document.vaults) {
        // The vault itself is skipped, so changing only the case of its name, as from "work" to
        // "Work", is allowed.
        if (other.id != vaultID && namesClash(other.name, trimmed)) {
            throw QuorvaneError::invalidInput("A vault called " + trimmed + " already exists.");
        }
    }
    vault->name = std::move(trimmed);
}

void VaultOrganization::setVaultArchived(const UUID& vaultID, bool archived, Date at,
                                         QuorvaneMetadata& document) {
    Vault* vault = firstWithID(document.vaults, vaultID);
    if (vault == nullptr) {
        throw QuorvaneError::invalidInput("That vault no longer exists.");
    }
    // Bringing a vault back needs no further check and does not make it the active one.
    if (!archived) {
        vault->archivedAt.reset();
        return;
    }
    // The replacement is found before anything is changed, because it also decides whether
    // archiving is allowed at all. Archiving a vault that is already archived passes the same test
    // and replaces its date.
    const Vault* firstOtherUnarchived = firstOtherReachableUnarchived(document.vaults, vaultID);
    if (firstOtherUnarchived == nullptr) {
        throw QuorvaneError::policyDenied("At least one vault must stay unarchived.");
    }
    vault->archivedAt = at;
    // The active vault must not be archived, so the role passes to the vault found above, which is
    // the first unarchived one in document order.
    if (document.activeVaultID == vaultID) {
        document.activeVaultID = firstOtherUnarchived->id;
    }
}

void VaultOrganization::setActiveVault(const UUID& vaultID, QuorvaneMetadata& document) {
    const Vault* vault = firstWithID(document.vaults, vaultID);
    if (vault == nullptr) {
        throw QuorvaneError::invalidInput("That vault no longer exists.");
    }
    // Only the archived state matters here: an external or unsupported vault may be made active.
    if (vault->isArchived()) {
        throw QuorvaneError::policyDenied(vault->name +
                                          " is archived. Unarchive it to make it active.");
    }
    document.activeVaultID = vaultID;
}

VaultOrganizationEffect VaultOrganization::deleteVault(const UUID& vaultID,
                                                       const std::optional<UUID>& target,
                                                       QuorvaneMetadata& document) {
    // The vault to delete need not be writable, so an archived or external one can go. What must
    // be writable is the vault that takes its items.
    if (firstWithID(document.vaults, vaultID) == nullptr) {
        throw QuorvaneError::invalidInput("That vault no longer exists.");
    }
    // The vault that remains must be unarchived, since the active role may have to pass to it. One
    // that is merely stored but archived is not enough.
    if (firstOtherReachableUnarchived(document.vaults, vaultID) == nullptr) {
        throw QuorvaneError::policyDenied("At least one vault must remain.");
    }

    // The identifiers are gathered in a set so that each deletion reservation below can be matched
    // by one look-up.
    std::unordered_set<UUID> heldItems;
    for (const auto& item : document.vaultItems) {
        if (item.vaultID == vaultID) {
            heldItems.insert(item.id);
        }
    }
    // Records are counted here and not identifiers, so two item records that share an identifier
    // count as two, as they do when they are moved.
    const auto heldCount = static_cast<std::int64_t>(
        std::count_if(document.vaultItems.begin(), document.vaultItems.end(),
                      [&](const VaultItem& item) { return item.vaultID == vaultID; }));
    // An empty vault needs no target, and one that is given is then not looked at.
    if (heldCount > 0) {
        if (!target) {
            throw QuorvaneError::policyDenied(
                "This vault still holds " + plural(heldCount, "protected item") +
                ". Choose another vault to move them into, or delete them first.");
        }
        if (*target == vaultID) {
            throw QuorvaneError::invalidInput("Choose a different vault to move the items into.");
        }
        requireWritableVault(*target, document);
        // An item whose protected deletion is pending must stay where it is until that ends, as in
        // moveItem. One such item stops the whole deletion.
        for (const auto& reservation : document.vaultItemDeletionReservations) {
            if (heldItems.contains(reservation.vaultItemID)) {
                throw QuorvaneError::policyDenied(
                    "A protected deletion is pending for an item in this vault. Finish or retry "
                    "that deletion first.");
            }
        }
    }

    VaultOrganizationEffect effect;
    effect.vaults = 1;
    // The target can be read without a test: the body runs only for items this vault holds, and
    // with such items a missing target was refused above.
    for (auto& item : document.vaultItems) {
        if (item.vaultID == vaultID) {
            item.vaultID = *target;
            // The item's folder belongs to the vault being deleted and is erased just below, so
            // the item arrives outside all folders.
            item.folderID.reset();
            ++effect.itemsMoved;
        }
    }
    effect.folders = static_cast<std::int64_t>(std::erase_if(
        document.folders, [&](const Folder& folder) { return folder.vaultID == vaultID; }));
    // Every record with the identifier is removed. Erasing only the first would let a later copy
    // take its place in look-ups.
    std::erase_if(document.vaults, [&](const Vault& vault) { return vault.id == vaultID; });

    if (document.activeVaultID == vaultID) {
        // No vault is excluded this time, because the deleted one has already left the array.
        if (const Vault* unarchived = firstOtherReachableUnarchived(document.vaults, std::nullopt)) {
            document.activeVaultID = unarchived->id;
        } else if (!document.vaults.empty()) {
            document.activeVaultID = document.vaults.front().id;
        }
    }
    return effect;
}

// --- Queries over the folder tree ------------------------------------------------------

std::int64_t VaultOrganization::depth(const UUID& folderID, const QuorvaneMetadata& document) {
    // Counts the folder itself and its ancestors: a top-level folder is at depth 1, its child at
    // 2. An unknown folder gives 0, and a missing parent ends the count as the top level would.
    std::optional<UUID> current = folderID;
    std::unordered_set<UUID> visited;
    std::int64_t count = 0;
    while (current) {
        // Meeting a folder twice means the parent links form a loop. Without this test the walk
        // would not end.
        if (!visited.insert(*current).second) {
            throw QuorvaneError::storage(kCycleMessage);
        }
        const Folder* folder = firstWithID(document.folders, *current);
        if (folder == nullptr) {
            break;
        }
        ++count;
        current = folder->parentID;
    }
    return count;
}

std::int64_t VaultOrganization::height(const UUID& folderID, const QuorvaneMetadata& document) {
    // Walks at most 16 levels; 17 stands for any deeper subtree.
    constexpr std::int64_t deepestCounted = 16;
    // Goes down one level at a time. A folder with no children gives 1, and one with children but
    // no grandchildren gives 2.
    const auto children = childrenIndex(document);
    std::vector<UUID> frontier{folderID};
    std::unordered_set<UUID> seen{folderID};
    for (std::int64_t level = 1;; ++level) {
        std::vector<UUID> next;
        for (const auto& parent : frontier) {
            auto found = children.find(parent);
            if (found == children.end()) {
                continue;
            }
            for (const auto& child : found->second) {
                // Each folder is entered once, so a loop below the starting folder runs out of new
                // children and the walk ends.
                if (seen.insert(child).second) {
                    next.push_back(child);
                }
            }
        }
        if (next.empty()) {
            return level;
        }
        // The exact height no longer matters this far down, because 17 already exceeds the nesting
        // limit whatever depth is added to it.
        if (level == deepestCounted) {
            return deepestCounted + 1;
        }
        frontier = std::move(next);
    }
}

std::set<UUID> VaultOrganization::descendants(const UUID& folderID,
                                              const QuorvaneMetadata& document) {
    // Walks down with an explicit stack and not by recursion, so a very deep tree cannot exhaust
    // the call stack. The result is ordered by identifier and not by place in the tree.
    const auto children = childrenIndex(document);
    std::set<UUID> result;
    std::vector<UUID> stack{folderID};
    while (!stack.empty()) {
        UUID parent = stack.back();
        stack.pop_back();
        auto found = children.find(parent);
        if (found == children.end()) {
            continue;
        }
        for (const auto& child : found->second) {
            // The starting folder is kept out of its own result even when a loop leads back to it.
            // Skipping folders already found ends the walk on such a loop.
            if (child == folderID || result.contains(child)) {
                continue;
            }
            result.insert(child);
            stack.push_back(child);
        }
    }
    return result;
}

std::vector<Folder> VaultOrganization::path(const UUID& folderID,
                                            const QuorvaneMetadata& document) {
    std::vector<Folder> reversed;
    std::unordered_set<UUID> visited;
    std::optional<UUID> current = folderID;
    // A loop ends the walk quietly here, where depth throws, so a path can still be given for a
    // damaged tree. The repeated folder is not added twice.
    while (current && visited.insert(*current).second) {
        const Folder* folder = firstWithID(document.folders, *current);
        if (folder == nullptr) {
            break;
        }
        reversed.push_back(*folder);
        current = folder->parentID;
    }
    // The walk goes upwards, so the list is turned round to run from the top level down to the
    // folder asked for. An unknown folder gives an empty path.
    return {reversed.rbegin(), reversed.rend()};
}

// --- Folder operations ----------------------------------------------------------------

Folder VaultOrganization::createFolder(const UUID& vaultID, const std::optional<UUID>& parentID,
                                       std::string_view name, const UUID& id,
                                       QuorvaneMetadata& document) {
    std::string trimmed = validatedName(name, Folder::maximumNameLength, "folder");
    requireWritableVault(vaultID, document);
    if (firstWithID(document.folders, id) != nullptr) {
        throw QuorvaneError::invalidInput("That folder already exists.");
    }
    if (parentID) {
        const Folder* parent = firstWithID(document.folders, *parentID);
        if (parent == nullptr) {
            throw QuorvaneError::invalidInput("The parent folder no longer exists.");
        }
        // Parent and child must share a vault, because deleting a vault erases folders by their
        // own vault identifier. A child filed elsewhere would be left without its parent.
        if (parent->vaultID != vaultID) {
            throw QuorvaneError::invalidInput(
                "A folder cannot be created under a parent in another vault.");
        }
        // The new folder sits one level below its parent: a parent at depth 7 gives a folder at
        // depth 8, which is allowed, while a parent at depth 8 is refused.
        if (depth(*parentID, document) >= Folder::maximumDepth) {
            throw QuorvaneError::policyDenied("Folders may be nested at most 8 levels deep.");
        }
    }
    auto isSibling = [&](const Folder& folder) {
        // Two absent parents compare equal, so top-level folders of one vault are siblings of each
        // other. The vault must be compared too, or the top levels of all vaults would be mixed.
        return folder.vaultID == vaultID && folder.parentID == parentID;
    };
    for (const auto& folder : document.folders) {
        if (isSibling(folder) && namesClash(folder.name, trimmed)) {
            throw QuorvaneError::invalidInput("A folder called " + trimmed + " is already here.");
        }
    }
    // The new folder goes after its siblings, and only their orders count: folders elsewhere in
    // the tree do not affect the number.
    const std::int64_t sortOrder = nextSortOrder(document.folders, isSibling);
    document.folders.emplace_back(id, vaultID, parentID, std::move(trimmed), sortOrder);
    return document.folders.back();
}

void VaultOrganization::renameFolder(const UUID& folderID, std::string_view name,
                                     QuorvaneMetadata& document) {
    std::string trimmed = validatedName(name, Folder::maximumNameLength, "folder");
    Folder* folder = firstWithID(document.folders, folderID);
    if (folder == nullptr) {
        throw QuorvaneError::invalidInput("That folder no longer exists.");
    }
    // The caller gives no vault, so the folder's own is the one tested.
    requireWritableVault(folder->vaultID, document);
    for (const auto& other : document.folders) {
        // Only folders in the same place are compared, and the folder itself is skipped so that it
        // can change the case of its own name.
        if (other.id != folderID && other.vaultID == folder->vaultID &&
            other.parentID == folder->parentID && namesClash(other.name, trimmed)) {
            throw QuorvaneError::invalidInput("A folder called " + trimmed + " is already here.");
        }
    }
    folder->name = std::move(trimmed);
}

void VaultOrganization::moveFolder(const UUID& folderID, const std::optional<UUID>& parentID,
                                   QuorvaneMetadata& document) {
    Folder* folder = firstWithID(document.folders, folderID);
    if (folder == nullptr) {
        throw QuorvaneError::invalidInput("That folder no longer exists.");
    }
    requireWritableVault(folder->vaultID, document);
    // Moving a folder to where it already is changes nothing, so it keeps its sort order and does
    // not jump behind its siblings. The vault must still be writable for this to succeed.
    if (parentID == folder->parentID) {
        return;
    }
    // Stays 0 for a move to the top level, where nothing lies above the folder.
    std::int64_t destinationDepth = 0;
    if (parentID) {
        if (*parentID == folderID) {
            throw QuorvaneError::invalidInput("A folder cannot be moved inside itself.");
        }
        const Folder* destination = firstWithID(document.folders, *parentID);
        if (destination == nullptr) {
            throw QuorvaneError::invalidInput("The destination folder no longer exists.");
        }
        if (destination->vaultID != folder->vaultID) {
            throw QuorvaneError::invalidInput("A folder cannot be moved into another vault.");
        }
        // Hanging a folder below one of its own descendants would close a loop and cut that branch
        // off from the top level.
        if (descendants(folderID, document).contains(*parentID)) {
            throw QuorvaneError::invalidInput(
                "A folder cannot be moved inside one of its own folders.");
        }
        destinationDepth = depth(*parentID, document);
    }
    // The destination's depth plus the height of the moved subtree is the depth of its lowest
    // folder. Under a parent at depth 6, a subtree of height 2 reaches 8 and passes, while one of
    // height 3 reaches 9 and is refused.
    if (destinationDepth + height(folderID, document) > Folder::maximumDepth) {
        throw QuorvaneError::policyDenied("That move would nest folders more than 8 levels deep.");
    }
    // These are the folders the moved one will join, not those it leaves. The same test serves the
    // name check and the sort order.
    auto isNewSibling = [&](const Folder& other) {
        return other.id != folderID && other.vaultID == folder->vaultID &&
               other.parentID == parentID;
    };
    for (const auto& other : document.folders) {
        if (isNewSibling(other) && namesClash(other.name, folder->name)) {
            throw QuorvaneError::invalidInput("A folder called " + folder->name +
                                              " is already there.");
        }
    }
    const std::int64_t sortOrder = nextSortOrder(document.folders, isNewSibling);
    // Only this one folder is changed. What lies below it follows through its parent links, and
    // the vault stays the same.
    folder->parentID = parentID;
    folder->sortOrder = sortOrder;
}

VaultOrganizationEffect VaultOrganization::deleteFolder(const UUID& folderID,
                                                        bool movingContentsToParent,
                                                        QuorvaneMetadata& document) {
    const Folder* folder = firstWithID(document.folders, folderID);
    if (folder == nullptr) {
        throw QuorvaneError::invalidInput("That folder no longer exists.");
    }
    requireWritableVault(folder->vaultID, document);
    // Name and parent are copied out so that the code below does not read them through a pointer
    // into the array it changes.
    const std::string name = folder->name;
    const std::optional<UUID> parentID = folder->parentID;

    // Only direct contents are counted. Anything deeper lies in one of these child folders, so a
    // zero here means that the folder is empty.
    const auto children = static_cast<std::int64_t>(
        std::count_if(document.folders.begin(), document.folders.end(),
                      [&](const Folder& other) { return other.parentID == folderID; }));
    const auto items = static_cast<std::int64_t>(
        std::count_if(document.vaultItems.begin(), document.vaultItems.end(),
                      [&](const VaultItem& item) { return item.folderID == folderID; }));
    // Without leave to move the contents, only an empty folder may go. The refusal gives both
    // counts, as in "Bills still holds 2 folders and 1 item".
    if (!movingContentsToParent && (children > 0 || items > 0)) {
        throw QuorvaneError::policyDenied(name + " still holds " + plural(children, "folder") +
                                          " and " + plural(items, "item") +
                                          ". Move them up a level, or empty the folder first.");
    }

    VaultOrganizationEffect effect;
    effect.folders = 1;
    // Child folders move up to the deleted folder's parent, or to the top level if it had none.
    // Their own contents stay with them, so the whole subtree ends one level higher.
    for (auto& other : document.folders) {
        if (other.parentID == folderID) {
            other.parentID = parentID;
        }
    }
    // Items filed directly in the folder go to its parent, or to no folder when it had none. Items
    // in child folders keep their place and are not counted as moved.
    for (auto& item : document.vaultItems) {
        if (item.folderID == folderID) {
            item.folderID = parentID;
            ++effect.itemsMoved;
        }
    }
    std::erase_if(document.folders, [&](const Folder& other) { return other.id == folderID; });
    return effect;
}

void VaultOrganization::moveItem(const UUID& itemID, const UUID& vaultID,
                                 const std::optional<UUID>& folderID, QuorvaneMetadata& document) {
    VaultItem* item = firstWithID(document.vaultItems, itemID);
    if (item == nullptr) {
        throw QuorvaneError::invalidInput("The protected vault item no longer exists.");
    }
    // A pending deletion refers to the item where it is now, so the item may not change place
    // until it is finished.
    if (MetadataRemoval::deletionReservation(itemID, document)) {
        throw QuorvaneError::policyDenied(
            "A protected deletion is pending for this item, so it cannot be moved.");
    }
    // Only the receiving vault is tested, so an item can be moved out of an archived vault.
    requireWritableVault(vaultID, document);
    if (folderID) {
        const Folder* folder = firstWithID(document.folders, *folderID);
        if (folder == nullptr) {
            throw QuorvaneError::invalidInput("That folder no longer exists.");
        }
        // An item's folder must lie in the item's vault; moveItem and the load-time repair both
        // hold to this.
        if (folder->vaultID != vaultID) {
            throw QuorvaneError::invalidInput("That folder is in another vault.");
        }
    }
    // Both fields are set together after the last check. With no folder given, the item leaves its
    // old one and lies directly in the vault.
    item->vaultID = vaultID;
    item->folderID = folderID;
}

// --- Load-time repair --------------------------------------------------------------------

namespace {

// Identifier to position of the first folder with it.
std::unordered_map<UUID, std::size_t> folderIndex(const std::vector<Folder>& folders) {
    std::unordered_map<UUID, std::size_t> index;
    index.reserve(folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // emplace does not replace an existing entry, so the first folder with an identifier wins,
        // as it does in firstWithID. The positions hold only until folders are added to or removed
        // from the array.
        index.emplace(folders[i].id, i);
    }
    return index;
}

// Every part of the load-time repair but each item's own repairs, which come last.
void normalizeFiling(QuorvaneMetadata& document, Date at) {
    auto& vaults = document.vaults;
    auto& folders = document.folders;

    // The later steps need at least one vault to fall back on, so an empty document gets the
    // personal one first.
    if (vaults.empty()) {
        vaults.push_back(Vault::personal(at));
    }
    // Look-ups by identifier find the first vault with it, so a later record that shares
    // the identifier is never the one the owner reaches. The unarchived vault that must
    // remain, and the fallback, are judged by the first records only: a later unarchived
    // copy would otherwise make an archived vault the active one.
    std::unordered_set<UUID> vaultSet;
    // These pointers stay valid because no vault is added or removed from here on.
    std::vector<const Vault*> reachable;
    for (const auto& vault : vaults) {
        if (vaultSet.insert(vault.id).second) {
            reachable.push_back(&vault);
        }
    }
    // The first vault is always the first record with its identifier, so unarchiving it gives
    // look-ups an unarchived vault.
    if (std::all_of(reachable.begin(), reachable.end(),
                    [](const Vault* v) { return v->isArchived(); })) {
        vaults.front().archivedAt.reset();
    }
    const Vault* fallback = nullptr;
    // The personal vault is preferred as the fallback wherever it stands in the list. Only if it
    // is missing or archived does the first unarchived vault serve.
    for (const Vault* vault : reachable) {
        if (vault->id == Vault::defaultID && !vault->isArchived()) {
            fallback = vault;
            break;
        }
    }
    if (fallback == nullptr) {
        for (const Vault* vault : reachable) {
            if (!vault->isArchived()) {
                fallback = vault;
                break;
            }
        }
    }
    const UUID fallbackID = fallback != nullptr ? fallback->id : vaults.front().id;

    // Folders of a vault that no longer exists are dropped. This comes before the index is built,
    // since erasing shifts the positions it holds, and before the items, which then lose the
    // folders that went.
    std::erase_if(folders,
                  [&](const Folder& folder) { return !vaultSet.contains(folder.vaultID); });

    // A parent must be another folder of the same vault.
    {
        const auto index = folderIndex(folders);
        for (auto& folder : folders) {
            if (!folder.parentID) {
                continue;
            }
            auto parent = index.find(*folder.parentID);
            // Three kinds of bad parent are cleared: the folder itself, a folder that does not
            // exist and one in another vault. The folder then stands at the top level of its own
            // vault.
            if (*folder.parentID == folder.id || parent == index.end() ||
                folders[parent->second].vaultID != folder.vaultID) {
                folder.parentID.reset();
            }
        }
    }

    // A folder whose ancestors run into a loop, or number more than 7, is lifted to the
    // top level together with everything below it. Later folders see the loop opened.
    constexpr std::int64_t maximumAncestors = Folder::maximumDepth - 1;
    // The folders are repaired in list order, and each change is seen by the next walk. In a
    // single chain of 10, if the folder at level 9 is listed before the one at level 10, it is
    // lifted and the other stays below it.
    for (auto& folder : folders) {
        if (!folder.parentID) {
            continue;
        }
        std::unordered_set<UUID> visited{folder.id};
        // Holds the number of the ancestor being visited, with the direct parent as 1.
        std::int64_t steps = 1;
        UUID current = *folder.parentID;
        for (;;) {
            // With 7 ancestors the last is visited at step 7 and passes; an eighth brings the
            // count to 8 and the folder is lifted. If A and B are each other's parent and A comes
            // first, the walk from A returns to A and clears its parent, after which B is a normal
            // child of A.
            if (!visited.insert(current).second || steps > maximumAncestors) {
                folder.parentID.reset();
                break;
            }
            const Folder* ancestor = firstWithID(folders, current);
            if (ancestor == nullptr) {
                folder.parentID.reset();
                break;
            }
            ++steps;
            if (!ancestor->parentID) {
                break;
            }
            current = *ancestor->parentID;
        }
    }

    const auto index = folderIndex(folders);
    for (auto& item : document.vaultItems) {
        // An item without a vault goes to the fallback and leaves its folder, which belonged to
        // the lost vault. Doing this first means the folder test below compares against the item's
        // final vault.
        if (!vaultSet.contains(item.vaultID)) {
            item.vaultID = fallbackID;
            item.folderID.reset();
        }
        if (item.folderID) {
            auto folder = index.find(*item.folderID);
            // The item stays in its vault and only loses the folder when that folder is gone or
            // lies in another vault.
            if (folder == index.end() || folders[folder->second].vaultID != item.vaultID) {
                item.folderID.reset();
            }
        }
    }

    // The active vault is settled last, after the archived states are final. One that is missing
    // or archived gives way to the fallback.
    const Vault* active = firstWithID(vaults, document.activeVaultID);
    if (active == nullptr || active->isArchived()) {
        document.activeVaultID = fallbackID;
    }
}

}  // namespace

void VaultOrganization::normalize(QuorvaneMetadata& document, Date at) {
    normalizeFiling(document, at);
    // Items are repaired once their vault and folder are settled.
    for (auto& item : document.vaultItems) {
        VaultItemTypes::normalize(item);
    }
}

void VaultOrganization::normalizeWithItemsRepaired(QuorvaneMetadata& document, Date at,
                                                   const std::exception_ptr& itemRepairFailure) {
    // The filing is repaired before the failure is thrown on, so the document already has its
    // vaults and folders in order when the caller catches it. A null pointer means that the item
    // repairs succeeded, and nothing is thrown.
    normalizeFiling(document, at);
    if (itemRepairFailure) {
        std::rethrow_exception(itemRepairFailure);
    }
}

// --- Display order -------------------------------------------------------------------------

namespace {

// Names in the user's locale, ignoring case. The names are case-folded before they are
// collated: some locales' collations (the POSIX one among them) tell capitals from
// small letters at every strength, and the order must not.
class NameOrder {
  public:
    NameOrder() {
        UErrorCode status = U_ZERO_ERROR;
        collator_.reset(icu::Collator::createInstance(icu::Locale::getDefault(), status));
        // Without a collator, compare falls back to byte order, so a list can still be sorted on a
        // system with no usable locale data.
        if (U_FAILURE(status)) {
            collator_.reset();
            return;
        }
        // At secondary strength letters and accents count and case does not, so "e" and "é" still
        // differ.
        collator_->setStrength(icu::Collator::SECONDARY);
    }

    // Negative, zero or positive, over two case-folded names.
    int compare(const std::string& a, const std::string& b) const {
        // The string pieces only point at the names and copy nothing. If the collation reports an
        // error, this pair is compared byte by byte.
        if (collator_) {
            UErrorCode status = U_ZERO_ERROR;
            const UCollationResult result = collator_->compareUTF8(
                icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
            if (U_SUCCESS(status)) {
                return static_cast<int>(result);
            }
        }
        return a.compare(b);
    }

  private:
    std::unique_ptr<icu::Collator> collator_;
};

}  // namespace

std::vector<Vault> VaultOrganization::orderedVaults(const QuorvaneMetadata& document) {
    const auto& vaults = document.vaults;
    // The folded names and identifier texts are worked out once per vault, because the sort reads
    // them many times. Both arrays share the positions of the vault array.
    std::vector<std::string> foldedNames;
    std::vector<std::string> idTexts;
    foldedNames.reserve(vaults.size());
    idTexts.reserve(vaults.size());
    for (const auto& vault : vaults) {
        foldedNames.push_back(text::caseInsensitiveKey(vault.name));
        idTexts.push_back(vault.id.toString());
    }
    const NameOrder names;
    std::vector<std::size_t> order(vaults.size());
    // Positions are sorted and not vaults, which keeps the arrays above in step and avoids moving
    // whole records during the sort.
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const bool aActive = vaults[a].id == document.activeVaultID;
        const bool bActive = vaults[b].id == document.activeVaultID;
        // The active vault comes first, then the unarchived ones, then the archived, with names
        // ordered inside each group.
        if (aActive != bActive) {
            return aActive;
        }
        if (vaults[a].isArchived() != vaults[b].isArchived()) {
            return !vaults[a].isArchived();
        }
        if (int byName = names.compare(foldedNames[a], foldedNames[b]); byName != 0) {
            return byName < 0;
        }
        // The identifier decides between vaults whose names compare equal, so their order does not
        // depend on where they are stored. Records that share an identifier as well keep their
        // stored order, because the sort is stable.
        return idTexts[a] < idTexts[b];
    });
    std::vector<Vault> result;
    result.reserve(vaults.size());
    for (std::size_t i : order) {
        result.push_back(vaults[i]);
    }
    return result;
}

// Defined here so that the field-by-field comparison is generated once rather than in
// every file that includes the header.
bool operator==(const Vault&, const Vault&) = default;
bool operator==(const Folder&, const Folder&) = default;

}  // namespace quorvane

// --- Hashing ----------------------------------------------------------------------------

std::size_t std::hash<quorvane::VaultKind>::operator()(
    const quorvane::VaultKind& kind) const noexcept {
    using quorvane::recordjson::hashCombine;
    std::size_t seed = std::hash<int>{}(static_cast<int>(kind.value()));
    // Adding 1 to the hash of a present identifier keeps one that hashes to 0 apart from an absent
    // identifier.
    hashCombine(seed, kind.managerConnectionID()
                          ? std::hash<quorvane::platform::UUID>{}(*kind.managerConnectionID()) + 1
                          : 0);
    hashCombine(seed, std::hash<std::string>{}(kind.unsupportedKind()));
    return seed;
}

std::size_t std::hash<quorvane::Vault>::operator()(const quorvane::Vault& vault) const noexcept {
    using quorvane::recordjson::hashCombine;
    using UUIDHash = std::hash<quorvane::platform::UUID>;
    // Equal vaults must have equal hashes, so a value mixed in here must be one that the
    // comparison also looks at. The stored kind and connection are used directly, since two vaults
    // can differ in them and still report the same kind().
    std::size_t seed = UUIDHash{}(vault.id);
    hashCombine(seed, std::hash<std::string>{}(vault.name));
    hashCombine(seed, std::hash<std::string>{}(vault.storedKind));
    hashCombine(seed, vault.storedManagerConnectionID
                          ? UUIDHash{}(*vault.storedManagerConnectionID) + 1
                          : 0);
    hashCombine(seed, std::hash<std::int64_t>{}(vault.createdAt.time_since_epoch().count()));
    // The archive date gets the same added 1, so a vault archived at the epoch does not hash like
    // one that was never archived.
    hashCombine(seed,
                vault.archivedAt
                    ? std::hash<std::int64_t>{}(vault.archivedAt->time_since_epoch().count()) + 1
                    : 0);
    return seed;
}

std::size_t std::hash<quorvane::Folder>::operator()(const quorvane::Folder& folder) const noexcept {
    using quorvane::recordjson::hashCombine;
    using UUIDHash = std::hash<quorvane::platform::UUID>;
    std::size_t seed = UUIDHash{}(folder.id);
    hashCombine(seed, UUIDHash{}(folder.vaultID));
    // A top-level folder contributes 0 here, and the added 1 again keeps that apart from a parent
    // whose hash is 0.
    hashCombine(seed, folder.parentID ? UUIDHash{}(*folder.parentID) + 1 : 0);
    hashCombine(seed, std::hash<std::string>{}(folder.name));
    hashCombine(seed, std::hash<std::int64_t>{}(folder.sortOrder));
    return seed;
}
