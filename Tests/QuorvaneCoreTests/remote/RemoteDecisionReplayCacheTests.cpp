/*
 * Checks the list of used decision ids in the metadata document, which makes a signed answer count
 * once. Burning an id first drops entries more than a day old, then refuses an id still listed,
 * then adds the new one and evicts the oldest if the list would pass 512. The tests pin the time
 * boundaries, the order among ties and the JSON form, and also the JSON form of the cached roster.
 */
#include "QuorvaneCore/remote/RemoteDecisionReplayCache.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {
namespace remote_decision_replay_cache_tests {

using namespace std::chrono_literals;
using Cache = RemoteDecisionReplayCache;
using nlohmann::json;

const Date t0 = Date{} + 1'800'000'000s;

// Keeps the stored order, so comparing the result also shows whether pruning moved anything.
std::vector<std::string> ids(const QuorvaneMetadata& document) {
    std::vector<std::string> out;
    for (const auto& entry : document.remoteDecisionReplays) {
        out.push_back(entry.decisionID);
    }
    return out;
}

TEST(RemoteDecisionReplayCache, BurnsOnceAndPrunesAfterADay) {
    QuorvaneMetadata document;
    EXPECT_TRUE(Cache::burn("d1", t0, document));
    EXPECT_FALSE(Cache::burn("d1", t0 + 10s, document));
    // The refused burn does not refresh the time, so the day is counted from the first use.
    EXPECT_EQ(document.remoteDecisionReplays, (std::vector<RemoteDecisionReplayEntry>{{"d1", t0}}));
    EXPECT_TRUE(Cache::contains("d1", document));
    // Ids are compared as exact text, including letter case.
    EXPECT_FALSE(Cache::contains("D1", document));

    // Exactly a day old survives; a second more is pruned and the id burns afresh.
    EXPECT_FALSE(Cache::burn("d1", t0 + 86400s, document));
    EXPECT_TRUE(Cache::burn("d1", t0 + 86401s, document));
    EXPECT_EQ(document.remoteDecisionReplays,
              (std::vector<RemoteDecisionReplayEntry>{{"d1", t0 + 86401s}}));

    // A refused burn still prunes; a future entry (clock set back) stays.
    document.remoteDecisionReplays = {
        {"old", t0 - 86401s}, {"kept", t0 - 86400s}, {"future", t0 + 3600s}, {"d2", t0}};
    // The cut-off is t0 - 86400 s: "old" lies a second before it and goes, "kept" lies on it and
    // stays until the prune a second later.
    EXPECT_FALSE(Cache::burn("d2", t0, document));
    EXPECT_EQ(ids(document), (std::vector<std::string>{"kept", "future", "d2"}));
    Cache::prune(t0 + 1s, document);
    EXPECT_EQ(ids(document), (std::vector<std::string>{"future", "d2"}));
}

TEST(RemoteDecisionReplayCache, EvictsTheOldestBeyondTheCapacity) {
    QuorvaneMetadata document;
    // Two entries share the earliest time; a future one sits among them in stored order.
    document.remoteDecisionReplays.push_back({"tie-first", t0 - 100s});
    document.remoteDecisionReplays.push_back({"future", t0 + 50s});
    document.remoteDecisionReplays.push_back({"tie-second", t0 - 100s});
    // Starts at 3 because three entries are already stored, which fills the list to exactly 512.
    for (std::size_t i = 3; i < Cache::capacity; ++i) {
        document.remoteDecisionReplays.push_back({"e" + std::to_string(i), t0 - 10s});
    }
    ASSERT_EQ(document.remoteDecisionReplays.size(), 512u);
    EXPECT_TRUE(Cache::burn("new", t0, document));
    ASSERT_EQ(document.remoteDecisionReplays.size(), 512u);
    // Of two equally old entries, the one stored first is evicted.
    EXPECT_FALSE(Cache::contains("tie-first", document));
    // Eviction leaves the list in time order: tie-second, the 509 entries from t0 - 10 s, "new" at
    // index 510 and "future" at 511.
    EXPECT_EQ(document.remoteDecisionReplays.front().decisionID, "tie-second");
    EXPECT_EQ(document.remoteDecisionReplays[510].decisionID, "new");
    EXPECT_EQ(document.remoteDecisionReplays.back().decisionID, "future");
    EXPECT_TRUE(Cache::burn("newer", t0 + 1s, document));
    EXPECT_FALSE(Cache::contains("tie-second", document));
    EXPECT_EQ(document.remoteDecisionReplays.size(), 512u);
}

TEST(RemoteDecisionReplayCache, DocumentAndRosterForms) {
    QuorvaneMetadata document;
    Cache::burn("8A8A8A8A-0000-4000-8000-00000000000A", t0, document);
    const json written = document.toJSON();
    EXPECT_EQ(
        written["remoteDecisionReplays"],
        json::parse(
            R"([{"burnedAt":"2027-01-15T08:00:00Z","decisionID":"8A8A8A8A-0000-4000-8000-00000000000A"}])"));
    EXPECT_EQ(QuorvaneMetadata::fromJSON(written).remoteDecisionReplays,
              document.remoteDecisionReplays);
    // A document without the key gives an empty list, whereas a single malformed row makes the
    // whole document fail.
    EXPECT_TRUE(QuorvaneMetadata::fromJSON(json::object()).remoteDecisionReplays.empty());
    for (const json& row : {json{{"decisionID", "d"}}, json{{"burnedAt", "2027-01-15T08:00:00Z"}},
                            json{{"decisionID", 4}, {"burnedAt", "2027-01-15T08:00:00Z"}}}) {
        EXPECT_THROW(QuorvaneMetadata::fromJSON({{"remoteDecisionReplays", json::array({row})}}),
                     DecodingError)
            << row.dump();
    }

    const RemoteRosterCache roster{t0 - 60s, t0, std::string(64, 'a'), true};
    EXPECT_EQ(RemoteRosterCache::fromJSON(roster.toJSON()), roster);
    for (const char* key : {"issuedAt", "fetchedAt", "digest", "issuedAtRegressed"}) {
        json partial = roster.toJSON();
        partial.erase(key);
        EXPECT_THROW(RemoteRosterCache::fromJSON(partial), DecodingError) << key;
    }
}

}  // namespace remote_decision_replay_cache_tests
}  // namespace quorvane
