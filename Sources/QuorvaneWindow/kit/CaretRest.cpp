/*
 * Switches the application-wide caret flash time between zero and the value read at construction,
 * driven by an event filter on the application and one restartable timer. Key, press, touch, wheel
 * and input-method events wake the caret and restart the clock; when it runs out, the caret turns
 * steady again.
 */
#include "QuorvaneWindow/kit/CaretRest.hpp"

#include <QApplication>
#include <QEvent>
#include <QStyleHints>
#include <QTimerEvent>

namespace quorvane::kit {

CaretRest::CaretRest(QApplication& application, std::chrono::milliseconds restAfter)
    : QObject(&application),
      restAfterMilliseconds_(static_cast<int>(restAfter.count())),
      desktopFlashTime_(QApplication::cursorFlashTime()) {
    // Zero or less already means a steady caret. With no filter installed the timer is not
    // started, and `resting_` stays false, so the destructor changes nothing.
    if (desktopFlashTime_ <= 0) {
        return;
    }
    application.installEventFilter(this);
    rest();
}

CaretRest::~CaretRest() {
    if (resting_) {
        QApplication::setCursorFlashTime(desktopFlashTime_);
    }
}

bool CaretRest::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::Wheel:
            wake();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void CaretRest::timerEvent(QTimerEvent* event) {
    if (event->timerId() == restTimer_.timerId()) {
        rest();
        return;
    }
    QObject::timerEvent(event);
}

void CaretRest::rest() {
    restTimer_.stop();
    if (!resting_) {
        resting_ = true;
        QApplication::setCursorFlashTime(0);
    }
}

void CaretRest::wake() {
    // Every input event passes here: a running clock is only moved on.
    restTimer_.start(restAfterMilliseconds_, this);
    if (resting_) {
        resting_ = false;
        QApplication::setCursorFlashTime(desktopFlashTime_);
    }
}

}  // namespace quorvane::kit
