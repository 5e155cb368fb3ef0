#include "QuorvaneCore/remote/RemotePairingLookups.hpp"

#include <algorithm>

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

std::string RemoteDevicePairingPolicy::renderableDeviceName(
    const std::optional<DevicePairingRecord>& pin, const std::string& fallback) {
    if (!pin) {
        return fallback;
    }
    try {
        RemoteSummaryValidation::validateClassB(pin->deviceName,
                                                RemoteSummaryValidation::ClassBField::deviceName);
    } catch (const RemoteSummaryValidation::Refusal&) {
        return fallback;
    }
    return pin->deviceName;
}

std::string RemoteDevicePairingPolicy::renderableDeviceName(const std::string& phoneDeviceID,
                                                            const QuorvaneMetadata& document) {
    for (const auto& pin : document.devicePairings) {
        if (pin.phoneDeviceID == phoneDeviceID) {
            return renderableDeviceName(pin, phoneDeviceID);
        }
    }
    return phoneDeviceID;
}

std::optional<platform::Bytes> RemoteSignedDecision::signatureBytes() const {
    auto bytes = RemoteBase64URL::decode(signature);
    if (!bytes || bytes->size() != 64) {
        return std::nullopt;
    }
    return bytes;
}

RemoteDecisionPayload RemoteSignedDecision::payload(const std::string& accountSubject,
                                                    const std::string& macDeviceId,
                                                    const std::string& summaryDigest,
                                                    const std::string& approvalRequestDigest) const {
    return {approvalRequestDigest, summaryDigest,      decision,         scope,
            scopeClientId,         scopeProjectIds,    duration,         includeProduction,
            typedEnvironmentName,  includedMutations,  choiceId,         decisionId,
            issuedAt,              expiresAt,          accountSubject,   macDeviceId,
            decidingDeviceId,      apvThumbprint};
}

}  // namespace quorvane
