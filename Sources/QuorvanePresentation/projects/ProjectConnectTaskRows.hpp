#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/metadata/Projects.hpp"
#include "QuorvanePresentation/projects/ProjectTemplateTasks.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "QuorvaneProviders/templates/ProjectTemplates.hpp"

namespace quorvane {

// The tasks recorded when a project is created from a template: a slot task for every slot
// whose provider (the selection's, normalised, or every first choice without one) is not
// among `connectedProviderIDs`, in slot order, then a checklist task for every checklist
// row that applies to the selection, in checklist order. All carry `at` and fresh ids.
std::vector<ProjectConnectTask> templateConnectTasks(
    const ProjectTemplate& projectTemplate, const std::optional<TemplateSelection>& selection,
    const UUID& projectID, const std::set<std::string>& connectedProviderIDs, Date at);

// The environments a project created from a template starts with, in the template's order,
// stamped `now`. A cloud environment whose name begins with "prod" in any letter case is
// production; a local one needs a non-empty root, and without one becomes a cloud
// environment (no local environment exists without its folder).
std::vector<Environment> templateProjectEnvironments(const ProjectTemplate& projectTemplate,
                                                     const UUID& projectID,
                                                     const std::optional<std::string>& localRoot,
                                                     Date now);

// One connect task of a project as its overview shows it.
struct ProjectConnectTaskRow {
    ProjectConnectTask task;
    // The catalog row of the task's provider, when the catalog knows it.
    std::optional<CatalogProvider> provider;
    // A slot row is done while its provider is connected; a checklist row once ticked, or
    // from the start when the system enforces it.
    bool isDone = false;

    const UUID& id() const { return task.id; }
    // "Connect <provider name>" for a slot row; a checklist row's own text.
    std::string title() const;
    std::optional<std::string> detail() const;
    // A slot row not yet done whose provider can be connected now.
    bool offersConnect() const;

    friend bool operator==(const ProjectConnectTaskRow&, const ProjectConnectTaskRow&) = default;
};

// The rows of one project's tasks: slot rows before checklist rows, earlier tasks first
// within a kind, ties in stored order. Connections of every state and every project count
// as connected.
std::vector<ProjectConnectTaskRow> projectConnectTaskRows(
    const std::vector<ProjectConnectTask>& tasks, const UUID& projectID,
    const QuorvaneMetadata& state, const ServiceCatalog& catalog);

}  // namespace quorvane

template <>
struct std::hash<quorvane::ProjectConnectTaskRow> {
    std::size_t operator()(const quorvane::ProjectConnectTaskRow& row) const noexcept;
};
