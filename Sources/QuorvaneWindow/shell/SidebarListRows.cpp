/*
 * Connects sidebar rows to dragging, dropping and the stored order. makeDraggable attaches an
 * event filter that turns a press and a long enough move into a plain-text drag. SidebarDropRow
 * hands dropped text to its handler, and reorderSidebarByDrop turns such text into a move of the
 * order, whose text DefaultsSiblingOrder keeps in the window's defaults. refreshOnSidebarChanges
 * listens for that key among other changes and runs the list's refresh.
 */
#include "QuorvaneWindow/shell/SidebarListRows.hpp"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <exception>
#include <utility>

#include "QuorvaneWindow/kit/QtText.hpp"

namespace quorvane::shell {

namespace sidebar_list_rows_detail {

// Watches a row's button for a press that turns into a drag.
class DragStarter : public QObject {
  public:
    // Being a child of the watched button, the filter is destroyed with it, so source_ stays valid
    // for the filter's whole use.
    DragStarter(QAbstractButton* source, std::function<std::string()> payload)
        : QObject(source), source_(source), payload_(std::move(payload)) {}

  protected:
    // Follows the press without consuming it, so ordinary clicks still reach the button. Only the
    // move that starts a drag is kept from it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != source_) {
            return false;
        }
        switch (event->type()) {
            case QEvent::MouseButtonPress: {
                const auto* press = static_cast<QMouseEvent*>(event);
                if (press->button() == Qt::LeftButton) {
                    // Kept for two uses: measuring how far the pointer went and placing the drag
                    // picture under it.
                    pressedAt_ = press->position().toPoint();
                    armed_ = true;
                }
                break;
            }
            case QEvent::MouseButtonRelease:
                armed_ = false;
                break;
            case QEvent::MouseMove: {
                const auto* move = static_cast<QMouseEvent*>(event);
                // The length is horizontal plus vertical travel, so with a drag distance of 10, a
                // move of 6 across and 4 down is enough. The button state is tested as well, in
                // case the release never came through this filter.
                if (armed_ && (move->buttons() & Qt::LeftButton) &&
                    (move->position().toPoint() - pressedAt_).manhattanLength() >=
                        QApplication::startDragDistance()) {
                    // Disarmed before the drag, which runs an event loop of its own, so that later
                    // moves cannot start a second one.
                    armed_ = false;
                    startDrag();
                    return true;
                }
                break;
            }
            default:
                break;
        }
        return false;
    }

  private:
    void startDrag() {
        // The drag takes over the press: the button must not click when it ends.
        source_->setDown(false);
        auto* data = new QMimeData;
        // The payload is asked for as the drag begins, so it reflects the row at that moment and
        // not when makeDraggable was called.
        data->setText(qText(payload_ ? payload_() : std::string()));
        QPointer<QDrag> drag = new QDrag(source_);
        drag->setMimeData(data);
        drag->setPixmap(source_->grab());
        // The picture is a grab of the whole button, so the press position within the button is
        // also the matching point of the picture.
        drag->setHotSpot(pressedAt_);
        // Blocks until the drop or its cancellation. The result is not used: the source removes
        // nothing, and the row that takes the drop does the reordering.
        drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    }

    QAbstractButton* source_;
    std::function<std::string()> payload_;
    QPoint pressedAt_;
    bool armed_ = false;
};

}  // namespace sidebar_list_rows_detail

std::string DefaultsSiblingOrder::text() const {
    return defaults_.string(UserDefaultsSiblingOrder::key, "{}");
}

void DefaultsSiblingOrder::store(const std::string& text) {
    defaults_.set(UserDefaultsSiblingOrder::key, text);
}

bool DefaultsSiblingOrder::isOrderKey(const QString& key) {
    return utf8(key) == UserDefaultsSiblingOrder::key;
}

bool reorderSidebar(SidebarSiblingOrder& order, const std::string& moved,
                    const std::string& target, const QuorvaneMetadata& document,
                    std::string_view parent) {
    try {
        return order.reorder(moved, target, document, parent);
    } catch (const std::exception&) {
        // A standard exception ends here as the same answer a refused move gives, so it does not
        // travel on into Qt's event handling.
        return false;
    }
}

bool reorderSidebarByDrop(SidebarSiblingOrder& order, const std::vector<std::string>& strings,
                          std::string_view area, const std::string& target,
                          const QuorvaneMetadata& document, std::string_view parent) {
    const auto dragged = SidebarDragPayload::dropped(strings, area);
    return dragged && reorderSidebar(order, *dragged, target, document, parent);
}

void refreshOnSidebarChanges(QObject* receiver, WorkspaceModel& model, WindowState& window,
                             desktop::Defaults& defaults, const std::string& shownQuery,
                             std::function<void()> refresh) {
    // Only these two aspects lead to a refresh; a model change with neither of them rebuilds
    // nothing.
    QObject::connect(&model, &WorkspaceModel::changed, receiver,
                     [refresh](WorkspaceModel::Aspects aspects) {
                         if (aspects.testFlag(WorkspaceModel::StateAspect) ||
                             aspects.testFlag(WorkspaceModel::AgentUseAspect)) {
                             refresh();
                         }
                     });
    // `shownQuery` is captured by reference so that each change is compared with what the list
    // shows by then. The string must therefore live as long as the connection does.
    QObject::connect(&window, &WindowState::changed, receiver,
                     [refresh, &window, &shownQuery] {
                         if (window.sidebarQuery() != shownQuery) {
                             refresh();
                         }
                     });
    QObject::connect(&defaults, &desktop::Defaults::changed, receiver,
                     [refresh](const QString& key) {
                         if (DefaultsSiblingOrder::isOrderKey(key)) {
                             refresh();
                         }
                     });
}

std::vector<std::string> droppedStrings(const QMimeData* data) {
    if (data == nullptr || !data->hasText()) {
        return {};
    }
    // Text that is present but empty still yields one string, an empty one.
    return {utf8(data->text())};
}

void makeDraggable(QAbstractButton* source, std::function<std::string()> payload) {
    source->installEventFilter(
        new sidebar_list_rows_detail::DragStarter(source, std::move(payload)));
}

SidebarDropRow::SidebarDropRow(QWidget* parent) : QWidget(parent) { setAcceptDrops(true); }

void SidebarDropRow::setDropHandler(std::function<bool(const std::vector<std::string>&)> drop) {
    drop_ = std::move(drop);
}

bool SidebarDropRow::drop(const std::vector<std::string>& strings) const {
    // Without a handler every drop is refused, and dropEvent then ignores the event.
    return drop_ ? drop_(strings) : false;
}

void SidebarDropRow::dragEnterEvent(QDragEnterEvent* event) {
    // Any plain text is welcome while it hovers. Whether it names a row that may move here is
    // settled only at the drop.
    if (event->mimeData()->hasText()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void SidebarDropRow::dragMoveEvent(QDragMoveEvent* event) {
    // Qt asks again as the drag moves, so this test has to agree with the one made on entry.
    if (event->mimeData()->hasText()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void SidebarDropRow::dropEvent(QDropEvent* event) {
    // The handler may redraw the list this row belongs to; the row itself stays until the
    // event loop retires it.
    if (drop(droppedStrings(event->mimeData()))) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

}  // namespace quorvane::shell
