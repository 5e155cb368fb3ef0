#include "QuorvanePresentation/approvals/CredentialDeliveryApprovalSheet.hpp"

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"

namespace quorvane {

// The destination, the source and scope labels, the project and environment names and
// the reason are typed by the owner, chosen at a provider or sent by an agent: each goes
// through ApprovalTexts::field, so none of them can add a row or a line of its own, such
// as a second "Destination: …" or a forged digest, however these functions are called.

namespace credential_delivery_sheet {

using Texts = ApprovalTexts;

void paragraph(PromptContent& content, const std::optional<std::string>& text) {
    if (text) {
        content.details.push_back(PromptBlock::paragraph(Texts::field(*text, Texts::longestParagraph)));
    }
}

}  // namespace credential_delivery_sheet

namespace cds = credential_delivery_sheet;

std::string CredentialDeliveryApprovalSheet::title(const CredentialDeliveryDisclosure& disclosure) {
    const std::string& provider = disclosure.destination.store.provider().title();
    if (disclosure.isProductionEnvironment || disclosure.isLiveTrafficTarget) {
        return "Write this credential into production at " + provider + "?";
    }
    return "Write this credential into " + provider + "'s secret store?";
}

PromptContent CredentialDeliveryApprovalSheet::body(const ApprovalDetails& details,
                                                    const CredentialDeliveryDisclosure& disclosure,
                                                    const PromptDateStyle& dates,
                                                    const std::string& action) {
    using Texts = ApprovalTexts;
    PromptContent content;
    if (disclosure.productionWarning) {
        content.notices.push_back(Texts::field(*disclosure.productionWarning, Texts::longestParagraph));
    }
    content.facts.push_back(Texts::fact(Texts::actionLabel, Texts::field(action)));
    content.facts.push_back(Texts::fact("Destination", Texts::field(disclosure.destinationLine)));
    std::string from = Texts::field(disclosure.sourceLabel);
    if (disclosure.sourceFieldLabel) {
        from += " \u00B7 " + Texts::field(*disclosure.sourceFieldLabel);
    }
    content.facts.push_back(Texts::fact("From", std::move(from)));
    Texts::appendRequestFacts(content, details, disclosure.project, disclosure.environment, dates);
    cds::paragraph(content, disclosure.actionLine);
    cds::paragraph(content, disclosure.safetyLine);
    for (const auto* note : {&disclosure.sourceFieldNote, &disclosure.targetNote,
                             &disclosure.valueDisclosure, &disclosure.rotationNote}) {
        cds::paragraph(content, *note);
    }
    cds::paragraph(content, details.reason);
    content.details.push_back(PromptBlock::paragraph(Texts::digestLine(disclosure.requestDigest)));
    return content;
}

PromptContent CredentialDeliveryApprovalSheet::verificationBody(
    const ApprovalDetails& details, const DeployedVerificationDisclosure& disclosure,
    const PromptDateStyle& dates, const std::string& action) {
    using Texts = ApprovalTexts;
    // The action line is composed from the scope and environment names, so it is worded
    // from their one-run forms.
    DeployedVerificationDisclosure shown = disclosure;
    shown.scopeLabel = Texts::field(disclosure.scopeLabel);
    shown.environment = Texts::field(disclosure.environment);
    PromptContent content;
    content.facts.push_back(Texts::fact(Texts::actionLabel, Texts::field(action)));
    content.facts.push_back(
        Texts::fact("Destination", Texts::field(shown.store.label()) + " on " + shown.scopeLabel));
    Texts::appendRequestFacts(content, details, disclosure.project, disclosure.environment, dates);
    cds::paragraph(content, shown.actionLine());
    content.details.push_back(
        PromptBlock::paragraph(std::string(DeployedVerificationDisclosure::safetySentence)));
    cds::paragraph(content, details.reason);
    content.details.push_back(PromptBlock::paragraph(Texts::digestLine(disclosure.requestDigest)));
    return content;
}

}  // namespace quorvane
