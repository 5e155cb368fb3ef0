/*
 * Builds what a project's overview shows from a metadata snapshot and ready-made projections,
 * holding no state between calls. Binding rows start from stored records, so BindingRowContent::of
 * looks up the environment and connection itself and must cope with either being gone. Environment
 * cards start from a projection that already carries its connections, operations and receipts, and
 * EnvironmentCardContent::of hands these to connectionRow and operationChip. Both paths share the
 * tint, verb and worker-line helpers, which keeps their wording alike. ProjectOverviewContent::of
 * then decides which buttons and empty-state texts apply, and the message functions fill the
 * confirmation prompts.
 */
#include "QuorvanePresentation/content/projects/ProjectOverviewContent.hpp"

#include <algorithm>

#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/provisioning/ProviderResourceRevocation.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"
#include "QuorvanePresentation/projections/PanelProjections.hpp"

namespace quorvane {

namespace project_overview_content {

// Not shown as it stands: revokeResourceMessage passes it through PlatformWording::text first.
constexpr std::string_view resourceConfirmationTail =
    "Quorvane asks for your approval and your macOS authentication, then asks the provider. A "
    "provider that does not confirm the deletion leaves this record live and says so. When it "
    "does confirm, the protected value is deleted from this Mac and the value-free record stays "
    "for audit.";

// The caller picks the tint for an unverified connection, since the two views differ: a binding
// row passes warning, an environment card passes neutral. The unverified case leaves the switch
// and shares the final return, so a value outside the enumerators would also get that tint.
ContentTint tintOf(ConnectionState state, ContentTint unverified) {
    switch (state) {
        case ConnectionState::verified:
            return ContentTint::accent;
        case ConnectionState::failed:
            return ContentTint::danger;
        case ConnectionState::unverified:
            break;
    }
    return unverified;
}

// Gives the connection's own verification wording. For a verified connection connectionRow
// replaces it with the agent-use state.
std::string statusOf(ConnectionState state) {
    switch (state) {
        case ConnectionState::verified:
            return "Verified";
        case ConnectionState::failed:
            return "Verification failed";
        case ConnectionState::unverified:
            break;
    }
    return "Not verified yet";
}

// Sorting works on the shown labels, not on the operations, so the text is alphabetical as read.
// Equal labels are not merged. Without sorting, the range's own order is kept.
template <class Range>
std::string joinedVerbs(const Range& operations, bool sorted) {
    std::vector<std::string> labels;
    for (const Operation& operation : operations) {
        labels.push_back(ProviderOperationProjection::verbLabel(operation));
    }
    if (sorted) {
        std::sort(labels.begin(), labels.end());
    }
    return platform::text::joined(labels, ", ");
}

}  // namespace project_overview_content

// Only a count of exactly 1 is singular: 0 gives "0 approved source items." and 1 gives "1
// approved source item.". The full stop is part of the result, so callers must not add another.
std::string approvedSourceItems(std::int64_t count) {
    return std::to_string(count) + " approved source item" + (count == 1 ? "" : "s") + ".";
}

std::string workerDestinationLine(const CloudflareWorkerDestination& destination,
                                  std::int64_t sourceCount) {
    return "Worker destination: account " + destination.accountID + ", script " +
           destination.scriptName + ", " + rawValue(destination.destinationClass) + ". " +
           approvedSourceItems(sourceCount);
}

// The compact check comes first, so a compact layout gets 2 columns even with no metrics.
// Otherwise zero metrics still give 1, which keeps the column count from ever being 0. Four
// metrics fill one row of 4, while five fall back to 3 columns and so fill rows of 3 and 2.
int metricColumns(bool compact, std::size_t metrics) {
    if (compact) {
        return 2;
    }
    if (metrics == 0) {
        return 1;
    }
    return metrics <= 4 ? static_cast<int>(metrics) : 3;
}

// Either lookup may find nothing, and the row is still built, with a fallback text for the missing
// half. The two pointers refer into `document` and are used only during this call; the returned
// content holds its own strings.
BindingRowContent BindingRowContent::of(const Binding& binding, const QuorvaneMetadata& document) {
    BindingRowContent content;
    const Environment* environment = nullptr;
    for (const Environment& candidate : document.environments) {
        if (candidate.id == binding.environmentID) {
            environment = &candidate;
            break;
        }
    }
    const Connection* connection = nullptr;
    for (const Connection& candidate : document.connections) {
        if (candidate.id == binding.connectionID) {
            connection = &candidate;
            break;
        }
    }
    content.environmentName =
        environment ? shownName(environment->name) : std::string(unknownEnvironment);
    // An environment that is not found is not marked as production, because there is no record to
    // ask.
    content.showsProduction = environment != nullptr && environment->isProduction();
    if (connection == nullptr) {
        content.connectionChip = std::string(connectionMissing);
        content.connectionTint = ContentTint::danger;
        content.connectionMissingChip = true;
    } else {
        // A connection called after its provider names it once, as everywhere else.
        content.connectionChip = providerAndConnection(
            connection->provider.title(), shownName(connection->label, longestShownChip));
        // An unverified connection is a warning in this list, unlike on the environment card,
        // where it stays neutral.
        content.connectionTint =
            project_overview_content::tintOf(connection->state, ContentTint::warning);
    }
    // Sorted, so the row does not depend on the order in which the binding holds its operations.
    content.operations = project_overview_content::joinedVerbs(binding.allowedOperations, true);
    if (binding.cloudflareWorkerDestination) {
        // Counts across the whole document, matching on the binding's id, and only for a binding
        // that has a worker destination. With a destination but no authorization the line is still
        // shown, ending in "0 approved source items.".
        const auto sources = std::count_if(
            document.runtimeSourceAuthorizations.begin(), document.runtimeSourceAuthorizations.end(),
            [&](const RuntimeSourceAuthorization& authorization) {
                return authorization.bindingID == binding.id;
            });
        content.workerLine = workerDestinationLine(*binding.cloudflareWorkerDestination, sources);
    }
    // The spoken texts test the pointer instead of reusing "Unknown environment", so the fallback
    // fits the sentence: "Remove the binding for this environment".
    content.removeAccessibility =
        "Remove the binding for " + (environment ? content.environmentName : "this environment");
    // When the chip has come down to the provider's title alone, that title is spoken once.
    // Otherwise the title and the connection's label are spoken, and the label is taken without
    // the longestShownChip limit that the chip passes. This must run after the chip, the
    // production flag and the operations are set, since it reads all three.
    content.accessibility =
        "Binding for " + (environment ? content.environmentName : "an unknown environment") +
        (content.showsProduction ? ", production" : "") + ", " +
        (connection == nullptr ? std::string("connection missing")
         : content.connectionChip == connection->provider.title()
             ? content.connectionChip
             : connection->provider.title() + " " + shownName(connection->label)) +
        ", allowing " + content.operations;
    return content;
}

// The approval requirement alone decides between the two looks. The warning tint is more than
// decoration: EnvironmentCardContent::of reads it back to decide whether the card needs its note,
// so a warning given here for another reason would switch that note on.
FlowChipItem EnvironmentCardContent::operationChip(Operation operation) {
    FlowChipItem item;
    item.id = operation.rawValue();
    item.text = ProviderOperationProjection::verbLabel(operation);
    if (mayBeCoveredByGrant(approvalRequirementOf(operation))) {
        item.tint = FlowChipItem::Tint::neutral;
        item.accessibility = item.text;
    } else {
        item.tint = FlowChipItem::Tint::warning;
        item.symbol = "hand.raised";
        item.accessibility = item.text + ", never auto-allowable";
    }
    return item;
}

EnvironmentCardContent::ConnectionRow EnvironmentCardContent::connectionRow(
    const BoundConnectionCard& connection) {
    ConnectionRow row;
    row.providerTitle = connection.provider.title();
    row.tint = project_overview_content::tintOf(connection.state, ContentTint::neutral);
    row.label = connection.label;
    row.status = project_overview_content::statusOf(connection.state);
    // What agents can do with it now, as the broker would decide it.
    if (connection.state == ConnectionState::verified) {
        row.status = connection.agentUse.state();
        // A verified connection arrives here with the accent tint, so accent on a card means
        // verified and nothing needing attention. Failed and unverified connections skip this
        // block and keep their own status and tint.
        if (connection.agentUse.needsAttention()) {
            row.tint = ContentTint::warning;
        }
    }
    row.agentRequests = connection.agentRequests;
    row.operations = project_overview_content::joinedVerbs(connection.allowedOperations, false);
    if (connection.workerDestination) {
        row.workerLine =
            workerDestinationLine(*connection.workerDestination, connection.runtimeSourceCount);
    }
    // Built last because the status may have been replaced above. The agent-requests sentence
    // brings its own ". " separator, so an empty one leaves no stray punctuation at the end.
    row.accessibility = row.providerTitle + " " + row.label + ", " + row.status + ", allowing " +
                        row.operations +
                        (row.agentRequests.empty() ? std::string() : ". " + row.agentRequests);
    return row;
}

EnvironmentCardContent EnvironmentCardContent::of(const EnvironmentDashboardCard& card,
                                                  bool compact) {
    EnvironmentCardContent content;
    content.name = card.name;
    const bool cloud = card.kind == EnvironmentKind::cloud;
    content.kindChip = cloud ? "Cloud" : "Local";
    content.kindSymbol = cloud ? "cloud" : "folder";
    content.productionChip = card.isProduction;
    // The production flag overrides the card's sensitivity value, so the chip cannot show a lower
    // sensitivity beside the production chip.
    content.sensitivityChip = EnvironmentSensitivityCopy::label(
        card.isProduction ? EnvironmentSensitivity::production : card.sensitivity);
    std::vector<std::string> titles;
    for (const Provider& provider : card.providers()) {
        titles.push_back(provider.title());
    }
    if (!titles.empty()) {
        content.providersLine = platform::text::joined(titles, " \u00b7 ");
    }
    content.kindDetail = card.kindDetail();
    content.sensitivityDetail = card.sensitivityDetail();
    content.unused = card.isUnused();
    content.metrics = card.metrics();
    // Needs the metrics already copied, because the column count follows from how many there are.
    content.columns = metricColumns(compact, content.metrics.size());
    for (const BoundConnectionCard& connection : card.connections) {
        content.connections.push_back(connectionRow(connection));
    }
    for (const Operation& operation : card.allowedOperations) {
        content.operations.push_back(operationChip(operation));
        // One operation that no grant can cover is enough to show the note, and the flag is never
        // reset for later operations.
        if (content.operations.back().tint == FlowChipItem::Tint::warning) {
            content.showsNeverCoveredNote = true;
        }
    }
    // With 5 receipts listed out of 12 this gives "5 of 12". When the list holds them all, the
    // optional stays unset.
    const auto listed = static_cast<std::int64_t>(card.recentReceipts.size());
    if (listed < card.receiptCount) {
        content.receiptsTrailing =
            std::to_string(listed) + " of " + std::to_string(card.receiptCount);
    }
    content.accessibility =
        card.name + ", " + content.kindChip + ", " + content.sensitivityChip + ". " + card.kindDetail();
    return content;
}

bool ProjectOverviewContent::hasActiveClient(const QuorvaneMetadata& document) {
    return std::any_of(document.enrolledClients.begin(), document.enrolledClients.end(),
                       [](const EnrolledClient& client) { return client.isActive(); });
}

bool ProjectOverviewContent::canResolve(const ProvisioningRequestCard& card) {
    return card.connectionLabel.has_value() && card.resolvable;
}

// Without a dashboard the provisioning and grant parts keep their defaults: buttons off, hints
// empty, one metric column. The binding parts below are still worked out, as they need only the
// summary and the document.
ProjectOverviewContent ProjectOverviewContent::of(const ProjectSummary& summary,
                                                  const QuorvaneMetadata& document,
                                                  const ProjectDashboardProjection* dashboard,
                                                  std::size_t openRequests, bool compact) {
    ProjectOverviewContent content;
    if (dashboard != nullptr) {
        // The qualification is required: inside this struct the plain name finds the
        // `metricColumns` data member, which hides the free function.
        content.metricColumns = quorvane::metricColumns(compact, dashboard->metrics().size());
        const bool hasCloud =
            std::any_of(dashboard->environments.begin(), dashboard->environments.end(),
                        [](const EnvironmentDashboardCard& card) {
                            return card.kind == EnvironmentKind::cloud;
                        });
        content.canProvision = hasCloud;
        content.provisionHintText = std::string(hasCloud ? provisionHint : provisionNoCloudHint);
        // The idle text is set only when nothing is open, so it never appears beside a waiting
        // request.
        if (openRequests == 0) {
            content.provisioningIdleText =
                std::string(hasCloud ? provisioningIdle : provisioningNoCloud);
        }
        const bool activeClient = hasActiveClient(document);
        // Granting needs both an active client and at least one environment in the project.
        // Clients are recorded for the whole document, not per project.
        content.canGrant = activeClient && !dashboard->environments.empty();
        content.grantHintText = std::string(activeClient ? grantHint : grantNoClientHint);
        if (dashboard->activeGrants.empty()) {
            content.grantsEmptyText = std::string(activeClient ? noGrantText : noClientText);
        }
    }
    // The environments must belong to this project, while a connection anywhere in the document
    // will do, since connections are not tied to a project.
    content.canBuildBinding = !summary.environments.empty() && !document.connections.empty();
    for (const Binding& binding : document.bindings) {
        if (binding.projectID == summary.id) {
            content.bindings.push_back(binding);
        }
    }
    content.showsNoService = document.connections.empty();
    // Must follow the loop that fills `bindings`. A missing service takes precedence, so at most
    // one of the two empty-state flags is set.
    content.showsNoBinding = !content.showsNoService && content.bindings.empty();
    return content;
}

std::string ProjectOverviewContent::declineMessage(const ProvisioningRequestCard& card) {
    return card.stepTitle() + "\n" + card.projectName + " / " + card.environmentName +
           "\n\nThe agent is told the owner declined and not to retry automatically. Nothing is "
           "created and no binding changes.";
}

std::string ProjectOverviewContent::revokeResourceMessage(const ProvisionedResourceRow& row) {
    return row.label + "\n" + row.detail() + "\n\n" +
           std::string(ProviderResourceRevocationDisclosure::effectSentence) + "\n\n" +
           std::string(PlatformWording::text("Project overview",
                                             project_overview_content::resourceConfirmationTail));
}

std::string ProjectOverviewContent::revokeGrantMessage(const GrantSummary& grant) {
    return grant.scopeLabel +
           "\n\nEvery matching action asks you again from the moment you revoke. Revoking removes "
           "no binding, no connection and no protected value.";
}

MCPSetupContent MCPSetupContent::of(MCPInstallSnippet::Host host, std::string_view executablePath) {
    MCPSetupContent content;
    const std::string& title = MCPInstallSnippet::title(host);
    // 0600 is the Unix mode that lets only the file's owner read and write it.
    content.instruction = "Write this file at " + MCPInstallSnippet::configPath(host) +
                          ", set it to 0600, then restart " + title + ".";
    content.preview = MCPSetupPreview::body(host, executablePath);
    content.previewAccessibility =
        "Preview of the " + title + " configuration file. It contains no credential.";
    content.toml = MCPInstallSnippet::format(host) == MCPInstallSnippet::Format::toml;
    return content;
}

}  // namespace quorvane
