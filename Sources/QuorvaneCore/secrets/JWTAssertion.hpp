#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane {

enum class JWTSigningAlgorithm {
    rs256,  // RSASSA-PKCS1-v1_5 with SHA-256
};

inline constexpr std::array<JWTSigningAlgorithm, 1> allJWTSigningAlgorithms = {
    JWTSigningAlgorithm::rs256,
};

// "RS256".
std::string_view storedText(JWTSigningAlgorithm algorithm) noexcept;
std::optional<JWTSigningAlgorithm> jwtSigningAlgorithm(std::string_view text) noexcept;
void to_json(nlohmann::json& json, JWTSigningAlgorithm algorithm);
void from_json(const nlohmann::json& json, JWTSigningAlgorithm& algorithm);

// What one provider's service-account assertion says and which credential fields
// it is made from. Built with no checks; signing checks it.
struct JWTAssertionSpec {
    JWTSigningAlgorithm algorithm = JWTSigningAlgorithm::rs256;
    // The token endpoint the assertion is addressed to; an HTTPS URL.
    std::string audience;
    // At least one; joined with single spaces, unchanged.
    std::vector<std::string> scopes;
    // Seconds from issue to expiry, in (0, maximumLifetime].
    double lifetime = 0;
    // The field holding the issuer; never a secret field.
    CompositeCredentialField issuerField = CompositeCredentialField::identifier;
    // The field holding the PEM private key.
    CompositeCredentialField keyField = CompositeCredentialField::privateKey;
    // The field holding the key identifier, if the header names one.
    std::optional<CompositeCredentialField> keyIDField;

    static constexpr double maximumLifetime = 3600;
    static constexpr std::array<std::string_view, 5> claimNames = {"iss", "scope", "aud", "exp",
                                                                   "iat"};
    static constexpr std::array<std::string_view, 2> headerNames = {"alg", "typ"};
    static constexpr std::string_view optionalHeaderName = "kid";

    // The scopes joined with one space, in order, with nothing trimmed or removed.
    std::string scopeClaim() const;

    friend bool operator==(const JWTAssertionSpec&, const JWTAssertionSpec&) = default;
};

// A signed assertion. The token itself is held only as a VaultSecret.
struct SignedAssertion {
    std::string issuer;
    std::string scope;
    std::string audience;
    // Whole seconds.
    platform::Date issuedAt;
    // issuedAt plus the lifetime, fractions kept.
    platform::Date expiresAt;
    std::optional<std::string> keyID;
    // header.claims.signature, ASCII.
    VaultSecret assertion;
};

// Builds and signs RS256 JWT assertions (RFC 7515, RFC 7519) from a service-account
// credential in the vault. The private key is read in place from the credential,
// its DER exists only in a zeroed scratch buffer, and the finished token only in
// scratch memory and the VaultSecret made from it.
struct JWTAssertionSigner {
    JWTAssertionSigner() = delete;

    static constexpr std::size_t maximumIssuerBytes = 256;
    static constexpr std::size_t maximumKeyIDBytes = 128;
    static constexpr std::size_t maximumAssertionBytes = 8192;

    // Checks the lifetime, the scopes, the audience and the issuer, in that order,
    // then reads the key and signs. Fails with invalidInput, with the credential's
    // missing-field sentence, or with the PEM reader's refusals.
    static SignedAssertion sign(const JWTAssertionSpec& spec, const VaultSecret& credential,
                                platform::Date now);

    // RFC 4648 section 5 alphabet without padding.
    static std::string base64URL(platform::ByteView bytes);

  private:
    static std::string issuer(const VaultSecret& credential, CompositeCredentialField field);
    static std::optional<std::string> keyID(const VaultSecret& credential,
                                            std::optional<CompositeCredentialField> field);
    static VaultSecret signedToken(const std::string& signingInput, const VaultSecret& credential,
                                   CompositeCredentialField field);
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::JWTAssertionSpec> {
    std::size_t operator()(const quorvane::JWTAssertionSpec& spec) const noexcept;
};
