/*
 * Words the step in which a grant approved on a phone is confirmed on this computer. The prompt
 * takes its labelled rows from the shared row builder and adds button state, while the armed
 * message and the pending row each make one sentence from a grant's expiry. Dates go through the
 * PromptDateStyle passed in.
 */
#include "QuorvanePresentation/content/remote/RemoteArmingContent.hpp"

#include "QuorvanePresentation/copy/ShownNames.hpp"
#include "QuorvanePresentation/projections/ReceiptLine.hpp"

namespace quorvane {

namespace {

// `empty` is the whole result for an empty list, so a row never shows a blank value. Two items "a"
// and "b" give "a, b".
std::string joined(const std::vector<std::string>& items, const char* empty) {
    if (items.empty()) {
        return empty;
    }
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) {
            text += ", ";
        }
        text += item;
    }
    return text;
}

// The operations in the words the window names them by, whatever the phone's summary
// carried.
std::vector<std::string> operationTitles(const std::vector<std::string>& operations) {
    // Keeps order and count, one title for each operation.
    std::vector<std::string> titles;
    for (const std::string& operation : operations) {
        titles.push_back(ReceiptLine::operationTitle(operation));
    }
    return titles;
}

}  // namespace

// The order here is the order of the result. List values are joined first and passed through
// shownName as one text, with the longer limit, so that limit covers the whole list and not each
// label.
std::vector<RemoteArmingCopy::Row> RemoteArmingCopy::rows(
    const RemoteArmingDisclosureProjection& disclosure, const PromptDateStyle& dates) {
    std::vector<Row> rows{
        {"Scope", shownName(disclosure.scopeLabel)},
        {"For", disclosure.durationLabel},
        {"Expires", dates.mediumDateShortTime(disclosure.expiresAt)},
        {"Environments", shownName(joined(disclosure.environmentLabels, "none"), longestShownLine)},
        {"Operations", joined(operationTitles(disclosure.operationLabels), "none")},
        {"Changes a resource", joined(disclosure.mutationLabels, "nothing")},
    };
    // Follows the flag, not the labels: production access without named environments still gets
    // its row, reading "none named".
    if (disclosure.includesProduction) {
        rows.push_back(
            {"Production", shownName(joined(disclosure.productionEnvironmentLabels, "none named"),
                                     longestShownLine)});
    }
    rows.push_back({"Decided on", shownName(disclosure.decidingDeviceName)});
    return rows;
}

std::string RemoteArmingCopy::armedMessage(const GrantSummary& summary,
                                           const PromptDateStyle& dates) {
    return shownName(summary.scopeLabel) + " is armed. It expires " +
           dates.mediumDateShortTime(summary.expiresAt) + ".";
}

RemoteArmingPromptContent RemoteArmingPromptContent::of(
    const RemoteArmingDisclosureProjection& disclosure, bool isWorking,
    const PromptDateStyle& dates) {
    RemoteArmingPromptContent content;
    content.reason = disclosure.promptReason;
    content.showsProductionChip = disclosure.includesProduction;
    content.rows = RemoteArmingCopy::rows(disclosure, dates);
    // One flag drives both title and enabled state, so the button cannot read "Confirming…" and
    // still be pressed.
    content.confirmTitle = isWorking ? "Confirming\u2026" : "Confirm and arm";
    content.confirmEnabled = !isWorking;
    content.returnDeclines = disclosure.defaultsToDecline;
    return content;
}

RemotePendingArmRowContent RemotePendingArmRowContent::of(const Grant& grant,
                                                          const PromptDateStyle& dates) {
    // States the expiry up front because waiting does not extend the grant: its time runs out
    // armed or not.
    return {"Your phone approved it. It authorizes nothing until you confirm it on this computer, and "
            "it expires " +
            dates.mediumDateShortTime(grant.expiresAt) + " whether you do or not."};
}

}  // namespace quorvane
