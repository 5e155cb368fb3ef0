#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <string>

#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"

#include "QuorvanePresentation/approvals/PromptDates.hpp"

namespace quorvane {

struct ApprovalDetails;
struct GrantDisclosure;

// The body of the owner's prompt for creating an auto-allow grant. Pure; no state.
struct GrantApprovalSheet {
    GrantApprovalSheet() = delete;

    // The grant's mutation labels and resource kinds are not shown by this body. The
    // expiry is written in `dates`' medium date and short time styles; each operation is
    // named by `operationTitle`, in the words the window uses for it, where it is given.
    static PromptContent body(const ApprovalDetails& details, const GrantDisclosure& disclosure,
                              const PromptDateStyle& dates = {},
                              const std::function<std::string(std::string_view)>& operationTitle = {});
};

}  // namespace quorvane
