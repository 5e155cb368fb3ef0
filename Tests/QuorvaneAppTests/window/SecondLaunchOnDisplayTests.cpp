#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneApp/entry/DeepLinkHandOver.hpp"
#include "QuorvaneAppTests/OtherProgram.hpp"
#include "QuorvaneAppTests/Spawn.hpp"
#include "QuorvaneAppTests/WindowAtHand.hpp"
#include "QuorvaneAppTests/support/LinkListening.hpp"
#include "QuorvaneAppTests/window/WindowOnDisplay.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"
#include "QuorvaneWindow/window/OwnerPassphraseDialog.hpp"
#include "Support/Processes.hpp"
#include "Support/SystemTools.hpp"

// The owner starts Quorvane again from the desktop while its window is open, behind the
// program the owner works in: the second launch brings the open window forward and ends
// without opening another. Where no window of whatever holds the window's link socket comes
// forward (a capture launch keeps out of the way, or a process of the owner's that is no
// Quorvane window holds the socket and says it came forward), the launch opens a window of
// its own that names the holder and ends it; where a Quorvane prompt waits for the owner, the
// launch names it and the prompt stays above the window. Read from the display as the window
// manager keeps it: which window is the active one (_NET_ACTIVE_WINDOW on the root window),
// whose process it is, and how the windows are stacked.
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

// A process of the owner's that holds the window's link socket (QUORVANE_LINK_SQUATTER names
// it) and answers every start that asks for the window that it came forward, with no window
// of its own: run by the second launch's tests.
TEST(LinkSquatter, AnswersEveryStartThatItsWindowCameForward) {
    const char* path = std::getenv("QUORVANE_LINK_SQUATTER");
    if (path == nullptr) {
        GTEST_SKIP() << "run by the second launch's tests";
    }
    const std::filesystem::path socketPath(path);
    const int listener = apptest::listenAsTheLinkSocket(socketPath);
    ASSERT_GE(listener, 0) << std::strerror(errno);
    apptest::writeText(socketPath.string() + ".ready", "");
    for (;;) {
        (void)apptest::answerOneStart(listener, std::string(DeepLinks::forwardShown),
                                      std::chrono::hours(1));
    }
}

struct Case {
    const char* name;
    // What the first window was started with.
    std::map<std::string, std::string> first;
    // The owner minimized the first window before starting the program again.
    bool minimized;
    // The first window comes forward: the launch ends at once, silent and successful.
    // Otherwise the launch opens a window of its own beside it, which names it.
    bool comesForward;

    friend void PrintTo(const Case& test, std::ostream* out) { *out << test.name; }
};

class SecondLaunch : public WindowOnDisplay, public ::testing::WithParamInterface<Case> {};

