#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <ostream>
#include <string>
#include <thread>

#include "QuorvaneApp/entry/DeepLinkHandOver.hpp"
#include "QuorvaneAppTests/OtherProgram.hpp"
#include "QuorvaneAppTests/WindowAtHand.hpp"
#include "QuorvaneAppTests/window/WindowOnDisplay.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"
#include "Support/SystemTools.hpp"

// The owner starts Quorvane again from the desktop while its window is open, behind the
// program the owner works in: the second launch brings the open window forward and ends
// without opening another; where that window does not come forward, the launch says so in
// one line and fails. Read from the display as the window manager keeps it: which window is
// the active one (_NET_ACTIVE_WINDOW on the root window) and whose process it is.
namespace quorvane {
namespace window_on_display_tests {
namespace second_launch_tests {

using namespace std::chrono_literals;

// Whether the manager has made `other`'s window the active one within `limit`, as the
// owner's click on it asks (again each half second: a manager that guards the keyboard may
// give a window that maps as another one settles no keyboard of its own).
bool takesTheKeyboard(apptest::OtherProgram& other, const apptest::ManagedWindows& managed,
                      std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        other.askToBeActive();
        if (WindowAtHand::waitUntil([&] { return managed.active() == other.window(); }, 500ms)) {
            return true;
        }
    }
    return false;
}

struct Case {
    const char* name;
    // What the first window was started with.
    std::map<std::string, std::string> first;
    // The owner minimized the first window before starting the program again.
    bool minimized;
    // The first window comes forward: the launch ends at once, silent and successful.
    bool comesForward;

    friend void PrintTo(const Case& test, std::ostream* out) { *out << test.name; }
};

class SecondLaunch : public WindowOnDisplay, public ::testing::WithParamInterface<Case> {};

TEST_P(SecondLaunch, BringsTheOpenWindowForwardOrSaysItCouldNotAndOpensNoOther) {
    const Case& test = GetParam();
    if (!apptest::windowManagerInstalled()) {
        GTEST_SKIP() << apptest::kWindowManagerMissing;
    }
    seedVerifiedGitHub();
    choosePassphrase();
    open("1024x640x24", false, true, test.first);
    ASSERT_FALSE(HasFatalFailure());
    const auto first = static_cast<std::uint32_t>(window_->pid());
    Person person(display_->name());

    // The window has come up whole (it asks for the keyboard once its first frame is out),
    // and then the owner works in another program.
    ASSERT_TRUE(window_->waitForErrors(prefix + "at rest", 60s)) << window_->errors();
    apptest::OtherProgram other(display_->name(), "Another program");
    ASSERT_TRUE(other.mapped());
    const apptest::ManagedWindows managed(display_->name());
    ASSERT_TRUE(takesTheKeyboard(other, managed)) << "the other program never had the keyboard";
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(person.activeTitle(), "Another program");
    if (test.minimized) {
        // As a click on its minimize button does.
        (void)testing::runTool(apptest::kXdotool,
                               {"search", "--onlyvisible", "--name", "^Quorvane$", "windowminimize"},
                               {"DISPLAY=" + display_->name()});
        ASSERT_TRUE(WindowAtHand::waitUntil([&] { return !person.shows("Quorvane"); }, 10s))
            << "the window was not minimized";
    }

    const auto started = std::chrono::steady_clock::now();
    ProgramRun again(installed_.program(), {installed_.program().string()}, session_,
                     installed_.root());
    const int status = again.finish(30s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    std::cerr << test.name << ": the second launch ended with " << status << " after "
              << took.count() << " ms\n";
    // What the owner sees once the window has had a moment to draw.
    std::this_thread::sleep_for(1s);
    shoot(std::string("second-launch-") + test.name + "-1024x640");

    if (test.comesForward) {
        EXPECT_EQ(status, 0) << again.errors();
        EXPECT_EQ(again.errors(), "");
        EXPECT_EQ(managed.processOf(managed.active()), first) << "the open window is not the active one";
        EXPECT_EQ(person.activeTitle(), "Quorvane");
    } else {
        EXPECT_EQ(status, DeepLinkHandOver::keptStatus) << again.errors();
        EXPECT_EQ(again.errors(),
                  DeepLinkHandOver::keptLine(static_cast<pid_t>(first)) + "\n");
        EXPECT_EQ(person.activeTitle(), "Another program");
    }
    // One window stands, the first, which runs on.
    EXPECT_LE(person.countShown("Quorvane"), 1);
    EXPECT_EQ(::kill(window_->pid(), 0), 0) << window_->errors();
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SecondLaunch,
    ::testing::Values(Case{"behind", {}, false, true}, Case{"minimized", {}, true, true},
                      // A capture launch keeps out of the owner's way, asked or not.
                      Case{"quiet", {{std::string(QuietCaptureMode::variable), "1"}}, false,
                           false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace second_launch_tests
}  // namespace window_on_display_tests
}  // namespace quorvane
