#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

// --- Decoding failures of credential records ----------------------------------

// A JSON value that does not decode as one of the credential records (a field
// number, a custody kind, a credential class and its parts). It is a
// nlohmann::json::exception, so a reader that catches the library's own decoding
// errors catches these too; what() is exactly the description.
class CredentialDecodingError : public nlohmann::json::exception {
  public:
    enum class Reason {
        typeMismatch,   // the value has another JSON type, or another shape
        keyNotFound,    // a member the record needs is missing
        dataCorrupted,  // the value has the right type but names nothing known
    };

    CredentialDecodingError(Reason reason, std::vector<std::string> codingPath,
                            const std::string& description)
        : nlohmann::json::exception(reason == Reason::keyNotFound ? 403 : 302, description.c_str()),
          reason_(reason),
          codingPath_(std::move(codingPath)),
          description_(description) {}

    Reason reason() const noexcept { return reason_; }
    // The member names from the decoded document's top down to the failing value.
    const std::vector<std::string>& codingPath() const noexcept { return codingPath_; }
    const std::string& description() const noexcept { return description_; }

  private:
    Reason reason_;
    std::vector<std::string> codingPath_;
    std::string description_;
};

// --- Named fields of a credential ---------------------------------------------

// The parts a stored credential may consist of. The numbers are stored wherever
// a record names a field (an envelope's tags, a delivery's source field), so they
// never change.
enum class CompositeCredentialField : std::uint8_t {
    token = 1,
    identifier = 2,
    secret = 3,
    document = 4,
    keyIdentifier = 5,
    privateKey = 6,
    refreshToken = 7,
};

inline constexpr std::array<CompositeCredentialField, 7> allCompositeCredentialFields = {
    CompositeCredentialField::token,         CompositeCredentialField::identifier,
    CompositeCredentialField::secret,        CompositeCredentialField::document,
    CompositeCredentialField::keyIdentifier, CompositeCredentialField::privateKey,
    CompositeCredentialField::refreshToken,
};

constexpr std::uint8_t storedValue(CompositeCredentialField field) noexcept {
    return static_cast<std::uint8_t>(field);
}
// The field stored as `value`; absent for 0 and 8 to 255.
std::optional<CompositeCredentialField> compositeCredentialField(std::uint8_t value) noexcept;
// The owner-facing name of the field, also used in refusal sentences.
std::string_view defaultLabel(CompositeCredentialField field) noexcept;
// Whether the field's value must never appear in provider output or a request
// the agent sees; an identifier and a key identifier are not secret.
bool isSecret(CompositeCredentialField field) noexcept;

// JSON: the stored number. Any other value fails with CredentialDecodingError.
void to_json(nlohmann::json& json, CompositeCredentialField field);
void from_json(const nlohmann::json& json, CompositeCredentialField& field);

// --- Custody kinds --------------------------------------------------------------

// The shapes in which a credential is kept as one protected value.
enum class CompositeCredentialKind {
    singleToken,
    identifierAndSecret,
    accessKeyPair,
    clientIDAndSecret,
    serviceAccountKey,
    userGrant,
};

inline constexpr std::array<CompositeCredentialKind, 6> allCompositeCredentialKinds = {
    CompositeCredentialKind::singleToken,       CompositeCredentialKind::identifierAndSecret,
    CompositeCredentialKind::accessKeyPair,     CompositeCredentialKind::clientIDAndSecret,
    CompositeCredentialKind::serviceAccountKey, CompositeCredentialKind::userGrant,
};

std::string_view storedText(CompositeCredentialKind kind) noexcept;
// Exact, case-sensitive; absent for any other text.
std::optional<CompositeCredentialKind> compositeCredentialKind(std::string_view text) noexcept;
// The kind's fields in the order an envelope is written.
std::span<const CompositeCredentialField> fields(CompositeCredentialKind kind) noexcept;
// The fields that may be left out entirely (only a service account's key identifier).
std::set<CompositeCredentialField> optionalFields(CompositeCredentialKind kind);
// `fields` without the optional ones, order kept.
std::vector<CompositeCredentialField> requiredFields(CompositeCredentialKind kind);
// True when the kind has more than one field, so its value is an envelope.
bool isComposite(CompositeCredentialKind kind) noexcept;

