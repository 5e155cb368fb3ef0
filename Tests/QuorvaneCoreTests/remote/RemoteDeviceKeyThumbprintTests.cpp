/*
 * Pins down the thumbprint text of Ed25519 and P-256 keys against a published example, and shows
 * that a raw point, its split coordinates and the typed keys lead to the same value. The P-256
 * cases then find what is refused: a wrong length or prefix byte, but not a point off the curve.
 * The last test checks the text form alone, with no key involved.
 */
#include "QuorvaneCore/remote/RemoteDeviceKeyThumbprint.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {
namespace remote_thumbprint_tests {

using platform::Bytes;

TEST(RemoteDeviceKeyThumbprint, MatchesTheEd25519ExampleOfRFC8037) {
    const auto x = RemoteBase64URL::decode("11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo").value();
    EXPECT_EQ(RemoteDeviceKeyThumbprint::ed25519(x), "kPrK_qmxVWaYVA9wwBF6Iuo3vVzz7TxHCTwXBygrS4k");
    EXPECT_EQ(RemoteDeviceKeyThumbprint::thumbprint(RemoteEd25519PublicKey{x}),
              "kPrK_qmxVWaYVA9wwBF6Iuo3vVzz7TxHCTwXBygrS4k");
}

TEST(RemoteDeviceKeyThumbprint, OnePointGivesOneThumbprint) {
    const auto key = platform::crypto::p256Generate();
    const Bytes point = platform::crypto::p256PublicKey(key);
    const platform::ByteView view(point);
    // An uncompressed point is 65 bytes: the prefix 0x04, then x from offset 1 and y from offset
    // 33, 32 bytes each.
    const auto viaCoordinates = RemoteDeviceKeyThumbprint::p256(view.subspan(1, 32), view.subspan(33, 32));
    EXPECT_EQ(RemoteDeviceKeyThumbprint::p256(view), viaCoordinates);
    EXPECT_EQ(RemoteDeviceKeyThumbprint::thumbprint(RemoteP256SigningPublicKey{point}), viaCoordinates);
    EXPECT_EQ(RemoteDeviceKeyThumbprint::thumbprint(RemoteP256KeyAgreementPublicKey{point}),
              viaCoordinates);
    EXPECT_TRUE(RemoteDeviceKeyThumbprint::isWellFormed(viaCoordinates));

    // One byte short and one byte long, both with the right prefix, so only the length can cause
    // the refusal.
    for (Bytes bad : {Bytes(64, 0x04), Bytes(66, 0x04)}) {
        EXPECT_FALSE(RemoteDeviceKeyThumbprint::p256(platform::ByteView(bad)).has_value());
    }
    for (std::uint8_t first : {0x02, 0x03, 0x06}) {
        Bytes other = point;
        other[0] = first;
        EXPECT_FALSE(RemoteDeviceKeyThumbprint::p256(platform::ByteView(other)).has_value());
        // The typed overload returns a plain string, so a refused point shows up as empty text
        // instead of an empty optional.
        EXPECT_EQ(RemoteDeviceKeyThumbprint::thumbprint(RemoteP256SigningPublicKey{other}), "");
    }
    Bytes offCurve(65, 0x07);
    offCurve[0] = 0x04;
    EXPECT_FALSE(platform::crypto::p256IsValidPublicKey(offCurve));
    EXPECT_TRUE(platform::crypto::p256IsValidPublicKey(point));
    // 65 bytes and a leading 0x04 are enough here, so a thumbprint does not prove that its point
    // is on the curve.
    EXPECT_TRUE(RemoteDeviceKeyThumbprint::p256(platform::ByteView(offCurve)).has_value());
    EXPECT_TRUE(RemoteDeviceKeyThumbprint::isWellFormed(RemoteDeviceKeyThumbprint::ed25519(Bytes{})));
}

TEST(RemoteDeviceKeyThumbprint, FormCheck) {
    // A 32-byte SHA-256 hash is 256 bits, which at 6 bits a character takes 43 unpadded base64url
    // characters.
    const std::string good(43, 'A');
    EXPECT_TRUE(RemoteDeviceKeyThumbprint::isWellFormed(good));
    EXPECT_TRUE(RemoteDeviceKeyThumbprint::isWellFormed("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_9"));
    const std::vector<std::string> bad = {
        std::string(42, 'A'), std::string(44, 'A'), good.substr(0, 42) + "=",
        good.substr(0, 42) + "+", good.substr(0, 42) + "/", good.substr(0, 42) + " ",
        good.substr(0, 42) + "\n",
        good.substr(0, 41) + "\xc3\xa9",           // é: 42 scalars, 43 bytes
        good.substr(0, 40) + "\xef\xbc\x91",       // full-width 1
        good.substr(0, 41) + "\xd9\xa1",           // Arabic-Indic 1
    };
    for (const auto& text : bad) {
        EXPECT_FALSE(RemoteDeviceKeyThumbprint::isWellFormed(text)) << text;
    }
}

}  // namespace remote_thumbprint_tests
}  // namespace quorvane
