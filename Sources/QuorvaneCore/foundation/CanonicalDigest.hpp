#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

// The one encoding behind every digest and signed preimage: each element is
// written as its UTF-8 byte length in decimal, a colon, then its bytes. The
// framing makes the encoding injective, so element boundaries and the number of
// elements are part of what a digest commits to. Stored digests depend on this
// exact layout.
struct CanonicalDigest {
    CanonicalDigest() = delete;

    // An empty list encodes as no bytes.
    static platform::Bytes encode(const std::vector<std::string>& list);
    // SHA-256 of `encode(list)` as 64 lower-case hexadecimal digits.
    static std::string hex(const std::vector<std::string>& list);
    // HMAC-SHA-256 under `key` of `encode(list)`, as 64 lower-case hexadecimal digits:
    // the code that vouches for a record this machine signed.
    static std::string code(platform::ByteView key, const std::vector<std::string>& list);
    // The list back, or absent for anything that is not a whole, well-formed
    // encoding; never a partial list. Leading zeros in a length are accepted, so
    // a reader that needs the canonical form re-encodes and compares.
    static std::optional<std::vector<std::string>> decode(platform::ByteView bytes);
};

}  // namespace quorvane
