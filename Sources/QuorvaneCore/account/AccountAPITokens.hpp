#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/OwnerFacingError.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"

// The account's API tokens as this computer sees them: the scopes and lifetimes a token may
// be given, the records the account service reports, the one error of every token
// operation, the checks a request passes before anything is sent, the strict readers of
// the service's replies, and the one-time value of a newly issued token. Everything here
// except OneTimeTokenValue is a pure value or function and may be used from any thread.
namespace quorvane {

// The routes a token may reach. Declaration order is the order everywhere: `<` compares
// positions and sorting puts scopes in this order, never in the order of their texts.
struct APITokenScope {
    enum Value : std::uint8_t {
        accountRead,
        devicesRead,
        devicesRevoke,
        connectionsRead,
        billingRead,
        requestsWrite,
        tokensManage
    };
    static constexpr std::size_t caseCount = 7;

    constexpr APITokenScope() noexcept = default;
    constexpr APITokenScope(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }

    // As "account:read".
    const std::string& rawValue() const noexcept;
    // The service routes the scope opens, for display only.
    const std::string& grants() const noexcept;

    // Exact, case-sensitive match against the six raw values.
    static std::optional<APITokenScope> from(std::string_view rawValue) noexcept;
    static const std::array<APITokenScope, caseCount>& allCases() noexcept;

  private:
    Value value_ = accountRead;
};

// The lifetime asked for a new token; the raw value is its number of days, 0 for none.
struct APITokenExpiry {
    enum Value : std::uint8_t { days30, days90, days365, never };
    static constexpr std::size_t caseCount = 4;

    constexpr APITokenExpiry() noexcept = default;
    constexpr APITokenExpiry(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }

    // 30, 90, 365 or 0.
    std::int64_t rawValue() const noexcept;
    // The days of a limited lifetime; absent for `never`.
    std::optional<std::int64_t> days() const noexcept;

    // 30, 90, 365 and 0; every other number gives none.
    static std::optional<APITokenExpiry> from(std::int64_t rawValue) noexcept;
    static const std::array<APITokenExpiry, caseCount>& allCases() noexcept;

  private:
    Value value_ = days30;
};

struct APITokenStatus {
    enum Value : std::uint8_t { active, expired, revoked };
    static constexpr std::size_t caseCount = 3;

    constexpr APITokenStatus() noexcept = default;
    constexpr APITokenStatus(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }

    // "active", "expired", "revoked".
    const std::string& rawValue() const noexcept;
    // Exact and case-sensitive.
    static std::optional<APITokenStatus> from(std::string_view rawValue) noexcept;
    static const std::array<APITokenStatus, caseCount>& allCases() noexcept;

  private:
    Value value_ = active;
};

// Each coded as its raw value; anything else throws DecodingError.
void to_json(nlohmann::json& json, APITokenScope scope);
void from_json(const nlohmann::json& json, APITokenScope& scope);
void to_json(nlohmann::json& json, APITokenExpiry expiry);
void from_json(const nlohmann::json& json, APITokenExpiry& expiry);
void to_json(nlohmann::json& json, APITokenStatus status);
void from_json(const nlohmann::json& json, APITokenStatus& status);

// Times on the account service's records are milliseconds since 1970.
struct AccountMilliseconds {
    AccountMilliseconds() = delete;

    // The instant `count` milliseconds after 1970: a whole count exactly, its fraction to
    // the nanosecond. `count` must be finite and within the range a Date holds.
    static Date date(double count) noexcept;
    // The milliseconds since 1970 of an instant: an integer when whole, else a number
    // with a fraction.
    static nlohmann::json json(Date date);
};

// A reply body read as JSON (with the platform reader's nesting limit): the object it
// holds, or absent when it does not parse or holds anything but an object.
std::optional<nlohmann::json> accountReplyObject(platform::ByteView body);

// One token as the service reports it.
struct APITokenRecord {
    // Eight characters, each a letter, a digit, "_" or "-".
    std::string id;
    // At most 256 UTF-8 bytes; may be empty.
    std::string name;
    // "qrn_" followed by the id: the first twelve characters of the token's value.
    std::string prefix;
    // One or more, no repeats, in scope order.
    std::vector<APITokenScope> scopes;
    Date createdAt;
    std::optional<Date> expiresAt;
    std::optional<Date> lastUsedAt;
    std::optional<Date> revokedAt;
    // "desktop" or "web": where the token was made.
    std::string createdBy;
    APITokenStatus status;
    // The token was created before two-factor authentication was enabled on the account.
    bool predatesMfa = false;
    // Another token recorded as this one's parent.
    std::optional<std::string> parentTokenId;

