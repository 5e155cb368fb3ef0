#include "QuorvanePresentation/approvals/CredentialDeliveryApprovalSheet.hpp"

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"

namespace quorvane {

// The destination, the source and scope labels, the project and environment names and
// the reason are typed by the owner, chosen at a provider or sent by an agent: each goes
// through ApprovalTexts::field, so none of them can add a line of its own, such as a
// second "Destination: …" or a forged digest, however these functions are called.

std::string CredentialDeliveryApprovalSheet::title(const CredentialDeliveryDisclosure& disclosure) {
    const std::string& provider = disclosure.destination.store.provider().title();
    if (disclosure.isProductionEnvironment || disclosure.isLiveTrafficTarget) {
        return "Write this credential into production at " + provider + "?";
    }
    return "Write this credential into " + provider + "'s secret store?";
}

std::string CredentialDeliveryApprovalSheet::body(const ApprovalDetails& details,
                                                  const CredentialDeliveryDisclosure& disclosure) {
    using Texts = ApprovalTexts;
    Texts::BodyLines body;
    body.leading(Texts::optionalField(disclosure.productionWarning));
    body.line(Texts::field(details.client.approvalLine()));
    body.line("Destination: " + Texts::field(disclosure.destinationLine));
    body.line("Action: " + Texts::field(disclosure.actionLine));
    std::string from = "From: " + Texts::field(disclosure.sourceLabel);
    if (disclosure.sourceFieldLabel) {
        from += " \u00B7 " + Texts::field(*disclosure.sourceFieldLabel);
    }
    body.line(std::move(from));
    body.line("Project / environment: " + Texts::field(disclosure.project) + " / " +
              Texts::field(disclosure.environment));
    body.paragraph(Texts::field(disclosure.safetyLine));
    for (const auto* note : {&disclosure.sourceFieldNote, &disclosure.targetNote,
                             &disclosure.valueDisclosure, &disclosure.rotationNote}) {
        body.paragraph(Texts::optionalField(*note));
    }
    body.closing(Texts::field(details.reason), disclosure.requestDigest);
    return body.text();
}

std::string CredentialDeliveryApprovalSheet::verificationBody(
    const ApprovalDetails& details, const DeployedVerificationDisclosure& disclosure) {
    using Texts = ApprovalTexts;
    // The action line is composed from the scope and environment names, so it is worded
    // from their one-line forms.
    DeployedVerificationDisclosure shown = disclosure;
    shown.scopeLabel = Texts::field(disclosure.scopeLabel);
    shown.environment = Texts::field(disclosure.environment);
    std::string text = Texts::field(details.client.approvalLine());
    text += "\nDestination: " + shown.store.label() + " on " + shown.scopeLabel;
    text += "\nAction: " + Texts::field(shown.actionLine());
    text +=
        "\nProject / environment: " + Texts::field(disclosure.project) + " / " + shown.environment;
    text += "\n\n" + std::string(DeployedVerificationDisclosure::safetySentence);
    text += "\n\n" + Texts::field(details.reason);
    text += "\n\n" + Texts::digestLine(disclosure.requestDigest);
    return text;
}

}  // namespace quorvane
