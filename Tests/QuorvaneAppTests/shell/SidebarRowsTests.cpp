/*
 * Checks the building blocks of the sidebar on their own, without a model or store: rows with
 * their action menu and status pulse, section headers, and page rows with their disclosure button.
 * Widgets are given plain fields or states and then read back through their accessible names,
 * object names, sizes and animation state. Tests that show widgets first create the offscreen
 * application, and those about the pulse also pin the reduced-motion setting so that the desktop's
 * own choice cannot decide the result.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QMenu>
#include <QRectF>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/ReduceMotion.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/shell/SidebarRows.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"

namespace quorvane {
namespace sidebar_rows_tests {

using shell::SidebarActionMenu;
using shell::SidebarPageRow;
using shell::SidebarRow;
using shell::SidebarRowFields;
using shell::SidebarSection;
namespace SidebarPages = shell::SidebarPages;

// Everything but the title keeps its default, so a test sets just the fields it is about.
SidebarRowFields fields(QString title) {
    SidebarRowFields made;
    made.title = std::move(title);
    return made;
}

// Asks the accessibility interface, so the tests check what a screen reader would be told and not
// a private flag. A widget without an interface counts as not selected.
bool selectedState(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr && face->state().selected;
}

// Reduce motion as the desktop would say it, for one test.
struct PinnedMotion {
    // The pin is static and outlives any one widget, so it is lifted in the destructor, even when
    // a failed assertion leaves the test early. The destructor clears the pin outright and does
    // not bring back an earlier one, so these objects should not be nested.
    explicit PinnedMotion(bool reduced) { desktop::ReduceMotion::pin(reduced); }
    ~PinnedMotion() { desktop::ReduceMotion::pin(std::nullopt); }
};

TEST(SidebarRow, IsSpokenAsItsTitleSubtitleCountedNounAndStatusJoinedByCommas) {
    // An absent optional drops its part along with the comma. A noun without a count adds nothing:
    // the "laptop" case passes grants and is still spoken as "Hosting, laptop, Active".
    struct Case {
        std::optional<QString> subtitle;
        std::optional<std::int64_t> count;
        std::optional<QString> status;
        std::optional<shell::CountNoun> noun;
        QString spoken;
    };
    // Singular and plural are given separately, and just a count of exactly 1 takes the singular;
    // 0 reads "0 grants".
    const shell::CountNoun grants{QStringLiteral("grant"), QStringLiteral("grants")};
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Hosting"},
        // A row that names no noun counts services, as the services categories do.
        {std::nullopt, 2, QStringLiteral("10m left"), std::nullopt, "Hosting, 2 services, 10m left"},
        {std::nullopt, 1, std::nullopt, std::nullopt, "Hosting, 1 service"},
        {std::nullopt, 0, std::nullopt, std::nullopt, "Hosting, 0 services"},
        {std::nullopt, 12, std::nullopt, std::nullopt, "Hosting, 12 services"},
        {std::nullopt, 1, std::nullopt, grants, "Hosting, 1 grant"},
        {std::nullopt, 0, std::nullopt, grants, "Hosting, 0 grants"},
        {std::nullopt, 3, QStringLiteral("4m left"), grants, "Hosting, 3 grants, 4m left"},
        {QStringLiteral("laptop"), std::nullopt, QStringLiteral("Active"), grants,
         "Hosting, laptop, Active"},
        // A present but empty part still takes its place.
        {QString(), std::nullopt, QString(), std::nullopt, "Hosting, , "},
    };
    for (const Case& test : cases) {
        SidebarRowFields row = fields(QStringLiteral("Hosting"));
        row.subtitle = test.subtitle;
        row.count = test.count;
        row.statusLabel = test.status;
        // The field is left alone when the case names no noun, so the row's own default is what
        // gets tested.
        if (test.noun) {
            row.countNoun = *test.noun;
        }
        EXPECT_EQ(row.accessibilityText(), test.spoken);
        // The focus identifier is built from the spoken text, so it changes whenever a spoken part
        // does.
        EXPECT_EQ(row.focusIdentifier(), QStringLiteral("sidebar.") + test.spoken);
    }
}

TEST(SidebarRow, TheButtonCarriesTheSpokenTextAndANewFocusIdentifierWhenItsCountChanges) {
    approvaltest::offscreenApplication();
    SidebarRowFields initial = fields(QStringLiteral("Activity"));
    initial.count = 40;
    initial.countNoun = {QStringLiteral("event"), QStringLiteral("events")};
    // Subtitle and status hold the same words on purpose: both are spoken, and a repeated part is
    // not merged.
    initial.subtitle = QStringLiteral("1 waiting");
    initial.statusLabel = QStringLiteral("1 waiting");
    SidebarRow row(initial);
    row.resize(240, 28);
    row.show();
    EXPECT_EQ(row.button()->accessibleName(), "Activity, 1 waiting, 40 events, 1 waiting");
    EXPECT_EQ(row.button()->objectName(), "sidebar.Activity, 1 waiting, 40 events, 1 waiting");
    EXPECT_FALSE(selectedState(row.button()));

    SidebarRowFields later = initial;
    later.count = 41;
    later.selected = true;
    // Updates the existing row in place. The count moves from 40 to 41, so the button's object
    // name changes with it, and code that looks a button up by that name must use the new one.
    row.setFields(later);
    EXPECT_EQ(row.button()->objectName(), "sidebar.Activity, 1 waiting, 41 events, 1 waiting");
    EXPECT_TRUE(selectedState(row.button()));
}

TEST(SidebarRow, ClickAndItsOneMenuItemBothRunTheActionAndNoMenuIsLeftWithoutActions) {
    approvaltest::offscreenApplication();
    // Counts runs over the four routes to the same action: trigger() and a click make 2, then the
    // context menu and the ellipsis menu bring it to 4.
    int runs = 0;
    SidebarRowFields withMenu = fields(QStringLiteral("MCP setup"));
    withMenu.showsActions = true;
    withMenu.action = [&runs] { ++runs; };
    SidebarRow row(withMenu);
    row.resize(240, 28);
    row.show();
    ASSERT_NE(row.actionMenu(), nullptr);
    EXPECT_EQ(row.actionMenu()->accessibleName(), "Actions for MCP setup");
    ASSERT_EQ(row.actionMenu()->actions().size(), 1u);
    EXPECT_EQ(row.actionMenu()->actions()[0].label, "Open MCP setup");
    EXPECT_EQ(row.actionMenu()->size(), QSize(24, 28));
    EXPECT_TRUE(row.actionMenu()->trigger(QStringLiteral("Open MCP setup")));
    apptest::click(row.button());
    EXPECT_EQ(runs, 2);
    // The same item is the row's context menu and the ellipsis button's menu.
    Q_EMIT row.button()->customContextMenuRequested(QPoint(4, 4));
    apptest::click(row.actionMenu());
    // Both menus are descendants of the row, so two of them here means each route opened its own.
    const QList<QMenu*> menus = row.findChildren<QMenu*>();
    ASSERT_EQ(menus.size(), 2);
    for (QMenu* menu : menus) {
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text(), "Open MCP setup");
        menu->actions()[0]->trigger();
        menu->close();
    }
    EXPECT_EQ(runs, 4);

    // The action itself is still set; turning off showsActions alone takes the menu button away.
    SidebarRowFields plain = withMenu;
    plain.showsActions = false;
    row.setFields(plain);
    EXPECT_EQ(row.actionMenu(), nullptr);
    // The button takes the whole row.
    QCoreApplication::processEvents();
    // The width is read after pending events have run, since the button may only take over the
    // freed space once the layout has been redone.
    EXPECT_EQ(row.button()->width(), row.width());
}

TEST(SidebarRow, ALongTitleIsCutToOneLineAndTheRowStaysTwentyEightTall) {
    approvaltest::offscreenApplication();
    // Two hundred wide letters cannot fit in 240 pixels, and the row is made taller than it needs,
    // so neither the text nor the spare height may stretch the button.
    SidebarRow row(fields(QString(200, QLatin1Char('W'))));
    row.resize(240, 60);
    row.show();
    EXPECT_EQ(row.button()->height(), SidebarRow::rowHeight);
    EXPECT_EQ(row.sizeHint().height(), SidebarRow::rowHeight);
}

TEST(SidebarRow, TheDotPulsesOnlyWithAColourAndWithoutReducedMotion) {
    approvaltest::offscreenApplication();
    {
        // Pulsing asked for without a colour: neither dot nor ring.
        PinnedMotion motion(false);
        SidebarRowFields noColour = fields(QStringLiteral("Pending"));
        noColour.statusPulses = true;
        SidebarRow row(noColour);
        row.show();
        EXPECT_FALSE(row.drawsPulseRing());
        EXPECT_FALSE(row.pulse());
    }
    {
        PinnedMotion motion(false);
        SidebarRowFields pulsing = fields(QStringLiteral("Pending"));
        pulsing.statusColor = kit::V::warning;
        pulsing.statusPulses = true;
        SidebarRow row(pulsing);
        // Before the row is shown the pulse has not started, and the ring has its resting look:
        // scale 1 and opacity 0.9.
        EXPECT_FALSE(row.pulse());
        EXPECT_EQ(row.ringScale(), 1.0);
        EXPECT_DOUBLE_EQ(row.ringOpacity(), 0.9);
        row.show();
        // The pulse runs only in an active window, so showing the row is not enough for the wait
        // below.
        row.activateWindow();
        EXPECT_TRUE(row.drawsPulseRing());
        EXPECT_TRUE(row.pulse());
        // The ring grows and fades as the pulse runs.
        ASSERT_TRUE(apptest::waitUntil([&] { return row.ringScale() > 1.3; }));
        EXPECT_LT(row.ringOpacity(), 0.9);
        EXPECT_LE(row.ringScale(), SidebarRow::pulseScale);
        // The ring reaches no further than the square its frames repaint.
        const qreal reach = 3 * SidebarRow::pulseScale + 0.75;
        EXPECT_TRUE(QRectF(row.ringArea()).contains(
            QRectF(11 - reach, row.button()->height() / 2.0 - reach, 2 * reach, 2 * reach)));
        // The repainted area must also stay small, under a quarter of the button's width, so that
        // a frame of the pulse does not redraw the whole row.
        EXPECT_LT(row.ringArea().width(), row.button()->width() / 4);
    }
    {
        // Reduced motion: a still dot; the phase is still set and changes nothing.
        PinnedMotion motion(true);
        SidebarRowFields still = fields(QStringLiteral("Pending"));
        still.statusColor = kit::V::warning;
        still.statusPulses = true;
        SidebarRow row(still);
        row.show();
        EXPECT_FALSE(row.drawsPulseRing());
        EXPECT_TRUE(row.pulse());
    }
}

TEST(SidebarRow, APulseRestsWhileItsWindowIsInactiveOrHiddenAndEndsAfterItsRuns) {
    approvaltest::offscreenApplication();
    PinnedMotion motion(false);
    SidebarRowFields pulsing = fields(QStringLiteral("Services"));
    pulsing.statusColor = kit::V::danger;
    pulsing.statusPulses = true;
    // In a window of its own, as the sidebar holds it.
    QWidget window;
    window.resize(240, 3 * SidebarRow::rowHeight);
    // The row is declared after its parent, so it is destroyed first and removes itself from the
    // window's children. In the other order the window would try to delete an object that lives on
    // the stack.
    SidebarRow row(pulsing, &window);
    row.setGeometry(0, 0, 210, SidebarRow::rowHeight);
    window.show();
    window.activateWindow();
    // Activation arrives through events, so the test waits for both the active window and the
    // running pulse before it takes the focus away.
    ASSERT_TRUE(apptest::waitUntil([&] { return row.isActiveWindow() && row.pulseRunning(); }));

    // Another window takes the focus: the ring rests at its still look.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(apptest::waitUntil([&] { return other.isActiveWindow(); }));
    EXPECT_FALSE(row.pulseRunning());
    EXPECT_EQ(row.ringScale(), 1.0);
    EXPECT_DOUBLE_EQ(row.ringOpacity(), 0.9);

    // Back in the active window it runs again; hidden (its section folded), it rests, and
    // shown again it runs.
    window.activateWindow();
    ASSERT_TRUE(apptest::waitUntil([&] { return row.isActiveWindow() && row.pulseRunning(); }));
    row.hide();
    // Hiding and showing act at once, with no events served in between, unlike the change of
    // active window above.
    EXPECT_FALSE(row.pulseRunning());
    row.show();
    EXPECT_TRUE(row.pulseRunning());

    // A refresh with the same pulsing fields keeps the run it is in; the run ends by itself
    // after its turns, and a refresh does not start another.
    row.setFields(pulsing);
    EXPECT_TRUE(row.pulseRunning());
    // The limit is derived from the row's own constants, four times the product of runs and
    // length, so it still leaves room if either constant is changed.
    ASSERT_TRUE(apptest::waitUntil([&] { return !row.pulseRunning(); },
                                   std::chrono::milliseconds(4 * SidebarRow::pulseRuns *
                                                             SidebarRow::pulseMilliseconds)));
    // The run has ended but the fields still ask for a pulse. Setting them again is no change, so
    // the ring stays at rest; otherwise each refresh of the sidebar would start it anew.
    row.setFields(pulsing);
    EXPECT_FALSE(row.pulseRunning());
    EXPECT_EQ(row.ringScale(), 1.0);

    // A row that turns to pulsing starts a run.
    SidebarRowFields still = pulsing;
    still.statusPulses = false;
    // Switching the pulse off and on again is a real change from still to pulsing, and that is
    // what starts a new run.
    row.setFields(still);
    row.setFields(pulsing);
    EXPECT_TRUE(row.pulseRunning());
}

TEST(SidebarSection, TheHeaderDrawsCapitalsAndIsSpokenAsTheTitleAndItsCount) {
    approvaltest::offscreenApplication();
    struct Case {
        QString title;
        std::optional<std::int64_t> count;
        QString drawn;
        QString spoken;
    };
    // A count of 0 is spoken, while an absent count leaves the title alone. The drawn text is
    // upper case but the spoken one keeps its own case, and the ampersand is drawn as it stands,
    // not taken for a shortcut mark.
    const std::vector<Case> cases{
        {"Grants", 2, "GRANTS", "Grants, 2"},
        {"Grants", 0, "GRANTS", "Grants, 0"},
        {"Setup", std::nullopt, "SETUP", "Setup"},
        {"Activity & Approvals", std::nullopt, "ACTIVITY & APPROVALS", "Activity & Approvals"},
    };
    for (const Case& test : cases) {
        SidebarSection section(test.title, test.count);
        section.show();
        EXPECT_EQ(section.header()->drawnTitle(), test.drawn);
        // The lookup goes through the accessibility tree and must return the header itself, which
        // ties the spoken text to the widget that draws the capitals.
        EXPECT_EQ(apptest::find(&section, QAccessible::StaticText, test.spoken),
                  section.header())
            << test.spoken.toStdString();
    }
    SidebarSection section(QStringLiteral("Grants"), 2);
    // Taking the count away later gives the same result as never having had one: the comma goes
    // too.
    section.setCount(std::nullopt);
    EXPECT_EQ(section.header()->accessibleName(), "Grants");
}

TEST(SidebarPageRow, EachPageHasItsTitleLabelsAndFocusIdentifier) {
    struct Case {
        ShellPage page;
        QString title;
        std::string_view symbol;
        QString label;
        QString focus;
    };
    // The vault page is titled "Vaults", yet its focus identifier is "page.vault". The identifier
    // is therefore not derived from the title, and renaming a page on screen need not change it.
    const std::vector<Case> cases{
        {ShellPage::home, "Home", "house", "Home page", "page.home"},
        {ShellPage::services, "Services", "square.grid.2x2", "Services page", "page.services"},
        {ShellPage::projects, "Projects", "folder", "Projects page", "page.projects"},
        {ShellPage::vault, "Vaults", "lock", "Vaults page", "page.vault"},
        {ShellPage::agents, "Agents", "sparkles", "Agents page", "page.agents"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(SidebarPages::title(test.page), test.title);
        EXPECT_EQ(SidebarPages::symbol(test.page), test.symbol);
        EXPECT_EQ(SidebarPages::buttonLabel(test.page), test.label);
        EXPECT_EQ(SidebarPages::focusIdentifier(test.page), test.focus);
        // Home is the one page with no items to fold, so it alone has no disclosure.
        EXPECT_EQ(SidebarPages::hasDisclosure(test.page), test.page != ShellPage::home);
    }
    EXPECT_EQ(SidebarPages::itemsLabel(ShellPage::vault), "Vaults items");
    // The second argument says whether the items are collapsed now, and the label names what a
    // click would do: false gives "Collapse", true gives "Expand".
    EXPECT_EQ(SidebarPages::disclosureLabel(ShellPage::services, false), "Collapse Services");
    EXPECT_EQ(SidebarPages::disclosureLabel(ShellPage::services, true), "Expand Services");
}

TEST(SidebarPageRow, OnlyTheCurrentPagesDisclosureIsEnabledAndPointsDownWhileExpanded) {
    approvaltest::offscreenApplication();
    // Both page rows share these counters, but only the services row is clicked, so the totals at
    // the end belong to it.
    int opened = 0;
    int toggled = 0;
    SidebarPageRow home(ShellPage::home, [&] { ++opened; }, [&] { ++toggled; });
    EXPECT_EQ(home.disclosureButton(), nullptr);
    // The first argument says whether this is the current page, the second whether its items are
    // collapsed.
    home.setState(true, false);
    EXPECT_TRUE(selectedState(home.pageButton()));
    EXPECT_EQ(home.pageButton()->accessibleDescription(), "Open the default landing page");
    EXPECT_EQ(home.pageButton()->objectName(), "page.home");

    SidebarPageRow services(ShellPage::services, [&] { ++opened; }, [&] { ++toggled; });
    // The disclosure button takes the row's full height of 38 and a width of 28.
    services.resize(244, 38);
    services.show();
    QAbstractButton* disclosure = services.disclosureButton();
    ASSERT_NE(disclosure, nullptr);
    EXPECT_EQ(disclosure->size(), QSize(28, 38));
    EXPECT_EQ(disclosure->accessibleDescription(),
              "Show or hide sidebar items without changing the current page");
    // Not current: disabled and pointing right, whatever the collapsed set says.
    for (bool collapsed : {false, true}) {
        services.setState(false, collapsed);
        EXPECT_FALSE(disclosure->isEnabled());
        EXPECT_FALSE(SidebarPages::chevronPointsDown(false, collapsed));
        EXPECT_FALSE(selectedState(services.pageButton()));
    }
    // The chevron points down only when the page is current and not collapsed, so of the four
    // combinations this is the one that does.
    services.setState(true, false);
    EXPECT_TRUE(disclosure->isEnabled());
    EXPECT_TRUE(SidebarPages::chevronPointsDown(true, false));
    EXPECT_EQ(disclosure->accessibleName(), "Collapse Services");
    services.setState(true, true);
    EXPECT_FALSE(SidebarPages::chevronPointsDown(true, true));
    EXPECT_EQ(disclosure->accessibleName(), "Expand Services");

    // The page is current at this point, so the disclosure is enabled and accepts the click. One
    // click on each button must raise its own counter alone: folding the items does not open the
    // page, and opening the page does not fold them.
    apptest::click(disclosure);
    apptest::click(services.pageButton());
    EXPECT_EQ(toggled, 1);
    EXPECT_EQ(opened, 1);
}

}  // namespace sidebar_rows_tests
}  // namespace quorvane
