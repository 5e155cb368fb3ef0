/*
 * Checks how Background carries a step to another thread, hands its result or exception to a
 * continuation on the GUI thread, and drops that continuation once its receiver or the runner is
 * gone. Each test gets the application first, then queues steps with `run` against a QObject
 * receiver. Where a delivery must come, the GUI loop is served until it shows. Where none may
 * come, `waitForIdle` lets the steps end, `drainEvents` gives a stray continuation its chance, and
 * the flags must still be unset.
 */
#include "QuorvaneWindow/desktop/Background.hpp"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <array>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneAppTests/OffscreenApplication.hpp"

namespace quorvane::desktop {
namespace background_tests {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;

// Holds a step until the test lets it end.
class Gate {
  public:
    // At most once for each gate: a second `set_value` on the same promise throws.
    void open() { opened_.set_value(); }
    void wait() { closed_.wait(); }

  private:
    std::promise<void> opened_;
    // Made from `opened_`, so it must stay declared after it. Being shared, it lets several steps
    // wait on one gate, and a wait begun after `open` returns at once.
    std::shared_future<void> closed_ = opened_.get_future().share();
};

// Serves the GUI loop for a moment, long enough for queued continuations to arrive.
void drainEvents() {
    // An absence cannot be waited for, so this is a bounded number of turns. Call it after
    // `waitForIdle`, or a step still running could queue its continuation after the last turn.
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
    }
}

TEST(Background, RunsTheStepOffTheGuiThreadAndContinuesOnIt) {
    offscreenApplication();
    Background runner(2);
    QObject receiver;
    QThread* const gui = QThread::currentThread();
    // Atomic because the step writes it on its own thread; the two below are written by the
    // continuation, expected on the thread that reads them.
    std::atomic<QThread*> stepThread = nullptr;
    QThread* continuationThread = nullptr;
    std::optional<int> result;

    runner.run(
        &receiver,
        [&] {
            stepThread = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            continuationThread = QThread::currentThread();
            result = value;
        });

    ASSERT_TRUE(serveUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, 42);
    EXPECT_NE(stepThread.load(), gui);
    EXPECT_EQ(continuationThread, gui);
}

TEST(Background, MovesAResultThatCannotBeCopiedAndRunsStepsWithoutOne) {
    offscreenApplication();
    Background runner(2);
    QObject receiver;
    std::unique_ptr<std::string> moved;
    bool voidDone = false;

    // The result type is move-only, so a copy anywhere on its way to the continuation would not
    // compile.
    runner.run(
        &receiver, [] { return std::make_unique<std::string>("sealed"); },
        [&](std::unique_ptr<std::string> value) { moved = std::move(value); });
    runner.run(
        &receiver, [] {}, [&] { voidDone = true; });

    ASSERT_TRUE(serveUntil([&] { return moved != nullptr && voidDone; }));
    EXPECT_EQ(*moved, "sealed");
}

TEST(Background, DropsTheContinuationOfAReceiverDestroyedWhileItsStepRan) {
    offscreenApplication();
    Background runner(2);
    auto receiver = std::make_unique<QObject>();
    Gate gate;
    std::atomic<bool> stepEnded = false;
    bool continued = false;
    bool failed = false;

    runner.run(
        receiver.get(),
        [&] {
            gate.wait();
            stepEnded = true;
            return 1;
        },
        [&](int) { continued = true; });
    // The same loss of the receiver on the failure path: neither the result's continuation nor the
    // failure's may run.
    runner.run(
        receiver.get(),
        [&]() -> int {
            gate.wait();
            throw std::runtime_error("the store is locked");
        },
        [&](int) { continued = true; }, [&](std::exception_ptr) { failed = true; });

    // The receiver goes before the gate opens, so both steps are certain to end without it. The
    // gate must open before `waitForIdle`, which would otherwise wait on steps that cannot end.
    receiver.reset();
    gate.open();
    runner.waitForIdle();
    drainEvents();

    // The step itself still runs to its end; only what follows it is dropped.
    EXPECT_TRUE(stepEnded);
    EXPECT_FALSE(continued);
    EXPECT_FALSE(failed);
}

TEST(Background, ReceiversDestroyedWhileManyStepsFinishGetNothingAndTheRestGetEverything) {
    offscreenApplication();
    Background runner(4);
    constexpr int receivers = 40;
    constexpr int stepsEach = 10;
    std::vector<std::unique_ptr<QObject>> owners;
    std::vector<int> delivered(receivers, 0);
    std::vector<int> deliveredBeforeItsEnd(receivers, -1);
    for (int owner = 0; owner < receivers; ++owner) {
        owners.push_back(std::make_unique<QObject>());
    }
    // Steps go round the receivers, so each one's ten are spread through the queue of 400 and many
    // can be unfinished when it is destroyed.
    for (int step = 0; step < stepsEach; ++step) {
        for (int owner = 0; owner < receivers; ++owner) {
            runner.run(
                owners[static_cast<std::size_t>(owner)].get(),
                [step] {
                    // Sleeps of 0, 50 and 100 microseconds in turn, so that steps finish out of
                    // step with one another.
                    std::this_thread::sleep_for(std::chrono::microseconds(50 * (step % 3)));
                    return step;
                },
                [&delivered, owner](int) { ++delivered[static_cast<std::size_t>(owner)]; });
        }
    }
    // Every other receiver goes while its steps are still finishing and delivering.
    for (int owner = 0; owner < receivers; owner += 2) {
        QCoreApplication::processEvents();
        owners[static_cast<std::size_t>(owner)].reset();
        // Counted on the GUI thread right after the receiver's end: had 4 arrived by then, the
        // count must still be 4 after the drain. The continuation touches only `delivered`, so a
        // late one shows as a higher count.
        deliveredBeforeItsEnd[static_cast<std::size_t>(owner)] =
            delivered[static_cast<std::size_t>(owner)];
    }
    runner.waitForIdle();
    drainEvents();

    for (int owner = 0; owner < receivers; ++owner) {
        if (owner % 2 == 1) {
            EXPECT_EQ(delivered[static_cast<std::size_t>(owner)], stepsEach) << owner;
        } else {
            EXPECT_EQ(delivered[static_cast<std::size_t>(owner)],
                      deliveredBeforeItsEnd[static_cast<std::size_t>(owner)])
                << owner;
        }
    }
}

TEST(Background, HandsAFailedStepToItsFailureContinuationOnTheGuiThread) {
    offscreenApplication();
    Background runner(2);
    QObject receiver;
    QThread* failureThread = nullptr;
    std::string message;
    bool continued = false;

    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not fit a continuation taking an int.
    runner.run(
        &receiver, []() -> int { throw std::runtime_error("The keychain is locked."); },
        [&](int) { continued = true; },
        [&](std::exception_ptr error) {
            // Set before `message`, which is what the wait below watches.
            failureThread = QThread::currentThread();
            try {
                std::rethrow_exception(error);
            } catch (const std::runtime_error& failure) {
                message = failure.what();
            }
        });

    ASSERT_TRUE(serveUntil([&] { return !message.empty(); }));
    EXPECT_EQ(message, "The keychain is locked.");
    EXPECT_EQ(failureThread, QThread::currentThread());
    EXPECT_FALSE(continued);
}

TEST(Background, ARunnerThatEndsDropsTheContinuationsItHasNotDelivered) {
    offscreenApplication();
    QObject receiver;
    bool continued = false;
    {
        // The receiver outlives this block, so only the runner's end can account for a dropped
        // continuation.
        Background runner(1);
        runner.run(
            &receiver, [] { return 7; }, [&](int) { continued = true; });
        runner.waitForIdle();
    }
    drainEvents();
    EXPECT_FALSE(continued);
}

// Three at least: the first load's step waits for the document's read-ahead, holding its
// thread, and two more steps must still run side by side meanwhile.
TEST(Background, TheWindowsRunnerHasThreeToFourThreadsAndRunsStepsSideBySide) {
    offscreenApplication();
    Background& runner = Background::shared();
    EXPECT_GE(runner.threadCount(), 3);
    EXPECT_LE(runner.threadCount(), 4);

    // Three steps that each wait for the others end only if all three run at once.
    QObject receiver;
    constexpr int steps = 3;
    std::array<std::promise<void>, steps> started;
    std::array<std::shared_future<void>, steps> starts;
    for (int i = 0; i < steps; ++i) {
        starts[i] = started[i].get_future().share();
    }
    int done = 0;
    for (int i = 0; i < steps; ++i) {
        runner.run(
            &receiver,
            [&started, starts, i] {
                // Announced before waiting: the other way round, all three would wait for each
                // other until their time ran out.
                started[i].set_value();
                for (const auto& start : starts) {
                    // Bounded, so too few threads give a false result instead of a hang. Three
                    // waits take at most 30 seconds, within the 40 allowed below.
                    if (start.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                        return false;
                    }
                }
                return true;
            },
            [&](bool together) { done += together ? 1 : 100; });
    }
    // Three steps that met add up to 1 + 1 + 1 = 3. One that timed out adds 100, which also ends
    // this wait but fails the comparison after it.
    ASSERT_TRUE(serveUntil([&] { return done >= steps; }, std::chrono::seconds(40)));
    EXPECT_EQ(done, steps);
}

}  // namespace background_tests
}  // namespace quorvane::desktop
