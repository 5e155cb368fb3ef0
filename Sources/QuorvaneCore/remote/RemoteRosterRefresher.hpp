#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/remote/RemoteDecisionReplayCache.hpp"
#include "QuorvaneCore/remote/RemoteDecisionVerification.hpp"
#include "QuorvaneCore/remote/RemoteRoster.hpp"

namespace quorvane {

// Where the account's device roster comes from. May throw; the refresher keeps nothing of
// a failed fetch and does not re-check what it is given.
class RemoteRosterSource {
  public:
    virtual ~RemoteRosterSource() = default;
    virtual RemoteRoster fetchRoster() = 0;
};

struct RemoteRosterRefreshOutcome {
    enum class Kind { unavailable, refreshed, coalesced, regressed };
    Kind kind = Kind::coalesced;
    // Only for `unavailable`: what went wrong, for the owner.
    std::string message;

    static RemoteRosterRefreshOutcome unavailable(std::string message) {
        return {Kind::unavailable, std::move(message)};
    }
    static RemoteRosterRefreshOutcome refreshed() { return {Kind::refreshed, {}}; }
    static RemoteRosterRefreshOutcome coalesced() { return {Kind::coalesced, {}}; }
    static RemoteRosterRefreshOutcome regressed() { return {Kind::regressed, {}}; }

    friend bool operator==(const RemoteRosterRefreshOutcome&,
                           const RemoteRosterRefreshOutcome&) = default;
};

// Keeps the last good roster's issue time, fetch time and digest, never lets the issue
// time go backwards, asks its source at most once in five minutes unless forced, and
// answers whether decisions may rely on the roster. Thread-safe: the state changes one
// call at a time, and the lock is not held while the source is asked, so a call that
// arrives meanwhile answers at once.
class RemoteRosterRefresher {
  public:
    static constexpr double fetchCacheSeconds = 300.0;

    RemoteRosterRefresher(std::shared_ptr<RemoteRosterSource> source,
                          std::optional<RemoteRosterCache> cache = std::nullopt,
                          std::optional<Date> watermark = std::nullopt);

    std::optional<RemoteRosterCache> cached() const;
    std::optional<Date> issuedAtWatermark() const;
    std::int64_t failuresSinceLastSuccess() const;

    // Never throws.
    RemoteRosterRefreshOutcome refreshRoster(Date now, bool force = false);
    // rosterUnavailable with no cache, a regressed one, or one fetched over a day ago.
    std::optional<RemoteRefusalReason> rosterRefusal(Date now) const;

  private:
    const std::shared_ptr<RemoteRosterSource> source_;
    mutable std::mutex lock_;
    std::optional<RemoteRosterCache> cache_;
    std::optional<Date> watermark_;
    std::optional<Date> lastAttemptAt_;
    std::int64_t consecutiveFailures_ = 0;
};

}  // namespace quorvane
