#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ProvisioningCapability.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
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
    // "Capability: " and what the capability does, in words.
    std::string capabilityLine;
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
        "Next: Quorvane shows the approval prompt naming this binding. Nothing is written until "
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
        "overview page. They are not secrets and they appear in the approval prompt.";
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

// One resource this program created for an environment, as its row shows it: whether it is
// live, revoked or failed to revoke, what it is, what its template allows and whether its
// protected value is still here.
struct ProvisionedResourceRowContent {
    static constexpr std::string_view wordingPlace = "Provisioned resource row";
    static constexpr std::string_view revokeTitle = "Revoke";
    // The design's hint, which promises the operating system's owner check; the wording
    // table holds what this build asks for instead.
    static constexpr std::string_view revokeHintOriginal =
        "Asks for confirmation, then for your approval and your macOS authentication.";

    std::string symbol;
    // The status tint by name: "warning", "neutral", "danger" or "accent".
    std::string tint;
    std::string label;
    std::string status;
    std::string detail;
    std::optional<std::string> effect;
    std::optional<std::string> custodyNote;
    // "warning" while the revoked value is still here, "secondary" otherwise.
    std::string custodyTint;
    // Only when the host gave a revoke action.
    bool showsRevoke = false;
    std::string revokeAccessibilityLabel;
    std::string revokeHint;
    std::string accessibilityLabel;

    static ProvisionedResourceRowContent of(const ProvisionedResourceRow& row, bool hasRevoke);

    friend bool operator==(const ProvisionedResourceRowContent&,
                           const ProvisionedResourceRowContent&) = default;
};

// The sheet in which the owner starts, for one project, the provisioning conversation an
// agent starts with its provisioning tool: one cloud environment, a provider and a
// capability, sent once; the broker's answer stays in the sheet.
struct ProvisionRequestContent {
    static constexpr std::string_view title = "Provision a resource";
    static constexpr std::string_view closeTitle = "Close";
    static constexpr std::string_view intro =
        "This runs the same conversation an MCP client runs: Quorvane checks the connection, "
        "reuses a binding that already covers the capability, offers the resources that exist, "
        "and otherwise asks you to authorize creating one.";
    static constexpr std::string_view noCloudEnvironment =
        "This project has no cloud environment. Provisioning maps a provider resource to one "
        "cloud environment, so add one first.";
    static constexpr std::string_view formTitle = "What to provision";
    static constexpr std::string_view environmentCaption = "Environment";
    static constexpr std::string_view providerCaption = "Provider";
    static constexpr std::string_view capabilityCaption = "Capability";
    static constexpr std::string_view productionWarning =
        "This is a PRODUCTION environment. Anything created for it can change production "
        "resources.";
    static constexpr std::string_view creationTitle = "If a resource has to be created";
    static constexpr std::string_view templateCaption = "Policy template";
    static constexpr std::string_view creationNote =
        "Nothing is created by pressing Provision. If creation is what is needed, Quorvane "
        "opens the authorization sheet and then its own approval; refusing either creates "
        "nothing.";
    static constexpr std::string_view outcomeTitle = "Outcome";
    static constexpr std::string_view operationsPrefix = "Operations allowed: ";
    static constexpr std::string_view waitingSentence =
        "The request is now waiting for you in Activity & Approvals, and on this project's "
        "Provisioning panel.";
    static constexpr std::string_view provisionTitle = "Provision";
    static constexpr std::string_view askingTitle = "Asking\u2026";
    static constexpr double labelWidth = 150;

    // The sheet's own state.
    struct Input {
        std::optional<UUID> environmentID;
        Provider provider = Provider::cloudflare;
        std::optional<ProvisioningCapability> capability;
        bool submitting = false;
        std::optional<ProvisioningOutcome> outcome;
    };

    struct EnvironmentChoice {
        UUID id;
        // The name, and " — production" for a production environment.
        std::string title;
        friend bool operator==(const EnvironmentChoice&, const EnvironmentChoice&) = default;
    };
    struct CapabilityChoice {
        ProvisioningCapability capability;
        // "<title> — <raw value>".
        std::string title;
        friend bool operator==(const CapabilityChoice&, const CapabilityChoice&) = default;
    };
    struct Creation {
        std::string templateName;
        std::string effect;
        friend bool operator==(const Creation&, const Creation&) = default;
    };
    struct Outcome {
        // The status's wire code, in the accent tint only for a bound answer.
        std::string status;
        std::string statusTint;
        std::string nextStep;
        std::optional<std::string> operationsLine;
        bool showsWaiting = false;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    // The project's cloud environments by name, case ignored; equal names keep the
    // document's order.
    static std::vector<Environment> environments(const QuorvaneMetadata& document,
                                                 const UUID& projectID);
    // The providers provisioning supports, by title.
    static std::vector<Provider> providers();
    // The provider's capabilities, by title.
    static std::vector<ProvisioningCapability> capabilities(Provider provider);
    // "No <provider> connection is set up yet. …": the note of a provider with none.
    static std::string noConnectionNote(Provider provider);
    // A fresh sheet: nothing chosen, the first provider.
    static Input initial();
    // What a sheet being shown fills in: the first environment and the first capability
    // of the provider, each only while nothing is chosen.
    static void applyDefaults(Input& input, const QuorvaneMetadata& document,
                              const UUID& projectID);
    // Choosing a provider chooses its first capability, or none.
    static void chooseProvider(Input& input, Provider provider);
    // The request the press sends: a new conversation for the chosen environment and
    // capability; none while either is missing.
    static std::optional<ProvisioningRequest> request(const Input& input, const UUID& projectID);
    // The result line: "Provisioning <capability, lower case> for <provider>: <status>.
    // <next step>".
    static std::string notice(ProvisioningCapability capability, Provider provider,
                              const ProvisioningOutcome& outcome);

    bool hasEnvironments = false;
    std::vector<EnvironmentChoice> environmentChoices;
    // The position of the chosen environment among the choices.
    std::optional<std::size_t> chosenEnvironment;
    std::vector<Provider> providerChoices;
    std::vector<CapabilityChoice> capabilityChoices;
    std::optional<std::size_t> chosenCapability;
    bool showsProductionWarning = false;
    // Set while the chosen provider has no connection: what to do first. The press asks
    // nothing of a provider Quorvane cannot reach.
    std::optional<std::string> noConnection;
    std::optional<Creation> creation;
    std::optional<Outcome> outcome;
    std::string buttonTitle;
    bool buttonEnabled = false;

    static ProvisionRequestContent of(const Input& input, const QuorvaneMetadata& document,
                                      const UUID& projectID);

    friend bool operator==(const ProvisionRequestContent&,
                           const ProvisionRequestContent&) = default;
};

}  // namespace quorvane
