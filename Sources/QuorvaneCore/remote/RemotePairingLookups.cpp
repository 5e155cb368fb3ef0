#include "QuorvaneCore/remote/RemotePairingLookups.hpp"

#include <algorithm>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"
#include "QuorvaneCore/remote/RemoteSummaryValidation.hpp"

namespace quorvane {

std::optional<DevicePairingRecord> RemoteDevicePairingPolicy::pairing(
    std::string_view phoneDeviceID, const QuorvaneMetadata& document) {
    for (const auto& pin : document.devicePairings) {
        if (pin.phoneDeviceID == phoneDeviceID && pin.isWellFormed()) {
            return pin;
        }
    }
    return std::nullopt;
}

bool RemoteDevicePairingPolicy::isServedAndPaired(std::string_view phoneDeviceID,
                                                  const QuorvaneMetadata& document) {
    if (!pairing(phoneDeviceID, document)) {
        return false;
    }
    return std::none_of(document.deviceRevocations.begin(), document.deviceRevocations.end(),
                        [&](const DeviceRevocationRecord& revocation) {
                            return revocation.revokedDeviceID == phoneDeviceID &&
                                   revocation.isActive();
                        });
}

std::string RemoteDevicePairingPolicy::renderableDeviceName(const DevicePairingRecord* pin,
                                                            std::string_view fallback) {
    if (pin == nullptr) {
        return std::string(fallback);
    }
    try {
        RemoteSummaryValidation::validateClassB(pin->deviceName,
                                                RemoteSummaryValidation::ClassBField::deviceName);
    } catch (const RemoteSummaryValidation::Refusal&) {
        return std::string(fallback);
    }
    return pin->deviceName;
}

std::string RemoteDevicePairingPolicy::renderableDeviceName(std::string_view phoneDeviceID,
                                                            const QuorvaneMetadata& document) {
    for (const auto& pin : document.devicePairings) {
        if (pin.phoneDeviceID == phoneDeviceID) {
            return renderableDeviceName(&pin, phoneDeviceID);
        }
    }
    return std::string(phoneDeviceID);
}

std::optional<platform::Bytes> RemoteSignedDecision::signatureBytes() const {
    auto bytes = RemoteBase64URL::decode(signature);
    if (!bytes || bytes->size() != 64) {
        return std::nullopt;
    }
    return bytes;
}

RemoteDecisionPayload RemoteSignedDecision::payload(
    const std::string& accountSubject, const std::string& macDeviceId,
    const std::string& summaryDigest, const std::string& approvalRequestDigest) const {
    return {approvalRequestDigest,
            summaryDigest,
            decision,
            scope,
            scopeClientId,
            scopeProjectIds,
            duration,
            includeProduction,
            typedEnvironmentName,
            includedMutations,
            choiceId,
            decisionId,
            issuedAt,
            expiresAt,
            accountSubject,
            macDeviceId,
            decidingDeviceId,
            apvThumbprint};
}

Grant RemoteGrantArmingRule::arm(const UUID& grantID, Date now, QuorvaneMetadata& document,
                                 const GrantSigning& signer) {
    Grant* grant = firstWithID(document.grants, grantID);
    if (grant == nullptr) {
        throw QuorvaneError::invalidInput(std::string(GrantPolicy::unknownGrantMessage));
    }
    // The code comes first: an altered row says nothing trustworthy about itself.
    if (!signer.verifies(*grant)) {
        throw QuorvaneError::policyDenied(
            "That grant is not one this Mac recorded, so it cannot be armed.");
    }
    if (!grant->decidingDeviceID) {
        throw QuorvaneError::invalidInput(
            "That grant was created on this Mac and is already armed.");
    }
    if (grant->deviceKillSwitch) {
        throw QuorvaneError::policyDenied(
            "That grant ended when its device was unpaired or revoked, and arming cannot bring it "
            "back.");
    }
    if (grant->revokedAt) {
        throw QuorvaneError::policyDenied("That grant was revoked.");
    }
    Grant armed = *grant;
    if (!armed.armedAt) {
        armed.armedAt = now;
    }
    armed.mac = signer.mac(armed);
    *grant = armed;
    return armed;
}

}  // namespace quorvane
