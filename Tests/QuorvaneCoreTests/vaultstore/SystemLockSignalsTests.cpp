/*
 * Checks when SystemLockSignals runs its handler: once for each event while started, and not
 * before start, after stop or after destruction. Most tests signal a ManualLockSource by hand and
 * read a Calls counter, which has to wait because the handler runs on other threads. The last test
 * uses a session bus source with no bus behind it, and also the process-wide source.
 */
#include "QuorvaneCore/vaultstore/SystemLockSignals.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "QuorvaneCoreTests/vaultstore/LockSignalFixtures.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace system_lock_signals_tests {

using namespace std::chrono_literals;
using Event = SystemLockEventSource::Event;
using vaultstoretest::ManualLockSource;

// Counts the handler's calls; they arrive on threads of their own.
class Calls {
  public:
    // The handler captures this object by pointer, so a Calls is declared before the
    // SystemLockSignals that uses it and is destroyed after it.
    SystemLockSignals::Handler handler() {
        return [this] {
            std::lock_guard guard(mutex_);
            ++count_;
            changed_.notify_all();
        };
    }
    // The count once it reaches `expected`, or after a while.
    int waitFor(int expected) {
        std::unique_lock lock(mutex_);
        // Calls that arrived before the wait count too, and on a timeout the real count is
        // returned for the assertion to show.
        changed_.wait_for(lock, 10s, [&] { return count_ >= expected; });
        return count_;
    }
    // The count after giving a stray call time to arrive.
    int settled() {
        // Sleeps without the mutex, so that a late handler can still get in and be counted.
        std::this_thread::sleep_for(100ms);
        std::lock_guard guard(mutex_);
        return count_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

const std::vector<Event> allEvents = {Event::screenLocked, Event::screenSaverStarted,
                                      Event::systemSleep, Event::displaySleep,
                                      Event::sessionInactive};

TEST(SystemLockSignalsTest, EachEventBetweenStartAndStopCallsTheHandlerOnce) {
    auto source = std::make_shared<ManualLockSource>();
    Calls calls;
    SystemLockSignals signals(calls.handler(), source);
    source->signal(Event::screenLocked);
    EXPECT_EQ(calls.settled(), 0) << "nothing before start";

    // Both threads wait on one shared future, so their start() calls come as close together as
    // possible; a single registration shows that only one of them subscribed.
    std::promise<void> go;
    auto ready = go.get_future().share();
    std::thread first([&] {
        ready.wait();
        signals.start();
    });
    std::thread second([&] {
        ready.wait();
        signals.start();
    });
    go.set_value();
    first.join();
    second.join();
    EXPECT_EQ(source->registrations(), 1);
    EXPECT_TRUE(signals.started());

    for (auto event : allEvents) {
        source->signal(event);
    }
    EXPECT_EQ(calls.waitFor(5), 5);
    // waitFor(5) returns as soon as the fifth call lands, so a sixth would show only after this
    // pause.
    EXPECT_EQ(calls.settled(), 5);

    signals.stop();
    EXPECT_FALSE(signals.started());
    EXPECT_EQ(source->observers(), 0u);
    source->signal(Event::systemSleep);
    EXPECT_EQ(calls.settled(), 5) << "nothing after stop";
    signals.stop();

    signals.start();
    // Counts add up over the whole test: one registration from the racing starts plus this one,
    // and later five calls plus one.
    EXPECT_EQ(source->registrations(), 2);
    source->signal(Event::screenSaverStarted);
    EXPECT_EQ(calls.waitFor(6), 6);
}

TEST(SystemLockSignalsTest, StopWithoutStartDoesNothingAndDestructionStops) {
    auto source = std::make_shared<ManualLockSource>();
    Calls calls;
    {
        SystemLockSignals never(calls.handler(), source);
        never.stop();
        EXPECT_EQ(source->registrations(), 0);
    }
    {
        // Leaves the scope without stop(), so the destructor alone has to remove the observer.
        SystemLockSignals started(calls.handler(), source);
        started.start();
        EXPECT_EQ(source->observers(), 1u);
    }
    EXPECT_EQ(source->observers(), 0u);
    source->signal(Event::screenLocked);
    EXPECT_EQ(calls.settled(), 0);
}

TEST(SystemLockSignalsTest, CallsOverlapRatherThanHoldUpTheSource) {
    auto source = std::make_shared<ManualLockSource>();
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    SystemLockSignals signals(
        [&] {
            const int now = ++running;
            int seen = peak.load();
            // Raises the peak to this call's number unless a higher one is there. If the second
            // handler stores 2 first, the first one's exchange fails, reloads seen as 2, and the
            // loop ends because 1 > 2 is false.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            released.wait();
            --running;
        },
        source);
    signals.start();
    // The source returns at once although the handler is still busy.
    source->signal(Event::screenLocked);
    source->signal(Event::screenSaverStarted);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // A peak of 2 needs both handlers inside at once, since neither can leave before the release;
    // if calls were serialized, the deadline would end this loop with the peak at 1.
    while (peak < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(peak.load(), 2);
    // Has to come before the wait below, as the handlers block until then and use this test's
    // locals by reference.
    release.set_value();
    while (running > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
}

TEST(SessionBusLockEventSourceTest, WithoutABusItIsUnavailableAndNeverSignals) {
    quorvane::testing::TemporaryDirectory nowhere;
    // The path lies in a fresh temporary directory where nothing creates a socket, so neither
    // address can be connected to.
    const std::string missing = "unix:path=" + (nowhere / "no-bus").string();
    auto source = std::make_shared<SessionBusLockEventSource>(
        platform::SessionBusAddresses{missing, missing});
    Calls calls;
    SystemLockSignals signals(calls.handler(), source);
    signals.start();
    // started() tells that start() was called, not that a bus was reached.
    EXPECT_TRUE(signals.started());
    EXPECT_FALSE(source->isAvailable());
    signals.stop();
    EXPECT_EQ(calls.settled(), 0);

    SystemLockEventSource::installProcessSource(nullptr);
    EXPECT_FALSE(SystemLockEventSource::process()->isAvailable());
    SystemLockEventSource::installProcessSource(source);
    EXPECT_EQ(SystemLockEventSource::process(), source);
}

}  // namespace system_lock_signals_tests
}  // namespace quorvane
