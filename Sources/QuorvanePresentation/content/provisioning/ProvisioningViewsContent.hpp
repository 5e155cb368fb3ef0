#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/provisioning/ProvisioningCapability.hpp"
#include "QuorvanePresentation/projections/ProvisioningProjections.hpp"

// Everything the owner reads where an agent's open provisioning request waits for an answer:
// the panel listing the requests, each request's row, the sheet that picks one of the offered
// vault items and the sheet that authorises a new scoped token. Pure functions of the card
// the host built and of the sheet's own input; the widgets only draw what these say.
namespace quorvane {

// One chip of a row: its text, its tint by name ("danger", "neutral", "warning", "accent")
// and its symbol, empty for none.
struct ProvisioningChip {
    std::string text;
    std::string tint;
    std::string symbol;
    friend bool operator==(const ProvisioningChip&, const ProvisioningChip&) = default;
};

// One label and value line of a sheet.
struct ProvisioningLine {
    std::string label;
    std::string value;
    friend bool operator==(const ProvisioningLine&, const ProvisioningLine&) = default;
};

// One open request as its row shows it.
struct ProvisioningRowContent {
    static constexpr std::string_view denyTitle = "Deny";
    static constexpr std::string_view denyHint =
        "Resolves the request as denied. The agent is told not to retry automatically.";

    UUID id;
    std::string symbol;
    // "<project> / <environment>", cut in the middle when it does not fit.
    std::string title;
    ProvisioningChip remaining;
    // Production first when it applies, then the provider, then the step.
    std::vector<ProvisioningChip> chips;
    std::string stepTitle;
    // Inline Markdown of fixed texts: the slug renders as code.
    std::string capabilityMarkdown;
    std::optional<std::string> connectionLine;
    std::string timeLine;
    std::optional<std::string> unavailableReason;
    std::string denyAccessibilityLabel;
    // Only when the host offers an answer for the card.
    bool hasAnswer = false;
    std::string answerTitle;
    std::string answerHint;
    // The border in the danger colour at 35 percent instead of the hairline.
    bool productionBorder = false;
    std::string accessibilityLabel;

    // `hasAnswer`: the host gave an answer action for the card.
    static ProvisioningRowContent of(const ProvisioningRequestCard& card, bool hasAnswer);

    friend bool operator==(const ProvisioningRowContent&, const ProvisioningRowContent&) = default;
};

// The panel's header and explanation.
struct ProvisioningSectionContent {
    static constexpr std::string_view title = "Provisioning";
    // A pending request's lifetime, in minutes.
    static constexpr int lifetimeMinutes = 15;

    // "<n> waiting", with no singular form.
    std::string count;
    std::string explanation;

    static ProvisioningSectionContent of(std::size_t cardCount);

    friend bool operator==(const ProvisioningSectionContent&,
                           const ProvisioningSectionContent&) = default;
};

// The sheet that answers a selection request by choosing one of the offered vault items.
struct ProvisioningSelectionContent {
    static constexpr std::string_view title = "Choose a resource";
    static constexpr std::string_view cancelTitle = "Cancel";
    static constexpr std::string_view cancelNote =
        "Cancelling leaves the request open until it expires. Deny it in Activity to answer "
        "the agent now.";
    static constexpr std::string_view requestTitle = "What was asked";
    static constexpr std::string_view resourcesTitle = "Usable resources here";
    static constexpr std::string_view bindingTitle = "What this creates";
    static constexpr std::string_view productionNote = "This is a PRODUCTION environment.";
    static constexpr std::string_view noChoices =
        "Every resource this request offered has since been removed. Deny the request in "
        "Activity; the agent is told to start over.";
    static constexpr std::string_view valueNote =
        "Quorvane never returns the selected item's value to the MCP client. A binding created "
        "here is an ordinary binding: the same record, the same checks, the same receipts as "
        "one you build by hand.";
    static constexpr std::string_view footerNote =
        "Next: Quorvane shows the approval sheet naming this binding. Nothing is written until "
        "you approve it there.";
    static constexpr std::string_view selectTitle = "Select\u2026";
    static constexpr std::string_view waitingTitle = "Waiting for you\u2026";
    static constexpr std::string_view createdChip = "Created by Quorvane";
    static constexpr double labelWidth = 150;

    struct Choice {
        UUID id;
        std::string label;
        std::string detail;
        bool showsCreatedChip = false;
        bool selected = false;
        // "<label>. <detail>".
        std::string accessibilityLabel;
        friend bool operator==(const Choice&, const Choice&) = default;
    };

    std::string remainingLabel;
    std::vector<ProvisioningLine> request;
    bool showsProductionNote = false;
    // The number of offered items.
    std::string choiceCount;
    std::vector<Choice> choices;
    std::string stepDetail;
    // "Operations the binding will allow: Verify token."
    std::string operationsLine;
    std::string buttonTitle;
    bool buttonEnabled = false;

