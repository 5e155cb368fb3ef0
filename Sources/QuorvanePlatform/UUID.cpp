#include "QuorvanePlatform/UUID.hpp"

#include <array>
#include <cstdint>
#include <span>

#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane::platform {

namespace {

constexpr std::size_t textLength = 36;

constexpr bool isHyphenOffset(std::size_t offset) {
    return offset == 8 || offset == 13 || offset == 18 || offset == 23;
}

int uuidHexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Written into a buffer of the text's length and then copied once: identifiers are written
// out ten thousand at a time (a sidebar tree of a crowded vault), and growing a string a
// character at a time cost most of that.
// Each byte's place in the text is fixed, so the loop has no branch to take and unrolls.
void format(const UUID::ByteArray& bytes, const char* digits, char (&text)[textLength]) {
    static constexpr std::array<std::uint8_t, 16> placeOf = {0,  2,  4,  6,  9,  11, 14, 16,
                                                             19, 21, 24, 26, 28, 30, 32, 34};
    text[8] = text[13] = text[18] = text[23] = '-';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[placeOf[i]] = digits[bytes[i] >> 4];
        text[placeOf[i] + 1] = digits[bytes[i] & 0x0F];
    }
}

std::string format(const UUID::ByteArray& bytes, const char* digits) {
    char text[textLength];
    format(bytes, digits, text);
    return std::string(text, textLength);
}

}  // namespace

UUID UUID::random() {
    ByteArray bytes;
    crypto::randomBytes(std::span<std::uint8_t>(bytes),
                        "Quorvane could not read random bytes for an identifier.");
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return UUID(bytes);
}

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != textLength) {
        return std::nullopt;
    }
    ByteArray bytes{};
    std::size_t nibble = 0;
    for (std::size_t offset = 0; offset < textLength; ++offset) {
        const char c = text[offset];
        if (isHyphenOffset(offset)) {
            if (c != '-') {
                return std::nullopt;
            }
            continue;
        }
        const int value = uuidHexDigit(c);
        if (value < 0) {
            return std::nullopt;
        }
        auto& byte = bytes[nibble / 2];
        byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? value << 4 : byte | value);
        ++nibble;
    }
    return UUID(bytes);
}

std::string UUID::toString() const {
    return format(bytes_, "0123456789ABCDEF");
}

void UUID::appendTo(std::string& text) const {
    char written[textLength];
    format(bytes_, "0123456789ABCDEF", written);
    text.append(written, textLength);
}

std::string UUID::lowercased() const {
    return format(bytes_, "0123456789abcdef");
}

}  // namespace quorvane::platform

std::size_t std::hash<quorvane::platform::UUID>::operator()(
    const quorvane::platform::UUID& id) const noexcept {
    // FNV-1a over the bytes: identifiers are mostly random already, so this only has to
    // spread them over size_t and treat every byte.
    std::uint64_t hash = 14695981039346656037ull;
    for (std::uint8_t byte : id.bytes()) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash);
}
