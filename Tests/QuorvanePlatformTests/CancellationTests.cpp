#include "QuorvanePlatform/Cancellation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quorvane::platform {
namespace cancellation_tests {

using namespace std::chrono_literals;

TEST(CancellationTest, ASleepRunsItsCourseOrEndsAtTheCancel) {
    CancellationToken token;
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(token.sleepFor(50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
    EXPECT_TRUE(token.sleepFor(-1s));

    std::thread canceller([&] {
        std::this_thread::sleep_for(50ms);
        token.cancel();
    });
    started = std::chrono::steady_clock::now();
    EXPECT_FALSE(token.sleepFor(60s));
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // Cancelled for good: later sleeps end at once.
    EXPECT_FALSE(token.sleepFor(60s));
    EXPECT_TRUE(token.isCancelled());
}

TEST(CancellationTest, ScopesSetTheCurrentTokenAndNest) {
    EXPECT_FALSE(CancellationToken::current());
    EXPECT_NO_THROW(CancellationToken::checkCurrent());
    CancellationToken outer;
    CancellationToken inner;
    {
        CancellationScope first(outer);
        {
            CancellationScope second(inner);
            EXPECT_EQ(CancellationToken::current(), inner);
            inner.cancel();
            EXPECT_TRUE(CancellationToken::currentIsCancelled());
            EXPECT_THROW(CancellationToken::checkCurrent(), CancellationError);
            EXPECT_FALSE(CancellationToken::sleepForCurrent(60s));
        }
        EXPECT_EQ(CancellationToken::current(), outer);
        EXPECT_FALSE(CancellationToken::currentIsCancelled());
        // Another thread has no task of its own.
        std::thread([] { EXPECT_FALSE(CancellationToken::current()); }).join();
    }
    EXPECT_FALSE(CancellationToken::current());
}

}  // namespace cancellation_tests
}  // namespace quorvane::platform
