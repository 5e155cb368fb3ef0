/*
 * Builds command header bars, search fields and their layout geometry, then checks them through
 * painted pixels, accessible names and simulated input. The geometry functions are checked with
 * plain numbers first; the later tests click, type and resize real widgets and count the callbacks
 * that come back. A navigation toggle reaches a bar either directly or through the window that
 * holds it, and takes room from the search field while present. Widgets need the offscreen
 * application, so the fixture starts it before each test body runs.
 */
#include <gtest/gtest.h>
#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "QuorvaneWindow/kit/V1PageHeader.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane::kit {
namespace pageheadertests {

class PageHeader : public ::testing::Test {
  protected:
    // Qt aborts when a widget is constructed without an application object, so this has to run
    // before a test body builds its first bar.
    void SetUp() override { approvaltest::offscreenApplication(); }
};

// Draws the widget into a picture of its own size, so a widget coordinate is also a pixel
// coordinate. Passing DrawChildren alone leaves out the window background that render() fills in
// by default; whatever the widget does not paint stays transparent. The fill comes first because a
// new QImage holds uninitialised pixels.
QImage paintedAlone(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The defaults give a bar with no back link and no submit action. The action widget list is empty
// here, so bars from this helper differ just in title, back link and callbacks. The caller owns
// the result until it calls release() to hand it to a layout's window.
std::unique_ptr<V1CommandHeader> header(const QString& title,
                                        std::optional<QString> backTitle = std::nullopt,
                                        std::function<void()> onBack = {},
                                        std::function<void()> onSubmit = {}) {
    return std::make_unique<V1CommandHeader>(title, std::move(backTitle), std::move(onBack),
                                             QStringLiteral("Search the vault"),
                                             std::move(onSubmit), std::vector<QWidget*>{});
}

TEST_F(PageHeader, TheSearchFieldGivesWayToItsMinimumAndNoFurther) {
    // The flag says whether the navigation button is present: with it the field may shrink
    // further, to 120 instead of 180, which makes up for the room the button takes.
    EXPECT_EQ(searchFieldMinimumWidth(false), 180);
    EXPECT_EQ(searchFieldMinimumWidth(true), 120);

    // Inputs come first, then expected positions. The sums are written out as side margin 20,
    // leading width, gap 24, field, gap 24, so a failing number can be traced to its part. The gap
    // after the leading group stays even when that group is 0 wide.
    struct Case {
        qreal width, leading, actions;
        bool toggle;
        qreal searchX, searchWidth, actionsX;
    };
    // For 1200 the room for the field is 1200 - 40 - 100 - 48 = 1012. The field stops at 764, and
    // the 248 left over is split into 124 on each side. For 300 with the button the room is 300 -
    // 40 - 36 - 100 - 48 = 76, below the minimum of 120, so the actions start at 224 and end at
    // 324, past the bar's edge.
    const Case cases[] = {
        // Room to spare: the field stops at 764 and the groups stay together, centred.
        {1200, 0, 100, false, 20 + 124 + 24, 764, 20 + 124 + 24 + 764 + 24},
        // The narrow window's bar: the field takes what the button and actions leave.
        {859, 36, 100, true, 20 + 36 + 24, 859 - 40 - 36 - 100 - 48, 859 - 20 - 100},
        // Too narrow for the minimum: the groups start at the margin and run past the end.
        {300, 36, 100, true, 20 + 36 + 24, 120, 20 + 36 + 24 + 120 + 24},
        {300, 0, 100, false, 20 + 24, 180, 20 + 24 + 180 + 24},
    };
    for (const Case& c : cases) {
        const CommandHeaderGeometry frames =
            commandHeaderGeometry(c.width, c.leading, c.actions, c.toggle);
        SCOPED_TRACE(c.width);
        EXPECT_DOUBLE_EQ(frames.search.left(), c.searchX);
        EXPECT_DOUBLE_EQ(frames.search.width(), c.searchWidth);
        EXPECT_DOUBLE_EQ(frames.actions.left(), c.actionsX);
        // The vertical place does not depend on the width: 16 above, 44 for the field and 16 below
        // add up to the bar's height of 76.
        EXPECT_DOUBLE_EQ(frames.search.top(), 16);
        EXPECT_DOUBLE_EQ(frames.search.height(), 44);
    }
    // The smallest width at which nothing runs past the end: 368 without the button and 344 with
    // it. The button adds 36, but the lower field minimum gives back 60.
    EXPECT_DOUBLE_EQ(commandHeaderMinimumWidth(0, 100, false), 40 + 24 + 180 + 24 + 100);
    EXPECT_DOUBLE_EQ(commandHeaderMinimumWidth(36, 100, true), 40 + 36 + 24 + 120 + 24 + 100);
}

TEST_F(PageHeader, TheBarIsNamedByItsTitleAndIsAlways76High) {
    for (const QString& title : {QStringLiteral("Vault"), QString()}) {
        auto bar = header(title);
        // Asks for a height of 200 on purpose: the bar must hold 76 against its container's wish.
        // The empty title runs through the same checks.
        bar->resize(1000, 200);
        EXPECT_EQ(bar->objectName(), QStringLiteral("command-header-") + title);
        EXPECT_EQ(bar->height(), 76);
        EXPECT_EQ(bar->backLink(), nullptr);
        EXPECT_EQ(bar->navigationButton(), nullptr);
    }
    EXPECT_EQ(header(QStringLiteral("Vault"))->objectName(),
              QStringLiteral("command-header-Vault"));
    EXPECT_EQ(header(QString())->objectName(), QStringLiteral("command-header-"));
}

TEST_F(PageHeader, TheBackLinkNeedsBothItsTitleAndItsAction) {
    // A title without an action would be a link that does nothing, and an action without a title
    // would have no text to show, so either one alone yields no link.
    EXPECT_EQ(header(QStringLiteral("Provider"), QStringLiteral("Services"))->backLink(), nullptr);
    EXPECT_EQ(header(QStringLiteral("Provider"), std::nullopt, [] {})->backLink(), nullptr);

    int backs = 0;
    auto bar = header(QStringLiteral("Provider"), QStringLiteral("Services"), [&] { ++backs; });
    bar->resize(1000, 76);
    bar->show();
    QAbstractButton* link = bar->backLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), QStringLiteral("Services"));
    EXPECT_EQ(link->property("symbol").toString(), QStringLiteral("arrow.left"));
    // The visible text is just the destination, while the accessible name says what the button
    // does. Comparing pointers proves that both belong to the same widget.
    EXPECT_EQ(apptest::find(bar.get(), QAccessible::Button, QStringLiteral("Back to Services")),
              link);
    apptest::click(link);
    EXPECT_EQ(backs, 1);
}

