#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"

namespace quorvane {

// "1 item", "3 items": a count and its noun, singular for exactly one.
std::string counted(std::int64_t count, std::string_view one, std::string_view many);
// The same for a noun whose plural adds an "s".
std::string counted(std::int64_t count, std::string_view noun);

// The heading over a list of resources of `kind`: "DNS records", "Worker scripts",
// "Projects" (deployment and environment projects alike); the kind's label otherwise.
std::string pluralKindHeading(ResourceKind kind);

}  // namespace quorvane
