#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "QuorvaneApp/desktop/MainThread.hpp"

namespace quorvane {

namespace {

void write(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppSelfTests::Failure& failure) {
        return failure.description();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "an error without a description";
    }
}

void checkMainThread() {
    AppSelfTests::check(MainThread::isCurrent(), AppSelfTests::runLoopSuite,
                        AppSelfTests::runLoopMessage);
}

// What the two window sizes and the chrome promise of each other: constants, so they are
// held where they are compiled rather than counted as checks that cannot fail.
using Sizes = AppSelfTests;
static_assert(Sizes::headerBand + Sizes::canvasPadding < Sizes::minimumWindow.height,
              "the header band and the canvas padding leave no canvas at the minimum size");
static_assert(Sizes::preferredWindow.width >= Sizes::minimumWindow.width &&
                  Sizes::preferredWindow.height > Sizes::minimumWindow.height,
              "the preferred window is not larger than the minimum one");

// The landing layout's canvas at both window sizes: one check for each, the canvas height
// the layout derives.
void landingCanvasChecks(const AppSelfTests::CanvasHeight& canvasHeight) {
    using Self = AppSelfTests;
    const double chrome = Self::headerBand + Self::canvasPadding;
    for (const auto& size : {Self::preferredWindow, Self::minimumWindow}) {
        const double expected = std::max(0.0, size.height - chrome);
        Self::check(canvasHeight && canvasHeight(size.height) == expected, Self::landingSuite,
                    "at the " + std::string(size.name) +
                        " size the canvas height does not account for exactly the header band "
                        "and the canvas padding");
    }
}

}  // namespace

std::int64_t AppSelfTests::checks = 0;

AppSelfTests::Failure::Failure(std::string suite, std::string message)
    : suite_(std::move(suite)),
      message_(std::move(message)),
      description_(suite_ + ": " + message_) {}

void AppSelfTests::check(bool condition, std::string_view suite, std::string_view message) {
    ++checks;
    if (!condition) {
        throw Failure(std::string(suite), std::string(message));
    }
}

void AppSelfTests::require(bool holds, std::string_view suite, std::string_view message) {
    if (!holds) {
        throw Failure(std::string(suite), std::string(message));
    }
}

int AppSelfTests::run(const Steps& steps, const Executor& mainActor) {
    return run(steps, mainActor, Output{stdout, stderr});
}

int AppSelfTests::run(const Steps& steps, const Executor& mainActor, Output output) {
    auto status = std::make_shared<PendingAnswer<int>>();
    auto fail = [status, output](const std::exception_ptr& error) {
        write(output.standardError, std::string(failurePrefix) + describe(error) + "\n");
        status->answer(1);
    };
    // After the first check, the rest resumes in a job of its own: one yield to the loop.
    auto resumed = [&steps, status, output, fail] {
        try {
            checkMainThread();
            const Check sidebarCheck = [](bool condition, const std::string& message) {
                check(condition, sidebarSuite, message);
            };
            if (steps.sidebarRegressions) {
                steps.sidebarRegressions(sidebarCheck);
            }
            for (const auto& suite : steps.beforeLandingCanvas) {
                suite();
            }
            landingCanvasChecks(steps.landingCanvasHeight);
            for (const auto& suite : steps.afterLandingCanvas) {
                suite();
            }
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        write(output.standardOutput, std::string(passText) + std::to_string(checks) + " checks\n");
        status->answer(0);
    };
    mainActor([mainActor, resumed, fail] {
        checks = 0;
        try {
            checkMainThread();
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        mainActor(resumed);
    });
    // The loop serves the run as long as it takes; each suite bounds its own waits.
    return status->wait(std::chrono::steady_clock::now() + std::chrono::hours(24 * 365)).value_or(1);
}

}  // namespace quorvane
