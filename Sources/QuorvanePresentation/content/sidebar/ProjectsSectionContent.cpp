/*
 * Turns the metadata document into what the sidebar lists for saved projects. `of` derives a
 * summary per project, puts the summaries in the stored order and hands those the search keeps to
 * `row`, which gathers the spoken label, drag text and menu. The summary supplies the shown text,
 * while the document is consulted again by id for mapped keys and for the project that removal
 * needs. Nothing is kept between calls, so a changed document needs a new call.
 */
#include "QuorvanePresentation/content/sidebar/ProjectsSectionContent.hpp"

#include <algorithm>
#include <utility>

#include "QuorvanePresentation/projections/ProjectionText.hpp"

namespace quorvane {

// Scans the projects for the first with this id and returns a copy, which stays valid after
// `state` changes. An empty result is how `projectActions` and `row` learn that a summary no
// longer has a project behind it.
std::optional<Project> ProjectsSectionContent::project(const UUID& id,
                                                       const QuorvaneMetadata& state) {
    const auto found = std::ranges::find(state.projects, id, &Project::id);
    if (found == state.projects.end()) {
        return std::nullopt;
    }
    return *found;
}

std::string ProjectsSectionContent::accessibilityLabel(const ProjectSummary& summary,
                                                       const QuorvaneMetadata& state) {
    // Counts by project id alone, so an authorization is included whatever environment it names. A
    // project with two authorizations in one environment is read with the counts 2 and 1.
    const auto mapped = std::ranges::count(state.runtimeInjectionAuthorizations, summary.id,
                                           &RuntimeInjectionAuthorization::projectID);
    std::string label = summary.name;
    label += ", ";
    // Only an absent folder is replaced; a folder that is present but empty is read as it is.
    label += summary.folder ? *summary.folder : std::string(noFolder);
    label += ", ";
    label += counted(mapped, "mapped key");
    label += ", ";
    label += counted(static_cast<std::int64_t>(summary.environments.size()), "environment");
    return label;
}

std::vector<ProjectMenuItem> ProjectsSectionContent::projectActions(
    const ProjectSummary& summary, const QuorvaneMetadata& state, const SidebarSiblingOrder& order) {
    // The order items reconcile against the document's order, as every move does.
    std::vector<ProjectMenuItem> menu = ProjectMenuItem::orderItems(
        order.orderMenu(summary.id.toString(),
                        SidebarSiblingOrder::siblings(state, SidebarOrder::projectsParent),
                        SidebarOrder::projectsParent),
        ProjectMenuAction::move);
    menu.push_back(ProjectMenuItem::divider());
    menu.push_back(ProjectMenuItem::item(std::string(openProject), ProjectMenuAction::open));
    menu.push_back(ProjectMenuItem::item(std::string(duplicateStructure),
                                         ProjectMenuAction::duplicateStructure));
    menu.push_back(ProjectMenuItem::item(std::string(exportStructure),
                                         ProjectMenuAction::exportStructure));
    menu.push_back(ProjectMenuItem::item(std::string(manageMappings),
                                         ProjectMenuAction::manageMappings));
    menu.push_back(ProjectMenuItem::divider());
    // The same lookup fills `removable` in `row`, so with one document the remove item is present
    // exactly when there is a project to remove.
    if (project(summary.id, state)) {
        menu.push_back(ProjectMenuItem::item(std::string(removeProject), ProjectMenuAction::remove,
                                             true));
    }
    return menu;
}

ProjectsSidebarRow ProjectsSectionContent::row(const ProjectSummary& summary,
                                               const QuorvaneMetadata& state,
                                               const SidebarSiblingOrder& order) {
    ProjectsSidebarRow row;
    row.id = summary.id;
    row.name = summary.name;
    row.accessibilityLabel = accessibilityLabel(summary, state);
    row.dragPayload =
        SidebarDragPayload::make(SidebarDragPayload::projectsArea, summary.id.toString());
    row.menu = projectActions(summary, state, order);
    row.removable = project(summary.id, state);
    return row;
}

ProjectsSectionContent ProjectsSectionContent::of(const QuorvaneMetadata& state,
                                                  std::string_view query,
                                                  const SidebarSiblingOrder& order) {
    ProjectsSectionContent content;
    content.count = static_cast<std::int64_t>(state.projects.size());
    // The hint depends on the document and not on the search: a search that matches nothing gives
    // no rows and no hint.
    if (state.projects.empty()) {
        content.hint = std::string(emptyHint);
        return content;
    }
    const ProjectsLandingProjection projection(state);
    for (const ProjectSummary& summary :
         order.orderedRecords(projection.projects(), SidebarOrder::projectsParent)) {
        // A project without a folder is searched with the empty text, which no non-empty
        // search matches.
        if (SidebarSearch::keep(query, summary.name) ||
            SidebarSearch::keep(query, summary.folder.value_or(""))) {
            // The row gets the whole document, so its order items reckon with projects the search
            // has hidden too.
            content.rows.push_back(row(summary, state, order));
        }
    }
    return content;
}

}  // namespace quorvane
