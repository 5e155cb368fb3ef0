#pragma once

#include <string>
#include <vector>

#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/remote/RemoteDecisionProjections.hpp"
#include "QuorvanePresentation/approvals/PromptDates.hpp"

namespace quorvane {

// The arming prompt: what the broker disclosed for a grant a phone created, as labelled
// rows, and the sentences of arming and declining.
struct RemoteArmingCopy {
    RemoteArmingCopy() = delete;

    struct Row {
        std::string label;
        std::string value;
        friend bool operator==(const Row&, const Row&) = default;
    };

    static constexpr const char* declinedMessage =
        "Nothing was armed. The grant still authorizes nothing until you confirm it here.";

    static std::vector<Row> rows(const RemoteArmingDisclosureProjection& disclosure,
                                 const PromptDateStyle& dates = {});
    // "<scope> is armed. It expires <date>."
    static std::string armedMessage(const GrantSummary& summary, const PromptDateStyle& dates = {});
};

struct RemoteArmingPromptContent {
    static constexpr const char* title = "Confirm this on your computer";
    static constexpr int width = 620;
    static constexpr int labelWidth = 150;
    static constexpr const char* note =
        "Until you confirm it here, this grant authorizes nothing at all. Declining leaves it "
        "exactly as it is \u2014 it does not undo what your phone answered, and the agent's next "
        "request asks again.";
    static constexpr const char* declineTitle = "Not now";

    std::string reason;
    bool showsProductionChip = false;
    std::vector<RemoteArmingCopy::Row> rows;
    // "Confirm and arm", or "Confirming…" while the arming runs.
    std::string confirmTitle;
    bool confirmEnabled = true;
    // Return declines; otherwise Return arms and Escape declines.
    bool returnDeclines = true;

    static RemoteArmingPromptContent of(const RemoteArmingDisclosureProjection& disclosure,
                                        bool isWorking, const PromptDateStyle& dates = {});
};

// The row of a grant waiting to be armed.
struct RemotePendingArmRowContent {
    static constexpr const char* title = "A grant is waiting for you to confirm it here";
    static constexpr const char* buttonTitle = "Review and confirm";
    std::string detail;

    static RemotePendingArmRowContent of(const Grant& grant, const PromptDateStyle& dates = {});
};

}  // namespace quorvane
