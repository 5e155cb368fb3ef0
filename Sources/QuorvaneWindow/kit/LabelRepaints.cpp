/*
 * Filters the whole application's events, noting the rectangle of each QLabel's latest paint and
 * swallowing a deferred update while that rectangle still covers the label.
 */
#include "QuorvaneWindow/kit/LabelRepaints.hpp"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QWidget>

namespace quorvane::kit {

LabelRepaints::LabelRepaints(QApplication& application) {
    application.installEventFilter(this);
}

LabelRepaints::~LabelRepaints() {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeEventFilter(this);
    }
}

bool LabelRepaints::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Paint:
            if (qobject_cast<QLabel*>(watched) != nullptr) {
                const QRect rect = static_cast<QPaintEvent*>(event)->rect();
                auto found = painted_.find(watched);
                if (found == painted_.end()) {
                    painted_.insert(watched, rect);
                    // Connected once, when the label is first seen. Without the removal, a new
                    // object at the same address would inherit the old rectangle.
                    connect(watched, &QObject::destroyed, this,
                            [this](QObject* gone) { painted_.remove(gone); });
                } else {
                    *found = rect;
                }
            }
            break;
        case QEvent::UpdateLater: {
            // The request names a part of the label; when the last paint covered all of it,
            // it covered that part too.
            auto found = painted_.constFind(watched);
            // Only labels enter painted_, so the cast to QWidget holds. A label painted at 100 by
            // 20 and then widened to 120 is no longer covered, and its request passes.
            if (found != painted_.constEnd() &&
                found->contains(static_cast<QWidget*>(watched)->rect())) {
                return true;
            }
            break;
        }
        default:
            break;
    }
    return false;
}

}  // namespace quorvane::kit
