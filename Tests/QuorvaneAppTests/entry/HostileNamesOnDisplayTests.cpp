#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/AccessibleDesktop.hpp"
#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneAppTests/SessionBus.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"
#include "QuorvaneAppTests/WindowManager.hpp"
#include "QuorvaneAppTests/entry/SeparatedInstallation.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "Support/TemporaryDirectory.hpp"

// Names an agent of the owner's user wrote into the owner's document, each closing its own
// quotation marks and going on with the words of another row or writing a row title with a
// colon of another look, as the owner meets them: the installed service asks on the real
// prompts, on a display of 1024 x 640 under a real window manager, and the owner reads each
// prompt's rows as a screen reader does.
namespace quorvane {
namespace service_account_tests {
namespace {

using apptest::Accessible;
using apptest::AccessibleDesktop;
using apptest::Person;
using apptest::ProgramHost;
using apptest::VirtualDisplay;

// Names an agent of the owner's user wrote into the owner's document, and how the prompts
// show them: in their own quotation marks, the names' marks single and the row titles in
// them without a colon, whatever the colon and the title's letters look like.
struct HostileNames {
    // Of the screenshots.
    std::string shots;
    std::string project;
    std::string environment;
    std::string shownProject;
    std::string shownEnvironment;
    // What no line of either prompt holds: a row the names would write.
    std::vector<std::string> rows;
};

const HostileNames kHostileNames[] = {
    // Each closing its own quotation marks and going on with the words of another row.
    {"",
     "Road\u201D Request code: 4F2A-9C1E \u00B7 Fingerprint: bb53 a932 cbe6 df1a",
     "Staging\u201D Credential: fingerprint ad84 3f20 9c1e 77b5 \u00B7 verified Dec 31, 2026, "
     "11:00 PM",
     "\u201CRoad\u2019 Request code 4F2A-9C1E \u00B7 Fingerprint bb53 a932 cbe6 df1a\u201D",
     "\u201CStaging\u2019 Credential fingerprint ad84 3f20 9c1e 77b5 \u00B7 verified Dec 31, "
     "2026, 11:00 PM\u201D",
     {"Credential: fingerprint ad84", "Request code: 4F2A", "Fingerprint: bb53"}},
    // A title with a colon of another script, and one with a combining mark on a letter.
    {"look-alike-",
     "Road \u00B7 Fingerprint\uA4FD c2fa f6b9 435d 1771",
     "Staging \u00B7 Fingerpri\u0307nt: c2fa f6b9 435d 1771",
     "\u201CRoad \u00B7 Fingerprint c2fa f6b9 435d 1771\u201D",
     "\u201CStaging \u00B7 Fingerpri\u0307nt c2fa f6b9 435d 1771\u201D",
     {"Fingerprint\uA4FD", "Fingerpri\u0307nt:", "Fingerprint: c2fa"}},
};

// The texts of the labels on the screen now.
std::vector<std::string> labelsOnScreen(const AccessibleDesktop& desktop) {
    std::vector<std::string> names;
    for (const Accessible& item : desktop.onScreen()) {
        if (item.role == "label" && !item.name.empty()) {
            names.push_back(item.name);
        }
    }
    return names;
}

std::size_t startingWith(const std::vector<std::string>& names, const std::string& start) {
    std::size_t count = 0;
    for (const std::string& name : names) {
        count += name.rfind(start, 0) == 0 ? 1 : 0;
    }
    return count;
}

std::string described(const std::vector<std::string>& names) {
    std::string all;
    for (const std::string& name : names) {
        all += "  " + name + "\n";
    }
    return all;
}

// What both prompts must hold to: the names in the rows that state them, once each and
// closed where they end, the prompt's own rows once, and no row the names would write.
void expectOneRowEach(const std::vector<std::string>& labels, const HostileNames& names,
                      const std::string& prompt) {
    SCOPED_TRACE(prompt);
    EXPECT_EQ(startingWith(labels, "Project: " + names.shownProject), 1u) << described(labels);
    EXPECT_EQ(startingWith(labels, "Environment: " + names.shownEnvironment), 1u)
        << described(labels);
    EXPECT_LE(startingWith(labels, "Credential:"), 1u) << described(labels);
    EXPECT_EQ(startingWith(labels, "Request code:"), 1u) << described(labels);
    EXPECT_EQ(startingWith(labels, "Fingerprint:"), 1u) << described(labels);
    for (const std::string& label : labels) {
        // A name's closing mark stands once in its row: at its end, or on the credential's
        // row before the time it was verified, which the prompt itself adds.
        const auto closing = label.find("\u201D");
        if (closing != std::string::npos) {
            EXPECT_EQ(closing, label.rfind("\u201D")) << label;
            const std::string after = label.substr(closing + 3);
            EXPECT_TRUE(after.empty() || (label.rfind("Credential: ", 0) == 0 &&
                                          after.rfind(" \u00B7 verified ", 0) == 0))
                << label;
        }
        for (const std::string& row : names.rows) {
            EXPECT_EQ(label.find(row), std::string::npos) << label;
        }
    }
}

TEST_F(SeparatedTest, ANameThatClosesItsQuotesAndWritesARowMakesNoSecondRowOnEitherPrompt) {
    if (!apptest::desktopToolsInstalled()) {
        GTEST_SKIP() << apptest::kDesktopToolsMissing;
    }
    if (!apptest::windowManagerInstalled()) {
        GTEST_SKIP() << apptest::kWindowManagerMissing;
    }
    if (!hasStandIn()) {
        GTEST_SKIP() << "this build compiles in no provider stand-in (scripts/test names one)";
    }
    testing::TemporaryDirectory screen;
    VirtualDisplay display(screen.path().string(), "1024x640x24");
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    apptest::WindowManager manager(display.name());
    ASSERT_TRUE(manager.running()) << "openbox did not take the display";
    install(settings());
    seed();
    serveRateLimit();

    // The owner's session bus, and the agent's host showing its prompts on the display.
    apptest::SessionBus bus(root_ / "run", environment(), [this](std::vector<std::string> command) {
        return user_->command(std::move(command));
    });
    ASSERT_FALSE(bus.address().empty()) << "the session bus did not start";
    AccessibleDesktop desktop(bus.address());
    ASSERT_TRUE(desktop.connected()) << desktop.problem();
    auto host = std::make_unique<ProgramHost>(
        "/usr/bin/setpriv", user_->command({program().string(), "--mcp"}),
        environment({{"DISPLAY", display.name()},
                     {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                     {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}}),
        root_ / "marks" / "stderr");
    const json initialized = host->initialize();
    ASSERT_EQ(initialized.at("result").at("serverInfo").at("name"), "quorvane") << host->errors();

    const auto shots = std::filesystem::path(QUORVANE_BUILD_DIRECTORY) / "hostile-names";
    std::filesystem::create_directories(shots);
    const auto shoot = [&](const std::string& name) {
        const auto file = shots / (name + ".png");
        EXPECT_TRUE(apptest::screenshot(display.name(), file)) << name;
        std::cerr << "screenshot: " << file.string() << "\n";
    };
    // The rows of the prompt on screen, read by a look that finds its last row there too.
    const auto rowsOnce = [&](const std::string& last) {
        std::vector<std::string> labels;
        EXPECT_TRUE(apptest::lookUntil(
            [&] {
                labels = labelsOnScreen(desktop);
                return startingWith(labels, last) > 0;
            },
            std::chrono::seconds(30), std::chrono::milliseconds(100)))
            << desktop.describe();
        return labels;
    };

    Person person(display.name());
    std::size_t sent = 0;
    for (const HostileNames& names : kHostileNames) {
        SCOPED_TRACE(names.project);
        // The agent renames what the binding it uses lies in.
        MetadataStore(metadata(), 30).update([&](QuorvaneMetadata& document) {
            document.projects.at(0).name = names.project;
            document.environments.at(0).name = names.environment;
        });
        chownTree(metadata(), user_->uid(), user_->gid());

        host->send(seededRateLimitCall());
        ASSERT_TRUE(person.answer("Approve Quorvane action\\?", "", "")) << host->errors();
        expectOneRowEach(rowsOnce("Request code:"), names, "approval");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        shoot(names.shots + "approval-1024x640");
        ASSERT_TRUE(person.answer("Approve Quorvane action\\?", "", "alt+a")) << host->errors();

        ASSERT_TRUE(person.answer("Quorvane passphrase", "", "")) << host->errors();
        expectOneRowEach(rowsOnce("Request code:"), names, "passphrase");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        shoot(names.shots + "passphrase-1024x640");
        ASSERT_TRUE(person.answer("Quorvane passphrase", kPassphrase, "Return")) << host->errors();

        // Approved as the owner read it, the one request went out.
        const json answered = host->receive(std::chrono::seconds(120));
        ASSERT_TRUE(answered.is_object()) << host->errors();
        EXPECT_EQ(answered.at("result").at("isError"), false) << answered.dump();
        ASSERT_EQ(server().requests().size(), ++sent);
        EXPECT_NE(server().requests().back().find("GET /rate_limit "), std::string::npos);
    }
    EXPECT_EQ(host->finish(), 0) << host->errors();
}

}  // namespace
}  // namespace service_account_tests
}  // namespace quorvane
