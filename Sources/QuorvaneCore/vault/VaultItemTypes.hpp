#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/QuickJSON.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

struct QuorvaneMetadata;
struct VaultItem;

// ---------------------------------------------------------------------------
// Item types and their field templates
// ---------------------------------------------------------------------------

// One default field that a new item of a type starts with.
struct VaultItemFieldTemplate {
    std::string key;
    bool isSecret = false;
    // A hint for the editor only; never stored with the item.
    bool isMultiline = false;

    VaultItemFieldTemplate(std::string key, bool isSecret, bool isMultiline)
        : key(std::move(key)), isSecret(isSecret), isMultiline(isMultiline) {}

    friend bool operator==(const VaultItemFieldTemplate&, const VaultItemFieldTemplate&) = default;
};

// What kind of secret an item holds. A raw name this build does not know becomes the
// unsupported type, which carries the name and gives it back unchanged, so a type
// written by a newer version survives being read and saved here.
class VaultItemType {
  public:
    enum Case : std::uint8_t {
        apiKey,
        password,
        secureNote,
        sshKey,
        certificate,
        custom,
        unsupported,
    };

    // A named case; `unsupported` given this way carries the empty name.
    constexpr VaultItemType(Case value) noexcept : case_(value) {}
    // Exact, case-sensitive match of the six raw names, no trimming; anything else is
    // unsupported carrying the text. Never fails.
    explicit VaultItemType(std::string_view rawName);

    Case value() const noexcept { return case_; }
    // The raw name of a named case, or the carried name.
    const std::string& rawName() const noexcept;
    const std::string& title() const noexcept;
    const std::string& summary() const noexcept;
    // The name of a system symbol the views draw as the type's icon.
    const std::string& symbolName() const noexcept;
    bool isSupported() const noexcept { return case_ != unsupported; }
    // Only a certificate's contents are a sealed file instead of fields.
    bool expectsAttachment() const noexcept { return case_ == certificate; }
    // The fields a new item of this type starts with, in the order they are offered.
    const std::vector<VaultItemFieldTemplate>& fieldTemplate() const noexcept;

    // The six named types, apiKey first and custom last; never unsupported.
    static const std::array<VaultItemType, 6>& allCases() noexcept;

    friend bool operator==(const VaultItemType& a, const VaultItemType& b) {
        return a.case_ == b.case_ && a.unsupportedName_ == b.unsupportedName_;
    }

  private:
    Case case_;
    std::string unsupportedName_;
};

// ---------------------------------------------------------------------------
// Fields, attachments and certificate summaries
// ---------------------------------------------------------------------------

// One named field of an item. A secret field's value is a protected value in the
// keychain, named by `keychainAccount`; a plain field holds its `text` here. A secret
// field never holds text and a plain field never holds an account or version.
class VaultItemField {
  public:
    // Characters (user-perceived) of a field name and of a plain value.
    static constexpr std::size_t maximumKeyLength = 128;
    static constexpr std::size_t maximumTextLength = 4096;
    static constexpr std::size_t maximumFieldsPerItem = 32;

    // A secret field keeps the account and version and drops the text; a plain field
    // keeps the text and drops the account and version.
    VaultItemField(platform::UUID id, std::string key, bool isSecret,
                   std::optional<std::string> keychainAccount,
                   std::optional<platform::UUID> credentialVersion,
                   std::optional<std::string> text);

    static VaultItemField secret(platform::UUID id, std::string key,
                                 std::optional<std::string> keychainAccount,
                                 std::optional<platform::UUID> credentialVersion = std::nullopt) {
        return VaultItemField(id, std::move(key), true, std::move(keychainAccount),
                              credentialVersion, std::nullopt);
    }
    static VaultItemField plain(platform::UUID id, std::string key,
                                std::optional<std::string> text) {
        return VaultItemField(id, std::move(key), false, std::nullopt, std::nullopt,
                              std::move(text));
    }

    // The field's identity within its item; fixed when the field is built.
    const platform::UUID& id() const noexcept { return id_; }

    std::string key;
    bool isSecret = true;
    std::optional<std::string> keychainAccount;
    std::optional<platform::UUID> credentialVersion;
    std::optional<std::string> text;

    // A secret field with an account, or a plain field with non-empty text.
    bool hasValue() const;
    // What a field card shows before any reveal: twelve bullets for a secret field
    // with an account, the text of a plain field with text, else an em dash.
    std::string maskedDisplay() const;

    // Written with the same exclusivity the constructor applies, so a field that was
    // changed into a secret one never writes its old text into the document.
    nlohmann::json toJSON() const;
    // Every key optional (null counts as absent): a new id, the name "Field", secret.
    static VaultItemField fromJSON(const nlohmann::json& object);
    // The same reading of a field whose item's row a QuickJSONReader read.
    static VaultItemField fromJSON(const platform::QuickJSONValue& object);

    friend bool operator==(const VaultItemField&, const VaultItemField&) = default;

  private:
    platform::UUID id_;
};

enum class VaultAttachmentRole { image, certificate, document, keyMaterial };
const std::string& rawValue(VaultAttachmentRole role) noexcept;
std::optional<VaultAttachmentRole> vaultAttachmentRoleFromRawValue(std::string_view text) noexcept;
const std::string& title(VaultAttachmentRole role) noexcept;
const std::string& symbolName(VaultAttachmentRole role) noexcept;
inline constexpr std::array<VaultAttachmentRole, 4> allVaultAttachmentRoles = {
    VaultAttachmentRole::image, VaultAttachmentRole::certificate, VaultAttachmentRole::document,
    VaultAttachmentRole::keyMaterial};

