#pragma once

#include <optional>

#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/JSONLibrary.hpp"

namespace quorvane::reply {

// How the reply readers of this area read a body. Provider replies are untrusted: the
// platform's bounded parser refuses nesting beyond its limit and never recurses, and a
// document here is what the platform's default JSON reading accepts, an object or an
// array at the top (a bare text, number, boolean or null is no document).

// The body's document, or absent when the body is not JSON, is JSON with another value
// at the top, or nests deeper than the parser admits.
std::optional<nlohmann::json> parseDocument(platform::ByteView body) noexcept;

// Whether the JSON library would read the body as JSON (RFC 8259), at any depth: its
// lexer ends the input at the first NUL byte, so a well-formed text followed by a NUL
// and anything at all counts, as does a leading byte-order mark, which it skips. A body
// the platform's parser refused that is still JSON in this sense nests deeper than the
// parser admits or hides a document in front of a NUL, and must never pass as "not
// JSON". Reads the syntax without building values and without recursion; when the check
// itself cannot run (memory), answers true, so that callers fail closed.
bool isJSONSyntax(platform::ByteView body) noexcept;

}  // namespace quorvane::reply