TEST_F(PageHeader, TheNavigationButtonFollowsTheWindowsToggle) {
    int toggles = 0;
    auto bar = header(QStringLiteral("Vault"));
    bar->resize(859, 76);
    bar->show();
    // Measured before any toggle is set, as the reference for the field shrinking when the button
    // appears and regaining its exact width when it goes.
    const qreal wideSearch = bar->geometryNow().search.width();

    // The return value tells whether the bar changed. The first toggle creates the button, so it
    // must be true.
    ASSERT_TRUE(bar->setNavigationToggle(CompactNavigationToggle{false, [&] { ++toggles; }}));
    QAbstractButton* button = bar->navigationButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->size(), QSize(36, 36));
    EXPECT_EQ(button->property("symbol").toString(), QStringLiteral("line.3.horizontal"));
    EXPECT_EQ(apptest::find(bar.get(), QAccessible::Button, QStringLiteral("Show navigation")),
              button);
    EXPECT_LT(bar->geometryNow().search.width(), wideSearch);
    apptest::click(button);
    EXPECT_EQ(toggles, 1);

    // The window flips the drawer: the symbol and the name follow.
    ASSERT_TRUE(bar->setNavigationToggle(CompactNavigationToggle{true, [&] { ++toggles; }}));
    // The pointer taken earlier is still used here: the bar updates its button in place on a flip
    // and does not build a new one.
    EXPECT_EQ(button->property("symbol").toString(), QStringLiteral("xmark"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Hide navigation"));

    // The same drawer state with a new action is no change: the first action stays.
    int otherToggles = 0;
    const CompactNavigationToggle same{true, [&] { ++otherToggles; }};
    // Equality looks at the drawer state and leaves the action out, as two std::function values
    // cannot be compared. A caller that wants a new action to take effect therefore has to change
    // the state or remove the toggle first.
    EXPECT_TRUE(same == (CompactNavigationToggle{true, {}}));
    EXPECT_FALSE(same == (CompactNavigationToggle{false, [&] { ++otherToggles; }}));
    EXPECT_FALSE(bar->setNavigationToggle(same));
    apptest::click(button);
    // One click ran the action given with the closed state and one ran the action given with the
    // open state. The rejected third action was not stored.
    EXPECT_EQ(toggles, 2);
    EXPECT_EQ(otherToggles, 0);

    // A wide window removes the button and gives the field its room back.
    EXPECT_TRUE(bar->setNavigationToggle(std::nullopt));
    EXPECT_EQ(bar->navigationButton(), nullptr);
    EXPECT_DOUBLE_EQ(bar->geometryNow().search.width(), wideSearch);
}

TEST_F(PageHeader, HeadersTakeTheToggleTheWindowProvides) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    // Ownership passes on here: addWidget makes the window the parent, and the window deletes the
    // header. Keeping the unique_ptr as well would delete it twice.
    auto* before = header(QStringLiteral("Vault")).release();
    column->addWidget(before);
    int toggles = 0;
    provideCompactNavigationToggle(&window, CompactNavigationToggle{false, [&] { ++toggles; }});
    ASSERT_NE(before->navigationButton(), nullptr);

    // A page made afresh while the window is narrow shows the button at once.
    auto* after = header(QStringLiteral("Projects")).release();
    // Joining the window is what gives this header its toggle; nothing provides it again after
    // this line.
    column->addWidget(after);
    ASSERT_NE(after->navigationButton(), nullptr);
    window.resize(800, 200);
    window.show();
    apptest::click(after->navigationButton());
    EXPECT_EQ(toggles, 1);

    provideCompactNavigationToggle(&window, std::nullopt);
    EXPECT_EQ(before->navigationButton(), nullptr);
    EXPECT_EQ(after->navigationButton(), nullptr);
}

