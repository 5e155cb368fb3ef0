#include "QuorvanePresentation/approvals/ProviderResourceApprovalSheet.hpp"

#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"

namespace quorvane {

namespace {

// Every field comes from a provider, an agent or a label typed elsewhere: put on one line,
// none of them can start a line that reads like one of the prompt's own ("Permission: …").
std::string field(std::string_view text) {
    return platform::text::singleLine(text);
}

std::string fields(const std::vector<std::string>& texts, std::string_view separator) {
    std::vector<std::string> shown;
    shown.reserve(texts.size());
    for (const auto& text : texts) {
        shown.push_back(field(text));
    }
    return platform::text::joined(shown, separator);
}

std::string digestLine(std::string_view digest) {
    return "Request digest: " + ApprovalTexts::digestHead(field(digest));
}

}  // namespace

std::string ProviderResourceApprovalSheet::creationTitle(
    const ProviderResourceCreationDisclosure& disclosure) {
    return std::string(disclosure.isProduction ? "Create a new production " : "Create a new ") +
           field(disclosure.provider) + " " + field(disclosure.resourceKind) + "?";
}

std::string ProviderResourceApprovalSheet::creationBody(
    const ApprovalDetails& details, const ProviderResourceCreationDisclosure& disclosure) {
    std::string text;
    if (disclosure.isProduction) {
        text += std::string(ProviderResourceCreationDisclosure::productionWarning) + "\n\n";
    }
    text += field(details.client.approvalLine());
    text += "\nProvider: " + field(disclosure.provider) + " \u00B7 " + field(details.connection);
    text += "\nAccount: " + field(disclosure.accountDescription);
    text += "\nCreates: " + field(disclosure.resourceKind);
    text += "\nPolicy template: " + field(disclosure.templateDisplayName);
    text += "\nPermission: " + fields(disclosure.permissionGroupNames, " or ");
    text += "\nEffect: " + field(disclosure.templateEffect);
    text += "\nProject / environment: " + field(disclosure.project) + " / " +
            field(disclosure.environment);
    text += "\nSaved in your vault as: " + field(disclosure.vaultLabel);
    text += "\n\n" + std::string(ProviderResourceCreationDisclosure::custodySentence);
    text += "\n\n" + field(details.reason);
    text += "\n\n" + digestLine(disclosure.requestDigest);
    return text;
}

std::string ProviderResourceApprovalSheet::revocationBody(
    const ApprovalDetails& details, const ProviderResourceRevocationDisclosure& disclosure) {
    std::string text = field(details.client.approvalLine());
    text += "\nProvider: " + field(disclosure.provider) + " \u00B7 " + field(details.connection);
    text +=
        "\nRevokes: " + field(disclosure.resourceKind) + " " + field(disclosure.providerResourceID);
    text += "\nVault item: " + field(disclosure.vaultLabel);
    text += "\nProject / environment: " + field(disclosure.project) + " / " +
            field(disclosure.environment);
    text += "\n\n" + std::string(ProviderResourceRevocationDisclosure::effectSentence);
    text += "\n\n" + field(details.reason);
    text += "\n\n" + digestLine(disclosure.requestDigest);
    return text;
}

}  // namespace quorvane
