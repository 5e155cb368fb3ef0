#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "QuorvaneAppTests/window/WindowOnDisplay.hpp"
#include "QuorvanePresentation/content/services/ServicesLandingContent.hpp"

// A provider's connections on the screens a newcomer has, under a window manager. With two
// of GitHub, "GitHub" and "GitHub 2": whichever the page shows, a click on the other's row in
// the sidebar shows that one, and so does a pick with the mouse in the page's own list of
// them, as its keyboard does, also while the page follows what another process wrote. And
// the Services reminders say what a verification came to as it returns.
namespace quorvane {
namespace window_on_display_tests {
namespace connections {

const std::string kCard = "GitHub connection ";
const std::string kFirst = "GitHub";
const std::string kSecond = "GitHub 2";

class WindowOnDisplayConnections : public WindowOnDisplay,
                                   public ::testing::WithParamInterface<std::string> {
  protected:
    std::string size() const { return GetParam().substr(0, GetParam().rfind('x')); }

    // The two connections, each verified with a credential of its own.
    void seedTwoGitHubs() {
        seedVerifiedGitHub([](QuorvaneMetadata& document) {
            document.connections[0].label = kFirst;
            VaultItem item = document.vaultItems[0];
            item.id = testing::fixedID(10);
            item.label = "GitHub 2 credential";
            item.keychainAccount = "quorvane.item.github.second";
            document.vaultItems.push_back(item);
            Connection second = document.connections[0];
            second.id = testing::fixedID(14);
            second.label = kSecond;
            second.vaultItemID = item.id;
            second.verification->keychainAccount = item.keychainAccount;
            document.connections.push_back(second);
        });
    }

    // The connection the page's summary card says it shows, waited for until it is
    // `expected`; what it said last.
    std::string shownConnection(const std::string& expected) const {
        std::string shown;
        WindowAtHand::waitUntil(
            [&] {
                for (const Accessible& item : desktop_->onScreen()) {
                    if (item.name.starts_with(kCard)) {
                        const std::string rest = item.name.substr(kCard.size());
                        shown = rest.substr(0, rest.find(". "));
                        return shown == expected;
                    }
                }
                shown.clear();
                return false;
            },
            WindowAtHand::lookLimit);
        return shown;
    }

    // The page's list of the connections, which is read out by the one it shows.
    std::optional<Accessible> picker() const {
        return desktop_->waitForOne(
            [](const Accessible& item) {
                return item.role == "combo box" && (item.name == kFirst || item.name == kSecond);
            },
            WindowAtHand::lookLimit);
    }

    // The page's card and its list both show `label`, and still do a moment later (a pick
    // that a redraw of the page undid would read right first and wrong after); the screen
    // kept as `shot`.
    void showsAndKeeps(const std::string& label, const std::string& shot) {
        for (int look = 0; look < 2; ++look) {
            EXPECT_EQ(shownConnection(label), label) << desktop_->describe();
            const std::optional<Accessible> list = picker();
            ASSERT_TRUE(list) << desktop_->describe();
            EXPECT_EQ(list->name, label);
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        shoot("connections-" + shot + "-" + size());
    }

    // The sidebar's row of the connection named `label`, clicked.
    void clickRow(const std::string& label) {
        at_->clickOnStarting("push button", label + ", GitHub, ");
    }

    // The page's list of connections opened with a click and read at leisure, the pointer
    // going over its entries, and `label` picked in it with the mouse. Meanwhile another
    // process of the owner's rewrites the document, which the page follows at the window's
    // next look: the list the owner holds open stays open under it.
    void pickInTheList(const std::string& label, const std::string& shot) {
        const std::optional<Accessible> list = picker();
        ASSERT_TRUE(list) << desktop_->describe();
        hands_->click(*list);
        const Accessible entry = at_->reach("list item", label);
        MetadataStore(installed_.metadata(), 30).update([](QuorvaneMetadata& document) {
            document.projects[0].name += " again";
        });
        std::this_thread::sleep_for(std::chrono::seconds(7));
        hands_->point(entry.x + 5, entry.y + 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        hands_->point(entry.x + 30, entry.centreY());
        shoot("connections-" + shot + "-open-" + size());
        hands_->click(entry);
    }

    // Whether the Services reminders name octo-org as needing attention.
    bool remindersNameIt() const {
        for (const Accessible& item : desktop_->onScreen()) {
            if (item.name.starts_with("octo-org needs attention: ")) {
                return true;
            }
        }
        return false;
    }
};

// The sidebar and the page's list each a walk of its own, so that each runs in a group of its
// own: together they held most of a group's time on a slow machine.
TEST_P(WindowOnDisplayConnections, TheRowClickedShowsThatConnection) {
    seedTwoGitHubs();
    choosePassphrase();
    open(GetParam(), true, true);
    walk("connections-" + size(), [&] {
        at_->clickOn("push button", "Services mode");
        // From the sidebar, each row in turn, and the second twice from the first.
        for (const std::string& label : {kSecond, kFirst, kSecond, kFirst, kSecond}) {
            SCOPED_TRACE(label);
            clickRow(label);
            showsAndKeeps(label, label == kFirst ? "row-first" : "row-second");
            ASSERT_FALSE(HasFailure());
        }
    });
}

TEST_P(WindowOnDisplayConnections, TheListsPickShowsThatConnection) {
    seedTwoGitHubs();
    choosePassphrase();
    open(GetParam(), true, true);
    walk("connections-list-" + size(), [&] {
        // The page of the second, as the sidebar's rows leave it.
        at_->clickOn("push button", "Services mode");
        clickRow(kSecond);
        ASSERT_EQ(shownConnection(kSecond), kSecond) << desktop_->describe();
        // On the page, the mouse in its own list: one way, then back.
        for (const std::string& label : {kFirst, kSecond}) {
            SCOPED_TRACE(label);
            const std::string shot = label == kFirst ? "list-first" : "list-second";
            pickInTheList(label, shot);
            ASSERT_FALSE(HasFatalFailure());
            showsAndKeeps(label, shot);
            ASSERT_FALSE(HasFailure());
        }
        // The keyboard on the open list does what the mouse does.
        const std::optional<Accessible> list = picker();
        ASSERT_TRUE(list) << desktop_->describe();
        hands_->click(*list);
        at_->reach("list item", kFirst);
        hands_->key("Up Return");
        showsAndKeeps(kFirst, "list-keyboard");
    });
}

// A connection verified before Quorvane kept its own record of it: the reminders name it, the
// owner verifies it from there and reads the passphrase prompt a while (the window's looks at
// its activity go on), and the reminders' sentence changes as the verification returns: within
// moments of GitHub's stand-in answering, not at a later look of the window's.
TEST_P(WindowOnDisplayConnections, TheRemindersSayWhatAVerificationCameToAsItReturns) {
    apptest::saveOwnersValue(installed_, kPassphrase, "quorvane.item.github", kToken);
    ASSERT_FALSE(HasFatalFailure());
    seedVerifiedGitHub();
    // What the earlier release kept of its verification: the credential's record alone.
    apptest::recordOwnersEarlierVerifications(installed_, MetadataStore(installed_.metadata(), 30).load(),
                                              "quorvane.item.github", kToken);
    server_.setHandler([](const std::string& request) { return gitHubUser(request, true); });
    open(GetParam(), true, true);
    walk("connections-reminders-" + size(), [&] {
        at_->clickOn("push button", "Services mode");
        at_->reachStarting("label", "octo-org needs attention: ");
        shoot("connections-reminders-before-" + size());
        at_->clickOn("push button", "Verify again");
        at_->reach("text", "Quorvane passphrase:");
        std::this_thread::sleep_for(std::chrono::seconds(6));
        at_->typeInto("Quorvane passphrase:", kPassphrase);
        const std::size_t asked = server_.requests().size();
        at_->clickOn("push button", "OK");
        std::optional<std::chrono::steady_clock::time_point> answered;
        // The window changed after the look before this one began and before this one
        // ended: the look that saw it is counted from when it began, since what a look
        // takes (reading the screen reader's whole tree, seconds on a busy machine) is the
        // test's time, not the window's.
        std::chrono::steady_clock::time_point lookBegan;
        const bool changed = WindowAtHand::waitUntil(
            [&] {
                lookBegan = std::chrono::steady_clock::now();
                if (!answered && server_.requests().size() > asked) {
                    answered = lookBegan;
                }
                return answered && !remindersNameIt();
            },
            std::chrono::seconds(60));
        const auto seen = lookBegan;
        ASSERT_TRUE(changed) << desktop_->describe();
        EXPECT_LT(seen - *answered, std::chrono::milliseconds(2500))
            << std::chrono::duration_cast<std::chrono::milliseconds>(seen - *answered).count()
            << " ms after the stand-in answered";
        at_->reach("label", std::string(ServicesLandingContent::allSetSentence));
        shoot("connections-reminders-after-" + size());
    });
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowOnDisplayConnections,
                         ::testing::Values("1024x640x24", "1440x900x24"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param.substr(0, info.param.rfind('x'));
                         });

}  // namespace connections
}  // namespace window_on_display_tests
}  // namespace quorvane
