/*
 * Runs the choice controls on an offscreen Qt application and checks what they speak to
 * accessibility, how they measure and paint, and what they write back. Held stands on the caller's
 * side: a click or key press goes through the control's button into the setter, which changes the
 * value and logs the write, and the control finds its selected choice by comparing the value with
 * its options. The controls don't watch that value, so a change made through another control shows
 * after refresh(). The last test needs no control and covers the selection that delivers its
 * writes later, through the event loop.
 */
#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QObject>
#include <QFontMetricsF>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"

namespace quorvane::kit {
namespace switchers_tests {

// A value whose equality is all the controls may rely on: it has no order and no hash.
struct Mailbox {
    std::string name;
    // Equality compares the names, so an option built from "inbox" matches a held value built
    // separately from "inbox".
    friend bool operator==(const Mailbox&, const Mailbox&) = default;
};

// The caller's side of a binding: the value, and every value written to it.
template <typename Value>
struct Held {
    Value value;
    // Writes are logged even when the value stays the same, which is how the tests tell a repeated
    // pick from an ignored one.
    std::vector<Value> writes;
    // Both closures capture this, so a Held must stay in place and outlive the control that uses
    // it. The tests declare it before the control for that reason.
    Selection<Value> selection() {
        return {[this] { return value; },
                [this](const Value& written) {
                    value = written;
                    writes.push_back(written);
                }};
    }
};

class Switchers : public ::testing::Test {
  protected:
    // Qt needs an application object before the first widget is constructed.
    void SetUp() override { approvaltest::offscreenApplication(); }
};

// Paints the widget over transparency, leaving out its window background because only DrawChildren
// is passed. The image has one pixel per point, so widget coordinates can be used as pixel
// coordinates.
QImage painted(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST_F(Switchers, SegmentedSpeaksCountsSelectsByEqualityAndWritesEveryPick) {
    // The four counts cover the cases that matter for speech: a positive number, no count at all,
    // zero and a negative. Zero and -2 are still spoken; only the absent count leaves the label
    // bare.
    Held<Mailbox> held{{"inbox"}, {}};
    V1Segmented<Mailbox> control({{{"inbox"}, QStringLiteral("Inbox"), 3},
                                  {{"archive"}, QStringLiteral("Archive"), std::nullopt},
                                  {{"spam"}, QStringLiteral("Spam"), 0},
                                  {{"drafts"}, QStringLiteral("Drafts"), -2}},
                                 held.selection(), QStringLiteral("Mailboxes"));
    control.show();
    EXPECT_EQ(apptest::accessibilityDump(&control), (std::vector<std::string>{
                                                        "Grouping \"Mailboxes\"",
                                                        "  Button \"Inbox, 3\" [selected]",
                                                        "  Button \"Archive\"",
                                                        "  Button \"Spam, 0\"",
                                                        "  Button \"Drafts, -2\"",
                                                    }));

    // 26-point segments inside 2 points of padding; the control is as wide as they are.
    EXPECT_EQ(control.height(), 30);
    int segments = 0;
    for (QAbstractButton* segment : control.choices()) {
        EXPECT_EQ(segment->height(), 26);
        segments += segment->width();
    }
    // The segments touch each other: apart from their own widths there are just the 2 points of
    // padding on the left and the 2 on the right.
    EXPECT_EQ(control.width(), segments + 4);
    // A segment without a count is its label and 10 points each side, nothing more.
    const QFontMetricsF medium(systemFont(12, V1::Weight::medium));
    // Text widths are fractional and widget widths whole, so the sum is rounded up: a label of
    // 41.3 points would give 61.3 and so a width of 62.
    EXPECT_EQ(
        control.choices()[1]->width(),
        static_cast<int>(std::ceil(medium.horizontalAdvance(QStringLiteral("Archive")) + 20)));

    // The selected segment carries the accent underline, 8 points in from each side.
    const QImage image = painted(control);
    const QRect inbox = control.choices()[0]->geometry();
    // QRect::bottom() is the last row inside the rectangle, not the one after it: a 26-point
    // segment starting at y 2 has its bottom at 27. The underline must reach that row.
    EXPECT_EQ(image.pixelColor(inbox.center().x(), inbox.bottom()), V1::accent);
    // Four points in lies within the 8 points the underline leaves free, so this pixel shows that
    // the line is inset and not drawn across the full width.
    EXPECT_NE(image.pixelColor(inbox.left() + 4, inbox.bottom()), V1::accent);
    const QRect spam = control.choices()[2]->geometry();
    EXPECT_NE(image.pixelColor(spam.center().x(), spam.bottom()), V1::accent);

    // Found by its spoken name, so this also depends on a segment without a count being named by
    // its label alone.
    apptest::click(apptest::find(&control, QAccessible::Button, QStringLiteral("Archive")));
    EXPECT_EQ(held.value, Mailbox{"archive"});
    EXPECT_EQ(control.selectedIndex(), 1u);
    // Picking the selected segment writes the same value again.
    apptest::click(control.choices()[1]);
    // Two entries show that the control doesn't compare before it writes.
    EXPECT_EQ(held.writes, (std::vector<Mailbox>{{"archive"}, {"archive"}}));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(control.choices()[1])->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(control.choices()[0])->state().selected);
}

TEST_F(Switchers, NoMatchingValueSelectsNothingUntilAChoiceIsPicked) {
    // 99 matches neither option. Both controls are bound to this one value, so a pick in the first
    // can later be seen in the second.
    Held<int> held{99, {}};
    V1TabBar<int> tabs({{1, QStringLiteral("Overview"), QStringLiteral("square.grid.2x2")},
                        {2, QStringLiteral("Access"), std::nullopt}},
                       held.selection(), QStringLiteral("Sections"));
    V1TitleTabs<int> titles({{1, QStringLiteral("Pinned")}, {2, QStringLiteral("Browse")}},
                            held.selection(), 20, QStringLiteral("Panels"));
    tabs.show();
    titles.show();
    EXPECT_EQ(apptest::accessibilityDump(&tabs),
              (std::vector<std::string>{"Grouping \"Sections\"", "  Button \"Overview\"",
                                        "  Button \"Access\""}));
    EXPECT_EQ(apptest::accessibilityDump(&titles),
              (std::vector<std::string>{"Grouping \"Panels\"", "  Button \"Pinned\"",
                                        "  Button \"Browse\""}));
    // The index is empty rather than 0, which would wrongly name the first tab as selected.
    EXPECT_FALSE(tabs.selectedIndex());

    // The keyboard reaches a choice and activates it like any button.
    QApplication::setActiveWindow(&tabs);
    // A widget gets keyboard focus only in the active window, so the window is activated before
    // this call.
    tabs.choices()[1]->setFocus(Qt::TabFocusReason);
    // keyClick sends both the press and the release; a Qt button fires on the release of Space.
    QTest::keyClick(tabs.choices()[1], Qt::Key_Space);
    EXPECT_EQ(held.value, 2);
    EXPECT_EQ(tabs.selectedIndex(), 1u);
    // A change made elsewhere shows once the control is refreshed: only the selected title
    // is a heading.
    titles.refresh();
    EXPECT_EQ(apptest::accessibilityDump(&titles),
              (std::vector<std::string>{"Grouping \"Panels\"", "  Button \"Pinned\"",
                                        "  Heading \"Browse\" [selected]"}));
}

TEST_F(Switchers, TabBarAndTitleTabsKeepTheirMeasures) {
    Held<int> held{1, {}};
    V1TabBar<int> tabs({{1, QStringLiteral("Overview"), QStringLiteral("square.grid.2x2")},
                        {2, QStringLiteral("Access"), std::nullopt}},
                       held.selection(), QStringLiteral("Sections"));
    tabs.show();
    EXPECT_EQ(tabs.height(), 48);
    EXPECT_EQ(tabs.choices()[0]->height(), 40);
    // A tab without a symbol holds its text alone, 12 points each side.
    const QFontMetricsF medium(systemFont(12, V1::Weight::medium));
    EXPECT_EQ(tabs.choices()[1]->width(),
              static_cast<int>(std::ceil(medium.horizontalAdvance(QStringLiteral("Access")) + 24)));
    // The selected tab is set semibold, and its symbol takes room 6 points before the text.
    const QFontMetricsF semibold(systemFont(12, V1::Weight::semibold));
    // A lower bound only: the width of the symbol itself is not stated here, so the tab must be
    // wider than text, padding and gap together.
    EXPECT_GT(tabs.choices()[0]->width(),
              semibold.horizontalAdvance(QStringLiteral("Overview")) + 24 + 6);
    // Beyond the two tabs there are 12 points: 4 between them and 8 for the two ends.
    EXPECT_EQ(tabs.width(), tabs.choices()[0]->width() + tabs.choices()[1]->width() + 4 + 8);

    struct Case {
        std::vector<V1TitleTabs<int>::Option> options;
        // Separators stand between titles, so three titles have two and one title has none. The
        // empty list must also give 0 and not wrap around below zero.
        std::size_t rules;
    };
    for (const Case& c : std::vector<Case>{{{{1, QStringLiteral("Pinned")}}, 0},
                                           {{{1, QStringLiteral("Pinned")},
                                             {2, QStringLiteral("Browse")},
                                             {3, QStringLiteral("Recent")}},
                                            2},
                                           {{}, 0}}) {
        V1TitleTabs<int> titles(c.options, held.selection(), 20, QStringLiteral("Panels"));
        titles.show();
        ASSERT_EQ(titles.separators().size(), c.rules);
        for (QWidget* rule : titles.separators()) {
            EXPECT_EQ(rule->size(), QSize(1, 18));
        }
        if (c.options.size() == 3) {
            // Neighbouring titles are 12 + 1 + 12 points apart.
            EXPECT_EQ(titles.choices()[1]->x() - titles.choices()[0]->geometry().right() - 1, 25);
        }
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&titles)->text(QAccessible::Name),
                  QStringLiteral("Panels"));
    }
}

