/*
 * Turns provisioning cards, provisioned resource rows and sheet input into finished labels, tints
 * and button states. Each of() builds a fresh value from its arguments and remembers nothing, so
 * it has to be called again after any input changes. The row, selection and creation contents read
 * a request card, and the creation sheet runs its own validators to explain why its button is off.
 * The owner-started sheet works from the metadata document and an Input: initial() makes it,
 * applyDefaults() and chooseProvider() fill it, and request() turns it into the request to send.
 */
#include "QuorvanePresentation/content/provisioning/ProvisioningViewsContent.hpp"

#include <algorithm>
#include <exception>

#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/provisioning/ScopedTokenCreation.hpp"
#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"
#include "QuorvanePresentation/projections/PanelProjections.hpp"

namespace quorvane {

namespace provisioning_views_content {

constexpr std::string_view middleDot = " \u00B7 ";

// A fixed ASCII set, independent of the locale. Bytes of a multi-byte UTF-8 character never match
// it, so trimming cannot cut a character in half; a no-break space is therefore kept.
bool isTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Works on a half-open range: for "  a b " start stops at 2 and end at 5, giving "a b" with the
// inner space kept. For text that is all whitespace, start reaches end, the second loop does not
// run, and the result is empty.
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

// "Deploy Workers scripts": the owner reads what the capability does, never its wire name.
std::string capabilityWords(const ProvisioningRequestCard& card) {
    return card.capabilityTitle();
}

// The short verbs of the operations the binding allows, in the card's order.
std::string operationVerbs(const ProvisioningRequestCard& card) {
    std::string verbs;
    for (const Operation& operation : card.bindingOperations()) {
        // The separator goes in ahead of every verb but the first, so none is left trailing.
        if (!verbs.empty()) {
            verbs += ", ";
        }
        verbs += ProviderOperationProjection::verbLabel(operation);
    }
    return verbs;
}

// The tint is the same however much time is left; only the label changes.
ProvisioningChip remainingChip(const ProvisioningRequestCard& card) {
    return {card.remainingLabel(), "warning", "clock"};
}

}  // namespace provisioning_views_content

// Named, not opened: the unity build compiles other files after this one.
namespace pvc = provisioning_views_content;

// --- Row and section -------------------------------------------------------------------

ProvisioningRowContent ProvisioningRowContent::of(const ProvisioningRequestCard& card,
                                                  bool hasAnswer) {
    // Every step other than creation authorization is worded as a selection, here and in the
    // answer button below. A new step would need its own branch in each place that reads this
    // flag.
    const bool creation = card.step == PendingProvisioning::Step::creationAuthorization;
    ProvisioningRowContent row;
    row.id = card.id;
    row.symbol = creation ? "key.horizontal" : "square.stack.3d.up";
    row.title = pvc::projectAndEnvironment(card);
    row.remaining = pvc::remainingChip(card);
    // Pushed before the provider and step chips so that the production mark leads the row.
    if (card.isProduction) {
        row.chips.push_back({"Production", "danger", "exclamationmark.triangle.fill"});
    }
    row.chips.push_back({card.providerTitle(), "neutral", ""});
    row.chips.push_back({creation ? "Creation" : "Selection", "neutral", ""});
    row.stepTitle = card.stepTitle();
    row.capabilityLine = "Capability: " + card.capabilityTitle();
    // The verified principal appears only as a suffix of the connection line: without a connection
    // label the whole line is left out, even if a principal is known.
    if (card.connectionLabel) {
        std::string line = "Connection: " + *card.connectionLabel;
        if (card.verifiedPrincipal) {
            line += " \u00B7 verified as " + *card.verifiedPrincipal;
        }
        row.connectionLine = std::move(line);
    }
    // The expiry is a local time of day with no date, which suits a request whose lifetime is
    // counted in minutes.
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

// The lifetime in the sentence is taken from lifetimeMinutes, so changing that constant changes
// the text too. A count of zero still gives "0 waiting".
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
    // A selection counts only while its row is among the card's choices. If the card changes and
    // the row is gone, this returns nothing and of() turns the button off, so a stale identifier
    // cannot be submitted from the sheet.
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
    // The first row in the card's own order; no sorting or ranking is done here.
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
    // The line is left out when there is no principal, unlike the creation sheet, which says that
    // the provider did not disclose one.
    if (card.verifiedPrincipal) {
        content.request.push_back({"Verified as", *card.verifiedPrincipal});
    }
    content.request.push_back({"Capability", pvc::capabilityWords(card)});
    content.showsProductionNote = card.isProduction;
    content.choiceCount = std::to_string(card.choices.size());
    for (const ProvisioningChoiceRow& row : card.choices) {
        Choice shown;
        shown.id = row.id;
        shown.label = row.label;
        shown.detail = row.detail;
        shown.showsCreatedChip = row.isProvisionedHere;
        // The optional is tested before it is read, so with no selection every row is unselected.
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
    // Filled only for a zone-scoped template. Text left in the zone field while the template
    // covers an account is ignored and is not passed to the validation.
    std::optional<std::string> zone;
    if (policy.targetKind == CloudflareTokenTargetKind::zone) {
        zone = pvc::trimmed(input.zoneID);
    }
    return CloudflareTokenTarget{pvc::trimmed(input.accountID), zone}.validated(policy);
}

// Throws on a label the rules refuse. The text is passed exactly as typed, without the trimming
// that target() gives the identifiers.
std::string ProvisioningCreationContent::validatedLabel(const Input& input) {
    return ProvisionedResourceLabel::validated(input.label);
}

std::string ProvisioningCreationContent::seededLabel(const ProvisioningRequestCard& card) {
    const std::string candidate =
        card.projectName + " " + card.environmentName + " " + card.capabilityTitle();
    // Joined names can break the label rules even when each is fine alone, so the suggestion is
    // tried against the same validator the user's own label meets. On refusal, an environment
    // called "staging" gives "staging token". That shorter text is not validated here; it is
    // checked once it comes back as input.label.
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
    // Left unset for other environments, so the presence of the text is what tells the sheet to
    // show a warning.
    if (card.isProduction) {
        content.productionWarning =
            std::string(ProviderResourceCreationDisclosure::productionWarning);
    }
    // The five rows are present on every card: a missing connection or principal is replaced by
    // words instead of dropping its row, so the owner sees what is unknown before authorizing.
    content.request = {
        {"Provider", card.providerTitle()},
        {"Connection", card.connectionLabel.value_or("(connection unavailable)")},
        {"Verified principal", card.verifiedPrincipal.value_or("Not disclosed by the provider")},
        {"Project / environment", pvc::projectAndEnvironment(card)},
        {"Capability", pvc::capabilityWords(card)},
    };
    // Names are joined with "or": two names A and B read "A or B", and a single name stands alone.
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
    // Must stay the same condition as in target(). If they differed, the sheet could refuse a zone
    // it gives no field for, or show a field whose text is ignored.
    content.showsZoneField = policy.targetKind == CloudflareTokenTargetKind::zone;
    // The word "token" stands in for an empty label in this preview only. validatedLabel() below
    // still judges the empty text itself.
    content.tokenNameLine =
        "Cloudflare will record the token as \"" +
        ProvisionedResourceLabel::providerTokenName(input.label.empty() ? "token" : input.label) +
        "\", so you can recognize it in their dashboard.";

    // The account is checked before the zone, and the target before the label.
    try {
        (void)target(card, input);
        // Nested so that a refused target skips the label check and only one refusal is shown at a
        // time. With a bad account and a bad label, the user reads about the account first and
        // about the label once the account is accepted.
        try {
            (void)validatedLabel(input);
            // Reached only when both inputs pass. The card may still have a reason of its own; if
            // it has none, refusal stays empty and no longer holds the button back.
            content.refusal = card.unavailableReason();
        } catch (const std::exception& refused) {
            // Exception text goes through the redactor before it becomes sheet text, as it does
            // for a refused target below.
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
    // Depends on the same refusal the sheet displays, so a disabled button comes with either an
    // explanation or the waiting title.
    content.buttonEnabled = !input.submitting && !content.refusal.has_value();
    return content;
}

// --- Provisioned resource row ----------------------------------------------------------

ProvisionedResourceRowContent ProvisionedResourceRowContent::of(const ProvisionedResourceRow& row,
                                                                bool hasRevoke) {
    ProvisionedResourceRowContent content;
    // The symbol follows isLive() alone, while the tint is chosen separately below, so the two can
    // vary independently.
    content.symbol = row.isLive() ? "key.horizontal.fill" : "key.slash";
    // A value left behind outweighs everything else: the owner has something to delete.
    if (row.hasUnsweptValue()) {
        content.tint = "warning";
    } else if (row.revokedAt) {
        content.tint = "neutral";
    } else if (row.revocationFailedAt) {
        content.tint = "danger";
    } else {
        content.tint = "accent";
    }
    content.label = row.label;
    content.status = row.statusLabel();
    content.detail = row.detail();
    content.effect = row.templateEffect;
    content.custodyNote = row.custodyNote();
    content.custodyTint = row.hasUnsweptValue() ? "warning" : "secondary";
    // The caller decides through hasRevoke; the state of the row is not consulted here, so pass
    // false for a row that must not offer the action.
    content.showsRevoke = hasRevoke;
    if (hasRevoke) {
        content.revokeAccessibilityLabel = "Revoke " + row.label;
        content.revokeHint = std::string(PlatformWording::text(wordingPlace, revokeHintOriginal));
    }
    // Built from the status and detail already stored in content, so those two must be set first.
    // This keeps the spoken text the same as the visible text.
    content.accessibilityLabel = row.label + ", " + content.status + ". " + content.detail;
    if (content.custodyNote) {
        content.accessibilityLabel += " " + *content.custodyNote;
    }
    return content;
}

// --- Owner-started provisioning sheet ---------------------------------------------------

std::vector<Environment> ProvisionRequestContent::environments(const QuorvaneMetadata& document,
                                                               const UUID& projectID) {
    std::vector<Environment> offered;
    for (const Environment& environment : document.environments) {
        // Local environments are left out, so a project with nothing but a local folder yields an
        // empty list and the sheet reports no environments.
        if (environment.projectID == projectID && environment.kind == EnvironmentKind::cloud) {
            offered.push_back(environment);
        }
    }
    // Stable, so names that differ only in case keep their document order. applyDefaults() takes
    // the first entry, and an unsteady order could change that default between calls.
    std::stable_sort(offered.begin(), offered.end(),
                     [](const Environment& a, const Environment& b) {
                         return platform::text::compareIgnoringCase(a.name, b.name) < 0;
                     });
    return offered;
}

std::vector<Provider> ProvisionRequestContent::providers() {
    std::vector<Provider> listed(ProvisioningSupport::providers().begin(),
                                 ProvisioningSupport::providers().end());
    // The order also decides a default: initial() preselects the first provider in it.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const Provider& a, const Provider& b) { return a.title() < b.title(); });
    return listed;
}

// The order is shared by the sheet's list, its chosen index and both defaults. Sorting in only one
// of those places would make the index point at another capability.
std::vector<ProvisioningCapability> ProvisionRequestContent::capabilities(Provider provider) {
    std::vector<ProvisioningCapability> listed = ProvisioningCapability::supported(provider);
    std::stable_sort(listed.begin(), listed.end(),
                     [](const ProvisioningCapability& a, const ProvisioningCapability& b) {
                         return a.title() < b.title();
                     });
    return listed;
}

std::string ProvisionRequestContent::noConnectionNote(Provider provider) {
    return "No " + provider.title() + " connection is set up yet, and Quorvane finds or creates " +
           provider.title() + " resources through one. Connect " + provider.title() +
           " on the Services page first.";
}

ProvisionRequestContent::Input ProvisionRequestContent::initial() {
    Input input;
    const std::vector<Provider> listed = providers();
    // The provider field is not optional, so an empty list still needs some value. The environment
    // and capability are left unset because they are filled by applyDefaults(), which has the
    // document.
    input.provider = listed.empty() ? Provider(Provider::cloudflare) : listed.front();
    return input;
}

void ProvisionRequestContent::applyDefaults(Input& input, const QuorvaneMetadata& document,
                                            const UUID& projectID) {
    // Fills gaps only: a choice already made is kept, so this can be called again when the
    // document changes. It does not check that a kept environment is still offered.
    if (!input.environmentID) {
        const std::vector<Environment> offered = environments(document, projectID);
        if (!offered.empty()) {
            input.environmentID = offered.front().id;
        }
    }
    if (!input.capability) {
        const std::vector<ProvisioningCapability> listed = capabilities(input.provider);
        if (!listed.empty()) {
            input.capability = listed.front();
        }
    }
}

void ProvisionRequestContent::chooseProvider(Input& input, Provider provider) {
    input.provider = provider;
    const std::vector<ProvisioningCapability> listed = capabilities(provider);
    // Always replaced, unlike in applyDefaults(), because a capability picked for the previous
    // provider may not be supported by the new one. With no capabilities it becomes empty, and
    // request() then returns nothing.
    input.capability = listed.empty() ? std::nullopt
                                      : std::optional<ProvisioningCapability>(listed.front());
}

std::optional<ProvisioningRequest> ProvisionRequestContent::request(const Input& input,
                                                                    const UUID& projectID) {
    // Only these two can be missing; the provider always has a value. Whether a connection exists
    // is not checked here but in of(), through the button state.
    if (!input.environmentID || !input.capability) {
        return std::nullopt;
    }
    ProvisioningRequest made;
    made.projectID = projectID;
    made.environmentID = *input.environmentID;
    made.provider = input.provider.rawValue();
    made.capability = input.capability->rawValue();
    return made;
}

std::string ProvisionRequestContent::notice(ProvisioningCapability capability, Provider provider,
                                            const ProvisioningOutcome& outcome) {
    // The title is lowercased because it falls in the middle of the sentence.
    return "Provisioning " + platform::text::lowercased(capability.title()) + " for " +
           provider.title() + ": " + rawValue(outcome.status) + ". " + outcome.nextStep;
}

ProvisionRequestContent ProvisionRequestContent::of(const Input& input,
                                                    const QuorvaneMetadata& document,
                                                    const UUID& projectID) {
    ProvisionRequestContent content;
    const std::vector<Environment> offered = environments(document, projectID);
    content.hasEnvironments = !offered.empty();
    // Points into offered, so that vector must not grow or be re-sorted while the pointer is in
    // use. It stays null when the chosen environment is no longer offered, and then no production
    // warning is shown.
    const Environment* chosen = nullptr;
    for (std::size_t i = 0; i < offered.size(); ++i) {
        const Environment& environment = offered[i];
        // Only the displayed text is altered; the choice is still identified by the environment's
        // identifier, so equal-looking names remain distinct.
        std::string shown = shownName(environment.name);
        if (environment.isProduction()) {
            shown += " \u2014 production";
        }
        content.environmentChoices.push_back({environment.id, std::move(shown)});
        if (!chosen && input.environmentID && *input.environmentID == environment.id) {
            chosen = &environment;
            content.chosenEnvironment = i;
        }
    }
    content.providerChoices = providers();
    const std::vector<ProvisioningCapability> listed = capabilities(input.provider);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        content.capabilityChoices.push_back(
            {listed[i], listed[i].title()});
        if (input.capability && *input.capability == listed[i]) {
            content.chosenCapability = i;
        }
    }
    content.showsProductionWarning = chosen != nullptr && chosen->isProduction();
    // One connection of the chosen provider is enough, in whatever position. With none, the note
    // explains what to do and the button below stays off.
    const bool connected =
        std::any_of(document.connections.begin(), document.connections.end(),
                    [&](const Connection& connection) { return connection.provider == input.provider; });
    if (!connected) {
        content.noConnection = noConnectionNote(input.provider);
    }
    // Tells the owner which token template belongs to the capability before anything is asked for;
    // with no capability there is nothing to describe.
    if (input.capability) {
        const CloudflareTokenPolicyTemplate& policy = input.capability->policyTemplate();
        content.creation = Creation{policy.displayName, policy.effect};
    }
    if (input.outcome) {
        Outcome shown;
        shown.status = rawValue(input.outcome->status);
        // Bound is the one status shown as a success; every other status takes the warning tint,
        // including any added later.
        shown.statusTint =
            input.outcome->status == ProvisioningStatus::bound ? "accent" : "warning";
        shown.nextStep = input.outcome->nextStep;
        // With no operations the line stays unset, so the prefix is not shown with nothing after
        // it.
        if (!input.outcome->operations.empty()) {
            std::string joined;
            for (const std::string& operation : input.outcome->operations) {
                if (!joined.empty()) {
                    joined += ", ";
                }
                joined += operation;
            }
            shown.operationsLine = std::string(operationsPrefix) + joined;
        }
        // Shown whenever the outcome carries a provisioning identifier, whatever its status.
        shown.showsWaiting = input.outcome->provisioningID.has_value();
        content.outcome = std::move(shown);
    }
    content.buttonTitle = std::string(input.submitting ? askingTitle : provisionTitle);
    // The press does not check that the chosen environment is still offered: the broker
    // refuses one that is not.
    content.buttonEnabled =
        !input.submitting && input.environmentID && input.capability && connected;
    return content;
}

}  // namespace quorvane
