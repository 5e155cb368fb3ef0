#include "QuorvanePresentation/approvals/ProviderResourceApprovalSheet.hpp"

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"

namespace quorvane {

// Every field comes from a provider, an agent or a label typed elsewhere: put on one line
// (ApprovalTexts::field), none of them can start a line that reads like one of the
// prompt's own ("Permission: …").

std::string ProviderResourceApprovalSheet::creationTitle(
    const ProviderResourceCreationDisclosure& disclosure) {
    return std::string(disclosure.isProduction ? "Create a new production " : "Create a new ") +
           ApprovalTexts::field(disclosure.provider) + " " +
           ApprovalTexts::field(disclosure.resourceKind) + "?";
}

std::string ProviderResourceApprovalSheet::creationBody(
    const ApprovalDetails& details, const ProviderResourceCreationDisclosure& disclosure) {
    std::string text;
    if (disclosure.isProduction) {
        text += std::string(ProviderResourceCreationDisclosure::productionWarning) + "\n\n";
    }
    text += ApprovalTexts::field(details.client.approvalLine());
    text += "\nProvider: " + providerAndConnection(ApprovalTexts::field(disclosure.provider),
                                                  ApprovalTexts::field(details.connection));
    text += "\nAccount: " + ApprovalTexts::field(disclosure.accountDescription);
    text += "\nCreates: " + ApprovalTexts::field(disclosure.resourceKind);
    text += "\nPolicy template: " + ApprovalTexts::field(disclosure.templateDisplayName);
    text += "\nPermission: " + ApprovalTexts::fields(disclosure.permissionGroupNames, " or ");
    text += "\nEffect: " + ApprovalTexts::field(disclosure.templateEffect);
    text += "\nProject / environment: " + ApprovalTexts::field(disclosure.project) + " / " +
            ApprovalTexts::field(disclosure.environment);
    text += "\nSaved in your vault as: " + ApprovalTexts::field(disclosure.vaultLabel);
    text += "\n\n" + std::string(ProviderResourceCreationDisclosure::custodySentence);
    text += "\n\n" + ApprovalTexts::field(details.reason);
    text += "\n\n" + ApprovalTexts::digestLine(disclosure.requestDigest);
    return text;
}

std::string ProviderResourceApprovalSheet::revocationBody(
    const ApprovalDetails& details, const ProviderResourceRevocationDisclosure& disclosure) {
    std::string text = ApprovalTexts::field(details.client.approvalLine());
    text += "\nProvider: " + providerAndConnection(ApprovalTexts::field(disclosure.provider),
                                                  ApprovalTexts::field(details.connection));
    text += "\nRevokes: " + ApprovalTexts::field(disclosure.resourceKind) + " " +
            ApprovalTexts::field(disclosure.providerResourceID);
    text += "\nVault item: " + ApprovalTexts::field(disclosure.vaultLabel);
    text += "\nProject / environment: " + ApprovalTexts::field(disclosure.project) + " / " +
            ApprovalTexts::field(disclosure.environment);
    text += "\n\n" + std::string(ProviderResourceRevocationDisclosure::effectSentence);
    text += "\n\n" + ApprovalTexts::field(details.reason);
    text += "\n\n" + ApprovalTexts::digestLine(disclosure.requestDigest);
    return text;
}

}  // namespace quorvane
