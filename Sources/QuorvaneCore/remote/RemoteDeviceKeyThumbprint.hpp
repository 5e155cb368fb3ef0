#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

// Public keys as the device-key code holds them, so a thumbprint can be taken of the key
// itself and one point gives one thumbprint whatever role it plays.
struct RemoteEd25519PublicKey {
    platform::Bytes rawRepresentation;  // 32 bytes
};
struct RemoteP256SigningPublicKey {
    platform::Bytes x963Representation;  // 0x04 ‖ X ‖ Y
};
struct RemoteP256KeyAgreementPublicKey {
    platform::Bytes x963Representation;  // 0x04 ‖ X ‖ Y
};

// JWK thumbprints (SHA-256, base64url without padding) of the keys taking part in remote
// approvals: every record names a key by this text, never by the key.
struct RemoteDeviceKeyThumbprint {
    RemoteDeviceKeyThumbprint() = delete;

    static std::string ed25519(platform::ByteView x);
    static std::string p256(platform::ByteView x, platform::ByteView y);
    // Absent unless 65 bytes opening with 0x04; whether the point is on the curve is
    // not this function's question.
    static std::optional<std::string> p256(platform::ByteView x963Representation);

    static std::string thumbprint(const RemoteEd25519PublicKey& key);
    // The empty text when the key's bytes are not an uncompressed point.
    static std::string thumbprint(const RemoteP256SigningPublicKey& key);
    static std::string thumbprint(const RemoteP256KeyAgreementPublicKey& key);

    // 43 characters of A-Z, a-z, 0-9, "-" and "_"; form only.
    static bool isWellFormed(std::string_view text);
};

}  // namespace quorvane
