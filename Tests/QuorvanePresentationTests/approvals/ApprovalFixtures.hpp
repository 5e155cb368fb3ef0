#pragma once

#include "QuorvanePresentation/approvals/PromptDates.hpp"
#include "QuorvaneCoreTests/broker/ApprovalFixtures.hpp"

namespace quorvane::approvaltest {

// Dates in one fixed locale and zone, whatever the machine's.
inline PromptDateStyle fixedDates() {
    return {"en_US", "UTC"};
}

}  // namespace quorvane::approvaltest
