/*
 * Turns a vault record's plaintext into a sealed record and back. Sealing puts a length in front
 * of the plaintext, pads the frame to a size bucket and encrypts it with AES-GCM; opening
 * decrypts, then cuts the plaintext out of the frame. The authenticated data ties the ciphertext
 * to its account, vault, subject, key generation and revision, so opening needs the same values
 * that sealing used. Subjects also feed the keyed wire identifier, which is computed separately
 * and handed to the seal step. Failures become VaultRecordError, with one wording for the owner
 * and one for the description, while malformed JSON raises DecodingError.
 */
#include "QuorvaneCore/vault/VaultRecordEnvelope.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordHash.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

namespace crypto = platform::crypto;
using platform::Bytes;
using platform::ByteView;

// The plaintext length stands in front of the plaintext as four bytes, most significant first.
// padFrame and unpadView must agree on this layout.
constexpr std::size_t frameBytes = 4;

// A scratch copy of plaintext that is wiped however the scope is left.
class WipedBuffer {
  public:
    // The zero fill matters: whatever padFrame does not overwrite becomes the padding.
    explicit WipedBuffer(std::size_t size) : bytes_(size, 0) {}
    // Takes over the vector's storage instead of copying it, so no second plaintext buffer is left
    // unwiped.
    explicit WipedBuffer(Bytes&& bytes) noexcept : bytes_(std::move(bytes)) {}
    // A moved-from vector is left empty, so only one holder ever wipes the bytes.
    WipedBuffer(WipedBuffer&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    ~WipedBuffer() { SecretMemory::zero(bytes_.data(), bytes_.size()); }

    WipedBuffer(const WipedBuffer&) = delete;
    // Assignment would let the vector release its old storage before the destructor could wipe it.
    WipedBuffer& operator=(const WipedBuffer&) = delete;

    std::uint8_t* data() noexcept { return bytes_.data(); }
    // The view points into this buffer and must not outlive it.
    ByteView view() const noexcept { return bytes_; }

  private:
    Bytes bytes_;
};

// The padded frame, written straight into wiped scratch memory.
WipedBuffer padFrame(ByteView plaintext, VaultRecordSizeClass sizeClass, VaultRecordKind kind) {
    // The bucket has to hold the length field too, so 100 bytes of plaintext ask for a bucket of
    // 104. The comparison comes first because length + frameBytes could otherwise wrap round to a
    // small number and pick a bucket too small for the copy below.
    const std::size_t length = plaintext.size();
    auto bucket = length <= std::numeric_limits<std::size_t>::max() - frameBytes
                      ? sizeClass.bucket(length + frameBytes)
                      : std::nullopt;
    // Empty both when the sum would overflow and when the size class offers no bucket. The error
    // carries the plaintext length without the four frame bytes.
    if (!bucket) {
        throw VaultRecordError::overBucket(kind, static_cast<std::int64_t>(length));
    }
    // Every bucket is far below 2^32, so the length fits its 32-bit field.
    WipedBuffer padded(*bucket);
    std::uint8_t* out = padded.data();
    // A length of 300 is written as the bytes 0, 0, 1, 44, since 1 * 256 + 44 = 300.
    out[0] = static_cast<std::uint8_t>(length >> 24);
    out[1] = static_cast<std::uint8_t>(length >> 16);
    out[2] = static_cast<std::uint8_t>(length >> 8);
    out[3] = static_cast<std::uint8_t>(length);
    std::copy(plaintext.begin(), plaintext.end(), out + frameBytes);
    return padded;
}

// The framed plaintext inside `padded`, without copying it.
ByteView unpadView(ByteView padded) {
    // This has to come first: the length is read from the first four bytes, and the subtraction
    // further down would wrap below zero on a shorter input.
    if (padded.size() < frameBytes) {
        throw VaultRecordError::storage("A sealed record's padding frame is truncated.");
    }
    const std::size_t length = (std::size_t{padded[0]} << 24) | (std::size_t{padded[1]} << 16) |
                               (std::size_t{padded[2]} << 8) | std::size_t{padded[3]};
    // The declared length may be smaller than the rest of the frame, because padding follows it,
    // but not larger. A 16-byte frame carries 12 bytes at most, so a declared 13 is refused.
    if (padded.size() - frameBytes < length) {
        throw VaultRecordError::storage("A sealed record declares more plaintext than it carries.");
    }
    // A length of zero gives an empty view. The result points into padded, so the caller has to
    // keep that buffer alive while using it.
    return padded.subspan(frameBytes, length);
}

// The description of a case, or with `forOwner` its owner sentence.
std::string describe(VaultRecordError::Case errorCase, VaultRecordKind kind, std::int64_t number,
                     const std::string& text, bool forOwner) {
    using Case = VaultRecordError::Case;
    // The owner sentence leaves the rejected text out, while the description below quotes the
    // start of it.
    if (forOwner && errorCase == Case::malformedWireID) {
        return "That is not a record identifier.";
    }
    // The identifier is shown to the owner only if it has the form of a wire identifier; otherwise
    // the sentence names just the revision.
    if (forOwner && errorCase == Case::authenticationFailed && !VaultWireID::isWellFormed(text)) {
        return "A sealed record did not open (revision " + std::to_string(number) + ").";
    }
    switch (errorCase) {
        case Case::sliceCKind:
            // Such a record would carry a deletion to the owner's other devices; nothing
            // carries one, so a deletion stays on this computer.
            return "Quorvane writes no " + kind.rawValue() +
                   " record: a deletion stays on this computer and is not synced to other "
                   "devices.";
        case Case::overBucket:
            return "A " + kind.rawValue() + " record of " + std::to_string(number) +
                   " bytes is larger than any size bucket this format defines.";
        case Case::malformedWireID:
            // The text failed the format check and may have any length, so at most 16 user-visible
            // characters are quoted.
            return "That is not a record identifier: " + platform::text::graphemePrefix(text, 16) +
                   ".";
        case Case::authenticationFailed:
            return "A sealed record did not open (" + platform::text::graphemePrefix(text, 8) +
                   "\u2026, revision " + std::to_string(number) + ").";
        case Case::storage:
            return text;
    }
    // Every case above returns, so only a value outside the enumeration gets here.
    return text;
}

// Sorts the cases into the broader kinds of the base class. A failed authentication counts as a
// storage problem, together with the storage case itself.
OwnerFacingError::Kind recordErrorKind(VaultRecordError::Case errorCase) {
    using Case = VaultRecordError::Case;
    switch (errorCase) {
        case Case::sliceCKind:
            return OwnerFacingError::Kind::unsupported;
        case Case::overBucket:
        case Case::malformedWireID:
            return OwnerFacingError::Kind::invalidInput;
        case Case::authenticationFailed:
        case Case::storage:
            break;
    }
    return OwnerFacingError::Kind::storage;
}

}  // namespace

