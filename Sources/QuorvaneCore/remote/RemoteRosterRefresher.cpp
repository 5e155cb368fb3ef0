/*
 * Fetches the roster at a limited rate and judges whether the last result can still be relied on.
 * A refresh locks twice, first to claim the attempt and then to record its result, with the fetch
 * in between. The refusal check asks no source: it reads the cache that refreshes leave behind and
 * compares its age with the given time.
 */
#include "QuorvaneCore/remote/RemoteRosterRefresher.hpp"

#include <chrono>
#include <exception>

#include "QuorvaneCore/foundation/Redactor.hpp"

namespace quorvane {

// The watermark is not derived from the cache, so a caller restoring earlier state passes both.
RemoteRosterRefresher::RemoteRosterRefresher(std::shared_ptr<RemoteRosterSource> source,
                                             std::optional<RemoteRosterCache> cache,
                                             std::optional<Date> watermark)
    : source_(std::move(source)), cache_(std::move(cache)), watermark_(watermark) {}

std::optional<RemoteRosterCache> RemoteRosterRefresher::cached() const {
    std::lock_guard guard(lock_);
    return cache_;
}

std::optional<Date> RemoteRosterRefresher::issuedAtWatermark() const {
    std::lock_guard guard(lock_);
    return watermark_;
}

std::int64_t RemoteRosterRefresher::failuresSinceLastSuccess() const {
    std::lock_guard guard(lock_);
    return consecutiveFailures_;
}

RemoteRosterRefreshOutcome RemoteRosterRefresher::refreshRoster(Date now, bool force) {
    {
        // After an attempt at second 1000, an unforced call at 1299 is coalesced and one at 1300
        // asks again. A forced call skips the wait but still stamps its time.
        std::lock_guard guard(lock_);
        // A clock that went back also waits: the difference is then negative.
        if (!force && lastAttemptAt_ &&
            std::chrono::duration<double>(now - *lastAttemptAt_).count() < fetchCacheSeconds) {
            return RemoteRosterRefreshOutcome::coalesced();
        }
        // Stamped before asking, so a failing source is not asked again at once.
        lastAttemptAt_ = now;
    }
    std::optional<RemoteRoster> roster;
    std::string failure;
    try {
        roster = source_->fetchRoster();
    } catch (const RemoteRosterDecodingFailure& error) {
        // This type derives from std::exception, so its handler must come first. Its text is
        // already meant for the owner, while other errors go through the Redactor.
        failure = error.description();
    } catch (const std::exception& error) {
        failure = Redactor::publicError(error);
    } catch (...) {
        failure = Redactor::publicError(std::current_exception());
    }

    std::lock_guard guard(lock_);
    if (!roster) {
        ++consecutiveFailures_;
        return RemoteRosterRefreshOutcome::unavailable(std::move(failure));
    }
    // A regressed roster resets the count too, since the source did answer.
    consecutiveFailures_ = 0;
    // An equal issue time is accepted, so fetching an unchanged roster renews fetchedAt.
    if (watermark_ && roster->issuedAt < *watermark_) {
        if (cache_) {
            // Only the flag changes; the digest and times of the earlier roster stay, as does the
            // watermark.
            cache_->issuedAtRegressed = true;
        } else {
            cache_ = RemoteRosterCache{roster->issuedAt, now, roster->digest, true};
        }
        return RemoteRosterRefreshOutcome::regressed();
    }
    watermark_ = roster->issuedAt;
    // A regression once seen stays with every later cache of this refresher.
    const bool regressed = cache_ && cache_->issuedAtRegressed;
    cache_ = RemoteRosterCache{roster->issuedAt, now, roster->digest, regressed};
    return RemoteRosterRefreshOutcome::refreshed();
}

std::optional<RemoteRefusalReason> RemoteRosterRefresher::rosterRefusal(Date now) const {
    std::lock_guard guard(lock_);
    // An age of exactly stalenessSeconds still passes.
    if (!cache_ || cache_->issuedAtRegressed ||
        std::chrono::duration<double>(now - cache_->fetchedAt).count() >
            RemoteRosterCache::stalenessSeconds) {
        return RemoteRefusalReason::rosterUnavailable;
    }
    return std::nullopt;
}

}  // namespace quorvane
