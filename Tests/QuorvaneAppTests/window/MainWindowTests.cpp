#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QSize>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <vector>

#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneWindow/kit/HeightRow.hpp"
#include "QuorvaneWindow/window/MainWindow.hpp"

namespace quorvane {
namespace {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;

// Notes the size a widget has each time it is painted.
class PaintedSizes : public QObject {
  public:
    std::vector<QSize> sizes;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            sizes.push_back(static_cast<QWidget*>(watched)->size());
        }
        return false;
    }
};

// A page shows the rows it built for a loaded document, and each row builds its content
// for the room it is given as it is first shown; that content asks for its place with a
// posted event, and a frame already asked for came first: it drew the content at a new
// widget's first size (640 by 480, whatever the window's width) and the next frame in
// place, so the owner saw misplaced content for a frame after every load.
TEST(MainWindow, ContentAPageShowsIsPlacedBeforeTheFrameThatDrawsIt) {
    offscreenApplication();
    MainWindow window;
    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(20, 20, 20, 20);
    column->addStretch();
    window.setCentralWidget(central);
    window.resize(1100, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(serveUntil([&] { return window.hasPainted(); }));
    QTest::qWait(50);

    // As a page shows what it built for a loaded document: in a posted call, the new
    // content made hidden, laid out and then shown, with the window's next frame already
    // asked for.
    PaintedSizes painted;
    kit::HeightRow* row = nullptr;
    central->update();
    QMetaObject::invokeMethod(
        &window,
        [&] {
            auto* page = new QWidget;
            auto* rows = new QVBoxLayout(page);
            rows->setContentsMargins(0, 0, 0, 0);
            row = new kit::HeightRow([&painted](qreal height) {
                auto* built = new QWidget;
                built->setMinimumHeight(static_cast<int>(height));
                built->installEventFilter(&painted);
                return built;
            });
            row->setFixedHeight(120);
            rows->addWidget(row);
            column->insertWidget(0, page);
            page->show();
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(serveUntil([&] { return !painted.sizes.empty(); }));
    QTest::qWait(50);
    const QSize placed(central->width() - 40, 120);
    ASSERT_EQ(row->size(), placed);
    for (const QSize& size : painted.sizes) {
        EXPECT_EQ(size, placed) << "a frame drew the new content before it was placed";
    }
}

}  // namespace
}  // namespace quorvane
