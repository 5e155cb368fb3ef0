#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/OwnerFacingError.hpp"
#include "QuorvanePlatform/Bytes.hpp"

// What the account service reports about the linked account, the strict readers of its
// replies, the error of every account read with its sentences, and the fixed refusal
// sentences the account and token views share. The records are plain values: copyable,
// compared field by field, hashable and built member by member in the order listed.
// Each also has a JSON form of its own, keys named as the fields and times as
// milliseconds since 1970, which is not the service's wire format.
namespace quorvane {

// GET /api/account.
struct AccountProfile {
    // At most 128 bytes.
    std::string id;
    // At most 254 bytes.
    std::optional<std::string> email;
    Date createdAt;

    nlohmann::json toJSON() const;
    static AccountProfile fromJSON(const nlohmann::json& object);
    friend bool operator==(const AccountProfile&, const AccountProfile&) = default;
};

// One linked Mac.
struct AccountDevice {
    // At most 64 bytes.
    std::string id;
    // At most 96 bytes.
    std::string name;
    // At most 64 bytes.
    std::string fingerprint;
    // At most 24 bytes, stored as the service sent it.
    std::string status;
    Date createdAt;
    std::optional<Date> revokedAt;

    // The status is exactly "active" (case included) and there is no revocation time.
    bool isActive() const noexcept { return status == "active" && !revokedAt; }

    nlohmann::json toJSON() const;
    static AccountDevice fromJSON(const nlohmann::json& object);
    friend bool operator==(const AccountDevice&, const AccountDevice&) = default;
};

// GET /api/devices: the first page of linked Macs. The cursor is kept as received; no
// read sends it back.
struct AccountDeviceListing {
    // At most 200, in reply order.
    std::vector<AccountDevice> devices;
    // At most 256 bytes.
    std::optional<std::string> nextCursor;

    nlohmann::json toJSON() const;
    static AccountDeviceListing fromJSON(const nlohmann::json& object);
    friend bool operator==(const AccountDeviceListing&, const AccountDeviceListing&) = default;
};

// One provider connection as a Mac reported it to the service.
struct AccountConnection {
    // At most 40 bytes.
    std::string provider;
    // At most 96 bytes.
    std::optional<std::string> label;
    // At most 96 bytes.
    std::optional<std::string> principalHint;
    std::optional<Date> verifiedAt;
    std::optional<Date> updatedAt;

    nlohmann::json toJSON() const;
    static AccountConnection fromJSON(const nlohmann::json& object);
    friend bool operator==(const AccountConnection&, const AccountConnection&) = default;
};

// The connections one Mac reported.
struct AccountConnectionDevice {
    // At most 64 bytes.
    std::string deviceId;
    // At most 96 bytes.
    std::string deviceName;
    // At most 200, in reply order.
    std::vector<AccountConnection> connections;

    nlohmann::json toJSON() const;
    static AccountConnectionDevice fromJSON(const nlohmann::json& object);
    friend bool operator==(const AccountConnectionDevice&,
                           const AccountConnectionDevice&) = default;
};

// GET /api/account/connections, grouped per Mac exactly as the service sent it: nothing
// is sorted, merged or de-duplicated, and `total` is the service's own count, never
// compared with the entries.
struct AccountConnectionListing {
    // At most 200, in reply order.
    std::vector<AccountConnectionDevice> devices;
    // Zero or more.
    std::int64_t total = 0;

    nlohmann::json toJSON() const;
    static AccountConnectionListing fromJSON(const nlohmann::json& object);
    friend bool operator==(const AccountConnectionListing&,
                           const AccountConnectionListing&) = default;
};

// GET /api/referrals/me. Every count is zero or more.
struct AccountReferralSummary {
    // At most 64 bytes.
    std::string code;
    // At most 256 bytes, beginning with "https://".
    std::string link;
    std::int64_t attributed = 0;
    std::int64_t converted = 0;
    std::int64_t capped = 0;
    std::int64_t credited = 0;
    std::int64_t total = 0;
    bool creditsEnabled = false;
    std::int64_t monthlyCap = 0;
    std::int64_t creditCents = 0;

