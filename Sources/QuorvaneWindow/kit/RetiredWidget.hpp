#pragma once

#include <QRect>
#include <QWidget>

namespace quorvane::kit {

// Takes `widget` off the window now and deletes it once the event loop returns to it, as a
// widget that may be running the very event that retires it must be. Hidden alone it keeps
// its place in its parent, and Qt repaints the place a child held when the child is
// destroyed: a page retired by a switch had the whole window drawn a second time, in the
// turn after the one that drew the new page. Left with no area, it has nothing to repaint.
inline void retireLater(QWidget* widget) {
    widget->hide();
    widget->setMinimumSize(0, 0);
    widget->setGeometry(QRect());
    widget->deleteLater();
}

}  // namespace quorvane::kit
