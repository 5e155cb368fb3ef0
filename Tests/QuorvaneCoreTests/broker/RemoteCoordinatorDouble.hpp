/*
 * Keeps canned answers in public fields and records of calls in public vectors, so a test assigns
 * the former before running the broker and reads the latter afterwards. A failure field that is
 * set wins over the answer and stays in force until the test resets it. Publishing and cancelling
 * also call an optional hook partway through, which lets a test change state at that moment.
 */
#pragma once

// A scripted coordinator of remote approvals: answers what a test sets, records what the
// broker asked of it, and runs a hook where the broker withdraws a pending.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneCore/remote/RemoteApprovalCoordinating.hpp"

namespace quorvane::brokertest {

class ScriptedCoordinator final : public RemoteApprovalCoordinating {
  public:
    std::optional<RemoteSignedDecision> decision;
    std::optional<QuorvaneError> fetchFailure;
    std::optional<RemotePendingOffer> offer;
    std::optional<RemoteRosterCache> roster;
    std::optional<RemoteDeviceSession> session;
    RemotePresence presence = RemotePresence::idle;
    std::int64_t openCount = 0;
    // Absent: the protocol's defaults answer.
    std::optional<std::int64_t> clientCount;
    std::optional<std::int64_t> connectCount;
    std::optional<QuorvaneError> publishFailure;
    // Runs after the call is added to cancels, so the hook already finds its own entry there.
    std::function<void(const std::string&, RemoteCancelReason)> onCancel;
    // Runs before publishFailure is looked at, so a hook that sets that field makes the same call
    // throw.
    std::function<void(const RemotePublicationEnvelope&)> onPublish;

    std::vector<std::pair<std::string, RemoteCancelReason>> cancels;
    std::vector<std::pair<RemotePublicationEnvelope, RemotePendingPublication>> published;
    std::vector<std::optional<std::string>> clientCountsAsked;

    std::optional<RemoteSignedDecision> fetchDecision(const std::string&) override {
        if (fetchFailure) {
            throw *fetchFailure;
        }
        return decision;
    }
    std::optional<RemotePendingOffer> pendingOffer(const std::string& pendingID) override {
        // An offer set for one pending does not answer for another id.
        if (offer && offer->pending.pendingID == pendingID) {
            return offer;
        }
        return std::nullopt;
    }
    std::optional<RemoteRosterCache> rosterCache() override { return roster; }
    void publish(const RemotePublicationEnvelope& envelope,
                 const RemotePendingPublication& pending) override {
        if (onPublish) {
            onPublish(envelope);
        }
        // A throw here leaves published untouched, so that vector holds successful publications
        // alone.
        if (publishFailure) {
            throw *publishFailure;
        }
        published.emplace_back(envelope, pending);
    }
    std::int64_t openPendingCount() override { return openCount; }
    std::int64_t openPendingCount(const std::optional<std::string>& agentClientID) override {
        // Noted before the answer is chosen, so a call that falls through to the default is
        // recorded too.
        clientCountsAsked.push_back(agentClientID);
        // The qualified name runs the base class's body; an unqualified call would come straight
        // back to this override.
        return clientCount ? *clientCount
                           : RemoteApprovalCoordinating::openPendingCount(agentClientID);
    }
    std::int64_t openConnectRequestCount() override {
        return connectCount ? *connectCount : RemoteApprovalCoordinating::openConnectRequestCount();
    }
    void cancelPending(const std::string& pendingID, RemoteCancelReason reason) override {
        cancels.emplace_back(pendingID, reason);
        if (onCancel) {
            onCancel(pendingID, reason);
        }
    }
    RemotePresence currentPresence() override { return presence; }
    std::optional<RemoteDeviceSession> deviceSession() override { return session; }
};

}  // namespace quorvane::brokertest
