#include "QuorvaneCore/secrets/VaultSecret.hpp"

#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {

namespace {

constexpr const char* notTextSentence =
    "The protected value is not text and cannot be revealed or copied.";
constexpr const char* disclosureSizeSentence =
    "The protected value is empty or too large to reveal or copy.";
constexpr const char* notUTF8Sentence = "The protected credential is not valid UTF-8.";
constexpr const char* environmentNULSentence =
    "The protected credential cannot be delivered as an environment value.";
constexpr const char* schemeSentence = "An authentication scheme must be a short ASCII token.";
constexpr const char* controlCharacterSentence =
    "The saved credential contains a control character, so it cannot be sent as a header. "
    "Re-copy it without a line break or a tab.";
constexpr const char* capacitySentence = "The provider request body exceeds its fixed capacity.";

constexpr std::size_t maximumDisclosureBytes = 65536;
constexpr std::size_t maximumSchemeLength = 16;

// Memory locks do not nest: one munlock unlocks a page however many buffers on it
// asked for the lock. Small secrets share pages, so the pages are counted here and
// a page is unlocked only when the last pinned buffer on it is released.
class PageLocks {
  public:
    // Never destroyed, so a holder released during static destruction still finds it.
    static PageLocks& shared() {
        static PageLocks* locks = new PageLocks;
        return *locks;
    }

    bool lock(const void* start, std::size_t length) {
        std::lock_guard guard(mutex_);
        // The lock and the count change together under the mutex, so a release
        // on another thread cannot unlock a page between the two.
        if (::mlock(start, length) != 0) {
            return false;
        }
        forEachPage(start, length, [&](std::uintptr_t page) { ++counts_[page]; });
        return true;
    }

    void unlock(const void* start, std::size_t length) {
        std::lock_guard guard(mutex_);
        forEachPage(start, length, [&](std::uintptr_t page) {
            auto found = counts_.find(page);
            if (found == counts_.end()) {
                return;
            }
            if (--found->second == 0) {
                counts_.erase(found);
                ::munlock(reinterpret_cast<const void*>(page), pageSize_);
            }
        });
    }

  private:
    PageLocks() {
        long size = ::sysconf(_SC_PAGESIZE);
        pageSize_ = size > 0 ? static_cast<std::uintptr_t>(size) : 4096;
    }

    template <class Visit>
    void forEachPage(const void* start, std::size_t length, Visit visit) const {
        auto first = reinterpret_cast<std::uintptr_t>(start) & ~(pageSize_ - 1);
        auto last = (reinterpret_cast<std::uintptr_t>(start) + length - 1) & ~(pageSize_ - 1);
        for (auto page = first;; page += pageSize_) {
            visit(page);
            if (page == last) {
                break;
            }
        }
    }