    friend bool operator==(const APITokenRecord&, const APITokenRecord&) = default;
};

// The reply of the listing route.
struct APITokenListing {
    // At most 100, in reply order.
    std::vector<APITokenRecord> tokens;
    // The scope list the service sends beside the tokens: no repeats, in scope order.
    std::vector<APITokenScope> scopes;
    // When two-factor authentication was enabled on the account.
    std::optional<Date> mfaEnabledAt;

    // The records whose `predatesMfa` is true, in the same order.
    std::vector<APITokenRecord> predatingTokens() const;

    friend bool operator==(const APITokenListing&, const APITokenListing&) = default;
};

// A further token the service revoked together with the one asked.
struct RevokedTokenSummary {
    std::string id;
    std::string name;

    friend bool operator==(const RevokedTokenSummary&, const RevokedTokenSummary&) = default;
};

// The reply of the revoke route.
struct RevokedAPIToken {
    // The id whose revocation was asked.
    std::string id;
    // Always revoked.
    APITokenStatus status = APITokenStatus::revoked;
    Date revokedAt;
    // At most 100, in reply order.
    std::vector<RevokedTokenSummary> alsoRevoked;

    friend bool operator==(const RevokedAPIToken&, const RevokedAPIToken&) = default;
};

// The error of every token operation. Each case reads as one sentence for the owner, its
// owner sentence; `invalidRequest` carries the sentence of the local check that failed.
// Equal when the case and, for `invalidRequest`, the sentence are equal.
class APITokenError : public OwnerFacingError {
  public:
    enum class Case {
        invalidRequest,
        notLinked,
        invalidName,
        invalidScopes,
        invalidExpiry,
        invalidTokenID,
        sessionRejected,
        deviceSessionNotAccepted,
        insufficientScope,
        tokenPredatesMfa,
        deviceLinkPredatesMfa,
        scopeNotMintableFromThisMac,
        tokenNotIssuedByCaller,
        accountDeletionPending,
        tokenNotFound,
        routeNotDeployed,
        rateLimited,
        serviceUnavailable,
        networkUnavailable,
        invalidResponse,
        valueAlreadyConsumed,
        cancelled,
    };

    // Every case but `invalidRequest`, which needs its sentence.
    explicit APITokenError(Case errorCase);
    static APITokenError invalidRequest(std::string message);
    // The invalidResponse of an issue whose 201 reply this computer refused after the service
    // had minted the token `tokenID`: its sentence names the token and says whether this
    // Mac revoked it, so the owner knows what to remove if it could not.
    static APITokenError refusedIssue(std::string_view tokenID, bool revoked);

    Case errorCase() const noexcept { return case_; }
    const std::string& errorDescription() const noexcept { return ownerSentence(); }
    // The token a refusedIssue names and whether it was revoked; none for any other error.
    const std::optional<std::string>& refusedTokenID() const noexcept { return refusedTokenID_; }
    bool refusedTokenRevoked() const noexcept { return refusedTokenRevoked_; }

    friend bool operator==(const APITokenError& a, const APITokenError& b) noexcept {
        return a.case_ == b.case_ && a.ownerSentence() == b.ownerSentence();
    }

  private:
    APITokenError(Case errorCase, std::string description);

    Case case_;
    std::optional<std::string> refusedTokenID_;
    bool refusedTokenRevoked_ = false;
};

// The checks a token request passes before anything is sent. The first failed step
// decides.
struct APITokenRequestValidation {
    APITokenRequestValidation() = delete;

    // The most user-perceived characters a token name may have.
    static constexpr std::size_t maximumNameCharacters = 64;

    // The name trimmed of white space and line breaks at both ends: that is the name that
    // is sent. Throws invalidRequest when nothing is left, when it has more than 64
    // characters, when it holds a control character, or when it looks like a credential.
    static std::string name(std::string_view text);
    // The scopes in scope order. Throws invalidRequest for an empty list or a repeat.
    static std::vector<APITokenScope> scopes(std::vector<APITokenScope> scopes);
    // The text unchanged when it is exactly eight letters, digits, "_" or "-"; otherwise
    // throws invalidTokenID.
    static std::string tokenID(std::string_view text);
    // Whether the text holds a C0 control, DEL or a C1 control (U+0000 to U+001F, U+007F
    // to U+009F; tab and line feed count). Nothing else counts.
    static bool hasControlCharacters(std::string_view text) noexcept;
    // Whether the text, with all white space and line breaks removed, holds something
    // shaped like a credential: a private-key block, a known provider's token prefix, a
    // web token, or a first run of 32 or more letters, digits, "_", "=" and "-" made of
    // 12 or more distinct characters.
    static bool looksLikeASecret(std::string_view text);
};

// Strict readers of the token routes' replies. Each returns a complete value or throws
// APITokenError with the invalidResponse case; nothing is repaired or skipped. A member
// argument is a pointer to the value under a key, null when the key is missing.
struct APITokenResponseDecoding {
    APITokenResponseDecoding() = delete;

