/*
 * Words what the owner reads before a credential is written to a destination or a deployed one is
 * verified. The disclosures arrive with their facts already decided; this code fixes only the
 * order, the labels and the blank lines between groups. Both bodies end with the reason and the
 * head of the request digest, which ties the text to one request.
 */
#include "QuorvaneApp/CredentialDeliveryApprovalSheet.hpp"

#include <vector>

#include "QuorvaneApp/NativeApproval.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"

namespace quorvane {

std::string CredentialDeliveryApprovalSheet::title(const CredentialDeliveryDisclosure& disclosure) {
    const std::string& provider = disclosure.destination.store.provider().title();
    // Either flag is enough: a target that takes live traffic gets the production question even
    // when its environment is not marked as production.
    if (disclosure.isProductionEnvironment || disclosure.isLiveTrafficTarget) {
        return "Write this credential into production at " + provider + "?";
    }
    return "Write this credential into " + provider + "'s secret store?";
}

std::string CredentialDeliveryApprovalSheet::body(const ApprovalDetails& details,
                                                  const CredentialDeliveryDisclosure& disclosure) {
    std::vector<std::string> lines;
    // The warning goes ahead of everything else, even the line about who is asking. An empty entry
    // in the list stands for a blank line once the entries are joined.
    if (disclosure.productionWarning) {
        lines.push_back(*disclosure.productionWarning);
        lines.emplace_back();
    }
    lines.push_back(details.client.approvalLine());
    lines.push_back("Destination: " + disclosure.destinationLine);
    lines.push_back("Action: " + disclosure.actionLine);
    std::string from = "From: " + disclosure.sourceLabel;
    if (disclosure.sourceFieldLabel) {
        from += " \u00B7 " + *disclosure.sourceFieldLabel;
    }
    lines.push_back(std::move(from));
    lines.push_back("Project / environment: " + disclosure.project + " / " +
                    disclosure.environment);
    lines.emplace_back();
    lines.push_back(disclosure.safetyLine);
    // The list holds pointers to optionals, so *note tests for presence and **note is the text. An
    // absent note adds no blank line either: with only targetNote and rotationNote set, four
    // entries are added, a blank one before each text.
    for (const auto* note : {&disclosure.sourceFieldNote, &disclosure.targetNote,
                             &disclosure.valueDisclosure, &disclosure.rotationNote}) {
        if (*note) {
            lines.emplace_back();
            lines.push_back(**note);
        }
    }
    lines.emplace_back();
    lines.push_back(details.reason);
    lines.emplace_back();
    lines.push_back("Request digest: " + NativeApproval::digestHead(disclosure.requestDigest));
    return NativeApproval::joined(lines, "\n");
}

std::string CredentialDeliveryApprovalSheet::verificationBody(
    const ApprovalDetails& details, const DeployedVerificationDisclosure& disclosure) {
    // Nothing in this body is optional, so it is built as one string with its line breaks in
    // place.
    std::string text = details.client.approvalLine();
    text += "\nDestination: " + disclosure.store.label() + " on " + disclosure.scopeLabel;
    text += "\nAction: " + disclosure.actionLine();
    text += "\nProject / environment: " + disclosure.project + " / " + disclosure.environment;
    text += "\n\n" + std::string(DeployedVerificationDisclosure::safetySentence);
    text += "\n\n" + details.reason;
    text += "\n\nRequest digest: " + NativeApproval::digestHead(disclosure.requestDigest);
    return text;
}

}  // namespace quorvane
