#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/remote/RemoteApprovalSummary.hpp"

namespace quorvane {

// Where a request published to paired phones stands. Only `pending` takes a phone's
// decision; the last four end it.
enum class RemotePendingState { pending, decided, delivered, applied, discarded, cancelled, expired };

// Why a request was withdrawn from the phones; the raw value travels with the cancel.
enum class RemoteCancelReason {
    decidedLocally,
    decidedRemotely,
    requestChanged,
    digestMismatch,
    decisionStale,
    agentAbandoned,
    brokerShutdown
};

const std::array<RemotePendingState, 7>& allRemotePendingStates();
const std::array<RemoteCancelReason, 7>& allRemoteCancelReasons();
const std::string& rawValue(RemotePendingState value);
const std::string& rawValue(RemoteCancelReason value);
std::optional<RemotePendingState> remotePendingState(std::string_view raw);
std::optional<RemoteCancelReason> remoteCancelReason(std::string_view raw);
bool isTerminal(RemotePendingState state);

// One version of a summary as one phone was shown it; a decision is later checked against
// the very field list that phone displayed.
struct RemoteRetainedVersion {
    std::int64_t issuedAt = 0;
    std::vector<std::string> fields;
    std::string summaryDigest;
    std::string approvalRequestDigest;

    nlohmann::json toJSON() const;
    // Throws DecodingError for a missing key or a wrong type.
    static RemoteRetainedVersion fromJSON(const nlohmann::json& value);

    friend bool operator==(const RemoteRetainedVersion&, const RemoteRetainedVersion&) = default;
};

// What each phone was shown, oldest first, bounded per phone so that every version a phone
// can have been shown (the first publication and every republish) stays retained.
class RemoteRetainedFieldLists {
  public:
    static constexpr std::size_t maximumVersionsPerRecipient = 16;

    RemoteRetainedFieldLists() = default;
    explicit RemoteRetainedFieldLists(
        std::map<std::string, std::vector<RemoteRetainedVersion>> versionsByRecipient)
        : versionsByRecipient_(std::move(versionsByRecipient)) {}

    const std::map<std::string, std::vector<RemoteRetainedVersion>>& versionsByRecipient() const {
        return versionsByRecipient_;
    }

    // Appends without ordering or de-duplicating, then drops the oldest beyond the bound.
    void record(RemoteRetainedVersion version, const std::string& deviceID);
    std::vector<RemoteRetainedVersion> versionsNewestFirst(const std::string& deviceID) const;
    std::optional<RemoteRetainedVersion> newest(const std::string& deviceID) const;
    void deleteAll() { versionsByRecipient_.clear(); }
    std::size_t totalVersions() const;

    nlohmann::json toJSON() const;
    // Sorts and checks nothing beyond the types.
    static RemoteRetainedFieldLists fromJSON(const nlohmann::json& value);

    friend bool operator==(const RemoteRetainedFieldLists&,
                           const RemoteRetainedFieldLists&) = default;

  private:
    std::map<std::string, std::vector<RemoteRetainedVersion>> versionsByRecipient_;
};

// How many times a pending may still be republished after a change, and when. Changes that
// come too soon after a publication are held as one flag until the interval has passed.
class RemoteRepublishBudget {
  public:
    static constexpr std::int64_t maximumRepublishes = 15;
    static constexpr std::int64_t minimumIntervalSeconds = 20;
    static constexpr std::int64_t maximumVersions = 16;

    struct Outcome {
        enum class Kind { coalesced, republish, exhausted };
        Kind kind = Kind::exhausted;
        // Only for `coalesced`: the held change may go out at this time.
        std::int64_t notBefore = 0;

        static Outcome coalesced(std::int64_t notBefore) { return {Kind::coalesced, notBefore}; }
        static Outcome republish() { return {Kind::republish, 0}; }
        static Outcome exhausted() { return {Kind::exhausted, 0}; }

        friend bool operator==(const Outcome& a, const Outcome& b) {
            return a.kind == b.kind && (a.kind != Kind::coalesced || a.notBefore == b.notBefore);
        }
    };

    explicit RemoteRepublishBudget(std::int64_t firstPublishedAt)
        : lastPublishedAt_(firstPublishedAt) {}
    RemoteRepublishBudget(std::int64_t used, std::int64_t lastPublishedAt, bool hasCoalescedChange)
        : used_(used), lastPublishedAt_(lastPublishedAt), hasCoalescedChange_(hasCoalescedChange) {}

    std::int64_t used() const { return used_; }
    std::int64_t lastPublishedAt() const { return lastPublishedAt_; }
    bool hasCoalescedChange() const { return hasCoalescedChange_; }

    Outcome requestRepublish(std::int64_t now);
    std::optional<std::int64_t> coalescedDueAt() const;
    bool isExhausted() const { return used_ >= maximumRepublishes; }

    nlohmann::json toJSON() const;
    static RemoteRepublishBudget fromJSON(const nlohmann::json& value);

    friend bool operator==(const RemoteRepublishBudget&, const RemoteRepublishBudget&) = default;

  private:
    // The interval's end, saturated: a stored time near the largest value is never
    // wrapped into the past.
    std::int64_t intervalEnd() const;

    std::int64_t used_ = 0;
    std::int64_t lastPublishedAt_ = 0;
    bool hasCoalescedChange_ = false;
};

// One request this machine published to paired phones, kept until the request ends.
struct RemotePendingPublication {
    // Sorts the recipients (duplicates stay); a missing budget starts fresh at `issuedAt`.
    RemotePendingPublication(std::string pendingID, RemoteApprovalClass summaryClass,
                             std::int64_t issuedAt, std::int64_t expiresAt,
                             std::vector<std::string> recipients, RemotePendingState state,
                             RemoteRetainedFieldLists retained,
                             std::optional<RemoteRepublishBudget> budget = std::nullopt);

    std::string pendingID;
    RemoteApprovalClass summaryClass;
    std::int64_t issuedAt;
    std::int64_t expiresAt;
    std::vector<std::string> recipients;
    RemotePendingState state;
    RemoteRetainedFieldLists retained;
    RemoteRepublishBudget budget;

    const std::string& id() const { return pendingID; }
    bool isOpen(std::int64_t now) const {
        return state == RemotePendingState::pending && now < expiresAt;
    }
    // Ends the pending and drops what the phones were shown. Only terminal states are
    // passed; anything else leaves the record as it was.
    void markTerminal(RemotePendingState terminal);

    nlohmann::json toJSON() const;
    // Every key required; an unknown state or class text fails. Sorts and checks nothing
    // beyond the types.
    static RemotePendingPublication fromJSON(const nlohmann::json& value);

    friend bool operator==(const RemotePendingPublication&,
                           const RemotePendingPublication&) = default;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::RemoteRetainedVersion> {
    std::size_t operator()(const quorvane::RemoteRetainedVersion& version) const noexcept;
};

template <>
struct std::hash<quorvane::RemoteRetainedFieldLists> {
    std::size_t operator()(const quorvane::RemoteRetainedFieldLists& lists) const noexcept;
};

template <>
struct std::hash<quorvane::RemoteRepublishBudget> {
    std::size_t operator()(const quorvane::RemoteRepublishBudget& budget) const noexcept;
};

template <>
struct std::hash<quorvane::RemotePendingPublication> {
    std::size_t operator()(const quorvane::RemotePendingPublication& pending) const noexcept;
};
