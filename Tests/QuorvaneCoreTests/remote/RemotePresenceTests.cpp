/*
 * Checks how raw machine signals become a presence value, and how open decisions keep the machine
 * awake through one power assertion. Signals pass through a pure rule, which the detector applies
 * to each reading while counting the unknown ones. The decision window is tested against a fake
 * shared by pointer, so a test can look at what is held after each open, close or wake. Times are
 * offsets from one fixed instant passed into the calls.
 */
#include "QuorvaneCore/remote/RemotePresence.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quorvane {
namespace remote_presence_tests {

using namespace std::chrono_literals;
using Rule = RemotePresenceRule;

const Date now = Date{} + 1'800'000'000s;

TEST(RemotePresence, RuleTable) {
    struct Row {
        RemotePresenceSignals signals;
        RemotePresence presence;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Rows follow precedence. A false first signal gives unknown, the sleep flag in fourth place
    // beats the lock in third, and a false second signal reads as locked. Only then does the last
    // number count: negative or non-finite values are unknown, while -0.0 passes as zero.
    const std::vector<Row> rows = {
        {{false, true, false, false, 5}, RemotePresence::unknown},
        {{true, true, true, true, 5}, RemotePresence::asleep},
        {{true, true, true, false, 5}, RemotePresence::locked},
        {{true, false, false, false, 5}, RemotePresence::locked},
        {{true, true, false, false, 120}, RemotePresence::active},
        {{true, true, false, false, -0.0}, RemotePresence::active},
        {{true, true, false, false, 120.5}, RemotePresence::idle},
        {{true, true, false, false, -1}, RemotePresence::unknown},
        {{true, true, false, false, nan}, RemotePresence::unknown},
        {{true, true, false, false, inf}, RemotePresence::unknown},
        {{true, true, false, false, -inf}, RemotePresence::unknown},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The threshold is inclusive: 120 is still active and 120.5 is idle.
        EXPECT_EQ(Rule::presence(rows[i].signals, 120), rows[i].presence) << "row " << i;
    }
}

TEST(RemotePresence, DetectorCountsUnknownReadings) {
    std::vector<bool> seen;
    // The reader receives the detector's own sleep flag. Two readings give exactly two calls, so
    // setAsleep stores the flag without taking a reading itself.
    RemoteMacPresenceDetector missing(120, [&](bool asleep) {
        seen.push_back(asleep);
        return RemotePresenceSignals{false, false, false, asleep, 0};
    });
    EXPECT_EQ(missing.currentPresence(), RemotePresence::unknown);
    missing.setAsleep(true);
    // Being asleep does not help when the first signal is false; the reading stays unknown and is
    // counted again.
    EXPECT_EQ(missing.currentPresence(), RemotePresence::unknown);
    EXPECT_EQ(missing.unknownPresenceReadings(), 2);
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));

    // 90 is over this detector's threshold of 60, so it reads idle until the sleep flag takes
    // over. Neither result adds to the unknown count.
    RemoteMacPresenceDetector idle(60, [](bool asleep) {
        return RemotePresenceSignals{true, true, false, asleep, 90};
    });
    EXPECT_EQ(idle.currentPresence(), RemotePresence::idle);
    idle.setAsleep(true);
    EXPECT_EQ(idle.currentPresence(), RemotePresence::asleep);
    EXPECT_EQ(idle.unknownPresenceReadings(), 0);
}

TEST(RemotePresence, AssertionSeconds) {
    using PR = RemotePowerAssertionRule;
    // The furthest deadline decides, up to a cap of 900 seconds: 1200 is cut to 900, while 300
    // below is used as it is.
    EXPECT_EQ(PR::assertionSeconds({now + 30s, now + 1200s}, now), 900);
    EXPECT_EQ(PR::assertionSeconds({now + 30s, now + 300s}, now), 300);
    // A deadline equal to now is already over. The result is then no value at all, not zero
    // seconds.
    EXPECT_FALSE(PR::assertionSeconds({now}, now));
    EXPECT_FALSE(PR::assertionSeconds({now - 5s, now - 1s}, now));
    EXPECT_FALSE(PR::assertionSeconds({}, now));
}

