/*
 * Runs a chain of single checks: each one asks afresh for the current window, marks it modal and
 * stops if it is a sheet, and otherwise books the next check on the timer; a lost window ends the
 * chain too.
 */
#include "QuorvaneWindow/kit/SheetModality.hpp"

#include <utility>

namespace quorvane {

SheetModalityMarker::SheetModalityMarker(std::function<SheetWindow*()> windowOf,
                                         SheetModalityTimer& timer)
    : windowOf_(std::move(windowOf)), timer_(timer) {}

std::shared_ptr<SheetModalityMarker> SheetModalityMarker::make(
    std::function<SheetWindow*()> windowOf, SheetModalityTimer& timer) {
    return std::shared_ptr<SheetModalityMarker>(
        new SheetModalityMarker(std::move(windowOf), timer));
}

void SheetModalityMarker::movedToWindow() {
    if (windowOf_()) {
        mark(retries);
    }
}

void SheetModalityMarker::mark(int attemptsLeft) {
    SheetWindow* window = windowOf_();
    if (!window) {
        return;
    }
    if (window->isSheet()) {
        window->setAccessibilityModal(true);
        return;
    }
    // Counting from 8 down to 0 makes nine checks in all, and the one at 0 books nothing.
    if (attemptsLeft < 1) {
        return;
    }
    timer_.schedule(pause, [weak = weak_from_this(), attemptsLeft] {
        if (auto marker = weak.lock()) {
            marker->mark(attemptsLeft - 1);
        }
    });
}

}  // namespace quorvane
