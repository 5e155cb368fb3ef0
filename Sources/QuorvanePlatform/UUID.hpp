#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::platform {

// A 128-bit identifier. A value type: copyable, ordered by its bytes, and hashable.
// Its text is the canonical 36-character hyphenated form (8-4-4-4-12 hexadecimal
// digits); documents and wire records carry the upper-case text, digests the lower.
class UUID {
  public:
    using ByteArray = std::array<std::uint8_t, 16>;

    // The all-zero identifier.
    constexpr UUID() = default;
    constexpr explicit UUID(const ByteArray& bytes) : bytes_(bytes) {}

    // A fresh random identifier (version 4, RFC 4122 variant) from the kernel's random
    // source. If that source fails the process stops rather than hand out a guessable id.
    static UUID random();

    // Reads canonical text in either case: exactly 36 characters, hyphens at offsets 8,
    // 13, 18 and 23, hexadecimal digits everywhere else. Anything else (braces, a URN
    // prefix, whitespace, missing hyphens) is absent. Any version and variant is accepted.
    static std::optional<UUID> parse(std::string_view text);

    // Upper-case canonical text, as "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    std::string toString() const;
    // The same text added to the end of `text`, without a string of its own in between.
    void appendTo(std::string& text) const;
    // Lower-case canonical text.
    std::string lowercased() const;

    const ByteArray& bytes() const noexcept { return bytes_; }

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;

  private:
    ByteArray bytes_{};
};

}  // namespace quorvane::platform

template <>
struct std::hash<quorvane::platform::UUID> {
    std::size_t operator()(const quorvane::platform::UUID& id) const noexcept;
};
