#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuorvaneCore/remote/RemoteApprovalSummary.hpp"
#include "QuorvaneCore/remote/RemoteApprovalTransport.hpp"
#include "QuorvaneCore/remote/RemoteDecisionReplayCache.hpp"
#include "QuorvaneCore/remote/RemoteDecisionVerification.hpp"
#include "QuorvaneCore/remote/RemoteOfferedCoverage.hpp"
#include "QuorvaneCore/remote/RemotePendingPublication.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"

namespace quorvane {

// What this machine published for one pending request and still holds open: the pending,
// the offer the phones were shown and the grant coverage it stood for.
struct RemotePendingOffer {
    RemotePendingPublication pending;
    RemoteDecisionOffer offer;
    RemoteOfferedCoverage::Offer coverage;
};

// This machine's device session at the account service: the ids a signed decision names.
struct RemoteDeviceSession {
    std::string macDeviceID;
    std::string accountSubject;
};

// The one seam between the broker and the phone-approval service: it relays published
// requests and the phones' signed decisions, keeps the open pendings and the roster
// state, and reports this machine's presence and device session. The broker never holds
// the metadata store's lock across one of these calls.
class RemoteApprovalCoordinating {
  public:
    virtual ~RemoteApprovalCoordinating() = default;

    // The phone's signed decision, or none while no phone has answered. Its errors reach
    // the broker's caller unchanged.
    virtual std::optional<RemoteSignedDecision> fetchDecision(const std::string& pendingID) = 0;
    // None for a pending this machine did not publish or no longer holds open.
    virtual std::optional<RemotePendingOffer> pendingOffer(const std::string& pendingID) = 0;
    virtual std::optional<RemoteRosterCache> rosterCache() = 0;
    virtual void publish(const RemotePublicationEnvelope& envelope,
                         const RemotePendingPublication& pending) = 0;
    virtual std::int64_t openPendingCount() = 0;
    // Both default to the account's count; the client id is not used then.
    virtual std::int64_t openPendingCount(const std::optional<std::string>& agentClientID);
    virtual std::int64_t openConnectRequestCount();
    // Withdraws an open pending; reports no error.
    virtual void cancelPending(const std::string& pendingID, RemoteCancelReason reason) = 0;
    // Answers at once, without waiting on anything.
    virtual RemotePresence currentPresence() = 0;
    virtual std::optional<RemoteDeviceSession> deviceSession() = 0;
};

inline std::int64_t RemoteApprovalCoordinating::openPendingCount(
    const std::optional<std::string>& /*agentClientID*/) {
    return openPendingCount();
}

inline std::int64_t RemoteApprovalCoordinating::openConnectRequestCount() {
    return openPendingCount();
}

}  // namespace quorvane
