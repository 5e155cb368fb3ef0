#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"

namespace quorvane {

// ---------------------------------------------------------------------------
// Vault item records
// ---------------------------------------------------------------------------

// One entry of the owner's vault. It holds names, structure and the keychain accounts of
// the item's protected values, never a protected value.
struct VaultItem {
    UUID id;
    std::string label;
    std::optional<Provider> provider;
    // The keychain account of the item's own protected value.
    std::string keychainAccount;
    std::optional<UUID> credentialVersion;
    UUID vaultID;
    std::optional<UUID> folderID;
    // The raw name of the item's type, kept even when this build does not know it.
    std::string storedType = "apiKey";
    std::vector<VaultItemField> fields;
    std::vector<VaultItemAttachment> attachments;
    Date createdAt;

    VaultItem() = default;
    // Without a list of fields the item gets its single default field (see defaultField).
    // `storedType` is the type's raw name, stored as given.
    VaultItem(UUID id, std::string label, std::optional<Provider> provider,
              std::string keychainAccount, std::optional<UUID> credentialVersion, UUID vaultID,
              std::optional<UUID> folderID, std::string storedType,
              std::optional<std::vector<VaultItemField>> fields,
              std::vector<VaultItemAttachment> attachments, Date createdAt);

    // The stored type text read as a type; a text this build does not know reads as the
    // unsupported type carrying it.
    VaultItemType type() const { return VaultItemType(storedType); }
    void setType(const VaultItemType& type) { storedType = type.rawName(); }

    // The one field of an item stored or built without fields: the item's id, a name by
    // type ("API Key", "Password", "Note", "Private Key", else "Value"), secret, and the
    // item's own account and version.
    static VaultItemField defaultField(const UUID& id, std::string_view storedType,
                                       const std::string& keychainAccount,
                                       const std::optional<UUID>& credentialVersion);

    // Fields marked secret that hold a keychain account, in stored order.
    std::vector<VaultItemField> secretFields() const;
    // The first secret field holding the item's own keychain account.
    std::optional<VaultItemField> primaryField() const;
    bool hasProtectedValue() const { return primaryField().has_value(); }

    nlohmann::json toJSON() const;
    static VaultItem fromJSON(const nlohmann::json& object);
    // The same reading of a row a QuickJSONReader read: the same item, or the same error.
    static VaultItem fromJSON(const platform::QuickJSONValue& object);

    friend bool operator==(const VaultItem&, const VaultItem&);
};

// Marks an item whose deletion is under way.
struct VaultItemDeletionReservation {
    UUID id;
    UUID vaultItemID;
    std::string keychainAccount;
    std::optional<UUID> credentialVersion;
    Date reservedAt;

    nlohmann::json toJSON() const;
    static VaultItemDeletionReservation fromJSON(const nlohmann::json& object);

    friend bool operator==(const VaultItemDeletionReservation&,
                           const VaultItemDeletionReservation&) = default;
};

}  // namespace quorvane