// JSON: the stored text. Any other value fails with CredentialDecodingError.
void to_json(nlohmann::json& json, CompositeCredentialKind kind);
void from_json(const nlohmann::json& json, CompositeCredentialKind& kind);

// --- Scratch memory for secret bytes --------------------------------------------

// A temporary buffer for secret bytes: guarded, locked where the system allows,
// zero-filled when made and wiped when it goes, also when an exception unwinds
// through its owner.
class SecretScratch final {
  public:
    explicit SecretScratch(std::size_t size) : bytes_(size) { SecretMemory::zero(span()); }
    ~SecretScratch() { SecretMemory::zero(span()); }
    SecretScratch(const SecretScratch&) = delete;
    SecretScratch& operator=(const SecretScratch&) = delete;

    std::uint8_t* data() noexcept { return bytes_.data(); }
    std::size_t size() const noexcept { return bytes_.size(); }
    std::span<std::uint8_t> span() noexcept { return bytes_.mutableView(); }
    platform::ByteView view() const noexcept { return bytes_.view(); }

  private:
    platform::SecureBytes bytes_;
};

// --- Composite envelope and reading a credential -------------------------------

// How several fields of one credential share one protected value, and the
// operations that read a credential held in a VaultSecret. A value that is not a
// valid envelope is a single value and reads as the one field `token`.
//
// Envelope: "VLTC1", one byte N (1 to 8), then N entries of a tag byte (the
// field's stored value), a four-byte big-endian length L (1 to 65,536) and L value
// bytes, ending exactly after the last entry.
struct CompositeCredential {
    CompositeCredential() = delete;

    static constexpr std::size_t maximumFieldBytes = 65536;
    static constexpr std::size_t maximumFields = 8;
    static constexpr std::string_view magic = "VLTC1";
    static constexpr std::size_t headerLength = magic.size() + 1;

    // One field's place in an envelope, counted from the envelope's first byte.
    struct Entry {
        CompositeCredentialField field;
        std::size_t offset;
        std::size_t length;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Packs the kind's fields into a new protected value. A single-field kind gives
    // that field's value itself, without an envelope. Fails with invalidInput when
    // a required field is missing or empty, an optional field is given empty, or a
    // value is longer than maximumFieldBytes.
    static VaultSecret envelope(CompositeCredentialKind kind,
                                const std::map<CompositeCredentialField, VaultSecret>& values);

    // The entries of a valid envelope in their order, or absent. Never copies.
    static std::optional<std::vector<Entry>> layout(platform::ByteView bytes);

    static bool isComposite(const VaultSecret& secret);
    // The envelope's fields in order; `token` alone for a single value.
    static std::vector<CompositeCredentialField> compositeFields(const VaultSecret& secret);

    // Calls `body` once with a view of the field's bytes, valid only during the
    // call. A field the credential does not hold fails with "This credential has
    // no <label>."; a single value holds `token` only (possibly empty).
    template <class Body>
    static decltype(auto) withCompositeField(const VaultSecret& secret,
                                             CompositeCredentialField field, Body&& body) {
        return secret.withBytes([&](platform::ByteView bytes) -> decltype(auto) {
            return std::forward<Body>(body)(fieldBytes(bytes, field));
        });
    }

    // Whether the bytes of any secret field occur in the text's UTF-8 bytes;
    // identifiers and key identifiers are never searched.
    static bool anySecretFieldOccurs(const VaultSecret& secret, std::string_view text);
    // Whether `needle` occurs contiguously in `haystack`; never for an empty needle.
    static bool bytesOccur(platform::ByteView needle, platform::ByteView haystack) noexcept;
    // Whether any 32-byte stretch of the secret occurs in `data`, with spaces,
    // tabs, line feeds and carriage returns ignored on both sides.
    static bool partiallyOccurs(const VaultSecret& secret, platform::ByteView data);

