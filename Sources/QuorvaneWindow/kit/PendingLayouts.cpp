#include "QuorvaneWindow/kit/PendingLayouts.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace quorvane::kit {

namespace pending_layouts {

// Counts the layout requests delivered while it is installed.
class Served : public QObject {
  public:
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::LayoutRequest ? 1 : 0;
        return false;
    }
};

void serve(QWidget& widget) {
    if (!widget.isVisible()) {
        return;
    }
    QCoreApplication::sendPostedEvents(&widget, QEvent::LayoutRequest);
    // Laying out may make or retire children: the list is taken after, and a child gone
    // meanwhile is passed over.
    std::vector<QPointer<QWidget>> children;
    for (QObject* child : widget.children()) {
        if (auto* shown = qobject_cast<QWidget*>(child); shown != nullptr && !shown->isWindow()) {
            children.emplace_back(shown);
        }
    }
    for (const QPointer<QWidget>& child : children) {
        if (child) {
            serve(*child);
        }
    }
}

}  // namespace pending_layouts

void layOutPending(QWidget& root) {
    if (!root.isVisible()) {
        return;
    }
    // A child laid out may ask its parent again (its size hint grew), which a later pass
    // serves; a layout that keeps asking is left to the event loop after a few.
    pending_layouts::Served served;
    QCoreApplication::instance()->installEventFilter(&served);
    for (int pass = 0; pass < 4; ++pass) {
        served.count = 0;
        pending_layouts::serve(root);
        if (served.count == 0) {
            break;
        }
    }
    QCoreApplication::instance()->removeEventFilter(&served);
}

}  // namespace quorvane::kit
