#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

// What one tile of the projects page's grid says about a project: its name and folder,
// its environments as chips, its status and providers, and what a screen reader hears for
// the whole card. Pure functions of the projected summary.
namespace quorvane {

// One chip of a wrapping chip grid, identified by `id` within its list.
struct FlowChipItem {
    enum class Tint { neutral, danger, warning };
    std::string id;
    std::string text;
    Tint tint = Tint::neutral;
    std::optional<std::string> symbol;
    // Read instead of the text and the symbol.
    std::string accessibility;
    friend bool operator==(const FlowChipItem&, const FlowChipItem&) = default;
};

struct ProjectCardContent {
    static constexpr std::string_view noFolder = "No local folder";
    static constexpr std::string_view noEnvironment = "No environment yet";
    static constexpr std::string_view productionChip = "Production";
    static constexpr std::string_view productionSymbol = "exclamationmark.triangle.fill";
    static constexpr std::string_view chipsLabel = "Environments";
    static constexpr std::string_view hint = "Opens this project's overview";

    std::string name;
    // The project's folder, or "No local folder".
    std::string folderLine;
    bool hasProductionEnvironment = false;
    // One chip per environment, in the summary's order; empty when there is none and the
    // card says "No environment yet" instead.
    std::vector<FlowChipItem> environments;
    std::string status;
    // "Providers: " and their names, only when the project has providers.
    std::optional<std::string> providersLine;
    std::string accessibilityLabel;

    static ProjectCardContent of(const ProjectSummary& summary);
    // The chip of one environment: its name, " · " and its binding count.
    static FlowChipItem environmentChip(const EnvironmentSummary& environment);

    friend bool operator==(const ProjectCardContent&, const ProjectCardContent&) = default;
};

}  // namespace quorvane
