#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

// Gets from a service account's PEM private key (an unencrypted PKCS#8 key) to
// the PKCS#1 RSA key inside it without a general parser and without leaving key
// bytes behind: the armour is checked, the base64 body is decoded into one fixed,
// zeroed scratch buffer, the PKCS#8 structure is walked just far enough to find
// the PKCS#1 key, which a caller's body sees for one call, and the buffer is
// wiped on every path.
struct RSAPrivateKeyMaterial {
    RSAPrivateKeyMaterial() = delete;

    static constexpr std::string_view pkcs8Begin = "-----BEGIN PRIVATE KEY-----";
    static constexpr std::string_view pkcs8End = "-----END PRIVATE KEY-----";
    // A traditional PKCS#1 key and an encrypted PKCS#8 key: neither is accepted,
    // wherever their armour appears.
    static constexpr std::array<std::string_view, 2> refusedArmour = {
        "-----BEGIN RSA PRIVATE KEY-----",
        "-----BEGIN ENCRYPTED PRIVATE KEY-----",
    };
    // The value of each byte of the standard base64 alphabet, 255 for every other.
    static const std::array<std::uint8_t, 256>& base64Values() noexcept;

    // The most DER this build decodes; the whole decoded key lives in one buffer
    // of this size.
    static constexpr std::size_t scratchBytes = 12288;
    static constexpr std::size_t echoWindow = SecretWindowScan::window;
    // The DER of the rsaEncryption object identifier, 1.2.840.113549.1.1.1.
    static constexpr std::array<std::uint8_t, 11> rsaEncryptionIdentifier = {
        0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};

    // Calls `body` once with the PKCS#1 DER of the key in `pem` and returns what it
    // returns. The view is valid only during the call; the body copies nothing out
    // of it except into a VaultSecret or a platform key object. Fails with
    // invalidInput for anything but an unencrypted PKCS#8 RSA key; the body's own
    // errors pass through unchanged.
    template <class Body>
    static decltype(auto) withPKCS1DER(platform::ByteView pem, Body&& body) {
        platform::ByteView encoded = armouredBody(pem);
        SecretScratch scratch(scratchBytes);
        std::size_t count = decodeBase64(encoded, scratch.span());
        platform::ByteView der = privateKeyOctetString(scratch.view().first(count));
        return std::forward<Body>(body)(der);
    }

    // Whether the reply quotes any 32 consecutive characters of the key's base64
    // body, whitespace ignored on both sides. Never throws.
    static bool keyMaterialOccurs(platform::ByteView pem, platform::ByteView reply) noexcept;

    // A byte range inside the decoded key: [start, end).
    struct Range {
        std::size_t start;
        std::size_t end;
        std::size_t size() const noexcept { return end - start; }
    };

  private:
    friend struct RSAPrivateKeyMaterialProbe;

    // The first position of `needle` in `buffer`, or absent.
    static std::optional<std::size_t> firstIndex(platform::ByteView needle,
                                                 platform::ByteView buffer) noexcept;
    // The base64 text between the PKCS#8 armour lines, after the armour checks.
    static platform::ByteView armouredBody(platform::ByteView pem);
    // Decodes strict base64 (space, tab, line feed and carriage return skipped)
    // into `output`; returns the number of bytes written.
    static std::size_t decodeBase64(platform::ByteView input, std::span<std::uint8_t> output);
    // One DER element with `tag` at `position` inside `range` of `bytes`; moves
    // `position` past it and returns its content.
    static Range element(std::uint8_t tag, platform::ByteView bytes, Range range,
                         std::size_t& position);
    // The PKCS#1 key inside a PKCS#8 PrivateKeyInfo.
    static platform::ByteView privateKeyOctetString(platform::ByteView decoded);
};

// The private steps, unchanged, for the self-check suites.
struct RSAPrivateKeyMaterialProbe {
    RSAPrivateKeyMaterialProbe() = delete;

    template <class Body>
    static decltype(auto) withPKCS1DER(platform::ByteView pem, Body&& body) {
        return RSAPrivateKeyMaterial::withPKCS1DER(pem, std::forward<Body>(body));
    }
    static std::size_t decodeBase64(platform::ByteView input, std::span<std::uint8_t> output) {
        return RSAPrivateKeyMaterial::decodeBase64(input, output);
    }
};

}  // namespace quorvane
