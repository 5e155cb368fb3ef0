#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneAppTests/AccessibleDesktop.hpp"
#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneAppTests/OtherProgram.hpp"
#include "QuorvaneAppTests/SessionBus.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"
#include "QuorvaneAppTests/WindowAtHand.hpp"
#include "QuorvaneAppTests/WindowManager.hpp"
#include "QuorvaneAppTests/entry/SeparatedInstallation.hpp"
#include "QuorvaneWindow/window/DesktopApplication.hpp"

// The desktop window as a person at the screen has it, over the installation of the
// separation tests: the real program started by the owner's user against the broker service
// installed for the quorvane account, GitHub's stand-in where the build reaches it, and
// every step taken with the pointer and the keyboard on what the window shows, found by the
// names the window gives its controls. The agents' prompts publish their words on the same
// accessibility bus.
namespace quorvane {
namespace service_account_tests {

using apptest::Accessible;
using apptest::AccessibleDesktop;
using apptest::Hands;
using apptest::Person;
using apptest::ProgramHost;
using apptest::ProgramRun;
using apptest::VirtualDisplay;

inline const std::string kRateLimit =
    R"({"resources":{"core":{"limit":5000,"remaining":4990,"used":10,"reset":1767225600}}})";

// GitHub as the stand-in plays it: the principal `login` (id `id`) the verification asks
// for, whatever the token, the rate limit the agent asks for, and a refusal of anything else.
inline std::function<testing::ScriptedReply(const std::string&)> gitHubReplying(std::string login,
                                                                                 long id) {
    return [login = std::move(login), id](const std::string& request) {
        const auto json = [](std::string body) {
            return testing::ScriptedReply::http(200, {{"Content-Type", "application/json"}},
                                                std::move(body));
        };
        if (request.rfind("GET /user ", 0) == 0) {
            return json(R"({"login":")" + login + R"(","id":)" + std::to_string(id) +
                        R"(,"type":"User"})");
        }
        if (request.rfind("GET /rate_limit ", 0) == 0) {
            return json(kRateLimit);
        }
        return testing::ScriptedReply::http(404, {{"Content-Type", "application/json"}},
                                            R"({"message":"Not Found"})");
    };
}

class SeparatedWindowTest : public SeparatedTest {
  protected:
    // `shots` names the folder beside the build the screens are kept in.
    explicit SeparatedWindowTest(std::string shots) : shotsFolder_(std::move(shots)) {}

    void SetUp() override {
        SeparatedTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (!apptest::desktopToolsInstalled()) {
            GTEST_SKIP() << apptest::kDesktopToolsMissing;
        }
        if (!hasStandIn()) {
            GTEST_SKIP() << "this build compiles in no provider stand-in (scripts/test names one)";
        }
        shots_ = std::filesystem::path(QUORVANE_BUILD_DIRECTORY) / shotsFolder_;
        std::filesystem::create_directories(shots_);
    }

    // The window and the agent's client end before the service and the user they ran as.
    void TearDown() override {
        window_.reset();
        at_.reset();
        desktop_.reset();
        bus_.reset();
        manager_.reset();
        display_.reset();
        SeparatedTest::TearDown();
    }

    // The display, the user's session bus, and the window started on them as the user;
    // then the accessibility bus it publishes its widgets on and the person's hands.
    void openWindow() {
        openDesktop();
        if (HasFatalFailure()) {
            return;
        }
        restartWindow();
    }

    // The display (under openbox where `managed_`) and the user's session bus, with no window
    // on them yet.
    void openDesktop() {
        display_ = std::make_unique<VirtualDisplay>(std::string(), screen_);
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
        if (managed_) {
            manager_ = std::make_unique<apptest::WindowManager>(display_->name());
            ASSERT_TRUE(manager_->running()) << "openbox did not take the display";
        }
        // The window is a module beside the program, which the separation tests need not.
        placeWithItsLibraries(QUORVANE_WINDOW_MODULE, root_ / "bin");
        server().setHandler(provider_);
        // The bus is the owner's user's, as a desktop's is.
        bus_ = std::make_unique<apptest::SessionBus>(
            root_ / "run", environment(),
            [this](std::vector<std::string> command) { return user_->command(std::move(command)); });
        ASSERT_FALSE(bus_->address().empty()) << "the session bus did not start";
    }

