#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QuorvaneAppTests/window/WindowOnDisplay.hpp"

namespace quorvane {
namespace window_on_display_tests {
namespace {

// On a screen smaller than the window's first size, the window opens inside the screen: its
// edges and its title bar in reach, as small as its minimum allows.
TEST_F(WindowOnDisplay, OnASmallScreenTheFirstWindowFitsTheScreen) {
    for (const auto& [screen, width, height] :
         {std::tuple{"1024x640x24", 1024, 640}, std::tuple{"800x560x24", 800, 560}}) {
        open(screen, false);
        const auto place = Person(display_->name()).place("Quorvane");
        ASSERT_TRUE(place) << window_->errors();
        const auto [x, y, shownWidth, shownHeight] = *place;
        shoot(std::string("first-size-") + screen);
        if (width >= 640 && height >= 600) {
            EXPECT_GE(x, 0) << screen;
            EXPECT_GE(y, 0) << screen;
            EXPECT_LE(x + shownWidth, width) << screen;
            EXPECT_LE(y + shownHeight, height) << screen;
            EXPECT_NE(window_->errors().find(prefix + "opened at " + std::to_string(width) + "x" +
                                             std::to_string(height) + "\n"),
                      std::string::npos)
                << window_->errors();
        } else {
            // Never under the minimum: a screen too small for it shows the top left, where
            // the title and the window's menu are.
            EXPECT_EQ(x, 0) << screen;
            EXPECT_EQ(y, 0) << screen;
            EXPECT_EQ(shownWidth, std::max(width, 640)) << screen;
            EXPECT_EQ(shownHeight, 600) << screen;
        }
        TearDown();
    }
}

// "Connect service" opens the catalogue with the keyboard in its search field: what the owner
// types next is the search.
TEST_F(WindowOnDisplay, ConnectServiceTakesTheLettersTypedNextIntoTheCataloguesSearch) {
    choosePassphrase();
    open("1280x1024x24");
    try {
        at_->clickOn("push button", "Services mode");
        at_->clickOn("push button", "Connect service");
        const Accessible search = at_->reach("text", "Search services, stacks, or providers");
        hands_->type("GitHub");
        EXPECT_TRUE(WindowAtHand::waitUntil([&] { return desktop_->text(search) == "GitHub"; },
                                            std::chrono::seconds(10)))
            << desktop_->text(search);
        at_->reach("push button",
                   "GitHub, Code, Your GitHub repositories and rate limit, from any IDE.");
        shoot("catalogue-searched");
    } catch (const std::runtime_error& stopped) {
        shoot("catalogue-stopped");
        FAIL() << stopped.what();
    }
}

// The walks read the window as a screen reader does, and what they find hangs on no order
// of the accessibility bus's names: the bus lists them in an order of its own, which moves
// as programs come and go, and the registry lists every program's root again. Read through
// the registry first, the window once read as nothing at all.
TEST_F(WindowOnDisplay, WhatTheWalksReadOfTheWindowHangsOnNoOrderOfTheBussNames) {
    choosePassphrase();
    open("1024x640x24");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(desktop_->find("push button", "Services mode")) << desktop_->describe();
    const auto named = [](const std::vector<Accessible>& found) {
        std::set<std::pair<std::string, std::string>> names;
        for (const Accessible& item : found) {
            if (!item.name.empty()) {
                names.emplace(item.role, item.name);
            }
        }
        return names;
    };
    const auto listed = named(desktop_->onScreen());
    ASSERT_TRUE(listed.count({"push button", "Services mode"}) == 1);
    const QString registry = desktop_->registry();
    ASSERT_FALSE(registry.isEmpty()) << "no registry on the accessibility bus";
    QStringList registryFirst = desktop_->programs();
    ASSERT_TRUE(registryFirst.removeAll(registry) == 1);
    QStringList registryLast = registryFirst;
    registryFirst.prepend(registry);
    registryLast.append(registry);
    EXPECT_EQ(named(desktop_->onScreenWalking(registryFirst)), listed);
    EXPECT_EQ(named(desktop_->onScreenWalking(registryLast)), listed);
}

// Escape on a panel whose verification failed closes it and keeps what was saved: the
// connection and its credential stay, nothing asks to delete them, and no menu is left
// holding the keyboard.
TEST_F(WindowOnDisplay, EscapeOnAFailedConnectPanelClosesItAndKeepsWhatWasSaved) {
    choosePassphrase();
    server_.setHandler([](const std::string& request) { return gitHubUser(request, false); });
    open("1280x1024x24");
    try {
        failToConnectGitHub("failed-panel");
        ASSERT_FALSE(HasFatalFailure());
        // Nothing asks to undo the attempt.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        shoot("failed-panel-escaped");
        EXPECT_FALSE(at_->shows("text", "Quorvane passphrase:")) << desktop_->describe();
        // The keyboard is the page's: no menu is open, and the catalogue's search takes what
        // is typed.
        EXPECT_FALSE(at_->shows("menu item", "Find\u2026")) << desktop_->describe();
        const Accessible search = at_->reach("text", "Search services, stacks, or providers");
        hands_->click(search);
        hands_->key("ctrl+a BackSpace");
        hands_->type("Git");
        EXPECT_TRUE(WindowAtHand::waitUntil([&] { return desktop_->text(search) == "Git"; },
                                            std::chrono::seconds(10)))
            << desktop_->text(search);
        // GitHub is still among the connected services, with its credential.
        at_->reach("label", "Connected services, 1");
        const QuorvaneMetadata document = MetadataStore(installed_.metadata(), 30).load();
        ASSERT_EQ(document.connections.size(), 1u);
        ASSERT_EQ(document.vaultItems.size(), 1u);
        EXPECT_EQ(document.connections.front().vaultItemID, document.vaultItems.front().id);
    } catch (const std::runtime_error& stopped) {
        shoot("failed-panel-stopped");
        FAIL() << stopped.what();
    }
}

// "Create binding" leaves the project page where the binding was made, with the new binding
// in view.
TEST_F(WindowOnDisplay, CreateBindingLeavesTheNewBindingInView) {
    openProjectPage();
    ASSERT_FALSE(HasFatalFailure());
    try {
        at_->clickOn("push button", "New binding", *page_);
        at_->reach("heading", "New binding");
        at_->clickOn("check box", "Rate limit check");
        shoot("binding-sheet");
        at_->clickOn("push button", "Create binding");
        ASSERT_TRUE(WindowAtHand::waitUntil([&] { return !at_->shows("heading", "New binding"); },
                                            std::chrono::seconds(20)))
            << desktop_->describe();
        // The binding's row shows between the page's notice and the window's bottom edge.
        const Accessible notice = at_->reach("label", "Created a binding in Website / Staging.");
        const auto window = Person(display_->name()).place("Quorvane");
        ASSERT_TRUE(window);
        const auto inView = [&] {
            const auto row = desktop_->findStarting("panel", "Binding for Staging, GitHub octo-org",
                                                    std::chrono::milliseconds(0));
            return row && row->y >= notice.y + notice.height &&
                   row->y + row->height <= (*window)[1] + (*window)[3];
        };
        EXPECT_TRUE(WindowAtHand::waitUntil(inView, std::chrono::seconds(10)))
            << desktop_->describe();
        // Still there once the page has settled.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        shoot("binding-made");
        EXPECT_TRUE(WindowAtHand::waitUntil(inView, WindowAtHand::lookLimit))
            << desktop_->describe();
    } catch (const std::runtime_error& stopped) {
        shoot("binding-stopped");
        FAIL() << stopped.what();
    }
}

// The window's keys as the shortcuts sheet lists them: Ctrl+3 opens the Services page itself
// from a provider's page, the sheet lists Ctrl+Q, and Ctrl+Q over the open sheet ends the
// program at once and cleanly.
TEST_F(WindowOnDisplay, ModeKeysOpenTheirLandingAndCtrlQQuitsOverAnOpenSheet) {
    choosePassphrase();
    open("1280x1024x24");
    try {
        openGitHubFromTheCatalogue();
        at_->reach("push button", "Enable GitHub");
        hands_->key("ctrl+2");
        ASSERT_TRUE(WindowAtHand::waitUntil(
            [&] { return !at_->shows("push button", "Enable GitHub"); }, std::chrono::seconds(10)))
            << desktop_->describe();
        hands_->key("ctrl+3");
        at_->reach("push button", "Connect service");
        EXPECT_FALSE(at_->shows("push button", "Enable GitHub")) << desktop_->describe();
        shoot("keys-services-landing");

        // The account menu opens on its first row; Up wraps to its last, Keyboard shortcuts,
        // and Return chooses the row the keyboard is on.
        at_->clickOn("push button", "Account menu");
        hands_->key("Up");
        hands_->key("Return");
        at_->reach("heading", "Keyboard shortcuts");
        at_->reach("label", "Quit Quorvane");
        shoot("keys-shortcuts-sheet");
        hands_->key("Escape");
        ASSERT_TRUE(
            WindowAtHand::waitUntil([&] { return !at_->shows("heading", "Keyboard shortcuts"); },
                                    std::chrono::seconds(10)));
        hands_->key("ctrl+2");
        at_->clickOnStarting("push button", "Activity", std::chrono::seconds(10));
        at_->reach("heading", "Activity & Approvals");
        const auto quit = apptest::quitWithCtrlQ(*hands_, *window_);
        EXPECT_EQ(quit.status, 0) << window_->errors();
        std::cerr << "Ctrl+Q over the Activity sheet ended the window in " << quit.took.count()
                  << " ms\n";
    } catch (const std::runtime_error& stopped) {
        shoot("keys-stopped");
        FAIL() << stopped.what();
    }
}

// A reveal from the vault: the value shows in its own window, Escape closes it, and the
// Activity sheet and the sidebar's count hold one receipt for it, named in words, with the
// item it showed and the time it was really on screen.
TEST_F(WindowOnDisplay, ARevealClosesOnEscapeAndIsOneActivityRowInWordsWithItsRealTime) {
    const std::string account = "quorvane.item.stripe";
    apptest::saveOwnersValue(installed_, kPassphrase, account, "sk_live_window_reveal");
    ASSERT_FALSE(HasFatalFailure());
    const Date now = platform::SystemClock::shared().now();
    MetadataStore(installed_.metadata(), 30).update([&](QuorvaneMetadata& document) {
        testing::MetadataDocumentBuilder()
            .item(testing::MetadataDocumentBuilder::credentialItem(
                *UUID::parse("00000000-0000-4000-8000-0000000000a1"), "Stripe live key",
                std::nullopt, account, *UUID::parse("00000000-0000-4000-8000-0000000000a2"), now))
            .appendTo(document);
    });
    open("1280x1024x24");
    try {
        at_->clickOn("push button", "Vault mode");
        at_->clickOn("push button", "Protected item Stripe live key, in Personal, value concealed");
        at_->clickOn("push button", "Reveal API Key of Stripe live key");
        // The value shows for twenty seconds, in a window of its own.
        const Person person(display_->name());
        const auto revealed = [&] { return person.shows("Revealed value"); };
        EXPECT_EQ(answerPassphrasesUntil(revealed, std::chrono::seconds(30)), 1);
        ASSERT_TRUE(revealed()) << window_->errors();
        shoot("reveal-window");
        hands_->key("Escape");
        EXPECT_TRUE(WindowAtHand::waitUntil([&] { return !revealed(); }, std::chrono::seconds(10)))
            << "Escape left the revealed value on the screen";

        // One receipt for the reveal, counted once and named in words: what it showed, and
        // for how long it really stayed, which Escape cut short of its twenty seconds.
        at_->clickOn("push button", "Activity, 1 event");
        at_->reach("heading", "Activity & Approvals");
        std::optional<Accessible> row;
        WindowAtHand::waitUntil(
            [&] {
                row = desktop_->findStarting("panel", "Reveal on screen");
                return row && row->name.find("at most") == std::string::npos &&
                       row->name.find("\u201CStripe live key\u201D (API Key)") !=
                           std::string::npos;
            },
            std::chrono::seconds(20));
        ASSERT_TRUE(row) << desktop_->describe();
        EXPECT_EQ(row->name.find("at most"), std::string::npos) << row->name;
        EXPECT_NE(row->name.find("\u201CStripe live key\u201D (API Key)"), std::string::npos)
            << row->name;
        EXPECT_EQ(row->name.find("for 20 seconds"), std::string::npos) << row->name;
        shoot("reveal-activity");
        const std::string everything = desktop_->describe();
        EXPECT_EQ(everything.find("vault.human"), std::string::npos) << everything;
        EXPECT_EQ(everything.find("awaiting owner authentication"), std::string::npos)
            << everything;
    } catch (const std::runtime_error& stopped) {
        shoot("reveal-stopped");
        FAIL() << stopped.what();
    }
}

}  // namespace
}  // namespace window_on_display_tests
}  // namespace quorvane
