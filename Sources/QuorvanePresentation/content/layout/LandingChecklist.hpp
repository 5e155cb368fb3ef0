#pragma once

#include <string>
#include <vector>

// The setup checklist a landing's hero shows until its module is set up.
namespace quorvane::landing_checklist {

struct ChecklistStep {
    std::string id;
    std::string title;
    std::string status;
    bool done = false;

    friend bool operator==(const ChecklistStep&, const ChecklistStep&) = default;
};

// Every step done; true for no steps.
bool allDone(const std::vector<ChecklistStep>& steps);

}  // namespace quorvane::landing_checklist
