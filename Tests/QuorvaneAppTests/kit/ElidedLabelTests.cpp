#include <gtest/gtest.h>
#include <QFont>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "QuorvaneWindow/kit/ElidedLabel.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"

namespace quorvane::kit {
namespace {

const QString longName = QStringLiteral("quarterly-report-for-the-whole-organisation-final.pdf");

// The label shown `width` wide inside a column, so the layout gives it that width whatever
// the text asks for.
struct Shown {
    QWidget holder;
    ElidedLabel* label;
    Shown(Qt::TextElideMode mode, int width)
        : label(new ElidedLabel(longName, systemFont(13), V1::text, mode)) {
        approvaltest::offscreenApplication();
        auto* column = new QVBoxLayout(&holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(label);
        holder.resize(width, 40);
        holder.show();
    }
};

TEST(ElidedLabel, ANarrowLabelKeepsTheEndsItsModeProtectsAndItsWholeText) {
    struct Case {
        Qt::TextElideMode mode;
        bool keepsStart;
        bool keepsEnd;
    };
    for (const Case& c : {Case{Qt::ElideMiddle, true, true}, Case{Qt::ElideLeft, false, true}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Shown shown(c.mode, 120);
        const QString drawn = shown.label->text();
        EXPECT_LT(drawn.size(), longName.size());
        EXPECT_TRUE(drawn.contains(QChar(0x2026)));
        EXPECT_EQ(drawn.startsWith(QStringLiteral("quar")), c.keepsStart);
        EXPECT_EQ(drawn.endsWith(QStringLiteral(".pdf")), c.keepsEnd);
        // What was cut is only drawn so: the label still holds the whole name.
        EXPECT_EQ(shown.label->fullText(), longName);
    }
}

TEST(ElidedLabel, AskingNoWidthItNeverHoldsItsColumnOpenAndShowsAllWhenThereIsRoom) {
    Shown narrow(Qt::ElideMiddle, 40);
    EXPECT_EQ(narrow.label->minimumSizeHint().width(), 0);
    EXPECT_LE(narrow.holder.minimumSizeHint().width(), 40);
    EXPECT_EQ(narrow.label->sizeHint().width(),
              narrow.label->fontMetrics().horizontalAdvance(longName));

    Shown wide(Qt::ElideMiddle, 900);
    EXPECT_EQ(wide.label->text(), longName);
}

}  // namespace
}  // namespace quorvane::kit