    // The offered item `selected` names, if it is among the card's choices.
    static std::optional<ProvisioningChoiceRow> choice(const ProvisioningRequestCard& card,
                                                       const std::optional<UUID>& selected);
    // The first offered item, which a sheet opening with nothing selected selects.
    static std::optional<UUID> defaultSelection(const ProvisioningRequestCard& card);
    static ProvisioningSelectionContent of(const ProvisioningRequestCard& card,
                                           const std::optional<UUID>& selected, bool submitting);

    friend bool operator==(const ProvisioningSelectionContent&,
                           const ProvisioningSelectionContent&) = default;
};

// The sheet that authorises creating a new scoped token for a creation request.
struct ProvisioningCreationContent {
    static constexpr std::string_view wordingPlace = "Provisioning creation sheet";
    static constexpr std::string_view cancelTitle = "Cancel";
    static constexpr std::string_view cancelNote =
        "Nothing exists yet. Cancelling leaves the request open until it expires; Deny answers "
        "the agent now.";
    static constexpr std::string_view requestTitle = "What was asked";
    static constexpr std::string_view requestNote =
        "No usable resource exists here yet, so the conversation stopped and asked you. The "
        "panels below are what would be created.";
    static constexpr std::string_view policyTitle = "The exact policy this token gets";
    static constexpr std::string_view groupNote =
        "The permission group's id is resolved from Cloudflare at creation time: exactly one "
        "live group must match this name and this scope, or the creation is refused. Quorvane "
        "never substitutes a broader permission.";
    static constexpr std::string_view targetTitle = "Where it applies, and what to call it";
    static constexpr std::string_view targetNote =
        "Cloudflare's own identifiers: 32 lowercase hexadecimal characters, from the account's "
        "overview page. They are not secrets and they appear on the approval sheet.";
    static constexpr std::string_view accountCaption = "Account ID";
    static constexpr std::string_view zoneCaption = "Zone ID";
    static constexpr std::string_view labelCaption = "Vault label";
    static constexpr std::string_view identifierPrompt = "0123456789abcdef0123456789abcdef";
    static constexpr std::string_view labelPrompt = "Staging Workers token";
    static constexpr std::string_view custodyTitle = "What happens to the value";
    static constexpr std::string_view custodyNote =
        "A new protected vault item, a binding for this environment, and a value-free record "
        "you can revoke from the project overview. Cloudflare shows the value once, so a reply "
        "lost after the request is sent is reported as unknown and never retried.";
    // The design's footer, which promises the operating system's owner check; the wording
    // table holds what this build asks for instead.
    static constexpr std::string_view footerNoteOriginal =
        "Next: Quorvane shows the creation approval sheet with the request digest, then asks "
        "macOS to confirm it is you. Both are required, and refusing either creates nothing.";
    static constexpr std::string_view denyTitle = "Deny";
    static constexpr std::string_view denyHint = "Answers the agent now. Nothing is created.";
    static constexpr std::string_view createTitle = "Create\u2026";
    static constexpr std::string_view waitingTitle = "Waiting for you\u2026";
    static constexpr double labelWidth = 120;

    // What the owner typed.
    struct Input {
        std::string accountID;
        std::string zoneID;
        std::string label;
        bool submitting = false;
    };

    std::string title;
    std::string remainingLabel;
    std::optional<std::string> productionWarning;
    std::vector<ProvisioningLine> request;
    std::vector<ProvisioningLine> policy;
    std::string effect;
    // What Quorvane itself may do with the token, by the binding's operations.
    std::string narrowerUse;
    bool showsZoneField = false;
    // "Cloudflare will record the token as "…", so you can recognize it in their dashboard."
    std::string tokenNameLine;
    std::optional<std::string> refusal;
    std::string custody;
    std::string footerNote;
    std::string buttonTitle;
    bool buttonEnabled = false;

    // The target as typed, trimmed and checked against the card's template; throws the
    // refusal. A zone is sent only for a zone template.
    static CloudflareTokenTarget target(const ProvisioningRequestCard& card, const Input& input);
    // The label as typed, trimmed and checked; throws the refusal.
    static std::string validatedLabel(const Input& input);
    // The label a fresh sheet starts with when its label is empty: "<project> <environment>
    // <capability>", or "<environment> token" when that is refused.
    static std::string seededLabel(const ProvisioningRequestCard& card);
    static ProvisioningCreationContent of(const ProvisioningRequestCard& card, const Input& input);

    friend bool operator==(const ProvisioningCreationContent&,
                           const ProvisioningCreationContent&) = default;
};

}  // namespace quorvane
