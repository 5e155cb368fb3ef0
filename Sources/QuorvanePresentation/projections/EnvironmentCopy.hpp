#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

// How an environment's kind and sensitivity read on the project pages.

namespace EnvironmentKindCopy {
std::string label(EnvironmentKind kind);
std::string detail(EnvironmentKind kind, const std::optional<std::string>& localRoot,
                   std::int64_t connectionCount);
}  // namespace EnvironmentKindCopy

namespace EnvironmentSensitivityCopy {
std::string label(EnvironmentSensitivity sensitivity);
std::string detail(EnvironmentSensitivity sensitivity, bool isProduction);
// The sensitivity a new environment takes when the owner names it and chooses none: the one
// its name says ("staging", "production", trimmed and in any case), else development. An
// environment called staging that read "Development" on its card said two things at once.
EnvironmentSensitivity named(std::string_view name);
}  // namespace EnvironmentSensitivityCopy

}  // namespace quorvane
