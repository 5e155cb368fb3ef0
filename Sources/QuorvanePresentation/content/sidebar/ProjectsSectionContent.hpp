#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/content/sidebar/SidebarListContent.hpp"
#include "QuorvanePresentation/navigation/SidebarSiblingOrder.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

// What the sidebar shows under the Projects page: one row per saved project in the
// owner's order, or a hint while there is none. Pure.
namespace quorvane {

enum class ProjectMenuAction : std::uint8_t {
    move,
    open,
    duplicateStructure,
    exportStructure,
    manageMappings,
    remove,
};
using ProjectMenuItem = SidebarMenuItem<ProjectMenuAction>;

struct ProjectsSidebarRow {
    UUID id;
    std::string name;
    // What a screen reader hears: the name, the folder (or "no local folder"), the mapped
    // keys and the environments.
    std::string accessibilityLabel;
    std::string dragPayload;
    std::vector<ProjectMenuItem> menu;
    // The project "Remove project…" removes, while the document still holds it.
    std::optional<Project> removable;

    friend bool operator==(const ProjectsSidebarRow&, const ProjectsSidebarRow&) = default;
};

struct ProjectsSectionContent {
    static constexpr std::string_view title = "Saved projects";
    static constexpr std::string_view emptyHint =
        "No projects yet. Add one to map vault fields across environments.";
    static constexpr std::string_view noFolder = "no local folder";
    static constexpr std::string_view openProject = "Open project";
    static constexpr std::string_view duplicateStructure = "Duplicate project structure";
    static constexpr std::string_view exportStructure = "Export project structure\u2026";
    static constexpr std::string_view manageMappings = "Manage mappings\u2026";
    static constexpr std::string_view removeProject = "Remove project\u2026";

    // Every project of the document, before the search.
    std::int64_t count = 0;
    // Shown, whatever the search, while the document has no project; then there are no
    // rows.
    std::optional<std::string> hint;
    std::vector<ProjectsSidebarRow> rows;

    static ProjectsSectionContent of(const QuorvaneMetadata& state, std::string_view query,
                                     const SidebarSiblingOrder& order);
    // One project's row, from its summary.
    static ProjectsSidebarRow row(const ProjectSummary& summary, const QuorvaneMetadata& state,
                                  const SidebarSiblingOrder& order);
    static std::string accessibilityLabel(const ProjectSummary& summary,
                                          const QuorvaneMetadata& state);
    static std::vector<ProjectMenuItem> projectActions(const ProjectSummary& summary,
                                                       const QuorvaneMetadata& state,
                                                       const SidebarSiblingOrder& order);
    // The project with `id` in the document, as opening it finds it.
    static std::optional<Project> project(const UUID& id, const QuorvaneMetadata& state);

    friend bool operator==(const ProjectsSectionContent&, const ProjectsSectionContent&) = default;
};

}  // namespace quorvane