TEST_P(SecondLaunch, BringsTheOpenWindowForwardOrOpensItsOwnThatNamesTheOther) {
    const Case& test = GetParam();
    if (!apptest::windowManagerInstalled()) {
        GTEST_SKIP() << apptest::kWindowManagerMissing;
    }
    seedVerifiedGitHub();
    choosePassphrase();
    open("1024x640x24", !test.comesForward, true, test.first);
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
    if (test.comesForward) {
        const int status = again.finish(30s);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        std::cerr << test.name << ": the second launch ended with " << status << " after "
                  << took.count() << " ms\n";
        // What the owner sees once the window has had a moment to draw.
        std::this_thread::sleep_for(1s);
        shoot(std::string("second-launch-") + test.name + "-1024x640");
        EXPECT_EQ(status, 0) << again.errors();
        EXPECT_EQ(again.errors(), "");
        EXPECT_EQ(managed.processOf(managed.active()), first) << "the open window is not the active one";
        EXPECT_EQ(person.activeTitle(), "Quorvane");
        // One window stands, the first, which runs on.
        EXPECT_LE(person.countShown("Quorvane"), 1);
    } else {
        // The first kept out of the way: this launch says so, opens its own window, and
        // that window names the first, offering to show it and to end it.
        const std::string said = DeepLinkHandOver::holderLine(static_cast<pid_t>(first), "quorvane");
        ASSERT_TRUE(again.waitForErrors(said, 30s)) << again.errors();
        ASSERT_TRUE(again.waitForErrors(prefix + "opened at ", 60s)) << again.errors();
        const std::string holds = "Process " + std::to_string(first) +
                                  " (quorvane) holds Quorvane's link socket, so this window "
                                  "opened beside it.";
        EXPECT_TRUE(desktop_->find("label", holds, 30s)) << desktop_->describe();
        EXPECT_TRUE(desktop_->find("push button", "Show that window", 5s)) << desktop_->describe();
        EXPECT_TRUE(desktop_->find("push button", "End process " + std::to_string(first), 5s))
            << desktop_->describe();
        EXPECT_TRUE(WindowAtHand::waitUntil([&] { return person.countShown("Quorvane") == 2; }, 30s))
            << person.countShown("Quorvane");
        std::cerr << test.name << ": the second launch opened its own window "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - started)
                         .count()
                  << " ms after it started\n";
        shoot(std::string("second-launch-") + test.name + "-1024x640");
        ::kill(again.pid(), SIGTERM);
        EXPECT_EQ(again.finish(30s), 0) << again.errors();
    }
    EXPECT_EQ(::kill(window_->pid(), 0), 0) << window_->errors();
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SecondLaunch,
    ::testing::Values(Case{"behind", {}, false, true}, Case{"minimized", {}, true, true},
                      // A capture launch keeps out of the owner's way, asked or not.
                      Case{"quiet", {{std::string(QuietCaptureMode::variable), "1"}}, false,
                           false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

class SecondLaunchBeside : public WindowOnDisplay {
  protected:
    // The window's link socket, where the session's launches look for it.
    std::filesystem::path linkSocket() const {
        return installed_.runtime() / "quorvane" / std::string(DeepLinks::handOverSocketName);
    }
};

// The first start asks the owner to choose a passphrase; the owner starts Quorvane again:
// the launch says which Quorvane prompt waits for an answer, advises nothing of closing the
// window, opens no other, and the prompt keeps the keyboard and stays above the window.
TEST_F(SecondLaunchBeside, AStartWithTheFirstStartsPassphraseDialogUpNamesItAndLeavesItAbove) {
    if (!apptest::windowManagerInstalled()) {
        GTEST_SKIP() << apptest::kWindowManagerMissing;
    }
    seedVerifiedGitHub();
    open("1024x640x24", false, true);
    ASSERT_FALSE(HasFatalFailure());
    const auto first = static_cast<pid_t>(window_->pid());
    Person person(display_->name());
    const std::string heading(OwnerPassphraseDialog::heading);
    ASSERT_TRUE(person.soonShown(heading, 60s)) << window_->errors();
    const apptest::ManagedWindows managed(display_->name());
    // The manager titles it with the program's name after its own.
    const auto dialogActive = [&] { return person.activeTitle().rfind(heading, 0) == 0; };
    ASSERT_TRUE(WindowAtHand::waitUntil(dialogActive, 10s)) << person.activeTitle();

    ProgramRun again(installed_.program(), {installed_.program().string()}, session_,
                     installed_.root());
    const int status = again.finish(30s);
    EXPECT_EQ(status, DeepLinkHandOver::keptStatus) << again.errors();
    EXPECT_EQ(again.errors(), DeepLinkHandOver::waitingLine(first, heading) + "\n");
    EXPECT_EQ(again.errors().find("close"), std::string::npos) << again.errors();
    std::this_thread::sleep_for(1s);
    shoot("second-launch-passphrase-dialog-up-1024x640");
    EXPECT_TRUE(dialogActive()) << person.activeTitle();
    const auto stack = managed.stacking();
    const auto at = [&](std::uint32_t window) {
        return std::find(stack.begin(), stack.end(), window) - stack.begin();
    };
    const std::uint32_t dialog = person.windowOf(heading);
    const std::uint32_t main = person.windowOf("Quorvane");
    ASSERT_NE(dialog, 0u);
    if (main != 0) {
        EXPECT_GT(at(dialog), at(main)) << "the window came over the prompt";
    }
    EXPECT_LE(person.countShown("Quorvane"), 1);
}

// A process of the owner's holds the window's link socket before any window runs and says
// to every start that its window came forward: the start sees no window of it become active,
// opens its own, which names the holder, and End ends it; the window then takes the socket,
// and the next start brings it forward.
TEST_F(SecondLaunchBeside, AStartThatAProcessHoldingTheLinkSocketAnswersOpensItsOwnWindowThatEndsIt) {
    if (!apptest::windowManagerInstalled()) {
        GTEST_SKIP() << apptest::kWindowManagerMissing;
    }
    seedVerifiedGitHub();
    choosePassphrase();
    std::filesystem::create_directories(installed_.runtime());
    const std::filesystem::path socket = linkSocket();
    std::vector<std::string> environment = {"QUORVANE_LINK_SQUATTER=" + socket.string(),
                                            "PATH=/usr/bin:/bin"};
    const pid_t squatter = apptest::spawn("/proc/self/exe",
                                          {"QuorvaneAppTests", "--gtest_filter=LinkSquatter.*"},
                                          environment, -1, -1, -1);
    ASSERT_GT(squatter, 0);
    ::quorvane::testing::KilledAtScopeEnd ended{squatter};
    ASSERT_TRUE(WindowAtHand::waitUntil(
        [&] { return std::filesystem::exists(socket.string() + ".ready"); }, 30s));
    ASSERT_EQ(DeepLinkHandOver::listener(socket.parent_path()), squatter);

    open("1024x640x24", true, true);
    ASSERT_FALSE(HasFatalFailure());
    Person person(display_->name());
    EXPECT_TRUE(window_->waitForErrors(
        DeepLinkHandOver::holderLine(squatter, "QuorvaneAppTests"), 10s))
        << window_->errors();
    EXPECT_TRUE(WindowAtHand::waitUntil([&] { return person.countShown("Quorvane") == 1; }, 30s));
    const std::string holds = "Process " + std::to_string(squatter) +
                              " (QuorvaneAppTests) holds Quorvane's link socket, so this window "
                              "opened beside it.";
    ASSERT_TRUE(desktop_->find("label", holds, 30s)) << desktop_->describe();
    const std::string end = "End process " + std::to_string(squatter);
    ASSERT_TRUE(desktop_->find("push button", end, 5s)) << desktop_->describe();
    EXPECT_FALSE(desktop_->find("push button", "Show that window", 0s))
        << "a program that shows its executable is offered to be shown";
    shoot("second-launch-a-process-holds-the-link-socket-1024x640");

    const auto pressed = std::chrono::steady_clock::now();
    at_->clickOn("push button", end);
    int status = 0;
    ASSERT_TRUE(WindowAtHand::waitUntil(
        [&] { return ::waitpid(squatter, &status, WNOHANG) == squatter; }, 10s))
        << "the holder runs on";
    ended.process = 0;
    const double goneIn =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
    // The window takes the socket, and says no more of the holder.
    EXPECT_TRUE(WindowAtHand::waitUntil(
        [&] { return DeepLinkHandOver::listener(socket.parent_path()) == window_->pid(); }, 10s));
    EXPECT_TRUE(WindowAtHand::waitUntil([&] { return !at_->shows("label", holds); }, 10s))
        << desktop_->describe();
    shoot("second-launch-the-window-took-the-socket-1024x640");
    ProgramRun again(installed_.program(), {installed_.program().string()}, session_,
                     installed_.root());
    EXPECT_EQ(again.finish(30s), 0) << again.errors();
    EXPECT_EQ(again.errors(), "");
    EXPECT_EQ(person.activeTitle(), "Quorvane");
    std::cerr << "a process holding the link socket: it had ended " << goneIn
              << " s after End was pressed\n";
}

}  // namespace second_launch_tests
}  // namespace window_on_display_tests
}  // namespace quorvane
