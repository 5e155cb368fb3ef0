#pragma once

// The pin lookups, the relayed decision record and the arming rule of a phone-made grant
// that the decision rules use. The pairing rules proper (pinning, revocation, the
// ceremony), the account-service route that reads a decision and the other rules over
// phone-made grants keep these same names and forms.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/remote/DevicePairingRecords.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

struct QuorvaneMetadata;
struct Grant;
class GrantSigning;

struct RemoteDevicePairingPolicy {
    RemoteDevicePairingPolicy() = delete;

    // The first well-formed pin of the phone, in stored order; a malformed one is passed
    // over. Ids compare as exact texts.
    static std::optional<DevicePairingRecord> pairing(std::string_view phoneDeviceID,
                                                      const QuorvaneMetadata& document);
    // Pinned, and no revocation of the phone is still active.
    static bool isServedAndPaired(std::string_view phoneDeviceID, const QuorvaneMetadata& document);
    // The pin's name when it passes the display rules, else the fallback.
    static std::string renderableDeviceName(const DevicePairingRecord* pin,
                                            std::string_view fallback);
    // The same for the first pin of the id, well formed or not, with the id as fallback.
    static std::string renderableDeviceName(std::string_view phoneDeviceID,
                                            const QuorvaneMetadata& document);
};

// A phone's answer as the account service relays it: the payload's values without the
// four this machine supplies itself, and the signature.
struct RemoteSignedDecision {
    std::string decisionId;
    RemoteDecisionVerdict decision = RemoteDecisionVerdict::deny;
    RemoteDecisionScope scope = RemoteDecisionScope::once;
    std::optional<std::string> scopeClientId;
    std::vector<std::string> scopeProjectIds;
    RemoteDecisionDuration duration = RemoteDecisionDuration::none;
    bool includeProduction = false;
    std::optional<std::string> typedEnvironmentName;
    std::vector<std::string> includedMutations;
    std::optional<std::string> choiceId;
    std::int64_t issuedAt = 0;
    std::int64_t expiresAt = 0;
    std::string apvThumbprint;
    std::string decidingDeviceId;
    std::string signature;

    // The signature read as base64url (padding optional), only when it is 64 bytes.
    std::optional<platform::Bytes> signatureBytes() const;
    // The payload the phone signed, with this machine's account subject and device id and
    // the two digests of the publication it answers.
    RemoteDecisionPayload payload(const std::string& accountSubject, const std::string& macDeviceId,
                                  const std::string& summaryDigest,
                                  const std::string& approvalRequestDigest) const;

    friend bool operator==(const RemoteSignedDecision&, const RemoteSignedDecision&) = default;
};

struct RemoteGrantArmingRule {
    RemoteGrantArmingRule() = delete;

    // Arms a phone-created grant (keeping an earlier arming time) and signs it again.
    // Throws QuorvaneError: an unknown grant, one whose code does not verify, one made
    // here, one ended by its phone, a revoked one, in that order; the document may then
    // already hold the new time, so it is not saved.
    static Grant arm(const UUID& grantID, Date now, QuorvaneMetadata& document,
                     const GrantSigning& signer);
};

}  // namespace quorvane
