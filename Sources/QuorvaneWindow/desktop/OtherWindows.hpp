#pragma once

#include <sys/types.h>

class QWidget;

namespace quorvane::desktop {

// Another program's windows on the desktop this window shows on: so that a second Quorvane
// window of the owner's can bring the first forward rather than ask the owner to end it.
struct OtherWindows {
    OtherWindows() = delete;

    enum class Forward {
        // A window of that process was asked to the front (the window manager decides).
        asked,
        // None of the windows on this display is that process's.
        noWindow,
        // This desktop lets no window bring another forward (Wayland, no display).
        notOffered,
    };

    // Asks the window manager to bring the first top-level window of process `process` (as
    // the window names its process, _NET_WM_PID, on this computer) to the front, as the
    // owner's own request. Runs on the GUI thread; never waits for the manager.
    static Forward bringForward(pid_t process);
    // The same request for one of this process's own top-level windows, where the owner
    // asked for it from outside the window (a second launch of the program).
    static Forward bringForward(const QWidget& window);
};

}  // namespace quorvane::desktop
