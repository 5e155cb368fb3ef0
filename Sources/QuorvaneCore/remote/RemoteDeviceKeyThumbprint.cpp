/*
 * Turns public keys into fixed-length text names by writing each key as a small JSON object,
 * hashing that text with SHA-256 and encoding the hash. The typed overloads unpack a key and hand
 * its coordinates to the raw ones, which share one digest step.
 */
#include "QuorvaneCore/remote/RemoteDeviceKeyThumbprint.hpp"

#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {

namespace remote_thumbprint_detail {

std::string digest(std::string_view text) {
    const auto hash = platform::crypto::sha256(text);
    return RemoteBase64URL::encode(hash);
}

}  // namespace remote_thumbprint_detail

std::string RemoteDeviceKeyThumbprint::ed25519(platform::ByteView x) {
    // Members in RFC 7638 order, no whitespace: the text hashed is fixed byte for byte.
    std::string text = "{\"crv\":\"Ed25519\",\"kty\":\"OKP\",\"x\":\"";
    text += RemoteBase64URL::encode(x);
    text += "\"}";
    return remote_thumbprint_detail::digest(text);
}

std::string RemoteDeviceKeyThumbprint::p256(platform::ByteView x, platform::ByteView y) {
    // Both coordinates must arrive at full width with leading zeros kept; a shortened one would
    // encode differently and name another key.
    std::string text = "{\"crv\":\"P-256\",\"kty\":\"EC\",\"x\":\"";
    text += RemoteBase64URL::encode(x);
    text += "\",\"y\":\"";
    text += RemoteBase64URL::encode(y);
    text += "\"}";
    return remote_thumbprint_detail::digest(text);
}

std::optional<std::string> RemoteDeviceKeyThumbprint::p256(platform::ByteView x963Representation) {
    // The 65 bytes are the 0x04 mark, then X at 1 to 32 and Y at 33 to 64. The size is tested
    // first, so an empty view is never indexed.
    if (x963Representation.size() != 65 || x963Representation[0] != 0x04) {
        return std::nullopt;
    }
    return p256(x963Representation.subspan(1, 32), x963Representation.subspan(33, 32));
}

std::string RemoteDeviceKeyThumbprint::thumbprint(const RemoteEd25519PublicKey& key) {
    return ed25519(key.rawRepresentation);
}

std::string RemoteDeviceKeyThumbprint::thumbprint(const RemoteP256SigningPublicKey& key) {
    // The empty result fails isWellFormed, so a broken key cannot pass as a named one there.
    return p256(platform::ByteView(key.x963Representation)).value_or(std::string());
}

std::string RemoteDeviceKeyThumbprint::thumbprint(const RemoteP256KeyAgreementPublicKey& key) {
    return p256(platform::ByteView(key.x963Representation)).value_or(std::string());
}

bool RemoteDeviceKeyThumbprint::isWellFormed(std::string_view text) {
    // A SHA-256 hash has 256 bits at 6 bits a character: 42 full characters and a partial one, 43
    // without padding.
    if (text.size() != 43) {
        return false;
    }
    for (char c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvane
