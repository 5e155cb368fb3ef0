#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane::platform {
namespace crypto_hpke_tests {

using namespace crypto;

Bytes unhex(std::string_view text) {
    auto bytes = fromHex(text);
    EXPECT_TRUE(bytes.has_value()) << "bad hex in test: " << text;
    return bytes.value_or(Bytes{});
}

std::string hexOf(const SecureBytes& bytes) { return hex(bytes.view()); }

TEST(CryptoHKDF, ExtractAndExpandApartMatchRFC5869) {
    // RFC 5869, test case 1.
    const Bytes ikm(22, 0x0b);
    const Bytes salt = unhex("000102030405060708090a0b0c");
    const Bytes info = unhex("f0f1f2f3f4f5f6f7f8f9");
    const auto prk = hkdfSHA256Extract(salt, ikm);
    EXPECT_EQ(hexOf(prk), "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5");
    const std::string okm =
        "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865";
    EXPECT_EQ(hexOf(hkdfSHA256Expand(prk.view(), info, 42)), okm);
    EXPECT_EQ(hexOf(hkdfSHA256(ikm, salt, info, 42)), okm);
    EXPECT_THROW(hkdfSHA256Expand(prk.view(), info, 8161), CryptoError);
}

// RFC 9180, Appendix A.3.1: DHKEM(P-256, HKDF-SHA256), HKDF-SHA256, AES-128-GCM, base
// mode, the first encryption (sequence 0).
TEST(CryptoHPKE, RFC9180AppendixA3Vector) {
    const Bytes info = unhex("4f6465206f6e2061204772656369616e2055726e");
    const auto ephemeral = p256FromScalar(unhex("4995788ef4b9d6132b249ce59a77281493eb39af373d236a1fe415cb0c2d7beb"));
    const auto recipient = p256FromScalar(unhex("f3ce7fdae57e1a310d87f1ebbde6f328be0a99cdbcadf4d6589cf29de4b8ffd2"));
    ASSERT_TRUE(ephemeral && recipient);
    const Bytes pkRm = unhex(
        "04fe8c19ce0905191ebc298a9245792531f26f0cece2460639e8bc39cb7f706a826a779b4cf969b8a0e539c7f62fb3d30ad6aa8f80e30f1d128aafd68a2ce72ea0");
    EXPECT_EQ(p256PublicKey(*recipient), pkRm);
    const Bytes plaintext = unhex("4265617574792069732074727574682c20747275746820626561757479");
    const Bytes aad = unhex("436f756e742d30");

    const auto sealed = hpkeSeal(*ephemeral, pkRm, info, aad, plaintext, HPKEAEAD::aes128GCM);
    EXPECT_EQ(hex(sealed.encapsulatedKey),
              "04a92719c6195d5085104f469a8b9814d5838ff72b60501e2c4466e5e67b325ac98536d7b61a1af4b78e5b7f951c0900be863c403ce65c9bfcb9382657222d18c4");
    EXPECT_EQ(hex(sealed.ciphertext),
              "5ad590bb8baa577f8619db35a36311226a896e7342a6d836d8b7bcd2f20b6c7f9076ac232e3ab2523f39513434");
    const auto opened = hpkeOpen(*recipient, sealed.encapsulatedKey, info, aad, sealed.ciphertext,
                                 HPKEAEAD::aes128GCM);
    ASSERT_TRUE(opened);
    EXPECT_EQ(Bytes(opened->data(), opened->data() + opened->size()), plaintext);
}

TEST(CryptoHPKE, OurSuiteRoundTripsAndBindsInfoAndAAD) {
    const auto recipient = p256Generate();
    const Bytes publicKey = p256PublicKey(recipient);
    const Bytes info = toBytes("info"), aad = toBytes("aad"), plaintext = toBytes("a credential");
    const auto sealed = hpkeSeal(publicKey, info, aad, plaintext);
    EXPECT_EQ(sealed.encapsulatedKey.size(), 65u);
    EXPECT_EQ(sealed.ciphertext.size(), plaintext.size() + 16);
    const auto opened = hpkeOpen(recipient, sealed.encapsulatedKey, info, aad, sealed.ciphertext);
    ASSERT_TRUE(opened);
    EXPECT_EQ(toString(opened->view()), "a credential");
    // A fresh ephemeral key each time.
    EXPECT_NE(hpkeSeal(publicKey, info, aad, plaintext).encapsulatedKey, sealed.encapsulatedKey);

    EXPECT_FALSE(hpkeOpen(recipient, sealed.encapsulatedKey, asBytes("inf0"), aad, sealed.ciphertext));
    EXPECT_FALSE(hpkeOpen(recipient, sealed.encapsulatedKey, info, asBytes("aaD"), sealed.ciphertext));
    EXPECT_FALSE(hpkeOpen(recipient, sealed.encapsulatedKey, info, aad, sealed.ciphertext,
                          HPKEAEAD::aes128GCM));
    EXPECT_FALSE(hpkeOpen(p256Generate(), sealed.encapsulatedKey, info, aad, sealed.ciphertext));
    Bytes badKey = sealed.encapsulatedKey;
    badKey[10] ^= 1;
    EXPECT_FALSE(hpkeOpen(recipient, badKey, info, aad, sealed.ciphertext));
    EXPECT_FALSE(hpkeOpen(recipient, sealed.encapsulatedKey, info, aad, Bytes(15, 0)));
    EXPECT_THROW(hpkeSeal(Bytes(65, 4), info, aad, plaintext), CryptoError);
}

}  // namespace crypto_hpke_tests
}  // namespace quorvane::platform
