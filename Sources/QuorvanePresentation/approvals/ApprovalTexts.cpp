#include <utility>
#include <variant>

#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"
#include "QuorvanePresentation/approvals/CredentialDeliveryApprovalSheet.hpp"
#include "QuorvanePresentation/approvals/GrantApprovalSheet.hpp"
#include "QuorvanePresentation/approvals/ProviderResourceApprovalSheet.hpp"

namespace quorvane {

namespace {

using platform::text::singleLine;

void putOnOneLine(std::string& text) {
    text = singleLine(text);
}

void putOnOneLine(std::optional<std::string>& text) {
    if (text) {
        putOnOneLine(*text);
    }
}

void putOnOneLine(std::vector<std::string>& texts) {
    for (auto& text : texts) {
        putOnOneLine(text);
    }
}

// Every text of a disclosure block that a prompt may show. The sentences the blocks
// carry as constants are this program's own and keep their line breaks.
struct DisclosureOnOneLine {
    void operator()(std::monostate&) const {}
    void operator()(GrantDisclosure& block) const {
        for (auto* text : {&block.scopeLabel, &block.durationLabel, &block.digest}) {
            putOnOneLine(*text);
        }
        for (auto* texts :
             {&block.environmentLabels, &block.operationLabels, &block.productionEnvironmentLabels,
              &block.mutationLabels, &block.mutationResourceKinds}) {
            putOnOneLine(*texts);
        }
    }
    void operator()(ProviderResourceCreationDisclosure& block) const {
        for (auto* text : {&block.provider, &block.accountDescription, &block.resourceKind,
                           &block.templateDisplayName, &block.templateEffect, &block.project,
                           &block.environment, &block.vaultLabel, &block.requestDigest}) {
            putOnOneLine(*text);
        }
        putOnOneLine(block.permissionGroupNames);
    }
    void operator()(ProviderResourceRevocationDisclosure& block) const {
        for (auto* text :
             {&block.provider, &block.resourceKind, &block.providerResourceID, &block.vaultLabel,
              &block.project, &block.environment, &block.requestDigest}) {
            putOnOneLine(*text);
        }
    }
    void operator()(ResourceOperationDisclosure& block) const {
        for (auto* text : {&block.resourceLine, &block.actionLine, &block.safetyLine,
                           &block.scopeLabel, &block.requestDigest}) {
            putOnOneLine(*text);
        }
        for (auto* text : {&block.resourceID, &block.productionWarning, &block.valueDisclosure,
                           &block.idempotencyNote}) {
            putOnOneLine(*text);
        }
    }
    void operator()(CredentialDeliveryDisclosure& block) const {
        for (auto* text :
             {&block.destinationLine, &block.actionLine, &block.safetyLine, &block.sourceLabel,
              &block.project, &block.environment, &block.requestDigest, &block.destination.name,
              &block.destination.scopeID, &block.destination.scopeLabel}) {
            putOnOneLine(*text);
        }
        for (auto* text : {&block.sourceFieldLabel, &block.sourceFieldNote,
                           &block.productionWarning, &block.targetNote, &block.valueDisclosure,
                           &block.rotationNote, &block.requesterNote}) {
            putOnOneLine(*text);
        }
    }
    void operator()(DeployedVerificationDisclosure& block) const {
        for (auto* text :
             {&block.scopeLabel, &block.project, &block.environment, &block.requestDigest}) {
            putOnOneLine(*text);
        }
    }
    void operator()(RuntimeInjectionDisclosure& block) const {
        block = block.withShownTexts([](std::string& text) { putOnOneLine(text); });
    }
};

// The default body, for a request that carries no disclosure. A request that uses no
// credential (the broker's status and inventory disclosures) has no provider, account,
// project or environment of its own to show, and no credential to keep back: its reason
// says what is returned.
std::string defaultBody(const ApprovalDetails& details) {
    if (details.connection == ApprovalTexts::noCredentialConnection) {
        return details.client.approvalLine() + "\n\nAction: " + details.operation + "\n\n" +
               details.reason;
    }
    // Revoking a rotation's old credential weighs it and the new one; every other request
    // uses its connection's one credential.
    const bool twoCredentials = details.operation == RotationMachine::revokeOldOperation;
    return details.client.approvalLine() + "\n" +
           providerAndConnection(details.provider, details.connection) + "\n" + details.project +
           " / " + details.environment + "\n\nAction: " + details.operation + "\n\n" +
           details.reason + "\n\nQuorvane will never return " +
           (twoCredentials ? "either credential" : "the credential") + " to the MCP client.";
}

}  // namespace

ApprovalTexts::ApprovalTexts(std::optional<std::string> signedOutDisclosure, PromptDateStyle dates,
                             OperationTitle operationTitle)
    : signedOutDisclosure_(std::move(signedOutDisclosure)),
      operationTitle_(std::move(operationTitle)),
      dates_(std::move(dates)) {}

std::string ApprovalTexts::digestHead(std::string_view digest) {
    return platform::text::graphemePrefix(digest, 16) + "\u2026";
}

std::string ApprovalTexts::field(std::string_view text) {
    return singleLine(text);
}

std::optional<std::string> ApprovalTexts::optionalField(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    return field(*text);
}

std::string ApprovalTexts::fields(const std::vector<std::string>& texts,
                                  std::string_view separator) {
    std::vector<std::string> shown;
    shown.reserve(texts.size());
    for (const auto& text : texts) {
        shown.push_back(field(text));
    }
    return platform::text::joined(shown, separator);
}

std::string ApprovalTexts::digestLine(std::string_view digest) {
    return "Request digest: " + digestHead(field(digest));
}

ApprovalDetails ApprovalTexts::singleLined(const ApprovalDetails& details) {
    ApprovalDetails shown = details;
    for (auto* text : {&shown.project, &shown.environment, &shown.provider, &shown.connection,
                       &shown.operation, &shown.reason}) {
        putOnOneLine(*text);
    }
    // The client's name is already kept on one line by ClientIdentity itself.
    std::visit(DisclosureOnOneLine{}, shown.disclosure);
    return shown;
}

PairingSheetDetails ApprovalTexts::singleLined(const PairingSheetDetails& details) {
    PairingSheetDetails shown = details;
    for (auto* text :
         {&shown.clientLine, &shown.folderLine, &shown.identification, &shown.suggestedName}) {
        putOnOneLine(*text);
    }
    return shown;
}

std::string ApprovalTexts::title(const ApprovalDetails& details) {
    if (const auto* grant = details.grant()) {
        return grant->includesProduction ? "Allow this agent to act on production without asking?"
                                         : "Allow this agent to act without asking?";
    }
    if (const auto* creation = details.providerResourceCreation()) {
        return ProviderResourceApprovalSheet::creationTitle(*creation);
    }
    if (const auto* revocation = details.providerResourceRevocation()) {
        return "Revoke this " + field(revocation->provider) + " " +
               field(revocation->resourceKind) + "?";
    }
    if (const auto* delivery = details.credentialDelivery()) {
        return CredentialDeliveryApprovalSheet::title(*delivery);
    }
    if (const auto* verification = details.deployedVerification()) {
        return "Check what is deployed at " + field(verification->scopeLabel) + "?";
    }
    return "Approve Quorvane action?";
}

std::string ApprovalTexts::body(const ApprovalDetails& details, const PromptDateStyle& dates) {
    if (const auto* grant = details.grant()) {
        return GrantApprovalSheet::body(details, *grant, dates);
    }
    if (const auto* creation = details.providerResourceCreation()) {
        return ProviderResourceApprovalSheet::creationBody(details, *creation);
    }
    if (const auto* revocation = details.providerResourceRevocation()) {
        return ProviderResourceApprovalSheet::revocationBody(details, *revocation);
    }
    if (const auto* delivery = details.credentialDelivery()) {
        return CredentialDeliveryApprovalSheet::body(details, *delivery);
    }
    if (const auto* verification = details.deployedVerification()) {
        return CredentialDeliveryApprovalSheet::verificationBody(details, *verification);
    }
    if (const auto* operation = details.resourceOperation()) {
        return resourceOperationBody(details, *operation);
    }
    if (const auto* runtime = details.runtimeInjection()) {
        return runtimeInjectionBody(details, *runtime);
    }
    return defaultBody(details);
}

void ApprovalTexts::BodyLines::paragraph(const std::optional<std::string>& text) {
    if (text) {
        lines_.emplace_back();
        lines_.push_back(*text);
    }
}

void ApprovalTexts::BodyLines::leading(const std::optional<std::string>& text) {
    if (text) {
        lines_.push_back(*text);
        lines_.emplace_back();
    }
}

std::string ApprovalTexts::BodyLines::text() const {
    return platform::text::joined(lines_, "\n");
}

void ApprovalTexts::BodyLines::closing(const std::string& reason, std::string_view requestDigest) {
    paragraph(reason);
    lines_.emplace_back();
    lines_.push_back(digestLine(requestDigest));
}

std::string ApprovalTexts::resourceOperationBody(const ApprovalDetails& details,
                                                 const ResourceOperationDisclosure& disclosure) {
    BodyLines body;
    body.leading(disclosure.productionWarning);
    body.line(details.client.approvalLine());
    body.line("Resource: " + disclosure.resourceLine);
    body.line("Action: " + disclosure.actionLine);
    if (disclosure.resourceID) {
        body.line("Exact resource id: " + *disclosure.resourceID);
    }
    body.line("Scope: " + disclosure.scopeLabel);
    body.line(providerAndConnection(details.provider, details.connection));
    body.line(details.project + " / " + details.environment);
    body.paragraph(disclosure.safetyLine);
    body.paragraph(disclosure.valueDisclosure);
    body.paragraph(disclosure.idempotencyNote);
    body.closing(details.reason, disclosure.requestDigest);
    return body.text();
}

std::string ApprovalTexts::quotedArgument(std::string_view argument) {
    constexpr std::size_t shownCharacters = 160;
    std::string shown = platform::text::graphemePrefix(argument, shownCharacters);
    if (platform::text::graphemeCount(argument) > shownCharacters) {
        shown += "\u2026";
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (const char c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    quoted += "\\u{";
                    quoted += digits[byte >> 4];
                    quoted += digits[byte & 0xf];
                    quoted += "}";
                } else {
                    quoted += c;
                }
        }
    }
    return quoted + "\"";
}

