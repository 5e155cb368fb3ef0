#include "QuorvaneWindow/kit/FittedScrollArea.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QScrollBar>

#include <algorithm>

#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"

namespace quorvane::kit {

FittedScrollArea::FittedScrollArea(QWidget* parent) : QScrollArea(parent) {}

void FittedScrollArea::hold(QWidget* content) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    darkScrollBar(verticalScrollBar());
    viewport()->setAutoFillBackground(false);
    setWidget(content);
    // The scroll area fills what it holds with the window's colour; what lies behind the
    // area shows through instead.
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
}

int FittedScrollArea::heightForWidth(int width) const {
    const QWidget* content = widget();
    if (content == nullptr) {
        return 0;
    }
    const QLayout* layout = content->layout();
    if (layout != nullptr && layout->hasHeightForWidth()) {
        // Measured as narrow as the content is once the scroll bar shows, so that a
        // height just short of it never brings the bar in to wrap a line more.
        return layout->totalHeightForWidth(
            std::max(0, width - verticalScrollBar()->sizeHint().width()));
    }
    return content->sizeHint().height();
}

bool FittedScrollArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        // The layouts' figure for this area's height is its content's, and stale with it.
        updateGeometry();
        // A changed height does not travel past the widgets a sheet wraps the area in: the
        // card that holds the sheet is told itself.
        for (QWidget* above = parentWidget(); above != nullptr; above = above->parentWidget()) {
            if (qobject_cast<SheetCard*>(above) != nullptr) {
                QCoreApplication::postEvent(above, new QEvent(QEvent::LayoutRequest));
                break;
            }
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

}  // namespace quorvane::kit
