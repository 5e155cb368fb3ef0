#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

// GitHub keeps an Actions secret only as an anonymous Curve25519 sealed box addressed
// to the repository's public key: the sender needs no key of its own and only the
// repository can open it. The value is sealed here, immediately before the write, and
// only the Base64 text of the box leaves. All cryptography is libsodium's, and its
// sizes are asked of libsodium rather than written down.
struct GitHubSealedBox {
    GitHubSealedBox() = delete;

    enum class Failure {
        unavailable,   // libsodium could not be initialised
        badPublicKey,  // the key text is not Base64 of exactly publicKeyBytes() bytes
        emptyValue,    // the value to seal has no bytes
        sealFailed,    // libsodium failed, or a box made here did not decode again
    };

    // What every operation here throws; nothing else is thrown and no partial output
    // is ever returned.
    class Error final : public std::exception {
      public:
        explicit Error(Failure failure) noexcept : failure_(failure) {}
        Failure failure() const noexcept { return failure_; }
        // The case's name; never any key or value bytes.
        const char* what() const noexcept override;

      private:
        Failure failure_;
    };

    // The outcome of the sealing self-check. A working path answers true,
    // sample length + sealOverhead(), true, true.
    struct RoundTrip {
        bool reopenedMatches = false;
        std::size_t ciphertextBytes = 0;
        bool twoSealsDiffer = false;
        bool wrongKeyRefused = false;

        friend bool operator==(const RoundTrip&, const RoundTrip&) = default;
    };

    // The bytes a sealed box adds to its plaintext (48 with libsodium as published).
    static std::size_t sealOverhead() noexcept;
    // The length of a recipient public key (32).
    static std::size_t publicKeyBytes() noexcept;

    // The sealed box of the value's bytes for the recipient whose public key is
    // `publicKeyBase64` (standard alphabet, padding required, no whitespace), as
    // standard Base64 text with padding and no line breaks. The text is held in a
    // zeroing buffer like every other stage of the seal. A bad key is reported
    // before an empty value.
    static VaultSecret seal(const VaultSecret& value, std::string_view publicKeyBase64);

    // Seals `sample` twice to a key pair made on the spot, opens the first box with
    // it and with a second, unrelated key pair. Needs no network; an empty sample
    // fails with emptyValue.
    static RoundTrip roundTrip(std::string_view sample);

    // A throw-away recipient that can open boxes sealed to it, for self-checks only.
    // Its secret key lives in a zeroing buffer and is wiped when the recipient goes;
    // neither key is ever printed.
    class TestRecipient final {
      public:
        // A fresh key pair; throws Error (unavailable or sealFailed).
        TestRecipient();
        TestRecipient(const TestRecipient&) = delete;
        TestRecipient& operator=(const TestRecipient&) = delete;

        // The public key in standard Base64, to be passed to seal.
        const std::string& publicKeyBase64() const noexcept { return publicKeyBase64_; }

        // The plaintext of a box sealed to this recipient, given as Base64 text, or
        // absent for text that is not Base64, a box shorter than sealOverhead(), a
        // box of another recipient or a corrupted one.
        std::optional<VaultSecret> open(std::string_view sealedBase64) const;

        std::string description() const { return "GitHubSealedBox.TestRecipient"; }

      private:
        platform::Bytes publicKey_;
        platform::SecureBytes secretKey_;
        std::string publicKeyBase64_;
    };
};

}  // namespace quorvane
