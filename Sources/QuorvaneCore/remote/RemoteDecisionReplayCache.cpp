/*
 * Remembers which decision ids have been used, in a list kept inside the metadata document, so
 * that an id can be burned only once while its entry lasts. Burning prunes old entries, looks for
 * the id, adds it and then trims the list to its capacity. The JSON forms and hashes of these
 * entries and of the roster cache also live here.
 */
#include "QuorvaneCore/remote/RemoteDecisionReplayCache.hpp"

#include <algorithm>
#include <chrono>
#include <functional>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

namespace {

// The comparison is strict, so an entry exactly at the limit stays. An entry dated after now has a
// negative age and stays too.
bool burnedOverADayAgo(const RemoteDecisionReplayEntry& entry, Date now) {
    const std::chrono::duration<double> age = now - entry.burnedAt;
    return age.count() > RemoteDecisionReplayCache::pruneAfterSeconds;
}

// Hashes the raw tick count, so equal dates give equal hashes.
std::size_t replayDateHash(Date date) {
    return std::hash<Date::rep>{}(date.time_since_epoch().count());
}

}  // namespace

nlohmann::json RemoteDecisionReplayEntry::toJSON() const {
    return {{"decisionID", decisionID}, {"burnedAt", recordjson::dateJSON(burnedAt)}};
}

RemoteDecisionReplayEntry RemoteDecisionReplayEntry::fromJSON(const nlohmann::json& value) {
    recordjson::ObjectFields fields(value, "A burned remote decision");
    return {fields.text("decisionID"), fields.date("burnedAt")};
}

void RemoteDecisionReplayCache::prune(Date now, QuorvaneMetadata& document) {
    auto& entries = document.remoteDecisionReplays;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const auto& entry) { return burnedOverADayAgo(entry, now); }),
                  entries.end());
}

bool RemoteDecisionReplayCache::contains(const std::string& decisionID,
                                         const QuorvaneMetadata& document) {
    return std::any_of(document.remoteDecisionReplays.begin(), document.remoteDecisionReplays.end(),
                       [&](const auto& entry) { return entry.decisionID == decisionID; });
}

bool RemoteDecisionReplayCache::burn(const std::string& decisionID, Date now,
                                     QuorvaneMetadata& document) {
    // Pruning comes first, so an expired id no longer counts as burned and can be added again. It
    // also changes the document when the burn then returns false.
    prune(now, document);
    if (contains(decisionID, document)) {
        return false;
    }
    auto& entries = document.remoteDecisionReplays;
    entries.push_back({decisionID, now});
    // A list of exactly capacity entries is left alone and unsorted. At capacity plus one, the
    // list is sorted and a single entry is erased from the front.
    if (entries.size() > capacity) {
        // Oldest first; the first burned goes first among equal times, and an entry from
        // a clock that was set back sorts last.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.burnedAt < b.burnedAt; });
        entries.erase(entries.begin(),
                      entries.begin() + static_cast<std::ptrdiff_t>(entries.size() - capacity));
    }
    return true;
}

nlohmann::json RemoteRosterCache::toJSON() const {
    return {{"issuedAt", recordjson::dateJSON(issuedAt)},
            {"fetchedAt", recordjson::dateJSON(fetchedAt)},
            {"digest", digest},
            {"issuedAtRegressed", issuedAtRegressed}};
}

// Filled by position. The first two fields are both dates, so swapping them would compile and
// exchange issue time and fetch time.
RemoteRosterCache RemoteRosterCache::fromJSON(const nlohmann::json& value) {
    recordjson::ObjectFields fields(value, "The roster cache");
    return {fields.date("issuedAt"), fields.date("fetchedAt"), fields.text("digest"),
            fields.boolean("issuedAtRegressed")};
}

}  // namespace quorvane

// Mixes the burn time into the id's hash, so entries with the same id but different times normally
// hash apart. The date helper sits in an unnamed namespace but can be reached here within the same
// source file.
std::size_t std::hash<quorvane::RemoteDecisionReplayEntry>::operator()(
    const quorvane::RemoteDecisionReplayEntry& entry) const noexcept {
    std::size_t seed = std::hash<std::string>{}(entry.decisionID);
    quorvane::recordjson::hashCombine(seed, quorvane::replayDateHash(entry.burnedAt));
    return seed;
}

// Takes in all four fields that toJSON writes, with the flag counted as 1 or 0. The order of
// mixing is part of the result.
std::size_t std::hash<quorvane::RemoteRosterCache>::operator()(
    const quorvane::RemoteRosterCache& cache) const noexcept {
    std::size_t seed = std::hash<std::string>{}(cache.digest);
    quorvane::recordjson::hashCombine(seed, quorvane::replayDateHash(cache.issuedAt));
    quorvane::recordjson::hashCombine(seed, quorvane::replayDateHash(cache.fetchedAt));
    quorvane::recordjson::hashCombine(seed, cache.issuedAtRegressed ? 1 : 0);
    return seed;
}
