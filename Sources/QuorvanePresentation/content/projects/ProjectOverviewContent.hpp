#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/agents/MCPInstallSnippets.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/content/projects/ProjectCardContent.hpp"
#include "QuorvanePresentation/projections/ProvisioningProjections.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

// What one project's overview says: its binding rows, its environment cards, its sections'
// texts and enabled buttons, and the MCP host card. Pure functions of the metadata snapshot
// and the projections the overview builds on each tick.
namespace quorvane {

// The tint a chip takes from a state, mapped to the kit's colours by the widget.
enum class ContentTint { neutral, accent, warning, danger };

// "{n} approved source item" with its plural and the full stop.
std::string approvedSourceItems(std::int64_t count);
// "Worker destination: account …, script …, {class}. {n} approved source item(s)."
std::string workerDestinationLine(const CloudflareWorkerDestination& destination,
                                  std::int64_t sourceCount);
// Tiles per row: 2 when compact, else 1 for none, n up to 4, then 3.
int metricColumns(bool compact, std::size_t metrics);

// One binding in the overview's list.
struct BindingRowContent {
    static constexpr std::string_view unknownEnvironment = "Unknown environment";
    static constexpr std::string_view connectionMissing = "Connection missing";

    std::string environmentName;
    bool showsProduction = false;
    std::string connectionChip;
    ContentTint connectionTint = ContentTint::neutral;
    bool connectionMissingChip = false;
    std::string operations;
    std::optional<std::string> workerLine;
    std::string removeAccessibility;
    std::string accessibility;

    static BindingRowContent of(const Binding& binding, const QuorvaneMetadata& document);
    friend bool operator==(const BindingRowContent&, const BindingRowContent&) = default;
};

// One environment's card.
struct EnvironmentCardContent {
    static constexpr std::string_view unusedText =
        "Nothing is bound here yet, and nothing has been recorded. A binding names one "
        "connection and this environment; until one exists, no agent request and no local "
        "run can reach it.";
    static constexpr std::string_view neverCoveredNote =
        "A marked operation moves a credential value to a third party and keeps its own "
        "approval: no grant can ever cover it.";

    struct ConnectionRow {
        std::string providerTitle;
        ContentTint tint = ContentTint::neutral;
        std::string label;
        std::string status;
        std::string operations;
        // Whether agents' requests outside a grant can use the connection now.
        std::string agentRequests;
        std::optional<std::string> workerLine;
        std::string accessibility;
        friend bool operator==(const ConnectionRow&, const ConnectionRow&) = default;
    };

    std::string name;
    std::string kindChip;
    std::string kindSymbol;
    std::string sensitivityChip;
    bool productionChip = false;
    std::optional<std::string> providersLine;
    std::string kindDetail;
    std::string sensitivityDetail;
    bool unused = false;
    std::vector<DashboardMetric> metrics;
    int columns = 1;
    std::vector<ConnectionRow> connections;
    std::vector<FlowChipItem> operations;
    bool showsNeverCoveredNote = false;
    // "{n} of {m}" only when fewer lines than receipts are listed.
    std::optional<std::string> receiptsTrailing;
    std::string accessibility;

