/*
 * Drives a RailFooterBar inside a real QMainWindow on the offscreen platform and checks what it
 * shows, what it asks for and in which order. The harness hands the footer callbacks that only
 * append a word to a list, and replaces its timer with a queue, so a test sees a delay as a number
 * and decides itself when the delay ends. A typical test clicks a button, checks that nothing has
 * happened yet, runs the held pauses and then compares the recorded words. The QApplication has to
 * exist before a widget is built, which is why the tests call offscreenApplication() before they
 * make a harness.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/shell/RailFooter.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "Support/PaintCount.hpp"

namespace quorvane {
namespace rail_footer_bar_tests {

using approvaltest::offscreenApplication;

// The footer's pauses, held instead of waited for: each is run when the test says.
struct Pauses {
    // Delay in milliseconds and the action to run after it, in the order the footer asked for
    // them.
    std::vector<std::pair<int, std::function<void()>>> pending;
    void runAll() {
        // The list is moved out before anything runs, because an action may ask for another pause,
        // and appending to the vector being walked would invalidate the loop. A pause asked for
        // during this call therefore stays pending until the next runAll. The clear() that follows
        // is needed since a moved-from vector is only guaranteed to be valid, not empty.
        auto now = std::move(pending);
        pending.clear();
        // The delay plays no part here: actions run in the order they were queued, even if a later
        // one has the shorter delay. Tests that care about the length read pendingDelays() before
        // calling this.
        for (auto& [milliseconds, action] : now) {
            action();
        }
    }
};

// The footer's callbacks capture this, so a harness has to stay where it was built. The order of
// the members matters too: window is declared after pauses, handlers and calls, so it is destroyed
// before them, and a callback that fires while the widgets are torn down still finds those lists
// alive.
struct Harness {
    Pauses pauses;
    // Filled by a test after construction where it needs lock handlers; left empty, it stands for
    // a window in which nobody holds anything to lock.
    std::vector<RailFooterBar::LockHandler> handlers;
    std::vector<std::string> calls;
    QMainWindow window;
    SheetHost* sheets = nullptr;
    // Owned by the window once setCentralWidget has taken it, so it is never deleted here.
    RailFooterBar* footer = nullptr;

    Harness() {
        window.resize(900, 700);
        sheets = new SheetHost(&window);
        RailFooterBar::Inputs inputs;
        // Returns a copy of the list as it is at the moment of the call, so handlers that a test
        // adds after the footer was built are still found.
        inputs.lockHandlers = [this] { return handlers; };
        inputs.openSettings = [this](SettingsSection section) {
            // The section is recorded with its raw value, so opening the mcp section leaves
            // "settings:mcp" in calls and a test can tell one section from another.
            calls.push_back("settings:" + std::string(section.rawValue()));
        };
        inputs.showWhatsNew = [this] { calls.push_back("whatsNew"); };
        inputs.showShortcuts = [this] { calls.push_back("shortcuts"); };
        inputs.signOut = [this] { calls.push_back("signOut"); };
        inputs.shown = [this] { calls.push_back("shown"); };
        inputs.sheets = sheets;
        // Stands in for a timer: the action is stored with its delay and runs only when the test
        // calls runAll().
        inputs.after = [this](int milliseconds, std::function<void()> action) {
            pauses.pending.emplace_back(milliseconds, std::move(action));
        };
        // The inputs are moved into the footer, so everything has to be set on them before this
        // line.
        footer = new RailFooterBar(std::move(inputs));
        window.setCentralWidget(footer);
        // Showing the window shows the footer, which records "shown" before the constructor
        // returns. A new harness therefore starts with one entry in calls, and a test that
        // compares the whole list has to clear it first or count that entry in.
        window.show();
    }
    // Copies out the delays alone and runs nothing, so one comparison checks both how many pauses
    // were asked for and how long they are.
    std::vector<int> pendingDelays() const {
        std::vector<int> delays;
        for (const auto& pending : pauses.pending) {
            delays.push_back(pending.first);
        }
        return delays;
    }
};

TEST(RailFooterBar, WithNoLockHandlerAClickFlashesTheClosedLockForOnePointTwoSeconds) {
    offscreenApplication();
    Harness harness;
    EXPECT_EQ(harness.footer->lockButton()->accessibleName(),
              QStringLiteral("Lock: forget cached grant secrets"));
    EXPECT_EQ(apptest::shownToolTip(harness.footer->lockButton()),
              QStringLiteral("Lock: forget every cached grant secret on this computer"));
    // With no handler to wait for, the flash starts within the click itself; no event loop has to
    // turn before the next line checks it.
    QTest::mouseClick(harness.footer->lockButton(), Qt::LeftButton);
    EXPECT_TRUE(harness.footer->lockedFlash());
    EXPECT_EQ(harness.footer->lockButton()->property("symbol").toString(),
              QStringLiteral("lock.fill"));
    // Exactly one pause is held, and running it is what ends the flash: the symbol goes from
    // lock.fill back to lock.
    EXPECT_EQ(harness.pendingDelays(), std::vector<int>{1200});
    harness.pauses.runAll();
    EXPECT_FALSE(harness.footer->lockedFlash());
    EXPECT_EQ(harness.footer->lockButton()->property("symbol").toString(), QStringLiteral("lock"));
}

TEST(RailFooterBar, AwaitsEveryHandlerInOrderAndFlashesOnlyWhenAllConfirmed) {
    offscreenApplication();
    // A refusal does not cut the round short. With the answers true, false, true the third handler
    // is still started after the second said no, so started ends at 3, yet no flash follows and no
    // pause is queued.
    const struct {
        std::vector<bool> answers;
        bool flashes;
    } cases[] = {
        {{true, false, true}, false},
        {{true, true, true}, true},
        {{false}, false},
    };
    for (const auto& test : cases) {
        Harness harness;
        std::vector<int> started;
        std::vector<std::function<void(bool)>> answers;
        for (std::size_t index = 0; index < test.answers.size(); ++index) {
            // The handler keeps done instead of calling it, which leaves the footer waiting until
            // the test answers. The index is captured by value because the loop variable changes,
            // while both vectors are captured by reference so that the test sees what was added.
            harness.handlers.push_back([&started, &answers, index](std::function<void(bool)> done) {
                started.push_back(static_cast<int>(index));
                answers.push_back(std::move(done));
            });
        }
        QTest::mouseClick(harness.footer->lockButton(), Qt::LeftButton);
        // One at a time: the next starts only once the one before answered.
        for (std::size_t index = 0; index < test.answers.size(); ++index) {
            // Both vectors grow together, so this check also guarantees that answers[index]
            // exists. A handler started too early would make the size larger than index + 1, one
            // that was never started would make it smaller.
            ASSERT_EQ(started.size(), index + 1);
            answers[index](test.answers[index]);
        }
        EXPECT_EQ(started.size(), test.answers.size());
        EXPECT_EQ(harness.footer->lockedFlash(), test.flashes);
        EXPECT_EQ(harness.pendingDelays().size(), test.flashes ? 1u : 0u);
    }
}

TEST(RailFooterBar, TheAvatarHelpAndLabelFollowTheLinkedAddress) {
    offscreenApplication();
    // An address gives its first character in upper case, so alice becomes A, while a digit such
    // as 7 stands as it is. Without an address there is no initial, and the texts fall back to the
    // plain "Account" forms.
    const struct {
        std::optional<std::string> email;
        std::optional<QString> initial;
        QString help;
        QString label;
    } cases[] = {
        {"alice@example.com", QStringLiteral("A"), QStringLiteral("alice@example.com"),
         QStringLiteral("Account menu, alice@example.com")},
        {"7seas@example.com", QStringLiteral("7"), QStringLiteral("7seas@example.com"),
         QStringLiteral("Account menu, 7seas@example.com")},
        {std::nullopt, std::nullopt, QStringLiteral("Account"), QStringLiteral("Account menu")},
    };
    for (const auto& test : cases) {
        Harness harness;
        // Set before the menu is opened, since the menu's address line and its log-out row are
        // checked against this address.
        harness.footer->setLinkedEmail(test.email);
        EXPECT_EQ(RailFooterBar::initial(test.email), test.initial);
        EXPECT_EQ(apptest::shownToolTip(harness.footer->profileButton()), test.help);
        EXPECT_EQ(harness.footer->profileButton()->accessibleName(), test.label);
        // The hint names the rows the menu will hold: Log out only for a signed-in computer.
        EXPECT_EQ(harness.footer->profileButton()->accessibleDescription(),
                  test.email ? QStringLiteral("Opens Settings, Theme, Support, What's new, "
                                              "Keyboard shortcuts and Log out")
                             : QStringLiteral("Opens Settings, Theme, Support, What's new and "
                                              "Keyboard shortcuts"));
        QTest::mouseClick(harness.footer->profileButton(), Qt::LeftButton);
        // Has to stop the test when it fails, because the lines below look for children inside the
        // menu.
        ASSERT_TRUE(harness.footer->menuOpen());
        auto* address =
            harness.footer->menu()->findChild<QLabel*>(QStringLiteral("profileMenu.address"));
        ASSERT_NE(address, nullptr);
        EXPECT_EQ(address->accessibleName(), test.email ? QString::fromStdString(*test.email)
                                                        : QStringLiteral("Not signed in"));
        // Only a signed-in computer is offered a log-out.
        EXPECT_EQ(harness.footer->menu()->findChild<QAbstractButton*>(
                      QStringLiteral("profileMenu.logOut")) != nullptr,
                  test.email.has_value());
    }
    // An empty address gives no initial: the avatar shows the person symbol.
    EXPECT_EQ(RailFooterBar::initial(std::string()), std::nullopt);
}

// The account model tells the footer the address whenever it reads the account, as when a
// dialog opens over the window; the same address is nothing to draw again.
TEST(RailFooterBar, TheSameAddressAgainDrawsNothingAndAnotherRedrawsTheAvatar) {
    offscreenApplication();
    Harness harness;
    harness.footer->setLinkedEmail(std::string("alice@example.com"));
    // The button paints when the window first appears and again for the address just set. Those
    // paints have to be over before counting starts, or they would be taken for the result of the
    // second call.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness.window));
    QTest::qWait(50);
    ::quorvane::testing::PaintCount counted;
    // An event filter sees the button's events before the button does, so paints can be counted
    // without changing the widget.
    harness.footer->profileButton()->installEventFilter(&counted);
    harness.footer->setLinkedEmail(std::string("alice@example.com"));
    // A widget's update() only schedules a paint for the event loop. Without letting the loop run,
    // the count would be zero even if the footer had asked for a redraw.
    QTest::qWait(50);
    EXPECT_EQ(counted.paints, 0);
    harness.footer->setLinkedEmail(std::string("bob@example.com"));
    QTest::qWait(50);
    // The count is exact: one new address may cost one paint of the button and no more.
    EXPECT_EQ(counted.paints, 1);
    // The counter is declared after the harness and is destroyed before it, while the button still
    // exists, so it is taken off the button first.
    harness.footer->profileButton()->removeEventFilter(&counted);
}

TEST(RailFooterBar, TheMenuListsSevenRowsAndEachChoiceActsAfterThePause) {
    offscreenApplication();
    // The raw values are more than labels: the menu names its rows after them, so settings is
    // found as profileMenu.settings. Renaming one breaks the lookups below as well as this list.
    std::vector<std::string> raw;
    for (ProfileMenuItem item : ProfileMenuItems::all) {
        raw.emplace_back(ProfileMenuItems::rawValue(item));
        EXPECT_EQ(ProfileMenuItems::fromRawValue(raw.back()), item);
    }
    EXPECT_EQ(raw, (std::vector<std::string>{"settings", "theme", "support", "browserExtension",
                                             "whatsNew", "shortcuts", "logOut"}));
    // Reading a raw value back is exact about case: logOut is known, LogOut is not.
    EXPECT_EQ(ProfileMenuItems::fromRawValue("LogOut"), std::nullopt);

    // Log out is missing from this table because it asks for confirmation before it acts; the next
    // test covers it. Settings, Theme and Support all open the settings, each at a section of its
    // own.
    const struct {
        ProfileMenuItem item;
        std::vector<std::string> calls;
    } cases[] = {
        {ProfileMenuItem::settings, {"settings:mcp"}},
        {ProfileMenuItem::theme, {"settings:appearance"}},
        {ProfileMenuItem::support, {"settings:support"}},
        {ProfileMenuItem::browserExtension, {}},
        {ProfileMenuItem::whatsNew, {"whatsNew"}},
        {ProfileMenuItem::shortcuts, {"shortcuts"}},
    };
    for (const auto& test : cases) {
        Harness harness;
        // Drops the "shown" entry left by the constructor, so that an empty list below means no
        // choice has acted.
        harness.calls.clear();
        QTest::mouseClick(harness.footer->profileButton(), Qt::LeftButton);
        ASSERT_TRUE(harness.footer->menuOpen());
        auto* row = harness.footer->menu()->findChild<QAbstractButton*>(
            QStringLiteral("profileMenu.") +
            QString::fromLatin1(ProfileMenuItems::rawValue(test.item).data()));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->isEnabled(), test.item != ProfileMenuItem::browserExtension);
        // A click on a disabled button does nothing, so the choice is made directly on the footer.
        // It goes the same way as the others, closing the menu and taking the pause, but records
        // no call when the pause ends.
        if (test.item == ProfileMenuItem::browserExtension) {
            EXPECT_EQ(row->accessibleName(), QStringLiteral("Browser extension, Coming soon"));
            harness.footer->choose(test.item);  // the disabled row, chosen anyway
        } else {
            QTest::mouseClick(row, Qt::LeftButton);
        }
        EXPECT_FALSE(harness.footer->menuOpen());
        EXPECT_TRUE(harness.calls.empty());  // nothing before the pause
        // The pause is held from the moment of the choice, when the menu is already closed; the
        // action runs only through runAll().
        EXPECT_EQ(harness.pendingDelays(), std::vector<int>{180});
        harness.pauses.runAll();
        EXPECT_EQ(harness.calls, test.calls);
    }
}

TEST(RailFooterBar, LogOutAsksFirstAndOnlyTheDestructiveButtonSignsOut) {
    offscreenApplication();
    for (const bool signOut : {false, true}) {
        Harness harness;
        harness.calls.clear();
        // The choice is made without opening the menu. The question, like any other choice, waits
        // for the pause, so it is not up until runAll() has run.
        harness.footer->choose(ProfileMenuItem::logOut);
        EXPECT_FALSE(harness.footer->confirmingSignOut());
        harness.pauses.runAll();
        ASSERT_TRUE(harness.footer->confirmingSignOut());
        QWidget* card = harness.sheets->currentSheet();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("railFooter.signOutConfirmation.title"))
                      ->text(),
                  QStringLiteral("Sign this computer out?"));
        EXPECT_EQ(
            card->findChild<QLabel*>(QStringLiteral("railFooter.signOutConfirmation.message"))
                ->text(),
            QStringLiteral("Signing out clears this computer's device session and returns Quorvane to "
                           "its sign-in screen. The vault, projects and provider keys on this "
                           "computer stay."));
        // Putting up the question must not sign out by itself; that takes the click below.
        EXPECT_TRUE(harness.calls.empty());
        auto* button = card->findChild<QAbstractButton*>(
            signOut ? QStringLiteral("railFooter.signOutConfirmation.signOut")
                    : QStringLiteral("railFooter.signOutConfirmation.stay"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        // Lets events posted by the click be handled before the sheet is checked.
        QCoreApplication::processEvents();
        // Either button takes the sheet down. What differs is the record: "signOut" after the
        // destructive button, nothing after the one that stays.
        EXPECT_FALSE(harness.sheets->isPresenting());
        EXPECT_EQ(harness.calls,
                  signOut ? std::vector<std::string>{"signOut"} : std::vector<std::string>{});
    }
}

TEST(RailFooterBar, TheProfileButtonTogglesTheMenuAndEscapeClosesIt) {
    offscreenApplication();
    Harness harness;
    QTest::mouseClick(harness.footer->profileButton(), Qt::LeftButton);
    ASSERT_TRUE(harness.footer->menuOpen());
    // The menu opens above the button.
    EXPECT_LE(harness.footer->menu()->geometry().bottom(),
              harness.footer->profileButton()->mapToGlobal(QPoint(0, 0)).y());
    QTest::keyClick(harness.footer->menu(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(harness.footer->menuOpen());
    // The single entry is the "shown" from the constructor, so closing with Escape counted as no
    // choice and called nothing.
    EXPECT_TRUE(harness.calls.size() == 1 && harness.calls.front() == "shown");  // no choice
    // A click after Escape opens the menu again, which shows that the footer noticed the closing
    // and does not take this click as the second half of a toggle.
    QTest::mouseClick(harness.footer->profileButton(), Qt::LeftButton);
    EXPECT_TRUE(harness.footer->menuOpen());
}

// The menu is reached without the pointer: it opens on its first row, the arrow keys move
// over the rows that can be chosen (wrapping, and past the disabled one), and Return or
// Space chooses.
TEST(RailFooterBar, TheKeyboardMovesOverTheMenusRowsAndChoosesOne) {
    offscreenApplication();
    // Three times Down from Settings goes to Theme, Support and What's new. Up from Settings wraps
    // to the last row, which is Keyboard shortcuts because no address is set and so there is no
    // Log out. Return, Enter and Space each choose.
    const struct {
        std::vector<Qt::Key> keys;
        std::vector<std::string> calls;
    } cases[] = {
        {{Qt::Key_Return}, {"settings:mcp"}},
        {{Qt::Key_Down, Qt::Key_Space}, {"settings:appearance"}},
        // Support, then past the browser extension, which is not available yet.
        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter}, {"whatsNew"}},
        {{Qt::Key_Up, Qt::Key_Return}, {"shortcuts"}},
    };
    for (const auto& test : cases) {
        Harness harness;
        QTest::mouseClick(harness.footer->profileButton(), Qt::LeftButton);
        ASSERT_TRUE(harness.footer->menuOpen());
        harness.calls.clear();
        // Each key goes where a keyboard sends it: to the row that has the focus.
        for (const Qt::Key key : test.keys) {
            QWidget* menu = harness.footer->menu();
            // Asked again for each key, since an arrow key moves the focus to another row.
            // QWidget::focusWidget() gives the child that last took the focus within the menu, and
            // if there is none the key goes to the menu itself.
            QWidget* focused = menu->focusWidget();
            QTest::keyClick(focused != nullptr ? focused : menu, key);
        }
        // The last key in each list is the one that chooses, so by now the menu is closed and the
        // action waits in the held pauses.
        EXPECT_FALSE(harness.footer->menuOpen());
        harness.pauses.runAll();
        EXPECT_EQ(harness.calls, test.calls);
    }
}

TEST(RailFooterBar, TellsTheWindowEachTimeItIsShown) {
    offscreenApplication();
    Harness harness;
    // This first call comes from window.show() in the harness; hiding and showing the footer alone
    // then adds the second.
    EXPECT_EQ(std::count(harness.calls.begin(), harness.calls.end(), "shown"), 1);
    harness.footer->hide();
    harness.footer->show();
    EXPECT_EQ(std::count(harness.calls.begin(), harness.calls.end(), "shown"), 2);
}

}  // namespace rail_footer_bar_tests
}  // namespace quorvane