    std::mutex mutex_;
    std::unordered_map<std::uintptr_t, std::size_t> counts_;
    std::uintptr_t pageSize_ = 4096;
};

std::uint8_t* allocateZeroed(std::size_t capacity) {
    auto* buffer = static_cast<std::uint8_t*>(::operator new(capacity));
    sodium_memzero(buffer, capacity);
    return buffer;
}

void wipeAndFree(std::uint8_t* buffer, std::size_t capacity) noexcept {
    sodium_memzero(buffer, capacity);
    ::operator delete(buffer);
}

bool hasControlByte(platform::ByteView bytes) noexcept {
    for (std::uint8_t byte : bytes) {
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

}  // namespace

// --- SecretStorage ------------------------------------------------------------

SecretStorage::SecretStorage(platform::ByteView source) : count_(source.size()) {
    std::size_t capacity = source.empty() ? 1 : source.size();
    start_ = allocateZeroed(capacity);
    end_ = start_ + capacity;
    if (!source.empty()) {
        std::memcpy(start_, source.data(), source.size());
    }
    pinned_ = PageLocks::shared().lock(start_, capacity);
}

SecretStorage::~SecretStorage() {
    std::size_t size = capacity();
    sodium_memzero(start_, size);
    if (pinned_) {
        PageLocks::shared().unlock(start_, size);
    }
    ::operator delete(start_);
}

// --- VaultSecret --------------------------------------------------------------

VaultSecret::VaultSecret(platform::ByteView bytes)
    : storage_(std::make_shared<const SecretStorage>(bytes)) {}

bool VaultSecret::bytesAreValidUTF8(platform::ByteView bytes) noexcept {
    const std::size_t size = bytes.size();
    std::size_t index = 0;
    while (index < size) {
        const std::uint8_t lead = bytes[index];
        if (lead < 0x80) {
            index += 1;
            continue;
        }
        std::size_t length;
        std::uint32_t scalar;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            scalar = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            scalar = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            scalar = lead & 0x07;
        } else {
            return false;
        }
        if (size - index < length) {
            return false;
        }
        for (std::size_t offset = 1; offset < length; ++offset) {
            const std::uint8_t next = bytes[index + offset];
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            scalar = (scalar << 6) | (next & 0x3F);
        }
        if (length == 3 && (scalar < 0x800 || (scalar >= 0xD800 && scalar <= 0xDFFF))) {
            return false;
        }
        if (length == 4 && (scalar < 0x10000 || scalar > 0x10FFFF)) {
            return false;
        }
        index += length;
    }
    return true;
}

std::string_view VaultSecret::disclosureText() const {
    auto bytes = storage_->bytes();
    if (!bytesAreValidUTF8(bytes)) {
        throw QuorvaneError::invalidInput(notTextSentence);
    }
    if (bytes.empty() || bytes.size() > maximumDisclosureBytes) {
        throw QuorvaneError::invalidInput(disclosureSizeSentence);
    }
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string_view VaultSecret::runtimeEnvironmentValue() const {
    auto bytes = storage_->bytes();
    if (!bytesAreValidUTF8(bytes)) {
        throw QuorvaneError::invalidInput(notUTF8Sentence);
    }
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.find('\0') != std::string_view::npos) {
        throw QuorvaneError::invalidInput(environmentNULSentence);
    }
    return text;
}

bool VaultSecret::matches(std::string_view text) const noexcept {
    return platform::crypto::constantTimeEqual(storage_->bytes(), platform::asBytes(text));
}

bool VaultSecret::occurs(std::string_view text) const noexcept {
    auto bytes = storage_->bytes();
    if (bytes.empty()) {
        return false;
    }
    std::string_view needle(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return text.find(needle) != std::string_view::npos;
}

std::string_view VaultSecret::requireScheme(std::string_view scheme) {
    bool wellFormed = !scheme.empty() && scheme.size() <= maximumSchemeLength;
    for (char character : scheme) {
        bool letter =
            (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z');
        wellFormed = wellFormed && letter;
    }
    if (!wellFormed) {
        throw QuorvaneError::invalidInput(schemeSentence);
    }
    return scheme;
}

VaultSecret::HeaderValueBuffer::HeaderValueBuffer(const VaultSecret& secret,
                                                  std::string_view scheme, bool withScheme) {
    auto bytes = secret.storage_->bytes();
    if (!bytesAreValidUTF8(bytes)) {
        throw QuorvaneError::invalidInput(notUTF8Sentence);
    }
    if (hasControlByte(bytes)) {
        throw QuorvaneError::invalidInput(controlCharacterSentence);
    }
    std::size_t prefixLength = withScheme ? scheme.size() + 1 : 0;
    size_ = prefixLength + bytes.size();
    if (size_ == 0) {
        return;
    }
    data_ = static_cast<char*>(::operator new(size_));
    if (withScheme) {
        std::memcpy(data_, scheme.data(), scheme.size());
        data_[scheme.size()] = ' ';
    }
    if (!bytes.empty()) {
        std::memcpy(data_ + prefixLength, bytes.data(), bytes.size());
    }
}

VaultSecret::HeaderValueBuffer::~HeaderValueBuffer() {
    if (data_ != nullptr) {
        sodium_memzero(data_, size_);
        ::operator delete(data_);
    }
}

VaultSecret VaultSecret::hmacSHA256(platform::ByteView message) const {
    auto code = platform::crypto::hmacSHA256(storage_->bytes(), message);
    VaultSecret result(code);
    // The working copy on this stack frame is the only other place the code lives.
    sodium_memzero(code.data(), code.size());
    return result;
}

VaultSecret VaultSecret::aws4Prefixed() const {
    static constexpr std::uint8_t prefix[] = {'A', 'W', 'S', '4'};
    auto bytes = storage_->bytes();
    const std::size_t size = sizeof prefix + bytes.size();
    std::uint8_t* scratch = allocateZeroed(size);
    std::memcpy(scratch, prefix, sizeof prefix);
    if (!bytes.empty()) {
        std::memcpy(scratch + sizeof prefix, bytes.data(), bytes.size());
    }
    struct Wipe {
        std::uint8_t* buffer;
        std::size_t size;
        ~Wipe() { wipeAndFree(buffer, size); }
    } wipe{scratch, size};
    return VaultSecret(platform::ByteView(scratch, size));
}

std::ostream& operator<<(std::ostream& out, const VaultSecret& secret) {
    return out << secret.description();
}

// --- SecretPayload ------------------------------------------------------------

SecretPayload::SecretPayload(platform::ByteView bytes)
    : storage_(std::make_shared<const SecretStorage>(bytes)) {}

std::ostream& operator<<(std::ostream& out, const SecretPayload& payload) {
    return out << payload.description();
}

// --- SecretPayloadBuilder -----------------------------------------------------

SecretPayloadBuilder::SecretPayloadBuilder(std::size_t capacity)
    : capacity_(capacity < 1 ? 1 : capacity) {
    buffer_ = allocateZeroed(capacity_);
}

SecretPayloadBuilder::~SecretPayloadBuilder() {
    wipeAndFree(buffer_, capacity_);
}

void SecretPayloadBuilder::requireRoom(std::size_t length) const {
    if (length > capacity_ - count_) {
        throw QuorvaneError::invalidInput(capacitySentence);
    }
}

void SecretPayloadBuilder::appendBytes(platform::ByteView bytes) {
    requireRoom(bytes.size());
    if (bytes.empty()) {
        return;
    }
    std::memcpy(buffer_ + count_, bytes.data(), bytes.size());
    count_ += bytes.size();
}

void SecretPayloadBuilder::append(std::string_view text) {
    appendBytes(platform::asBytes(text));
}

void SecretPayloadBuilder::appendJSONString(const VaultSecret& secret) {
    if (!secret.isValidUTF8()) {
        throw QuorvaneError::invalidInput(notUTF8Sentence);
    }
    static constexpr char hexDigits[] = "0123456789abcdef";
    // Pieces go straight into the buffer rather than through a scratch copy.
    auto put = [this](std::initializer_list<std::uint8_t> piece) {
        requireRoom(piece.size());
        for (std::uint8_t byte : piece) {
            buffer_[count_++] = byte;
        }
    };
    put({'"'});
    secret.withBytes([&](platform::ByteView bytes) {
        for (std::uint8_t byte : bytes) {
            switch (byte) {
                case 0x22:
                    put({'\\', '"'});
                    break;
                case 0x5C:
                    put({'\\', '\\'});
                    break;
                case 0x08:
                    put({'\\', 'b'});
                    break;
                case 0x09:
                    put({'\\', 't'});
                    break;
                case 0x0A:
                    put({'\\', 'n'});
                    break;
                case 0x0C:
                    put({'\\', 'f'});
                    break;
                case 0x0D:
                    put({'\\', 'r'});
                    break;
                default:
                    if (byte < 0x20) {
                        requireRoom(6);
                        buffer_[count_++] = '\\';
                        buffer_[count_++] = 'u';
                        buffer_[count_++] = '0';
                        buffer_[count_++] = '0';
                        buffer_[count_++] = static_cast<std::uint8_t>(hexDigits[byte >> 4]);
                        buffer_[count_++] = static_cast<std::uint8_t>(hexDigits[byte & 0x0F]);
                    } else {
                        requireRoom(1);
                        buffer_[count_++] = byte;
                    }
            }
        }
    });
    put({'"'});
}

SecretPayload SecretPayloadBuilder::finish() const {
    return SecretPayload(platform::ByteView(buffer_, count_));
}

// --- SecretMemory -------------------------------------------------------------

void SecretMemory::zero(std::span<std::uint8_t> buffer) noexcept {
    zero(buffer.data(), buffer.size());
}

void SecretMemory::zero(void* data, std::size_t size) noexcept {
    if (data == nullptr || size == 0) {
        return;
    }
    sodium_memzero(data, size);
}

}  // namespace quorvane
