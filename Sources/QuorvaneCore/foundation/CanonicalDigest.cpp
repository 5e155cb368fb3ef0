/*
 * Frames a list of strings as one unambiguous run of bytes, and hashes or authenticates that run.
 * Both digest forms go through the same encoder, so a change to its layout changes all their
 * results. Decoding moves a single cursor from element to element, checks each length field before
 * relying on it, and gives up at the first fault. For example, the list "ab", "" becomes 2:ab0:
 * and reads back as two elements.
 */
#include "QuorvaneCore/foundation/CanonicalDigest.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

// Nineteen digits is the longest length field read; twenty are refused even when
// their value is small, so the field is looked for no further than this.
constexpr std::size_t maximumLengthDigits = 19;

}  // namespace

platform::Bytes CanonicalDigest::encode(const std::vector<std::string>& list) {
    std::size_t total = 0;
    for (const auto& element : list) {
        // At most 20 digits for a 64-bit size plus the colon, so the reservation is an upper bound
        // and the appends do not reallocate.
        total += element.size() + 21;
    }
    platform::Bytes out;
    out.reserve(total);
    char digits[24];
    for (const auto& element : list) {
        auto [end, error] = std::to_chars(digits, digits + sizeof digits, element.size());
        (void)error;  // 24 characters hold any size_t
        out.insert(out.end(), digits, end);
        out.push_back(':');
        out.insert(out.end(), element.begin(), element.end());
    }
    return out;
}

std::string CanonicalDigest::hex(const std::vector<std::string>& list) {
    return platform::crypto::sha256Hex(encode(list));
}

std::string CanonicalDigest::code(platform::ByteView key, const std::vector<std::string>& list) {
    return platform::crypto::hex(platform::crypto::hmacSHA256(key, encode(list)));
}

std::optional<std::vector<std::string>> CanonicalDigest::decode(platform::ByteView bytes) {
    std::vector<std::string> list;
    std::size_t cursor = 0;
    while (cursor < bytes.size()) {
        auto rest = bytes.subspan(cursor);
        // One byte more than the digit limit, leaving room for the colon after a 19-digit field.
        auto window = rest.first(std::min(rest.size(), maximumLengthDigits + 1));
        auto colon = std::find(window.begin(), window.end(), std::uint8_t{':'});
        if (colon == window.end()) {
            return std::nullopt;  // no colon at all, or a length field over 19 digits
        }
        auto fieldLength = static_cast<std::size_t>(colon - window.begin());
        if (fieldLength == 0) {
            return std::nullopt;
        }
        const char* field = reinterpret_cast<const char*>(rest.data());
        // from_chars would accept a minus sign for a signed type. Refusing it here keeps length
        // non-negative, which the unsigned comparison below relies on.
        if (!std::all_of(field, field + fieldLength, [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        std::int64_t length = 0;
        auto [end, error] = std::from_chars(field, field + fieldLength, length);
        if (error != std::errc() || end != field + fieldLength) {
            return std::nullopt;  // does not fit a signed 64-bit integer
        }
        // Cannot wrap, since the colon was found inside rest. For 5:abc this gives 5 - 1 - 1 = 3,
        // and the claimed 5 exceeds it, so the input is refused.
        auto remaining = rest.size() - fieldLength - 1;
        if (static_cast<std::uint64_t>(length) > remaining) {
            return std::nullopt;
        }
        auto element = rest.subspan(fieldLength + 1, static_cast<std::size_t>(length));
        std::string_view text(reinterpret_cast<const char*>(element.data()), element.size());
        // encode does not check this, so a list holding ill-formed text can be encoded but not
        // decoded.
        if (!platform::text::isValidUTF8(text)) {
            return std::nullopt;
        }
        list.emplace_back(text);
        // Moves at least two bytes, even for an empty element, so the loop ends.
        cursor += fieldLength + 1 + element.size();
    }
    return list;
}

}  // namespace quorvane
