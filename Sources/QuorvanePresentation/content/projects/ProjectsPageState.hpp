#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

// The projects page's own state and every rule that moves it: the search, the choice
// between the landing dashboard and browsing, the five sheets, the three commands the page
// answers, the project routed at launch, and what the rail, the picker and the quick
// actions say. Pure: the page widget holds one value, applies the transitions here and
// draws what the descriptors say.
namespace quorvane {

struct ProjectsPageState {
    static constexpr double compactBelow = 860;

    static constexpr std::string_view pageTitle = "Projects";
    static constexpr std::string_view searchPlaceholder = "Search projects and mappings";
    static constexpr std::string_view newProjectTitle = "New Project";
    static constexpr std::string_view newProjectHint = "Opens the new project sheet";
    static constexpr std::string_view loadingMessage = "Loading projects…";
    static constexpr std::string_view emptyTitle = "No project yet";
    static constexpr std::string_view emptyMessage =
        "A project and an environment are what a binding names. Until one exists, nothing an "
        "agent asks for can be scoped, and quorvane --run has nowhere to deliver.";
    static constexpr std::string_view emptyPrimary = "Create a project";
    static constexpr std::string_view emptySecondary = "Set up an MCP host";
    static constexpr std::string_view pickerLabel = "Projects";
    static constexpr std::string_view railFootnote =
        "Every count here is what Quorvane has recorded on this computer.";
    static constexpr std::string_view dashboardRow = "Dashboard";
    static constexpr std::string_view dashboardChipLabel = "Project dashboard";
    static constexpr std::string_view productionStatus = "Has a production environment";
    static constexpr std::string_view noMatchMessage =
        "Search matches a project's name, its folder, or an environment name.";
    static constexpr std::string_view clearSearch = "Clear search";
    static constexpr std::string_view needsAttentionTitle = "Needs attention";
    static constexpr std::string_view needsAttentionNote =
        "A project appears here while an environment or a binding is still missing. Nothing "
        "on this list is an error; it is a step that has not been taken.";
    static constexpr std::string_view checklistDismissedKey = "quorvane.projects.checklistDismissed";
    // The landing command's object that names this page.
    static constexpr std::string_view landingObject = "projects";

    // --- The page's fields, in the page's order ------------------------------------
    std::optional<UUID> selectedProjectID;
    std::optional<std::string> routedProject;
    std::string query;
    bool showNewProject = false;
    std::optional<Project> addEnvironmentTo;
    std::optional<Project> buildBindingFor;
    bool showMCPSetup = false;
    bool showEnvMapping = false;

    // The state a page starts in, from the launch routes read when it is made.
    static ProjectsPageState initial(std::optional<std::string> routedProject,
                                     bool opensEnvMapping);

    // --- Rules ---------------------------------------------------------------------
    static bool isCompact(double width) { return width < compactBelow; }
    // Name, then folder, then an environment's name, each as a case-insensitive containment.
    static std::vector<ProjectSummary> visibleProjects(const ProjectsLandingProjection& projection,
                                                       std::string_view query);
    // Loaded, no project found for the selection, and a blank query.
    static bool showsLanding(bool hasLoaded, const ProjectsLandingProjection& projection,
                             const std::optional<UUID>& selectedID, std::string_view query);
    // The stored record of a project, first match in stored order.
    static std::optional<Project> record(const QuorvaneMetadata& document,
                                         const std::optional<UUID>& id);

    // --- Transitions -----------------------------------------------------------------
    // "quorvane.openLanding": only the exact object "projects" goes back to the landing.
    void openLanding(std::string_view page);
    // "quorvane.projects.openProject": the first project whose whole name equals the text
    // ignoring case; none clears the selection.
    void openProject(const ProjectsLandingProjection& projection, std::string_view name);
    // The model's loaded flag changed; a routed name applies once, on the change to true.
    void loadedChanged(bool hasLoaded, const ProjectsLandingProjection& projection);
    // The new-project sheet closed, with the project it created or none.
    void newProjectFinished(const std::optional<UUID>& created);
    // The add-environment and binding sheets for a project by identifier (none when gone).
    void requestAddEnvironment(const QuorvaneMetadata& document, const std::optional<UUID>& id);
    void requestBuildBinding(const QuorvaneMetadata& document, const std::optional<UUID>& id);

    // --- What the page draws -------------------------------------------------------------
    struct Header {
        std::string title;
        // "Projects" while a project is open.
        std::optional<std::string> backTitle;
        friend bool operator==(const Header&, const Header&) = default;
    };
    Header header(const ProjectsLandingProjection& projection) const;

    enum class Content { landing, loading, empty, compactBrowsing, wideBrowsing };
    Content content(bool hasLoaded, const ProjectsLandingProjection& projection,
                    bool compact) const;

    struct RailRow {
        // "dashboard" or the project's identifier.
        std::string id;
        std::string title;
        std::optional<std::string> subtitle;
        std::optional<std::int64_t> count;
        bool selected = false;
        // "Has a production environment".
        std::optional<std::string> statusLabel;
        std::optional<UUID> projectID;
        friend bool operator==(const RailRow&, const RailRow&) = default;
    };
    struct Rail {
        std::vector<RailRow> rows;
        // "No project matches “{query}”." when the search hides every project.
        std::optional<std::string> noMatch;
        friend bool operator==(const Rail&, const Rail&) = default;
    };
    Rail rail(const ProjectsLandingProjection& projection) const;

    struct PickerChip {
        std::string id;
        std::string text;
        bool selected = false;
        bool warning = false;
        std::string accessibility;
        std::optional<UUID> projectID;
        friend bool operator==(const PickerChip&, const PickerChip&) = default;
    };
    std::vector<PickerChip> picker(const ProjectsLandingProjection& projection) const;

    // "No project matches “{query}”" (no full stop), the results' no-match title.
    std::string noMatchTitle() const;

    struct QuickActionTile {
        std::string id;
        std::string title;
        std::string detail;
        std::string symbol;
        bool accent = false;
        bool isEnabled = true;
        std::optional<std::string> disabledReason;
        friend bool operator==(const QuickActionTile&, const QuickActionTile&) = default;
    };
    std::vector<QuickActionTile> quickActions(const ProjectsLandingProjection& projection,
                                              const QuorvaneMetadata& document) const;
    static int quickActionColumns(bool compact) { return compact ? 1 : 4; }
    static int resultColumns(bool compact) { return compact ? 1 : 2; }
    // The needs-attention row's accessibility label.
    static std::string attentionAccessibility(const ProjectSummary& summary);

    friend bool operator==(const ProjectsPageState&, const ProjectsPageState&) = default;
};

}  // namespace quorvane
