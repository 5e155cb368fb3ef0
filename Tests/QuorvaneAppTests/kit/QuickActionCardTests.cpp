/*
 * Checks how a quick action card picks its dense or full form from the height it is given, and
 * what follows from that form: tile size, margins, the title widget and whether the detail is
 * drawn. The free functions are tested with plain values first, then real cards are laid out in a
 * page, clicked and sent keys through the apptest helpers. Each test runs after the fixture calls
 * offscreenApplication, since a QWidget cannot be built without an application object.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/V1QuickAction.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"

namespace quorvane::kit {
namespace quickactiontests {

class QuickActionCard : public ::testing::Test {
  protected:
    void SetUp() override { approvaltest::offscreenApplication(); }
};

TEST_F(QuickActionCard, AQuickActionCardIsDenseBelow108) {
    struct Case {
        qreal height;
        QuickActionForm form;
    };
    // The limit itself belongs to the full form: 107.5 is dense while exactly 108 is full.
    for (const Case c : {Case{107.5, QuickActionForm::dense}, Case{108, QuickActionForm::full},
                         Case{60, QuickActionForm::dense}, Case{140, QuickActionForm::full}}) {
        EXPECT_EQ(quickActionForm(c.height), c.form) << c.height;
    }
    const QuickActionTile full = quickActionTile(QuickActionForm::full);
    EXPECT_DOUBLE_EQ(full.edge, 40);
    EXPECT_DOUBLE_EQ(full.symbolSize, 17.2);
    EXPECT_DOUBLE_EQ(full.glowRadius, 34);
    const QuickActionTile dense = quickActionTile(QuickActionForm::dense);
    // The dense tile is the full one at 0.65: 40 x 0.65 = 26, 17.2 x 0.65 = 11.18 and 34 x 0.65 =
    // 22.1.
    EXPECT_DOUBLE_EQ(dense.edge, 26);
    EXPECT_DOUBLE_EQ(dense.symbolSize, 11.18);
    EXPECT_DOUBLE_EQ(dense.glowRadius, 22.1);
    EXPECT_DOUBLE_EQ(quickActionMargin(QuickActionForm::dense), 8);
    EXPECT_DOUBLE_EQ(quickActionMargin(QuickActionForm::full), 12);
}

TEST_F(QuickActionCard, BothFormsOfTheCardKeepTheDetailInTheirLabel) {
    const QString detail = QStringLiteral("Keep a key in the vault");
    EXPECT_EQ(quickActionLabel(QStringLiteral("Add a credential"), detail),
              QStringLiteral("Add a credential. Keep a key in the vault"));
    // With no detail the label is the bare title, without the full stop and space that join the
    // two parts.
    EXPECT_EQ(quickActionLabel(QStringLiteral("Add a credential"), std::nullopt),
              QStringLiteral("Add a credential"));

    for (const qreal height : {107.5, 108.0}) {
        SCOPED_TRACE(height);
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        auto* card = new V1QuickActionCard(QStringLiteral("Add a credential"), detail,
                                           QStringLiteral("plus.circle"), V1::Category::violet,
                                           true, height, {});
        column->addWidget(card);
        // The stretch takes the rest of the 300-pixel page, so the card stands at its own height.
        column->addStretch(1);
        page.resize(300, 300);
        page.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(card->width(), 300) << "the card fills the offered width";
        // Both cards come out 108 tall, even the one built with 107.5, so the form follows the
        // height passed to the constructor and not the height the widget ends up with.
        EXPECT_EQ(card->height(), 108);
        EXPECT_EQ(apptest::find(&page, QAccessible::Button,
                                QStringLiteral("Add a credential. Keep a key in the vault")),
                  card);
        const bool dense = height < 108;
        EXPECT_EQ(card->form(), dense ? QuickActionForm::dense : QuickActionForm::full);
        const QRect tile = QRect(card->tile()->mapTo(card, QPoint()), card->tile()->size());
        if (dense) {
            EXPECT_EQ(tile, QRect(8, 8, 26, 26));
            EXPECT_EQ(card->detailLabel(), nullptr) << "the dense card draws no detail";
            // QRect::bottom() is the last row inside the rectangle, so the + 1 gives the first row
            // below it: 8 + 26 = 34, and the title starts at 40 or lower.
            EXPECT_GE(card->titleView()->mapTo(card, QPoint()).y(), tile.bottom() + 1 + 6);
        } else {
            EXPECT_EQ(tile.size(), QSize(40, 40));
            EXPECT_EQ(tile.left(), 12);
            // A 40-pixel tile centred in 108 covers rows 34 to 73, and QRect::center() rounds 53.5
            // down to 53, hence the - 1.
            EXPECT_EQ(tile.center().y(), 108 / 2 - 1);
            ASSERT_NE(card->detailLabel(), nullptr);
            EXPECT_EQ(card->detailLabel()->text(), detail);
            // The tile covers columns 12 to 51, so the title starts at 51 + 1 + 8 = 60.
            EXPECT_EQ(card->titleView()->mapTo(card, QPoint()).x(), tile.right() + 1 + 8);
        }
    }
}

TEST_F(QuickActionCard, ADisabledCardIsHalfOpaqueAndIgnoresPresses) {
    int runs = 0;
    V1QuickActionCard card(QStringLiteral("Connect a provider"), std::nullopt,
                           QStringLiteral("link"), V1::success, false, 120, [&] { ++runs; });
    card.resize(280, 120);
    card.show();
    EXPECT_FALSE(card.isEnabled());
    apptest::click(&card);
    apptest::press(&card, Qt::Key_Space);
    EXPECT_EQ(runs, 0);
    // The effect sits on the child named "face" and not on the card, so the lookup depends on that
    // object name.
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(
        card.findChild<QWidget*>(QStringLiteral("face"))->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.5);
    EXPECT_EQ(card.accessibleName(), QStringLiteral("Connect a provider"));

    // The same card, enabled, shows that the zero above came from the disabled state and not from
    // a click that missed.
    V1QuickActionCard live(QStringLiteral("Connect a provider"), std::nullopt,
                           QStringLiteral("link"), V1::success, true, 120, [&] { ++runs; });
    live.resize(280, 120);
    live.show();
    apptest::click(&live);
    EXPECT_EQ(runs, 1);
}

TEST_F(QuickActionCard, ADenseTitleStopsAtTwoLinesAndAFullOneWraps) {
    const QString longTitle = QStringLiteral(
        "Rotate every credential that an agent used during the last thirty days of deployments");
    V1QuickActionCard dense(longTitle, std::nullopt, QStringLiteral("key"), V1::warning, true, 90,
                            {});
    // The title widget's type depends on the form, ClampedText at height 90 and QLabel at 140, so
    // each cast also checks which one was built.
    auto* clamped = dynamic_cast<ClampedText*>(dense.titleView());
    ASSERT_NE(clamped, nullptr);
    const QStringList lines = clamped->shownLines(120);
    ASSERT_EQ(lines.size(), 2);
    // The ellipsis shows that the second line was cut and that the title did not simply fit.
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));

    V1QuickActionCard full(longTitle, std::nullopt, QStringLiteral("key"), V1::warning, true, 140,
                           {});
    auto* label = qobject_cast<QLabel*>(full.titleView());
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->text(), longTitle);
}

}  // namespace quickactiontests
}  // namespace quorvane::kit
