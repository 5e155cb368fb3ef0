/*
 * Describes what a vault item can be made of, turns its fields, attachments and certificate
 * summaries into JSON and back, and keeps them within limits. Fixed tables indexed by enum value
 * supply names, titles and icons. Fields the owner saves go through the validating path, which
 * throws on the first problem, while items already stored go through the repairing path, which
 * cuts, renumbers or drops instead. Both paths rebuild every field they keep through its
 * constructor, so a field ends up with either an account and version or a text. The hashes at the
 * end go with the types' equality.
 */
#include "QuorvaneCore/vault/VaultItemTypes.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/foundation/RecordQuickJSON.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

using nlohmann::json;
using platform::UUID;
namespace text = platform::text;
using namespace recordjson;

// The texts are held as std::string so that the accessors of VaultItemType can hand out references
// into the table instead of building a new string on every call.
struct TypeRow {
    std::string rawName;
    std::string title;
    std::string summary;
    std::string symbolName;
    std::vector<VaultItemFieldTemplate> fieldTemplate;
};

// The named cases' raw names, by case: every item's type is read from its name as each
// projection of the vault is built, and these compare in place, without the table.
constexpr std::array<std::string_view, 6> namedRawNames = {"apiKey", "password",    "secureNote",
                                                           "sshKey", "certificate", "custom"};

// Indexed by case; the unsupported row's raw name is never used (the carried one is).
const std::array<TypeRow, 7>& typeRows() {
    // Built once, on the first call, and kept until the program ends, so references into it stay
    // valid. The rows must keep the order of VaultItemType::Case, because the enum value is the
    // index: sshKey is 3 and reads the fourth row.
    static const std::array<TypeRow, 7> rows = {{
        {std::string(namedRawNames[0]),
         "API Key",
         "A provider token or API key, with the service it belongs to.",
         "key.fill",
         {{"Service", false, false}, {"API Key", true, false}, {"Secret", true, false}}},
        {std::string(namedRawNames[1]),
         "Password",
         "A username, a password, a site and a note.",
         "person.badge.key.fill",
         {{"Username", false, false},
          {"Password", true, false},
          {"URL", false, false},
          {"Notes", false, true}}},
        {std::string(namedRawNames[2]),
         "Secure Note",
         "A title and a note held as a protected value.",
         "doc.text.fill",
         {{"Title", false, false}, {"Note", true, true}}},
        {std::string(namedRawNames[3]),
         "SSH Key",
         "A private key, its public half and an optional passphrase.",
         "terminal.fill",
         {{"Private Key", true, true}, {"Public Key", false, true}, {"Passphrase", true, false}}},
        {std::string(namedRawNames[4]),
         "Certificate",
         "A certificate file, sealed, with its subject, issuer and expiry read at import.",
         "checkmark.seal.fill",
         {}},
        {std::string(namedRawNames[5]),
         "Custom",
         "Fields you name yourself, each marked secret or not.",
         "slider.horizontal.3",
         {}},
        {"",
         "Not supported by this version",
         "This item was written by a newer version of Quorvane.",
         "questionmark.square.dashed",
         {}},
    }};
    return rows;
}

// The index is not checked. It holds because Case has seven values, 0 to 6, and the table has
// seven rows, so a new case needs a row of its own at the same position.
const TypeRow& typeRow(VaultItemType::Case value) {
    return typeRows()[static_cast<std::size_t>(value)];
}

}  // namespace

// --- Item types ---------------------------------------------------------------

VaultItemType::VaultItemType(std::string_view rawName) : case_(unsupported) {
    // The position of the matching name becomes the case, so namedRawNames must follow the enum's
    // order. "password" matches at index 1 and gives password, while "Password" matches nothing
    // and falls through to the unsupported type.
    for (std::size_t i = 0; i < namedRawNames.size(); ++i) {
        if (namedRawNames[i] == rawName) {
            case_ = static_cast<Case>(i);
            return;
        }
    }
    // Filled only for a name without a match. Named cases leave it empty, which lets operator==
    // compare both members whatever the case.
    unsupportedName_ = std::string(rawName);
}

// For an unsupported type the reference points into this object and lives no longer than it does;
// for a named case it points into the static table.
const std::string& VaultItemType::rawName() const noexcept {
    return case_ == unsupported ? unsupportedName_ : typeRow(case_).rawName;
}

