#include "QuorvaneWindow/kit/WindowSurface.hpp"

#include <QApplication>
#include <QBrush>
#include <QEvent>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace quorvane::kit::window_surface {

namespace {

// Whether the toolkit takes `widget` to cover every pixel it has: only such a widget is
// moved by copying its pixels rather than by drawing it again.
bool opaque(const QWidget& widget) {
    if (widget.testAttribute(Qt::WA_OpaquePaintEvent) || widget.testAttribute(Qt::WA_PaintOnScreen)) {
        return true;
    }
    if (!widget.autoFillBackground()) {
        return false;
    }
    const QBrush& brush = widget.palette().brush(widget.backgroundRole());
    return brush.style() != Qt::NoBrush && brush.isOpaque();
}

// Asks for all of `widget` that shows to be drawn again. The toolkit takes what an opaque
// widget covers as drawn already and leaves it out of its parent's repaint, so each opaque
// widget within is asked for itself.
void drawAgain(QWidget& widget) {
    widget.update();
    for (QWidget* inside : widget.findChildren<QWidget*>()) {
        if (!inside->isWindow() && opaque(*inside) && inside->isVisible()) {
            inside->update();
        }
    }
}

// Sees every move the application's widgets make and keeps each widget whose pixels a
// move copied: an opaque widget moved, or the opaque widget whose children scrolled.
class MoveWatch final : public QObject {
  public:
    explicit MoveWatch(QObject* parent) : QObject(parent) {
        rest_.setSingleShot(true);
        rest_.setInterval(restMilliseconds);
        connect(&rest_, &QTimer::timeout, this, [this] { redraw(nullptr); });
    }

    static MoveWatch* shared;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move && watched->isWidgetType()) {
            noteMove(*static_cast<QWidget*>(watched));
        }
        return false;
    }

    // Draws again the widgets kept for `window` (for every window when none), at once when
    // a window is named: its surface is about to be read.
    void redraw(QWidget* window) {
        QWidget* last = nullptr;
        auto keep = moved_.begin();
        for (auto at = moved_.begin(); at != moved_.end(); ++at) {
            QWidget* widget = at->data();
            if (widget != nullptr && window != nullptr && widget->window() != window) {
                *keep++ = *at;
                continue;
            }
            if (widget != nullptr && widget->isVisible()) {
                drawAgain(*widget);
                last = widget;
            }
        }
        moved_.erase(keep, moved_.end());
        if (window != nullptr && last != nullptr) {
            // Draws every region asked for above, and whatever else waits, in one go.
            last->repaint();
        }
    }

  private:
    void noteMove(QWidget& moved) {
        if (moved.isWindow() || !moved.isVisible() || moved.parentWidget() == nullptr) {
            return;
        }
        QWidget* copied = opaque(moved)                    ? &moved
                          : opaque(*moved.parentWidget()) ? moved.parentWidget()
                                                           : nullptr;
        if (copied == nullptr) {
            return;
        }
        if (std::none_of(moved_.begin(), moved_.end(),
                         [copied](const QPointer<QWidget>& kept) { return kept == copied; })) {
            moved_.emplace_back(copied);
        }
        rest_.start();
    }

    QTimer rest_;
    std::vector<QPointer<QWidget>> moved_;
};

MoveWatch* MoveWatch::shared = nullptr;

}  // namespace

void watchMoves() {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (MoveWatch::shared != nullptr || application == nullptr ||
        QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    MoveWatch::shared = new MoveWatch(application);
    QObject::connect(MoveWatch::shared, &QObject::destroyed, [] { MoveWatch::shared = nullptr; });
    application->installEventFilter(MoveWatch::shared);
}

void bringUpToDate(QWidget* window) {
    if (MoveWatch::shared != nullptr && window != nullptr) {
        MoveWatch::shared->redraw(window->window());
    }
}

}  // namespace quorvane::kit::window_surface
