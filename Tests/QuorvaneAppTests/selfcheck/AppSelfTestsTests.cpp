/*
 * Exercises the self-test runner with made-up suites and compares its exit status, both output
 * streams and the shared check count with exact values. A test builds a set of steps and hands it
 * to one helper, which runs them either through the main thread's loop or on stray threads, then
 * returns what was written. The expected order is the runner's two run loop checks, the sidebar
 * suite, the suites before the landing canvas, two canvas checks, then the suites after it. The
 * count is static state that outlives a run, so a test reads it before starting another.
 */
#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneApp/desktop/MainThread.hpp"
#include "QuorvaneWindow/kit/LandingLayout.hpp"
#include "QuorvaneAppTests/selfcheck/SelfTestOutput.hpp"

namespace quorvane {
namespace app_self_tests_tests {

using Steps = AppSelfTests::Steps;
using selftest::contents;

// Status starts at -1, which is neither the 0 of a pass nor the 1 of a failure, so a run that
// never reported cannot look like either.
struct Result {
    int status = -1;
    std::string output;
    std::string errors;
};

// The run as the program makes it: from a worker, while this (the process's main) thread
// serves the main thread's loop. `offMain` runs the runner's jobs on threads of their own
// instead. `steps` may write to the run's standard output through `out`.
Result runWith(const std::function<Steps(std::FILE* out)>& makeSteps, bool offMain = false) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    // The suites get the same stream as the runner, so their lines and the pass text land in one
    // file in the order they were written.
    const Steps steps = makeSteps(out);
    Result result;
    if (offMain) {
        std::mutex mutex;
        std::vector<std::thread> threads;
        // Each job gets a thread of its own, so none runs on the main thread. The lock guards the
        // vector, which the executor may change from whichever thread calls it.
        AppSelfTests::Executor elsewhere = [&](std::function<void()> job) {
            std::lock_guard guard(mutex);
            threads.emplace_back(std::move(job));
        };
        result.status = AppSelfTests::run(steps, elsewhere, {out, err});
        std::lock_guard guard(mutex);
        // Destroying a joinable std::thread ends the process, so each one is joined before the
        // vector goes out of scope.
        for (auto& thread : threads) {
            thread.join();
        }
    } else {
        // The loop is opened before the worker exists, because the worker's run posts its jobs
        // there.
        MainThread::open();
        std::thread worker([&] {
            result.status = AppSelfTests::run(steps, MainThread::post, {out, err});
            // Posted only after the run has returned, so the loop keeps serving for as long as the
            // runner needs it. Without this, serve below would not return.
            MainThread::post([] { MainThread::stop(); });
        });
        MainThread::serve();
        // The join also makes the worker's write to the status visible here before the result is
        // read.
        worker.join();
    }
    result.output = contents(out);
    result.errors = contents(err);
    return result;
}

// A suite that makes `count` passing checks and writes `line`, if any.
AppSelfTests::Suite passing(std::FILE* out, int count, std::string line = {}) {
    // Captured by value, because the suite is called after this function's own arguments are gone.
    return [out, count, line] {
        for (int i = 0; i < count; ++i) {
            AppSelfTests::check(true, "test suite", "cannot fail");
        }
        if (!line.empty()) {
            std::fputs((line + "\n").c_str(), out);
        }
    };
}

// A passing set whose suites have distinct counts, so a skipped or repeated suite shows in the
// total. The sidebar suite uses the check it is handed, while the others call the static one; both
// must feed the same count.
Steps stepsOf(std::FILE* out) {
    Steps steps;
    steps.sidebarRegressions = [](const AppSelfTests::Check& check) {
        for (int i = 0; i < 95; ++i) {
            check(true, "holds");
        }
    };
    steps.beforeLandingCanvas = {passing(out, 3), passing(out, 200)};
    steps.landingCanvasHeight = kit::LandingLayout::canvasHeight;
    steps.afterLandingCanvas = {passing(out, 10, "  rail footer line"),
                                passing(out, 22),
                                passing(out, 5, "  provider marks line")};
    return steps;
}

// Followed by "suite: message" for a failed check or guard, and by the bare what() text for any
// other exception.
const std::string kFailed = "Quorvane app self-tests FAILED \u2014 ";

TEST(AppSelfTests, APassPrintsTheSuitesLinesThenThePassTextAndTheCountWithTheRunnersOwnFour) {
    // The size is in bytes: the dash takes three in UTF-8, so the last four are the dash and a
    // space, and the count follows directly.
    ASSERT_EQ(AppSelfTests::passText.size(), 2458u);
    EXPECT_EQ(AppSelfTests::passText.substr(0, 32), "Quorvane app self-tests passed: ");
    EXPECT_EQ(AppSelfTests::passText.substr(2458 - 4), "\u2014 ");
    EXPECT_NE(AppSelfTests::passText.find("the `quorvane://link/<id>` return"), std::string::npos);

    const Result result = runWith(stepsOf);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    // 95 + 3 + 200 + 10 + 22 + 5 of the suites, and the runner's own two and two.
    EXPECT_EQ(result.output, "  rail footer line\n  provider marks line\n" +
                                 std::string(AppSelfTests::passText) + "339 checks\n");
    EXPECT_EQ(AppSelfTests::checks, 339);
}

// Every case expects its total from zero although the loop runs them in one process, so the run
// itself must restart the count. A failing check is counted before it throws: 2 + 95 + 3 + 1 =
// 101, against 100 for the two plain throws.
TEST(AppSelfTests, TheFirstFailureEndsTheRunWithOneLineAndNothingAfterIt) {
    struct Case {
        std::string name;
        std::function<void()> failing;
        std::string line;
        std::int64_t checks;
    };
    const Case cases[] = {
        {"a failing check",
         [] { AppSelfTests::check(false, "one-time token value", "the value was shown twice"); },
         "one-time token value: the value was shown twice", 2 + 95 + 3 + 1},
        // A guard throws without counting.
        {"a guard", [] { throw AppSelfTests::Failure("templates", "no compiled template"); },
         "templates: no compiled template", 2 + 95 + 3},
        {"another error", [] { throw std::runtime_error("The store is locked."); },
         "The store is locked.", 2 + 95 + 3},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.name);
        bool laterRan = false;
        const Result result = runWith([&](std::FILE* out) {
            Steps steps = stepsOf(out);
            // Output from before the failure stays, and the third suite records whether the runner
            // went on.
            steps.beforeLandingCanvas = {passing(out, 3, "  before"), expected.failing,
                                         [&] { laterRan = true; }};
            return steps;
        });
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors, kFailed + expected.line + "\n");
        EXPECT_EQ(result.output, "  before\n");
        EXPECT_FALSE(laterRan);
        EXPECT_EQ(AppSelfTests::checks, expected.checks);
    }
}

