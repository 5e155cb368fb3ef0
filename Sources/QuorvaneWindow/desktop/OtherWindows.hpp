#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QObject;
class QWidget;
class QWindow;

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
    // owner's own request: a window on another workspace is moved to the one on screen
    // first, since a manager need not follow a window there. Runs on the GUI thread; never
    // waits for the manager.
    static Forward bringForward(pid_t process);
    // The same request for one of this process's own top-level windows, where the owner
    // asked for it from outside the window (a second launch of the program).
    static Forward bringForward(const QWidget& window);
    // Where one of this process's top-level windows lies on another workspace than the one
    // on screen, asks the manager to move it to the one on screen; false where it asked
    // nothing (it is there already, on every workspace, or this desktop has none).
    static bool toTheWorkspaceOnScreen(const QWidget& window);

    // The process whose window is the active one on this display, as the window manager
    // names it (_NET_ACTIVE_WINDOW, or where no manager names one, the window that has the
    // keyboard) and as that window names its process (_NET_WM_PID, on this computer); none
    // where no window is active or it names no process of this computer.
    static std::optional<pid_t> activeProcess();
    // That window itself, as the manager names it (or the top-level window that has the
    // keyboard); 0 where none is active or this desktop names none.
    static std::uint32_t activeWindow();
    // A top-level window of `process` (one the manager manages, as it names its process, on
    // this computer) that shows where the owner sees it: mapped, neither minimized nor rolled
    // up, on the workspace on screen, with a part drawn on the screen large enough to read (as
    // a prompt's), at least `leastInView` of which no window drawn above it covers; 0 for
    // none.
    static std::uint32_t shownWindowOf(pid_t process);
    // Whether one does, or does within `within`; waits on the calling thread.
    static bool shows(pid_t process, std::chrono::milliseconds within);
    static constexpr double leastInView = 0.25;

    // A dialog of process `process` on this display that a person could be reading: a
    // dialog window of that process (as it names its process, on this computer), mapped, on
    // the workspace on screen, neither minimized, shaded, see-through nor kept in the bottom
    // layer under every other window, and with a part drawn on the screen (its shape, as the
    // SHAPE extension gives it, clipped to the window and to the screen) large enough to hold
    // a prompt's words; the topmost where it shows several. What a window says of its own
    // opacity counts only while a compositing manager draws the display, and a window over
    // it shaped of more parts than are read covers it wherever it lies. Whose prompt is on screen is the
    // broker service's to say: this only finds the dialog of the process it named, never a
    // proof of anything.
    struct Prompt {
        std::uint32_t window = 0;
        pid_t process = 0;
        // Its title as the manager shows it, without the program's name the toolkit adds.
        std::string title;
        // Another window lies above it in the manager's stack: it may be wholly covered.
        bool covered = false;
        // How much of the part of it a person reads the windows drawn above it leave in view
        // (those the manager stacks and those it does not), from 0 to 1.
        double seen = 1;
    };
    static std::optional<Prompt> promptOf(pid_t process);
    // The dialog of `process` where the owner can see it: promptOf's, brought above the
    // windows that cover it (without the keyboard) and looked at again until nothing drawn
    // lies over it, for at most `within`; none where it has none, or where less than
    // `mostInView` of it is in view then (windows the manager keeps above the others lie
    // over it). Waits on the calling thread.
    static std::optional<Prompt> inView(pid_t process, std::chrono::milliseconds within);
    // The same on the GUI thread without waiting on it: `told` hears the answer there, unless
    // `context` went first.
    static void whenInView(pid_t process, std::chrono::milliseconds within, QObject* context,
                           std::function<void(std::optional<Prompt>)> told);
    // How long a manager is given to stack a dialog brought above the others: on a busy
    // computer it takes a while.
    static constexpr std::chrono::milliseconds stackedWithin{1000};
    // How much of a dialog is to be in view for it to count as one the owner sees.
    static constexpr double mostInView = 0.75;
    // The smallest dialog that counts as one a person could read.
    static constexpr int smallestPromptWidth = 64;
    static constexpr int smallestPromptHeight = 32;
    // Restores `window` (one of this process's top-level windows, shown) where it is
    // minimized, brings it to the workspace on screen and stacks it above every other window
    // but `prompt` (another process's dialog), which comes above it, with `own` (this
    // process's own dialogs that are up) between the two; none of them gets the keyboard by
    // it, and the window comes forward as the owner sees it even where the prompt does not
    // show.
    static void bringBelow(const QWidget& window, const Prompt& prompt,
                           const std::vector<const QWidget*>& own = {});
    // The same without a prompt: `window` and then `own` above every other window.
    static void bringInFront(const QWidget& window, const std::vector<const QWidget*>& own);
    // A window of process `process` (the first the manager manages) brought below `prompt`
    // so; false where it has none, or this desktop offers no such request.
    static bool bringBelow(pid_t process, const Prompt& prompt);
    // Asks the window manager to stack `window` (another process's) above every other, on
    // the workspace on screen, without giving it the keyboard; false where this desktop
    // offers no such request.
    static bool raiseAbove(std::uint32_t window);
    // Asks the window manager to stack `window` (one of this process's top-level windows)
    // right below `sibling`, as the owner's own request, without moving the keyboard; false
    // where this desktop offers no such request.
    static bool placeBelow(const QWidget& window, std::uint32_t sibling);
    // Shows `window`, one of this process's top-level windows not shown yet, below `prompt`
    // (another process's dialog on the display) and without the keyboard: it maps with a
    // user time of 0 and takes no keyboard until it is mapped, so the manager gives it none
    // and stacks it under the window that has the keyboard; once mapped it is stacked as
    // stackBelow does, in front of the program it was started from but below the prompt,
    // and from then on it takes the keyboard when the owner moves to it; `stacked` (where
    // given) is called once that is asked. Off X11 it only shows.
    static void showBelow(QWidget& window, const Prompt& prompt,
                          std::function<void()> stacked = {});
    // Stacks `window` (one of this process's top-level windows, shown) above every other
    // window but `prompt`, which comes above it; neither gets the keyboard by it.
    static void stackBelow(const QWidget& window, const Prompt& prompt);
    // Puts `windows` (this process's top-level windows) in the manager's bottom layer, below
    // every window of the others: where they lie while a window of theirs maps below a
    // prompt, which the manager would otherwise raise above it as it maps it.
    static void intoTheBottomLayer(const std::vector<QWindow*>& windows);
    // Takes `windows` out of the bottom layer again (where they were put there, or shown
    // with the toolkit's flag for it), and once the manager lists none of them there, or a second on, runs `then` on
    // the GUI thread unless `context` went first: the manager stacks a window leaving that
    // layer below the window that has the keyboard, and only then can it be placed.
    static void outOfTheBottomLayer(const std::vector<QWindow*>& windows, QObject* context,
                                    std::function<void()> then);
};

}  // namespace quorvane::desktop
