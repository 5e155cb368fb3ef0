/*
 * Builds vault items and turns them and their deletion reservations into JSON rows and back. Both
 * VaultItem::fromJSON overloads run the same template, decodedItem(), so a row is read by one set
 * of rules whichever JSON form it comes in. That reading ends in the constructor, which supplies a
 * default secret field when the row has no field list. The item's keychainAccount links it to its
 * primary field, which is looked up by that account and not by position.
 */
#include "QuorvaneCore/vault/VaultItem.hpp"

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/foundation/RecordQuickJSON.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using namespace recordjson;

}  // namespace

// --- Vault item records ----------------------------------------------------

VaultItem::VaultItem(UUID id, std::string label, std::optional<Provider> provider,
                     std::string keychainAccount, std::optional<UUID> credentialVersion,
                     UUID vaultID, std::optional<UUID> folderID, std::string storedType,
                     std::optional<std::vector<VaultItemField>> fields,
                     std::vector<VaultItemAttachment> attachments, Date createdAt)
    : id(id),
      label(std::move(label)),
      provider(provider),
      keychainAccount(std::move(keychainAccount)),
      credentialVersion(credentialVersion),
      vaultID(vaultID),
      folderID(folderID),
      storedType(std::move(storedType)),
      attachments(std::move(attachments)),
      createdAt(createdAt) {
    // A missing list and an empty one differ: a missing list gets one default field, while an
    // empty list is kept and leaves the item without fields.
    if (fields) {
        this->fields = std::move(*fields);
    } else {
        // Reads the members, not the parameters: the storedType and keychainAccount parameters
        // were moved from in the initializer list and no longer hold their text.
        this->fields = {
            defaultField(this->id, this->storedType, this->keychainAccount, credentialVersion)};
    }
}

// The field is given the item's own id, account and credential version, so nothing random enters
// and reading the same row again builds it from the same values. The type is matched exactly, case
// included; a type not listed here keeps the key "Value".
VaultItemField VaultItem::defaultField(const UUID& id, std::string_view storedType,
                                       const std::string& keychainAccount,
                                       const std::optional<UUID>& credentialVersion) {
    std::string key = "Value";
    if (storedType == "apiKey") {
        key = "API Key";
    } else if (storedType == "password") {
        key = "Password";
    } else if (storedType == "secureNote") {
        key = "Note";
    } else if (storedType == "sshKey") {
        key = "Private Key";
    }
    return VaultItemField::secret(id, std::move(key), keychainAccount, credentialVersion);
}

// Returns copies in the item's field order. A secret field that has no keychain account is left
// out.
std::vector<VaultItemField> VaultItem::secretFields() const {
    std::vector<VaultItemField> result;
    for (const auto& field : fields) {
        if (field.isSecret && field.keychainAccount) {
            result.push_back(field);
        }
    }
    return result;
}

std::optional<VaultItemField> VaultItem::primaryField() const {
    for (const auto& field : fields) {
        // An empty optional never equals a string, so a field without an account cannot match. If
        // several secret fields share the account, the first one wins.
        if (field.isSecret && field.keychainAccount == keychainAccount) {
            return field;
        }
    }
    return std::nullopt;
}

// The type is written from storedType as it stands, so a type that defaultField() does not list is
// still kept in the row.
json VaultItem::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"label", label},
                   {"keychainAccount", keychainAccount},
                   {"vaultID", uuidJSON(vaultID)},
                   {"createdAt", dateJSON(createdAt)},
                   {"type", storedType},
                   {"fields", rowsJSON(fields)},
                   {"attachments", rowsJSON(attachments)}};
    putOptional(object, "provider", provider, [](Provider p) { return p.rawValue(); });
    putOptional(object, "credentialVersion", credentialVersion, uuidJSON);
    putOptional(object, "folderID", folderID, uuidJSON);
    return object;
}

namespace {

// An attachment of either form read as the nlohmann value it is: items with attachments
// are few, and the attachment's reader, with its certificate's, stays one.
const json& asJSON(const json& value) {
    return value;
}
// Returns a new value, since there is no nlohmann object to refer to. It lives until the end of
// the expression that calls this, so nothing may keep a reference into it.
json asJSON(const platform::QuickJSONValue& value) {
    return value.json();
}

// One reading of a vault item for both forms its row may come in.
template <typename Object>
VaultItem decodedItem(const Object& object) {
    const auto reader = recordjson::fieldsOf(object, "A vault item");
    // The id, label, keychainAccount and createdAt have no fallback here; the other keys may be
    // absent.
    UUID id = reader.uuid("id");
    std::string label = reader.text("label");
    std::string keychainAccount = reader.text("keychainAccount");
    Date createdAt = reader.date("createdAt");
    std::optional<Provider> provider;
    if (const auto value = reader.find("provider")) {
        provider = recordjson::readProvider(*value, "provider");
    }
    auto credentialVersion = reader.optionalUUID("credentialVersion");
    auto folderID = reader.optionalUUID("folderID");
    // A row without a vault goes to the default vault, and one without a type counts as "apiKey".
    // If it has no fields either, the constructor gives it one field named "API Key".
    UUID vaultID = reader.optionalUUID("vaultID").value_or(Vault::defaultID);
    std::string storedType = reader.optionalText("type").value_or("apiKey");
    auto attachments = recordjson::readStrictList<VaultItemAttachment>(
        reader.find("attachments"), "attachments",
        [](const auto& row) { return VaultItemAttachment::fromJSON(asJSON(row)); });
    // Stays nullopt when the key is absent. Turning that into an empty list would make the
    // constructor keep an item with no fields instead of adding the default one.
    std::optional<std::vector<VaultItemField>> fields;
    if (const auto value = reader.find("fields")) {
        fields = recordjson::readStrictList<VaultItemField>(
            value, "fields", [](const auto& row) { return VaultItemField::fromJSON(row); });
    }
    return VaultItem(id, std::move(label), provider, std::move(keychainAccount), credentialVersion,
                     vaultID, folderID, std::move(storedType), std::move(fields),
                     std::move(attachments), createdAt);
}

}  // namespace

VaultItem VaultItem::fromJSON(const json& object) {
    return decodedItem(object);
}

VaultItem VaultItem::fromJSON(const platform::QuickJSONValue& object) {
    return decodedItem(object);
}

// The reservation carries an account and a credential version beside vaultItemID, so it can be
// read without the item's own row.
json VaultItemDeletionReservation::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"vaultItemID", uuidJSON(vaultItemID)},
                   {"keychainAccount", keychainAccount},
                   {"reservedAt", dateJSON(reservedAt)}};
    putOptional(object, "credentialVersion", credentialVersion, uuidJSON);
    return object;
}

// Only credentialVersion may be absent, and no key gets a substitute value, unlike the vault and
// type of an item. The key names must stay the same as in toJSON().
VaultItemDeletionReservation VaultItemDeletionReservation::fromJSON(const json& object) {
    ObjectReader reader(object, "A vault item deletion reservation");
    VaultItemDeletionReservation reservation;
    reservation.id = reader.uuid("id");
    reservation.vaultItemID = reader.uuid("vaultItemID");
    reservation.keychainAccount = reader.text("keychainAccount");
    reservation.credentialVersion = reader.optionalUUID("credentialVersion");
    reservation.reservedAt = reader.date("reservedAt");
    return reservation;
}

// Defined here so that the field-by-field comparison is generated once rather than in
// every file that includes the header.
bool operator==(const VaultItem&, const VaultItem&) = default;

}  // namespace quorvane
