#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

// The owner of one secret buffer, a platform::SecureBytes: zero-filled before the
// bytes are copied in, on pages of its own that are excluded from core dumps and
// locked in memory where the system allows it, and wiped, unlocked and freed exactly
// once, when the last holder lets go. The bytes never change while the storage lives.
// Shared only through std::shared_ptr<const SecretStorage>.
class SecretStorage final {
  public:
    // Copies `source` (possibly empty) into a fresh buffer of max(n, 1) bytes.
    // A failed memory lock is tolerated: the value then simply works unlocked.
    explicit SecretStorage(platform::ByteView source);

    SecretStorage(const SecretStorage&) = delete;
    SecretStorage& operator=(const SecretStorage&) = delete;

    // Exactly the meaningful bytes; valid while the storage lives.
    platform::ByteView bytes() const noexcept { return {buffer_.data(), count_}; }
    std::size_t count() const noexcept { return count_; }
    // Always at least 1; the bytes after `count` are zero.
    std::size_t capacity() const noexcept { return buffer_.size(); }
    // Whether the buffer's pages are locked in memory.
    bool pinned() const noexcept { return buffer_.pinned(); }

  private:
    platform::SecureBytes buffer_;
    std::size_t count_ = 0;
};

// The only carrier of secret bytes in memory. Copies share one storage; the bytes
// are handed out only for the duration of a call and never printed.
class VaultSecret {
  public:
    // Copies the bytes; the source is neither wiped nor retained (wiping the
    // caller's own copy is the caller's business, see SecretMemory::zero).
    explicit VaultSecret(platform::ByteView bytes);

    std::size_t byteCount() const noexcept { return storage_->count(); }
    bool isEmpty() const noexcept { return storage_->count() == 0; }

    // Calls `body` once with a read-only view of exactly the value's bytes and
    // returns what it returns. The view is valid only during the call; whatever
    // the body throws passes through unchanged.
    template <class Body>
    decltype(auto) withBytes(Body&& body) const {
        return std::forward<Body>(body)(storage_->bytes());
    }

    bool isValidUTF8() const noexcept { return bytesAreValidUTF8(storage_->bytes()); }
    // Well-formed UTF-8 (RFC 3629) in one pass without allocation; empty is valid.
    static bool bytesAreValidUTF8(platform::ByteView bytes) noexcept;

    // The text shown to or copied for the owner: valid UTF-8 of 1 to 65,536 bytes.
    template <class Body>
    decltype(auto) withDisclosureText(Body&& body) const {
        return std::forward<Body>(body)(disclosureText());
    }

    // The text put into a child process's environment: valid UTF-8 without NUL.
    // Empty is allowed and there is no upper bound.
    template <class Body>
    decltype(auto) withRuntimeEnvironmentValue(Body&& body) const {
        return std::forward<Body>(body)(runtimeEnvironmentValue());
    }

    // True when the text's UTF-8 bytes are exactly the value's bytes. The
    // comparison takes the same time wherever the bytes first differ.
    bool matches(std::string_view text) const noexcept;
    // True when the value's bytes occur as one contiguous run in the text; never
    // for an empty value.
    bool occurs(std::string_view text) const noexcept;

    // Calls `body` once with "<scheme> <value>". The scheme must be 1 to 16 ASCII
    // letters; the value must be valid UTF-8 without control characters. The
    // header text lives in one temporary buffer that is wiped after the body
    // returns or throws.
    template <class Body>
    decltype(auto) withAuthorizationHeaderValue(std::string_view scheme, Body&& body) const {
        HeaderValueBuffer header(*this, requireScheme(scheme), true);
        return std::forward<Body>(body)(header.text());
    }

    // The same with the value alone.
    template <class Body>
    decltype(auto) withBareHeaderValue(Body&& body) const {
        HeaderValueBuffer header(*this, {}, false);
        return std::forward<Body>(body)(header.text());
    }

