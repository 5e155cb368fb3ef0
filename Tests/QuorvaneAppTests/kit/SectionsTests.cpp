/*
 * Tests section headings, their view-all links, and dashboard panels that put content in a scroll
 * area under an optional header. Headings and panels are handed widgets built by the test and
 * place them in their own rows, after which the tests read positions, fonts, colours and
 * accessible names. A panel's accessible name carries the count even when no header is there to
 * draw it. Where exact positions depend on layout, pending events are processed first.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "QuorvaneWindow/kit/V1Sections.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"

namespace quorvane::kit {
namespace sectionstests {

class Sections : public ::testing::Test {
  protected:
    void SetUp() override { approvaltest::offscreenApplication(); }
};

TEST_F(Sections, AHeadingIsTightenedByItsSizeAndReadAsAHeading) {
    V1SectionHeading row(QStringLiteral("Connections"), std::nullopt, 20,
                         new V1ViewAllLink(QStringLiteral("View all"), true, {}));
    V1SectionHeading* heading = &row;
    // Qt keeps letter spacing in 64ths of a point.
    EXPECT_NEAR(heading->titleLabel()->font().letterSpacing(), -0.4, 1.0 / 64);
    EXPECT_EQ(heading->titleLabel()->font().pixelSize(), 20);
    heading->resize(400, 40);
    heading->show();
    EXPECT_EQ(heading->titleLabel()->x(), 0) << "without a symbol the title starts the row";
    EXPECT_EQ(apptest::find(heading, QAccessible::Heading, QStringLiteral("Connections")),
              heading->titleLabel());
    // The link was handed to the heading and not kept by the test, so it is fetched back from
    // among the heading's children.
    auto* link = heading->findChild<V1ViewAllLink*>();
    ASSERT_NE(link, nullptr);
    // Only a lower bound is checked, since at 400 wide there may be spare room between title and
    // link.
    EXPECT_GE(link->x() - heading->titleLabel()->geometry().right(), 12);
    EXPECT_EQ(apptest::find(heading, QAccessible::Button, QStringLiteral("View all")), link);

    // Squeezed, the heading still keeps 12 points before its trailing slot.
    heading->resize(heading->minimumSizeHint().width(), 40);
    EXPECT_GE(link->x() - heading->titleLabel()->geometry().right(), 12);
}

TEST_F(Sections, TheViewAllLinksArrowFollowsItsTextAndItRunsItsAction) {
    int opened = 0;
    V1ViewAllLink plain(QStringLiteral("View all"), false, [&] { ++opened; });
    V1ViewAllLink arrowed(QStringLiteral("View all"), true, {});
    // Both links have the same text, so the extra width is the arrow and its gap.
    EXPECT_GT(arrowed.sizeHint().width(), plain.sizeHint().width() + 4);
    // The plain link has no such property at all, so the variant is invalid and not an empty
    // string.
    EXPECT_FALSE(plain.property("symbol").isValid());
    EXPECT_EQ(arrowed.property("symbol").toString(), QStringLiteral("arrow.right"));
    plain.resize(plain.sizeHint());
    plain.show();
    apptest::click(&plain);
    EXPECT_EQ(opened, 1);
    apptest::press(&plain, Qt::Key_Space);
    EXPECT_EQ(opened, 2);
}

TEST_F(Sections, APanelNamesItsCountAndShowsItWhereItHasAHeader) {
    struct Case {
        std::optional<long long> count;
        QString label;
        QString shown;
    };
    // A missing count and a count of 0 differ: the first gives the bare title and no count label,
    // the second gives "Grants, 0". Negative counts pass through unchanged. The spoken label keeps
    // plain digits, 1234, while the drawn one groups them, 1,234.
    const Case cases[] = {
        {3, QStringLiteral("Grants, 3"), QStringLiteral("3")},
        {std::nullopt, QStringLiteral("Grants"), QString()},
        {0, QStringLiteral("Grants, 0"), QStringLiteral("0")},
        {-2, QStringLiteral("Grants, -2"), QStringLiteral("-2")},
        {1234, QStringLiteral("Grants, 1234"), QStringLiteral("1,234")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        EXPECT_EQ(dashboardPanelLabel(QStringLiteral("Grants"), c.count), c.label);
        V1DashboardPanel panel(QStringLiteral("Grants"), QStringLiteral("key"), c.count, true,
                               nullptr, nullptr);
        EXPECT_EQ(panel.accessibleName(), c.label);
        ASSERT_NE(panel.headerRow(), nullptr);
        // The count label is null when there is no count, which is read here as the empty string
        // the case expects.
        EXPECT_EQ(panel.countLabel() ? panel.countLabel()->text() : QString(), c.shown);
        if (panel.countLabel()) {
            EXPECT_EQ(panel.countLabel()->palette().color(QPalette::WindowText), V1::textMuted);
        }
    }

    // Without its header the content starts at the top; the count is still named.
    V1DashboardPanel bare(QStringLiteral("Grants"), std::nullopt, 3, false, nullptr,
                          new V1PanelEmpty(QStringLiteral("No grants yet")));
    bare.resize(300, 200);
    bare.show();
    EXPECT_EQ(bare.headerRow(), nullptr);
    EXPECT_EQ(bare.accessibleName(), QStringLiteral("Grants, 3"));
    EXPECT_EQ(bare.contentArea()->y(), 0);
}

TEST_F(Sections, APanelKeepsItsHeaderWhileLongContentScrollsBelowIt) {
    // The list and the controls are built without a parent; the panel adopts the controls into its
    // header row, as checked below.
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    // Forty labels need far more than the panel's 240 pixels, so the scroll bar must get a range.
    for (int index = 0; index < 40; ++index) {
        rows->addWidget(new QLabel(QStringLiteral("Row %1").arg(index)));
    }
    auto* controls = new V1ViewAllLink(QStringLiteral("All"), false, {});
    V1DashboardPanel panel(QStringLiteral("Receipts"), std::nullopt, 40, true, controls, list);
    panel.resize(360, 240);
    panel.show();
    QCoreApplication::processEvents();
    ASSERT_NE(panel.headerRow(), nullptr);
    EXPECT_EQ(panel.headerRow()->y(), 0);
    // The content area starts where the header ends, so the header is outside what scrolls and
    // stays in place.
    EXPECT_EQ(panel.contentArea()->y(), panel.headerRow()->height());
    EXPECT_GT(panel.contentArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(controls->parentWidget(), panel.headerRow());
    // The controls sit at the trailing end, after the count.
    EXPECT_GT(controls->x(), panel.countLabel()->x());
    // right() is the last column inside the link, so one more is taken off: in a 360-wide header a
    // link ending at column 343 leaves 360 - 343 - 1 = 16.
    EXPECT_EQ(panel.headerRow()->width() - controls->geometry().right() - 1, 16);

    // Short content sits at the top-leading corner of the area, padded 16.
    auto* note = new V1PanelEmpty(QStringLiteral("Nothing to list"));
    V1DashboardPanel quiet(QStringLiteral("Receipts"), std::nullopt, std::nullopt, true, nullptr,
                           note);
    quiet.resize(360, 240);
    quiet.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(note->mapTo(quiet.contentArea(), QPoint()), QPoint(16, 16));
    // With 16 on each side the message is 328 wide, so no width is lost to a scroll bar.
    EXPECT_EQ(note->width(), 360 - 32) << "an empty message spans the width";
}

TEST_F(Sections, AnEmptyMessageWrapsInMutedText) {
    V1PanelEmpty empty(
        QStringLiteral("Nothing has been delivered yet. Deliveries appear here as "
                       "soon as an agent asks for a credential."));
    EXPECT_TRUE(empty.messageLabel()->wordWrap());
    // A QLabel left to detect the format could read a message as markup; plain text shows it as
    // written.
    EXPECT_EQ(empty.messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(empty.messageLabel()->font().pixelSize(), 11);
    EXPECT_EQ(empty.messageLabel()->palette().color(QPalette::WindowText), V1::textMuted);
    // The message has no side margins of its own; in a panel the 16 points at the sides come from
    // the content padding.
    EXPECT_EQ(empty.layout()->contentsMargins(), QMargins(0, 8, 0, 8));
}

}  // namespace sectionstests
}  // namespace quorvane::kit