std::string ApprovalTexts::runtimeInjectionBody(const ApprovalDetails& details,
                                                const RuntimeInjectionDisclosure& disclosure) {
    std::string text;
    if (disclosure.isProduction()) {
        text += std::string(RuntimeInjectionDisclosure::productionWarning) + "\n\n";
    }
    text += details.client.approvalLine();
    text += "\nCommand: " + disclosure.command();
    for (const auto& line : disclosure.identityLines()) {
        text += "\n" + line;
    }
    text += "\nArguments: ";
    if (disclosure.arguments().empty()) {
        text += "(none)";
    }
    for (std::size_t index = 0; index < disclosure.arguments().size(); ++index) {
        text += "\n            [" + std::to_string(index + 1) + "] " +
                quotedArgument(disclosure.arguments()[index]);
    }
    text += "\nWorking directory: " + disclosure.workingDirectory();
    text += "\nProject / environment: " + disclosure.project() + " / " + disclosure.environment();
    text += "\nVariables:\n" + platform::text::joined(disclosure.variableLines(), "\n        ");
    text += "\n\n" + std::string(RuntimeInjectionDisclosure::exposureSentence);
    text += "\n\n" + details.reason;
    text += "\n\nRequest digest: " + digestHead(disclosure.requestDigest());
    return text;
}

