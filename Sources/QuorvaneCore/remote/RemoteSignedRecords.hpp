#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"

namespace quorvane {

// The small records a paired phone and this machine agree on byte for byte. Each stores
// what it is given (no checks); the field lists are RemoteApprovalDigests'. JSON forms
// carry the field names as keys, omit an absent optional, ignore unknown keys, and
// decode to nothing when a required key is missing, mistyped or out of its set.

struct RemotePairingPayload {
    static constexpr std::int64_t validitySeconds = 120;
    static constexpr std::int64_t nonceBytes = 32;

    std::string pairingId;
    std::string macDeviceId;
    std::string accountSubject;
    std::string macSigThumbprint;
    std::string macKexThumbprint;
    std::string nonce;
    std::int64_t createdAt = 0;

    // Base64url of the canonical encoding of the pairing list: letters, digits, "-", "_".
    std::string qrText() const;
    // From createdAt through createdAt + 120 inclusive; a difference that does not fit
    // 64 bits is not fresh.
    bool isFresh(std::int64_t now) const;

    std::string json() const;
    static std::optional<RemotePairingPayload> fromJSON(std::string_view text);

    friend bool operator==(const RemotePairingPayload&, const RemotePairingPayload&) = default;
};

struct RemoteSASInputs {
    std::string nonce;
    std::string macSigThumbprint;
    std::string macKexThumbprint;
    std::string phoneSigThumbprint;
    std::string phoneSigwThumbprint;
    std::string phoneApvThumbprint;
    std::string phoneSumThumbprint;
    std::string phoneSum2Thumbprint;

    std::string json() const;
    static std::optional<RemoteSASInputs> fromJSON(std::string_view text);

    friend bool operator==(const RemoteSASInputs&, const RemoteSASInputs&) = default;
};

enum class RemoteRevocationReason { owner, lost, rotated };
const std::string& rawValue(RemoteRevocationReason reason);
std::optional<RemoteRevocationReason> remoteRevocationReason(std::string_view raw);
inline constexpr std::array<RemoteRevocationReason, 3> allRemoteRevocationReasons = {
    RemoteRevocationReason::owner, RemoteRevocationReason::lost, RemoteRevocationReason::rotated};

struct RemoteRevocationStatement {
    std::string accountSubject;
    std::string revokedDeviceId;
    std::int64_t revokedAtEpochSeconds = 0;
    std::string revokingDeviceId;
    std::int64_t serial = 0;
    RemoteRevocationReason reason = RemoteRevocationReason::owner;

    std::string json() const;
    static std::optional<RemoteRevocationStatement> fromJSON(std::string_view text);

    friend bool operator==(const RemoteRevocationStatement&,
                           const RemoteRevocationStatement&) = default;
};

struct RemoteSummaryEnvelopeInfo {
    std::string pendingId;
    std::string accountSubject;
    std::string macDeviceId;
    std::string phoneDeviceId;
    std::string recipientThumbprint;
    std::int64_t issuedAt = 0;

    std::string json() const;
    static std::optional<RemoteSummaryEnvelopeInfo> fromJSON(std::string_view text);

    friend bool operator==(const RemoteSummaryEnvelopeInfo&,
                           const RemoteSummaryEnvelopeInfo&) = default;
};

struct RemoteConnectEnvelopeInfo {
    std::string connectRequestId;
    std::string accountSubject;
    std::string macDeviceId;
    std::string providerSlug;
    std::string phoneDeviceId;
    std::string macKexThumbprint;
    std::string fieldSchemaId;

    std::string json() const;
    static std::optional<RemoteConnectEnvelopeInfo> fromJSON(std::string_view text);

    friend bool operator==(const RemoteConnectEnvelopeInfo&,
                           const RemoteConnectEnvelopeInfo&) = default;
};

struct RemoteConnectContext {
    std::string connectRequestId;
    std::string accountSubject;
    std::string macDeviceId;
    std::string phoneDeviceId;
    std::string providerSlug;
    std::string capability;
    std::string fieldSchemaId;
    std::string macKexThumbprint;
    std::int64_t issuedAt = 0;

    std::string json() const;
    static std::optional<RemoteConnectContext> fromJSON(std::string_view text);

    friend bool operator==(const RemoteConnectContext&, const RemoteConnectContext&) = default;
};

enum class RemoteDecisionVerdict { allow, deny };
enum class RemoteDecisionScope { once, client, projects };
enum class RemoteDecisionDuration { none, oneDay, twoDays, sevenDays };
const std::string& rawValue(RemoteDecisionVerdict verdict);
const std::string& rawValue(RemoteDecisionScope scope);
const std::string& rawValue(RemoteDecisionDuration duration);
std::optional<RemoteDecisionVerdict> remoteDecisionVerdict(std::string_view raw);
std::optional<RemoteDecisionScope> remoteDecisionScope(std::string_view raw);
std::optional<RemoteDecisionDuration> remoteDecisionDuration(std::string_view raw);

// What a phone answered, as the account service serves it and as the payload it signed
// holds it alike: the served record carries exactly these beside its signature.
struct RemoteDecisionAnswer {
    RemoteDecisionVerdict decision = RemoteDecisionVerdict::deny;
    RemoteDecisionScope scope = RemoteDecisionScope::once;
    std::optional<std::string> scopeClientId;
    std::vector<std::string> scopeProjectIds;
    RemoteDecisionDuration duration = RemoteDecisionDuration::none;
    bool includeProduction = false;
    std::optional<std::string> typedEnvironmentName;
    std::vector<std::string> includedMutations;
    std::optional<std::string> choiceId;
    std::string decisionId;
    std::int64_t issuedAt = 0;
    std::int64_t expiresAt = 0;
    std::string decidingDeviceId;
    std::string apvThumbprint;

    // The answer's keys, the absent optionals left out.
    nlohmann::json answerJSON() const;

    friend bool operator==(const RemoteDecisionAnswer&, const RemoteDecisionAnswer&) = default;
};

// The signed payload: the answer bound to the request it answers and to this machine.
struct RemoteDecisionPayload : RemoteDecisionAnswer {
    std::string approvalRequestDigest;
    std::string summaryDigest;
    std::string accountSubject;
    std::string macDeviceId;

    std::string json() const;
    static std::optional<RemoteDecisionPayload> fromJSON(std::string_view text);

    friend bool operator==(const RemoteDecisionPayload&, const RemoteDecisionPayload&) = default;
};

}  // namespace quorvane
