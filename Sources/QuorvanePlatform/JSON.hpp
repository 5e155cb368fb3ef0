#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
// strings must be valid UTF-8, no comments), with nlohmann's own parser. Malformed input,
// trailing bytes, or arrays and objects nested deeper than maximumJSONNestingDepth give
// absent; never throws. A key that appears twice in one object keeps its last value.
std::optional<nlohmann::json> parseJSON(std::string_view text) noexcept;

// A text read exactly as parseJSON reads it, accepted or refused alike and to the same
// value, but read by simdjson, several times faster over a large document; what simdjson
// refuses or might read otherwise is handed to parseJSON. For a large text the store
// reads, not for outside input in general.
std::optional<nlohmann::json> parseJSONQuickly(std::string_view text) noexcept;

// A text read as parseJSON reads it, accepted or refused alike, but kept only as far as a
// reader of a few members of one object needs, in memory bounded by the nesting limit and the
// kept values whatever the text holds: of a top-level object, the members named in `keys`
// (the last of each, as parseJSON keeps them), each array or object among them as an empty
// one of its kind, but for the member `nested`, an object whose own members are kept so in
// their turn; of any other text, its value, an array or object as an empty one. For a reader
// of those members' texts and numbers, which refuses a member that holds an array or object
// whatever it holds, the answer reads as parseJSON's would, some times faster.
std::optional<nlohmann::json> parseJSONKeeping(std::string_view text,
                                               std::span<const std::string_view> keys,
                                               std::string_view nested) noexcept;

// A text read as parseJSONQuickly reads it, accepted or refused alike, except that when
// its top level is an object whose (last) member `rowsKey` holds an array, that array's
// elements are checked but may be left unbuilt: the member then holds an empty array, and
// `rows` the text of each element in order, views into `text`, each a JSON text
// parseJSONQuickly reads. A text left to parseJSON is read whole, with no rows aside. A
// caller that decodes the rows one at a time never holds the tree of them all, which for
// a document of thousands of rows costs more to build and free than the decoding itself.
struct JSONWithRowsAside {
    nlohmann::json value;
    std::optional<std::vector<std::string_view>> rows;
    // Whether jsonReadingRoom readable bytes follow each row (the text it came from was
    // read in place), so that a QuickJSONReader reads the rows where they lie.
    bool rowsFollowedByRoom = false;
};
std::optional<JSONWithRowsAside> parseJSONSettingRowsAside(std::string_view text,
                                                           std::string_view rowsKey) noexcept;

// How many readable bytes past a text's end parseJSONSettingRowsAsideInPlace may read.
inline constexpr std::size_t jsonReadingRoom = 64;

// The same reading of a text whose buffer goes on, readable, for jsonReadingRoom bytes
// past its end (their values do not matter): the quick parser reads it where it lies
// instead of first copying it to a buffer with that room.
std::optional<JSONWithRowsAside> parseJSONSettingRowsAsideInPlace(
    std::string_view text, std::string_view rowsKey) noexcept;

}  // namespace quorvane::platform