ApprovalTexts::AlertStyle ApprovalTexts::style(const ApprovalDetails& details) {
    // A revocation, a deployed-credential check, a resource operation (even with its
    // production warning) and the default prompt are never critical.
    bool critical = false;
    if (const auto* grant = details.grant()) {
        critical = grant->includesProduction;
    } else if (const auto* creation = details.providerResourceCreation()) {
        critical = creation->isProduction;
    } else if (const auto* delivery = details.credentialDelivery()) {
        critical = delivery->isProductionEnvironment || delivery->isLiveTrafficTarget;
    } else if (const auto* runtime = details.runtimeInjection()) {
        critical = runtime->isProduction();
    }
    return critical ? AlertStyle::critical : AlertStyle::warning;
}

std::string ApprovalTexts::pairingBody(const PairingSheetDetails& details,
                                       const PromptDateStyle& dates) {
    return details.clientLine + "\nFolder: " + details.folderLine + "\n" + details.identification +
           "\n\nType the pairing code your agent showed you. The sheet does not show it, so a "
           "pairing you did not ask for cannot match. Pairing names the agent on every "
           "approval; it grants nothing by itself.\nAttempts left: " +
           std::to_string(details.attemptsRemaining) + ". The code expires at " +
           dates.shortTime(details.expiresAt) + ".";
}

std::string ApprovalTexts::withNotice(std::string body) const {
    if (!signedOutDisclosure_) {
        return body;
    }
    return *signedOutDisclosure_ + "\n\n" + body;
}

std::string ApprovalTexts::reasonFor(const ApprovalDetails& details) {
    // A revoked credential reads as any unnamed client on the client line; the words say what
    // the owner needs to know of it, as the receipt of its presentation does.
    if (details.client.reason() == UnenrolledReason::revoked) {
        return std::string(revokedCredentialNote) + " " + details.reason;
    }
    return details.reason;
}

ApprovalTexts::ApprovalPrompt ApprovalTexts::approvalPrompt(const ApprovalDetails& details) const {
    ApprovalDetails shown = singleLined(details);
    if (operationTitle_) {
        shown.operation = field(operationTitle_(shown.operation));
    }
    shown.reason = reasonFor(shown);
    return {title(shown), withNotice(body(shown, dates_)), style(shown)};
}

ApprovalTexts::PairingPrompt ApprovalTexts::pairingPrompt(
    const PairingSheetDetails& details) const {
    const PairingSheetDetails shown = singleLined(details);
    return {std::string(pairingHeading), withNotice(pairingBody(shown, dates_)),
            shown.suggestedName};
}

}  // namespace quorvane
