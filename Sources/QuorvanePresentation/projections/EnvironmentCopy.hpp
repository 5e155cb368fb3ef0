#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
}  // namespace EnvironmentSensitivityCopy

}  // namespace quorvane
