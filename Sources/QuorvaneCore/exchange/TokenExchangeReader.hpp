#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"

// Reading the reply of a provider's token endpoint. The access token (and an ID token,
// when the reply carries one) is cut out of the raw bytes before any JSON parser sees
// them, checked against the shape the route declares and overwritten in a working copy;
// only the redacted copy is parsed, to check the token type, the lifetimes and the
// granted scopes. The token never exists as a std::string.
namespace quorvane {

// The shape a token may have: which bytes it is made of and how long it is.
struct TokenExchangeAlphabet {
    // A short descriptive name.
    std::string label;
    std::bitset<256> allowed;
    // Inclusive bounds of the token's length in bytes.
    std::size_t minimumBytes = 0;
    std::size_t maximumBytes = 0;

    // "jwt": ASCII letters, digits, '-', '_' and '.', 64 to 8192 bytes.
    static const TokenExchangeAlphabet& jsonWebToken();
    // "google": the same and '/', 32 to 2048 bytes.
    static const TokenExchangeAlphabet& googleAccessToken();
    // "github": ASCII letters, digits and '_', 32 to 512 bytes.
    static const TokenExchangeAlphabet& githubUserToken();

    // Whether the length lies within the bounds and every byte is allowed.
    bool admits(platform::ByteView bytes) const noexcept;

    friend bool operator==(const TokenExchangeAlphabet&, const TokenExchangeAlphabet&) = default;
};

// What one route expects of its token endpoint's reply.
struct TokenExchangeSpec {
    // Compared with the reply's token_type ignoring case ("Bearer" in the route tables).
    std::string tokenType;
    // The access token's shape.
    TokenExchangeAlphabet alphabet;
    // The scopes the exchange asked for; the reply may grant no others.
    std::set<std::string> requestedScopes;

    friend bool operator==(const TokenExchangeSpec&, const TokenExchangeSpec&) = default;
};

// A checked access token and what the reply said about it.
struct ExchangedToken {
    VaultSecret token;
    // The spec's text; the reply's own spelling is only compared with it.
    std::string tokenType;
    // Seconds, 1 to 86400.
    std::int64_t expiresIn = 0;
    // Seconds, 1 to 86400, when the reply carries ext_expires_in.
    std::optional<std::int64_t> extendedExpiresIn;
    // Empty when the reply names none.
    std::set<std::string> grantedScopes;
    // A JWT-shaped ID token, when the reply carries one.
    std::optional<VaultSecret> idToken;
};

struct TokenExchangeReader {
    TokenExchangeReader() = delete;

    static constexpr std::size_t maximumBodyBytes = 65536;
    static constexpr std::string_view tokenKey = "access_token";
    static constexpr std::string_view idTokenKey = "id_token";
    static constexpr std::size_t maximumScopeBytes = 512;
    static constexpr std::int64_t maximumExpiresIn = 86400;

    // How a failed exchange left the provider: only an error that leaves its state
    // uncertain is `unknown`.
    enum class ExchangeOutcome { refused, unknown };

    // The token of a successful exchange's reply body. Every refusal, whatever its cause,
    // is QuorvaneError::providerResultInvalid, which names no member and carries nothing
    // of the reply. The caller's bytes are not changed.
    static ExchangedToken read(platform::ByteView reply, const TokenExchangeSpec& spec);

    // `unknown` for resultUnknown, `refused` for every other error.
    static ExchangeOutcome outcome(const QuorvaneError& error) noexcept;

    // The start offsets of `pattern` in `bytes`, left to right and not overlapping (after
    // a match the search goes on just past it). None for an empty pattern or one longer
    // than the bytes.
    static std::vector<std::size_t> occurrences(platform::ByteView pattern,
                                                platform::ByteView bytes);

    // Where the string value of the member whose quoted name ends just before `position`
    // lies: [start, end) between its quotation marks, with white space allowed around the
    // colon. Absent when anything else follows the name or the string is not closed.
    // Escapes are not interpreted: a backslash is one more byte of the value.
    struct ValueSpan {
        std::size_t start;
        std::size_t end;
    };
    static std::optional<ValueSpan> stringValueAfter(platform::ByteView bytes,
                                                     std::size_t position);
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::TokenExchangeAlphabet> {
    std::size_t operator()(const quorvane::TokenExchangeAlphabet& alphabet) const noexcept;
};

template <>
struct std::hash<quorvane::TokenExchangeSpec> {
    std::size_t operator()(const quorvane::TokenExchangeSpec& spec) const noexcept;
};