// The sidebar's check takes no suite name, so the runner has to supply the one in the error line.
// The total of 4 is the runner's first two checks plus the passing and the failing one here.
TEST(AppSelfTests, TheSidebarSuitesCheckFunctionCountsThenFailsUnderItsSuite) {
    const Result result = runWith([](std::FILE* out) {
        Steps steps = stepsOf(out);
        steps.sidebarRegressions = [](const AppSelfTests::Check& check) {
            check(true, "a drop before reorders");
            check(false, "a drop inside a descendant is refused");
        };
        return steps;
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, kFailed +
                                 "Sidebar and landing regressions: a drop inside a descendant is "
                                 "refused\n");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(AppSelfTests::checks, 4);
}

// A count of 1 shows that the runner's first check failed and was counted, and that its second and
// the sidebar suite were never reached.
TEST(AppSelfTests, OffTheMainThreadOnlyTheRunLoopFailureIsPrinted) {
    bool ran = false;
    const Result result = runWith(
        [&](std::FILE* out) {
            Steps steps = stepsOf(out);
            steps.sidebarRegressions = [&](const AppSelfTests::Check&) { ran = true; };
            return steps;
        },
        true);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, kFailed +
                                 "Headless run loop: Headless main actor must run on the AppKit "
                                 "main thread\n");
    EXPECT_EQ(result.output, "");
    EXPECT_FALSE(ran);
    EXPECT_EQ(AppSelfTests::checks, 1);
}

TEST(AppSelfTests, TheLandingCanvasStepCountsTwoAndFailsAtTheSizeItGetsWrong) {
    const std::string message =
        " size the canvas height does not account for exactly the header band and the canvas "
        "padding";
    struct Case {
        std::string name;
        AppSelfTests::CanvasHeight canvas;
        std::optional<std::string> size;
        std::int64_t added;
    };
    // Taking off 76 instead of 116 is 40 too much at either size, so the first check fails. At 600
    // the right height is 484, so 500 passes the preferred size and fails on the second check. The
    // null entry is an empty std::function, which must be reported as a wrong size; calling it
    // would throw with another message.
    const Case cases[] = {
        {"the header band alone", [](double height) { return height - 76; }, "preferred", 1},
        {"wrong at the minimum only",
         [](double height) { return height == 600 ? 500.0 : height - 116; }, "minimum", 2},
        {"no derivation", nullptr, "preferred", 1},
        {"the landing layout's own", kit::LandingLayout::canvasHeight, std::nullopt, 2},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.name);
        const Result result = runWith([&](std::FILE*) {
            // Everything but the canvas is left unset and must add no checks, which leaves the
            // runner's first two plus those of this step.
            Steps steps;
            steps.landingCanvasHeight = expected.canvas;
            return steps;
        });
        EXPECT_EQ(AppSelfTests::checks, 2 + expected.added);
        if (expected.size) {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.errors,
                      kFailed + "landing layout (D48): at the " + *expected.size + message + "\n");
        } else {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.output, std::string(AppSelfTests::passText) + "4 checks\n");
        }
    }
}

// The fixed deduction is 116, as in 800 - 116 = 684. A window of 100 would give -16, so the result
// stops at zero.
TEST(AppSelfTests, TheLandingCanvasIsTheWindowLessTheHeaderBandAndItsPadding) {
    EXPECT_EQ(kit::LandingLayout::canvasHeight(800), 684);
    EXPECT_EQ(kit::LandingLayout::canvasHeight(600), 484);
    EXPECT_EQ(kit::LandingLayout::canvasHeight(116), 0);
    EXPECT_EQ(kit::LandingLayout::canvasHeight(100), 0);
}

}  // namespace app_self_tests_tests
}  // namespace quorvane
