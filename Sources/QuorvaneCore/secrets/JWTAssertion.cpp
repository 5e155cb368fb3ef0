#include "QuorvaneCore/secrets/JWTAssertion.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/RSAPrivateKeyMaterial.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {

namespace {

using platform::ByteView;

constexpr const char* lifetimeSentence =
    "An assertion's lifetime must be positive and at most 3600 seconds.";
constexpr const char* scopeSentence =
    "An assertion must request at least one scope, which is what narrows it.";
constexpr const char* audienceSentence = "An assertion's audience must be an HTTPS URL.";
constexpr const char* secretIssuerSentence = "An assertion's issuer may not be a secret field.";
constexpr const char* noIssuerSentence = "This credential carries no issuer an assertion can name.";
constexpr const char* encodingSentence = "An assertion's claims could not be encoded.";
constexpr const char* emptyDERSentence = "That private key decoded to nothing.";
constexpr const char* notRSAPrivateKeySentence =
    "That private key is not an RSA private key this computer can sign with.";
constexpr const char* noRS256Sentence = "That private key cannot produce an RS256 signature.";
constexpr const char* signingFailedSentence = "That private key could not sign this assertion.";
constexpr const char* noSignatureSentence = "That private key produced no signature.";
constexpr const char* oversizeSentence = "That assertion is larger than this build will send.";

// RSASSA-PKCS1-v1_5 pads the 51-byte SHA-256 DigestInfo with at least 11 bytes, so
// a modulus shorter than this cannot carry an RS256 signature at all.
constexpr std::size_t minimumRS256ModulusBytes = 51 + 11;

bool isASCIIAlphanumeric(char character) noexcept {
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
           (character >= '0' && character <= '9');
}

bool isIssuerCharacter(char character) noexcept {
    return isASCIIAlphanumeric(character) || character == '.' || character == '_' ||
           character == '%' || character == '+' || character == '@' || character == '-';
}

bool isHexDigit(char character) noexcept {
    return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F') ||
           (character >= 'a' && character <= 'f');
}

// A character RFC 3986 allows in a URI outside a percent escape.
bool isURICharacter(char character) noexcept {
    static constexpr std::string_view others = "-._~:/?#[]@!$&'()*+,;=";
    return isASCIIAlphanumeric(character) || others.find(character) != std::string_view::npos;
}

// Whether the text is an RFC 3986 URI whose scheme is exactly "https". Nothing
// else about the URL (host, path) is examined.
bool isHTTPSURL(std::string_view text) noexcept {
    constexpr std::string_view prefix = "https:";
    if (text.substr(0, prefix.size()) != prefix) {
        return false;
    }
    for (std::size_t index = prefix.size(); index < text.size(); ++index) {
        char character = text[index];
        if (character == '%') {
            if (text.size() - index < 3 || !isHexDigit(text[index + 1]) ||
                !isHexDigit(text[index + 2])) {
                return false;
            }
            index += 2;
        } else if (!isURICharacter(character)) {
            return false;
        }
    }
    return true;
}

std::string_view textOf(ByteView bytes) noexcept {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The modulus length in bytes of a PKCS#1 RSAPublicKey, or absent when the DER is
// not that shape. Public key bytes only: nothing here is secret.
std::optional<std::size_t> modulusBytes(ByteView der) noexcept {
    std::size_t position = 0;
    auto readHead = [&](std::uint8_t tag) -> std::optional<std::size_t> {
        if (der.size() - position < 2 || der[position] != tag) {
            return std::nullopt;
        }
        std::size_t length = der[position + 1];
        position += 2;
        if (length >= 0x80) {
            std::size_t count = length & 0x7F;
            if (count < 1 || count > 4 || der.size() - position < count) {
                return std::nullopt;
            }
            length = 0;
            for (std::size_t index = 0; index < count; ++index) {
                length = (length << 8) | der[position++];
            }
        }
        if (der.size() - position < length) {
            return std::nullopt;
        }
        return length;
    };
    if (!readHead(0x30)) {
        return std::nullopt;
    }
    auto length = readHead(0x02);
    if (!length) {
        return std::nullopt;
    }
    // A leading zero byte only keeps the integer positive.
    std::size_t count = *length;
    std::size_t start = position;
    while (count > 0 && der[start] == 0) {
        ++start;
        --count;
    }
    return count;
}

// The bytes of a finished token, assembled in scratch memory of exactly its size.
VaultSecret assemble(const std::string& signingInput, const std::string& signature) {
    SecretScratch buffer(signingInput.size() + 1 + signature.size());
    std::uint8_t* cursor = buffer.data();
    std::memcpy(cursor, signingInput.data(), signingInput.size());
    cursor += signingInput.size();
    *cursor++ = '.';
    std::memcpy(cursor, signature.data(), signature.size());
    return VaultSecret(buffer.view());
}

}  // namespace

// --- Algorithm ------------------------------------------------------------------

std::string_view storedText(JWTSigningAlgorithm algorithm) noexcept {
    switch (algorithm) {
        case JWTSigningAlgorithm::rs256:
            return "RS256";
    }
    return {};
}

std::optional<JWTSigningAlgorithm> jwtSigningAlgorithm(std::string_view text) noexcept {
    if (text == "RS256") {
        return JWTSigningAlgorithm::rs256;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, JWTSigningAlgorithm algorithm) {
    json = std::string(storedText(algorithm));
}

void from_json(const nlohmann::json& json, JWTSigningAlgorithm& algorithm) {
    if (!json.is_string()) {
        throw CredentialDecodingError(
            CredentialDecodingError::Reason::typeMismatch, {},
            "Expected to decode String but found " + std::string(json.type_name()) + " instead.");
    }
    const auto& text = json.get_ref<const std::string&>();
    auto decoded = jwtSigningAlgorithm(text);
    if (!decoded) {
        throw CredentialDecodingError(
            CredentialDecodingError::Reason::dataCorrupted, {},
            "Cannot initialize JWTSigningAlgorithm from invalid String value " + text + ".");
    }
    algorithm = *decoded;
}

// --- Assertion description -----------------------------------------------------

std::string JWTAssertionSpec::scopeClaim() const {
    std::string claim;
    for (std::size_t index = 0; index < scopes.size(); ++index) {
        if (index > 0) {
            claim += ' ';
        }
        claim += scopes[index];
    }
    return claim;
}

// --- Signer ---------------------------------------------------------------------

std::string JWTAssertionSigner::base64URL(platform::ByteView bytes) {
    return platform::crypto::base64URLEncode(bytes);
}

std::string JWTAssertionSigner::issuer(const VaultSecret& credential,
                                       CompositeCredentialField field) {
    if (isSecret(field)) {
        throw QuorvaneError::invalidInput(secretIssuerSentence);
    }
    return CompositeCredential::withCompositeField(credential, field, [](ByteView bytes) {
        bool usable = !bytes.empty() && bytes.size() <= maximumIssuerBytes &&
                      VaultSecret::bytesAreValidUTF8(bytes);
        for (char character : textOf(bytes)) {
            usable = usable && isIssuerCharacter(character);
        }
        if (!usable) {
            throw QuorvaneError::invalidInput(noIssuerSentence);
        }
        return std::string(textOf(bytes));
    });
}

std::optional<std::string> JWTAssertionSigner::keyID(
    const VaultSecret& credential, std::optional<CompositeCredentialField> field) {
    if (!field || isSecret(*field)) {
        return std::nullopt;
    }
    auto present = CompositeCredential::compositeFields(credential);
    if (std::find(present.begin(), present.end(), *field) == present.end()) {
        return std::nullopt;
    }
    try {
        return CompositeCredential::withCompositeField(
            credential, *field, [](ByteView bytes) -> std::optional<std::string> {
                if (bytes.empty() || bytes.size() > maximumKeyIDBytes) {
                    return std::nullopt;
                }
                for (char character : textOf(bytes)) {
                    if (!isASCIIAlphanumeric(character)) {
                        return std::nullopt;
                    }
                }
                return std::string(textOf(bytes));
            });
    } catch (const QuorvaneError&) {
        return std::nullopt;
    }
}

VaultSecret JWTAssertionSigner::signedToken(const std::string& signingInput,
                                            const VaultSecret& credential,
                                            CompositeCredentialField field) {
    platform::Bytes signature =
        CompositeCredential::withCompositeField(credential, field, [&](ByteView pem) {
            return RSAPrivateKeyMaterial::withPKCS1DER(pem, [&](ByteView der) {
                if (der.empty()) {
                    throw QuorvaneError::invalidInput(emptyDERSentence);
                }
                // The key's public half tells whether the platform reads the DER as
                // one RSA private key at all, and whether its modulus can hold an
                // RS256 signature, before anything is signed.
                platform::Bytes publicKey;
                try {
                    publicKey = platform::crypto::rsaPublicKeyDER(der);
                } catch (const std::exception&) {
                    throw QuorvaneError::invalidInput(notRSAPrivateKeySentence);
                }
                auto modulus = modulusBytes(publicKey);
                if (!modulus || *modulus < minimumRS256ModulusBytes) {
                    throw QuorvaneError::invalidInput(noRS256Sentence);
                }
                try {
                    return platform::crypto::rsaSignSHA256(der, platform::asBytes(signingInput));
                } catch (const std::exception&) {
                    throw QuorvaneError::invalidInput(signingFailedSentence);
                }
            });
        });
    if (signature.empty()) {
        throw QuorvaneError::invalidInput(noSignatureSentence);
    }
    std::string encodedSignature = base64URL(signature);
    if (signingInput.size() + 1 + encodedSignature.size() > maximumAssertionBytes) {
        throw QuorvaneError::invalidInput(oversizeSentence);
    }
    return assemble(signingInput, encodedSignature);
}

SignedAssertion JWTAssertionSigner::sign(const JWTAssertionSpec& spec,
                                         const VaultSecret& credential, platform::Date now) {
    if (!(spec.lifetime > 0 && spec.lifetime <= JWTAssertionSpec::maximumLifetime)) {
        throw QuorvaneError::invalidInput(lifetimeSentence);
    }
    if (spec.scopes.empty()) {
        throw QuorvaneError::invalidInput(scopeSentence);
    }
    if (!isHTTPSURL(spec.audience)) {
        throw QuorvaneError::invalidInput(audienceSentence);
    }
    std::string issuerText = issuer(credential, spec.issuerField);
    std::optional<std::string> keyIDText = keyID(credential, spec.keyIDField);

    using std::chrono::seconds;
    const auto issuedSeconds = std::chrono::floor<seconds>(now.time_since_epoch());
    const platform::Date issuedAt(issuedSeconds);
    const platform::Date expiresAt =
        issuedAt + std::chrono::duration_cast<platform::Date::duration>(
                       std::chrono::duration<double>(spec.lifetime));
    const auto issuedAtClaim = static_cast<std::int64_t>(issuedSeconds.count());
    const auto expiresAtClaim =
        static_cast<std::int64_t>(std::trunc(static_cast<double>(issuedAtClaim) + spec.lifetime));
    const std::string scope = spec.scopeClaim();

    std::string headerText;
    std::string claimsText;
    try {
        nlohmann::json header = {{"alg", std::string(storedText(spec.algorithm))}, {"typ", "JWT"}};
        if (keyIDText) {
            header[std::string(JWTAssertionSpec::optionalHeaderName)] = *keyIDText;
        }
        nlohmann::json claims = {
            {"iss", issuerText},     {"scope", scope},       {"aud", spec.audience},
            {"exp", expiresAtClaim}, {"iat", issuedAtClaim},
        };
        headerText = platform::jsonExactCompact(header);
        claimsText = platform::jsonExactCompact(claims);
    } catch (const std::exception&) {
        throw QuorvaneError::invalidInput(encodingSentence);
    }

    const std::string signingInput =
        base64URL(platform::asBytes(headerText)) + "." + base64URL(platform::asBytes(claimsText));
    VaultSecret token = signedToken(signingInput, credential, spec.keyField);
    return SignedAssertion{issuerText, scope,     spec.audience,   issuedAt,
                           expiresAt,  keyIDText, std::move(token)};
}

}  // namespace quorvane

std::size_t std::hash<quorvane::JWTAssertionSpec>::operator()(
    const quorvane::JWTAssertionSpec& spec) const noexcept {
    std::size_t seed = 0;
    auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
    };
    mix(static_cast<std::size_t>(spec.algorithm));
    mix(std::hash<std::string>{}(spec.audience));
    mix(spec.scopes.size());
    for (const auto& scope : spec.scopes) {
        mix(std::hash<std::string>{}(scope));
    }
    mix(std::hash<double>{}(spec.lifetime));
    mix(static_cast<std::size_t>(spec.issuerField));
    mix(static_cast<std::size_t>(spec.keyField));
    mix(spec.keyIDField ? static_cast<std::size_t>(*spec.keyIDField) + 1 : 0);
    return seed;
}