TEST_F(Switchers, PageTabsWrapOntoASecondLineAndWriteTheSameValueAgain) {
    Held<std::string> held{"overview", {}};
    ProviderPageTabs<std::string> tabs(
        {{"overview", QStringLiteral("Overview"), QStringLiteral("square.grid.2x2")},
         {"access", QStringLiteral("Access"), QStringLiteral("key.fill")},
         {"activity", QStringLiteral("Activity"), QStringLiteral("clock")}},
        held.selection(), QStringLiteral("Provider sections"));
    // The width at which three tabs just fit on one line: 5 points of padding at each end and two
    // gaps of 4, so 18 points plus the tabs.
    int natural = 10 + 4 * 2;
    for (QAbstractButton* tab : tabs.choices()) {
        natural += tab->sizeHint().width();
        EXPECT_EQ(tab->sizeHint().height(), 36);
    }
    // One line: 36 and 5 above and below; two lines: 36 + 4 + 36 and the padding.
    EXPECT_EQ(tabs.heightForWidth(natural), 46);
    // One point less than the exact fit is enough to break the line, so the height goes from 46 to
    // 86.
    EXPECT_EQ(tabs.heightForWidth(natural - 1), 86);
    EXPECT_EQ(tabs.heightForWidth(2000), 46);

    tabs.resize(natural - 1, 86);
    tabs.show();
    EXPECT_EQ(tabs.choices()[0]->pos(), QPoint(5, 5));
    // The third tab starts again at the left padding, and its y is 5 + 36 + 4 = 45.
    EXPECT_EQ(tabs.choices()[2]->pos(), QPoint(5, 45));
    EXPECT_EQ(apptest::accessibilityDump(&tabs),
              (std::vector<std::string>{"Grouping \"Provider sections\"",
                                        "  Button \"Overview\" [selected]", "  Button \"Access\"",
                                        "  Button \"Activity\""}));
    // The first tab is already selected; its click must still be written.
    apptest::click(tabs.choices()[0]);
    apptest::click(tabs.choices()[2]);
    EXPECT_EQ(held.writes, (std::vector<std::string>{"overview", "activity"}));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(tabs.choices()[2])->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(tabs.choices()[0])->state().selected);
}

TEST_F(Switchers, AnAfterClickSelectionDeliversAPickOnceTheClickHasReturned) {
    std::vector<int> picks;
    // Held by pointer so that the test can destroy it while a pick is still pending.
    auto owner = std::make_unique<QObject>();
    const Selection<int> selection =
        afterClickSelection<int>(owner.get(), [] { return 1; },
                                 [&picks](const int& value) { picks.push_back(value); });
    // Reading is immediate; only writing is put off.
    EXPECT_EQ(selection.get(), 1);

    // Both picks wait for the event loop. They arrive in the order they were made, and the later
    // one doesn't replace the earlier.
    selection.set(2);
    selection.set(3);
    EXPECT_TRUE(picks.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(picks, (std::vector<int>{2, 3}));

    // The view that would have taken the pick is gone: nothing runs.
    selection.set(4);
    // Destroying the owner between set and the event loop drops the pending 4.
    owner.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(picks, (std::vector<int>{2, 3}));
}

}  // namespace switchers_tests
}  // namespace quorvane::kit