    nlohmann::json toJSON() const;
    static AccountReferralSummary fromJSON(const nlohmann::json& object);
    friend bool operator==(const AccountReferralSummary&, const AccountReferralSummary&) = default;
};

// One entry of GET /api/activity.
struct AccountActivityEvent {
    // At most 48 bytes.
    std::string type;
    Date at;
    // At most 256 bytes.
    std::optional<std::string> detail;

    nlohmann::json toJSON() const;
    static AccountActivityEvent fromJSON(const nlohmann::json& object);
    friend bool operator==(const AccountActivityEvent&, const AccountActivityEvent&) = default;
};

// One recent second-factor event.
struct AccountMfaEvent {
    // At most 48 bytes.
    std::string type;
    Date at;

    nlohmann::json toJSON() const;
    static AccountMfaEvent fromJSON(const nlohmann::json& object);
    friend bool operator==(const AccountMfaEvent&, const AccountMfaEvent&) = default;
};

// GET /api/mfa/status.
struct AccountMfaStatus {
    bool ready = false;
    bool enabled = false;
    bool pendingEnrolment = false;
    std::optional<Date> enabledAt;
    // 0 to 100; absent when the service withholds the count.
    std::optional<std::int64_t> backupCodesRemaining;
    std::optional<Date> accountLockedUntil;
    // At most 20.
    std::vector<AccountMfaEvent> recentEvents;

    nlohmann::json toJSON() const;
    static AccountMfaStatus fromJSON(const nlohmann::json& object);
    friend bool operator==(const AccountMfaStatus&, const AccountMfaStatus&) = default;
};

// GET /api/account/deletion-request, when a request is pending.
struct AccountDeletionRequest {
    // 1 to 32 bytes.
    std::string status;
    // At most 128 bytes; may be empty.
    std::string receiptId;
    Date requestedAt;
    // Strictly later than `requestedAt`.
    Date completesAt;
    // Not earlier than `completesAt`.
    Date completesNoLaterThan;
    bool credentialsSuspended = false;

    nlohmann::json toJSON() const;
    static AccountDeletionRequest fromJSON(const nlohmann::json& object);
    friend bool operator==(const AccountDeletionRequest&, const AccountDeletionRequest&) = default;
};

namespace account_detail {

// The kinds of the failures the account error families share by name: those of an
// exchange with the service (every family) and, before them, those of the session (the
// token verbs and the reads). Absent for a case of the family's own.
template <class Case>
std::optional<OwnerFacingError::Kind> exchangeFailureKind(Case errorCase) noexcept {
    using Kind = OwnerFacingError::Kind;
    if (errorCase == Case::rateLimited) {
        return Kind::rateLimited;
    }
    if (errorCase == Case::serviceUnavailable) {
        return Kind::upstreamUnavailable;
    }
    if (errorCase == Case::networkUnavailable || errorCase == Case::cancelled) {
        return Kind::transport;
    }
    if (errorCase == Case::invalidResponse) {
        return Kind::providerResultInvalid;
    }
    return std::nullopt;
}

template <class Case>
std::optional<OwnerFacingError::Kind> sessionFailureKind(Case errorCase) noexcept {
    using Kind = OwnerFacingError::Kind;
    if (errorCase == Case::notLinked || errorCase == Case::accountDeletionPending) {
        return Kind::policyDenied;
    }
    if (errorCase == Case::sessionRejected || errorCase == Case::tokenPredatesMfa) {
        return Kind::authenticationFailed;
    }
    if (errorCase == Case::deviceSessionNotAccepted || errorCase == Case::insufficientScope) {
        return Kind::permissionMissing;
    }
    if (errorCase == Case::routeNotDeployed) {
        return Kind::unsupported;
    }
    return exchangeFailureKind(errorCase);
}

}  // namespace account_detail

// The error of every account read, one fixed sentence per case, its owner sentence.
// Equal and hashed by case.
class AccountReadError : public OwnerFacingError {
  public:
    enum class Case {
        notLinked,
        sessionRejected,
        deviceSessionNotAccepted,
        insufficientScope,
        tokenPredatesMfa,
        accountDeletionPending,
        routeNotDeployed,
        rateLimited,
        serviceUnavailable,
        networkUnavailable,
        invalidResponse,
        cancelled,
    };

