#pragma once

#include <string_view>

#include "QuorvanePresentation/content/layout/LandingSections.hpp"

// The agents landing canvas's rows in order, with the height each wants and the least it
// is still useful at; the landing-layout self-check reads them under "Agents".
namespace quorvane::AgentsLandingContent {

using landing_sections::canvasSpacing;
using landing_sections::overviewSection;
using landing_sections::quickActionsSection;
using landing_sections::SectionSize;
inline constexpr SectionSize activitySection{"activity", 236, 132};

}  // namespace quorvane::AgentsLandingContent