// This and the next three accessors need no branch for the unsupported case, since the last row of
// the table holds its texts and an empty template list.
const std::string& VaultItemType::title() const noexcept {
    return typeRow(case_).title;
}

const std::string& VaultItemType::summary() const noexcept {
    return typeRow(case_).summary;
}

const std::string& VaultItemType::symbolName() const noexcept {
    return typeRow(case_).symbolName;
}

// Empty for certificate, custom and unsupported, so a caller has to cope with a type that offers
// no fields to start with.
const std::vector<VaultItemFieldTemplate>& VaultItemType::fieldTemplate() const noexcept {
    return typeRow(case_).fieldTemplate;
}

const std::array<VaultItemType, 6>& VaultItemType::allCases() noexcept {
    static const std::array<VaultItemType, 6> cases = {apiKey, password,    secureNote,
                                                       sshKey, certificate, custom};
    return cases;
}

// --- Fields ---------------------------------------------------------------------

VaultItemField::VaultItemField(UUID id, std::string key, bool isSecret,
                               std::optional<std::string> keychainAccount,
                               std::optional<UUID> credentialVersion,
                               std::optional<std::string> text)
    : key(std::move(key)), isSecret(isSecret), id_(id) {
    // The parameters hide the members of the same names, so this-> is what reaches the members.
    // The values of the other kind are left unset, which is how each field starts out with only
    // what its kind may hold.
    if (isSecret) {
        this->keychainAccount = std::move(keychainAccount);
        this->credentialVersion = credentialVersion;
    } else {
        this->text = std::move(text);
    }
}

// The two kinds treat emptiness differently: an empty plain text counts as no value, but a secret
// field counts as filled as soon as an account is present, whatever its text.
bool VaultItemField::hasValue() const {
    return isSecret ? keychainAccount.has_value() : (text.has_value() && !text->empty());
}

std::string VaultItemField::maskedDisplay() const {
    if (isSecret && keychainAccount) {
        std::string bullets;
        // The number of bullets is fixed and so says nothing about the length of the protected
        // value, which is not known here anyway.
        for (int i = 0; i < 12; ++i) {
            bullets += "\u2022";
        }
        return bullets;
    }
    if (!isSecret && text && !text->empty()) {
        return *text;
    }
    return "\u2014";
}

// Optional values that are not set are left out rather than written as null. The members are
// public and can change after construction, so the choice is made from isSecret at the time of
// writing.
json VaultItemField::toJSON() const {
    json object = {{"id", uuidJSON(id_)}, {"key", key}, {"isSecret", isSecret}};
    if (isSecret) {
        if (keychainAccount) {
            object["keychainAccount"] = *keychainAccount;
        }
        if (credentialVersion) {
            object["credentialVersion"] = uuidJSON(*credentialVersion);
        }
    } else if (text) {
        // An empty text is still written, so a plain field with "" stays distinct from one that
        // has no text at all.
        object["text"] = *text;
    }
    return object;
}

namespace {

// One reading of a field for both forms its item's row may come in.
template <typename Object>
VaultItemField decodedField(const Object& object) {
    recordjson::requireObject(object, "A vault item field");
    // Only a field stored without one is given a new identifier: drawing random bytes for
    // every field read cost a system call per field of a large vault.
    const std::optional<UUID> stored = recordjson::optionalUUID(object, "id");
    UUID id = stored ? *stored : UUID::random();
    // White space around the name is dropped before the test, so a name of blanks alone also
    // becomes "Field". That is the same fallback normalize uses.
    std::string key = text::trimmed(recordjson::optionalText(object, "key").value_or(""));
    if (key.empty()) {
        key = "Field";
    }
    // A field stored without the flag is taken as secret. The constructor then drops any text
    // stored with it, and maskedDisplay cannot show that text.
    bool isSecret = true;
    if (const auto value = recordjson::find(object, "isSecret")) {
        isSecret = recordjson::readBool(*value, "isSecret");
    }
    // The account, version and text are all read whichever kind the field is, and the constructor
    // keeps only those that belong to it.
    return VaultItemField(id, std::move(key), isSecret,
                          recordjson::optionalText(object, "keychainAccount"),
                          recordjson::optionalUUID(object, "credentialVersion"),
                          recordjson::optionalText(object, "text"));
}

}  // namespace

