#pragma once

#include <chrono>
#include <functional>
#include <memory>

// Marking a sheet's window modal for assistive technology. The sheet's window may still be
// being set up when the sheet's view lands in it, so the marker checks at once and then
// retries a few times a little later. The schedule is kept apart from Qt: the window and the
// timer are interfaces, so the retry series is tested over fakes and the real host plugs in
// its overlay and a QTimer.
namespace quorvane {

// What the marker needs of the window it sits in.
class SheetWindow {
public:
    virtual ~SheetWindow() = default;
    // Whether the window is presenting a sheet now.
    virtual bool isSheet() const = 0;
    virtual void setAccessibilityModal(bool modal) = 0;
};

// Runs a block once, after a delay, on the thread that owns the marker.
class SheetModalityTimer {
public:
    virtual ~SheetModalityTimer() = default;
    virtual void schedule(std::chrono::milliseconds delay, std::function<void()> block) = 0;
};

class SheetModalityMarker : public std::enable_shared_from_this<SheetModalityMarker> {
public:
    // Retries after the first check, and the pause between two checks: a window that
    // becomes a sheet within 1.2 s of the marker's arrival is marked.
    static constexpr int retries = 8;
    static constexpr std::chrono::milliseconds pause{150};

    // `windowOf` answers the window the marker is in now, or null when it is in none.
    // The marker is shared so that a pending check can hold it weakly: a closed sheet is
    // never kept alive by its retries.
    static std::shared_ptr<SheetModalityMarker> make(std::function<SheetWindow*()> windowOf,
                                                     SheetModalityTimer& timer);

    // The marker arrived in a window: a new series of checks begins.
    void movedToWindow();
    // One check; schedules the next while attempts are left and the window is no sheet.
    void mark(int attemptsLeft);

private:
    SheetModalityMarker(std::function<SheetWindow*()> windowOf, SheetModalityTimer& timer);

    std::function<SheetWindow*()> windowOf_;
    SheetModalityTimer& timer_;
};

}  // namespace quorvane
