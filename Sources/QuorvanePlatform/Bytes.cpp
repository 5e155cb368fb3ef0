#include "QuorvanePlatform/Bytes.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace quorvane::platform {

namespace {

std::uint8_t* secureAllocate(std::size_t size) {
    if (sodium_init() < 0) {
        std::fputs("Quorvane could not initialise its cryptography library.\n", stderr);
        std::abort();
    }
    // sodium_malloc of zero bytes still returns a guarded region; ask for one
    // byte so every holder owns a real buffer.
    void* memory = sodium_malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    sodium_memzero(memory, size == 0 ? 1 : size);
    return static_cast<std::uint8_t*>(memory);
}

}  // namespace

SecureBytes::SecureBytes(std::size_t size) : data_(secureAllocate(size)), size_(size) {}

SecureBytes::SecureBytes(ByteView source) : SecureBytes(source.size()) {
    if (!source.empty()) {
        std::memcpy(data_, source.data(), source.size());
    }
}

SecureBytes::SecureBytes(SecureBytes&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept {
    if (this != &other) {
        clear();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

SecureBytes::~SecureBytes() {
    clear();
}

void SecureBytes::clear() noexcept {
    if (data_ != nullptr) {
        // sodium_free wipes the region before it unmaps it.
        sodium_free(data_);
        data_ = nullptr;
    }
    size_ = 0;
}

}  // namespace quorvane::platform
