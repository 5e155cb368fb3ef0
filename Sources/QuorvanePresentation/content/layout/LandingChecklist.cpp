/*
 * Reduces a landing's setup steps to one flag, stopping at the first step whose `done` is false.
 */
#include "QuorvanePresentation/content/layout/LandingChecklist.hpp"

#include <algorithm>

namespace quorvane::landing_checklist {

bool allDone(const std::vector<ChecklistStep>& steps) {
    return std::ranges::all_of(steps, [](const ChecklistStep& step) { return step.done; });
}

}  // namespace quorvane::landing_checklist
