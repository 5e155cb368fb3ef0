#include "QuorvaneCore/secrets/CompositeCredential.hpp"

#include <sodium.h>

#include <cstring>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {

namespace {

using platform::ByteView;
using Field = CompositeCredentialField;
using Kind = CompositeCredentialKind;

constexpr std::array<Field, 1> singleTokenFields = {Field::token};
constexpr std::array<Field, 2> identifierAndSecretFields = {Field::identifier, Field::secret};
constexpr std::array<Field, 3> serviceAccountFields = {Field::identifier, Field::keyIdentifier,
                                                       Field::privateKey};
constexpr std::array<Field, 2> userGrantFields = {Field::token, Field::refreshToken};

constexpr std::size_t entryHeadLength = 5;
constexpr std::size_t maximumBasicUsernameLength = 64;

std::string missingFieldSentence(Field field) {
    return "This credential has no " + std::string(defaultLabel(field)) + ".";
}

std::uint32_t readBigEndian32(const std::uint8_t* bytes) noexcept {
    return (static_cast<std::uint32_t>(bytes[0]) << 24) |
           (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
}

void writeBigEndian32(std::uint8_t* out, std::uint32_t value) noexcept {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

bool isBasicUsernameCharacter(char character) noexcept {
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
           (character >= '0' && character <= '9') || character == '.' || character == '_' ||
           character == '-';
}

constexpr std::uint64_t hashBase = 257;

constexpr std::uint64_t highestPower() noexcept {
    std::uint64_t power = 1;
    for (std::size_t index = 1; index < SecretWindowScan::window; ++index) {
        power *= hashBase;
    }
    return power;
}

// 257^31 modulo 2^64: the weight of a window's first byte.
constexpr std::uint64_t leadingWeight = highestPower();

std::uint64_t windowHash(const std::uint8_t* bytes) noexcept {
    std::uint64_t hash = 0;
    for (std::size_t index = 0; index < SecretWindowScan::window; ++index) {
        hash = hash * hashBase + bytes[index];
    }
    return hash;
}

std::uint64_t rollHash(std::uint64_t hash, std::uint8_t outgoing, std::uint8_t incoming) noexcept {
    return (hash - outgoing * leadingWeight) * hashBase + incoming;
}

}  // namespace

// --- Fields ---------------------------------------------------------------------

std::optional<CompositeCredentialField> compositeCredentialField(std::uint8_t value) noexcept {
    if (value < 1 || value > 7) {
        return std::nullopt;
    }
    return static_cast<Field>(value);
}

std::string_view defaultLabel(CompositeCredentialField field) noexcept {
    switch (field) {
        case Field::token:
            return "API key";
        case Field::identifier:
            return "Account SID";
        case Field::secret:
            return "Auth token";
        case Field::document:
            return "Service account JSON";
        case Field::keyIdentifier:
            return "Key ID";
        case Field::privateKey:
            return "Private key";
        case Field::refreshToken:
            return "Refresh token";
    }
    return {};
}

bool isSecret(CompositeCredentialField field) noexcept {
    return field != Field::identifier && field != Field::keyIdentifier;
}

void to_json(nlohmann::json& json, CompositeCredentialField field) {
    json = storedValue(field);
}

void from_json(const nlohmann::json& json, CompositeCredentialField& field) {
    if (!json.is_number_integer()) {
        throw CredentialDecodingError(CredentialDecodingError::Reason::typeMismatch, {},
                                      "Expected to decode UInt8 but found another value instead.");
    }
    std::optional<Field> decoded;
    if (json.is_number_unsigned() && json.get<std::uint64_t>() <= 0xFF) {
        decoded = compositeCredentialField(static_cast<std::uint8_t>(json.get<std::uint64_t>()));
    }
    if (!decoded) {
        throw CredentialDecodingError(
            CredentialDecodingError::Reason::dataCorrupted, {},
            "Cannot initialize CompositeCredentialField from invalid value " + json.dump() + ".");
    }
    field = *decoded;
}

// --- Kinds ----------------------------------------------------------------------

std::string_view storedText(CompositeCredentialKind kind) noexcept {
    switch (kind) {
        case Kind::singleToken:
            return "singleToken";
        case Kind::identifierAndSecret:
            return "identifierAndSecret";
        case Kind::accessKeyPair:
            return "accessKeyPair";
        case Kind::clientIDAndSecret:
            return "clientIDAndSecret";
        case Kind::serviceAccountKey:
            return "serviceAccountKey";
        case Kind::userGrant:
            return "userGrant";
    }
    return {};
}

std::optional<CompositeCredentialKind> compositeCredentialKind(std::string_view text) noexcept {
    for (Kind kind : allCompositeCredentialKinds) {
        if (storedText(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

std::span<const CompositeCredentialField> fields(CompositeCredentialKind kind) noexcept {
    switch (kind) {
        case Kind::singleToken:
            return singleTokenFields;
        case Kind::identifierAndSecret:
        case Kind::accessKeyPair:
        case Kind::clientIDAndSecret:
            return identifierAndSecretFields;
        case Kind::serviceAccountKey:
            return serviceAccountFields;
        case Kind::userGrant:
            return userGrantFields;
    }
    return {};
}

std::set<CompositeCredentialField> optionalFields(CompositeCredentialKind kind) {
    if (kind == Kind::serviceAccountKey) {
        return {Field::keyIdentifier};
    }
    return {};
}

std::vector<CompositeCredentialField> requiredFields(CompositeCredentialKind kind) {
    auto optional = optionalFields(kind);
    std::vector<Field> required;
    for (Field field : fields(kind)) {
        if (!optional.contains(field)) {
            required.push_back(field);
        }
    }
    return required;
}

bool isComposite(CompositeCredentialKind kind) noexcept {
    return fields(kind).size() > 1;
}

void to_json(nlohmann::json& json, CompositeCredentialKind kind) {
    json = std::string(storedText(kind));
}

void from_json(const nlohmann::json& json, CompositeCredentialKind& kind) {
    if (!json.is_string()) {
        throw CredentialDecodingError(CredentialDecodingError::Reason::typeMismatch, {},
                                      "Expected to decode String but found another value instead.");
    }
    const auto& text = json.get_ref<const std::string&>();
    auto decoded = compositeCredentialKind(text);
    if (!decoded) {
        throw CredentialDecodingError(
            CredentialDecodingError::Reason::dataCorrupted, {},
            "Cannot initialize CompositeCredentialKind from invalid String value " + text + ".");
    }
    kind = *decoded;
}

// --- Envelope -------------------------------------------------------------------

VaultSecret CompositeCredential::envelope(
    CompositeCredentialKind kind, const std::map<CompositeCredentialField, VaultSecret>& values) {
    auto kindFields = fields(kind);
    if (kindFields.size() > maximumFields) {
        throw QuorvaneError::invalidInput("A credential may hold at most " +
                                          std::to_string(maximumFields) + " fields.");
    }
    auto optional = optionalFields(kind);
    std::vector<std::pair<Field, const VaultSecret*>> kept;
    for (Field field : kindFields) {
        auto found = values.find(field);
        if (found != values.end() && found->second.byteCount() > 0) {
            if (found->second.byteCount() > maximumFieldBytes) {
                throw QuorvaneError::invalidInput(std::string(defaultLabel(field)) +
                                                  " is larger than " +
                                                  std::to_string(maximumFieldBytes) + " bytes.");
            }
            kept.emplace_back(field, &found->second);
        } else if (optional.contains(field) && found == values.end()) {
            continue;
        } else {
            throw QuorvaneError::invalidInput(std::string(defaultLabel(field)) +
                                              " is required for this provider.");
        }
    }
    if (kept.empty()) {
        throw QuorvaneError::invalidInput("A credential must carry at least one field.");
    }
    if (kindFields.size() < 2) {
        return *kept.front().second;
    }

    std::size_t total = headerLength;
    for (const auto& entry : kept) {
        total += entryHeadLength + entry.second->byteCount();
    }
    SecretScratch buffer(total);
    std::uint8_t* cursor = buffer.data();
    std::memcpy(cursor, magic.data(), magic.size());
    cursor += magic.size();
    *cursor++ = static_cast<std::uint8_t>(kept.size());
    for (const auto& [field, value] : kept) {
        *cursor++ = storedValue(field);
        writeBigEndian32(cursor, static_cast<std::uint32_t>(value->byteCount()));
        cursor += 4;
        value->withBytes([&](ByteView bytes) { std::memcpy(cursor, bytes.data(), bytes.size()); });
        cursor += value->byteCount();
    }
    return VaultSecret(buffer.view());
}

std::optional<std::vector<CompositeCredential::Entry>> CompositeCredential::layout(
    platform::ByteView bytes) {
    if (bytes.size() < headerLength || std::memcmp(bytes.data(), magic.data(), magic.size()) != 0) {
        return std::nullopt;
    }
    std::size_t count = bytes[magic.size()];
    if (count < 1 || count > maximumFields) {
        return std::nullopt;
    }
    std::vector<Entry> entries;
    entries.reserve(count);
    bool seen[8] = {};
    std::size_t position = headerLength;
    for (std::size_t index = 0; index < count; ++index) {
        if (bytes.size() - position < entryHeadLength) {
            return std::nullopt;
        }
        auto field = compositeCredentialField(bytes[position]);
        if (!field || seen[storedValue(*field)]) {
            return std::nullopt;
        }
        seen[storedValue(*field)] = true;
        std::size_t length = readBigEndian32(bytes.data() + position + 1);
        if (length < 1 || length > maximumFieldBytes) {
            return std::nullopt;
        }
        position += entryHeadLength;
        if (bytes.size() - position < length) {
            return std::nullopt;
        }
        entries.push_back({*field, position, length});
        position += length;
    }
    if (position != bytes.size()) {
        return std::nullopt;
    }
    return entries;
}

bool CompositeCredential::isComposite(const VaultSecret& secret) {
    return secret.withBytes([](ByteView bytes) { return layout(bytes).has_value(); });
}

std::vector<CompositeCredentialField> CompositeCredential::compositeFields(
    const VaultSecret& secret) {
    auto entries = secret.withBytes([](ByteView bytes) { return layout(bytes); });
    if (!entries) {
        return {Field::token};
    }
    std::vector<Field> result;
    result.reserve(entries->size());
    for (const auto& entry : *entries) {
        result.push_back(entry.field);
    }
    return result;
}

platform::ByteView CompositeCredential::fieldBytes(platform::ByteView bytes,
                                                   CompositeCredentialField field) {
    if (auto entries = layout(bytes)) {
        for (const auto& entry : *entries) {
            if (entry.field == field) {
                return bytes.subspan(entry.offset, entry.length);
            }
        }
        throw QuorvaneError::invalidInput(missingFieldSentence(field));
    }
    if (field == Field::token) {
        return bytes;
    }
    throw QuorvaneError::invalidInput(missingFieldSentence(field));
}

// --- Occurrence -----------------------------------------------------------------

bool CompositeCredential::bytesOccur(platform::ByteView needle,
                                     platform::ByteView haystack) noexcept {
    if (needle.empty() || needle.size() > haystack.size()) {
        return false;
    }
    const std::size_t last = haystack.size() - needle.size();
    for (std::size_t offset = 0; offset <= last; ++offset) {
        if (std::memcmp(haystack.data() + offset, needle.data(), needle.size()) == 0) {
            return true;
        }
    }
    return false;
}

bool CompositeCredential::anySecretFieldOccurs(const VaultSecret& secret, std::string_view text) {
    ByteView haystack = platform::asBytes(text);
    return secret.withBytes([&](ByteView bytes) {
        auto entries = layout(bytes);
        if (!entries) {
            return bytesOccur(bytes, haystack);
        }
        for (const auto& entry : *entries) {
            if (isSecret(entry.field) &&
                bytesOccur(bytes.subspan(entry.offset, entry.length), haystack)) {
                return true;
            }
        }
        return false;
    });
}

bool CompositeCredential::partiallyOccurs(const VaultSecret& secret, platform::ByteView data) {
    return secret.withBytes(
        [&](ByteView bytes) { return SecretWindowScan::occurs(bytes, data, true); });
}

// --- Basic authorization --------------------------------------------------------

void CompositeCredential::requireBasicUsername(std::string_view username) {
    bool wellFormed = !username.empty() && username.size() <= maximumBasicUsernameLength;
    for (char character : username) {
        wellFormed = wellFormed && isBasicUsernameCharacter(character);
    }
    if (!wellFormed) {
        throw QuorvaneError::invalidInput("A basic-auth username must be a short ASCII token.");
    }
}

std::size_t CompositeCredential::BasicValue::encodedSize(platform::ByteView username,
                                                         platform::ByteView secret) {
    if (!VaultSecret::bytesAreValidUTF8(secret)) {
        throw QuorvaneError::invalidInput("The protected credential is not valid UTF-8.");
    }
    // "Basic ", the Base64 text and the terminating NUL libsodium writes.
    return 6 + sodium_base64_ENCODED_LEN(username.size() + 1 + secret.size(),
                                         sodium_base64_VARIANT_ORIGINAL);
}

CompositeCredential::BasicValue::BasicValue(platform::ByteView username, platform::ByteView secret)
    : encoded_(encodedSize(username, secret)) {
    SecretScratch pair(username.size() + 1 + secret.size());
    std::uint8_t* cursor = pair.data();
    if (!username.empty()) {
        std::memcpy(cursor, username.data(), username.size());
    }
    cursor += username.size();
    *cursor++ = ':';
    if (!secret.empty()) {
        std::memcpy(cursor, secret.data(), secret.size());
    }
    char* out = reinterpret_cast<char*>(encoded_.data());
    std::memcpy(out, "Basic ", 6);
    sodium_bin2base64(out + 6, encoded_.size() - 6, pair.data(), pair.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    length_ = encoded_.size() - 1;
}

// --- Window search --------------------------------------------------------------

SecretWindowScan::StrippedCopy::StrippedCopy(platform::ByteView bytes) {
    bytes_.reserve(bytes.size());
    for (std::uint8_t byte : bytes) {
        if (!isScanWhitespace(byte)) {
            bytes_.push_back(byte);
        }
    }
}

bool SecretWindowScan::occurs(platform::ByteView needle, platform::ByteView haystack,
                              bool ignoringWhitespace) {
    if (!ignoringWhitespace) {
        return occursStripped(needle, haystack);
    }
    StrippedCopy strippedNeedle(needle);
    StrippedCopy strippedHaystack(haystack);
    return occursStripped(strippedNeedle.view(), strippedHaystack.view());
}

bool SecretWindowScan::occursStripped(platform::ByteView strippedNeedle,
                                      platform::ByteView strippedHaystack) {
    if (strippedNeedle.size() < window || strippedHaystack.size() < window) {
        return false;
    }
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> starts;
    const std::size_t needleWindows = strippedNeedle.size() - window + 1;
    starts.reserve(needleWindows);
    std::uint64_t hash = windowHash(strippedNeedle.data());
    for (std::size_t offset = 0;; ++offset) {
        starts[hash].push_back(offset);
        if (offset + 1 == needleWindows) {
            break;
        }
        hash = rollHash(hash, strippedNeedle[offset], strippedNeedle[offset + window]);
    }

    const std::size_t haystackWindows = strippedHaystack.size() - window + 1;
    hash = windowHash(strippedHaystack.data());
    for (std::size_t offset = 0;; ++offset) {
        auto found = starts.find(hash);
        if (found != starts.end()) {
            for (std::size_t start : found->second) {
                if (std::memcmp(strippedHaystack.data() + offset, strippedNeedle.data() + start,
                                window) == 0) {
                    return true;
                }
            }
        }
        if (offset + 1 == haystackWindows) {
            break;
        }
        hash = rollHash(hash, strippedHaystack[offset], strippedHaystack[offset + window]);
    }
    return false;
}

}  // namespace quorvane
