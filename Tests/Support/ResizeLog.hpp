#pragma once

#include <QEvent>
#include <QObject>
#include <QResizeEvent>
#include <QSize>

#include <vector>

namespace quorvane::testing {

// The sizes the widget it is installed on is given, in order.
class ResizeLog : public QObject {
  public:
    std::vector<QSize> sizes;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            sizes.push_back(static_cast<QResizeEvent*>(event)->size());
        }
        return false;
    }
};

}  // namespace quorvane::testing
