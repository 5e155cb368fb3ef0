#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneApp/entry/WindowModule.hpp"
#include "QuorvaneApp/window/DesktopApplication.hpp"
#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"

// The desktop launch as a person's desktop starts it: the real executable, its window
// module beside it, on Qt's offscreen platform, in an installation of its own. The window
// says what it does through its development report lines.
namespace quorvane {
namespace desktop_window_program_tests {

using apptest::InstalledProgram;
using apptest::ProgramRun;

constexpr const char* linkA = "quorvane://link/3f2504e0-4f89-41d3-9a0c-0305e82c3301";

const std::string prefix(DesktopSession::reportPrefix);
const std::string postedLink = prefix + "posted quorvane.signIn.linkReturn\n";
const std::string postedSettings = prefix + "posted quorvane.openSettingsSection\n";
const std::string broughtForward = prefix + "brought forward\n";

nlohmann::json inProcessSettings() {
    nlohmann::json settings = InstalledProgram::builtSettings();
    settings["QuorvaneBrokerTransport"] = "in-process";
    return settings;
}

std::size_t count(const std::string& text, const std::string& line) {
    std::size_t found = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        ++found;
    }
    return found;
}

// One running window and the later launches that hand it their links.
class RunningWindow {
  public:
    explicit RunningWindow(std::map<std::string, std::string> extra = {},
                           std::vector<std::string> arguments = {},
                           nlohmann::json settings = inProcessSettings())
        : installed_(std::move(settings)) {
        extra.emplace("QT_QPA_PLATFORM", "offscreen");
        extra.emplace(std::string(DesktopSession::reportVariable), "1");
        environment_ = installed_.environment(extra);
        arguments.insert(arguments.begin(), installed_.program().string());
        run_ = std::make_unique<ProgramRun>(installed_.program(), arguments, environment_,
                                            installed_.root());
    }

    bool opened() const { return run_->waitForErrors(prefix + "opened at ", std::chrono::seconds(60)); }
    std::string errors() const { return run_->errors(); }
    std::size_t lines(const std::string& line) const { return count(errors(), line); }

