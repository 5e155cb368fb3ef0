#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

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

    // The process whose window is the active one on this display, as the window manager
    // names it (_NET_ACTIVE_WINDOW, or where no manager names one, the window that has the
    // keyboard) and as that window names its process (_NET_WM_PID, on this computer); none
    // where no window is active or it names no process of this computer.
    static std::optional<pid_t> activeProcess();
    // Whether a window of `process` is the active one, or becomes it within `within`: what
    // a second launch sees of the answer of whatever holds the window's link socket.
    static bool becomesActive(pid_t process, std::chrono::milliseconds within);

    // A Quorvane prompt of another process on this display: a dialog of a Quorvane program
    // (its window class), shown and not minimized, of a process of this computer other than
    // this one; the topmost where there are several. Any program may draw such a dialog: it
    // is what keeps this window back, never a proof of anything.
    struct Prompt {
        std::uint32_t window = 0;
        pid_t process = 0;
        // Its title as the manager shows it, without the program's name the toolkit adds.
        std::string title;
    };
    static std::optional<Prompt> promptOfAnotherProcess();
    // Asks the window manager to stack `window` (one of this process's top-level windows)
    // right below `sibling`, as the owner's own request, without moving the keyboard; false
    // where this desktop offers no such request.
    static bool placeBelow(const QWidget& window, std::uint32_t sibling);
};

}  // namespace quorvane::desktop
