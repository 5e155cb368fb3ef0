/*
 * Drives the marker that flags a window as accessibility modal once it turns out to be a sheet.
 * The window may become one after the marker arrives, so movedToWindow() checks at once and then
 * retries through a timer. A fake window counts the checks and a fake timer queues the retries, so
 * the whole series runs without waiting.
 */
#include <gtest/gtest.h>

#include <deque>

#include "QuorvaneWindow/kit/SheetModality.hpp"

namespace quorvane {
namespace {

class FakeWindow : public SheetWindow {
public:
    bool isSheet() const override {
        ++checks;
        // The counter is raised before it is compared, so 0 makes the first check succeed and 3
        // makes the fourth.
        return checks > becomesSheetAfter;
    }
    void setAccessibilityModal(bool value) override { modal = value; }

    int becomesSheetAfter = 0;  // checks answered "no sheet" before it is one
    // Mutable because isSheet() is const yet has to count its calls.
    mutable int checks = 0;
    bool modal = false;
};

class FakeTimer : public SheetModalityTimer {
public:
    void schedule(std::chrono::milliseconds delay, std::function<void()> block) override {
        delays.push_back(delay);
        pending.push_back(std::move(block));
    }
    // Runs the scheduled blocks, and those they schedule, in order.
    void runAll() {
        while (!pending.empty()) {
            // The block is taken off the queue before it runs, since it may schedule another one
            // and change the queue.
            auto block = std::move(pending.front());
            pending.pop_front();
            block();
        }
    }
    std::deque<std::function<void()>> pending;
    std::vector<std::chrono::milliseconds> delays;
};

// The marker's callback captures this, so a Series must stay where it was built. The members'
// order matters too: window and timer exist before the marker that uses them and outlive it.
struct Series {
    FakeWindow window;
    FakeTimer timer;
    SheetWindow* current = &window;
    std::shared_ptr<SheetModalityMarker> marker =
        SheetModalityMarker::make([this] { return current; }, timer);
};

TEST(SheetModalityMarker, AWindowThatNeverBecomesASheetGetsNineChecksAndStaysUnmarked) {
    Series series;
    series.window.becomesSheetAfter = 1000;
    series.marker->movedToWindow();
    series.timer.runAll();
    EXPECT_EQ(series.window.checks, 9);
    EXPECT_FALSE(series.window.modal);
    // The first check needs no timer, so nine checks make eight delays, 8 * 150 = 1200 ms in all.
    EXPECT_EQ(series.timer.delays,
              std::vector<std::chrono::milliseconds>(8, std::chrono::milliseconds(150)));
}

TEST(SheetModalityMarker, AWindowThatIsAlreadyASheetIsMarkedAtOnceWithNothingScheduled) {
    Series series;
    series.marker->movedToWindow();
    EXPECT_EQ(series.window.checks, 1);
    EXPECT_TRUE(series.window.modal);
    EXPECT_TRUE(series.timer.pending.empty());
}

TEST(SheetModalityMarker, AWindowBecomingASheetDuringTheSeriesIsMarkedAndTheSeriesEnds) {
    // The last retry is the ninth check, 1.2 s after arrival; one later is too late.
    for (const auto& [noSheetChecks, marked, checks] :
         {std::tuple{3, true, 4}, std::tuple{8, true, 9}, std::tuple{9, false, 9}}) {
        Series series;
        series.window.becomesSheetAfter = noSheetChecks;
        series.marker->movedToWindow();
        series.timer.runAll();
        EXPECT_EQ(series.window.modal, marked) << noSheetChecks;
        EXPECT_EQ(series.window.checks, checks) << noSheetChecks;
    }
}

TEST(SheetModalityMarker, NoWindowChecksNothingAndAReleasedMarkerIgnoresItsPendingCheck) {
    Series outside;
    outside.current = nullptr;
    outside.marker->movedToWindow();
    EXPECT_TRUE(outside.timer.pending.empty());

    Series closed;
    closed.window.becomesSheetAfter = 1000;
    closed.marker->movedToWindow();
    ASSERT_EQ(closed.timer.pending.size(), 1u);
    // The scheduled block is still queued and does run, but it must neither keep the marker alive
    // nor touch the window: the count stays at the one check made on arrival.
    closed.marker.reset();
    closed.timer.runAll();
    EXPECT_EQ(closed.window.checks, 1);

    // Leaving the window mid-series ends the series at the next check.
    Series left;
    left.window.becomesSheetAfter = 1000;
    left.marker->movedToWindow();
    // The window is asked for anew at each check, so a null here stops the series and nothing more
    // is queued.
    left.current = nullptr;
    left.timer.runAll();
    EXPECT_EQ(left.window.checks, 1);
    EXPECT_TRUE(left.timer.pending.empty());
}

}  // namespace
}  // namespace quorvane
