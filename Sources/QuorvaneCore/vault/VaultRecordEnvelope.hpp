#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/OwnerFacingError.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

namespace vault_record_detail {

// Every multiple of 65,536 from 65,536 to `largest`, after the given small buckets.
template <std::size_t Small, std::size_t Count>
constexpr std::array<std::size_t, Count> bucketsWithSteps(
    const std::array<std::size_t, Small>& small) {
    std::array<std::size_t, Count> out{};
    for (std::size_t index = 0; index < Small; ++index) {
        out[index] = small[index];
    }
    for (std::size_t index = Small; index < Count; ++index) {
        out[index] = (index - Small + 1) * 65'536;
    }
    return out;
}

inline constexpr std::array<std::size_t, 4> metadataBuckets{256, 1'024, 4'096, 16'384};
inline constexpr auto vaultBuckets = bucketsWithSteps<4, 132>(metadataBuckets);
inline constexpr std::array<std::size_t, 7> valueBuckets{256,    1'024,   4'096,    16'384,
                                                         65'536, 262'144, 1'048'576};
inline constexpr auto blobBuckets = bucketsWithSteps<0, 160>(std::array<std::size_t, 0>{});

}  // namespace vault_record_detail

// How big a record may be and which padded sizes it may take. Padding a record up to
// one of a few fixed sizes hides its exact length from whoever carries it.
struct VaultRecordSizeClass {
    enum Value : std::uint8_t { metadata, vault, value, blob };
    static constexpr std::size_t caseCount = 4;

    constexpr VaultRecordSizeClass() noexcept = default;
    constexpr VaultRecordSizeClass(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }

    // "metadata", "vault", "value" or "blob".
    const std::string& rawValue() const noexcept;
    static std::optional<VaultRecordSizeClass> from(std::string_view rawValue) noexcept;

    // The permitted padded sizes in bytes, ascending.
    constexpr std::span<const std::size_t> buckets() const noexcept {
        switch (value_) {
            case metadata:
                return vault_record_detail::metadataBuckets;
            case vault:
                return vault_record_detail::vaultBuckets;
            case value:
                return vault_record_detail::valueBuckets;
            case blob:
                return vault_record_detail::blobBuckets;
        }
        return {};
    }
    // The smallest bucket of at least `byteCount` bytes; absent above the largest.
    constexpr std::optional<std::size_t> bucket(std::size_t byteCount) const noexcept {
        for (std::size_t size : buckets()) {
            if (size >= byteCount) {
                return size;
            }
        }
        return std::nullopt;
    }
    constexpr std::size_t largestBucket() const noexcept { return buckets().back(); }

  private:
    Value value_ = metadata;
};

// The kind of one vault record. The raw value enters the authenticated data and the
// wire identifier, so it is part of the format.
struct VaultRecordKind {
    enum Value : std::uint8_t { vault, folder, item, value, blob, tomb };
    static constexpr std::size_t caseCount = 6;

    constexpr VaultRecordKind() noexcept = default;
    constexpr VaultRecordKind(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }

    // The name of the case, as "folder".
    const std::string& rawValue() const noexcept;
    // Exact, case-sensitive match against the six raw values.
    static std::optional<VaultRecordKind> from(std::string_view rawValue) noexcept;
    // Every kind in declaration order.
    static const std::array<VaultRecordKind, caseCount>& allCases() noexcept;

    constexpr VaultRecordSizeClass sizeClass() const noexcept {
        switch (value_) {
            case vault:
                return VaultRecordSizeClass::vault;
            case value:
                return VaultRecordSizeClass::value;
            case blob:
                return VaultRecordSizeClass::blob;
            case folder:
            case item:
            case tomb:
                break;
        }
        return VaultRecordSizeClass::metadata;
    }
    // Whether this release writes the kind: every kind but the deletion marker.
    constexpr bool isSliceA() const noexcept { return value_ != tomb; }

  private:
    Value value_ = vault;
};

inline const std::string& rawValue(VaultRecordKind kind) noexcept {
    return kind.rawValue();
}
inline const std::string& rawValue(VaultRecordSizeClass sizeClass) noexcept {
    return sizeClass.rawValue();
}

// JSON: the raw value. Any other value throws DecodingError.
void to_json(nlohmann::json& json, VaultRecordKind kind);
void from_json(const nlohmann::json& json, VaultRecordKind& kind);

// The logical record a sealed record carries. It never travels in the clear: it enters
// the authenticated data, and the wire identifier is a keyed digest of it.
struct VaultRecordSubject {
    VaultRecordKind kind;
    std::string recordID;

    // The record identifier of these three is the UUID in lower case.
    static VaultRecordSubject vault(const platform::UUID& id);
    static VaultRecordSubject folder(const platform::UUID& id);
    static VaultRecordSubject item(const platform::UUID& id);
    // The identifier is kept exactly as given.
    static VaultRecordSubject blob(std::string id);
    // "<account in lower case>|<version in lower case or none>".
    static VaultRecordSubject value(std::string_view keychainAccount,
                                    const std::optional<platform::UUID>& credentialVersion);

    friend bool operator==(const VaultRecordSubject&, const VaultRecordSubject&) = default;
};

// JSON: {"kind": raw value, "recordID": text}. Reading anything else throws
// DecodingError.
void to_json(nlohmann::json& json, const VaultRecordSubject& subject);
void from_json(const nlohmann::json& json, VaultRecordSubject& subject);

// One sealed record as it is filed and relayed.
struct VaultSealedRecord {
    std::string wireID;
    std::int64_t revision = 0;
    std::int64_t keyGeneration = 0;
    // nonce (12) ‖ ciphertext of the padded plaintext (bucket) ‖ tag (16).
    platform::Bytes sealed;

