#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvanePlatform/JSONLibrary.hpp"

namespace quorvane::platform {

// JSON text as the system writes and reads it. nlohmann::json keeps object members in a
// std::map, so every writer here emits keys sorted by their UTF-8 bytes.

// Compact text, as nlohmann's dump() writes it: no whitespace, "/" left as is, control
// characters as \b \f \n \r \t or \u00xx. Throws nlohmann::json::type_error (316) when
// a string or key is not valid UTF-8.
std::string jsonCompactSorted(const nlohmann::json& value);

// The same, indented by two spaces per level with a line feed after each member.
std::string jsonPrettySorted(const nlohmann::json& value);

// Compact text byte for byte as the platform's default JSON encoder writes it, for
// texts that are signed or hashed (token headers and claims): sorted keys; in strings
// '"' and '\' escaped, '/' written as "\/", \b \f \n \r \t, other bytes below 0x20 as
// \u00xx in lower-case hexadecimal, every other byte (non-ASCII UTF-8 included) as is;
// integers exactly; floating-point numbers as dump() writes them; true, false, null.
// Throws std::invalid_argument when a string or key is not valid UTF-8, or the value
// holds binary data or a discarded value, neither of which has JSON text.
std::string jsonExactCompact(const nlohmann::json& value);
// The same text appended to `out`. A caller that writes a secret reserves room in `out`
// first and wipes it after use, so no copy is left behind by a growing buffer.
void appendJSONExactCompact(std::string& out, const nlohmann::json& value);

// The deepest nesting of arrays and objects that parseJSON accepts.
inline constexpr std::size_t maximumJSONNestingDepth = 512;

// Reads one JSON text (RFC 8259: any value at the top, surrounding whitespace allowed,
// strings must be valid UTF-8, no comments). Malformed input, trailing bytes, or arrays
// and objects nested deeper than maximumJSONNestingDepth give absent; never throws.
// A key that appears twice in one object keeps its last value.
std::optional<nlohmann::json> parseJSON(std::string_view text) noexcept;

}  // namespace quorvane::platform