VaultItemField VaultItemField::fromJSON(const json& object) {
    return decodedField(object);
}

VaultItemField VaultItemField::fromJSON(const platform::QuickJSONValue& object) {
    return decodedField(object);
}

// --- Attachment roles -----------------------------------------------------------

namespace {

struct RoleRow {
    std::string rawValue;
    std::string title;
    std::string symbolName;
};

// The rows must keep the order of VaultAttachmentRole, which is used as the index. The first
// column is written into stored attachments by toJSON, so changing one of these names would make
// fromJSON refuse attachments saved with the old one.
const std::array<RoleRow, 4>& roleRows() {
    static const std::array<RoleRow, 4> rows = {{
        {"image", "Image", "photo.fill"},
        {"certificate", "Certificate", "checkmark.seal.fill"},
        {"document", "Document", "doc.fill"},
        {"keyMaterial", "Key file", "key.horizontal.fill"},
    }};
    return rows;
}

}  // namespace

const std::string& rawValue(VaultAttachmentRole role) noexcept {
    return roleRows()[static_cast<std::size_t>(role)].rawValue;
}

// Exact match only: "image" gives the first role, while "Image" gives nullopt. Unlike an item
// type, an unknown role is not carried along, so the caller has to deal with the empty result.
std::optional<VaultAttachmentRole> vaultAttachmentRoleFromRawValue(std::string_view text) noexcept {
    for (std::size_t i = 0; i < roleRows().size(); ++i) {
        if (roleRows()[i].rawValue == text) {
            return static_cast<VaultAttachmentRole>(i);
        }
    }
    return std::nullopt;
}

const std::string& title(VaultAttachmentRole role) noexcept {
    return roleRows()[static_cast<std::size_t>(role)].title;
}

const std::string& symbolName(VaultAttachmentRole role) noexcept {
    return roleRows()[static_cast<std::size_t>(role)].symbolName;
}

// --- Certificate summaries ----------------------------------------------------------

