#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

// A secret text (a client credential, a configuration body that embeds one, a PKCE
// verifier) composed in place in one secure buffer (platform::SecureBytes), so that no
// copy of it ever sits in an ordinary std::string. It grows by appending pieces; a
// growth moves the text into a larger secure buffer and wipes the old one. The bytes
// after the text are zero. Move-only: a moved-from text is empty. Destruction and
// clear() wipe the whole buffer. Every text form of it is redacted.
class SecretText final {
  public:
    static constexpr std::string_view redactedDescription = "SecretText(redacted)";

    SecretText() noexcept = default;
    // Copies `text` into a fresh buffer; the source is neither wiped nor retained.
    explicit SecretText(std::string_view text);

    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(SecretText&& other) noexcept;
    ~SecretText() = default;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t capacity() const noexcept { return buffer_.size(); }

    // The text, read-only. The view is valid until the next append, clear, move or the
    // end of the text: use it within one expression or one scoped call, never keep it.
    std::string_view view() const noexcept {
        return {reinterpret_cast<const char*>(buffer_.data()), size_};
    }

    // Calls `body` once with view() and returns what it returns.
    template <class Body>
    decltype(auto) withText(Body&& body) const {
        return std::forward<Body>(body)(view());
    }

    // Makes room for at least `capacity` bytes without changing the text.
    void reserve(std::size_t capacity);
    SecretText& append(std::string_view piece);
    SecretText& append(char character);
    // The bytes in base64url without padding (RFC 4648 section 5), encoded straight
    // into the buffer. The bytes must not lie inside this text.
    SecretText& appendBase64URL(platform::ByteView bytes);

    // True when `text` is exactly this text. The time taken depends only on the
    // lengths, never on where the texts first differ.
    bool matches(std::string_view text) const noexcept;

    // Wipes and frees the buffer; the text is empty afterwards.
    void clear() noexcept;

    std::string description() const { return std::string(redactedDescription); }
    std::string debugDescription() const { return std::string(redactedDescription); }

    // Compared only through matches(), whose time does not tell where texts differ.
    friend bool operator==(const SecretText&, const SecretText&) = delete;

  private:
    // Moves the text into a secure buffer of at least `capacity` bytes when the current
    // one is smaller; the old buffer is wiped as it goes.
    void ensureCapacity(std::size_t capacity);

    platform::SecureBytes buffer_;
    std::size_t size_ = 0;
};

std::ostream& operator<<(std::ostream& stream, const SecretText& text);

}  // namespace quorvane
