#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/broker/ReceiptRecovery.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvanePresentation/projections/ConnectionAgentUse.hpp"
#include "QuorvanePresentation/projections/DashboardMetric.hpp"
#include "QuorvanePresentation/projections/GrantVerdict.hpp"
#include "QuorvanePresentation/projections/ProvisioningProjections.hpp"
#include "QuorvanePresentation/projections/ReceiptLine.hpp"

namespace quorvane {

// One connection bound into an environment; one card per binding.
struct BoundConnectionCard {
    platform::UUID id;
    platform::UUID connectionID;
    std::string label;
    Provider provider = Provider::github;
    ConnectionState state = ConnectionState::unverified;
    // By wire name.
    std::vector<Operation> allowedOperations;
    std::optional<CloudflareWorkerDestination> workerDestination;
    // Runtime source authorizations naming the binding, whatever their environment.
    std::int64_t runtimeSourceCount = 0;
    // Whether agents' requests outside a grant can use the connection now, and that said
    // as a sentence.
    ConnectionAgentUse agentUse;
    std::string agentRequests;

    std::string providerTitle() const;
    std::string statusLabel() const;

    friend bool operator==(const BoundConnectionCard&, const BoundConnectionCard&) = default;
};

// A standing permission to hand a vault value over at run time.
struct RuntimeAuthorizationCard {
    enum class Kind { localRun, workerSource };

    platform::UUID id;
    Kind kind = Kind::localRun;
    std::string title;
    std::string detail;

    static std::string_view rawValue(Kind kind);
    // Exact text only: "localRun" or "workerSource".
    static std::optional<Kind> kindFromRawValue(std::string_view text);

    friend bool operator==(const RuntimeAuthorizationCard&,
                           const RuntimeAuthorizationCard&) = default;
};

// Everything an environment's card on the project page shows.
struct EnvironmentDashboardCard {
    platform::UUID id;
    platform::UUID projectID;
    std::string name;
    EnvironmentKind kind = EnvironmentKind::cloud;
    // Only a local environment keeps its root.
    std::optional<std::string> localRoot;
    EnvironmentSensitivity sensitivity = EnvironmentSensitivity::development;
    bool isProduction = false;
    std::vector<BoundConnectionCard> connections;
    std::vector<Operation> allowedOperations;
    // Local run variables first, then Worker source authorizations.
    std::vector<RuntimeAuthorizationCard> runtimeAuthorizations;
    std::vector<ReceiptLine> recentReceipts;
    std::vector<ReceiptLine> pendingApprovals;
    std::vector<GrantSummary> activeGrants;
    std::vector<ProvisionedResourceRow> provisionedResources;
    // Every event naming the environment, however few are listed.
    std::int64_t receiptCount = 0;

    EnvironmentDashboardCard() = default;
    // A cloud environment's root is dropped, whatever the caller passes.
    EnvironmentDashboardCard(
        platform::UUID id, platform::UUID projectID, std::string name, EnvironmentKind kind,
        std::optional<std::string> localRoot, EnvironmentSensitivity sensitivity, bool isProduction,
        std::vector<BoundConnectionCard> connections, std::vector<Operation> allowedOperations,
        std::vector<RuntimeAuthorizationCard> runtimeAuthorizations,
        std::vector<ReceiptLine> recentReceipts, std::vector<ReceiptLine> pendingApprovals,
        std::vector<GrantSummary> activeGrants,
        std::vector<ProvisionedResourceRow> provisionedResources, std::int64_t receiptCount);

    std::string kindLabel() const;
    std::string kindDetail() const;
    std::string sensitivityLabel() const;
    std::string sensitivityDetail() const;
    // The connections' providers, each once, by title as plain text.
    std::vector<Provider> providers() const;
    // Nothing bound, authorized, recorded, waiting, granted or created here.
    bool isUnused() const;
    std::vector<DashboardMetric> metrics() const;

    friend bool operator==(const EnvironmentDashboardCard&,
                           const EnvironmentDashboardCard&) = default;
};

// The project overview: one card per environment and the project's own lists.
struct ProjectDashboardProjection {
    static constexpr std::int64_t defaultRecentReceiptLimit = 4;

    platform::UUID projectID;
    std::string name;
    std::optional<std::string> folder;
    std::vector<EnvironmentDashboardCard> environments;
    std::vector<GrantSummary> activeGrants;
    std::vector<ReceiptLine> pendingApprovals;
    // At most twice the limit.
    std::vector<ReceiptLine> recentReceipts;

    // Absent when the document has no such project.
    static std::optional<ProjectDashboardProjection> make(
        const platform::UUID& projectID, const QuorvaneMetadata& metadata,
        const std::vector<ReceiptInvocation>& openInvocations, platform::Date now,
        std::int64_t recentReceiptLimit = defaultRecentReceiptLimit,
        const GrantVerdict& verify = grantCarriesCode,
        const std::optional<std::vector<RecordedVerification>>& records = std::nullopt);

    std::vector<DashboardMetric> metrics() const;
    // Every provider bound anywhere in the project, each once, by title as plain text.
    std::vector<Provider> providers() const;
};

}  // namespace quorvane