// --- Kinds and size classes ---------------------------------------------------

const std::string& VaultRecordSizeClass::rawValue() const noexcept {
    // Indexed by the numeric value of the case, so the names must stand in the order of the
    // enumerators. They are also what the parser below compares with, so one table serves both
    // directions.
    static const std::array<std::string, caseCount> names{"metadata", "vault", "value", "blob"};
    return names[value_];
}

std::optional<VaultRecordSizeClass> VaultRecordSizeClass::from(std::string_view rawValue) noexcept {
    for (auto candidate : {metadata, vault, value, blob}) {
        if (VaultRecordSizeClass(candidate).rawValue() == rawValue) {
            return VaultRecordSizeClass(candidate);
        }
    }
    return std::nullopt;
}

const std::string& VaultRecordKind::rawValue() const noexcept {
    // Indexed like the size class names. These words go into the JSON, the authenticated data and
    // the wire identifier, so changing one would stop existing records from opening and give their
    // subjects new identifiers.
    static const std::array<std::string, caseCount> names{"vault", "folder", "item",
                                                          "value", "blob",   "tomb"};
    return names[value_];
}

const std::array<VaultRecordKind, VaultRecordKind::caseCount>&
VaultRecordKind::allCases() noexcept {
    static const std::array<VaultRecordKind, caseCount> all{vault, folder, item, value, blob, tomb};
    return all;
}

