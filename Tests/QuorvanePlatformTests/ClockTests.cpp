#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "QuorvanePlatform/Clock.hpp"

namespace quorvane::platform {
namespace clock_tests {

using namespace std::chrono_literals;

TEST(ManualClockTest, MovesOnlyWhenTold) {
    const Date start = Date{} + 1'800'000'000s;
    const MonotonicTime tick = MonotonicTime{} + 5s;
    ManualClock clock(start, tick);
    EXPECT_EQ(clock.now(), start);
    EXPECT_EQ(clock.monotonicNow(), tick);

    clock.advance(90s);
    EXPECT_EQ(clock.now(), start + 90s);
    EXPECT_EQ(clock.monotonicNow(), tick + 90s);

    // A wall-clock change leaves the monotonic clock where it was.
    clock.adjustWall(-1h);
    EXPECT_EQ(clock.now(), start + 90s - 1h);
    EXPECT_EQ(clock.monotonicNow(), tick + 90s);

    clock.setNow(start);
    clock.setMonotonicNow(tick);
    EXPECT_EQ(clock.now(), start);
    EXPECT_EQ(clock.monotonicNow(), tick);
}

TEST(ManualClockTest, AdvancesFromManyThreadsWithoutLosingSteps) {
    ManualClock clock;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                clock.advance(1ms);
                (void)clock.now();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(clock.now(), Date{} + 4s);
    EXPECT_EQ(clock.monotonicNow(), MonotonicTime{} + 4s);
}

TEST(SystemClockTest, SharedInstanceIsOneObject) {
    EXPECT_EQ(&SystemClock::shared(), &SystemClock::shared());
    const Clock& clock = SystemClock::shared();
    const auto first = clock.monotonicNow();
    EXPECT_LE(first, clock.monotonicNow());
}

TEST(SecondsSince1970Test, ShortestFixedDecimalWithAPoint) {
    const struct {
        Date date;
        const char* text;
    } cases[] = {
        {Date{}, "0.0"},
        {Date{} + 1'780'000'000s, "1780000000.0"},
        // Shortest form would be "1e+09"; digests want fixed notation.
        {Date{} + 1'000'000'000s, "1000000000.0"},
        {Date{} + 1'789'029'000s + 250ms, "1789029000.25"},
        {Date{} + 1'780'000'000s + 500ms, "1780000000.5"},
        {Date{} - 5s, "-5.0"},
        {Date{} - 1500ms, "-1.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(secondsSince1970Text(c.date), c.text);
    }
    EXPECT_EQ(secondsSince1970(Date{} + 1'789'029'000s + 250ms), 1789029000.25);
}

}  // namespace clock_tests
}  // namespace quorvane::platform
