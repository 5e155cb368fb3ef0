/*
 * Builds the words of two owner prompts out of a disclosure and the request's details. Each body
 * fills a PromptContent in a fixed order: the action and the sheet's own facts, then the shared
 * request facts, then details that end in the digest line. Strings placed here go through
 * ApprovalTexts::field or fields, while project and environment are handed to appendRequestFacts
 * as they stand. Nothing is kept between calls.
 */
#include "QuorvanePresentation/approvals/ProviderResourceApprovalSheet.hpp"

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"

namespace quorvane {

// Every field comes from a provider, an agent or a label typed elsewhere: made one bounded
// run (ApprovalTexts::field), none of them can open a row that reads like one of the
// prompt's own ("Permission: …").

std::string ProviderResourceApprovalSheet::creationTitle(
    const ProviderResourceCreationDisclosure& disclosure) {
    // Where field leaves both names unchanged, provider "Acme" and kind "API token" give "Create a
    // new Acme API token?", or "Create a new production Acme API token?" when isProduction is set.
    return std::string(disclosure.isProduction ? "Create a new production " : "Create a new ") +
           ApprovalTexts::field(disclosure.provider, 40) + " " +
           ApprovalTexts::field(disclosure.resourceKind, 40) + "?";
}

PromptContent ProviderResourceApprovalSheet::creationBody(
    const ApprovalDetails& details, const ProviderResourceCreationDisclosure& disclosure,
    const PromptDateStyle& dates) {
    using Texts = ApprovalTexts;
    PromptContent content;
    // Notices stay empty for a resource that is not production.
    if (disclosure.isProduction) {
        content.notices.emplace_back(ProviderResourceCreationDisclosure::productionWarning);
    }
    content.facts.push_back(
        Texts::fact(Texts::actionLabel, "Create a new " + Texts::field(disclosure.resourceKind)));
    content.facts.push_back(
        Texts::fact("Policy template", Texts::field(disclosure.templateDisplayName)));
    content.facts.push_back(
        Texts::fact("Saved in your vault as", Texts::field(disclosure.vaultLabel)));
    Texts::appendRequestFacts(content, details, disclosure.project, disclosure.environment, dates);
    // Several permission groups share one row, joined by " or ": groups "Read" and "Edit" read
    // "Read or Edit".
    content.details.push_back(PromptBlock::list(
        {Texts::fact("Provider account", Texts::field(disclosure.accountDescription)),
         Texts::fact("Permission", Texts::fields(disclosure.permissionGroupNames, " or ")),
         Texts::fact("Effect", Texts::field(disclosure.templateEffect))}));
    content.details.push_back(
        PromptBlock::paragraph(std::string(ProviderResourceCreationDisclosure::custodySentence)));
    // The reason fills a paragraph of its own, so it is given the longestParagraph limit in place
    // of the default one used for rows.
    content.details.push_back(
        PromptBlock::paragraph(Texts::field(details.reason, Texts::longestParagraph)));
    content.details.push_back(PromptBlock::paragraph(Texts::digestLine(disclosure.requestDigest)));
    return content;
}

PromptContent ProviderResourceApprovalSheet::revocationBody(
    const ApprovalDetails& details, const ProviderResourceRevocationDisclosure& disclosure,
    const PromptDateStyle& dates) {
    using Texts = ApprovalTexts;
    PromptContent content;
    content.facts.push_back(
        Texts::fact(Texts::actionLabel, "Revoke " + Texts::field(disclosure.resourceKind) + " " +
                                            Texts::field(disclosure.providerResourceID)));
    content.facts.push_back(Texts::fact("Vault item", Texts::field(disclosure.vaultLabel)));
    // Appended after the two rows above, so the prompt opens with what is revoked and which vault
    // item it concerns.
    Texts::appendRequestFacts(content, details, disclosure.project, disclosure.environment, dates);
    content.details.push_back(
        PromptBlock::paragraph(std::string(ProviderResourceRevocationDisclosure::effectSentence)));
    content.details.push_back(
        PromptBlock::paragraph(Texts::field(details.reason, Texts::longestParagraph)));
    content.details.push_back(PromptBlock::paragraph(Texts::digestLine(disclosure.requestDigest)));
    return content;
}

}  // namespace quorvane
