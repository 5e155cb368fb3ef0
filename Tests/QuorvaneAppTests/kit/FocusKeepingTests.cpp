#include "QuorvaneWindow/kit/FocusKeeping.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "QuorvaneAppTests/OffscreenApplication.hpp"

// What Qt does by itself when the widget with the keyboard is disabled or hidden (hand it to
// the next control of the tab chain) is held back: the keyboard waits on a container and
// comes back to the control once it is enabled again; a Tab still moves it as ever.
namespace quorvane::kit {
namespace focus_keeping_tests {

// A window that keeps such moves, as the main window's content does.
class KeepingWindow : public QWidget {
  protected:
    bool focusNextPrevChild(bool next) override {
        return holdFocusInPlace(this) || QWidget::focusNextPrevChild(next);
    }
};

struct Window {
    Window() {
        approvaltest::offscreenApplication();
        auto* column = new QVBoxLayout(&window);
        page = new QWidget(&window);
        auto* inside = new QVBoxLayout(page);
        waits = new QPushButton(QStringLiteral("Verify again"), page);
        waits->setObjectName(QStringLiteral("waits"));
        inside->addWidget(waits);
        column->addWidget(page);
        // The next control of the tab chain: what Qt would hand the keyboard to.
        ends = new QPushButton(QStringLiteral("End process 42"), &window);
        column->addWidget(ends);
        QObject::connect(ends, &QPushButton::clicked, [this] { ++ended; });
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        waits->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(QApplication::focusWidget(), waits);
    }

    KeepingWindow window;
    QWidget* page = nullptr;
    QPushButton* waits = nullptr;
    QPushButton* ends = nullptr;
    int ended = 0;
};

TEST(FocusKeeping, AControlDisabledWhileItWaitsKeepsTheKeyboardFromTheNextControl) {
    Window shown;
    shown.waits->setEnabled(false);
    EXPECT_EQ(QApplication::focusWidget(), shown.page);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(shown.ended, 0);
    shown.waits->setEnabled(true);
    EXPECT_EQ(QApplication::focusWidget(), shown.waits);

    // Moved on by the owner meanwhile, the keyboard stays where the owner put it.
    shown.waits->setEnabled(false);
    shown.ends->setFocus(Qt::TabFocusReason);
    shown.waits->setEnabled(true);
    EXPECT_EQ(QApplication::focusWidget(), shown.ends);
}

TEST(FocusKeeping, AHiddenControlLeavesTheKeyboardOnItsContainerAndATabStillMovesIt) {
    Window shown;
    shown.waits->hide();
    EXPECT_EQ(QApplication::focusWidget(), shown.page);
    // Tab and Backtab are the owner's own moves.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), shown.ends);
}

TEST(FocusKeeping, APageDrawnAgainHandsTheKeyboardBackToTheControlOfTheSameName) {
    Window shown;
    KeptFocus kept(shown.page);
    auto redraw = [&](bool enabled) {
        kept.retiring({shown.waits});
        shown.waits->hide();
        shown.waits->deleteLater();
        shown.waits = new QPushButton(QStringLiteral("Verify again"), shown.page);
        shown.waits->setObjectName(QStringLiteral("waits"));
        shown.page->layout()->addWidget(shown.waits);
        shown.waits->setEnabled(enabled);
        shown.waits->show();
        kept.restore();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    redraw(false);
    EXPECT_EQ(QApplication::focusWidget(), shown.page);
    redraw(false);
    EXPECT_EQ(QApplication::focusWidget(), shown.page);
    redraw(true);
    EXPECT_EQ(QApplication::focusWidget(), shown.waits);
    EXPECT_EQ(shown.ended, 0);
}

}  // namespace focus_keeping_tests
}  // namespace quorvane::kit
