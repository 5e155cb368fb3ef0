#include "QuorvanePresentation/approvals/GrantApprovalSheet.hpp"

#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"

namespace quorvane {

namespace {

std::string joinedOrNone(const std::vector<std::string>& labels, std::string_view separator) {
    return labels.empty() ? std::string("(none)") : platform::text::joined(labels, separator);
}

constexpr std::string_view closingParagraph =
    "\n\nEach of those actions is still fully re-validated and still writes a\nreceipt naming "
    "this grant. Anything outside this scope, and anything from\na client that is not enrolled, "
    "still asks you every time. You can revoke\nthis grant at any moment from Activity.\n\nGrant "
    "digest: ";

}  // namespace

std::string GrantApprovalSheet::body(const ApprovalDetails& details,
                                     const GrantDisclosure& disclosure,
                                     const PromptDateStyle& dates) {
    std::string text;
    if (disclosure.includesProduction) {
        text += std::string(GrantDisclosure::productionWarning);
        text += "\nProduction environments: " +
                platform::text::joined(disclosure.productionEnvironmentLabels, ", ");
        text += "\n\n";
    }
    text += details.client.approvalLine();
    text += "\nScope: " + disclosure.scopeLabel;
    text += "\nDuration: " + disclosure.durationLabel + ", expiring " +
            dates.mediumDateShortTime(disclosure.expiresAt);
    text += "\nEnvironments: " + joinedOrNone(disclosure.environmentLabels, "\n            ");
    text += "\nOperations: " + joinedOrNone(disclosure.operationLabels, ", ");
    text += "\n\n" + std::string(GrantDisclosure::autoAllowSentence);
    text += "\n\n" + std::string(GrantDisclosure::verificationCeilingSentence);
    text += std::string(closingParagraph) + ApprovalTexts::digestHead(disclosure.digest);
    return text;
}

}  // namespace quorvane