    std::size_t byteCount() const noexcept { return sealed.size(); }

    friend bool operator==(const VaultSealedRecord&, const VaultSealedRecord&) = default;
};

// JSON: exactly "wireID", "revision", "keyGeneration" and "sealed" (standard base64).
// Reading checks only those keys and their types; anything else throws DecodingError.
void to_json(nlohmann::json& json, const VaultSealedRecord& record);
void from_json(const nlohmann::json& json, VaultSealedRecord& record);

// The error of sealing and opening records. Its description is a sentence for the owner
// that never holds plaintext or key bytes and shows identifiers only shortened. The owner
// sentence is the same, except that it shows no text offered as a wire identifier that
// is not one: malformedWireID leaves it out, and so does authenticationFailed for a
// record whose identifier is not well formed.
class VaultRecordError : public OwnerFacingError {
  public:
    enum class Case { sliceCKind, overBucket, malformedWireID, authenticationFailed, storage };

    static VaultRecordError sliceCKind(VaultRecordKind kind);
    static VaultRecordError overBucket(VaultRecordKind kind, std::int64_t bytes);
    static VaultRecordError malformedWireID(std::string text);
    static VaultRecordError authenticationFailed(std::string wireID, std::int64_t revision);
    static VaultRecordError storage(std::string message);

    Case errorCase() const noexcept { return case_; }
    // The kind of sliceCKind and overBucket.
    VaultRecordKind kind() const noexcept { return kind_; }
    // The byte count of overBucket, the revision of authenticationFailed.
    std::int64_t number() const noexcept { return number_; }
    // The identifier of malformedWireID and authenticationFailed, the message of storage.
    const std::string& text() const noexcept { return text_; }

    const std::string& errorDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const VaultRecordError& a, const VaultRecordError& b) noexcept {
        return a.case_ == b.case_ && a.kind_ == b.kind_ && a.number_ == b.number_ &&
               a.text_ == b.text_;
    }

  private:
    VaultRecordError(Case errorCase, VaultRecordKind kind, std::int64_t number, std::string text);

    Case case_;
    VaultRecordKind kind_;
    std::int64_t number_;
    std::string text_;
    std::string description_;
};

// The authenticated data of a sealed record: the canonical encoding of the domain tag,
// the field count and six fields. The reader rebuilds it from what it expects to open,
// so a record moved to another account, vault, subject, generation or revision fails.
struct VaultRecordAAD {
    VaultRecordAAD() = delete;

    static constexpr std::string_view domain = "quorvane.vault.record.v2";

    static std::vector<std::string> fields(std::string_view accountSubject,
                                           const platform::UUID& vaultID,
                                           const VaultRecordSubject& subject,
                                           std::int64_t keyGeneration, std::int64_t revision);
    static platform::Bytes encode(std::string_view accountSubject, const platform::UUID& vaultID,
                                  const VaultRecordSubject& subject, std::int64_t keyGeneration,
                                  std::int64_t revision);
};

// The opaque name a record travels under: the first 16 bytes of HMAC-SHA-256, keyed with
// the identity key, over the domain tag, the kind and the record identifier (no framing),
// in lower-case hexadecimal. Devices that hold the key agree on it without exchanging
// the subject.
struct VaultWireID {
    VaultWireID() = delete;

    static constexpr std::string_view domain = "quorvane.vault.wireid.v1";

    static std::string compute(const VaultSecret& identityKey, const VaultRecordSubject& subject);
    // Exactly 32 characters, each 0-9 or a-f. Upper case is refused.
    static bool isWellFormed(std::string_view text) noexcept;
};

// Sealing and opening one record: a length-framed plaintext padded to its size bucket,
// encrypted with AES-256-GCM under a fresh nonce and the record's authenticated data.
// Every intermediate copy of the plaintext is wiped before these functions return.
struct VaultRecordEnvelope {
    VaultRecordEnvelope() = delete;

    // nonce + tag: what an envelope adds to its bucket.
    static constexpr std::size_t overheadBytes = 28;

    // The key is the vault content key (32 bytes). The wire identifier is computed by the
    // caller with VaultWireID::compute; only its form is checked here.
    static VaultSealedRecord seal(const VaultSecret& plaintext, const VaultSecret& key,
                                  std::string_view accountSubject, const platform::UUID& vaultID,
                                  const VaultRecordSubject& subject, std::int64_t keyGeneration,
                                  std::int64_t revision, const std::string& wireID);

    // Any failure (short envelope, wrong key, other authenticated data, altered bytes,
    // bad padding frame) is the one authenticationFailed error. The wire identifier is
    // not compared with the subject.
    static VaultSecret open(const VaultSealedRecord& record, const VaultSecret& key,
                            std::string_view accountSubject, const platform::UUID& vaultID,
                            const VaultRecordSubject& subject);

    // The 4-byte big-endian length, the plaintext and zeros up to the class's bucket;
    // throws overBucket carrying the plaintext's own length.
    static VaultSecret pad(platform::ByteView plaintext, VaultRecordSizeClass sizeClass,
                           VaultRecordKind kind);
    // The framed plaintext back; the padding bytes are not inspected. Throws storage.
    static VaultSecret unpad(platform::ByteView padded);
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::VaultRecordSubject> {
    std::size_t operator()(const quorvane::VaultRecordSubject& subject) const noexcept;
};
