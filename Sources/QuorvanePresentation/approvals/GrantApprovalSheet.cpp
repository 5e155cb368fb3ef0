/*
 * Builds the content of the prompt that asks the owner to create an auto-allow grant. Notices are
 * added only for a grant that includes production; the facts follow, then the details with the
 * environments, operations, fixed paragraphs and digest. Rows appear in the order they are pushed,
 * so moving a push moves the row. Disclosure labels pass through the ApprovalTexts helpers, and a
 * new row needs the same.
 */
#include "QuorvanePresentation/approvals/GrantApprovalSheet.hpp"

#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/foundation/PromptRows.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"

namespace quorvane {

namespace grant_approval_sheet {

using Texts = ApprovalTexts;

// One row a label, or one row saying there is none.
std::vector<PromptFact> listed(PromptRowTitle title, const std::vector<std::string>& labels) {
    std::vector<PromptFact> rows;
    for (const std::string& text : labels) {
        rows.push_back(Texts::fact(title, Texts::field(text)));
    }
    // Without this an empty list would leave a block with no rows; with it, no environments reads
    // "Environment: (none)".
    if (rows.empty()) {
        rows.push_back(Texts::fact(title, "(none)"));
    }
    return rows;
}

constexpr std::string_view closingParagraph =
    "Each of those actions is still fully re-validated and still writes a receipt naming "
    "this grant. Anything outside this scope, and anything from a client that is not enrolled, "
    "still asks you every time. You can revoke this grant at any moment from Activity.";

}  // namespace grant_approval_sheet

namespace gas = grant_approval_sheet;

PromptContent GrantApprovalSheet::body(
    const ApprovalDetails& details, const GrantDisclosure& disclosure, const PromptDateStyle& dates,
    const std::function<std::string(std::string_view)>& operationTitle) {
    using Texts = ApprovalTexts;
    PromptContent content;
    if (disclosure.includesProduction) {
        content.notices.emplace_back(GrantDisclosure::productionWarning);
        content.notices.push_back(
            PromptRowTitle("Production environments")
                .line(Texts::fields(disclosure.productionEnvironmentLabels, ", ")));
    }
    content.facts.push_back(Texts::fact(Texts::actionLabel, "Create an auto-allow grant"));
    for (auto& row : Texts::clientFacts(details.client)) {
        content.facts.push_back(std::move(row));
    }
    content.facts.push_back(Texts::fact("Scope", Texts::field(disclosure.scopeLabel)));
    // Only the label is bounded, before the expiry is joined on, so cutting a long label never
    // cuts the date from the value.
    content.facts.push_back(
        Texts::fact("Duration", Texts::field(disclosure.durationLabel) + ", expiring " +
                                    dates.mediumDateShortTime(disclosure.expiresAt)));
    content.details.push_back(
        PromptBlock::list(gas::listed("Environment", disclosure.environmentLabels)));
    std::vector<std::string> operations;
    for (const std::string& label : disclosure.operationLabels) {
        // Calling an empty std::function throws, so without a title lookup the label stands as it
        // is; either result is bounded later in listed.
        operations.push_back(operationTitle ? operationTitle(label) : label);
    }
    content.details.push_back(PromptBlock::list(gas::listed("Operation", operations)));
    content.details.push_back(PromptBlock::paragraph(std::string(GrantDisclosure::autoAllowSentence)));
    content.details.push_back(
        PromptBlock::paragraph(std::string(GrantDisclosure::verificationCeilingSentence)));
    content.details.push_back(PromptBlock::paragraph(std::string(gas::closingParagraph)));
    // The digest is made one run before its head is taken, so the 16 characters are counted on the
    // cleaned text.
    content.details.push_back(PromptBlock::paragraph(
        PromptRowTitle("Grant digest").line(Texts::digestHead(Texts::field(disclosure.digest)))));
    return content;
}

}  // namespace quorvane
