#pragma once

#include <QEvent>
#include <QObject>

namespace quorvane::testing {

// Counts the paints of what it is installed on: a widget, or the application for all of them.
class PaintCount : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

}  // namespace quorvane::testing