    // Calls `body` once with "Basic " and the Base64 of "<username>:<token>". The
    // user name must be 1 to 64 ASCII letters, digits, '.', '_' or '-'; the token
    // must be valid UTF-8. The text lives in scratch memory wiped after the call.
    template <class Body>
    static decltype(auto) withBasicAuthorizationHeaderValue(const VaultSecret& secret,
                                                            std::string_view username,
                                                            Body&& body) {
        requireBasicUsername(username);
        return withCompositeField(secret, CompositeCredentialField::token,
                                  [&](platform::ByteView token) -> decltype(auto) {
                                      return emitBasic(platform::asBytes(username), token,
                                                       std::forward<Body>(body));
                                  });
    }

    // The same with the `identifier` field as the user name (not checked against
    // the user-name pattern) and the `secret` field as the password.
    template <class Body>
    static decltype(auto) withCompositeBasicAuthorizationHeaderValue(const VaultSecret& secret,
                                                                     Body&& body) {
        return secret.withBytes([&](platform::ByteView bytes) -> decltype(auto) {
            // The identifier is looked up first, so a credential missing both
            // fields is reported for its identifier.
            platform::ByteView identifier = fieldBytes(bytes, CompositeCredentialField::identifier);
            platform::ByteView password = fieldBytes(bytes, CompositeCredentialField::secret);
            return emitBasic(identifier, password, std::forward<Body>(body));
        });
    }

  private:
    // The view of `field` inside a credential's bytes, or the missing-field failure.
    static platform::ByteView fieldBytes(platform::ByteView bytes, CompositeCredentialField field);
    static void requireBasicUsername(std::string_view username);

    // "Basic <base64(user:secret)>" composed in scratch memory for one call.
    class BasicValue final {
      public:
        BasicValue(platform::ByteView username, platform::ByteView secret);
        std::string_view text() const noexcept {
            return {reinterpret_cast<const char*>(encoded_.view().data()), length_};
        }

      private:
        static std::size_t encodedSize(platform::ByteView username, platform::ByteView secret);
        SecretScratch encoded_;
        std::size_t length_ = 0;
    };

    template <class Body>
    static decltype(auto) emitBasic(platform::ByteView username, platform::ByteView secret,
                                    Body&& body) {
        BasicValue value(username, secret);
        return std::forward<Body>(body)(value.text());
    }
};

// --- Window search --------------------------------------------------------------

// Finds whether some run of `window` consecutive bytes of a needle occurs in a
// haystack, with a rolling hash: time proportional to both lengths plus one
// comparison per hash hit. Used to withhold provider output that echoes part of a
// secret.
struct SecretWindowScan {
    SecretWindowScan() = delete;

    static constexpr std::size_t window = 32;

    // With `ignoringWhitespace`, bytes 0x09, 0x0A, 0x0D and 0x20 are left out of
    // both sides before the search; the needle's copy is wiped afterwards.
    static bool occurs(platform::ByteView needle, platform::ByteView haystack,
                       bool ignoringWhitespace);
    // The search itself on bytes already stripped; removes nothing.
    static bool occursStripped(platform::ByteView strippedNeedle,
                               platform::ByteView strippedHaystack);

    // Space, tab, line feed and carriage return; no other byte.
    static constexpr bool isScanWhitespace(std::uint8_t byte) noexcept {
        return byte == 0x09 || byte == 0x0A || byte == 0x0D || byte == 0x20;
    }

    // A copy of some bytes without scan whitespace, wiped when it goes. Its room is
    // reserved up front, so it never reallocates and leaves a stale copy behind.
    class StrippedCopy final {
      public:
        explicit StrippedCopy(platform::ByteView bytes);
        ~StrippedCopy() { SecretMemory::zero(bytes_.data(), bytes_.capacity()); }
        StrippedCopy(const StrippedCopy&) = delete;
        StrippedCopy& operator=(const StrippedCopy&) = delete;

        platform::ByteView view() const noexcept { return {bytes_.data(), bytes_.size()}; }

      private:
        std::vector<std::uint8_t> bytes_;
    };
};

}  // namespace quorvane
