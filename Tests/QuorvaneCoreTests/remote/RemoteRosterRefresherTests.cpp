/*
 * Drives a roster refresher with a scripted source and checks what it remembers between attempts:
 * the cached roster summary, the highest issue time seen and the number of failures. Each attempt
 * ends as refreshed, coalesced, unavailable or regressed, and the tests follow what that leaves
 * behind and whether the roster is then refused. The source is shared with the test, so its
 * counter tells which calls really reached it.
 */
#include "QuorvaneCore/remote/RemoteRosterRefresher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {
namespace remote_roster_refresher_tests {

using namespace std::chrono_literals;
using Outcome = RemoteRosterRefreshOutcome;

const Date t0 = Date{} + 1'800'000'000s;

// Answers with the scripted rosters in turn; an empty slot throws.
struct ScriptedSource final : RemoteRosterSource {
    std::deque<std::optional<RemoteRoster>> replies;
    int asked = 0;

    RemoteRoster fetchRoster() override {
        // Counted before the reply is read, so a fetch that throws is counted too.
        ++asked;
        // Calling front() on an empty deque is undefined, so a script needs one slot for every
        // fetch the test causes.
        auto reply = replies.front();
        replies.pop_front();
        if (!reply) {
            throw QuorvaneError::transport("The account service could not be reached.");
        }
        return *reply;
    }
};

// Repeating one character makes it plain which reply a cache came from. The refresher takes the
// digest as given: characters such as 'o' are not even hex digits.
RemoteRoster roster(Date issuedAt, char digit) {
    return {issuedAt, std::string(64, digit), {}, {}};
}

TEST(RemoteRosterRefresher, CoalescesWithinFiveMinutesOfTheLastAttempt) {
    auto source = std::make_shared<ScriptedSource>();
    source->replies = {roster(t0, 'a'), std::nullopt, roster(t0 + 10s, 'b'), roster(t0 + 20s, 'c')};
    RemoteRosterRefresher refresher(source);
    // With nothing fetched yet there is no roster to rely on, so the answer is a refusal.
    EXPECT_EQ(refresher.rosterRefusal(t0), RemoteRefusalReason::rosterUnavailable);

    EXPECT_EQ(refresher.refreshRoster(t0), Outcome::refreshed());
    EXPECT_EQ(refresher.cached(), (RemoteRosterCache{t0, t0, std::string(64, 'a'), false}));
    EXPECT_EQ(refresher.issuedAtWatermark(), t0);
    EXPECT_EQ(refresher.refreshRoster(t0 + 299s), Outcome::coalesced());
    // A time before the last attempt is held back too, so a clock set back does not trigger a
    // fetch.
    EXPECT_EQ(refresher.refreshRoster(t0 - 5s), Outcome::coalesced());
    EXPECT_EQ(source->asked, 1);

    // A failure keeps the cache, counts, and still holds unforced refreshes back.
    EXPECT_EQ(refresher.refreshRoster(t0 + 300s),
              Outcome::unavailable("The account service could not be reached."));
    EXPECT_EQ(refresher.failuresSinceLastSuccess(), 1);
    EXPECT_EQ(refresher.cached()->digest, std::string(64, 'a'));
    // The five minutes now run from the failed attempt at 300, so 599 is 299 seconds in and still
    // too early.
    EXPECT_EQ(refresher.refreshRoster(t0 + 599s), Outcome::coalesced());
    EXPECT_EQ(source->asked, 2);

    // Forced asks at any time.
    EXPECT_EQ(refresher.refreshRoster(t0 + 301s, true), Outcome::refreshed());
    EXPECT_EQ(refresher.failuresSinceLastSuccess(), 0);
    EXPECT_EQ(refresher.refreshRoster(t0 + 302s, true), Outcome::refreshed());
    EXPECT_EQ(refresher.cached(),
              (RemoteRosterCache{t0 + 20s, t0 + 302s, std::string(64, 'c'), false}));
    // Two unforced fetches and two forced ones; the coalesced calls never reached the source.
    EXPECT_EQ(source->asked, 4);
}

TEST(RemoteRosterRefresher, ARegressionIsNeverForgotten) {
    auto source = std::make_shared<ScriptedSource>();
    source->replies = {roster(t0 - 1s, 'o'), roster(t0, 'e'), roster(t0 + 60s, 'n')};
    // Seeded from an earlier run with no cache: the older roster becomes a flagged cache.
    RemoteRosterRefresher refresher(source, std::nullopt, t0);
    EXPECT_EQ(refresher.refreshRoster(t0 + 1h), Outcome::regressed());
    EXPECT_EQ(refresher.cached(),
              (RemoteRosterCache{t0 - 1s, t0 + 1h, std::string(64, 'o'), true}));
    EXPECT_EQ(refresher.issuedAtWatermark(), t0);
    // The cache was fetched this very moment, so it is the regression flag and not age that causes
    // the refusal.
    EXPECT_EQ(refresher.rosterRefusal(t0 + 1h), RemoteRefusalReason::rosterUnavailable);

    // Exactly at the watermark is taken in, newer too, and the flag stays.
    EXPECT_EQ(refresher.refreshRoster(t0 + 2h, true), Outcome::refreshed());
    EXPECT_EQ(refresher.refreshRoster(t0 + 3h, true), Outcome::refreshed());
    // The watermark moves up with the newer roster, from t0 to 60 seconds later.
    EXPECT_EQ(refresher.issuedAtWatermark(), t0 + 60s);
    EXPECT_TRUE(refresher.cached()->issuedAtRegressed);
    EXPECT_EQ(refresher.rosterRefusal(t0 + 3h), RemoteRefusalReason::rosterUnavailable);

    // With a cache, a regression keeps its times and digest and only sets the flag.
    auto second = std::make_shared<ScriptedSource>();
    second->replies = {std::nullopt, roster(t0 - 10s, 'x')};
    const RemoteRosterCache good{t0, t0 + 5s, std::string(64, 'g'), false};
    RemoteRosterRefresher seeded(second, good, t0);
    // Age is counted from the fetch at t0 + 5s, not from the issue time, and exactly one day is
    // still accepted.
    EXPECT_EQ(seeded.rosterRefusal(t0 + 5s + 86400s), std::nullopt);
    EXPECT_EQ(seeded.rosterRefusal(t0 + 5s + 86401s), RemoteRefusalReason::rosterUnavailable);
    EXPECT_EQ(seeded.refreshRoster(t0 + 10s).kind, Outcome::Kind::unavailable);
    EXPECT_EQ(seeded.failuresSinceLastSuccess(), 1);
    // Forced because the failed attempt was only 10 seconds ago; an unforced call would be
    // coalesced.
    EXPECT_EQ(seeded.refreshRoster(t0 + 20s, true), Outcome::regressed());
    // A regressed roster is still an answer from the source, so it ends the run of failures
    // although its content is not taken in.
    EXPECT_EQ(seeded.failuresSinceLastSuccess(), 0);
    auto flagged = good;
    flagged.issuedAtRegressed = true;
    EXPECT_EQ(seeded.cached(), flagged);
}

}  // namespace remote_roster_refresher_tests
}  // namespace quorvane