// Keeps the live ids with their seconds next to a log of calls, so tests can check both what is
// held and how it came about. Ids count up and are not reused.
class FakeAssertions final : public RemotePowerAssertions {
  public:
    std::map<std::uint32_t, double> held;
    std::vector<std::string> calls;
    bool refuseCreate = false;
    bool refuseTimeout = false;
    std::uint32_t next = 7;

    std::optional<std::uint32_t> create(double seconds) override {
        // Logged before the refusal check, so refused attempts also appear in the log.
        calls.push_back("create " + std::to_string(static_cast<int>(seconds)));
        if (refuseCreate) {
            return std::nullopt;
        }
        held[next] = seconds;
        return next++;
    }
    bool setTimeout(std::uint32_t id, double seconds) override {
        calls.push_back("timeout " + std::to_string(static_cast<int>(seconds)));
        // An id that is no longer held fails as well, like an assertion that has already ended.
        if (refuseTimeout || !held.contains(id)) {
            return false;
        }
        held[id] = seconds;
        return true;
    }
    void release(std::uint32_t id) override {
        calls.push_back("release");
        held.erase(id);
    }
};

TEST(RemotePresence, DecisionWindowHoldsOneAssertion) {
    auto fake = std::make_shared<FakeAssertions>();
    {
        RemoteDecisionWindow window(fake);
        window.open("b", now + 300s, now);
        EXPECT_TRUE(window.isHoldingAssertion());
        window.open("a", now + 120s, now);
        // Closing the longer decision shortens the one assertion from 300 to the 120 seconds that
        // "a" still needs.
        window.close("b", now);
        EXPECT_TRUE(window.isHoldingAssertion());
        ASSERT_EQ(fake->held.size(), 1u);
        EXPECT_EQ(fake->held.begin()->second, 120);
        window.close("a", now);
        EXPECT_FALSE(window.isHoldingAssertion());
        EXPECT_TRUE(fake->held.empty());
        window.close("never", now);

        // The system let go at its timeout: a new assertion takes its place.
        window.open("c", now + 60s, now);
        fake->refuseTimeout = true;
        window.open("d", now + 90s, now);
        EXPECT_TRUE(window.isHoldingAssertion());
        // The refused timeout leaves the old id in the fake, so a size of 1 shows that the window
        // released it as well as creating the new one for 90 seconds.
        EXPECT_EQ(fake->held.size(), 1u);
        EXPECT_EQ(fake->held.begin()->second, 90);
        window.open("e", now + 1000s, now + 10s);  // a window left open at release
    }
    // The window's destructor released what it held. The test's own pointer keeps the fake alive
    // so this can be read afterwards.
    EXPECT_TRUE(fake->held.empty());

    // Refused creation holds nothing, and closing it releases nothing.
    auto refusing = std::make_shared<FakeAssertions>();
    refusing->refuseCreate = true;
    RemoteDecisionWindow window(refusing);
    window.open("a", now + 60s, now);
    EXPECT_FALSE(window.isHoldingAssertion());
    window.close("a", now);
    EXPECT_EQ(refusing->calls, (std::vector<std::string>{"create 60"}));
}

TEST(RemotePresence, ResumeAfterWake) {
    auto fake = std::make_shared<FakeAssertions>();
    RemoteDecisionWindow window(fake);
    std::vector<std::vector<std::string>> resumed;
    window.onWakeResume([&](const std::vector<std::string>& ids) { resumed.push_back(ids); });
    window.open("b", now + 100s, now);
    window.open("a", now + 50s, now);
    window.open("c", now + 10s, now);
    // "c" ended at 10 seconds and is left out at 20. The ids do not come back in the order of
    // opening, which was "b" first.
    EXPECT_EQ(window.openPendingIDs(now + 20s), (std::vector<std::string>{"a", "b"}));
    window.resumeAfterWake(now + 20s);
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed[0], (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(window.isHoldingAssertion());
    // "b" ends exactly now, so nothing is left to resume: the callback is not called and the
    // assertion is given up.
    window.resumeAfterWake(now + 100s);
    EXPECT_EQ(resumed.size(), 1u);
    EXPECT_FALSE(window.isHoldingAssertion());
    // Asked for the earlier time, "a" and "b" would count as open again if they were merely
    // filtered out; the empty list shows they were removed.
    EXPECT_TRUE(window.openPendingIDs(now).empty());
}

}  // namespace remote_presence_tests
}  // namespace quorvane
