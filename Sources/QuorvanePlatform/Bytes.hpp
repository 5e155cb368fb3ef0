#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::platform {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline Bytes toBytes(std::string_view text) {
    auto view = asBytes(text);
    return Bytes(view.begin(), view.end());
}

inline std::string toString(ByteView bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Overwrites the bytes with zeros in a way the optimiser may not remove. Every wipe of
// secret memory in the program goes through here; empty or absent buffers are left alone.
void wipe(std::span<std::uint8_t> bytes) noexcept;
void wipe(void* data, std::size_t size) noexcept;

// The one buffer type for secrets in memory, in the platform layer (keychain keys,
// decrypted item plaintexts) and in the core (secret holders and secret texts). The
// buffer comes from sodium_malloc: pages of its own between guard pages, zero-filled,
// excluded from core dumps, locked where the system allows, wiped when freed. Because
// no two buffers share a page, locks never have to be counted. Move-only, so a secret
// has exactly one owner.
class SecureBytes {
  public:
    SecureBytes() = default;
    explicit SecureBytes(std::size_t size);
    explicit SecureBytes(ByteView source);
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;
    SecureBytes(SecureBytes&& other) noexcept;
    SecureBytes& operator=(SecureBytes&& other) noexcept;
    ~SecureBytes();

    std::uint8_t* data() noexcept { return data_; }
    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    ByteView view() const noexcept { return {data_, size_}; }
    std::span<std::uint8_t> mutableView() noexcept { return {data_, size_}; }

    // True when the buffer's pages are locked in memory, so they are never written to
    // swap. A failed lock is tolerated: the buffer then simply works unlocked.
    bool pinned() const noexcept { return pinned_; }

    // Wipes and frees the buffer now rather than at destruction.
    void clear() noexcept;

  private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool pinned_ = false;
};

}  // namespace quorvane::platform
