#include "QuorvaneProviders/signing/GitHubSealedBox.hpp"

#include <sodium.h>

#include <cstdint>
#include <limits>

#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {
namespace {

using Failure = GitHubSealedBox::Failure;
using platform::ByteView;
using platform::SecureBytes;

// libsodium is initialised once per process, at first use; 0 (just initialised) and
// 1 (already initialised) both mean ready. A failure is not retried.
bool ready() noexcept {
    static const bool initialised = sodium_init() >= 0;
    return initialised;
}

[[noreturn]] void fail(Failure failure) {
    throw GitHubSealedBox::Error(failure);
}

// A fresh key pair: the public key in an ordinary buffer, the secret key in a zeroing
// one that wipes itself however the caller leaves.
struct KeyPair {
    platform::Bytes publicKey;
    SecureBytes secretKey;
};

KeyPair makeKeyPair() {
    KeyPair pair{platform::Bytes(crypto_box_publickeybytes(), 0),
                 SecureBytes(crypto_box_secretkeybytes())};
    if (crypto_box_keypair(pair.publicKey.data(), pair.secretKey.data()) != 0) {
        fail(Failure::sealFailed);
    }
    return pair;
}

// Standard Base64 with padding into a zeroing buffer; the meaningful length is
// size() - 1 (libsodium writes a terminating NUL).
SecureBytes base64Encoded(ByteView bytes) {
    SecureBytes text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(reinterpret_cast<char*>(text.data()), text.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    return text;
}

VaultSecret base64Secret(ByteView bytes) {
    SecureBytes text = base64Encoded(bytes);
    return VaultSecret(ByteView(text.data(), text.size() - 1));
}

// A box as Base64 text back to its bytes, in a zeroing buffer of exactly that length.
// Strict: standard alphabet, padding required, no whitespace, unused bits zero.
std::optional<SecureBytes> base64Decoded(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    SecureBytes scratch(text.size() / 4 * 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(scratch.data(), scratch.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    SecureBytes exact(ByteView(scratch.data(), length));
    return exact;
}

std::string_view asText(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Opens `box` with one key pair into a zeroing buffer; absent when it does not open.
std::optional<SecureBytes> openBox(ByteView box, ByteView publicKey, const SecureBytes& secretKey) {
    if (box.size() < crypto_box_sealbytes()) {
        return std::nullopt;
    }
    SecureBytes plaintext(box.size() - crypto_box_sealbytes());
    if (crypto_box_seal_open(plaintext.data(), box.data(), box.size(), publicKey.data(),
                             secretKey.data()) != 0) {
        return std::nullopt;
    }
    return plaintext;
}

}  // namespace

const char* GitHubSealedBox::Error::what() const noexcept {
    switch (failure_) {
        case Failure::unavailable:
            return "unavailable";
        case Failure::badPublicKey:
            return "badPublicKey";
        case Failure::emptyValue:
            return "emptyValue";
        case Failure::sealFailed:
            return "sealFailed";
    }
    return "sealFailed";
}

std::size_t GitHubSealedBox::sealOverhead() noexcept {
    return crypto_box_sealbytes();
}

std::size_t GitHubSealedBox::publicKeyBytes() noexcept {
    return crypto_box_publickeybytes();
}

VaultSecret GitHubSealedBox::seal(const VaultSecret& value, std::string_view publicKeyBase64) {
    if (!ready()) {
        fail(Failure::unavailable);
    }
    std::optional<platform::Bytes> publicKey = platform::crypto::base64Decode(publicKeyBase64);
    if (!publicKey || publicKey->size() != publicKeyBytes()) {
        fail(Failure::badPublicKey);
    }
    if (value.byteCount() < 1) {
        fail(Failure::emptyValue);
    }
    if (value.byteCount() > std::numeric_limits<std::size_t>::max() - sealOverhead()) {
        fail(Failure::sealFailed);
    }

    SecureBytes box(value.byteCount() + sealOverhead());
    int status = -1;
    // The plaintext is read in place, only inside the value's own scope.
    value.withBytes([&](ByteView bytes) {
        if (bytes.empty()) {
            return;
        }
        status = crypto_box_seal(box.data(), bytes.data(), bytes.size(), publicKey->data());
    });
    if (status != 0) {
        fail(Failure::sealFailed);
    }
    return base64Secret(box.view());
}

GitHubSealedBox::RoundTrip GitHubSealedBox::roundTrip(std::string_view sample) {
    if (!ready()) {
        fail(Failure::unavailable);
    }
    // Both secret keys are zeroing buffers, so they are wiped on every way out.
    KeyPair recipient = makeKeyPair();
    VaultSecret value(platform::asBytes(sample));
    std::string publicKeyText = platform::crypto::base64Encode(recipient.publicKey);

    VaultSecret first = seal(value, publicKeyText);
    VaultSecret second = seal(value, publicKeyText);

    std::optional<SecureBytes> box =
        first.withBytes([](ByteView text) { return base64Decoded(asText(text)); });
    if (!box) {
        fail(Failure::sealFailed);
    }

    std::optional<SecureBytes> opened =
        openBox(box->view(), recipient.publicKey, recipient.secretKey);
    KeyPair stranger = makeKeyPair();
    std::optional<SecureBytes> openedByStranger =
        openBox(box->view(), stranger.publicKey, stranger.secretKey);

    RoundTrip result;
    result.reopenedMatches = opened.has_value() && platform::crypto::constantTimeEqual(
                                                       opened->view(), platform::asBytes(sample));
    result.ciphertextBytes = box->size();
    result.twoSealsDiffer = first.withBytes([&](ByteView a) {
        return second.withBytes(
            [&](ByteView b) { return !platform::crypto::constantTimeEqual(a, b); });
    });
    result.wrongKeyRefused = !openedByStranger.has_value();
    return result;
}

GitHubSealedBox::TestRecipient::TestRecipient() {
    if (!ready()) {
        fail(Failure::unavailable);
    }
    KeyPair pair = makeKeyPair();
    publicKey_ = std::move(pair.publicKey);
    secretKey_ = std::move(pair.secretKey);
    publicKeyBase64_ = platform::crypto::base64Encode(publicKey_);
}

std::optional<VaultSecret> GitHubSealedBox::TestRecipient::open(
    std::string_view sealedBase64) const {
    std::optional<SecureBytes> box = base64Decoded(sealedBase64);
    if (!box) {
        return std::nullopt;
    }
    std::optional<SecureBytes> plaintext = openBox(box->view(), publicKey_, secretKey_);
    if (!plaintext) {
        return std::nullopt;
    }
    return VaultSecret(plaintext->view());
}

}  // namespace quorvane
