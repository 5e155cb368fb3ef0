#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "QuorvaneWindow/window/DesktopApplication.hpp"
#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "Support/FixtureWriter.hpp"

// A window left open costs its owner nothing: with a connection that asks for attention
// on screen, the real program's main thread, once the window's own motion (the pulse, the
// typing texts, the paging spotlight, each bounded) has come to rest, spends next to no
// processor time. What is measured is the thread's own time on a processor (its scheduler
// statistics), not how long anything took, and the window says itself when it is at rest,
// so a busy machine changes nothing.
namespace quorvane {
namespace idle_window_tests {

using apptest::InstalledProgram;
using apptest::ProgramRun;

// The main thread's time on a processor so far, in milliseconds.
std::optional<double> mainThreadMilliseconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                       "/schedstat");
    unsigned long long ran = 0;
    if (!(stat >> ran)) {
        return std::nullopt;
    }
    return ran / 1e6;
}

TEST(IdleWindow, AWindowShowingAFailedConnectionSpendsUnderTenMillisecondsASecondInEachMode) {
    // A window that has done its first work is idle: what it still does now and then (the
    // poll of the receipt log) must stay under this share of a processor.
    constexpr double budgetPerSecond = 10;
    constexpr auto measured = std::chrono::seconds(3);
    const std::string prefix(DesktopSession::reportPrefix);
    for (const char* mode : {"Vault", "Projects", "Services"}) {
        SCOPED_TRACE(mode);
        nlohmann::json settings = InstalledProgram::builtSettings();
        settings["QuorvaneBrokerTransport"] = "in-process";
        InstalledProgram installed(settings);
        testing::FixtureWriter::write(testing::FixtureWriter::Scenario::attention,
                                      installed.metadata(), platform::SystemClock::shared().now());
        const auto environment = installed.environment(
            {{"QT_QPA_PLATFORM", "offscreen"},
             {std::string(DesktopSession::reportVariable), "1"},
             {"QUORVANE_OPEN_MODE", mode}});
        ProgramRun run(installed.program(), {installed.program().string()}, environment,
                       installed.root());
        ASSERT_TRUE(run.waitForErrors(prefix + "showing the main content\n",
                                      std::chrono::seconds(60)))
            << run.errors();
        // The motion is bounded, so the window comes to rest by itself.
        ASSERT_TRUE(run.waitForErrors(prefix + "at rest\n", std::chrono::seconds(120)))
            << run.errors();
        const auto before = mainThreadMilliseconds(run.pid());
        std::this_thread::sleep_for(measured);
        const auto after = mainThreadMilliseconds(run.pid());
        ASSERT_TRUE(before && after) << "the main thread's statistics are unreadable";
        const double perSecond = (*after - *before) / std::chrono::seconds(measured).count();
        EXPECT_LT(perSecond, budgetPerSecond) << "ms of processor time per second";
        ::kill(run.pid(), SIGTERM);
        EXPECT_EQ(run.finish(std::chrono::seconds(30)), 0) << run.errors();
    }
}

}  // namespace idle_window_tests
}  // namespace quorvane
