#pragma once

// A phone's relayed decision as the decision rules read it, beside the pairing rules
// they look pins up with.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/remote/DevicePairingRecords.hpp"
#include "QuorvaneCore/remote/RemoteDevicePairingPolicy.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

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

}  // namespace quorvane
