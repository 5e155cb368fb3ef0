#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/provisioning/ProviderConnectCeremony.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneCore/secrets/JWTAssertion.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"

// The request body of a token exchange: the form body that trades a long-lived credential
// (a service-account key, a client secret, an authorization code or refresh token from a
// connect ceremony) for a short-lived access token at the provider's token endpoint. A
// route declares the body as an ordered list of fields; compiling it fills the fields from
// the stored credential, a freshly signed assertion and the ceremony's values, form-encoded
// straight into one fixed buffer that is wiped when it goes.
namespace quorvane {

// A value that exists only for one exchange and comes from a connect ceremony.
enum class ExchangeEphemeral {
    // The authorization code returned to the application.
    code,
    // The ceremony's PKCE code verifier.
    codeVerifier,
    // A refresh token held for the connection.
    refreshToken,
};

inline constexpr std::array<ExchangeEphemeral, 3> allExchangeEphemerals = {
    ExchangeEphemeral::code,
    ExchangeEphemeral::codeVerifier,
    ExchangeEphemeral::refreshToken,
};

// The case name.
const std::string& rawValue(ExchangeEphemeral ephemeral) noexcept;
// Exact and case-sensitive; absent for any other text.
std::optional<ExchangeEphemeral> exchangeEphemeralFromRawValue(std::string_view text) noexcept;
// JSON: the raw value as a string; any other value fails with CredentialDecodingError.
void to_json(nlohmann::json& json, ExchangeEphemeral ephemeral);
void from_json(const nlohmann::json& json, ExchangeEphemeral& ephemeral);

// One name=value pair of an exchange body and where its value comes from. Equal when the
// case, the name and the payload are.
class ExchangeBodyField {
  public:
    enum class Case : std::uint8_t {
        // A fixed text.
        literal,
        // A field of the stored credential.
        credentialField,
        // A JWT assertion signed at compile time from the stored credential.
        assertion,
        // A ceremony value.
        ephemeral,
        // The absolute text of the ceremony's return address.
        ceremonyReturnTarget,
    };

    static ExchangeBodyField literal(std::string name, std::string value);
    static ExchangeBodyField credentialField(std::string name, CompositeCredentialField field);
    static ExchangeBodyField assertion(std::string name);
    static ExchangeBodyField ephemeral(std::string name, ExchangeEphemeral value);
    static ExchangeBodyField ceremonyReturnTarget(std::string name);

    Case kind() const noexcept { return kind_; }
    const std::string& name() const noexcept { return name_; }
    // The payload of its case; absent (or empty, for the literal) for the other cases.
    const std::string& literalValue() const noexcept { return literalValue_; }
    std::optional<CompositeCredentialField> field() const noexcept;
    std::optional<ExchangeEphemeral> ephemeralValue() const noexcept;

    friend bool operator==(const ExchangeBodyField&, const ExchangeBodyField&) = default;

  private:
    ExchangeBodyField(Case kind, std::string name) : kind_(kind), name_(std::move(name)) {}

    Case kind_;
    std::string name_;
    std::string literalValue_;
    // Meaningful only for credentialField and ephemeral; zero otherwise, so equality
    // compares only what the case carries.
    CompositeCredentialField field_{};
    ExchangeEphemeral ephemeral_{};
};

// What one exchange may take from a connect ceremony. Borrows the ceremony: it must
// outlive the compile that reads it.
struct ExchangeCeremonyInputs {
    // Its request identifier gives the return address, its code verifier the PKCE value.
    const ProviderConnectCeremony* ceremony = nullptr;
    // The authorization code returned to the application.
    std::optional<VaultSecret> code;
    // A refresh token held for the connection.
    std::optional<VaultSecret> refreshToken;
};

struct ExchangeBodySpec {
    // In the order they appear in the body.
    std::vector<ExchangeBodyField> fields;
    // The claims and key fields of the assertion an `assertion` field signs.
    std::optional<JWTAssertionSpec> assertion;

    // The fixed capacity of a compiled body.
    static constexpr std::size_t maximumBodyBytes = 8192;

    // The declared names, in order.
    std::vector<std::string> fieldNames() const;

    // The body: name=value pairs joined by "&" in the declared order, names and values
    // form-encoded, compiled in one buffer of maximumBodyBytes that is wiped when the
    // compile ends, also on failure; no partial body is ever returned. `now` is the signing
    // time of an assertion. Refuses with QuorvaneError: the capacity refusal, "The protected
    // credential is not valid UTF-8.", `unsupported` for a field with nothing to fill it,
    // and the credential's and the assertion signer's refusals unchanged.
    SecretPayload body(const VaultSecret& credential,
                       const std::optional<ExchangeCeremonyInputs>& ceremony, Date now) const;

    // The names a compiled body carries, in order, still form-encoded: the text before the
    // first "=" of each piece between "&"s (the whole piece when it has none); none for an
    // empty body. Invalid UTF-8 in a name reads as U+FFFD. Only the names are read out of
    // the body; its values are never copied.
    static std::vector<std::string> fieldNames(const SecretPayload& producedBody);

    friend bool operator==(const ExchangeBodySpec&, const ExchangeBodySpec&) = default;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::ExchangeBodyField> {
    std::size_t operator()(const quorvane::ExchangeBodyField& field) const noexcept;
};

template <>
struct std::hash<quorvane::ExchangeBodySpec> {
    std::size_t operator()(const quorvane::ExchangeBodySpec& spec) const noexcept;
};
