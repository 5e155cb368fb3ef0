/*
 * Derives what the projects page draws from a loaded projection and a few fields, and moves those
 * fields when a command, a launch route or a sheet result arrives. The selection is stored as an
 * identifier, so the header, the content choice and the quick actions look it up again on each
 * call and fall back when the project is gone. The rail and the picker share one search filter and
 * therefore list the same projects in the same order. The add-environment and binding sheets
 * instead hold a copy of the stored record.
 */
#include "QuorvanePresentation/content/projects/ProjectsPageState.hpp"

#include <algorithm>

#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/navigation/SidebarInteraction.hpp"
#include "QuorvanePresentation/projections/ProjectionOrder.hpp"

namespace quorvane {

namespace projects_page_state {

// Makes a blank search count as no search: "   " lists everything, and " api " looks for "api".
std::string trimmedQuery(std::string_view query) {
    return platform::text::trimmed(query);
}

std::string uuidText(const UUID& id) {
    return id.toString();
}

}  // namespace projects_page_state

// The routed name is only stored here, not looked up, because the projects may not be loaded yet.
// The selection stays empty until loadedChanged() resolves the name.
ProjectsPageState ProjectsPageState::initial(std::optional<std::string> routedProject,
                                             bool opensEnvMapping) {
    ProjectsPageState state;
    state.routedProject = std::move(routedProject);
    state.showEnvMapping = opensEnvMapping;
    return state;
}

std::vector<ProjectSummary> ProjectsPageState::visibleProjects(
    const ProjectsLandingProjection& projection, std::string_view query) {
    const std::string text = projects_page_state::trimmedQuery(query);
    if (text.empty()) {
        return projection.projects();
    }
    std::vector<ProjectSummary> visible;
    for (const ProjectSummary& project : projection.projects()) {
        // One match of the three is enough: "stag" keeps a project whose only hit is an
        // environment called "staging". A project with no folder is compared as empty text, which
        // cannot contain the non-empty search text.
        const bool matches =
            containsIgnoringCase(project.name, text) ||
            containsIgnoringCase(project.folder.value_or(std::string()), text) ||
            std::any_of(project.environments.begin(), project.environments.end(),
                        [&](const EnvironmentSummary& environment) {
                            return containsIgnoringCase(environment.name, text);
                        });
        if (matches) {
            visible.push_back(project);
        }
    }
    return visible;
}

bool ProjectsPageState::showsLanding(bool hasLoaded, const ProjectsLandingProjection& projection,
                                     const std::optional<UUID>& selectedID,
                                     std::string_view query) {
    // Passes whether the selection was found, not whether an identifier is set, so a selected
    // project that has since disappeared counts as no selection.
    return SidebarInteraction::opensDashboard(hasLoaded, projection.project(selectedID).has_value(),
                                              query);
}

std::optional<Project> ProjectsPageState::record(const QuorvaneMetadata& document,
                                                 const std::optional<UUID>& id) {
    if (!id) {
        return std::nullopt;
    }
    for (const Project& project : document.projects) {
        if (project.id == *id) {
            // Returns a copy, so a sheet that holds it keeps the project as it was at the request
            // even if the document changes meanwhile.
            return project;
        }
    }
    return std::nullopt;
}

void ProjectsPageState::openLanding(std::string_view page) {
    if (page != landingObject) {
        return;
    }
    // All three must go: a selection or a search text would keep the landing from showing, and a
    // route still waiting would open its project at the next load.
    selectedProjectID.reset();
    query.clear();
    routedProject.reset();
}

void ProjectsPageState::openProject(const ProjectsLandingProjection& projection,
                                    std::string_view name) {
    // Cleared before the search so that an unknown name leaves nothing selected instead of the
    // previous project.
    selectedProjectID.reset();
    for (const ProjectSummary& project : projection.projects()) {
        if (platform::text::equalsIgnoringCase(project.name, name)) {
            selectedProjectID = project.id;
            return;
        }
    }
}

void ProjectsPageState::loadedChanged(bool hasLoaded,
                                      const ProjectsLandingProjection& projection) {
    // A call with hasLoaded false leaves the routed name waiting for a later one.
    if (!hasLoaded || !routedProject) {
        return;
    }
    // Copied before the reset, which destroys the stored string. The route is used up even if no
    // project matches, so a later reload cannot move the selection the user has made since.
    const std::string routed = *routedProject;
    routedProject.reset();
    selectedProjectID.reset();
    for (const ProjectSummary& project : projection.projects()) {
        // Containment, where openProject() wants the whole name: a route of "check" opens
        // "Checkout service". If several names contain it, the first in projection order wins.
        if (containsIgnoringCase(project.name, routed)) {
            selectedProjectID = project.id;
            return;
        }
    }
}

void ProjectsPageState::newProjectFinished(const std::optional<UUID>& created) {
    showNewProject = false;
    // A sheet closed without creating anything leaves the current selection alone.
    if (created) {
        selectedProjectID = created;
    }
}

void ProjectsPageState::requestAddEnvironment(const QuorvaneMetadata& document,
                                              const std::optional<UUID>& id) {
    // An absent or unknown identifier stores nothing and replaces any project held from an earlier
    // request.
    addEnvironmentTo = record(document, id);
}

void ProjectsPageState::requestBuildBinding(const QuorvaneMetadata& document,
                                            const std::optional<UUID>& id) {
    buildBindingFor = record(document, id);
}

ProjectsPageState::Header ProjectsPageState::header(
    const ProjectsLandingProjection& projection) const {
    if (auto summary = projection.project(selectedProjectID)) {
        return {summary->name, std::string(pageTitle)};
    }
    return {std::string(pageTitle), std::nullopt};
}

ProjectsPageState::Content ProjectsPageState::content(bool hasLoaded,
                                                      const ProjectsLandingProjection& projection,
                                                      bool compact) const {
    // The landing is tested first, so a loaded page with no projects and a blank search shows the
    // landing. The empty state below is reached only with a search text present.
    if (showsLanding(hasLoaded, projection, selectedProjectID, query)) {
        return Content::landing;
    }
    if (!hasLoaded) {
        return Content::loading;
    }
    if (projection.projects().empty()) {
        return Content::empty;
    }
    return compact ? Content::compactBrowsing : Content::wideBrowsing;
}

ProjectsPageState::Rail ProjectsPageState::rail(const ProjectsLandingProjection& projection) const {
    Rail rail;
    RailRow dashboard;
    dashboard.id = "dashboard";
    dashboard.title = std::string(dashboardRow);
    // Counts every project in the projection, not just those the search leaves visible.
    dashboard.count = static_cast<std::int64_t>(projection.projects().size());
    dashboard.selected = !selectedProjectID.has_value();
    rail.rows.push_back(dashboard);
    const auto visible = visibleProjects(projection, query);
    for (const ProjectSummary& project : visible) {
        RailRow row;
        row.id = projects_page_state::uuidText(project.id);
        row.title = project.name;
        row.subtitle = project.status();
        row.selected = selectedProjectID == project.id;
        if (project.hasProductionEnvironment()) {
            row.statusLabel = std::string(productionStatus);
        }
        row.projectID = project.id;
        rail.rows.push_back(std::move(row));
    }
    // The dashboard row stays in the list, so emptiness is judged on the filtered projects and not
    // on the rows.
    if (visible.empty()) {
        rail.noMatch = "No project matches \u201c" + query + "\u201d.";
    }
    return rail;
}

std::vector<ProjectsPageState::PickerChip> ProjectsPageState::picker(
    const ProjectsLandingProjection& projection) const {
    std::vector<PickerChip> chips;
    PickerChip dashboard;
    dashboard.id = "dashboard";
    dashboard.text = std::string(dashboardRow);
    dashboard.selected = !selectedProjectID.has_value();
    dashboard.accessibility = std::string(dashboardChipLabel);
    // Added outside the filter, so the way back to the dashboard remains whatever the search text
    // is.
    chips.push_back(dashboard);
    for (const ProjectSummary& project : visibleProjects(projection, query)) {
        PickerChip chip;
        chip.id = projects_page_state::uuidText(project.id);
        chip.text = project.name;
        chip.selected = selectedProjectID == project.id;
        chip.warning = project.hasProductionEnvironment();
        chip.accessibility = project.name + ". " + project.status();
        chip.projectID = project.id;
        chips.push_back(std::move(chip));
    }
    return chips;
}

std::string ProjectsPageState::noMatchTitle() const {
    return "No project matches \u201c" + query + "\u201d";
}

std::vector<ProjectsPageState::QuickActionTile> ProjectsPageState::quickActions(
    const ProjectsLandingProjection& projection, const QuorvaneMetadata& document) const {
    const auto summary = projection.project(selectedProjectID);
    const bool connections = !document.connections.empty();
    std::vector<QuickActionTile> tiles;
    tiles.push_back({"new-project", "New project", "The scope a binding and a local run both name",
                     "folder.badge.plus", true, true, std::nullopt});
    tiles.push_back({"environment", "Add an environment",
                     summary ? "Add one to " + summary->name : "Choose a project first",
                     "square.stack.3d.up", false, summary.has_value(),
                     "Open a project from the rail, then add an environment to it"});
    // Needs both an open project and at least one connection. The reason names the connection
    // first: with neither present, the detail says to choose a project while the reason says to
    // connect a service. The reason is filled in even when the tile is enabled, so read it
    // together with isEnabled.
    tiles.push_back(
        {"binding", "Build a binding",
         summary ? "Scope a connection to an environment of " + summary->name
                 : "Choose a project first",
         "link", false, summary.has_value() && connections,
         connections ? "Open a project from the rail, then build a binding in it"
                     : "Connect a service first \u2014 a binding names one connection"});
    tiles.push_back({"mcp", "Set up an MCP host",
                     "The exact file Claude Code, Codex, Cursor or OpenCode needs", "terminal",
                     false, true, std::nullopt});
    return tiles;
}

std::string ProjectsPageState::attentionAccessibility(const ProjectSummary& summary) {
    return summary.name + ". " + summary.status() + ". Open this project";
}

}  // namespace quorvane