    // Waits until standard error holds `line` `times` times.
    bool waitFor(const std::string& line, std::size_t times,
                 std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (lines(line) < times) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // A second launch with `link`: its exit status.
    int launchWith(const std::string& link) {
        ProgramRun second(installed_.program(), {installed_.program().string(), link},
                          environment_, installed_.root());
        const int status = second.finish(std::chrono::seconds(30));
        // The link is never written anywhere by either launch.
        EXPECT_EQ(second.errors(), "");
        return status;
    }

    // Asked to quit as the session asks at logout.
    int quit() {
        ::kill(run_->pid(), SIGTERM);
        return run_->finish(std::chrono::seconds(30));
    }

  private:
    InstalledProgram installed_;
    std::vector<std::string> environment_;
    std::unique_ptr<ProgramRun> run_;
};

TEST(DesktopWindowProgram, OpensAtItsFirstSizeAndTakesTheLinksLaterLaunchesHandOver) {
    RunningWindow window;
    ASSERT_TRUE(window.opened()) << window.errors();
    // The window the toolkit made is under 640 by 600, so it opens at 1200 by 800.
    EXPECT_NE(window.errors().find(prefix + "opened at 1200x800\n"), std::string::npos);

    // A link return activates; a second one 3 seconds later is posted but does not.
    EXPECT_EQ(window.launchWith(linkA), 0);
    ASSERT_TRUE(window.waitFor(postedLink, 1)) << window.errors();
    EXPECT_EQ(window.lines(broughtForward), 1u);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(window.launchWith(linkA), 0);
    ASSERT_TRUE(window.waitFor(postedLink, 2)) << window.errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(window.lines(broughtForward), 1u);

    // A settings route padded to exactly the limit (empty path segments do not count) is
    // handled and activates, within the five seconds too; the same route one byte longer
    // is dropped before anything is parsed.
    const auto padded = [](std::size_t size) {
        const std::string head = "quorvane://settings";
        const std::string slug = "appearance";
        return head + std::string(size - head.size() - slug.size(), '/') + slug;
    };
    const std::string exact = padded(DeepLinks::maximumBytes);
    ASSERT_EQ(exact.size(), 2048u);
    EXPECT_EQ(window.launchWith(exact), 0);
    ASSERT_TRUE(window.waitFor(postedSettings, 1)) << window.errors();
    EXPECT_TRUE(window.waitFor(broughtForward, 2)) << window.errors();
    EXPECT_EQ(window.launchWith(padded(DeepLinks::maximumBytes + 1)), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(window.lines(postedSettings), 1u);
    EXPECT_EQ(window.lines(broughtForward), 2u);

    EXPECT_EQ(window.quit(), 0) << window.errors();
    EXPECT_EQ(window.errors().find("quorvane://"), std::string::npos);
}

// The default build names no account service: the main window shows at once. A build
// that names one shows the sign-in screen while this machine is not linked.
TEST(DesktopWindowProgram, TheSignInGateHoldsOnlyWhereTheBuildNamesAnAccountService) {
    for (const char* origin : {"", "https://account.example.test"}) {
        SCOPED_TRACE(origin);
        nlohmann::json settings = inProcessSettings();
        settings["QuorvaneAccountServiceOrigin"] = origin;
        RunningWindow window({}, {}, settings);
        ASSERT_TRUE(window.opened()) << window.errors();
        const std::string shown = std::string(*origin == '\0' ? "showing the main content"
                                                              : "showing the sign-in screen");
        EXPECT_TRUE(window.waitFor(prefix + shown + "\n", 1)) << window.errors();
        EXPECT_EQ(window.quit(), 0) << window.errors();
    }
}

TEST(DesktopWindowProgram, AQuietLaunchPostsItsOwnLinkNeverActivatesAndReportsTwelveTimes) {
    RunningWindow window({{"QUORVANE_CAPTURE_QUIET", "1"}}, {linkA});
    ASSERT_TRUE(window.opened()) << window.errors();
    ASSERT_TRUE(window.waitFor("quorvane-quiet: ", 12, std::chrono::seconds(30))) << window.errors();
    // A run on past the twelfth report writes no more.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(window.lines("quorvane-quiet: "), 12u);
    EXPECT_EQ(window.lines(postedLink), 1u);
    EXPECT_EQ(window.launchWith(linkA), 0);
    ASSERT_TRUE(window.waitFor(postedLink, 2)) << window.errors();
    EXPECT_EQ(window.lines(broughtForward), 0u);
    EXPECT_EQ(window.quit(), 0) << window.errors();
}

TEST(DesktopWindowProgram, ALaunchThatCannotOpenTheWindowSaysWhyInOneLineAndFails) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        bool moduleInstalled;
        std::string line;
    };
    const Case cases[] = {
        {"no display named", {}, true, std::string(WindowModule::noDisplayLine)},
        {"a display that does not answer",
         {{"DISPLAY", ":9997"}},
         true,
         std::string(WindowModule::unreachableDisplayLine)},
        {"no window module", {{"QT_QPA_PLATFORM", "offscreen"}}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledProgram installed(inProcessSettings());
        std::string line = c.line;
        if (!c.moduleInstalled) {
            std::filesystem::remove(installed.windowModule());
            line = WindowModule::unusableLine(installed.windowModule(), "");
            line = line.substr(0, line.find(" could not be loaded") + 20);
        }
        ProgramRun run(installed.program(), {installed.program().string()},
                       installed.environment(c.environment), installed.root());
        EXPECT_EQ(run.finish(std::chrono::seconds(60)), WindowModule::unavailableStatus);
        const std::string errors = run.errors();
        EXPECT_EQ(errors.rfind(line, 0), 0u) << errors;
        EXPECT_EQ(count(errors, "\n"), 1u) << errors;
    }
}

}  // namespace desktop_window_program_tests
}  // namespace quorvane
