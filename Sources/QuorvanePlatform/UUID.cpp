#include "QuorvanePlatform/UUID.hpp"

#include <array>
#include <cstdint>
#include <span>

#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane::platform {

namespace {

constexpr std::size_t textLength = 36;

// Where each byte's two digits stand in the text; the hyphens take offsets 8, 13, 18
// and 23.
constexpr std::array<std::uint8_t, 16> placeOf = {0,  2,  4,  6,  9,  11, 14, 16,
                                                  19, 21, 24, 26, 28, 30, 32, 34};

// The value of each byte as a hexadecimal digit of either case, and 0xFF for every other
// byte: identifiers are read by the tens of thousands when a crowded document loads.
constexpr std::array<std::uint8_t, 256> hexValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(0xFF);
    for (int i = 0; i < 10; ++i) {
        values['0' + i] = static_cast<std::uint8_t>(i);
    }
    for (int i = 0; i < 6; ++i) {
        values['a' + i] = values['A' + i] = static_cast<std::uint8_t>(10 + i);
    }
    return values;
}();

// Written into a buffer of the text's length and then copied once: identifiers are written
// out ten thousand at a time (a sidebar tree of a crowded vault), and growing a string a
// character at a time cost most of that.
// Each byte's place in the text is fixed, so the loop has no branch to take and unrolls.
void format(const UUID::ByteArray& bytes, const char* digits, char (&text)[textLength]) {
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
    if (text.size() != textLength || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-') {
        return std::nullopt;
    }
    // Every place is read before any is judged: a branch per digit cost more than the
    // whole table look-up.
    ByteArray bytes{};
    std::uint8_t refused = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t high = hexValues[static_cast<unsigned char>(text[placeOf[i]])];
        const std::uint8_t low = hexValues[static_cast<unsigned char>(text[placeOf[i] + 1])];
        refused |= high | low;
        bytes[i] = static_cast<std::uint8_t>((high << 4) | (low & 0x0F));
    }
    if ((refused & 0xF0) != 0) {
        return std::nullopt;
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
