#pragma once

#include <string_view>

// The agents landing canvas's rows in order, with the height each wants and the least it
// is still useful at; the landing-layout self-check reads them under "Agents".
namespace quorvane::AgentsLandingContent {

inline constexpr double canvasSpacing = 12;
struct SectionSize {
    std::string_view id;
    double ideal;
    double minimum;
};
inline constexpr SectionSize overviewSection{"overview", 260, 150};
inline constexpr SectionSize quickActionsSection{"quick-actions", 152, 108};
inline constexpr SectionSize activitySection{"activity", 236, 132};

}  // namespace quorvane::AgentsLandingContent
