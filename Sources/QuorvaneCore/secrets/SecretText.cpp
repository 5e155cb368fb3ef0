/*
 * Composes one growing secret text inside a single secure buffer. size_ counts the bytes of text
 * and buffer_.size() is the capacity, so new bytes are written at offset size_. The append paths
 * compute the needed size, make room, write, and only then advance size_, so a throw while growing
 * leaves the earlier text as it was. Printing writes the fixed redacted wording and never reads
 * the buffer.
 */
#include "QuorvaneCore/secrets/SecretText.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>

#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {

namespace {

// Small texts (a credential, a verifier) fit at once; larger ones at least double, so a
// body composed piece by piece moves only a few times.
constexpr std::size_t minimumCapacity = 64;

// The test subtracts instead of adding, because size + extra could wrap to a small number, pass
// the capacity check and let the copy run past the buffer.
std::size_t requiredSize(std::size_t size, std::size_t extra) {
    if (extra > std::numeric_limits<std::size_t>::max() - size) {
        throw std::length_error("A secret text cannot grow that large.");
    }
    return size + extra;
}

}  // namespace

SecretText::SecretText(std::string_view text) {
    append(text);
}

// The length is a plain number that a move would leave behind, so it is zeroed by hand; otherwise
// the source would still report text in a buffer it has given away.
SecretText::SecretText(SecretText&& other) noexcept
    : buffer_(std::move(other.buffer_)), size_(std::exchange(other.size_, 0)) {}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
    if (this != &other) {
        buffer_ = std::move(other.buffer_);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void SecretText::ensureCapacity(std::size_t capacity) {
    if (capacity <= buffer_.size()) {
        return;
    }
    // Allocates exactly what was asked, without doubling, so reserve() sizes precisely while
    // append() grows with slack.
    platform::SecureBytes larger(capacity);
    if (size_ != 0) {
        std::memcpy(larger.data(), buffer_.data(), size_);
    }
    buffer_ = std::move(larger);
}

void SecretText::reserve(std::size_t capacity) {
    ensureCapacity(capacity);
}

SecretText& SecretText::append(std::string_view piece) {
    if (piece.empty()) {
        return *this;
    }
    const std::size_t needed = requiredSize(size_, piece.size());
    if (needed > buffer_.size()) {
        // The piece is copied before the old buffer goes, so a piece taken from this
        // very text stays valid throughout.
        std::size_t capacity = std::max(needed, minimumCapacity);
        // Doubling is skipped when it would overflow, and the exact need is used instead. With 100
        // bytes in a 128-byte buffer, a 50-byte piece needs 150 and gets 256.
        if (buffer_.size() <= std::numeric_limits<std::size_t>::max() / 2) {
            capacity = std::max(capacity, buffer_.size() * 2);
        }
        platform::SecureBytes larger(capacity);
        if (size_ != 0) {
            std::memcpy(larger.data(), buffer_.data(), size_);
        }
        std::memcpy(larger.data() + size_, piece.data(), piece.size());
        buffer_ = std::move(larger);
    } else {
        std::memmove(buffer_.data() + size_, piece.data(), piece.size());
    }
    size_ = needed;
    return *this;
}

SecretText& SecretText::append(char character) {
    return append(std::string_view(&character, 1));
}

SecretText& SecretText::appendBase64URL(platform::ByteView bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const std::size_t whole = bytes.size() / 3;
    const std::size_t rest = bytes.size() % 3;
    // One leftover byte takes two characters and two take three: 5 bytes give 1 * 4 + 3 = 7.
    const std::size_t length = whole * 4 + (rest == 0 ? 0 : rest + 1);
    if (length == 0) {
        return *this;
    }
    const std::size_t needed = requiredSize(size_, length);
    ensureCapacity(std::max(needed, minimumCapacity));
    // Taken only after the growth, which may replace the buffer and free the old one.
    auto* out = buffer_.data() + size_;
    std::size_t at = 0;
    auto put = [&](std::uint32_t sextet) {
        out[at++] = static_cast<std::uint8_t>(alphabet[sextet & 0x3F]);
    };
    // Each three bytes become four characters, and put() masks off the higher bits: 4D 61 6E gives
    // 19, 22, 5, 46, which is "TWFu".
    for (std::size_t group = 0; group < whole; ++group) {
        const std::uint32_t bits = (std::uint32_t{bytes[group * 3]} << 16) |
                                   (std::uint32_t{bytes[group * 3 + 1]} << 8) |
                                   std::uint32_t{bytes[group * 3 + 2]};
        put(bits >> 18);
        put(bits >> 12);
        put(bits >> 6);
        put(bits);
    }
    if (rest == 1) {
        const std::uint32_t bits = std::uint32_t{bytes[whole * 3]} << 16;
        put(bits >> 18);
        put(bits >> 12);
    } else if (rest == 2) {
        const std::uint32_t bits =
            (std::uint32_t{bytes[whole * 3]} << 16) | (std::uint32_t{bytes[whole * 3 + 1]} << 8);
        put(bits >> 18);
        put(bits >> 12);
        put(bits >> 6);
    }
    size_ = needed;
    return *this;
}

bool SecretText::matches(std::string_view text) const noexcept {
    return platform::crypto::constantTimeEqual(platform::asBytes(view()), platform::asBytes(text));
}

void SecretText::clear() noexcept {
    buffer_.clear();
    size_ = 0;
}

std::ostream& operator<<(std::ostream& stream, const SecretText&) {
    return stream << SecretText::redactedDescription;
}

}  // namespace quorvane
