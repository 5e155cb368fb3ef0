#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

// "1 item", "3 items": a count and its noun, singular for exactly one.
std::string counted(std::int64_t count, std::string_view one, std::string_view many);
// The same for a noun whose plural adds an "s".
std::string counted(std::int64_t count, std::string_view noun);

}  // namespace quorvane
