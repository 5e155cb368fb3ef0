/*
 * Drives TokenExchangeCache with explicit times instead of the real clock, so expiry can be tested
 * to the exact second without sleeping. Entries are stored at or near one fixed instant, then
 * looked up, counted, swept or dropped at chosen offsets from it. The tests tell two clocks apart:
 * an idle expiry that a served lookup renews, and a hard expiry that nothing extends. They also
 * fix which entry leaves a full cache, what each removal call counts, and that the cap holds under
 * several threads.
 */
#include "QuorvaneCore/exchange/TokenExchangeCache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace quorvane {
namespace token_exchange_cache_tests {

using std::chrono::seconds;

// Every time in these tests is an offset from this instant, so results do not depend on when the
// suite runs.
const Date t = Date(seconds(1'800'000'000));

VaultSecret secretOf(const std::string& text) {
    return VaultSecret(platform::asBytes(text));
}

// A miss becomes the text "(none)", so a failed comparison prints something readable. The bytes
// are copied into a string inside the callback, and nothing keeps the view after withBytes
// returns.
std::string textOf(const std::optional<VaultSecret>& secret) {
    if (!secret) {
        return "(none)";
    }
    return secret->withBytes([](platform::ByteView bytes) { return platform::toString(bytes); });
}

ExchangedTokenKey keyFor(const UUID& connection, const UUID& action) {
    return {connection, action};
}

// Each instance draws its own random pair, and key() returns that same pair on every call. A named
// Keys therefore addresses one entry repeatedly, while Keys().key() makes a fresh key each time.
struct Keys {
    UUID connection = UUID::random();
    UUID action = UUID::random();
    ExchangedTokenKey key() const { return {connection, action}; }
};

TEST(TokenExchangeCacheTest, servedTokenRenewsItsIdleExpiryButNotItsHardOne) {
    TokenExchangeCache cache;
    const Keys keys;
    cache.store(secretOf("token-a"), keys.key(), 3600, std::nullopt, t);
    // Each lookup within 30 s of the last one renews the idle expiry; the hard expiry
    // of 120 s stands however often the token is served.
    for (int at : {29, 58, 87, 116, 119}) {
        EXPECT_EQ(textOf(cache.token(keys.key(), t + seconds(at))), "token-a") << at;
    }
    // The lookup at 119 s moved the idle expiry to 149 s, so only the hard expiry can explain this
    // miss.
    EXPECT_EQ(cache.token(keys.key(), t + seconds(120)), std::nullopt);
    EXPECT_EQ(cache.dropAll(ExchangedTokenDropReason::screenLock), 0u)
        << "the expired entry met by the lookup is removed";
}

TEST(TokenExchangeCacheTest, renewalFromALookupLastsThirtySeconds) {
    TokenExchangeCache cache;
    const Keys keys;
    cache.store(secretOf("token-a"), keys.key(), 3600, std::nullopt, t);
    ASSERT_TRUE(cache.token(keys.key(), t + seconds(29)).has_value());
    // The lookup at 29 s moves the idle end from 30 s to 59 s, so the entry is live at 58 s and
    // over at 59 s. Counting must not renew anything, or the count at 58 s would keep the entry
    // alive for the next line.
    EXPECT_EQ(cache.liveCount(t + seconds(58)), 1u);
    EXPECT_EQ(cache.liveCount(t + seconds(59)), 0u);
}

TEST(TokenExchangeCacheTest, tokenNotServedForThirtySecondsIsGone) {
    TokenExchangeCache cache;
    const Keys keys;
    cache.store(secretOf("token-a"), keys.key(), 3600, std::nullopt, t);
    // The expiry bound is exclusive: 29 s after storing is still served, as the tests above show,
    // and 30 s is not.
    EXPECT_EQ(cache.token(keys.key(), t + seconds(30)), std::nullopt);
    EXPECT_EQ(cache.sweep(t), 0u) << "the lookup removed the entry";
}

TEST(TokenExchangeCacheTest, hardExpiryIsTheEarliestOfLifetimeCeilingAndGrant) {
    struct Case {
        std::string label;
        std::int64_t lifetime;
        std::optional<Date> grantExpiry;
        // The last second at which the token is still served; absent: never served.
        std::optional<int> lastServed;
    };
    // The hard expiry is the storing time plus the smallest of the lifetime, 120 s and the time
    // left in the grant; the last served second is one less. With a lifetime of 60 and a grant
    // ending at 100 the smallest is 60, giving 59. The two extreme lifetimes would expose an
    // overflow if the lifetime were added to the date before being limited.
    const std::vector<Case> cases = {
        {"lifetime of zero", 0, std::nullopt, std::nullopt},
        {"negative lifetime", -30, std::nullopt, std::nullopt},
        {"the most negative lifetime", std::numeric_limits<std::int64_t>::min(), std::nullopt,
         std::nullopt},
        {"lifetime of a minute", 60, std::nullopt, 59},
        {"lifetime past the ceiling", 3600, std::nullopt, 119},
        {"the largest lifetime", std::numeric_limits<std::int64_t>::max(), std::nullopt, 119},
        {"grant ends first", 3600, t + seconds(10), 9},
        {"grant already over", 3600, t - seconds(1), std::nullopt},
        {"grant after the lifetime", 60, t + seconds(100), 59},
    };
    for (const auto& item : cases) {
        TokenExchangeCache cache;
        const Keys keys;
        cache.store(secretOf("token"), keys.key(), item.lifetime, item.grantExpiry, t);
        if (!item.lastServed) {
            // Looked up at the very instant of storing: such a token must not be served even once.
            EXPECT_EQ(cache.token(keys.key(), t), std::nullopt) << item.label;
            continue;
        }
        // Served every 20 seconds up to its last second, so the idle expiry never ends it.
        for (int at = 0; at < *item.lastServed; at += 20) {
            EXPECT_TRUE(cache.token(keys.key(), t + seconds(at)).has_value()) << item.label << at;
        }
        // For a last second of 119 the loop looks up at 0, 20, 40, 60, 80 and 100, so this lookup
        // comes 19 s after the previous one, well within the 30 s idle window. The miss one second
        // later is then due to the hard expiry alone.
        EXPECT_TRUE(cache.token(keys.key(), t + seconds(*item.lastServed)).has_value())
            << item.label;
        EXPECT_EQ(cache.token(keys.key(), t + seconds(*item.lastServed + 1)), std::nullopt)
            << item.label;
    }
}

TEST(TokenExchangeCacheTest, fullCacheEvictsTheEarliestHardExpiry) {
    TokenExchangeCache cache;
    std::vector<ExchangedTokenKey> keys;
    for (int index = 0; index < 32; ++index) {
        keys.push_back(Keys().key());
        // Lifetimes 100, 99, ..., 69 seconds: the last one stored expires first.
        cache.store(secretOf("token-" + std::to_string(index)), keys.back(), 100 - index,
                    std::nullopt, t);
    }
    EXPECT_EQ(cache.liveCount(t), 32u);
    const ExchangedTokenKey newcomer = Keys().key();
    // At t + 1 nothing has expired, so room must come from a live entry. All 32 share the same
    // idle expiry, which leaves the hard expiry to decide: keys[31], with a lifetime of 69 s, is
    // the one to go.
    cache.store(secretOf("newcomer"), newcomer, 3600, std::nullopt, t + seconds(1));
    EXPECT_EQ(cache.liveCount(t + seconds(1)), 32u);
    EXPECT_EQ(cache.token(keys[31], t + seconds(1)), std::nullopt);
    for (int index = 0; index < 31; ++index) {
        EXPECT_EQ(textOf(cache.token(keys[index], t + seconds(1))),
                  "token-" + std::to_string(index));
    }
    EXPECT_EQ(textOf(cache.token(newcomer, t + seconds(1))), "newcomer");
}

TEST(TokenExchangeCacheTest, expiredEntriesGoBeforeAnyLiveOneIsEvicted) {
    TokenExchangeCache cache;
    std::vector<ExchangedTokenKey> keys;
    for (int index = 0; index < 32; ++index) {
        keys.push_back(Keys().key());
        // The first one lives 5 seconds, every other one 100.
        cache.store(secretOf("token-" + std::to_string(index)), keys.back(), index == 0 ? 5 : 100,
                    std::nullopt, t);
    }
    // The first entry's 5 s end exactly now, which already counts as expired. Removing it leaves
    // 31 entries, and the newcomer makes 32 without costing a live one.
    cache.store(secretOf("newcomer"), Keys().key(), 3600, std::nullopt, t + seconds(5));
    // Only the expired entry left; the earliest live hard expiry (all at t + 100) stayed.
    EXPECT_EQ(cache.liveCount(t + seconds(5)), 32u);
    // The live count above would fall to 31 had a live entry been evicted. This total includes
    // expired entries, so it would be 33 had the expired one stayed behind.
    EXPECT_EQ(cache.dropAll(ExchangedTokenDropReason::sleep), 32u);
}

TEST(TokenExchangeCacheTest, storingAgainReplacesTheKeysEntry) {
    TokenExchangeCache cache;
    const Keys keys;
    cache.store(secretOf("first"), keys.key(), 3600, std::nullopt, t);
    cache.store(secretOf("second"), keys.key(), 3600, std::nullopt, t + seconds(10));
    EXPECT_EQ(textOf(cache.token(keys.key(), t + seconds(11))), "second");
    // A count of one shows that the second store took the first one's place instead of adding a
    // second entry under the same key.
    EXPECT_EQ(cache.liveCount(t + seconds(11)), 1u);
}

TEST(TokenExchangeCacheTest, actionsAndConnectionsAreKeptApart) {
    TokenExchangeCache cache;
    const UUID connection = UUID::random();
    const UUID other = UUID::random();
    const UUID firstAction = UUID::random();
    const UUID secondAction = UUID::random();
    cache.store(secretOf("first"), keyFor(connection, firstAction), 3600, std::nullopt, t);
    // Both halves of the key must match: sharing only the connection, or only the action, is a
    // miss.
    EXPECT_EQ(cache.token(keyFor(connection, secondAction), t), std::nullopt);
    EXPECT_EQ(cache.token(keyFor(other, firstAction), t), std::nullopt);
    cache.store(secretOf("second"), keyFor(connection, secondAction), 3600, std::nullopt, t);
    cache.store(secretOf("third"), keyFor(other, firstAction), 3600, std::nullopt, t);
    EXPECT_EQ(textOf(cache.token(keyFor(connection, firstAction), t)), "first");
    EXPECT_EQ(textOf(cache.token(keyFor(connection, secondAction), t)), "second");

    EXPECT_EQ(cache.dropAction(UUID::random()), 0u);
    // Dropping by action reaches across connections: it removes "first" under one connection and
    // "third" under the other.
    EXPECT_EQ(cache.dropAction(firstAction), 2u);
    EXPECT_EQ(textOf(cache.token(keyFor(connection, secondAction), t)), "second");
    // Only "second" is left under this connection, so the first drop removes one entry and the
    // repeated one finds nothing.
    EXPECT_EQ(cache.drop(connection, ExchangedTokenDropReason::reconnect), 1u);
    EXPECT_EQ(cache.drop(connection, ExchangedTokenDropReason::revoke), 0u);
    EXPECT_EQ(cache.liveCount(t), 0u);
}

TEST(TokenExchangeCacheTest, countsAndDropsSeeExpiredEntriesUntilTheyAreRemoved) {
    TokenExchangeCache cache;
    for (int index = 0; index < 3; ++index) {
        cache.store(secretOf("token"), Keys().key(), 60, std::nullopt, t);
    }
    EXPECT_EQ(cache.liveCount(t + seconds(60)), 0u);
    EXPECT_EQ(cache.liveCount(t + seconds(60)), 0u) << "counting removes nothing";
    EXPECT_EQ(cache.sweep(t + seconds(60)), 3u);
    EXPECT_EQ(cache.sweep(t + seconds(60)), 0u);

    for (int index = 0; index < 2; ++index) {
        cache.store(secretOf("token"), Keys().key(), 60, std::nullopt, t);
    }
    // No time is passed here, so the count covers whatever is stored, live or expired.
    EXPECT_EQ(cache.dropAll(ExchangedTokenDropReason::signOut), 2u)
        << "dropping everything counts expired entries too";
}

TEST(TokenExchangeCacheTest, handedOutTokenOutlivesItsEntry) {
    TokenExchangeCache cache;
    const Keys keys;
    cache.store(secretOf("kept by the caller"), keys.key(), 3600, std::nullopt, t);
    // The returned secret must stay readable on its own; a caller may still be using it when a
    // screen lock empties the cache.
    std::optional<VaultSecret> token = cache.token(keys.key(), t);
    ASSERT_EQ(cache.dropAll(ExchangedTokenDropReason::screenLock), 1u);
    EXPECT_EQ(textOf(token), "kept by the caller");
}

TEST(TokenExchangeCacheTest, concurrentCallersNeverPassTheCap) {
    TokenExchangeCache cache;
    std::atomic<bool> overCap{false};
    std::vector<std::thread> threads;
    for (int worker = 0; worker < 4; ++worker) {
        threads.emplace_back([&, worker] {
            const UUID connection = UUID::random();
            for (int round = 0; round < 200; ++round) {
                // A new action each round makes every store a new entry, so the 800 stores push
                // against the cap instead of replacing each other.
                const ExchangedTokenKey key{connection, UUID::random()};
                // The time runs from t to t + 49 and then jumps back to t, so threads pass the
                // cache differing and even decreasing times.
                const Date now = t + seconds(round % 50);
                cache.store(secretOf("token"), key, 100, std::nullopt, now);
                // The result is ignored because another thread may already have evicted this
                // entry.
                cache.token(key, now);
                if (cache.liveCount(now) > TokenExchangeCache::maximumEntries) {
                    overCap = true;
                }
                // Worker 0 drops in rounds 0, 37, 74 and so on, worker 3 in rounds 3, 40, 77,
                // which spreads the drops among the other threads' stores.
                if (round % 37 == worker) {
                    cache.drop(connection, ExchangedTokenDropReason::brokerRestart);
                }
            }
        });
    }
    // The threads refer to the cache and the flag by reference, so they must finish before the
    // flag is read and before those locals are destroyed.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(overCap);
}

TEST(TokenExchangeCacheTest, dropReasonsConvertBothWays) {
    const std::vector<std::string> names = {"screenLock",
                                            "sleep",
                                            "signOut",
                                            "revoke",
                                            "reconnect",
                                            "brokerRestart",
                                            "ownerAuthenticationInvalidated"};
    // Stops the test on a size mismatch, since the loop below indexes both lists together. The
    // order of the names must follow that of the enumeration's list.
    ASSERT_EQ(names.size(), allExchangedTokenDropReasons.size());
    for (std::size_t index = 0; index < names.size(); ++index) {
        EXPECT_EQ(rawValue(allExchangedTokenDropReasons[index]), names[index]);
        EXPECT_EQ(exchangedTokenDropReasonFromRawValue(names[index]),
                  allExchangedTokenDropReasons[index]);
    }
    // Raw values match exactly, including case; anything else yields no reason instead of a
    // default.
    EXPECT_EQ(exchangedTokenDropReasonFromRawValue("ScreenLock"), std::nullopt);
    EXPECT_EQ(exchangedTokenDropReasonFromRawValue(""), std::nullopt);
}

}  // namespace token_exchange_cache_tests
}  // namespace quorvane
