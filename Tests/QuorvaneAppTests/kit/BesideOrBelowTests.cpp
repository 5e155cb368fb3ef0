#include <gtest/gtest.h>
#include <QLabel>
#include <QWidget>
#include <string>
#include <vector>

#include "QuorvaneWindow/kit/V1BesideOrBelow.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"

namespace quorvane::kit {
namespace beside_or_below_tests {

// A row of a field no narrower than 200 and no wider than 360 and a 150-wide group
// of buttons, 12 apart and 10 between lines: where each part goes as the row narrows.
TEST(BesideOrBelow, PutsTheSecondPartBesideTheFirstWhileItKeepsItsRoomElseUnderIt) {
    approvaltest::offscreenApplication();
    struct Case {
        int width;
        QRect lead;
        QRect trail;
        int height;
    };
    const std::vector<Case> cases = {
        // Room for both: the field takes what the buttons leave, up to its maximum.
        {600, QRect(0, 0, 360, 40), QRect(372, 0, 150, 30), 40},
        {450, QRect(0, 0, 288, 40), QRect(300, 0, 150, 30), 40},
        // The field's minimum and the buttons exactly fill the row: still beside.
        {362, QRect(0, 0, 200, 40), QRect(212, 0, 150, 30), 40},
        // One less: the buttons go under the field, at the left edge.
        {361, QRect(0, 0, 360, 40), QRect(0, 50, 150, 30), 80},
        {240, QRect(0, 0, 240, 40), QRect(0, 50, 150, 30), 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width));
        QWidget row;
        auto* layout = new V1BesideOrBelow(12, 10, 0, false, &row);
        auto* field = new QLabel(&row);
        field->setMinimumWidth(200);
        field->setMaximumWidth(360);
        field->setFixedHeight(40);
        auto* buttons = new QLabel(&row);
        buttons->setFixedSize(150, 30);
        layout->addPart(field);
        layout->addPart(buttons);
        EXPECT_EQ(layout->heightForWidth(c.width), c.height);
        layout->setGeometry(QRect(0, 0, c.width, c.height));
        EXPECT_EQ(field->geometry(), c.lead);
        EXPECT_EQ(buttons->geometry(), c.trail);
        EXPECT_EQ(layout->besideAt(c.width), c.trail.top() == 0);
    }
}

// Centred, the shorter part sits in the middle of the row's height beside the other, and at
// the left edge under it as before.
TEST(BesideOrBelow, CentredPartsShareTheRowsMiddleBesideEachOther) {
    approvaltest::offscreenApplication();
    QWidget row;
    auto* layout = new V1BesideOrBelow(12, 10, 0, true, &row);
    auto* field = new QLabel(&row);
    field->setMinimumWidth(200);
    field->setFixedHeight(40);
    auto* buttons = new QLabel(&row);
    buttons->setFixedSize(150, 30);
    layout->addPart(field);
    layout->addPart(buttons);
    layout->setGeometry(QRect(0, 0, 600, layout->heightForWidth(600)));
    EXPECT_EQ(field->geometry().top(), 0);
    EXPECT_EQ(buttons->geometry().top(), 5);
    EXPECT_EQ(layout->heightForWidth(600), 40);
    layout->setGeometry(QRect(0, 0, 300, layout->heightForWidth(300)));
    EXPECT_EQ(buttons->geometry().topLeft(), QPoint(0, 50));
}

// A wrapping text keeps a readable width beside its actions, over and above its minimum of
// one word: past that the actions go under it, and the text's height follows its width.
TEST(BesideOrBelow, AWrappingTextKeepsItsRoomBesideItsActions) {
    approvaltest::offscreenApplication();
    QWidget row;
    auto* layout = new V1BesideOrBelow(32, 12, 240, false, &row);
    auto* text = new QLabel(QStringLiteral("workstation \u00b7 Enrolled Dec 10, 2026, 7:46 PM \u00b7 "
                                           "Identified by its file location only"),
                            &row);
    text->setWordWrap(true);
    auto* actions = new QLabel(&row);
    actions->setFixedSize(200, 30);
    layout->addPart(text);
    layout->addPart(actions);
    EXPECT_LT(text->minimumSizeHint().width(), 240);
    EXPECT_TRUE(layout->besideAt(472));
    EXPECT_FALSE(layout->besideAt(471));
    // Under its actions' row the text takes the whole width, so it needs fewer lines.
    const int beside = layout->heightForWidth(472);
    layout->setGeometry(QRect(0, 0, 471, layout->heightForWidth(471)));
    EXPECT_EQ(text->width(), 471);
    EXPECT_EQ(actions->geometry().topLeft(), QPoint(0, text->height() + 12));
    EXPECT_GE(beside, text->heightForWidth(240));
    // Never narrower than its wider part's minimum.
    EXPECT_EQ(layout->minimumSize().width(), 200);
}

}  // namespace beside_or_below_tests
}  // namespace quorvane::kit