    // The most records a listing, and the most further tokens a revocation, may carry.
    static constexpr std::size_t maximumListedTokens = 100;
    // The most UTF-8 bytes of a token name the service reports.
    static constexpr std::size_t maximumNameBytes = 256;
    // 2100-01-01T00:00:00Z in milliseconds since 1970: every time lies before it.
    static constexpr double millisecondsBound = 4'102'444'800'000.0;

    // A JSON number x (never a boolean) with 0 < x < millisecondsBound, as x / 1000
    // seconds after 1970 with the fraction kept; anything else, absence included, gives
    // none. Never throws.
    static std::optional<Date> milliseconds(const nlohmann::json* value) noexcept;
    // Absent or null gives none; any other value must pass `milliseconds`.
    static std::optional<Date> optionalMilliseconds(const nlohmann::json* value);
    // One token record from a JSON object.
    static APITokenRecord record(const nlohmann::json& object);
    // The body of a 200 reply to the listing route.
    static APITokenListing listing(platform::ByteView body);
    // The body of a 200 reply to the revoke route, which must name `expecting`.
    static RevokedAPIToken revocation(platform::ByteView body, std::string_view expecting);
};

// Takes a new token's value out of the issue route's raw reply before any JSON reader
// sees it. The value is the string under the reply object's own "value" key, found by
// walking the object's members; a "value" key inside a nested object or array, or the
// same letters inside another string, is never taken for it. The value is copied
// straight from the reply into a VaultSecret; no text object of it is made.
struct APITokenValueExtraction {
    APITokenValueExtraction() = delete;

    // "qrn_", the eight-character id, "_" and 43 further characters.
    static constexpr std::size_t valueLength = 56;
    static constexpr std::string_view valuePrefix = "qrn_";

    struct Extracted {
        // The value's 56 bytes.
        VaultSecret secret;
        // Characters 5 to 12 of the value.
        std::string id;
        // A copy of the reply with each byte of the value replaced by "x".
        platform::Bytes redactedBody;
    };

    // Absent unless the body is one JSON object with exactly one member named "value",
    // nested no deeper than the JSON reader accepts,
    // whose value is a string of exactly 56 letters, digits, "_" and "-" (no escape)
    // beginning "qrn_" with "_" as its thirteenth character. Whatever the outcome, the
    // characters of a string found under that member are overwritten with "x" in
    // `body` itself, so the caller's buffer keeps no copy of the value; the caller still
    // wipes the rest of the reply when it is done with it.
    static std::optional<Extracted> extract(std::span<std::uint8_t> body);
};

// A new token's value, which this computer is shown once and never stores. It can be obtained
// at most once over the object's whole life, by `withValue` or `consumedOnce`, whichever
// comes first; `discard` or destruction spends it unused and the buffer is wiped once no
// holder remains. Safe to use from several threads: of concurrent callers exactly one
// receives the value. Shared by reference (IssuedAPIToken holds a shared pointer), never
// copied.
class OneTimeTokenValue {
  public:
    OneTimeTokenValue(VaultSecret secret, std::string prefix);

    OneTimeTokenValue(const OneTimeTokenValue&) = delete;
    OneTimeTokenValue& operator=(const OneTimeTokenValue&) = delete;

    // The issued record's prefix, "qrn_" and the token id.
    const std::string& prefix() const noexcept { return prefix_; }

    // Whether the value is still held.
    bool isLive() const;

    // Spends the value and calls `body` once with it; the value is released (and
    // wiped, when no other holder remains) when the call ends, also when `body`
    // throws, whose error passes through. Throws valueAlreadyConsumed without calling
    // `body` when the value is spent.
    template <class Body>
    decltype(auto) withValue(Body&& body) {
        const VaultSecret secret = take();
        return std::forward<Body>(body)(secret);
    }

    // Hands the value itself over to the caller, who becomes its holder; throws
    // valueAlreadyConsumed when spent.
    VaultSecret consumedOnce();

    // Spends the value without using it; calling it again does nothing.
    void discard() noexcept;

    std::string description() const { return "OneTimeTokenValue(" + prefix_ + ", redacted)"; }

  private:
    VaultSecret take();

    const std::string prefix_;
    mutable std::mutex mutex_;
    std::optional<VaultSecret> secret_;
};

// A successful issue: the record and its one-time value. Copies share one value.
struct IssuedAPIToken {
    APITokenRecord token;
    std::shared_ptr<OneTimeTokenValue> value;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::RevokedTokenSummary> {
    std::size_t operator()(const quorvane::RevokedTokenSummary& summary) const noexcept;
};
