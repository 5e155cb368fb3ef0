#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/secrets/CompositeCredential.hpp"

namespace quorvane {

// How a stored credential is traded for a short-lived token.
enum class TokenExchangeGrant : std::uint8_t {
    authorizationCodePKCE,  // the owner grants access in a browser (authorization code + PKCE)
    clientCredentials,      // a client identifier and secret
    serviceAccountJWT,      // a JWT assertion signed by a service-account key
};

inline constexpr std::array<TokenExchangeGrant, 3> allTokenExchangeGrants = {
    TokenExchangeGrant::authorizationCodePKCE,
    TokenExchangeGrant::clientCredentials,
    TokenExchangeGrant::serviceAccountJWT,
};

// How each request is signed with the stored keys.
enum class RequestSigningScheme : std::uint8_t {
    sigV4,                // AWS Signature Version 4
    ociRequestSignature,  // Oracle Cloud Infrastructure request signature
};

inline constexpr std::array<RequestSigningScheme, 2> allRequestSigningSchemes = {
    RequestSigningScheme::sigV4,
    RequestSigningScheme::ociRequestSignature,
};

// Whose authority a credential carries at the provider.
enum class CredentialSubjectType : std::uint8_t {
    app,   // an application's or service account's
    user,  // a person's own
};

inline constexpr std::array<CredentialSubjectType, 2> allCredentialSubjectTypes = {
    CredentialSubjectType::app,
    CredentialSubjectType::user,
};

std::string_view storedText(TokenExchangeGrant grant) noexcept;
std::string_view storedText(RequestSigningScheme scheme) noexcept;
std::string_view storedText(CredentialSubjectType subject) noexcept;
// Exact and case-sensitive; absent for any other text.
std::optional<TokenExchangeGrant> tokenExchangeGrant(std::string_view text) noexcept;
std::optional<RequestSigningScheme> requestSigningScheme(std::string_view text) noexcept;
std::optional<CredentialSubjectType> credentialSubjectType(std::string_view text) noexcept;

// JSON: the stored text as a string; any other value fails with
// CredentialDecodingError.
void to_json(nlohmann::json& json, TokenExchangeGrant grant);
void from_json(const nlohmann::json& json, TokenExchangeGrant& grant);
void to_json(nlohmann::json& json, RequestSigningScheme scheme);
void from_json(const nlohmann::json& json, RequestSigningScheme& scheme);
void to_json(nlohmann::json& json, CredentialSubjectType subject);
void from_json(const nlohmann::json& json, CredentialSubjectType& subject);

// How a provider authenticates with the stored credential: sent as a fixed token
// in a header, exchanged for a short-lived token, or used to sign each request.
// A plain value; there are exactly six of them (allCompiledClasses).
class CredentialClass {
  public:
    enum class Case : std::uint8_t { fixedToken, tokenExchange, signedRequest };

    static constexpr CredentialClass fixedToken() noexcept { return {Case::fixedToken, 0}; }
    static constexpr CredentialClass tokenExchange(TokenExchangeGrant grant) noexcept {
        return {Case::tokenExchange, static_cast<std::uint8_t>(grant)};
    }
    static constexpr CredentialClass signedRequest(RequestSigningScheme scheme) noexcept {
        return {Case::signedRequest, static_cast<std::uint8_t>(scheme)};
    }

    // The six classes: fixedToken, tokenExchange in the grant order, signedRequest
    // in the scheme order.
    static const std::array<CredentialClass, 6>& allCompiledClasses() noexcept;

    constexpr Case kind() const noexcept { return case_; }
    // The payload of tokenExchange and signedRequest; absent for the other cases.
    std::optional<TokenExchangeGrant> grant() const noexcept;
    std::optional<RequestSigningScheme> scheme() const noexcept;

    // Only a fixed token is itself placed in a request header.
    bool placesStoredCredentialInAHeader() const noexcept;
    // `user` for the browser authorization grant, `app` for every other class.
    CredentialSubjectType subjectType() const noexcept;
    // The custody kinds that may hold a credential of this class; empty for the
    // OCI request signature, which no stored credential is admitted for.
    std::set<CompositeCredentialKind> admissibleCustodyKinds() const;
    bool admits(CompositeCredentialKind custody) const;
    // "fixed-token", "token-exchange/<grant>" or "signed-request/<scheme>".
    std::string receiptLabel() const;

    // JSON: one member named after the case, whose value is an object carrying the
    // payload under "_0" ({"fixedToken":{}}, {"tokenExchange":{"_0":"clientCredentials"}}).
    nlohmann::json encoded() const;
    // Members with other names are ignored; anything but exactly one case member
    // fails with a type mismatch "Invalid number of keys found, expected one.".
    // `codingPath` names where the object sits in its document, for the error.
    static CredentialClass decode(const nlohmann::json& json,
                                  const std::vector<std::string>& codingPath = {});

    friend constexpr bool operator==(const CredentialClass&, const CredentialClass&) = default;
    friend constexpr auto operator<=>(const CredentialClass&, const CredentialClass&) = default;

    std::size_t hashValue() const noexcept {
        return (static_cast<std::size_t>(case_) << 8) | payload_;
    }

  private:
    constexpr CredentialClass(Case value, std::uint8_t payload) noexcept
        : case_(value), payload_(payload) {}

    Case case_;
    std::uint8_t payload_;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::CredentialClass> {
    std::size_t operator()(const quorvane::CredentialClass& value) const noexcept {
        return value.hashValue();
    }
};

// nlohmann::json conversion without a default value of CredentialClass.
namespace nlohmann {
template <>
struct adl_serializer<quorvane::CredentialClass> {
    static quorvane::CredentialClass from_json(const json& value) {
        return quorvane::CredentialClass::decode(value);
    }
    static void to_json(json& out, const quorvane::CredentialClass& value) {
        out = value.encoded();
    }
};
}  // namespace nlohmann
