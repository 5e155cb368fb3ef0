#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/remote/DevicePairingRecords.hpp"
#include "QuorvaneCore/remote/RemoteApprovalSummary.hpp"
#include "QuorvaneCore/remote/RemoteEnvelope.hpp"
#include "QuorvaneCore/remote/RemotePendingPublication.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

// What the broker knows of one waiting request, already reduced to value-free texts: a
// summary before the composer fills in what differs between moments and phones. Whatever
// the request holds in those fields is replaced.
using RemotePublicationRequest = RemoteApprovalSummary;
// The grant offer before it is bound to one recipient: a grant section whose recipient the
// composer names for each phone.
using RemoteGrantCoverageOffer = RemoteGrantSection;

// What one phone receives, before sealing.
struct RemoteRecipientPublication {
    DevicePairingRecord recipient;
    RemoteApprovalSummary summary;
    std::vector<std::string> fields;
    std::string summaryDigest;
    std::string approvalRequestDigest;
    bool isSensitive = false;

    // Names the recipient's second summary key when sensitive, else its first.
    RemoteSummaryEnvelopeInfo envelopeInfo() const;
    // What this machine keeps to check the phone's later decision against.
    RemoteRetainedVersion retainedVersion() const;
};

struct RemotePublication {
    RemoteRoutingHeader header;
    // In ascending order of the recipients' device ids.
    std::vector<RemoteRecipientPublication> perRecipient;

    std::size_t recipientCount() const { return perRecipient.size(); }
};

// Writes one validated summary per paired phone and the routing header the account
// service reads. Pure: no store, no state.
struct RemoteSummaryComposer {
    RemoteSummaryComposer() = delete;

    static constexpr std::size_t maximumRecipients = 4;
    static constexpr std::int64_t maximumLifetimeSeconds = 900;

    // Throws QuorvaneError::invalidInput for the recipient count, the lifetime or a pin
    // record that is not well formed, and the summary validation's refusal unchanged.
    static RemotePublication compose(const RemotePublicationRequest& request,
                                     const std::vector<DevicePairingRecord>& recipients,
                                     RemotePresence presence, std::int64_t openPendingCount,
                                     std::int64_t issuedAt, std::int64_t expiresAt);
    // The bytes that are padded and sealed: the summary's compact JSON, keys sorted, "/"
    // not escaped.
    static platform::Bytes plaintext(const RemoteApprovalSummary& summary);
};

}  // namespace quorvane