    // A new 32-byte secret: HMAC-SHA-256 of `message` keyed with this value.
    VaultSecret hmacSHA256(platform::ByteView message) const;
    // A new secret "AWS4" followed by this value: the first key of the AWS
    // Signature Version 4 derivation chain.
    VaultSecret aws4Prefixed() const;

    std::string description() const { return "VaultSecret(redacted)"; }
    std::string debugDescription() const { return "VaultSecret(redacted)"; }

    // Two holders are never compared: a comparison would be an oracle on the bytes.
    friend bool operator==(const VaultSecret&, const VaultSecret&) = delete;

  private:
    // One header value composed for a single call in a secure buffer of exactly its
    // length; wiped and freed on destruction.
    class HeaderValueBuffer {
      public:
        HeaderValueBuffer(const VaultSecret& secret, std::string_view scheme, bool withScheme);
        HeaderValueBuffer(const HeaderValueBuffer&) = delete;
        HeaderValueBuffer& operator=(const HeaderValueBuffer&) = delete;
        std::string_view text() const noexcept {
            return {reinterpret_cast<const char*>(buffer_.data()), buffer_.size()};
        }

      private:
        platform::SecureBytes buffer_;
    };

    static std::string_view requireScheme(std::string_view scheme);
    std::string_view disclosureText() const;
    std::string_view runtimeEnvironmentValue() const;

    std::shared_ptr<const SecretStorage> storage_;
};

std::ostream& operator<<(std::ostream& out, const VaultSecret& secret);

// A provider request body that contains a secret: the same kind of holder as
// VaultSecret, with the same sharing and wiping.
class SecretPayload {
  public:
    explicit SecretPayload(platform::ByteView bytes);

    std::size_t byteCount() const noexcept { return storage_->count(); }

    template <class Body>
    decltype(auto) withBytes(Body&& body) const {
        return std::forward<Body>(body)(storage_->bytes());
    }

    std::string description() const { return "SecretPayload(redacted)"; }
    std::string debugDescription() const { return "SecretPayload(redacted)"; }

    friend bool operator==(const SecretPayload&, const SecretPayload&) = delete;

  private:
    std::shared_ptr<const SecretStorage> storage_;
};

std::ostream& operator<<(std::ostream& out, const SecretPayload& payload);

// Assembles a secret-bearing body in one zero-filled buffer of fixed capacity.
// The buffer never grows: an append that does not fit fails instead. After any
// failure the builder keeps what was appended before it and should be abandoned.
// Used by one task at a time; the buffer is wiped when the builder goes.
class SecretPayloadBuilder final {
  public:
    // The capacity is the larger of `capacity` and 1.
    explicit SecretPayloadBuilder(std::size_t capacity);

    SecretPayloadBuilder(const SecretPayloadBuilder&) = delete;
    SecretPayloadBuilder& operator=(const SecretPayloadBuilder&) = delete;

    std::size_t byteCount() const noexcept { return count_; }
    std::size_t capacity() const noexcept { return buffer_.size(); }

    // Appends all of `bytes` or, when they do not fit, nothing.
    void appendBytes(platform::ByteView bytes);
    void append(std::string_view text);
    // Appends the value as one JSON string literal, escaping only the double
    // quote, the backslash and bytes below 0x20.
    void appendJSONString(const VaultSecret& secret);

    // A new payload of the bytes appended so far; the builder is left as it was.
    SecretPayload finish() const;

  private:
    void requireRoom(std::size_t length) const;

    platform::SecureBytes buffer_;
    std::size_t count_ = 0;
};

// Wipes a caller's own scratch buffer in a way the optimiser may not remove: the core's
// name for platform::wipe, the one wipe of the program.
struct SecretMemory {
    SecretMemory() = delete;
    static void zero(std::span<std::uint8_t> buffer) noexcept;
    static void zero(void* data, std::size_t size) noexcept;
};

}  // namespace quorvane
