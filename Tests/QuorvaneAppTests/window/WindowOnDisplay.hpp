#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/AccessibleDesktop.hpp"
#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneAppTests/OwnersValue.hpp"
#include "QuorvaneAppTests/SessionBus.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"
#include "QuorvaneAppTests/WindowAtHand.hpp"
#include "QuorvaneAppTests/WindowManager.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvaneProviders/transport/FixedTransportConfiguration.hpp"
#include "QuorvaneWindow/window/DesktopApplication.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TLSTestServer.hpp"

// The window as a person at a screen has it, with the broker in the window's own process:
// the real program on a display of its own, GitHub's stand-in where the build reaches
// api.github.com, and every step taken with the pointer and the keyboard on what the
// window shows, found by the names the window gives its controls.
namespace quorvane {
namespace window_on_display_tests {

using apptest::Accessible;
using apptest::AccessibleDesktop;
using apptest::Hands;
using apptest::InstalledProgram;
using apptest::Person;
using apptest::ProgramRun;
using apptest::VirtualDisplay;
using apptest::WindowAtHand;

inline const std::string kProviderHost = "api.github.com";
inline const std::string kPassphrase = "correct horse battery staple";
inline const std::string kToken = "github_pat_11WINDOW0123456789abcdefghijklmnop";

// GitHub as the stand-in plays it: the principal the verification asks for, or a refusal of
// the token.
inline testing::ScriptedReply gitHubUser(const std::string& request, bool accepted) {
    if (accepted && request.rfind("GET /user ", 0) == 0) {
        return testing::ScriptedReply::http(200, {{"Content-Type", "application/json"}},
                                            R"({"login":"newcomer","id":4242,"type":"User"})");
    }
    return testing::ScriptedReply::http(401, {{"Content-Type", "application/json"}},
                                        R"({"message":"Bad credentials"})");
}
inline const std::string prefix(DesktopSession::reportPrefix);

class WindowOnDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!apptest::desktopToolsInstalled()) {
            GTEST_SKIP() << apptest::kDesktopToolsMissing;
        }
        shots_ = std::filesystem::path(QUORVANE_BUILD_DIRECTORY) / "window-on-display";
        std::filesystem::create_directories(shots_);
    }

    // The window and what reads it end before the display does.
    void TearDown() override {
        window_.reset();
        at_.reset();
        desktop_.reset();
        bus_.reset();
        manager_.reset();
        display_.reset();
    }

    // The build's settings with the broker in the window's process, reaching the stand-in.
    nlohmann::json settings() const {
        nlohmann::json made = InstalledProgram::builtSettings();
        made["QuorvaneBrokerTransport"] = "in-process";
        made[std::string(FixedTransportConfiguration::settingKey)] = {
            {"connectionOverrides",
             {{{"host", kProviderHost}, {"address", "127.0.0.1"}, {"port", server_.port()}}}},
            {"certificateAuthorityFile", authority_.certificateFile().string()}};
        return made;
    }

    // Starts the program on a display of `screen` ("<width>x<height>x<depth>") and waits
    // for its window; with `reading`, the test reads the screen's widgets too; with
    // `managed`, a window manager frames the window and places the prompts, as on a desktop.
    // `extra` joins the window's environment; the whole of it stays in `session_` for later
    // launches of the program in the same session.
    void open(const std::string& screen, bool reading = true, bool managed = false,
              const std::map<std::string, std::string>& extra = {}) {
        display_ = std::make_unique<VirtualDisplay>(std::string(), screen);
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
        if (managed) {
            ASSERT_TRUE(apptest::windowManagerInstalled()) << apptest::kWindowManagerMissing;
            manager_ = std::make_unique<apptest::WindowManager>(display_->name());
            ASSERT_TRUE(manager_->running()) << "openbox did not take the display";
        }
        std::map<std::string, std::string> session = {
            {"DISPLAY", display_->name()},
            {"DBUS_SESSION_BUS_ADDRESS", apptest::kNoSessionBus},
            {std::string(DesktopSession::reportVariable), "1"}};
        if (reading) {
            bus_ = std::make_unique<apptest::SessionBus>(installed_.runtime(),
                                                         installed_.environment());
            ASSERT_FALSE(bus_->address().empty()) << "the session bus did not start";
            session["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
            // The accessibility bus is asked for at start only when a screen reader is
            // running; here the test is the screen reader.
            session["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
        }
        session.insert(extra.begin(), extra.end());
        session_ = installed_.environment(session);
        window_ = std::make_unique<ProgramRun>(
            installed_.program(), std::vector<std::string>{installed_.program().string()},
            session_, installed_.root());
        ASSERT_TRUE(window_->waitForErrors(prefix + "opened at ", std::chrono::seconds(60)))
            << window_->errors();
        hands_ = std::make_unique<Hands>(display_->name());
        if (reading) {
            desktop_ = std::make_unique<AccessibleDesktop>(bus_->address());
            ASSERT_TRUE(desktop_->connected()) << desktop_->problem();
            at_ = std::make_unique<WindowAtHand>(*desktop_, *hands_,
                                                 [this] { return window_->errors(); });
        }
    }

    // The owner's passphrase, chosen before the window first starts.
    void choosePassphrase() const {
        platform::OwnerKeyring keyring(installed_.keychain(), nullptr,
                                       platform::PasswordHashLimits::minimum());
        ASSERT_EQ(keyring.setPassphrase(platform::asBytes(kPassphrase)),
                  platform::KeychainStatus::success);
    }

    // The passphrase dialogs shown from now until `done` holds, each answered; how many.
    int answerPassphrasesUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds limit = std::chrono::seconds(90)) {
        int answered = 0;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto started = std::chrono::steady_clock::now();
            if (done()) {
                break;
            }
            if (at_->shows("text", "Quorvane passphrase:")) {
                std::this_thread::sleep_for(WindowAtHand::readingTime);
                at_->awaitTakingInput();
                at_->typeInto("Quorvane passphrase:", kPassphrase);
                at_->clickOn("push button", "OK");
                ++answered;
                WindowAtHand::waitUntil([&] { return !at_->shows("text", "Quorvane passphrase:"); },
                                        std::chrono::seconds(20));
                continue;
            }
            apptest::pauseAfterLook(std::chrono::steady_clock::now() - started,
                                    std::chrono::milliseconds(100));
        }
        return answered;
    }

    // A GitHub connection that verified, with its credential, in the document the window
    // opens; `also` changes the document further before it is written.
    void seedVerifiedGitHub(const std::function<void(QuorvaneMetadata&)>& also = {}) {
        const Date now = platform::SystemClock::shared().now();
        MetadataStore(installed_.metadata(), 30).update([&](QuorvaneMetadata& document) {
            testing::MetadataDocumentBuilder()
                .verifiedGitHubRead(testing::fixedID, now, "quorvane.item.github")
                .appendTo(document);
            if (also) {
                also(document);
            }
        });
    }

    // The project page of a project with a connected GitHub and no binding yet, in `page_`:
    // the page is taller than the window, down to "Manage bindings" and below.
    void openProjectPage() {
        seedVerifiedGitHub([](QuorvaneMetadata& document) { document.bindings.clear(); });
        choosePassphrase();
        open("1280x1024x24");
        at_->clickOn("push button", "Projects mode");
        at_->clickOnStarting("push button", "Website, ", std::chrono::seconds(30));
        page_ = at_->reach("label", "Environments");
    }

    // From the Services landing to GitHub's card by the catalogue's search, clicked.
    void openGitHubFromTheCatalogue() {
        at_->clickOn("push button", "Services mode");
        at_->clickOn("push button", "Connect service");
        // The catalogue's search has the keyboard: the name is typed straight in.
        at_->reach("text", "Search services, stacks, or providers");
        hands_->type("GitHub");
        at_->clickOn("push button",
                     "GitHub, Code, Your GitHub repositories and rate limit, from any IDE.");
    }

    // From the Services landing to GitHub's connect panel, a token typed in.
    void openGitHubPanelWithToken(const std::string& token) {
        openGitHubFromTheCatalogue();
        at_->clickOn("push button", "Enable GitHub");
        at_->typeInto("Fine-grained personal access token", token);
    }

    // Configures GitHub with `kToken` against a stand-in that refuses it, keeps the failed
    // panel's picture under `shot`, and closes the panel with Escape.
    void failToConnectGitHub(const std::string& shot) {
        openGitHubPanelWithToken(kToken);
        at_->clickOn("push button", "Configure");
        answerPassphrasesUntil([&] { return at_->shows("filler", "Verify with GitHub: failed"); });
        shoot(shot);
        ASSERT_TRUE(at_->appears("filler", "Verify with GitHub: failed")) << desktop_->describe();
        hands_->key("Escape");
        ASSERT_TRUE(WindowAtHand::waitUntil(
            [&] { return !at_->shows("push button", "Close the GitHub connection panel"); },
            std::chrono::seconds(10)))
            << desktop_->describe();
    }

    // The account menu's first row, Settings, then the section whose sidebar row starts
    // with `section`.
    void openSettingsAt(const std::string& section) {
        at_->clickOn("push button", "Account menu");
        hands_->key("Return");
        at_->reach("heading", "Settings");
        at_->clickOnStarting("push button", section + ". ", std::chrono::seconds(20));
    }

    // The Activity sheet, from the sidebar of Projects mode.
    void openActivity() {
        hands_->key("ctrl+2");
        at_->clickOnStarting("push button", "Activity", std::chrono::seconds(20));
        at_->reach("heading", "Activity & Approvals");
    }

    // From a connected GitHub's page, another GitHub connection with `kToken`, configured
    // and verified by the stand-in, the passphrase answered.
    void connectAnotherGitHub() {
        openGitHubFromTheCatalogue();
        at_->clickOn("push button", "Connect another GitHub account");
        at_->typeInto("Fine-grained personal access token", kToken);
        at_->clickOn("push button", "Configure");
        answerPassphrasesUntil([&] { return at_->shows("filler", "Verify with GitHub: done"); });
        ASSERT_TRUE(at_->appears("filler", "Verify with GitHub: done")) << desktop_->describe();
    }

    // Whether anything on the screen is named `name`, whatever its role.
    bool showsName(const std::string& name) const {
        for (const Accessible& item : desktop_->onScreen()) {
            if (item.name == name) {
                return true;
            }
        }
        return false;
    }

    // The screen as it is now, kept beside the build under `name`, for a person to look at.
    void shoot(const std::string& name) {
        EXPECT_TRUE(apptest::screenshot(display_->name(), shots_ / (name + ".png"))) << name;
    }

    // Takes a walk's steps; where one cannot be taken (what it waits for never shows), the
    // screen is kept as it was then, under `name` and "-stopped", and the test fails with
    // what stopped it.
    void walk(const std::string& name, const std::function<void()>& steps) {
        // A window that never opened (its failure already told) has nothing to walk through.
        if (HasFatalFailure()) {
            return;
        }
        try {
            steps();
        } catch (const std::runtime_error& stopped) {
            shoot(name + "-stopped");
            FAIL() << stopped.what();
        }
    }

    testing::TestCertificateAuthority authority_;
    testing::TLSTestServer server_{authority_, {kProviderHost}};
    InstalledProgram installed_{settings()};
    std::filesystem::path shots_;
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<apptest::WindowManager> manager_;
    std::unique_ptr<apptest::SessionBus> bus_;
    std::unique_ptr<AccessibleDesktop> desktop_;
    std::unique_ptr<Hands> hands_;
    std::unique_ptr<WindowAtHand> at_;
    std::unique_ptr<ProgramRun> window_;
    std::vector<std::string> session_;
    std::optional<Accessible> page_;
};

}  // namespace window_on_display_tests
}  // namespace quorvane
