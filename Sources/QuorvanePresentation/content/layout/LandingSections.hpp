#pragma once

#include <string_view>

// What every landing canvas is laid out with: its rows, each with the height it wants and
// the least it is still useful at, and the spacing between them. The landing-layout
// self-check reads every landing's rows in these terms.
namespace quorvane::landing_sections {

inline constexpr double canvasSpacing = 12;

struct SectionSize {
    std::string_view id;
    double ideal;
    double minimum;
};

// The rows more than one landing shows at the same size.
inline constexpr SectionSize overviewSection{"overview", 260, 150};
inline constexpr SectionSize quickActionsSection{"quick-actions", 152, 108};

}  // namespace quorvane::landing_sections