TEST_F(PageHeader, TheSearchFieldShowsTheRealShortcutAndSubmitsOncePerReturn) {
    int submits = 0;
    auto bar = header(QStringLiteral("Vault"), std::nullopt, {}, [&] { ++submits; });
    bar->resize(1000, 76);
    bar->show();
    bar->activateWindow();
    V1SearchField* field = bar->searchField();
    ASSERT_NE(field->shortcutHint(), nullptr);
    // The hint comes from the platform wording, which turns the Command-K sign into Ctrl+K; the
    // next check asks the wording table directly.
    EXPECT_EQ(static_cast<QLabel*>(field->shortcutHint())->text(), QStringLiteral("Ctrl+K"));
    EXPECT_EQ(PlatformWording::text("Page header", "\u2318K"), "Ctrl+K");
    EXPECT_EQ(field->height(), 44);
    EXPECT_EQ(field->lineEdit()->placeholderText(), QStringLiteral("Search the vault"));

    // The field is read by its placeholder; the symbol and the hint are not announced.
    int named = 0;
    // Counts the dump lines that carry the placeholder. A total of exactly one means the field is
    // neither silent nor read twice through a nested widget.
    for (const std::string& line : apptest::accessibilityDump(field)) {
        named += line.find("\"Search the vault\"") != std::string::npos ? 1 : 0;
        EXPECT_EQ(line.find("Ctrl+K"), std::string::npos) << line;
    }
    EXPECT_EQ(named, 1);

    apptest::type(field->lineEdit(), QStringLiteral("stripe"));
    EXPECT_EQ(field->query(), QStringLiteral("stripe"));
    apptest::press(field->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(submits, 1);
    apptest::press(field->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(submits, 2);
    EXPECT_EQ(field->query(), QStringLiteral("stripe")) << "submitting keeps the text";

    // Too narrow for its placeholder, the field shows the first word rather than a cut
    // one, keeps the whole as its name, and shows the whole where the pointer rests.
    V1SearchField narrow(QStringLiteral("Search secrets, collections, or tags"), {}, true);
    narrow.resize(220, 44);
    narrow.show();
    // Delivers the pending resize and layout events; the placeholder is chosen from the line
    // edit's real width, which is not settled before that.
    QCoreApplication::processEvents();
    EXPECT_EQ(narrow.lineEdit()->placeholderText(), QStringLiteral("Search"));
    EXPECT_EQ(apptest::shownToolTip(narrow.lineEdit()),
              QStringLiteral("Search secrets, collections, or tags"));
    EXPECT_EQ(narrow.lineEdit()->accessibleName(),
              QStringLiteral("Search secrets, collections, or tags"));
    narrow.resize(640, 44);
    QCoreApplication::processEvents();
    EXPECT_EQ(narrow.lineEdit()->placeholderText(),
              QStringLiteral("Search secrets, collections, or tags"));
    // With the whole placeholder visible again, the tooltip would just repeat it, so it is
    // cleared.
    EXPECT_TRUE(narrow.lineEdit()->toolTip().isEmpty());

    V1SearchField quiet(QStringLiteral("Filter"), {}, false);
    EXPECT_EQ(quiet.shortcutHint(), nullptr);
    quiet.setQuery(QStringLiteral("abc"));
    // This field has an empty submit callback. Calling an empty std::function throws, so Return
    // has to pass without invoking it.
    apptest::press(quiet.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(quiet.query(), QStringLiteral("abc"));
}

TEST_F(PageHeader, ThePagesFocusFlagFocusesTheFieldAndTurnsItsBorder) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* other = new QPushButton(QStringLiteral("Elsewhere"));
    column->addWidget(other);
    auto* field = new V1SearchField(QStringLiteral("Search"), {}, true);
    column->addWidget(field);
    window.resize(500, 120);
    window.show();
    window.activateWindow();
    // Qt gives keyboard focus to a widget only in the active window, so the focus checks below
    // mean nothing until activation has arrived.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();

    // The middle of the top edge: the 2-point accent border when focused, the 1-point
    // hairline (and the surface just inside it) when not.
    const QPoint edge(field->width() / 2, 0);
    const QPoint inside(field->width() / 2, 1);
    const QImage unfocused = paintedAlone(*field);
    // QColor built from a pixel value ignores its alpha, so the comparison is on the colour
    // channels alone.
    EXPECT_EQ(QColor(unfocused.pixel(inside)).rgb(), V1::surface.rgb());

    std::vector<bool> seen;
    // Connected before the focus is set, so that the list also holds the first change to true.
    QObject::connect(field, &V1SearchField::focusChanged, [&](bool now) { seen.push_back(now); });
    field->setFocused(true);
    ASSERT_TRUE(field->isFocused());
    const QImage focused = paintedAlone(*field);
    EXPECT_EQ(QColor(focused.pixel(edge)).rgb(), V1::accent.rgb());
    EXPECT_EQ(QColor(focused.pixel(inside)).rgb(), V1::accent.rgb());

    // The person moves the focus away: the page's flag hears it.
    other->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    // Compares whole pictures, so no trace of the accent border may remain anywhere on the field.
    EXPECT_EQ(paintedAlone(*field), unfocused);
}

}  // namespace pageheadertests
}  // namespace quorvane::kit