// The match is exact, including letter case; an unknown word gives an empty result instead of an
// error, and the JSON reader turns that into one.
std::optional<VaultRecordKind> VaultRecordKind::from(std::string_view rawValue) noexcept {
    for (auto candidate : allCases()) {
        if (candidate.rawValue() == rawValue) {
            return candidate;
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, VaultRecordKind kind) {
    json = kind.rawValue();
}

void from_json(const nlohmann::json& json, VaultRecordKind& kind) {
    // get_ptr gives null when the value is not a string, so a number and an unknown word end in
    // the same DecodingError.
    const auto* text = json.get_ptr<const nlohmann::json::string_t*>();
    auto parsed = text ? VaultRecordKind::from(*text) : std::nullopt;
    if (!parsed) {
        throw DecodingError("A vault record kind is not one this format defines.");
    }
    kind = *parsed;
}

// --- Subjects -----------------------------------------------------------------

VaultRecordSubject VaultRecordSubject::vault(const platform::UUID& id) {
    // Lowercased because the identifier is authenticated and hashed as text: two spellings of one
    // UUID would otherwise count as two records.
    return {VaultRecordKind::vault, id.lowercased()};
}

VaultRecordSubject VaultRecordSubject::folder(const platform::UUID& id) {
    return {VaultRecordKind::folder, id.lowercased()};
}

VaultRecordSubject VaultRecordSubject::item(const platform::UUID& id) {
    return {VaultRecordKind::item, id.lowercased()};
}

VaultRecordSubject VaultRecordSubject::blob(std::string id) {
    // Unlike the UUID subjects, a blob's identifier is taken exactly as given, with no change of
    // letter case.
    return {VaultRecordKind::blob, std::move(id)};
}

// Joins the lowercased account and the credential version, so each version of a credential is a
// record of its own. Account "Mail" without a version becomes "mail|none".
VaultRecordSubject VaultRecordSubject::value(
    std::string_view keychainAccount, const std::optional<platform::UUID>& credentialVersion) {
    return {VaultRecordKind::value,
            platform::text::lowercased(keychainAccount) + "|" +
                (credentialVersion ? credentialVersion->lowercased() : std::string("none"))};
}

void to_json(nlohmann::json& json, const VaultRecordSubject& subject) {
    json = nlohmann::json::object();
    json["kind"] = subject.kind;
    json["recordID"] = subject.recordID;
}

void from_json(const nlohmann::json& json, VaultRecordSubject& subject) {
    // The order matters: is_object guards the lookups, and contains guards at. The kind's own
    // reader checks its value later.
    if (!json.is_object() || !json.contains("kind") || !json.contains("recordID") ||
        !json.at("recordID").is_string()) {
        throw DecodingError("A vault record subject is not a kind and a record identifier.");
    }
    subject.kind = json.at("kind").get<VaultRecordKind>();
    subject.recordID = json.at("recordID").get<std::string>();
}

// --- Sealed records -----------------------------------------------------------

void to_json(nlohmann::json& json, const VaultSealedRecord& record) {
    json = nlohmann::json::object();
    json["wireID"] = record.wireID;
    json["revision"] = record.revision;
    json["keyGeneration"] = record.keyGeneration;
    json["sealed"] = crypto::base64Encode(record.sealed);
}

void from_json(const nlohmann::json& json, VaultSealedRecord& record) {
    // Runs only after the presence check below, so at finds its key. Fractions, strings and
    // integers outside the signed 64-bit range are refused, not converted.
    auto integer = [&](const char* key) {
        const auto& field = json.at(key);
        if (recordjson::holdsInt64(field)) {
            return field.get<std::int64_t>();
        }
        throw DecodingError(
            "A sealed vault record's revision or key generation is not an integer.");
    };
    if (!json.is_object() || !json.contains("wireID") || !json.contains("revision") ||
        !json.contains("keyGeneration") || !json.contains("sealed") ||
        !json.at("wireID").is_string() || !json.at("sealed").is_string()) {
        throw DecodingError("A sealed vault record does not have its four fields.");
    }
    auto sealed = crypto::base64Decode(json.at("sealed").get_ref<const std::string&>());
    if (!sealed) {
        throw DecodingError("A sealed vault record's bytes are not base64.");
    }
    // Filled in a local first, so a failure in either integer leaves the caller's record as it
    // was.
    VaultSealedRecord decoded;
    decoded.wireID = json.at("wireID").get<std::string>();
    decoded.revision = integer("revision");
    decoded.keyGeneration = integer("keyGeneration");
    decoded.sealed = std::move(*sealed);
    record = std::move(decoded);
}

// --- Errors -------------------------------------------------------------------

VaultRecordError::VaultRecordError(Case errorCase, VaultRecordKind kind, std::int64_t number,
                                   std::string text)
    : OwnerFacingError(recordErrorKind(errorCase), describe(errorCase, kind, number, text, true)),
      case_(errorCase),
      kind_(kind),
      number_(number),
      text_(std::move(text)),
      description_(describe(case_, kind_, number_, text_, false)) {}

// The factories share one number and one text slot. The number is the plaintext size for
// overBucket and the revision for authenticationFailed; the text is an identifier or a complete
// message. Slots a case does not use get a default value.
VaultRecordError VaultRecordError::sliceCKind(VaultRecordKind kind) {
    return {Case::sliceCKind, kind, 0, {}};
}

VaultRecordError VaultRecordError::overBucket(VaultRecordKind kind, std::int64_t bytes) {
    return {Case::overBucket, kind, bytes, {}};
}

VaultRecordError VaultRecordError::malformedWireID(std::string text) {
    return {Case::malformedWireID, {}, 0, std::move(text)};
}

VaultRecordError VaultRecordError::authenticationFailed(std::string wireID, std::int64_t revision) {
    return {Case::authenticationFailed, {}, revision, std::move(wireID)};
}

VaultRecordError VaultRecordError::storage(std::string message) {
    return {Case::storage, {}, 0, std::move(message)};
}

// --- Authenticated data and wire identifiers ----------------------------------

std::vector<std::string> VaultRecordAAD::fields(std::string_view accountSubject,
                                                const platform::UUID& vaultID,
                                                const VaultRecordSubject& subject,
                                                std::int64_t keyGeneration, std::int64_t revision) {
    // Sealing and opening both build their authenticated data from this list, so its order,
    // spelling and number of fields are part of the format. A changed entry makes records sealed
    // before the change fail to open.
    return {std::string(domain),           "6",
            std::string(accountSubject),   vaultID.lowercased(),
            subject.kind.rawValue(),       subject.recordID,
            std::to_string(keyGeneration), std::to_string(revision)};
}

platform::Bytes VaultRecordAAD::encode(std::string_view accountSubject,
                                       const platform::UUID& vaultID,
                                       const VaultRecordSubject& subject,
                                       std::int64_t keyGeneration, std::int64_t revision) {
    return CanonicalDigest::encode(
        fields(accountSubject, vaultID, subject, keyGeneration, revision));
}

// Gives the same identifier for the same key and subject. Revision and key generation are not part
// of the message, so a record keeps its identifier when it is sealed again under the same identity
// key.
std::string VaultWireID::compute(const VaultSecret& identityKey,
                                 const VaultRecordSubject& subject) {
    std::string message;
    message.reserve(domain.size() + subject.kind.rawValue().size() + subject.recordID.size());
    // The parts are joined without separators. That stays unambiguous because no kind name is the
    // beginning of another, which a new kind has to respect.
    message.append(domain).append(subject.kind.rawValue()).append(subject.recordID);
    return identityKey.hmacSHA256(platform::asBytes(message)).withBytes([](ByteView code) {
        // Keeps 16 of the 32 bytes of the HMAC, which gives the 32 hex characters isWellFormed
        // asks for.
        return crypto::hex(code.first(16));
    });
}

// Uppercase digits are refused, so an identifier has a single spelling and can be compared as
// plain text.
bool VaultWireID::isWellFormed(std::string_view text) noexcept {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// --- Envelope -----------------------------------------------------------------

VaultSealedRecord VaultRecordEnvelope::seal(const VaultSecret& plaintext, const VaultSecret& key,
                                            std::string_view accountSubject,
                                            const platform::UUID& vaultID,
                                            const VaultRecordSubject& subject,
                                            std::int64_t keyGeneration, std::int64_t revision,
                                            const std::string& wireID) {
    // The kind and the identifier are checked before the plaintext is read, so a refused call
    // makes no scratch copy.
    if (!subject.kind.isSliceA()) {
        throw VaultRecordError::sliceCKind(subject.kind);
    }
    if (!VaultWireID::isWellFormed(wireID)) {
        throw VaultRecordError::malformedWireID(wireID);
    }
    // This stands outside the try block, so an overBucket error reaches the caller unchanged. The
    // buffer lives until the function is left and is wiped on success and on failure.
    WipedBuffer padded = plaintext.withBytes(
        [&](ByteView bytes) { return padFrame(bytes, subject.kind.sizeClass(), subject.kind); });
    Bytes sealed;
    try {
        Bytes aad =
            VaultRecordAAD::encode(accountSubject, vaultID, subject, keyGeneration, revision);
        sealed = key.withBytes(
            [&](ByteView keyBytes) { return crypto::aesGCMSeal(keyBytes, padded.view(), aad); });
        // The overhead is a fixed number of bytes, so the sealed size tells only the bucket: two
        // plaintexts that share a bucket give sealed records of equal length.
        if (sealed.size() != padded.view().size() + overheadBytes) {
            throw VaultRecordError::storage("Could not serialize a sealed record.");
        }
    } catch (const VaultRecordError&) {
        // Handlers are tried in order. Without this one, the more exact message thrown just above
        // would be replaced by the general one below.
        throw;
    } catch (const std::exception&) {
        throw VaultRecordError::storage("Could not seal a record.");
    }
    return VaultSealedRecord{wireID, revision, keyGeneration, std::move(sealed)};
}

VaultSecret VaultRecordEnvelope::open(const VaultSealedRecord& record, const VaultSecret& key,
                                      std::string_view accountSubject,
                                      const platform::UUID& vaultID,
                                      const VaultRecordSubject& subject) {
    // One error serves a failed decryption and a bad frame, so callers handle a single case for a
    // record that does not open.
    auto refused = [&] {
        return VaultRecordError::authenticationFailed(record.wireID, record.revision);
    };
    // Key generation and revision are read from the record itself. If either was altered after
    // sealing, the authenticated data differs and decryption fails.
    Bytes aad = VaultRecordAAD::encode(accountSubject, vaultID, subject, record.keyGeneration,
                                       record.revision);
    auto opened = key.withBytes(
        [&](ByteView keyBytes) { return crypto::aesGCMOpen(keyBytes, record.sealed, aad); });
    if (!opened) {
        throw refused();
    }
    // Takes over the decrypted bytes at once, so they are wiped on each way out, including the
    // throw below.
    WipedBuffer padded(std::move(*opened));
    try {
        return VaultSecret(unpadView(padded.view()));
    } catch (const VaultRecordError&) {
        // Reached when decryption succeeded but the length field does not fit the frame; the
        // storage error from unpadView is replaced.
        throw refused();
    }
}

// The framing step without encryption. It throws overBucket under the same conditions as sealing,
// with kind used only to word the error.
VaultSecret VaultRecordEnvelope::pad(platform::ByteView plaintext, VaultRecordSizeClass sizeClass,
                                     VaultRecordKind kind) {
    WipedBuffer padded = padFrame(plaintext, sizeClass, kind);
    return VaultSecret(padded.view());
}

// Here a malformed frame surfaces as the storage error, whereas open reports it as a failed
// authentication.
VaultSecret VaultRecordEnvelope::unpad(platform::ByteView padded) {
    return VaultSecret(unpadView(padded));
}

}  // namespace quorvane

std::size_t std::hash<quorvane::VaultRecordSubject>::operator()(
    const quorvane::VaultRecordSubject& subject) const noexcept {
    std::size_t seed = std::hash<std::string>{}(subject.recordID);
    // Mixing in the kind keeps subjects apart that share an identifier, such as a folder and an
    // item with the same UUID. std::hash values may differ between runs, so the result suits
    // in-memory containers and not stored data.
    quorvane::recordjson::hashCombine(seed, static_cast<std::size_t>(subject.kind));
    return seed;
}
