/*
 * Holds exchanged access tokens in a mutex-guarded map and maps drop reasons to and from their
 * names. Time comes in as `now` from the caller, so expiry is decided only while a call runs.
 * Removing calls move map nodes into a local map declared before the lock; locals die in reverse
 * order, so the mutex is released before those entries are destroyed. Storing makes room first and
 * inserts last, which keeps the size bound.
 */
#include "QuorvaneCore/exchange/TokenExchangeCache.hpp"

#include <algorithm>
#include <utility>

#include "QuorvaneCore/foundation/RecordJSON.hpp"

namespace quorvane {

namespace {

const std::array<std::string, 7>& dropReasonNames() {
    // Listed in the enumerators' order, because `rawValue` indexes by the enum's value: `revoke`
    // is 3 and finds the fourth name.
    static const std::array<std::string, 7> names = {
        "screenLock",
        "sleep",
        "signOut",
        "revoke",
        "reconnect",
        "brokerRestart",
        "ownerAuthenticationInvalidated",
    };
    return names;
}

}  // namespace

const std::string& rawValue(ExchangedTokenDropReason reason) noexcept {
    return dropReasonNames()[static_cast<std::size_t>(reason)];
}

std::optional<ExchangedTokenDropReason> exchangedTokenDropReasonFromRawValue(
    std::string_view text) noexcept {
    // Searches through `rawValue`, so both directions share one table; the match is exact, case
    // included.
    for (ExchangedTokenDropReason reason : allExchangedTokenDropReasons) {
        if (rawValue(reason) == text) {
            return reason;
        }
    }
    return std::nullopt;
}

template <class Matches>
std::size_t TokenExchangeCache::extract(Entries& entries, Entries& removed, Matches matches) {
    std::size_t count = 0;
    for (auto position = entries.begin(); position != entries.end();) {
        // Taken before the extraction, which leaves `position` unusable for walking on through
        // `entries`.
        auto next = std::next(position);
        if (matches(position->first, position->second)) {
            // The node itself moves, so no token is copied. Keys are unique in the source map, so
            // the insert does not meet a duplicate.
            removed.insert(entries.extract(position));
            ++count;
        }
        position = next;
    }
    return count;
}

std::size_t TokenExchangeCache::sweep(Date now) {
    Entries removed;  // released after the lock
    std::lock_guard lock(mutex_);
    return extract(entries_, removed, [now](const ExchangedTokenKey&, const Entry& entry) {
        return !entry.isLive(now);
    });
}

std::optional<VaultSecret> TokenExchangeCache::token(const ExchangedTokenKey& key, Date now) {
    Entries removed;  // released after the lock
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    // Both expiries are exclusive: an entry whose hard expiry equals `now` is already dead.
    if (!found->second.isLive(now)) {
        removed.insert(entries_.extract(found));
        return std::nullopt;
    }
    // The idle expiry may move past the hard expiry; the hard expiry still ends the entry.
    found->second.graceExpiry = now + graceAfterLastRequest;
    return found->second.token;
}

void TokenExchangeCache::store(VaultSecret token, const ExchangedTokenKey& key,
                               std::int64_t providerExpiresIn, std::optional<Date> grantExpiry,
                               Date now) {
    // The provider's lifetime counts only up to the ceiling, so no lifetime a reply can
    // state overflows the clock; one of zero or less gives an entry that is never served.
    const std::int64_t lifetime =
        std::clamp<std::int64_t>(providerExpiresIn, 0, absoluteCeiling.count());
    // A stated 3600 becomes 120 and 45 stays 45; -5 becomes 0, so the hard expiry equals `now` and
    // `isLive` is false from the start.
    Date hardExpiry = now + std::chrono::seconds(lifetime);
    // A grant can only shorten the life, never extend it.
    if (grantExpiry && *grantExpiry < hardExpiry) {
        hardExpiry = *grantExpiry;
    }

    Entries removed;  // released after the lock
    std::lock_guard lock(mutex_);
    // Repeats the work of `sweep` instead of calling it, because `mutex_` is already held and is
    // not recursive.
    extract(entries_, removed,
            [now](const ExchangedTokenKey&, const Entry& entry) { return !entry.isLive(now); });
    // Leaves at most 31 entries, so the insertion below ends at 32 or fewer.
    while (entries_.size() >= maximumEntries) {
        // The first entry met wins a tie, so eviction is the same on every run.
        auto earliest = entries_.begin();
        for (auto position = entries_.begin(); position != entries_.end(); ++position) {
            if (position->second.hardExpiry < earliest->second.hardExpiry) {
                earliest = position;
            }
        }
        removed.insert(entries_.extract(earliest));
    }
    // `emplace` does not overwrite an existing key, so without this removal the old token would
    // stay and the new one would be lost.
    if (auto replaced = entries_.find(key); replaced != entries_.end()) {
        removed.insert(entries_.extract(replaced));
    }
    entries_.emplace(key, Entry{std::move(token), hardExpiry, now + graceAfterLastRequest});
}

std::size_t TokenExchangeCache::dropAll(ExchangedTokenDropReason) {
    Entries removed;  // released after the lock
    std::lock_guard lock(mutex_);
    // Swapping with an empty map empties the cache in one step, and `removed` then holds the count
    // to return.
    std::swap(removed, entries_);
    return removed.size();
}

std::size_t TokenExchangeCache::drop(const UUID& connectionID, ExchangedTokenDropReason) {
    Entries removed;  // released after the lock
    std::lock_guard lock(mutex_);
    return extract(entries_, removed, [&](const ExchangedTokenKey& key, const Entry&) {
        return key.connectionID == connectionID;
    });
}

std::size_t TokenExchangeCache::dropAction(const UUID& approvedActionID) {
    Entries removed;  // released after the lock
    std::lock_guard lock(mutex_);
    // The action is the second part of the key's order, so its entries need not be adjacent and
    // the whole map is scanned.
    return extract(entries_, removed, [&](const ExchangedTokenKey& key, const Entry&) {
        return key.approvedActionID == approvedActionID;
    });
}

std::size_t TokenExchangeCache::liveCount(Date now) const {
    std::lock_guard lock(mutex_);
    // Can be less than the map's size, since expired entries stay until a call removes them.
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(),
                      [now](const auto& element) { return element.second.isLive(now); }));
}

}  // namespace quorvane

std::size_t std::hash<quorvane::ExchangedTokenKey>::operator()(
    const quorvane::ExchangedTokenKey& key) const noexcept {
    std::size_t seed = 0;
    // Combines the same two fields that equality compares, so equal keys hash equally; the cache's
    // ordered map does not use this hash.
    quorvane::recordjson::hashCombine(seed, std::hash<quorvane::UUID>{}(key.connectionID));
    quorvane::recordjson::hashCombine(seed, std::hash<quorvane::UUID>{}(key.approvedActionID));
    return seed;
}
