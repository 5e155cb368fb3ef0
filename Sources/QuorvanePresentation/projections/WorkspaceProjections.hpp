#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/agents/MCPInstallSnippets.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

// What the vault page, the sidebar's vault rail and the dashboards show of the owner's
// records. Everything here is a pure value built from one snapshot of the metadata
// document: no input or output, no clock, no state kept between renders, nothing thrown.

// One metric tile. Its label is also its identity in lists.
struct DashboardMetric {
    std::string label;
    std::int64_t value = 0;
    std::string detail;

    friend bool operator==(const DashboardMetric&, const DashboardMetric&) = default;
};

// What the vault page shows: a whole vault, one folder with everything below it, or the
// items of a vault that sit in no folder.
struct VaultScope {
    enum class Case { vault, folder, unfiled };
    Case kind = Case::vault;
    platform::UUID id;

    static VaultScope vault(const platform::UUID& id) { return {Case::vault, id}; }
    static VaultScope folder(const platform::UUID& id) { return {Case::folder, id}; }
    static VaultScope unfiled(const platform::UUID& id) { return {Case::unfiled, id}; }

    friend bool operator==(const VaultScope&, const VaultScope&) = default;
};

// One vault item as the lists show it, with the counts of the records that lean on it.
// It never holds a protected value.
struct VaultItemRow {
    platform::UUID id;
    std::string label;
    std::optional<Provider> provider;
    platform::UUID vaultID;
    std::optional<platform::UUID> folderID;
    // The vault's name, then the folders from the top level down to the item's folder.
    std::vector<std::string> locationPath;
    platform::Date createdAt;
    std::int64_t connectionCount = 0;
    std::int64_t bindingCount = 0;
    std::int64_t runtimeSourceCount = 0;
    std::int64_t runtimeInjectionCount = 0;
    bool deletionPending = false;

    // The provider's title, "Generic" without a provider.
    std::string providerTitle() const;
    // The location path joined with " / ".
    std::string locationTitle() const;

    friend bool operator==(const VaultItemRow&, const VaultItemRow&) = default;
};

// One folder of a vault's tree, with the items it and its subfolders hold.
struct VaultFolderNode {
    platform::UUID id;
    platform::UUID vaultID;
    std::string name;
    std::int64_t depth = 1;
    std::int64_t directItemCount = 0;
    std::int64_t totalItemCount = 0;
    std::vector<VaultFolderNode> children;

    // The subtree in pre-order, the node first.
    std::vector<VaultFolderNode> flattened() const;

    friend bool operator==(const VaultFolderNode&, const VaultFolderNode&) = default;
};

struct VaultSection {
    platform::UUID id;
    std::string name;
    std::string kindTitle;
    bool isLocal = false;
    bool isWritable = false;
    bool isActive = false;
    bool isArchived = false;
    std::int64_t itemCount = 0;
    std::int64_t unfiledCount = 0;
    std::vector<VaultFolderNode> folders;

    // What the page says when the vault lists no items.
    std::string emptyMessage() const;

    friend bool operator==(const VaultSection&, const VaultSection&) = default;
};

// One line of the vault rail. The rail always lists every line; collapsing is the
// sidebar's business, which it does from the line's vault and its enclosing folders.
struct VaultRailEntry {
    enum class Kind { vault, unfiled, folder, item };

    VaultScope scope;
    Kind kind = Kind::vault;
    std::optional<platform::UUID> itemID;
    std::string title;
    std::int64_t count = 0;
    std::int64_t indent = 0;
    // The folders that enclose the line, outermost first.
    std::vector<platform::UUID> ancestors;
    bool isActiveVault = false;
    bool isArchivedVault = false;
    bool hasChildren = false;

    // "vault.", "unfiled.", "folder." or "item." and the upper-case identifier.
    std::string id() const;
    std::string accessibilityLabel(const std::string& vaultName) const;

    friend bool operator==(const VaultRailEntry&, const VaultRailEntry&) = default;
};

class VaultLandingProjection {
  public:
    explicit VaultLandingProjection(const QuorvaneMetadata& metadata);

    const std::vector<VaultItemRow>& rows() const noexcept { return rows_; }
    const std::vector<VaultSection>& vaults() const noexcept { return vaults_; }
    const std::map<platform::UUID, std::vector<VaultFolderNode>>& foldersByVault() const noexcept {
        return foldersByVault_;
    }

    std::vector<VaultRailEntry> railEntries() const;
    // The rail without its item lines.
    std::vector<VaultRailEntry> scopeEntries() const;
    std::optional<platform::UUID> vaultID(const VaultScope& scope) const;
    std::optional<VaultSection> section(const platform::UUID& vaultID) const;
    std::optional<platform::UUID> folderID(const VaultScope& scope) const;
    std::vector<std::string> breadcrumb(const VaultScope& scope) const;
    std::vector<VaultItemRow> rows(const VaultScope& scope, std::string_view query) const;
    std::vector<DashboardMetric> metrics() const;

  private:
    std::vector<VaultItemRow> rows_;
    std::vector<VaultSection> vaults_;
    std::map<platform::UUID, std::vector<VaultFolderNode>> foldersByVault_;
    std::map<platform::UUID, std::string> folderNames_;
    std::map<platform::UUID, std::string> vaultNames_;
    std::map<platform::UUID, std::set<platform::UUID>> descendantsByFolder_;

    std::string vaultName(const platform::UUID& id) const;
    std::string folderName(const platform::UUID& id) const;
    void appendFolderLines(const VaultSection& section, const VaultFolderNode& node,
                           const std::vector<platform::UUID>& enclosing,
                           std::vector<VaultRailEntry>& lines) const;
};

// --- Projects ---------------------------------------------------------------------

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
    explicit ProjectsLandingProjection(const QuorvaneMetadata& metadata);

    const std::vector<ProjectSummary>& projects() const noexcept { return projects_; }
    std::optional<ProjectSummary> project(const std::optional<platform::UUID>& id) const;
    std::vector<DashboardMetric> metrics() const;
    // Projects without an environment, without a binding, or with an unbound environment.
    std::vector<ProjectSummary> needsAttention() const;

  private:
    std::vector<ProjectSummary> projects_;
};

// What the MCP setup sheet previews: a host's configuration with a notice where the
// client credential will go. The credential used to build it never leaves the call.
namespace MCPSetupPreview {
inline constexpr std::string_view credentialNotice =
    "this line is completed once, by Settings \u203a Enrolled clients";
std::string body(MCPInstallSnippet::Host host, std::string_view executablePath);
std::string configPath(MCPInstallSnippet::Host host);
}  // namespace MCPSetupPreview

namespace EnvironmentKindCopy {
std::string label(EnvironmentKind kind);
std::string detail(EnvironmentKind kind, const std::optional<std::string>& localRoot,
                   std::int64_t connectionCount);
}  // namespace EnvironmentKindCopy

namespace EnvironmentSensitivityCopy {
std::string label(EnvironmentSensitivity sensitivity);
std::string detail(EnvironmentSensitivity sensitivity, bool isProduction);
}  // namespace EnvironmentSensitivityCopy

}  // namespace quorvane