CertificateSummary::Expiry CertificateSummary::expiry(platform::Date at) const {
    if (!notAfter) {
        return Expiry::unknown();
    }
    const double seconds = std::chrono::duration<double>(*notAfter - at).count();
    // The sign is removed before rounding down, so only whole elapsed periods count on either
    // side. An end 1.5 days ago gives 1; flooring -1.5 directly would give 2 days.
    const auto days = static_cast<std::int64_t>(std::floor(std::fabs(seconds) / 86'400.0));
    // An end exactly at the given moment is not negative, so it reads as expiring with 0 days, not
    // as expired.
    if (seconds < 0) {
        return Expiry::expired(days);
    }
    // The comparison uses whole days, so an end 30 days and 23 hours ahead is still 30 and reads
    // as expiring. From 31 full days on it reads as valid.
    if (days <= expiringSoonDays) {
        return Expiry::expiring(days);
    }
    return Expiry::valid(days);
}

std::string CertificateSummary::Expiry::title() const {
    // Only a count of 1 takes the singular. The count 0 has wording of its own for expired and
    // expiring, so "0 days" does not appear there.
    const std::string count = std::to_string(days) + (days == 1 ? " day" : " days");
    switch (kind) {
        case Kind::expired:
            return days == 0 ? "Expired today" : "Expired " + count + " ago";
        case Kind::expiring:
            return days == 0 ? "Expires today" : "Expires in " + count;
        case Kind::valid:
            return "Valid for " + count;
        case Kind::unknown:
            // Leaves the switch for the shared return below, which also gives the function a
            // result if kind held a value outside the enum.
            break;
    }
    return "Expiry unknown";
}

// Dates and serial number are written only when set, matching fromJSON, which requires the subject
// and issuer and takes the other three as optional.
json CertificateSummary::toJSON() const {
    json object = {{"subject", subject}, {"issuer", issuer}};
    if (notBefore) {
        object["notBefore"] = dateJSON(*notBefore);
    }
    if (notAfter) {
        object["notAfter"] = dateJSON(*notAfter);
    }
    if (serialNumber) {
        object["serialNumber"] = *serialNumber;
    }
    return object;
}

CertificateSummary CertificateSummary::fromJSON(const json& object) {
    requireObject(object, "A certificate summary");
    CertificateSummary summary;
    summary.subject = readText(require(object, "subject"), "subject");
    summary.issuer = readText(require(object, "issuer"), "issuer");
    summary.notBefore = optionalDate(object, "notBefore");
    summary.notAfter = optionalDate(object, "notAfter");
    summary.serialNumber = optionalText(object, "serialNumber");
    return summary;
}

// --- Attachments ------------------------------------------------------------------

VaultItemAttachment::VaultItemAttachment(std::string id, UUID vaultID, std::string mediaType,
                                         std::string fileName, std::int64_t byteCount,
                                         VaultAttachmentRole role,
                                         std::optional<CertificateSummary> certificate,
                                         platform::Date addedAt)
    : vaultID(vaultID),
      mediaType(std::move(mediaType)),
      fileName(std::move(fileName)),
      byteCount(byteCount),
      role(role),
      certificate(std::move(certificate)),
      addedAt(addedAt),
      id_(std::move(id)) {}

// Works on decoded scalars and not on bytes, because the full-width forms take three bytes each:
// an accepted identifier may be 64 bytes long or, written wholly in full-width characters, 192.
bool VaultItemAttachment::isWellFormedID(std::string_view id) {
    // Each accepted scalar is a character of its own, so counting scalars counts
    // characters; anything else (a combining mark included) fails the test at once.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(id.data());
    const std::size_t length = id.size();
    std::size_t offset = 0;
    std::size_t count = 0;
    while (offset < length) {
        UChar32 scalar = 0;
        // Moves offset past one scalar and yields a negative value for ill-formed UTF-8. A
        // negative value lies in none of the ranges below, so such text is refused.
        U8_NEXT(bytes, offset, length, scalar);
        const bool hexDigit =
            (scalar >= '0' && scalar <= '9') || (scalar >= 'a' && scalar <= 'f') ||
            (scalar >= 0xFF10 && scalar <= 0xFF19) || (scalar >= 0xFF41 && scalar <= 0xFF46);
        // The count rises only for an accepted character, and the scan stops at the 65th, so an
        // overlong text is not read to its end.
        if (!hexDigit || ++count > 64) {
            return false;
        }
    }
    // Catches texts that are too short, the empty one included; longer ones have already returned
    // false.
    return count == 64;
}

json VaultItemAttachment::toJSON() const {
    json object = {{"id", id_},
                   {"vaultID", uuidJSON(vaultID)},
                   {"mediaType", mediaType},
                   {"fileName", fileName},
                   {"byteCount", byteCount},
                   {"role", rawValue(role)},
                   {"addedAt", dateJSON(addedAt)}};
    if (certificate) {
        object["certificate"] = certificate->toJSON();
    }
    return object;
}

VaultItemAttachment VaultItemAttachment::fromJSON(const json& object) {
    requireObject(object, "A vault item attachment");
    // Read as plain text without testing its shape. An identifier that is not well formed gets
    // through here and is dropped later by normalize.
    std::string id = readText(require(object, "id"), "id");
    UUID vaultID = readUUID(require(object, "vaultID"), "vaultID");
    std::string mediaType = readText(require(object, "mediaType"), "mediaType");
    std::string fileName = readText(require(object, "fileName"), "fileName");
    std::int64_t byteCount = readInteger(require(object, "byteCount"), "byteCount");
    auto role = vaultAttachmentRoleFromRawValue(readText(require(object, "role"), "role"));
    if (!role) {
        // This call must not return, since role is dereferenced further down.
        fail("The key \"role\" holds a value this build does not know.");
    }
    std::optional<CertificateSummary> certificate;
    if (const json* value = find(object, "certificate")) {
        try {
            certificate = CertificateSummary::fromJSON(*value);
        } catch (const DecodingError& error) {
            // Passes the error on with the key it occurred under, so that a missing "subject" can
            // be told apart as belonging to the nested certificate.
            throw error.inside("certificate");
        }
    }
    platform::Date addedAt = readDate(require(object, "addedAt"), "addedAt");
    return VaultItemAttachment(std::move(id), vaultID, std::move(mediaType), std::move(fileName),
                               byteCount, *role, std::move(certificate), addedAt);
}

// --- Validation and normalisation ------------------------------------------------

namespace {

// Field names compare after the locale-independent lower-case mapping, as Unicode
// text under canonical equivalence.
std::string nameKey(std::string_view name) {
    // Composition comes after lower-casing, which can itself leave a letter and a separate
    // combining mark. "É" as one character and "E" followed by a combining acute accent thus give
    // the same key.
    return text::nfc(text::lowercased(name));
}

bool containsControlOtherThanTabOrLineBreak(std::string_view value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
    const std::size_t length = value.size();
    std::size_t offset = 0;
    while (offset < length) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, offset, length, scalar);
        // Ill-formed bytes are not judged here. U8_NEXT has already moved past them, so skipping
        // them cannot stall the loop.
        if (scalar < 0) {
            continue;
        }
        const auto c = static_cast<char32_t>(scalar);
        if (text::isControl(c) && c != U'\t' && !text::isLineBreak(c)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string VaultItemTypes::validatedKey(std::string_view key) {
    // Trimming comes first, so surrounding white space counts neither towards the length nor as a
    // forbidden character. "  API Key " is accepted and stored as "API Key".
    std::string name = text::trimmed(key);
    if (name.empty()) {
        throw QuorvaneError::invalidInput("A field name is required.");
    }
    if (text::graphemeCount(name) > VaultItemField::maximumKeyLength) {
        throw QuorvaneError::invalidInput("A field name may be at most 128 characters.");
    }
    if (text::containsControl(name) || text::containsLineBreak(name)) {
        throw QuorvaneError::invalidInput("A field name cannot contain control characters.");
    }
    return name;
}

std::string VaultItemTypes::validatedText(std::string_view value) {
    // Counts user-perceived characters, so an accepted text can take up many more than 4096 bytes.
    if (text::graphemeCount(value) > VaultItemField::maximumTextLength) {
        throw QuorvaneError::invalidInput(
            "A field that is not marked secret may be at most 4096 characters. Mark it secret, "
            "or attach it as a file.");
    }
    if (containsControlOtherThanTabOrLineBreak(value)) {
        throw QuorvaneError::invalidInput("A field value cannot contain control characters.");
    }
    return std::string(value);
}

std::vector<VaultItemField> VaultItemTypes::validatedFields(
    const std::vector<VaultItemField>& fields) {
    if (fields.size() > VaultItemField::maximumFieldsPerItem) {
        throw QuorvaneError::invalidInput("An item may hold at most 32 fields.");
    }
    std::unordered_set<std::string> names;
    std::unordered_set<UUID> ids;
    std::vector<VaultItemField> result;
    result.reserve(fields.size());
    for (const auto& field : fields) {
        std::string name = validatedKey(field.key);
        // The set holds folded keys while the field keeps the spelling it was given. "API Key" and
        // "api key" share one key, so the second is refused, and the message quotes the second
        // spelling.
        if (!names.insert(nameKey(name)).second) {
            throw QuorvaneError::invalidInput("Two fields are both called " + name +
                                              ". Field names must differ.");
        }
        if (!ids.insert(field.id()).second) {
            throw QuorvaneError::invalidInput("Two fields share an identifier.");
        }
        // Building the field anew drops leftovers of the other kind, such as the text of a field
        // that was switched to secret after it was built.
        if (field.isSecret) {
            result.push_back(VaultItemField::secret(
                field.id(), std::move(name), field.keychainAccount, field.credentialVersion));
        } else {
            // A missing text stays missing and is not turned into an empty one.
            std::optional<std::string> value;
            if (field.text) {
                value = validatedText(*field.text);
            }
            result.push_back(VaultItemField::plain(field.id(), std::move(name), std::move(value)));
        }
    }
    return result;
}

void VaultItemTypes::normalize(VaultItem& item) {
    // An item holds few fields, so names and identifiers already taken are kept in short
    // lists: searching them costs less than the sets' allocations, for every item of a
    // crowded vault.
    std::vector<VaultItemField> fields;
    fields.reserve(std::min(item.fields.size(), VaultItemField::maximumFieldsPerItem));
    std::vector<std::string> names;
    std::vector<UUID> ids;
    const auto nameTaken = [&](const std::string& key) {
        return std::find(names.begin(), names.end(), key) != names.end();
    };
    for (auto& stored : item.fields) {
        // Fields are taken in stored order, so the ones past the first 32 are those dropped.
        if (fields.size() == VaultItemField::maximumFieldsPerItem) {
            break;
        }
        const std::string trimmedKey = text::trimmed(stored.key);
        // The cut is trimmed again so that a name never ends in white space: the next
        // load would trim it and rename the field once more.
        std::string name =
            trimmedKey.empty()
                ? std::string("Field")
                : text::trimmed(text::graphemePrefix(trimmedKey, VaultItemField::maximumKeyLength));
        std::string key = nameKey(name);
        // Names are compared by folded key and the first holder keeps its name. "Note", "note" and
        // "NOTE" become "Note", "note 2" and "NOTE 3", since "NOTE 2" folds to a key already
        // taken. The search ends because the list of taken names is short and finite.
        if (nameTaken(key)) {
            // Numbered from the cut name, so a long name that collides keeps the same
            // number on every later load.
            for (std::size_t n = 2;; ++n) {
                std::string candidate = name + " " + std::to_string(n);
                std::string candidateKey = nameKey(candidate);
                if (!nameTaken(candidateKey)) {
                    name = std::move(candidate);
                    key = std::move(candidateKey);
                    break;
                }
            }
        }
        // The key of the final name is recorded, number included, so later fields are checked
        // against it. "Note", "Note", "Note 2" end as "Note", "Note 2", "Note 2 2".
        names.push_back(std::move(key));

        UUID id = stored.id();
        // The first field with an identifier keeps it and a later one gets a random one. That new
        // identifier differs on each run until the repaired item is saved.
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
            id = UUID::random();
        }
        ids.push_back(id);

        // The stored fields are replaced below, so their texts move into the repaired ones.
        if (stored.isSecret) {
            fields.push_back(VaultItemField::secret(
                id, std::move(name), std::move(stored.keychainAccount), stored.credentialVersion));
        } else {
            std::optional<std::string> value = std::move(stored.text);
            if (value && value->size() > VaultItemField::maximumTextLength) {
                // Only a text of more bytes than the limit can have more characters.
                *value = text::graphemePrefix(*value, VaultItemField::maximumTextLength);
            }
            fields.push_back(VaultItemField::plain(id, std::move(name), std::move(value)));
        }
    }

    bool ownAccountSeen = false;
    for (auto& field : fields) {
        // An empty optional never equals a string, so plain fields and secret fields without an
        // account are passed over.
        if (field.keychainAccount != item.keychainAccount) {
            continue;
        }
        // The item's own version wins over the one stored in the field, so the two cannot disagree
        // about the same account.
        if (!ownAccountSeen) {
            field.credentialVersion = item.credentialVersion;
            ownAccountSeen = true;
        } else {
            // A further field naming the same account stays in the item as a secret field without
            // a value: hasValue turns false and maskedDisplay shows the dash.
            field.keychainAccount.reset();
            field.credentialVersion.reset();
        }
    }

    std::vector<VaultItemAttachment> attachments;
    std::vector<std::string> attachmentIDs;
    for (const auto& stored : item.attachments) {
        // The limit counts attachments kept, so malformed or repeated ones skipped below do not
        // use up a place.
        if (attachments.size() == VaultItemAttachment::maximumPerItem) {
            break;
        }
        if (!stored.isWellFormed() || std::find(attachmentIDs.begin(), attachmentIDs.end(),
                                                stored.id()) != attachmentIDs.end()) {
            continue;
        }
        attachmentIDs.push_back(stored.id());
        VaultItemAttachment attachment = stored;
        // A summary stored under any other role is discarded, keeping the rule that only the
        // certificate role has one.
        if (attachment.role != VaultAttachmentRole::certificate) {
            attachment.certificate.reset();
        }
        attachment.fileName =
            text::graphemePrefix(attachment.fileName, VaultItemAttachment::maximumFileNameLength);
        attachments.push_back(std::move(attachment));
    }
    // The item's lists are replaced only now. Accounts and texts were moved out of the old fields
    // above, so those must not be read after the first loop.
    item.fields = std::move(fields);
    item.attachments = std::move(attachments);
}

std::vector<std::string> VaultItemTypes::keychainAccounts(const VaultItem& item) {
    std::vector<std::string> accounts;
    // The item's own account is listed only when a secret field holds it. An item whose fields no
    // longer name it yields just the other accounts.
    if (item.hasProtectedValue()) {
        accounts.push_back(item.keychainAccount);
    }
    for (const auto& field : item.fields) {
        // Leaves out the item's own account, which would otherwise be listed twice. With own
        // account A and fields holding A, B and C the result is A, B, C.
        if (field.keychainAccount && *field.keychainAccount != item.keychainAccount) {
            accounts.push_back(*field.keychainAccount);
        }
    }
    return accounts;
}

std::set<std::string> VaultItemTypes::referencedAttachmentIDs(const UUID& vaultID,
                                                              const QuorvaneMetadata& document) {
    // Being a set, it names a file once even when several items refer to it.
    std::set<std::string> referenced;
    for (const auto& item : document.vaultItems) {
        for (const auto& attachment : item.attachments) {
            // The item's own vaultID plays no part, so an attachment counts under the vault it
            // names even if its item belongs to another.
            if (attachment.vaultID == vaultID) {
                referenced.insert(attachment.id());
            }
        }
    }
    return referenced;
}

}  // namespace quorvane

// --- Hashing ----------------------------------------------------------------------

std::size_t std::hash<quorvane::VaultItemType>::operator()(
    const quorvane::VaultItemType& type) const noexcept {
    std::size_t seed = std::hash<int>{}(static_cast<int>(type.value()));
    // For an unsupported type the carried name is mixed in, so two different unknown names, which
    // operator== tells apart, usually hash apart too.
    quorvane::recordjson::hashCombine(seed, std::hash<std::string>{}(type.rawName()));
    return seed;
}

std::size_t std::hash<quorvane::VaultItemFieldTemplate>::operator()(
    const quorvane::VaultItemFieldTemplate& fieldTemplate) const noexcept {
    std::size_t seed = std::hash<std::string>{}(fieldTemplate.key);
    quorvane::recordjson::hashCombine(seed, fieldTemplate.isSecret ? 1 : 2);
    quorvane::recordjson::hashCombine(seed, fieldTemplate.isMultiline ? 1 : 2);
    return seed;
}

std::size_t std::hash<quorvane::VaultItemField>::operator()(
    const quorvane::VaultItemField& field) const noexcept {
    using quorvane::recordjson::hashCombine;
    std::size_t seed = std::hash<quorvane::platform::UUID>{}(field.id());
    hashCombine(seed, std::hash<std::string>{}(field.key));
    hashCombine(seed, field.isSecret ? 1 : 2);
    // Adding 1 keeps a present value whose hash is 0 apart from an absent one. The version and
    // text below are treated the same way.
    hashCombine(seed,
                field.keychainAccount ? std::hash<std::string>{}(*field.keychainAccount) + 1 : 0);
    hashCombine(seed, field.credentialVersion
                          ? std::hash<quorvane::platform::UUID>{}(*field.credentialVersion) + 1
                          : 0);
    hashCombine(seed, field.text ? std::hash<std::string>{}(*field.text) + 1 : 0);
    return seed;
}

std::size_t std::hash<quorvane::VaultItemAttachment>::operator()(
    const quorvane::VaultItemAttachment& attachment) const noexcept {
    using quorvane::recordjson::hashCombine;
    std::size_t seed = std::hash<std::string>{}(attachment.id());
    hashCombine(seed, std::hash<quorvane::platform::UUID>{}(attachment.vaultID));
    hashCombine(seed, std::hash<std::string>{}(attachment.mediaType));
    hashCombine(seed, std::hash<std::string>{}(attachment.fileName));
    hashCombine(seed, std::hash<std::int64_t>{}(attachment.byteCount));
    hashCombine(seed, std::hash<int>{}(static_cast<int>(attachment.role)));
    // Only the presence of a summary is mixed in. Attachments that differ just in the summary's
    // contents share a hash, which is allowed, and operator== still tells them apart.
    hashCombine(seed, attachment.certificate ? 1 : 0);
    hashCombine(seed, std::hash<std::int64_t>{}(attachment.addedAt.time_since_epoch().count()));
    return seed;
}
