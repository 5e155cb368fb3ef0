#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneWindow/kit/LabelRepaints.hpp"
#include "Support/PaintCount.hpp"

namespace quorvane::kit {
namespace {

using approvaltest::offscreenApplication;
using ::quorvane::testing::PaintCount;

struct LabelWindow {
    QWidget window;
    QLabel* wrapped = new QLabel(QStringLiteral(
        "A <b>wrapped</b> text that lays itself out as it paints, over a few lines at this width"));
    PaintCount counted;

    LabelWindow() {
        auto* column = new QVBoxLayout(&window);
        wrapped->setWordWrap(true);
        column->addWidget(wrapped);
        column->addStretch();
        window.resize(360, 240);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(60);
        wrapped->installEventFilter(&counted);
    }

    // The paints a change of width costs once the loop has run its course.
    int paintsAfterNarrowing() {
        counted.paints = 0;
        window.resize(240, 240);
        QTest::qWait(120);
        return counted.paints;
    }
};

// The label lays out its text in its first paint at the new width and asks to be painted
// again from within that paint: one frame more, of the same text.
TEST(LabelRepaints, ALabelLaidOutAsItPaintsIsDrawnOnceAfterAChange) {
    offscreenApplication();
    {
        LabelWindow bare;
        EXPECT_EQ(bare.paintsAfterNarrowing(), 2) << "the toolkit no longer asks twice";
    }
    const LabelRepaints repaints(static_cast<QApplication&>(*QApplication::instance()));
    LabelWindow watched;
    EXPECT_EQ(watched.paintsAfterNarrowing(), 1);

    // What changes the label afterwards is still drawn.
    watched.counted.paints = 0;
    watched.wrapped->setText(QStringLiteral("Another <i>text</i>"));
    QTest::qWait(120);
    EXPECT_GE(watched.counted.paints, 1);
    watched.counted.paints = 0;
    watched.wrapped->update(QRect(0, 0, 10, 10));
    QTest::qWait(60);
    EXPECT_EQ(watched.counted.paints, 1);
}

}  // namespace
}  // namespace quorvane::kit
