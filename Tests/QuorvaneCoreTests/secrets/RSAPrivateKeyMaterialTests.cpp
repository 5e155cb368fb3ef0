#include "QuorvaneCore/secrets/RSAPrivateKeyMaterial.hpp"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/secrets/TestRSAKeys.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {
namespace rsa_private_key_material_tests {

using platform::Bytes;
using platform::ByteView;

const std::string notPKCS8 =
    "That private key is not an unencrypted PKCS#8 key, which is what a Google service-account "
    "file carries.";
const std::string notPEM = "That private key is not a PEM private key.";
const std::string emptyBody = "That private key's PEM body is empty.";
const std::string decodedToNothing = "That private key's PEM body decoded to nothing.";
const std::string notBase64 = "That private key's PEM body is not base64.";
const std::string afterPadding = "That private key's PEM body carries base64 after its padding.";
const std::string unusedBits =
    "That private key's PEM body ends in a base64 character whose unused bits are not zero.";
const std::string tooLarge = "That private key is larger than this build will read.";
const std::string partialQuantum =
    "That private key's PEM body is not a whole number of base64 quanta.";
const std::string badShape = "That private key's DER is not the shape a PKCS#8 RSA key has.";
const std::string badLength = "That private key's DER carries a length this build will not read.";
const std::string overrun = "That private key's DER declares more bytes than it carries.";
const std::string trailing = "That private key carries bytes after its PKCS#8 structure.";
const std::string badVersion = "That private key is not a version 0 PKCS#8 key.";
const std::string notRSA = "That private key is not an RSA key.";
const std::string emptyKey = "That private key's PKCS#8 body is empty.";

using quorvane::testing::refusalOf;

// The DER the reader hands to the body, copied out for comparison (test only).
Bytes derOf(const std::string& pem) {
    return RSAPrivateKeyMaterial::withPKCS1DER(
        platform::asBytes(pem), [](ByteView der) { return Bytes(der.begin(), der.end()); });
}

std::string refusalOfPEM(const std::string& pem) {
    return refusalOf([&] { derOf(pem); });
}

// A DER element with a minimal length.
Bytes element(std::uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    std::size_t size = content.size();
    if (size < 0x80) {
        out.push_back(static_cast<std::uint8_t>(size));
    } else if (size <= 0xFF) {
        out.insert(out.end(), {0x81, static_cast<std::uint8_t>(size)});
    } else {
        out.insert(out.end(),
                   {0x82, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

const Bytes rsaAlgorithm =
    element(0x30, concat({Bytes(RSAPrivateKeyMaterial::rsaEncryptionIdentifier.begin(),
                                RSAPrivateKeyMaterial::rsaEncryptionIdentifier.end()),
                          Bytes{0x05, 0x00}}));
const Bytes versionZero = element(0x02, {0x00});

// A PKCS#8 PrivateKeyInfo around `key`, with the parts replaceable.
Bytes privateKeyInfo(const Bytes& key, const Bytes& version = versionZero,
                     const Bytes& algorithm = rsaAlgorithm) {
    return element(0x30, concat({version, algorithm, element(0x04, key)}));
}

std::string pemOfDER(const Bytes& der) {
    return testing::armoured(platform::crypto::base64Encode(der));
}

class RSAPrivateKeyMaterialWithKey : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { key_ = testing::generateRSAKey(2048).release(); }
    static void TearDownTestSuite() {
        EVP_PKEY_free(key_);
        key_ = nullptr;
    }
    static EVP_PKEY* key_;
};

EVP_PKEY* RSAPrivateKeyMaterialWithKey::key_ = nullptr;

TEST_F(RSAPrivateKeyMaterialWithKey, OpenSSLPKCS8KeyYieldsItsPKCS1DER) {
    std::string pem = testing::pkcs8PEM(key_);
    ASSERT_EQ(pem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
    EXPECT_EQ(derOf(pem), testing::pkcs1DER(key_));
    // Comment lines before the armour and text after it are ignored.
    EXPECT_EQ(derOf("Service account key for ci\r\n" + pem + "trailing notes\n"),
              testing::pkcs1DER(key_));
}

TEST_F(RSAPrivateKeyMaterialWithKey, RefusedArmourWinsEvenBesidePKCS8Lines) {
    std::string pkcs8 = testing::pkcs8PEM(key_);
    std::string pkcs1 = testing::pkcs1PEM(key_);
    std::string encrypted = testing::encryptedPKCS8PEM(key_);
    ASSERT_EQ(pkcs1.rfind("-----BEGIN RSA PRIVATE KEY-----", 0), 0u);
    ASSERT_EQ(encrypted.rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----", 0), 0u);
    for (const std::string& pem : {pkcs1, encrypted, pkcs8 + pkcs1, encrypted + pkcs8,
                                   pkcs8 + "-----BEGIN RSA PRIVATE KEY-----"}) {
        EXPECT_EQ(refusalOfPEM(pem), notPKCS8);
    }
}

TEST_F(RSAPrivateKeyMaterialWithKey, LineBreaksOfAnyKindDecodeTheSame) {
    Bytes info = privateKeyInfo(testing::pkcs1DER(key_));
    std::string body = platform::crypto::base64Encode(info);
    std::string crlf;
    for (std::size_t index = 0; index < body.size(); index += 64) {
        crlf += body.substr(index, 64) + "\r\n";
    }
    std::string spaced;
    for (std::size_t index = 0; index < body.size(); index += 4) {
        spaced += body.substr(index, 4) + (index % 8 == 0 ? " " : "\t");
    }
    const std::string begin = "-----BEGIN PRIVATE KEY-----";
    const std::string end = "-----END PRIVATE KEY-----";
    for (const std::string& pem :
         {begin + body + end, begin + "\r\n" + crlf + end, begin + "\n" + spaced + "\n" + end}) {
        EXPECT_EQ(derOf(pem), testing::pkcs1DER(key_));
    }
}

TEST_F(RSAPrivateKeyMaterialWithKey, EchoCheckFindsAnyQuotedStretchOfTheBody) {
    std::string pem = testing::pkcs8PEM(key_);
    auto pemBytes = platform::asBytes(pem);
    std::string body;
    for (char character :
         pem.substr(RSAPrivateKeyMaterial::pkcs8Begin.size(),
                    pem.find("-----END") - RSAPrivateKeyMaterial::pkcs8Begin.size())) {
        if (character != '\n') {
            body += character;
        }
    }
    ASSERT_GT(body.size(), 200u);
    // 32 characters that straddle the first line break of the PEM.
    std::string quoted = body.substr(50, 14) + "\n" + body.substr(64, 18);
    EXPECT_TRUE(RSAPrivateKeyMaterial::keyMaterialOccurs(
        pemBytes, platform::asBytes("{\"error\":\"bad key " + quoted + "\"}")));
    EXPECT_TRUE(RSAPrivateKeyMaterial::keyMaterialOccurs(pemBytes,
                                                         platform::asBytes(body.substr(100, 32))));
    EXPECT_FALSE(RSAPrivateKeyMaterial::keyMaterialOccurs(pemBytes,
                                                          platform::asBytes(body.substr(100, 31))));
    EXPECT_FALSE(RSAPrivateKeyMaterial::keyMaterialOccurs(
        pemBytes, platform::asBytes("no key material here")));
}

TEST(RSAPrivateKeyMaterial, EchoCheckEdges) {
    const std::string body = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefgh";  // 34 characters
    const std::string reply = "...CDEFGHIJKLMNOPQRSTUVWXYZabcdefgh...";
    auto occurs = [&](const std::string& pem, const std::string& text) {
        return RSAPrivateKeyMaterial::keyMaterialOccurs(platform::asBytes(pem),
                                                        platform::asBytes(text));
    };
    EXPECT_TRUE(
        occurs("-----BEGIN PRIVATE KEY-----\n" + body + "\n-----END PRIVATE KEY-----", reply));
    // Without an end line the body runs to the end of the text.
    EXPECT_TRUE(occurs("-----BEGIN PRIVATE KEY-----\n" + body, reply));
    // A body of fewer than 32 characters, after whitespace is dropped, is never reported.
    EXPECT_FALSE(occurs("-----BEGIN PRIVATE KEY-----\n" + body.substr(0, 16) + "\n \n" +
                            body.substr(16, 15) + "\n-----END PRIVATE KEY-----",
                        body));
    EXPECT_FALSE(occurs(body, reply));
    EXPECT_FALSE(occurs("-----BEGIN RSA PRIVATE KEY-----\n" + body, reply));
    EXPECT_FALSE(occurs("-----END PRIVATE KEY-----" + body + "-----BEGIN PRIVATE KEY-----", reply));
}

TEST(RSAPrivateKeyMaterial, ArmourFaults) {
    const std::string begin = "-----BEGIN PRIVATE KEY-----";
    const std::string end = "-----END PRIVATE KEY-----";
    struct Case {
        std::string pem;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {"", notPEM},
        {"MIIBVQIBADANBgkqhkiG9w0BAQEFAASCAT8wggE7", notPEM},
        {begin + "\nAAAA\n", notPEM},
        {"AAAA\n" + end, notPEM},
        {"-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----", notPEM},
        {begin + end, emptyBody},
        {end + "\nAAAA\n" + begin, emptyBody},
        {begin + "\n\n" + end, decodedToNothing},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(refusalOfPEM(testCase.pem), testCase.sentence) << testCase.pem;
    }
}

TEST(RSAPrivateKeyMaterial, Base64DecodingRules) {
    struct Case {
        std::string input;
        std::optional<std::string> decoded;  // absent: refused with `sentence`
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {"QUJD", "ABC", ""},
        {"QUI=", "AB", ""},
        {"QQ==", "A", ""},
        {"QUJD\nRA==\r\n \t", "ABCD", ""},
        {"QQ==\n=", std::nullopt, notBase64},
        {"QQ===", std::nullopt, notBase64},
        {"Q===", std::nullopt, notBase64},
        {"=QUJ", std::nullopt, notBase64},
        {"QUJD=AAA", std::nullopt, notBase64},
        {"QUI=QUJD", std::nullopt, afterPadding},
        {"QQ==QQ==", std::nullopt, afterPadding},
        {"QUI=\n\nQ", std::nullopt, afterPadding},
        // "QUJ=" and "QR==" would decode to the same bytes as "QUI=" and "QQ==".
        {"QUJ=", std::nullopt, unusedBits},
        {"QUL=", std::nullopt, unusedBits},
        {"QR==", std::nullopt, unusedBits},
        {"QX==", std::nullopt, unusedBits},
        {"QUJDQUL=", std::nullopt, unusedBits},
        {"QU\fJD", std::nullopt, notBase64},
        {"QU-D", std::nullopt, notBase64},
        {"QU_D", std::nullopt, notBase64},
        {"QUJ\x80", std::nullopt, notBase64},
        {"QUJ", std::nullopt, partialQuantum},
        {"QUJDR", std::nullopt, partialQuantum},
        {"QUI", std::nullopt, partialQuantum},
        {"", std::nullopt, decodedToNothing},
        {" \r\n\t", std::nullopt, decodedToNothing},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.input);
        std::array<std::uint8_t, 16> output{};
        if (testCase.decoded) {
            std::size_t written =
                RSAPrivateKeyMaterialProbe::decodeBase64(platform::asBytes(testCase.input), output);
            EXPECT_EQ(platform::toString(ByteView(output.data(), written)), *testCase.decoded);
        } else {
            EXPECT_EQ(refusalOf([&] {
                          RSAPrivateKeyMaterialProbe::decodeBase64(
                              platform::asBytes(testCase.input), output);
                      }),
                      testCase.sentence);
        }
    }
    // Capacity counts the bytes a quantum yields, padding considered.
    std::array<std::uint8_t, 4> four{};
    EXPECT_EQ(RSAPrivateKeyMaterialProbe::decodeBase64(platform::asBytes("QUJDRA=="), four), 4u);
    EXPECT_EQ(refusalOf([&] {
                  RSAPrivateKeyMaterialProbe::decodeBase64(platform::asBytes("QUJDREU="), four);
              }),
              tooLarge);
}

TEST(RSAPrivateKeyMaterial, DecodedKeyOfExactlyTheScratchSizeFits) {
    // 4 (outer head) + 3 (version) + 15 (algorithm) + 4 (octet string head) + key.
    const std::size_t keyBytes = RSAPrivateKeyMaterial::scratchBytes - 26;
    Bytes key(keyBytes, 0xA5);
    Bytes info = privateKeyInfo(key);
    ASSERT_EQ(info.size(), RSAPrivateKeyMaterial::scratchBytes);
    std::size_t seen =
        RSAPrivateKeyMaterial::withPKCS1DER(platform::asBytes(pemOfDER(info)), [&](ByteView der) {
            EXPECT_EQ(Bytes(der.begin(), der.end()), key);
            return der.size();
        });
    EXPECT_EQ(seen, keyBytes);

    Bytes oneMore = privateKeyInfo(Bytes(keyBytes + 1, 0xA5));
    ASSERT_EQ(oneMore.size(), RSAPrivateKeyMaterial::scratchBytes + 1);
    EXPECT_EQ(refusalOfPEM(pemOfDER(oneMore)), tooLarge);
}

TEST(RSAPrivateKeyMaterial, DERFaults) {
    const Bytes key = {0x30, 0x03, 0x02, 0x01, 0x00};
    Bytes trailingGarbage = privateKeyInfo(key);
    trailingGarbage.push_back(0x00);
    Bytes shortOuter = privateKeyInfo(key);
    shortOuter[1] -= 1;  // the outer sequence ends one byte early
    // The key's octet string claims one byte more than the outer sequence holds.
    Bytes longKey = element(0x30, concat({versionZero, rsaAlgorithm, Bytes{0x04, 0x06}, key}));
    // The outer head claims five length bytes.
    Bytes fiveLengthBytes =
        concat({Bytes{0x30, 0x85, 0, 0, 0, 0, 24}, versionZero, rsaAlgorithm, element(0x04, key)});
    Bytes nonMinimal = concat({Bytes{0x30, 0x82, 0x00, 24}, Bytes{0x02, 0x81, 0x01, 0x00},
                               rsaAlgorithm, Bytes{0x04, 0x84, 0, 0, 0, 5}, key});
    nonMinimal[3] = static_cast<std::uint8_t>(nonMinimal.size() - 4);
    Bytes ecAlgorithm = element(0x30, {0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01, 0x06,
                                       0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07});
    struct Case {
        std::string name;
        Bytes der;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {"not a sequence", element(0x31, concat({versionZero, rsaAlgorithm, element(0x04, key)})),
         badShape},
        {"one byte", {0x30}, badShape},
        {"indefinite length", concat({Bytes{0x30, 0x80}, versionZero}), badLength},
        {"five length bytes", fiveLengthBytes, badLength},
        {"length bytes missing", {0x30, 0x82, 0x01}, badLength},
        {"outer declares more", concat({Bytes{0x30, 0x7F}, versionZero}), overrun},
        {"trailing garbage", trailingGarbage, trailing},
        {"outer ends before the data", shortOuter, trailing},
        {"inner element overruns the outer", longKey, overrun},
        {"version 1", privateKeyInfo(key, element(0x02, {0x01})), badVersion},
        {"version of two bytes", privateKeyInfo(key, element(0x02, {0x00, 0x00})), badVersion},
        {"version missing", element(0x30, concat({rsaAlgorithm, element(0x04, key)})), badShape},
        {"elliptic-curve algorithm", privateKeyInfo(key, versionZero, ecAlgorithm), notRSA},
        {"algorithm shorter than the identifier",
         privateKeyInfo(key, versionZero, element(0x30, {0x06, 0x09, 0x2A})), notRSA},
        {"empty key", privateKeyInfo({}), emptyKey},
        {"key not an octet string",
         element(0x30, concat({versionZero, rsaAlgorithm, element(0x03, key)})), badShape},
        {"nothing after the algorithm", element(0x30, concat({versionZero, rsaAlgorithm})),
         badShape},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(refusalOfPEM(pemOfDER(testCase.der)), testCase.sentence) << testCase.name;
    }
    // Non-minimal lengths are accepted, and elements after the key are ignored.
    EXPECT_EQ(derOf(pemOfDER(nonMinimal)), key);
    Bytes withAttributes = element(
        0x30, concat({versionZero, rsaAlgorithm, element(0x04, key), element(0xA0, {0x01})}));
    EXPECT_EQ(derOf(pemOfDER(withAttributes)), key);
}

TEST(RSAPrivateKeyMaterial, EllipticCurveKeyFromOpenSSLIsNotAnRSAKey) {
    auto key = testing::generateP256Key();
    std::string pem = testing::pkcs8PEM(key.get());
    ASSERT_EQ(pem.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    EXPECT_EQ(refusalOfPEM(pem), notRSA);
}

TEST(RSAPrivateKeyMaterial, BodyResultsAndErrorsPassThroughUnchanged) {
    Bytes info = privateKeyInfo({0x01, 0x02, 0x03});
    std::string pem = pemOfDER(info);
    int calls = 0;
    EXPECT_THROW(RSAPrivateKeyMaterial::withPKCS1DER(platform::asBytes(pem),
                                                     [&](ByteView) -> int {
                                                         ++calls;
                                                         throw std::logic_error("body");
                                                     }),
                 std::logic_error);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(refusalOf([&] {
                  RSAPrivateKeyMaterialProbe::withPKCS1DER(platform::asBytes(pem), [](ByteView) {
                      throw QuorvaneError::invalidInput("The body's own sentence.");
                  });
              }),
              "The body's own sentence.");
    RSAPrivateKeyMaterial::withPKCS1DER(platform::asBytes(pem), [&](ByteView der) {
        ++calls;
        EXPECT_EQ(der.size(), 3u);
    });
    EXPECT_EQ(calls, 2);
}

TEST(RSAPrivateKeyMaterial, Constants) {
    EXPECT_EQ(RSAPrivateKeyMaterial::pkcs8Begin.size(), 27u);
    EXPECT_EQ(RSAPrivateKeyMaterial::pkcs8End.size(), 25u);
    EXPECT_EQ(RSAPrivateKeyMaterial::refusedArmour[0].size(), 31u);
    EXPECT_EQ(RSAPrivateKeyMaterial::refusedArmour[1].size(), 37u);
    const auto& values = RSAPrivateKeyMaterial::base64Values();
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t valid = 0;
    for (std::size_t byte = 0; byte < 256; ++byte) {
        auto position = alphabet.find(static_cast<char>(byte));
        EXPECT_EQ(values[byte], position == std::string::npos ? 255 : position) << byte;
        valid += values[byte] != 255 ? 1 : 0;
    }
    EXPECT_EQ(valid, 64u);
}

}  // namespace rsa_private_key_material_tests
}  // namespace quorvane