    static EnvironmentCardContent of(const EnvironmentDashboardCard& card, bool compact);
    static ConnectionRow connectionRow(const BoundConnectionCard& connection);
    // One chip per operation; a grant-proof operation is marked and spoken as such.
    static FlowChipItem operationChip(Operation operation);
    friend bool operator==(const EnvironmentCardContent&, const EnvironmentCardContent&) = default;
};

// The overview's sections: what each says and which buttons it offers.
struct ProjectOverviewContent {
    static constexpr std::string_view noEnvironmentText =
        "This project has no environment. A binding names one project *and* one environment, "
        "so nothing can be scoped here yet.";
    static constexpr std::string_view environmentsText =
        "One card per environment: what is bound, which providers it reaches, which "
        "operations those bindings allow, what may be delivered at runtime, and what has "
        "actually happened there.";
    static constexpr std::string_view provisionHint =
        "Runs the same conversation an MCP client runs: check the connection, reuse or pick a "
        "resource, or authorize creating one";
    static constexpr std::string_view provisionNoCloudHint =
        "Add a cloud environment first \u2014 provisioning maps a provider resource to one";
    static constexpr std::string_view provisioningIdle =
        "Nothing is waiting. Provisioning asks Quorvane to give one cloud environment a "
        "provider capability \u2014 the same conversation an agent starts through MCP, and "
        "the same approvals.";
    static constexpr std::string_view provisioningNoCloud =
        "Provisioning maps a provider resource to one cloud environment. This project has none "
        "yet.";
    static constexpr std::string_view grantHint = "Opens the scope and duration sheet for this project";
    static constexpr std::string_view grantNoClientHint =
        "Enroll an MCP client first \u2014 a grant is scoped to an enrolled client";
    static constexpr std::string_view noGrantText =
        "No grant reaches this project. Every action here asks you, every time.";
    static constexpr std::string_view noClientText =
        "No MCP client is enrolled and active, so there is nothing to grant to. Settings "
        "\u203a Enrolled clients issues one.";
    static constexpr std::string_view noServiceText =
        "No service is connected. A binding names one connection, so connect a service before "
        "building one.";
    static constexpr std::string_view noBindingText =
        "No binding yet. Until one exists, no agent request and no local run can name anything "
        "in this project.";
    static constexpr std::string_view runtimeNoEnvironment =
        "Add an environment first. A runtime authorization names one exact environment.";
    static constexpr std::string_view removeText =
        "Removing a project removes its environments, its bindings and its source "
        "authorizations. It removes no connection and no protected vault value; the "
        "confirmation names the exact counts first.";
    static constexpr std::string_view removeHint =
        "Asks for confirmation and names exactly what is removed";

    static constexpr std::string_view declineTitle = "Decline this provisioning request?";
    static constexpr std::string_view revokeResourceTitle = "Revoke this provider resource?";
    static constexpr std::string_view revokeGrantTitle = "Revoke this auto-allow grant?";

    int metricColumns = 1;
    bool canProvision = false;
    std::string provisionHintText;
    std::optional<std::string> provisioningIdleText;
    bool canGrant = false;
    std::string grantHintText;
    std::optional<std::string> grantsEmptyText;
    bool canBuildBinding = false;
    // The no-service text with "Open Services", whatever bindings exist.
    bool showsNoService = false;
    bool showsNoBinding = false;
    std::vector<Binding> bindings;

    // `dashboard` absent: the project left the document.
    static ProjectOverviewContent of(const ProjectSummary& summary, const QuorvaneMetadata& document,
                                     const ProjectDashboardProjection* dashboard,
                                     std::size_t openRequests, bool compact);
    // A request is resolved here only while its project, its environment and its
    // connection are all still recorded; a stored name that starts with "(" is a name.
    static bool canResolve(const ProvisioningRequestCard& card);
    static bool hasActiveClient(const QuorvaneMetadata& document);

    static std::string declineMessage(const ProvisioningRequestCard& card);
    static std::string revokeResourceMessage(const ProvisionedResourceRow& row);
    static std::string revokeGrantMessage(const GrantSummary& grant);
    static std::string removeTitle(const std::string& projectName) { return "Remove " + projectName; }
};

// The MCP host card: which file, its mode, and a preview that holds no credential.
struct MCPSetupContent {
    static constexpr std::string_view title = "MCP setup";
    static constexpr std::string_view pickerLabel = "MCP host";
    static constexpr std::string_view notice =
        "This preview is not installable. The credential line is completed only by the snippet "
        "Settings issues once, when you enroll a client \u2014 Quorvane stores a hash of it and "
        "can never show it again.";
    static constexpr std::string_view enrollTitle = "Enroll a client\u2026";
    static constexpr std::string_view enrollHint =
        "Opens Settings, where enrolling issues the complete file once";
    static constexpr std::string_view footer =
        "An enrolled client is named in every approval prompt. It authorizes nothing on its own.";
    static constexpr std::string_view sheetTitle = "Set up an MCP host";
    static constexpr int sheetWidth = 680;
    static constexpr int sheetHeight = 560;

    std::string instruction;
    std::string preview;
    std::string previewAccessibility;
    bool toml = false;

    static MCPSetupContent of(MCPInstallSnippet::Host host, std::string_view executablePath);
};

}  // namespace quorvane
