#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

struct QuorvaneMetadata;

// ---------------------------------------------------------------------------
// Vaults and folders
// ---------------------------------------------------------------------------

// Who holds a vault. Only a local vault can be written to from here; a kind text this
// version does not know is carried unchanged as unsupported.
class VaultKind {
  public:
    enum class Case { local, external, unsupported };

    static constexpr std::string_view localName = "local";
    static constexpr std::string_view externalName = "external";

    static VaultKind local() { return VaultKind(Case::local, std::nullopt, {}); }
    static VaultKind external(platform::UUID managerConnectionID) {
        return VaultKind(Case::external, managerConnectionID, {});
    }
    static VaultKind unsupported(std::string storedKind) {
        return VaultKind(Case::unsupported, std::nullopt, std::move(storedKind));
    }

    Case value() const noexcept { return case_; }
    // The connected secret manager's connection, for an external vault.
    const std::optional<platform::UUID>& managerConnectionID() const noexcept {
        return managerConnectionID_;
    }
    // The stored kind text an unsupported vault carries; empty for the other cases.
    const std::string& unsupportedKind() const noexcept { return unsupportedKind_; }

    const std::string& title() const noexcept;
    bool isLocal() const noexcept { return case_ == Case::local; }
    bool isWritable() const noexcept { return isLocal(); }

    friend bool operator==(const VaultKind&, const VaultKind&) = default;

  private:
    VaultKind(Case value, std::optional<platform::UUID> manager, std::string unsupportedKind)
        : case_(value),
          managerConnectionID_(manager),
          unsupportedKind_(std::move(unsupportedKind)) {}

    Case case_;
    std::optional<platform::UUID> managerConnectionID_;
    std::string unsupportedKind_;
};

// One vault of the owner's items. Its kind is kept as the two stored fields, so a kind
// written by a newer version is written back word for word.
struct Vault {
    // 5641554C-0001-4000-8000-000000000001.
    static constexpr platform::UUID defaultID{
        platform::UUID::ByteArray{0x56, 0x41, 0x55, 0x4C, 0x00, 0x01, 0x40, 0x00, 0x80, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0x00, 0x01}};
    static constexpr std::string_view defaultName = "Personal";
    // Characters (user-perceived) of a vault name.
    static constexpr std::size_t maximumNameLength = 128;

    platform::UUID id;
    std::string name;
    std::string storedKind = std::string(VaultKind::localName);
    std::optional<platform::UUID> storedManagerConnectionID;
    platform::Date createdAt;
    std::optional<platform::Date> archivedAt;

    Vault() = default;
    // The kind is applied through setKind, starting from a local vault.
    Vault(platform::UUID id, std::string name, const VaultKind& kind, platform::Date createdAt,
          std::optional<platform::Date> archivedAt = std::nullopt);

    // The default vault: defaultID, "Personal", local, not archived.
    static Vault personal(platform::Date createdAt);

    bool isArchived() const noexcept { return archivedAt.has_value(); }
    VaultKind kind() const;
    // Local clears the manager connection; external sets it; unsupported stores its text
    // and leaves the manager connection as it was.
    void setKind(const VaultKind& kind);

    nlohmann::json toJSON() const;
    // Lenient about everything but the identifier: a missing or blank name reads as
    // "Personal", a missing kind as local, a missing creation time as `now`.
    static Vault fromJSON(const nlohmann::json& object, platform::Date now);
    // As above, created now (at whole seconds, as the document stores times).
    static Vault fromJSON(const nlohmann::json& object);

    friend bool operator==(const Vault&, const Vault&);
};

// One folder of a vault's tree.
struct Folder {
    // Characters (user-perceived) of a folder name.
    static constexpr std::size_t maximumNameLength = 128;
    // Levels of nesting in one vault's tree; a top-level folder has depth 1.
    static constexpr std::int64_t maximumDepth = 8;

    platform::UUID id;
    platform::UUID vaultID;
    // Absent for a folder at the top of its vault.
    std::optional<platform::UUID> parentID;
    std::string name;
    // Position among its siblings.
    std::int64_t sortOrder = 0;

    Folder() = default;
    Folder(platform::UUID id, platform::UUID vaultID, std::optional<platform::UUID> parentID,
           std::string name, std::int64_t sortOrder)
        : id(id),
          vaultID(vaultID),
          parentID(parentID),
          name(std::move(name)),
          sortOrder(sortOrder) {}

    nlohmann::json toJSON() const;
    // A missing or blank name reads as "Folder", a missing sort order as 0.
    static Folder fromJSON(const nlohmann::json& object);

    friend bool operator==(const Folder&, const Folder&);
};

// What an organising removal took away or moved.
struct VaultOrganizationEffect {
    std::int64_t vaults = 0;
    std::int64_t folders = 0;
    std::int64_t itemsMoved = 0;

    friend bool operator==(const VaultOrganizationEffect&,
                           const VaultOrganizationEffect&) = default;
};

// ---------------------------------------------------------------------------
// Organising vaults, folders and the filing of items
// ---------------------------------------------------------------------------