// What was read from a certificate file when it was added.
struct CertificateSummary {
    // An end of validity at most this many days ahead reads as expiring.
    static constexpr std::int64_t expiringSoonDays = 30;

    // The validity of a certificate at one moment, in whole periods of 86,400 seconds.
    struct Expiry {
        enum class Kind { expired, expiring, valid, unknown };
        Kind kind = Kind::unknown;
        // Days ago for an expired certificate, days ahead otherwise; 0 when unknown.
        std::int64_t days = 0;

        static Expiry expired(std::int64_t daysAgo) { return {Kind::expired, daysAgo}; }
        static Expiry expiring(std::int64_t inDays) { return {Kind::expiring, inDays}; }
        static Expiry valid(std::int64_t inDays) { return {Kind::valid, inDays}; }
        static Expiry unknown() { return {Kind::unknown, 0}; }

        // "Expired 3 days ago", "Expires today", "Valid for 31 days", "Expiry unknown".
        std::string title() const;

        friend bool operator==(const Expiry&, const Expiry&) = default;
    };

    std::string subject;
    std::string issuer;
    std::optional<platform::Date> notBefore;
    std::optional<platform::Date> notAfter;
    std::optional<std::string> serialNumber;

    // Only `notAfter` is consulted.
    Expiry expiry(platform::Date at) const;

    nlohmann::json toJSON() const;
    static CertificateSummary fromJSON(const nlohmann::json& object);

    friend bool operator==(const CertificateSummary&, const CertificateSummary&) = default;
};

// The value-free description of one sealed file attached to an item.
class VaultItemAttachment {
  public:
    static constexpr std::size_t maximumPerItem = 8;
    // Characters (user-perceived) of a file name.
    static constexpr std::size_t maximumFileNameLength = 128;

    VaultItemAttachment(std::string id, platform::UUID vaultID, std::string mediaType,
                        std::string fileName, std::int64_t byteCount, VaultAttachmentRole role,
                        std::optional<CertificateSummary> certificate, platform::Date addedAt);

    // The sealed file's identifier; fixed when the description is built.
    const std::string& id() const noexcept { return id_; }

    platform::UUID vaultID;
    std::string mediaType;
    std::string fileName;
    std::int64_t byteCount = 0;
    VaultAttachmentRole role = VaultAttachmentRole::document;
    // Meaningful only for the certificate role.
    std::optional<CertificateSummary> certificate;
    platform::Date addedAt;

    // Exactly 64 characters, each a digit or a lower-case "a" to "f" (their full-width
    // forms counting as well).
    static bool isWellFormedID(std::string_view id);
    bool isWellFormed() const { return isWellFormedID(id_); }

    nlohmann::json toJSON() const;
    // Every key required except "certificate"; a role outside the table fails.
    static VaultItemAttachment fromJSON(const nlohmann::json& object);

    friend bool operator==(const VaultItemAttachment&, const VaultItemAttachment&) = default;

  private:
    std::string id_;
};

// ---------------------------------------------------------------------------
// Field validation and normalisation
// ---------------------------------------------------------------------------

// Checks of the fields an owner saves, which refuse with a sentence saying what to
// change (QuorvaneError::invalidInput) and change nothing; and the lenient repair of
// stored items, which never refuses.
struct VaultItemTypes {
    VaultItemTypes() = delete;

    // The trimmed name, refused when empty, longer than 128 characters or holding a
    // control character or line break.
    static std::string validatedKey(std::string_view key);
    // The value unchanged (not trimmed), refused when longer than 4096 characters or
    // holding a control character other than a tab or line break.
    static std::string validatedText(std::string_view text);
    // The list to store: at most 32 fields, validated names that differ ignoring case,
    // distinct identifiers, and each field's exclusivity applied.
    static std::vector<VaultItemField> validatedFields(const std::vector<VaultItemField>& fields);

    // Brings a stored item back within the limits: names trimmed, cut and numbered
    // apart, identifiers made distinct, texts cut, at most 32 fields; the item's own
    // account held by one field only; at most 8 well-formed, distinct attachments.
    static void normalize(VaultItem& item);

    // Every keychain account the item owns: its own (when it has a protected value),
    // then each field's other accounts, in order and without merging.
    static std::vector<std::string> keychainAccounts(const VaultItem& item);
    // The sealed files that items still reference under a vault, judged by each
    // attachment's own vault.
    static std::set<std::string> referencedAttachmentIDs(const platform::UUID& vaultID,
                                                         const QuorvaneMetadata& document);
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::VaultItemType> {
    std::size_t operator()(const quorvane::VaultItemType& type) const noexcept;
};

template <>
struct std::hash<quorvane::VaultItemFieldTemplate> {
    std::size_t operator()(const quorvane::VaultItemFieldTemplate& fieldTemplate) const noexcept;
};

template <>
struct std::hash<quorvane::VaultItemField> {
    std::size_t operator()(const quorvane::VaultItemField& field) const noexcept;
};

template <>
struct std::hash<quorvane::VaultItemAttachment> {
    std::size_t operator()(const quorvane::VaultItemAttachment& attachment) const noexcept;
};
