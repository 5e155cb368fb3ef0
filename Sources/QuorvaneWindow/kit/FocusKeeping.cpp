#include "QuorvaneWindow/kit/FocusKeeping.hpp"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace quorvane::kit {

namespace focus_keeping {

// The focus handed back is where the owner left it, already in view: given as a window's
// coming back gives it, so that no scroll area moves to show it again.
constexpr Qt::FocusReason handedBack = Qt::ActiveWindowFocusReason;

// Waits on a disabled widget; when it is enabled again and the focus still stands on the
// widget that held it meanwhile, gives it back.
class FocusReturner final : public QObject {
  public:
    FocusReturner(QWidget* widget, QWidget* holder)
        : QObject(widget), widget_(widget), holder_(holder) {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ &&
            (event->type() == QEvent::EnabledChange || event->type() == QEvent::Show)) {
            if (!widget_->isEnabled() || !widget_->isVisible()) {
                return false;
            }
            if (QApplication::focusWidget() == holder_ && holder_ != nullptr) {
                widget_->setFocus(handedBack);
            }
            deleteLater();
            widget_->removeEventFilter(this);
        }
        return false;
    }

  private:
    QWidget* widget_;
    QPointer<QWidget> holder_;
};

bool canHold(const QWidget* widget) {
    return widget->isVisible() && widget->isEnabled();
}

}  // namespace focus_keeping

bool holdFocusInPlace(QWidget* scope) {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || scope == nullptr || !scope->isAncestorOf(focus) ||
        focus_keeping::canHold(focus)) {
        return false;
    }
    QWidget* holder = focus->parentWidget();
    while (holder != nullptr && holder != scope && !focus_keeping::canHold(holder)) {
        holder = holder->parentWidget();
    }
    if (holder == nullptr || !focus_keeping::canHold(holder)) {
        // The whole scope goes (a sheet closing, the window hiding): its own rule stands.
        return false;
    }
    holder->setFocus(Qt::OtherFocusReason);
    if (focus->isVisible()) {
        // Disabled while it waits: it is the owner's place still.
        new focus_keeping::FocusReturner(focus, holder);
    }
    return true;
}

void returnFocusWhenEnabled(QWidget* widget) {
    if (widget == nullptr) {
        return;
    }
    if (focus_keeping::canHold(widget)) {
        widget->setFocus(focus_keeping::handedBack);
        return;
    }
    new focus_keeping::FocusReturner(widget, QApplication::focusWidget());
}

void KeptFocus::retiring(std::initializer_list<QWidget*> retired) {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr) {
        name_.clear();
        return;
    }
    if (focus == page_) {
        // The focus has stood on the page since the last drawing: the name noted then holds.
        return;
    }
    for (QWidget* part : retired) {
        if (part != nullptr && part->isAncestorOf(focus)) {
            name_ = focus->objectName();
            page_->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    name_.clear();
}

void KeptFocus::restore() {
    if (name_.isEmpty() || QApplication::focusWidget() != page_) {
        return;
    }
    for (QWidget* found : page_->findChildren<QWidget*>(name_)) {
        // The retired parts, hidden, keep their children until they are deleted.
        if (found->isVisibleTo(page_)) {
            returnFocusWhenEnabled(found);
            if (QApplication::focusWidget() != page_) {
                name_.clear();
            }
            return;
        }
    }
}

}  // namespace quorvane::kit
