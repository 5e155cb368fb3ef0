#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/ReceiptRecovery.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/projections/DashboardMetric.hpp"

namespace quorvane {

// The projects page: every project with its environments and what is bound to them.

struct EnvironmentSummary {
    platform::UUID id;
    platform::UUID projectID;
    std::string name;
    EnvironmentKind kind = EnvironmentKind::cloud;
    // Only a local environment shows its root.
    std::optional<std::string> localRoot;
    bool isProduction = false;
    std::int64_t bindingCount = 0;
    std::set<Operation> allowedOperations;
    std::int64_t runtimeVariableCount = 0;
    std::int64_t receiptCount = 0;

    EnvironmentSummary() = default;
    // A cloud environment's root is dropped, so no cloud summary carries one.
    EnvironmentSummary(platform::UUID id, platform::UUID projectID, std::string name,
                       EnvironmentKind kind, std::optional<std::string> localRoot,
                       bool isProduction, std::int64_t bindingCount,
                       std::set<Operation> allowedOperations, std::int64_t runtimeVariableCount,
                       std::int64_t receiptCount);

    friend bool operator==(const EnvironmentSummary&, const EnvironmentSummary&) = default;
};

struct ProjectSummary {
    platform::UUID id;
    std::string name;
    std::optional<std::string> folder;
    std::vector<EnvironmentSummary> environments;
    // Bindings naming the project, whichever environment they name.
    std::int64_t bindingCount = 0;
    // Distinct providers of the bound connections, by title as plain text.
    std::vector<Provider> providers;
    std::int64_t runtimeVariableCount = 0;
    std::int64_t receiptCount = 0;

    std::int64_t environmentCount() const { return static_cast<std::int64_t>(environments.size()); }
    bool hasProductionEnvironment() const;
    std::string status() const;

    friend bool operator==(const ProjectSummary&, const ProjectSummary&) = default;
};

class ProjectsLandingProjection {
  public:
    // Receipts are counted one for each request (listedReceipts over `openInvocations`, the
    // receipt log's).
    explicit ProjectsLandingProjection(const QuorvaneMetadata& metadata,
                                       const std::vector<ReceiptInvocation>& openInvocations = {});

    const std::vector<ProjectSummary>& projects() const noexcept { return projects_; }
    std::optional<ProjectSummary> project(const std::optional<platform::UUID>& id) const;
    std::vector<DashboardMetric> metrics() const;
    // Projects without an environment, without a binding, or with an unbound environment.
    std::vector<ProjectSummary> needsAttention() const;

  private:
    std::vector<ProjectSummary> projects_;
};

}  // namespace quorvane
