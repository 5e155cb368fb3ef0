#include <gtest/gtest.h>
#include <QFont>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <string>

#include "QuorvaneWindow/kit/ElidedLabel.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"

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

// Cut, the label says so with "…" and shows the whole text where the pointer rests; given
// room again, it has nothing to add. A kept end stays whole however narrow the label is,
// and a tooltip set from outside is never replaced.
TEST(ElidedLabel, ACutTextShowsWholeInItsTooltipAndAKeptEndStaysWhole) {
    const QString host = QStringLiteral(" \u2014 Codex");
    struct Case {
        int width;
        bool keepsEnd;
    };
    for (const Case& c : {Case{160, false}, Case{160, true}, Case{900, false}, Case{900, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + (c.keepsEnd ? ", with its end" : ""));
        Shown shown(Qt::ElideRight, c.width);
        if (c.keepsEnd) {
            shown.label->setKeptEnd(host);
        }
        const QString whole = longName + (c.keepsEnd ? host : QString());
        const bool cut = c.width < shown.label->fontMetrics().horizontalAdvance(whole);
        EXPECT_EQ(shown.label->text().contains(QChar(0x2026)), cut) << shown.label->text().toStdString();
        EXPECT_EQ(shown.label->text().endsWith(host), c.keepsEnd);
        EXPECT_EQ(shown.label->toolTip(), cut ? plainRichText(whole) : QString());
    }
    Shown told(Qt::ElideRight, 160);
    told.label->setToolTip(QStringLiteral("Set by its row"));
    told.holder.resize(120, 40);
    EXPECT_TRUE(apptest::waitUntil([&] { return told.label->width() == 120; }));
    EXPECT_EQ(told.label->toolTip(), QStringLiteral("Set by its row"));
}

}  // namespace
}  // namespace quorvane::kit
