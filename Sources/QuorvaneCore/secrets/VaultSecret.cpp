/*
 * Keeps secret bytes in shared storage and lends them out through checks that fit each use.
 * VaultSecret and SecretPayload each hold a shared pointer to an immutable SecretStorage, so
 * copying a holder copies no bytes. The scoped calls in the header run the private checks defined
 * here first, and a failed check throws before the caller's body sees anything. Derived secrets
 * are built in a working copy and then copied into storage of their own. SecretPayloadBuilder
 * gathers pieces in a fixed buffer, and finish() copies them into a payload.
 */
#include "QuorvaneCore/secrets/VaultSecret.hpp"

#include <cstring>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Text.hpp"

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

// This limit applies to disclosure only; environment and header values are not measured against
// it.
constexpr std::size_t maximumDisclosureBytes = 65536;
constexpr std::size_t maximumSchemeLength = 16;

// Bytes from 0x80 up pass, so text beyond ASCII is accepted. Tab (0x09) is refused together with
// CR and LF, which would otherwise end the header line early.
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

// The secure buffer is zero-filled and asks for the lock itself, and its release wipes
// the whole capacity before it unlocks and frees the pages.
SecretStorage::SecretStorage(platform::ByteView source)
    : buffer_(source.empty() ? 1 : source.size()), count_(source.size()) {
    // An empty source still gets a one-byte buffer, but count_ stays 0, so bytes() gives an empty
    // view.
    if (!source.empty()) {
        std::memcpy(buffer_.data(), source.data(), source.size());
    }
}

// --- VaultSecret --------------------------------------------------------------

VaultSecret::VaultSecret(platform::ByteView bytes)
    : storage_(std::make_shared<const SecretStorage>(bytes)) {}