    explicit AccountReadError(Case errorCase);

    Case errorCase() const noexcept { return case_; }
    const std::string& errorDescription() const noexcept { return ownerSentence(); }

    // The two refusals after which this computer stays linked and only the one route said no.
    bool isRouteRefusal() const noexcept {
        return case_ == Case::deviceSessionNotAccepted || case_ == Case::insufficientScope;
    }

    friend bool operator==(const AccountReadError& a, const AccountReadError& b) noexcept {
        return a.case_ == b.case_;
    }

  private:
    Case case_;
};

// Strict readers of the account read replies. Each decoder takes the reply body and
// returns the whole record or throws AccountReadError with the invalidResponse case; a
// wrong member kind, a missing member, an over-long text or list, a control character or
// a value out of range refuses the whole reply, and no partial record is returned.
// Members not named are ignored. The member readers take a pointer to the value under
// one key, null when the key is missing (JSON null is a value of its own).
struct AccountReadDecoding {
    AccountReadDecoding() = delete;

    // The most UTF-8 bytes any text member may have, whatever its own limit.
    static constexpr std::size_t maximumTextBytes = 512;
    static constexpr std::size_t maximumDevices = 200;
    static constexpr std::size_t maximumConnectionDevices = 200;
    static constexpr std::size_t maximumConnectionsPerDevice = 200;
    static constexpr std::size_t maximumActivityEvents = 100;
    static constexpr std::size_t maximumMfaEvents = 20;
    static constexpr std::int64_t maximumBackupCodes = 100;

    static AccountProfile profile(platform::ByteView body);
    static AccountDeviceListing devices(platform::ByteView body);
    static AccountConnectionListing connections(platform::ByteView body);
    static AccountReferralSummary referral(platform::ByteView body);
    static std::vector<AccountActivityEvent> activity(platform::ByteView body);
    static AccountMfaStatus mfaStatus(platform::ByteView body);
    // Absent when the account has no pending request (the member is null).
    static std::optional<AccountDeletionRequest> deletionRequest(platform::ByteView body);

    // A string of at most min(maximum, 512) UTF-8 bytes without a control character
    // (U+0000 to U+001F, U+007F to U+009F); the empty string passes. Anything else,
    // absence and null included, throws.
    static std::string text(const nlohmann::json* value, std::size_t maximum);
    // Absent or null gives none; anything else must pass `text`.
    static std::optional<std::string> optionalText(const nlohmann::json* value,
                                                   std::size_t maximum);
    // A number (never a boolean) as an integer, a fraction cut toward zero; none for
    // anything else, a number beyond the 64-bit range included.
    static std::optional<std::int64_t> integer(const nlohmann::json* value) noexcept;
    // JSON true or false only.
    static std::optional<bool> boolean(const nlohmann::json* value) noexcept;
    // A number of milliseconds x with 0 < x < 4,102,444,800,000 (2100-01-01 UTC), as
    // x / 1000 seconds after 1970 with the fraction kept; none for anything else.
    static std::optional<Date> milliseconds(const nlohmann::json* value) noexcept;
    // Absent or null gives none; any other value must pass `milliseconds`, else throws.
    static std::optional<Date> optionalMilliseconds(const nlohmann::json* value);

