#include "QuorvanePresentation/approvals/ProviderResourceApprovalSheet.hpp"

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"

namespace quorvane {

std::string ProviderResourceApprovalSheet::creationTitle(
    const ProviderResourceCreationDisclosure& disclosure) {
    return std::string(disclosure.isProduction ? "Create a new production " : "Create a new ") +
           disclosure.provider + " " + disclosure.resourceKind + "?";
}

std::string ProviderResourceApprovalSheet::creationBody(
    const ApprovalDetails& details, const ProviderResourceCreationDisclosure& disclosure) {
    std::string text;
    if (disclosure.isProduction) {
        text += std::string(ProviderResourceCreationDisclosure::productionWarning) + "\n\n";
    }
    text += details.client.approvalLine();
    text += "\nProvider: " + disclosure.provider + " \u00B7 " + details.connection;
    text += "\nAccount: " + disclosure.accountDescription;
    text += "\nCreates: " + disclosure.resourceKind;
    text += "\nPolicy template: " + disclosure.templateDisplayName;
    text += "\nPermission: " + platform::text::joined(disclosure.permissionGroupNames, " or ");
    text += "\nEffect: " + disclosure.templateEffect;
    text += "\nProject / environment: " + disclosure.project + " / " + disclosure.environment;
    text += "\nSaved in your vault as: " + disclosure.vaultLabel;
    text += "\n\n" + std::string(ProviderResourceCreationDisclosure::custodySentence);
    text += "\n\n" + details.reason;
    text += "\n\nRequest digest: " + ApprovalTexts::digestHead(disclosure.requestDigest);
    return text;
}

std::string ProviderResourceApprovalSheet::revocationBody(
    const ApprovalDetails& details, const ProviderResourceRevocationDisclosure& disclosure) {
    std::string text = details.client.approvalLine();
    text += "\nProvider: " + disclosure.provider + " \u00B7 " + details.connection;
    text += "\nRevokes: " + disclosure.resourceKind + " " + disclosure.providerResourceID;
    text += "\nVault item: " + disclosure.vaultLabel;
    text += "\nProject / environment: " + disclosure.project + " / " + disclosure.environment;
    text += "\n\n" + std::string(ProviderResourceRevocationDisclosure::effectSentence);
    text += "\n\n" + details.reason;
    text += "\n\nRequest digest: " + ApprovalTexts::digestHead(disclosure.requestDigest);
    return text;
}

}  // namespace quorvane