bool VaultSecret::bytesAreValidUTF8(platform::ByteView bytes) noexcept {
    // The platform's one reader of UTF-8 takes exactly the RFC 3629 forms and never
    // allocates, so the bytes are only ever read in place.
    return platform::text::isValidUTF8(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// An empty value passes the UTF-8 test and is refused by the size test, so it gets the sentence
// about size. A value of 65,536 bytes passes and one of 65,537 does not. The returned view points
// into storage_, so it must not outlive the last holder of that storage.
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
    // Environment values end at the first NUL, so one inside the text would silently cut the value
    // short in the child process.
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
    // An empty needle is found in every text, so without this test an empty secret would seem to
    // occur everywhere.
    if (bytes.empty()) {
        return false;
    }
    std::string_view needle(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return text.find(needle) != std::string_view::npos;
}

// Returns the caller's own view, not a copy, so the scheme text must live until the header buffer
// has been filled. "Bearer" passes; "AWS4" fails on its digit, and so would a scheme with a space
// or a hyphen.
std::string_view VaultSecret::requireScheme(std::string_view scheme) {
    bool wellFormed = !scheme.empty() && scheme.size() <= maximumSchemeLength;
    for (char character : scheme) {
        // Plain ranges give the same answer in every locale, which isalpha does not promise.
        bool letter =
            (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z');
        wellFormed = wellFormed && letter;
    }
    if (!wellFormed) {
        throw QuorvaneError::invalidInput(schemeSentence);
    }
    return scheme;
}

// Both checks on the value run before the allocation, so a refused value is never copied. The
// scheme is not checked here: withAuthorizationHeaderValue passes it through requireScheme()
// first.
VaultSecret::HeaderValueBuffer::HeaderValueBuffer(const VaultSecret& secret,
                                                  std::string_view scheme, bool withScheme) {
    auto bytes = secret.storage_->bytes();
    if (!bytesAreValidUTF8(bytes)) {
        throw QuorvaneError::invalidInput(notUTF8Sentence);
    }
    if (hasControlByte(bytes)) {
        throw QuorvaneError::invalidInput(controlCharacterSentence);
    }
    // The extra byte is the space between the two parts: "Bearer" with a 20-byte value takes 7 +
    // 20 = 27 bytes. An empty value with a scheme still gives the scheme and its space.
    std::size_t prefixLength = withScheme ? scheme.size() + 1 : 0;
    std::size_t size = prefixLength + bytes.size();
    // Reached only for an empty value without a scheme; the buffer then stays as
    // default-constructed and text() is empty.
    if (size == 0) {
        return;
    }
    buffer_ = platform::SecureBytes(size);
    std::uint8_t* data = buffer_.data();
    if (withScheme) {
        std::memcpy(data, scheme.data(), scheme.size());
        data[scheme.size()] = ' ';
    }
    if (!bytes.empty()) {
        std::memcpy(data + prefixLength, bytes.data(), bytes.size());
    }
}

VaultSecret VaultSecret::hmacSHA256(platform::ByteView message) const {
    // The stored value is the key and the argument is the message; swapping them would give a
    // different code. As the result is a VaultSecret too, it can key the next step of a derivation
    // chain.
    auto code = platform::crypto::hmacSHA256(storage_->bytes(), message);
    VaultSecret result(code);
    // The working copy on this stack frame is the only other place the code lives.
    platform::wipe(code);
    return result;
}

VaultSecret VaultSecret::aws4Prefixed() const {
    // A list of characters, unlike a string literal, has no closing NUL, so sizeof is exactly 4
    // and no stray byte enters the key.
    static constexpr std::uint8_t prefix[] = {'A', 'W', 'S', '4'};
    auto bytes = storage_->bytes();
    // The scratch buffer is wiped and freed when it goes, after the copy.
    platform::SecureBytes scratch(sizeof prefix + bytes.size());
    std::memcpy(scratch.data(), prefix, sizeof prefix);
    if (!bytes.empty()) {
        std::memcpy(scratch.data() + sizeof prefix, bytes.data(), bytes.size());
    }
    return VaultSecret(scratch.view());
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
    : buffer_(capacity < 1 ? 1 : capacity) {}

// count_ never exceeds the capacity, so this subtraction cannot wrap, whereas count_ + length
// could. With capacity 10 and 7 bytes used, 3 more fit and 4 throw.
void SecretPayloadBuilder::requireRoom(std::size_t length) const {
    if (length > buffer_.size() - count_) {
        throw QuorvaneError::invalidInput(capacitySentence);
    }
}

// The room check comes before the copy, which is what makes the append all or nothing.
void SecretPayloadBuilder::appendBytes(platform::ByteView bytes) {
    requireRoom(bytes.size());
    if (bytes.empty()) {
        return;
    }
    std::memcpy(buffer_.data() + count_, bytes.data(), bytes.size());
    count_ += bytes.size();
}

void SecretPayloadBuilder::append(std::string_view text) {
    appendBytes(platform::asBytes(text));
}

// The UTF-8 check runs before the first write, but room is checked piece by piece. If the buffer
// fills partway, the opening quote and part of the value stay in it, unlike with appendBytes().
// Counting the length up front would need a first pass over the escapes.
void SecretPayloadBuilder::appendJSONString(const VaultSecret& secret) {
    if (!secret.isValidUTF8()) {
        throw QuorvaneError::invalidInput(notUTF8Sentence);
    }
    static constexpr char hexDigits[] = "0123456789abcdef";
    // Pieces go straight into the buffer rather than through a scratch copy.
    std::uint8_t* buffer = buffer_.data();
    // Room for a whole piece is checked before its first byte, so an escape is never cut in half.
    // Holding the raw pointer is fine because the buffer is never replaced.
    auto put = [this, buffer](std::initializer_list<std::uint8_t> piece) {
        requireRoom(piece.size());
        for (std::uint8_t byte : piece) {
            buffer[count_++] = byte;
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
                        buffer[count_++] = '\\';
                        buffer[count_++] = 'u';
                        buffer[count_++] = '0';
                        buffer[count_++] = '0';
                        buffer[count_++] = static_cast<std::uint8_t>(hexDigits[byte >> 4]);
                        buffer[count_++] = static_cast<std::uint8_t>(hexDigits[byte & 0x0F]);
                    } else {
                        requireRoom(1);
                        buffer[count_++] = byte;
                    }
            }
        }
    });
    put({'"'});
}

// Copies count_ bytes rather than the whole capacity, so unused room is not carried along. Later
// appends do not change a payload already made.
SecretPayload SecretPayloadBuilder::finish() const {
    return SecretPayload(platform::ByteView(buffer_.data(), count_));
}

// --- SecretMemory -------------------------------------------------------------

void SecretMemory::zero(std::span<std::uint8_t> buffer) noexcept {
    zero(buffer.data(), buffer.size());
}

void SecretMemory::zero(void* data, std::size_t size) noexcept {
    platform::wipe(data, size);
}

}  // namespace quorvane