    // The window started as the user on the display and bus openWindow() made: killed first
    // where one runs, as a crash ends it, then opened again as the owner opens it (with
    // `arguments`, a link, as a link handler starts it).
    void restartWindow(std::vector<std::string> arguments = {}) {
        at_.reset();
        hands_.reset();
        desktop_.reset();
        window_.reset();
        window_ = startWindow(windowEnvironment_, std::move(arguments));
        ASSERT_TRUE(window_->waitForErrors("opened at ", std::chrono::seconds(60)))
            << window_->errors();
        desktop_ = std::make_unique<AccessibleDesktop>(bus_->address());
        ASSERT_TRUE(desktop_->connected()) << desktop_->problem();
        hands_ = std::make_unique<Hands>(display_->name());
        at_ = std::make_unique<apptest::WindowAtHand>(*desktop_, *hands_,
                                                      [this] { return window_->errors(); });
    }

    // A window of the owner's on the display and bus openWindow() started, as the user, with
    // `extra` in its environment and `arguments` after the program.
    std::unique_ptr<ProgramRun> startWindow(std::map<std::string, std::string> extra = {},
                                            const std::vector<std::string>& arguments = {}) {
        std::map<std::string, std::string> desktopSession = {
            {"DISPLAY", display_->name()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
            // The accessibility bus is asked for at start only when a screen reader is
            // running; here the test is the screen reader.
            {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
            {std::string(DesktopSession::reportVariable), "1"}};
        desktopSession.merge(extra);
        std::vector<std::string> command = {program().string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return std::make_unique<ProgramRun>("/usr/bin/setpriv", user_->command(std::move(command)),
                                            environment(desktopSession), root_ / "marks");
    }

    // The screen as it is now, kept beside the build under `name`, for a person to look at.
    void shoot(const std::string& name) {
        EXPECT_TRUE(apptest::screenshot(display_->name(), shots_ / (name + ".png"))) << name;
    }

    // The person's steps, through the one at the screen.
    Accessible reach(const std::string& role, const std::string& name,
                     std::optional<Accessible> over = std::nullopt) {
        return at_->reach(role, name, std::move(over));
    }
    void clickOn(const std::string& role, const std::string& name,
                 std::optional<Accessible> over = std::nullopt) {
        at_->clickOn(role, name, std::move(over));
    }
    void typeInto(const std::string& name, const std::string& text) { at_->typeInto(name, text); }
    // Opens the Activity & Approvals sheet from its row in the sidebar, whatever count the row
    // reads by the time the hand is on it: the window counts events as they come.
    void openTheActivitySheet() { at_->clickOnStarting("push button", "Activity, "); }
    bool waitUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
        return apptest::WindowAtHand::waitUntil(condition, limit);
    }
    void answerPassphrase(const std::string& reason) { at_->answerPassphrase(reason, kPassphrase); }
    // GitHub's page, found as a person finds it: Connect service, then the catalogue's
    // search (which opens with the keyboard in it, so the name is typed straight in).
    void findGitHubInTheCatalogue() {
        clickOn("push button", "Connect service");
        reach("text", "Search services, stacks, or providers");
        hands_->type("GitHub");
        clickOn("push button",
                "GitHub, Code, Your GitHub repositories and rate limit, from any IDE.");
    }
    bool shows(const std::string& role, const std::string& name) const {
        return at_->shows(role, name);
    }
    // The owner works in another program, which has the keyboard.
    std::unique_ptr<apptest::OtherProgram> workElsewhere(const apptest::ManagedWindows& managed) {
        auto other = std::make_unique<apptest::OtherProgram>(display_->name(), "Another program");
        EXPECT_TRUE(other->mapped());
        EXPECT_TRUE(waitUntil(
            [&] {
                other->askToBeActive();
                return managed.active() == other->window();
            },
            std::chrono::seconds(10)))
            << "the other program never had the keyboard";
        return other;
    }
    std::optional<Accessible> startingWith(const std::string& role, const std::string& start) const {
        return at_->startingWith(role, start);
    }

    // What GitHub's stand-in answers.
    std::function<testing::ScriptedReply(const std::string&)> provider_ =
        gitHubReplying("newcomer", 4242);
    // What the window's environment holds besides the desktop session's.
    std::map<std::string, std::string> windowEnvironment_;
    std::string shotsFolder_;
    std::filesystem::path shots_;
    // The display's size and depth, and whether a window manager runs on it.
    std::string screen_ = "1280x1024x24";
    bool managed_ = false;
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<apptest::WindowManager> manager_;
    std::unique_ptr<apptest::SessionBus> bus_;
    std::unique_ptr<AccessibleDesktop> desktop_;
    std::unique_ptr<Hands> hands_;
    std::unique_ptr<apptest::WindowAtHand> at_;
    std::unique_ptr<ProgramRun> window_;
};


}  // namespace service_account_tests
}  // namespace quorvane