    // A count the service may withhold.
    struct WithheldCount {
        enum class Outcome { withheld, count, invalid };
        Outcome outcome = Outcome::invalid;
        // The count, for Outcome::count.
        std::int64_t count = 0;
    };
    // Null is withheld; a number (never a boolean) whose integer value is 0 to 100 is a
    // count; anything else, absence included, is invalid.
    static WithheldCount withheldCount(const nlohmann::json* value) noexcept;
};

// Fixed sentences of the refusals a credential that predates the account's second factor
// meets. The account self-checks compare displayed texts with these.
struct MfaRefusalCopy {
    MfaRefusalCopy() = delete;

    static constexpr std::string_view tokenPredatesMfa =
        "This token was created before two-factor was enabled \u2014 create a new one.";
    static constexpr std::string_view deviceLinkPredatesMfa =
        "This computer was linked before two-factor was enabled, so it cannot create a token. "
        "Re-link this computer, or create the token on the web. Nothing was issued, and everything "
        "else this computer reads is unaffected.";
};

// Fixed sentences of the other account refusals the token and account views share.
struct AccountRefusalCopy {
    AccountRefusalCopy() = delete;

    static constexpr std::string_view scopeNotMintableFromThisMac =
        "This computer cannot create a token carrying that scope. A computer mints only the scopes it may "
        "itself use, so revoking another computer and sending provider requests are web-only. "
        "Nothing was issued; choose narrower scopes, or create this token on the web.";
    static constexpr std::string_view tokenNotIssuedByCaller =
        "That token is live on this account and this credential did not create it, so it "
        "cannot revoke it. A credential may revoke only itself and the tokens it minted. "
        "Revoke it from this computer or from the web dashboard instead.";
    static constexpr std::string_view accountDeletionPending =
        "This account has a pending deletion request, so every credential on it is suspended "
        "until the request is cancelled or the account closes. Nothing has been revoked: "
        "cancelling in the web dashboard, behind a two-factor check, restores this computer and "
        "every API token exactly as they were.";
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::AccountReadError> {
    std::size_t operator()(const quorvane::AccountReadError& error) const noexcept {
        return std::hash<int>{}(static_cast<int>(error.errorCase()));
    }
};

// Every field enters the hash of a record.
template <>
struct std::hash<quorvane::AccountProfile> {
    std::size_t operator()(const quorvane::AccountProfile& record) const noexcept;
};
template <>
struct std::hash<quorvane::AccountDevice> {
    std::size_t operator()(const quorvane::AccountDevice& record) const noexcept;
};
template <>
struct std::hash<quorvane::AccountDeviceListing> {
    std::size_t operator()(const quorvane::AccountDeviceListing& record) const noexcept;
};
template <>
struct std::hash<quorvane::AccountConnection> {
    std::size_t operator()(const quorvane::AccountConnection& record) const noexcept;
};
template <>
struct std::hash<quorvane::AccountConnectionDevice> {
    std::size_t operator()(const quorvane::AccountConnectionDevice& record) const noexcept;
};
template <>
struct std::hash<quorvane::AccountConnectionListing> {
    std::size_t operator()(const quorvane::AccountConnectionListing& record) const noexcept;
};
template <>
struct std::hash<quorvane::AccountReferralSummary> {
    std::size_t operator()(const quorvane::AccountReferralSummary& record) const noexcept;
};
template <>
struct std::hash<quorvane::AccountActivityEvent> {
    std::size_t operator()(const quorvane::AccountActivityEvent& record) const noexcept;
};
template <>
struct std::hash<quorvane::AccountMfaEvent> {
    std::size_t operator()(const quorvane::AccountMfaEvent& record) const noexcept;
};
template <>
struct std::hash<quorvane::AccountMfaStatus> {
    std::size_t operator()(const quorvane::AccountMfaStatus& record) const noexcept;
};
template <>
struct std::hash<quorvane::AccountDeletionRequest> {
    std::size_t operator()(const quorvane::AccountDeletionRequest& record) const noexcept;
};
