#pragma once

#include <functional>

class QWidget;
struct xcb_connection_t;

namespace quorvane {

// Where the owner's keyboard is when a prompt comes up, as the desktop's window manager
// tells it (X11 with a manager that follows the desktop conventions; elsewhere nothing is
// known, and a prompt takes the keyboard as it always did).
class DesktopKeyboard {
  public:
    DesktopKeyboard() = delete;

    // Whether the owner works in another program now: the window manager names an active
    // window that is none of this program's. False when it names none (nothing has the
    // keyboard), when one of this program's windows has it, and off X11.
    static bool elsewhere();

    // Shows `window`, a top-level window not shown yet, raised and asking for attention,
    // and leaves the keyboard with the program that has it: the manager maps it without
    // the keyboard (a user time of 0), and Qt's own request that a modal window be made
    // the active one is declined by the manager and never taken for the keyboard's
    // arrival. The window takes the keyboard once the owner moves to it. With `place`, it is
    // neither raised nor marked for attention: `place` runs once it is mapped, to stack it
    // where it belongs (below another program's prompt that is up).
    static void showLeavingIt(QWidget* window, std::function<void()> place = {});

    // `window` is to have the keyboard now, as it shows from what the owner did in this
    // program: nothing held back by showLeavingIt stands in the way any longer.
    static void release(QWidget* window);

    // The connection to the X server this program's windows are on; none off X11.
    static xcb_connection_t* x11Connection();
};

}  // namespace quorvane
