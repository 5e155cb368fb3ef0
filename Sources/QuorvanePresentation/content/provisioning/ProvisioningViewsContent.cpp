#include "QuorvanePresentation/content/provisioning/ProvisioningViewsContent.hpp"

#include <exception>

#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/provisioning/ScopedTokenCreation.hpp"
#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/projections/PanelProjections.hpp"

namespace quorvane {

namespace provisioning_views_content {

constexpr std::string_view middleDot = " \u00B7 ";

bool isTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trimmed(std::string_view text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && isTrimmed(text[start])) {
        ++start;
    }
    while (end > start && isTrimmed(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(start, end - start));
}

std::string projectAndEnvironment(const ProvisioningRequestCard& card) {
    return card.projectName + " / " + card.environmentName;
}

// "Deploy Workers scripts (cloudflare.workers.deploy)".
std::string capabilityWithSlug(const ProvisioningRequestCard& card) {
    return card.capabilityTitle() + " (" + card.capability.rawValue() + ")";
}

// The short verbs of the operations the binding allows, in the card's order.
std::string operationVerbs(const ProvisioningRequestCard& card) {
    std::string verbs;
    for (const Operation& operation : card.bindingOperations()) {
        if (!verbs.empty()) {
            verbs += ", ";
        }
        verbs += ProviderOperationProjection::verbLabel(operation);
    }
    return verbs;
}

ProvisioningChip remainingChip(const ProvisioningRequestCard& card) {
    return {card.remainingLabel(), "warning", "clock"};
}

}  // namespace provisioning_views_content

// Named, not opened: the unity build compiles other files after this one.
namespace pvc = provisioning_views_content;

// --- Row and section -------------------------------------------------------------------

ProvisioningRowContent ProvisioningRowContent::of(const ProvisioningRequestCard& card,
                                                  bool hasAnswer) {
    const bool creation = card.step == PendingProvisioning::Step::creationAuthorization;
    ProvisioningRowContent row;
    row.id = card.id;
    row.symbol = creation ? "key.horizontal" : "square.stack.3d.up";
    row.title = pvc::projectAndEnvironment(card);
    row.remaining = pvc::remainingChip(card);
    if (card.isProduction) {
        row.chips.push_back({"Production", "danger", "exclamationmark.triangle.fill"});
    }
    row.chips.push_back({card.providerTitle(), "neutral", ""});
    row.chips.push_back({creation ? "Creation" : "Selection", "neutral", ""});
    row.stepTitle = card.stepTitle();
    row.capabilityMarkdown = "Capability: " + card.capabilityTitle() + " (`" +
                             card.capability.rawValue() + "`)";
    if (card.connectionLabel) {
        std::string line = "Connection: " + *card.connectionLabel;
        if (card.verifiedPrincipal) {
            line += " \u00B7 verified as " + *card.verifiedPrincipal;
        }
        row.connectionLine = std::move(line);
    }
    row.timeLine = card.requestedLabel() + " \u00B7 expires " +
                   platform::localMoment(card.expiresAt, platform::LocalDatePart::shortTimeOnly);
    row.unavailableReason = card.unavailableReason();
    row.denyAccessibilityLabel = "Deny the provisioning request for " + card.projectName + " " +
                                 card.environmentName;
    row.hasAnswer = hasAnswer;
    if (creation) {
        row.answerTitle = "Review and authorize\u2026";
        row.answerHint =
            "Opens the sheet naming the account, the policy template and what will be created";
    } else {
        row.answerTitle = "Choose a resource\u2026";
        row.answerHint = "Opens the picker of existing resources for this environment";
    }
    row.productionBorder = card.isProduction;
    row.accessibilityLabel = card.stepTitle() + " for " + card.projectName + " " +
                             card.environmentName + ", " + card.remainingLabel();
    return row;
}

ProvisioningSectionContent ProvisioningSectionContent::of(std::size_t cardCount) {
    ProvisioningSectionContent section;
    section.count = std::to_string(cardCount) + " waiting";
    section.explanation =
        "An MCP client asked Quorvane to give a project environment a provider capability, and "
        "the answer needs you. A request expires " +
        std::to_string(lifetimeMinutes) +
        " minutes after it is made; an expired one is never acted on and the agent is told to "
        "start over.";
    return section;
}

// --- Selection sheet -------------------------------------------------------------------

std::optional<ProvisioningChoiceRow> ProvisioningSelectionContent::choice(
    const ProvisioningRequestCard& card, const std::optional<UUID>& selected) {
    if (!selected) {
        return std::nullopt;
    }
    for (const ProvisioningChoiceRow& row : card.choices) {
        if (row.id == *selected) {
            return row;
        }
    }
    return std::nullopt;
}

std::optional<UUID> ProvisioningSelectionContent::defaultSelection(
    const ProvisioningRequestCard& card) {
    if (card.choices.empty()) {
        return std::nullopt;
    }
    return card.choices.front().id;
}

ProvisioningSelectionContent ProvisioningSelectionContent::of(const ProvisioningRequestCard& card,
                                                              const std::optional<UUID>& selected,
                                                              bool submitting) {
    ProvisioningSelectionContent content;
    content.remainingLabel = card.remainingLabel();
    content.request.push_back({"Project / environment", pvc::projectAndEnvironment(card)});
    content.request.push_back(
        {"Provider", card.providerTitle() + std::string(pvc::middleDot) +
                         card.connectionLabel.value_or("(connection unavailable)")});
    if (card.verifiedPrincipal) {
        content.request.push_back({"Verified as", *card.verifiedPrincipal});
    }
    content.request.push_back({"Capability", pvc::capabilityWithSlug(card)});
    content.showsProductionNote = card.isProduction;
    content.choiceCount = std::to_string(card.choices.size());
    for (const ProvisioningChoiceRow& row : card.choices) {
        Choice shown;
        shown.id = row.id;
        shown.label = row.label;
        shown.detail = row.detail;
        shown.showsCreatedChip = row.isProvisionedHere;
        shown.selected = selected && *selected == row.id;
        shown.accessibilityLabel = row.label + ". " + row.detail;
        content.choices.push_back(std::move(shown));
    }
    content.stepDetail = card.stepDetail();
    content.operationsLine = "Operations the binding will allow: " + pvc::operationVerbs(card) + ".";
    content.buttonTitle = std::string(submitting ? waitingTitle : selectTitle);
    // The card's placeholders for a record that is gone say why; the button just stays off.
    // Whether the records are gone is the projection's finding, not a guess from the names,
    // so a project the owner named "(Beta)" can still be answered.
    content.buttonEnabled =
        !submitting && choice(card, selected).has_value() && card.isResolvable();
    return content;
}

// --- Creation sheet --------------------------------------------------------------------

CloudflareTokenTarget ProvisioningCreationContent::target(const ProvisioningRequestCard& card,
                                                          const Input& input) {
    const CloudflareTokenPolicyTemplate& policy = card.policyTemplate();
    std::optional<std::string> zone;
    if (policy.targetKind == CloudflareTokenTargetKind::zone) {
        zone = pvc::trimmed(input.zoneID);
    }
    return CloudflareTokenTarget{pvc::trimmed(input.accountID), zone}.validated(policy);
}

std::string ProvisioningCreationContent::validatedLabel(const Input& input) {
    return ProvisionedResourceLabel::validated(input.label);
}

std::string ProvisioningCreationContent::seededLabel(const ProvisioningRequestCard& card) {
    const std::string candidate =
        card.projectName + " " + card.environmentName + " " + card.capabilityTitle();
    try {
        return ProvisionedResourceLabel::validated(candidate);
    } catch (const std::exception&) {
        return card.environmentName + " token";
    }
}

ProvisioningCreationContent ProvisioningCreationContent::of(const ProvisioningRequestCard& card,
                                                            const Input& input) {
    const CloudflareTokenPolicyTemplate& policy = card.policyTemplate();
    ProvisioningCreationContent content;
    content.title = "Authorize a new " + card.providerTitle() + " API token";
    content.remainingLabel = card.remainingLabel();
    if (card.isProduction) {
        content.productionWarning =
            std::string(ProviderResourceCreationDisclosure::productionWarning);
    }
    content.request = {
        {"Provider", card.providerTitle()},
        {"Connection", card.connectionLabel.value_or("(connection unavailable)")},
        {"Verified principal", card.verifiedPrincipal.value_or("Not disclosed by the provider")},
        {"Project / environment", pvc::projectAndEnvironment(card)},
        {"Capability", pvc::capabilityWithSlug(card)},
    };
    std::string groups;
    for (const std::string& name : policy.permissionGroupNames) {
        if (!groups.empty()) {
            groups += " or ";
        }
        groups += name;
    }
    content.policy = {
        {"Template", policy.displayName},
        {"Permission group", groups},
        {"Scoped to", policy.targetKind == CloudflareTokenTargetKind::zone
                          ? "One zone in one Cloudflare account"
                          : "One Cloudflare account"},
    };
    content.effect = policy.effect;
    content.narrowerUse =
        "What Quorvane itself may then do with this token for an agent is narrower still: " +
        pvc::operationVerbs(card) +
        ". Delivering a Worker secret is never included here; you add that destination "
        "yourself, in the app.";
    content.showsZoneField = policy.targetKind == CloudflareTokenTargetKind::zone;
    content.tokenNameLine =
        "Cloudflare will record the token as \"" +
        ProvisionedResourceLabel::providerTokenName(input.label.empty() ? "token" : input.label) +
        "\", so you can recognize it in their dashboard.";

    // The account is checked before the zone, and the target before the label.
    try {
        (void)target(card, input);
        try {
            (void)validatedLabel(input);
            content.refusal = card.unavailableReason();
        } catch (const std::exception& refused) {
            content.refusal = Redactor::publicError(refused);
        }
    } catch (const std::exception& refused) {
        content.refusal = Redactor::publicError(refused);
    }

    // The token's value goes to this build's own encrypted keychain.
    content.custody = std::string(PlatformWording::text(
        wordingPlace, ProviderResourceCreationDisclosure::custodySentence));
    content.footerNote = std::string(PlatformWording::text(wordingPlace, footerNoteOriginal));
    content.buttonTitle = std::string(input.submitting ? waitingTitle : createTitle);
    content.buttonEnabled = !input.submitting && !content.refusal.has_value();
    return content;
}

}  // namespace quorvane
