#include "QuorvanePlatform/Bytes.hpp"

#include <sodium.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace quorvane::platform {

void wipe(std::span<std::uint8_t> bytes) noexcept {
    wipe(bytes.data(), bytes.size());
}

void wipe(void* data, std::size_t size) noexcept {
    if (data == nullptr || size == 0) {
        return;
    }
    sodium_memzero(data, size);
}

namespace {

std::uint8_t* secureAllocate(std::size_t size) {
    if (sodium_init() < 0) {
        std::fputs("Quorvane could not initialise its cryptography library.\n", stderr);
        std::abort();
    }
    // sodium_malloc of zero bytes still returns a guarded region; ask for one
    // byte so every holder owns a real buffer.
    const std::size_t length = size == 0 ? 1 : size;
    void* memory = sodium_malloc(length);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    // sodium_malloc fills the region with a marker byte, not zeros.
    wipe(memory, length);
    return static_cast<std::uint8_t*>(memory);
}

// sodium_malloc has already asked for the lock and does not say whether it held.
// Locks do not nest and the pages are this buffer's alone, so asking again changes
// nothing and answers the question; sodium_free unlocks them.
bool isLocked(const void* data, std::size_t size) noexcept {
    return ::mlock(data, size == 0 ? 1 : size) == 0;
}

}  // namespace

SecureBytes::SecureBytes(std::size_t size)
    : data_(secureAllocate(size)), size_(size), pinned_(isLocked(data_, size)) {}

SecureBytes::SecureBytes(ByteView source) : SecureBytes(source.size()) {
    if (!source.empty()) {
        std::memcpy(data_, source.data(), source.size());
    }
}

SecureBytes::SecureBytes(SecureBytes&& other) noexcept
    : data_(other.data_), size_(other.size_), pinned_(other.pinned_) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.pinned_ = false;
}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept {
    if (this != &other) {
        clear();
        data_ = other.data_;
        size_ = other.size_;
        pinned_ = other.pinned_;
        other.data_ = nullptr;
        other.size_ = 0;
        other.pinned_ = false;
    }
    return *this;
}

SecureBytes::~SecureBytes() {
    clear();
}

void SecureBytes::clear() noexcept {
    if (data_ != nullptr) {
        // sodium_free wipes the whole region, then unlocks and unmaps it.
        sodium_free(data_);
        data_ = nullptr;
    }
    size_ = 0;
    pinned_ = false;
}

}  // namespace quorvane::platform
