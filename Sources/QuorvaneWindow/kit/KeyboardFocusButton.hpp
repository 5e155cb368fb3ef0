#pragma once

#include <QFocusEvent>
#include <QPoint>
#include <QPointF>
#include <QWidget>

namespace quorvane::kit {

// Whether a focus arriving for `reason` came from the keyboard, the only focus the kit's
// buttons ring: a click focuses a button too, and a ring after every click is noise.
bool isKeyboardFocus(Qt::FocusReason reason);
// Whether `pos` (in `widget`'s coordinates) lies in its hit shape: its focus-ring shape when
// one was given, otherwise its rectangle.
bool hitsFocusShape(const QWidget* widget, QPointF pos);

// The kit's buttons on a Qt button class `Button`: they remember whether the keyboard
// brought the focus, so they ring themselves only then, and answer presses inside their hit
// shape. A button that draws its own ring asks `showsFocusRing()` while painting.
template <class Button>
class KeyboardFocusButton : public Button {
  public:
    using Button::Button;

  protected:
    bool showsFocusRing() const { return keyboardFocus_ && this->hasFocus(); }

    bool hitButton(const QPoint& pos) const override { return hitsFocusShape(this, pos); }
    void focusInEvent(QFocusEvent* event) override {
        keyboardFocus_ = isKeyboardFocus(event->reason());
        Button::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        keyboardFocus_ = false;
        Button::focusOutEvent(event);
    }

  private:
    bool keyboardFocus_ = false;
};

}  // namespace quorvane::kit
