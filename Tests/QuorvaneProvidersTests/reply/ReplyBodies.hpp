/*
 * Helpers for the reply tests that turn text into byte bodies and back, and build JSON nested to a
 * chosen depth.
 */
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane::testing {

inline platform::Bytes body(std::string_view text) {
    return platform::toBytes(text);
}
inline std::string text(const platform::Bytes& bytes) {
    return platform::toString(bytes);
}

// `levels` arrays, or objects under the key "a", around `innermost`.
inline std::string nestedArrays(std::size_t levels, std::string_view innermost) {
    return std::string(levels, '[') + std::string(innermost) + std::string(levels, ']');
}
inline std::string nestedObjects(std::size_t levels, std::string_view innermost) {
    std::string result;
    // Each level adds five bytes in front and one closing brace, so the string is filled without
    // reallocating, even at 100,000 levels.
    result.reserve(levels * 6 + innermost.size());
    for (std::size_t i = 0; i < levels; ++i) {
        result += "{\"a\":";
    }
    result += innermost;
    result.append(levels, '}');
    return result;
}

}  // namespace quorvane::testing
