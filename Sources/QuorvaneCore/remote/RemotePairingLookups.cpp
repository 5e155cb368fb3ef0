/*
 * Turns a relayed decision back into what the phone signed: the raw signature bytes, and the
 * payload rebuilt from the relayed values plus the four the caller supplies.
 */
#include "QuorvaneCore/remote/RemotePairingLookups.hpp"

#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"

namespace quorvane {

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
    // Filled by position, with the approval request's digest first although the parameters name
    // the summary's first; both are strings, so a swap would still compile.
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

}  // namespace quorvane
