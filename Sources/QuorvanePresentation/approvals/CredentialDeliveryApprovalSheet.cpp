#include "QuorvanePresentation/approvals/CredentialDeliveryApprovalSheet.hpp"

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"

namespace quorvane {

std::string CredentialDeliveryApprovalSheet::title(const CredentialDeliveryDisclosure& disclosure) {
    const std::string& provider = disclosure.destination.store.provider().title();
    if (disclosure.isProductionEnvironment || disclosure.isLiveTrafficTarget) {
        return "Write this credential into production at " + provider + "?";
    }
    return "Write this credential into " + provider + "'s secret store?";
}

std::string CredentialDeliveryApprovalSheet::body(const ApprovalDetails& details,
                                                  const CredentialDeliveryDisclosure& disclosure) {
    ApprovalTexts::BodyLines body;
    body.leading(disclosure.productionWarning);
    body.line(details.client.approvalLine());
    body.line("Destination: " + disclosure.destinationLine);
    body.line("Action: " + disclosure.actionLine);
    std::string from = "From: " + disclosure.sourceLabel;
    if (disclosure.sourceFieldLabel) {
        from += " \u00B7 " + *disclosure.sourceFieldLabel;
    }
    body.line(std::move(from));
    body.line("Project / environment: " + disclosure.project + " / " + disclosure.environment);
    body.paragraph(disclosure.safetyLine);
    for (const auto* note : {&disclosure.sourceFieldNote, &disclosure.targetNote,
                             &disclosure.valueDisclosure, &disclosure.rotationNote}) {
        body.paragraph(*note);
    }
    body.closing(details.reason, disclosure.requestDigest);
    return body.text();
}

std::string CredentialDeliveryApprovalSheet::verificationBody(
    const ApprovalDetails& details, const DeployedVerificationDisclosure& disclosure) {
    std::string text = details.client.approvalLine();
    text += "\nDestination: " + disclosure.store.label() + " on " + disclosure.scopeLabel;
    text += "\nAction: " + disclosure.actionLine();
    text += "\nProject / environment: " + disclosure.project + " / " + disclosure.environment;
    text += "\n\n" + std::string(DeployedVerificationDisclosure::safetySentence);
    text += "\n\n" + details.reason;
    text += "\n\nRequest digest: " + ApprovalTexts::digestHead(disclosure.requestDigest);
    return text;
}

}  // namespace quorvane