// Operations over the document that organise the owner's vaults, folders and items.
// Each checks everything before its first change and throws QuorvaneError with a
// sentence for the owner, so a refused operation leaves the document as it was. Look-ups
// take the first record with an identifier; names clash when they are equal ignoring
// case (full Unicode case folding; accents still count).
struct VaultOrganization {
    VaultOrganization() = delete;

    static constexpr std::size_t maximumVaults = 64;

    // The name trimmed; refused when empty, longer than `limit` characters or holding a
    // control character or line break. `subject` ("vault", "folder") goes into the
    // sentence.
    static std::string validatedName(std::string_view name, std::size_t limit,
                                     std::string_view subject);
    // The vault, when it exists, is not archived and is local.
    static Vault requireWritableVault(const platform::UUID& vaultID,
                                      const QuorvaneMetadata& document);

    static Vault createVault(std::string_view name, const VaultKind& kind, const platform::UUID& id,
                             platform::Date createdAt, QuorvaneMetadata& document);
    static void renameVault(const platform::UUID& vaultID, std::string_view name,
                            QuorvaneMetadata& document);
    // Archiving the active vault makes the first other unarchived vault active.
    static void setVaultArchived(const platform::UUID& vaultID, bool archived, platform::Date at,
                                 QuorvaneMetadata& document);
    static void setActiveVault(const platform::UUID& vaultID, QuorvaneMetadata& document);
    // Moves the vault's items to the target's top level (the target is needed only when
    // there are items) and removes the vault with its folders.
    static VaultOrganizationEffect deleteVault(const platform::UUID& vaultID,
                                               const std::optional<platform::UUID>& target,
                                               QuorvaneMetadata& document);

    // Folders from the top level down to the folder, itself included; 0 for an
    // identifier that names no folder. Throws QuorvaneError::storage on a stored cycle.
    static std::int64_t depth(const platform::UUID& folderID, const QuorvaneMetadata& document);
    // Levels of the subtree the folder heads, itself included: 1 to 16, or 17 for more.
    static std::int64_t height(const platform::UUID& folderID, const QuorvaneMetadata& document);
    // The folders below it at any level, never the folder itself; ends on cycles.
    static std::set<platform::UUID> descendants(const platform::UUID& folderID,
                                                const QuorvaneMetadata& document);
    // Top level first, the folder last; on a cycle or a missing ancestor the part found.
    static std::vector<Folder> path(const platform::UUID& folderID,
                                    const QuorvaneMetadata& document);

    static Folder createFolder(const platform::UUID& vaultID,
                               const std::optional<platform::UUID>& parentID, std::string_view name,
                               const platform::UUID& id, QuorvaneMetadata& document);
    static void renameFolder(const platform::UUID& folderID, std::string_view name,
                             QuorvaneMetadata& document);
    // Absent parent: the top level of the folder's vault.
    static void moveFolder(const platform::UUID& folderID,
                           const std::optional<platform::UUID>& parentID,
                           QuorvaneMetadata& document);
    // With `movingContentsToParent` the folder's direct subfolders and items move up one
    // level; without it a folder that holds anything is refused.
    static VaultOrganizationEffect deleteFolder(const platform::UUID& folderID,
                                                bool movingContentsToParent,
                                                QuorvaneMetadata& document);
    // Files an item into a writable vault and, optionally, one of its folders.
    static void moveItem(const platform::UUID& itemID, const platform::UUID& vaultID,
                         const std::optional<platform::UUID>& folderID, QuorvaneMetadata& document);

    // The load-time repair: at least one unarchived vault (the default one made at `at`
    // when there are none), folders only in existing vaults and at most 8 levels deep
    // without cycles, items filed in existing vaults and their folders, an active vault
    // that exists and is not archived, and every item's fields and attachments within
    // their limits. Never fails.
    static void normalize(QuorvaneMetadata& document, platform::Date at);
    // The same repair for a document whose items had their own repairs
    // (VaultItemTypes::normalize) as each was decoded: everything else runs as above, in
    // the same order, and `itemRepairFailure`, the first item's failure among those
    // repairs if one failed, is thrown where they stand, as normalize would have thrown it.
    static void normalizeWithItemsRepaired(QuorvaneMetadata& document, platform::Date at,
                                           const std::exception_ptr& itemRepairFailure);

    // The vaults in display order: the active vault, then unarchived before archived,
    // then by name ignoring case in the user's locale, then by identifier text.
    static std::vector<Vault> orderedVaults(const QuorvaneMetadata& document);
    // Whether two names clash: equal ignoring case, accents counting.
    static bool namesClash(std::string_view a, std::string_view b);
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::VaultKind> {
    std::size_t operator()(const quorvane::VaultKind& kind) const noexcept;
};

template <>
struct std::hash<quorvane::Vault> {
    std::size_t operator()(const quorvane::Vault& vault) const noexcept;
};

template <>
struct std::hash<quorvane::Folder> {
    std::size_t operator()(const quorvane::Folder& folder) const noexcept;
};
