#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane::platform {
namespace crypto_tests {

using namespace crypto;

Bytes unhex(std::string_view text) {
    auto bytes = fromHex(text);
    EXPECT_TRUE(bytes.has_value()) << "bad hex in test: " << text;
    return bytes.value_or(Bytes{});
}

Bytes filled(std::uint8_t byte, std::size_t count) {
    return Bytes(count, byte);
}

Bytes concat(std::initializer_list<ByteView> parts) {
    Bytes out;
    for (ByteView part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// --- Hashes and MACs -------------------------------------------------------

TEST(CryptoHash, SHA256KnownAnswers) {
    struct Case {
        std::string input;
        std::string digest;
    };
    const std::vector<Case> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(sha256Hex(c.input), c.digest);
        EXPECT_EQ(sha256Hex(asBytes(c.input)), c.digest);
        EXPECT_EQ(hex(sha256(c.input)), c.digest);
        EXPECT_EQ(hex(sha256ByOpenSSL(asBytes(c.input))), c.digest);
    }
    // Past a mebibyte, where the metadata store takes OpenSSL's: the same digest as
    // libsodium's for every length around the store's boundary.
    std::string large(3 << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    for (const std::size_t length :
         {std::size_t{1} << 20, (std::size_t{1} << 20) + 1, large.size()}) {
        SCOPED_TRACE(length);
        const auto bytes = asBytes(std::string_view(large).substr(0, length));
        EXPECT_EQ(sha256ByOpenSSL(bytes), sha256(bytes));
    }
}

TEST(CryptoHash, BLAKE2b256KnownAnswers) {
    struct Case {
        std::string input;
        std::string digest;
    };
    const std::vector<Case> cases = {
        {"", "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
        {"abc", "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"},
        {"The quick brown fox jumps over the lazy dog",
         "01718cec35cd3d796dd00020e0bfecb473ad23457d063b75eff29c0ffa2e58a9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(hex(blake2b256(asBytes(c.input))), c.digest);
    }
}

TEST(CryptoHash, IncrementalMatchesOneShot) {
    // One million 'a' fed in 1000-byte pieces: the FIPS 180-2 long-message vector.
    SHA256 million;
    const std::string piece(1000, 'a');
    for (int i = 0; i < 1000; ++i) {
        million.update(asBytes(piece));
    }
    EXPECT_EQ(hex(million.finish()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

    SHA256 pieces;
    pieces.update(asBytes("a"));
    pieces.update({});
    pieces.update(asBytes("bc"));
    EXPECT_EQ(pieces.finish(), sha256("abc"));
}

TEST(CryptoHMAC, RFC4231Vectors) {
    struct Case {
        const char* name;
        Bytes key;
        std::string message;
        std::string mac;
    };
    const std::vector<Case> cases = {
        {"1", filled(0x0b, 20), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"2", toBytes("Jefe"), "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"6 (key longer than a block)", filled(0xaa, 131),
         "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"7 (key and data longer than a block)", filled(0xaa, 131),
         "This is a test using a larger than block-size key and a larger than block-size data. "
         "The key needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(hmacSHA256(c.key, asBytes(c.message))), c.mac);
    }
}

TEST(CryptoConstantTimeEqual, ComparesContentAndLength) {
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"", "", true},
        {"secret", "secret", true},
        {"secret", "secreT", false},
        {"Secret", "secret", false},
        {"secret", "secret!", false},
        {"", "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(constantTimeEqual(asBytes(c.a), asBytes(c.b)), c.equal);
        EXPECT_EQ(constantTimeEqual(asBytes(c.b), asBytes(c.a)), c.equal);
    }
}

// --- Random bytes and encodings --------------------------------------------

TEST(CryptoRandom, FillsTheRequestedCount) {
    EXPECT_TRUE(randomBytes(0, "unused").empty());
    Bytes first = randomBytes(32, "unused");
    Bytes second = randomBytes(32, "unused");
    EXPECT_EQ(first.size(), 32u);
    EXPECT_NE(first, second);

    std::array<std::uint8_t, 64> buffer{};
    randomBytes(buffer, "unused");
    EXPECT_NE(buffer, (std::array<std::uint8_t, 64>{}));
}

TEST(CryptoHex, EncodesLowerAndDecodesEitherCase) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) {
        all[i] = static_cast<std::uint8_t>(i);
    }
    std::string text = hex(all);
    EXPECT_EQ(text.substr(0, 8), "00010203");
    EXPECT_EQ(text.substr(text.size() - 8), "fcfdfeff");
    EXPECT_EQ(fromHex(text), all);
    EXPECT_EQ(fromHex("DEADbeef"), (Bytes{0xde, 0xad, 0xbe, 0xef}));
    EXPECT_EQ(fromHex(""), Bytes{});

    for (std::string_view bad : {"abc", "0g", "g0", " 0", "0x00", "+1"}) {
        EXPECT_FALSE(fromHex(bad).has_value()) << bad;
    }
}

TEST(CryptoBase64, RFC4648Vectors) {
    struct Case {
        std::string plain;
        std::string standard;
        std::string url;
    };
    const std::vector<Case> cases = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        // The two alphabets differ only in the last two symbols.
        {"\xfb\xff\xbf", "+/+/", "-_-_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(base64Encode(asBytes(c.plain)), c.standard);
        EXPECT_EQ(base64Decode(c.standard), toBytes(c.plain));
        EXPECT_EQ(base64URLEncode(asBytes(c.plain)), c.url);
        EXPECT_EQ(base64URLDecode(c.url), toBytes(c.plain));
    }
}

TEST(CryptoBase64, LargeInputsRoundTrip) {
    Bytes data = randomBytes(100'003, "unused");
    std::string standard = base64Encode(data);
    EXPECT_EQ(standard.size(), (data.size() + 2) / 3 * 4);
    EXPECT_EQ(base64Decode(standard), data);
    EXPECT_EQ(base64URLDecode(base64URLEncode(data)), data);
}

TEST(CryptoBase64, StandardDecoderIsStrict) {
    const std::vector<std::string> refused = {
        "Zg",                     // missing padding
        "Zg=",                    // length not a multiple of four
        "Zm9vY",                  // truncated
        "Zm9vYmFy=",              // one symbol too many
        "Zg===",                  // excess padding
        "Z===",                   // padding where a data symbol must be
        "====",                   // padding only
        "Zg==Zg==",               // padding in the middle
        "=Zm9",                   // padding at the start
        "Zm9vYmFy====",           // a whole quantum of padding
        "Zm9v\n",                 // trailing line feed
        "Zm9v Zm9v",              // inner space
        " Zm9",                   // leading space
        "Zm9v\r\nYmFy",           // line break
        "Zm9-",                   // URL-safe symbol
        "Zm9_",                   // URL-safe symbol
        "Zm9*",                   // outside both alphabets
        std::string("Zm9\0", 4),  // NUL byte
        "Zh==",                   // unused bits of the last symbol not zero
        "Zm9=",                   // unused bits of the last symbol not zero
    };
    for (const auto& text : refused) {
        EXPECT_FALSE(base64Decode(text).has_value()) << '"' << text << '"';
    }
}

TEST(CryptoBase64, URLDecoderIsStrict) {
    const std::vector<std::string> refused = {
        "Zg==",    // padding
        "Zm8=",    // padding
        "Z",       // one symbol: 1 mod 4
        "Zm9vY",   // five symbols: 1 mod 4
        "Zm9+",    // standard-alphabet symbol
        "Zm9/",    // standard-alphabet symbol
        "Zm9v\n",  // whitespace
        "Zm 9",    // whitespace
        "Zh",      // unused bits not zero
        "Zm9",     // unused bits not zero
    };
    for (const auto& text : refused) {
        EXPECT_FALSE(base64URLDecode(text).has_value()) << '"' << text << '"';
    }
}

// Peers write base64url with or without padding and in either alphabet; what is not
// base64 of any kind is still refused.
TEST(CryptoBase64, LenientURLDecoderTakesEitherAlphabetAndOptionalPadding) {
    const Bytes fb_ff = {0xFB, 0xFF};
    for (const std::string text : {"-_8", "+/8", "-_8=", "+/8="}) {
        EXPECT_EQ(base64URLDecodeLenient(text), fb_ff) << text;
    }
    EXPECT_EQ(base64URLDecodeLenient(""), Bytes{});
    for (const std::string text : {"Z", "Zm9vY", "Zm9v\n", "Zm 9", "Zh", "Zm9*", "Zg==="}) {
        EXPECT_FALSE(base64URLDecodeLenient(text).has_value()) << '"' << text << '"';
    }
}

// --- Ed25519 ---------------------------------------------------------------

TEST(CryptoEd25519, RFC8032Vectors) {
    struct Case {
        const char* name;
        std::string seed;
        std::string publicKey;
        std::string message;
        std::string signature;
    };
    const std::vector<Case> cases = {
        {"test 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701"
         "cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"test 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d"
         "0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pair = ed25519FromSeed(unhex(c.seed));
        ASSERT_TRUE(pair.has_value());
        EXPECT_EQ(hex(pair->seed.view()), c.seed);
        EXPECT_EQ(hex(pair->publicKey), c.publicKey);
        Bytes message = unhex(c.message);
        Bytes signature = ed25519Sign(*pair, message);
        EXPECT_EQ(hex(signature), c.signature);
        EXPECT_TRUE(ed25519Verify(pair->publicKey, message, signature));

        Bytes otherMessage = concat({message, Bytes{0x00}});
        EXPECT_FALSE(ed25519Verify(pair->publicKey, otherMessage, signature));
        Bytes tampered = signature;
        tampered[10] ^= 0x01;
        EXPECT_FALSE(ed25519Verify(pair->publicKey, message, tampered));
    }
}

TEST(CryptoEd25519, GeneratedKeysSignAndVerify) {
    Ed25519KeyPair first = ed25519Generate();
    Ed25519KeyPair second = ed25519Generate();
    EXPECT_EQ(first.seed.size(), 32u);
    EXPECT_EQ(first.publicKey.size(), 32u);
    EXPECT_NE(first.publicKey, second.publicKey);

    Bytes message = toBytes("approve request 42");
    Bytes signature = ed25519Sign(first, message);
    EXPECT_EQ(signature.size(), 64u);
    EXPECT_TRUE(ed25519Verify(first.publicKey, message, signature));
    EXPECT_FALSE(ed25519Verify(second.publicKey, message, signature));
    // The stored seed reproduces the same public key.
    EXPECT_EQ(ed25519FromSeed(first.seed.view())->publicKey, first.publicKey);
}

TEST(CryptoEd25519, WrongSizesAreRefused) {
    for (std::size_t size : {0u, 31u, 33u, 64u}) {
        EXPECT_FALSE(ed25519FromSeed(filled(7, size)).has_value()) << size;
    }
    Ed25519KeyPair pair = ed25519Generate();
    Bytes message = toBytes("m");
    Bytes signature = ed25519Sign(pair, message);
    Bytes shortKey(pair.publicKey.begin(), pair.publicKey.end() - 1);
    Bytes longKey = concat({pair.publicKey, Bytes{0}});
    Bytes shortSignature(signature.begin(), signature.end() - 1);
    Bytes longSignature = concat({signature, Bytes{0}});
    EXPECT_FALSE(ed25519Verify(shortKey, message, signature));
    EXPECT_FALSE(ed25519Verify(longKey, message, signature));
    EXPECT_FALSE(ed25519Verify(pair.publicKey, message, shortSignature));
    EXPECT_FALSE(ed25519Verify(pair.publicKey, message, longSignature));
    EXPECT_FALSE(ed25519Verify({}, message, {}));

    Ed25519KeyPair broken{SecureBytes(filled(1, 31)), pair.publicKey};
    EXPECT_THROW(ed25519Sign(broken, message), CryptoError);
}

// --- AES-256-GCM -----------------------------------------------------------

TEST(CryptoAESGCM, KnownAnswers) {
    // The published known-answer cases 13, 14 and 16 of AES-GCM (McGrew and Viega).
    struct Case {
        const char* name;
        std::string key;
        std::string nonce;
        std::string plaintext;
        std::string aad;
        std::string ciphertextAndTag;
    };
    const std::string key16 = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
    const std::vector<Case> cases = {
        {"13: empty", std::string(64, '0'), std::string(24, '0'), "", "",
         "530f8afbc74536b9a963b4f1c4cb738b"},
        {"14: one zero block", std::string(64, '0'), std::string(24, '0'), std::string(32, '0'), "",
         "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
        {"16: partial block and AAD", key16, "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e24"
         "49a6b525b16aedf5aa0de657ba637b39",
         "feedfacedeadbeeffeedfacedeadbeefabaddad2",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10"
         "56828838c5f61e6393ba7a0abcc9f66276fc6ece0f4e1768cddf8853bb2d551b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes key = unhex(c.key);
        Bytes box = aesGCMSeal(key, unhex(c.nonce), unhex(c.plaintext), unhex(c.aad));
        EXPECT_EQ(hex(box), c.nonce + c.ciphertextAndTag);
        EXPECT_EQ(aesGCMOpen(key, box, unhex(c.aad)), unhex(c.plaintext));
    }
}

TEST(CryptoAESGCM, RandomNonceRoundTrip) {
    Bytes key = randomBytes(32, "unused");
    for (std::size_t size : {0u, 1u, 16u, 1000u}) {
        SCOPED_TRACE(size);
        Bytes plaintext = randomBytes(size, "unused");
        Bytes aad = toBytes("item:1");
        Bytes first = aesGCMSeal(key, plaintext, aad);
        Bytes second = aesGCMSeal(key, plaintext, aad);
        EXPECT_EQ(first.size(), aesGCMNonceSize + size + aesGCMTagSize);
        EXPECT_NE(Bytes(first.begin(), first.begin() + 12),
                  Bytes(second.begin(), second.begin() + 12));
        EXPECT_EQ(aesGCMOpen(key, first, aad), plaintext);
        EXPECT_EQ(aesGCMOpen(key, second, aad), plaintext);
    }
}

TEST(CryptoAESGCM, AnyChangeFailsAuthentication) {
    Bytes key = randomBytes(32, "unused");
    Bytes aad = toBytes("header");
    Bytes box = aesGCMSeal(key, toBytes("hello"), aad);
    ASSERT_TRUE(aesGCMOpen(key, box, aad).has_value());

    // Every byte of nonce, ciphertext and tag is covered.
    for (std::size_t i = 0; i < box.size(); ++i) {
        Bytes tampered = box;
        tampered[i] ^= 0x80;
        EXPECT_FALSE(aesGCMOpen(key, tampered, aad).has_value()) << "byte " << i;
    }
    for (std::size_t i = 0; i < aad.size(); ++i) {
        Bytes otherAAD = aad;
        otherAAD[i] ^= 0x01;
        EXPECT_FALSE(aesGCMOpen(key, box, otherAAD).has_value()) << "aad byte " << i;
    }
    EXPECT_FALSE(aesGCMOpen(key, box, {}).has_value());
    EXPECT_FALSE(aesGCMOpen(key, box, concat({aad, Bytes{0}})).has_value());

    Bytes otherKey = key;
    otherKey[0] ^= 0x01;
    EXPECT_FALSE(aesGCMOpen(otherKey, box, aad).has_value());

    // Truncated and extended boxes.
    for (std::size_t size : {0u, 1u, 11u, 12u, 27u, 28u, 32u}) {
        Bytes truncated(box.begin(), box.begin() + size);
        EXPECT_FALSE(aesGCMOpen(key, truncated, aad).has_value()) << "size " << size;
    }
    EXPECT_FALSE(aesGCMOpen(key, concat({box, Bytes{0}}), aad).has_value());
}

TEST(CryptoAESGCM, WrongKeyAndNonceSizes) {
    Bytes nonce(aesGCMNonceSize);
    Bytes plaintext = toBytes("x");
    Bytes box = aesGCMSeal(filled(1, 32), plaintext, {});
    for (std::size_t size : {0u, 16u, 31u, 33u}) {
        SCOPED_TRACE(size);
        EXPECT_THROW(aesGCMSeal(filled(1, size), plaintext, {}), CryptoError);
        EXPECT_THROW(aesGCMSeal(filled(1, size), nonce, plaintext, {}), CryptoError);
        EXPECT_FALSE(aesGCMOpen(filled(1, size), box, {}).has_value());
    }
    for (std::size_t size : {0u, 11u, 13u, 16u}) {
        EXPECT_THROW(aesGCMSeal(filled(1, 32), Bytes(size), plaintext, {}), CryptoError) << size;
    }
}

// --- P-256 -----------------------------------------------------------------

const std::string p256N = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
const std::string p256GX = "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296";
const std::string p256GY = "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";
const std::string p256P = "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";

P256PrivateKey scalarKey(std::string_view scalarHex) {
    auto key = p256FromScalar(unhex(scalarHex));
    EXPECT_TRUE(key.has_value()) << scalarHex;
    return key ? std::move(*key) : p256Generate();
}

// Public keys that are not valid uncompressed points on the curve.
std::vector<std::pair<std::string, Bytes>> invalidP256Points() {
    Bytes generator = unhex("04" + p256GX + p256GY);
    Bytes offCurve = generator;
    offCurve.back() ^= 0x01;
    Bytes compressedPrefix = generator;
    compressedPrefix[0] = 0x02;
    Bytes hybridPrefix = generator;
    hybridPrefix[0] = 0x07;
    return {
        {"empty", {}},
        {"prefix only", {0x04}},
        {"coordinates without prefix", Bytes(generator.begin() + 1, generator.end())},
        {"compressed form", unhex("03" + p256GX)},
        {"compressed prefix on 65 bytes", compressedPrefix},
        {"hybrid prefix", hybridPrefix},
        {"off the curve", offCurve},
        {"all zero coordinates", concat({Bytes{0x04}, Bytes(64)})},
        {"x equal to the field prime", unhex("04" + p256P + p256GY)},
        {"one byte too many", concat({generator, Bytes{0}})},
    };
}

TEST(CryptoP256, ScalarMustBeInRange) {
    struct Case {
        const char* name;
        Bytes scalar;
        bool accepted;
    };
    Bytes nPlusOne = unhex(p256N);
    nPlusOne.back() += 1;
    Bytes nMinusOne = unhex(p256N);
    nMinusOne.back() -= 1;
    const std::vector<Case> cases = {
        {"zero", Bytes(32), false},
        {"one", concat({Bytes(31), Bytes{1}}), true},
        {"n - 1", nMinusOne, true},
        {"n", unhex(p256N), false},
        {"n + 1", nPlusOne, false},
        {"all ones", filled(0xff, 32), false},
        {"31 bytes", filled(0x01, 31), false},
        {"33 bytes", concat({Bytes{0}, Bytes(31), Bytes{1}}), false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = p256FromScalar(c.scalar);
        ASSERT_EQ(key.has_value(), c.accepted);
        if (key) {
            EXPECT_EQ(Bytes(key->scalar.view().begin(), key->scalar.view().end()), c.scalar);
        }
    }
    P256PrivateKey generated = p256Generate();
    EXPECT_TRUE(p256FromScalar(generated.scalar.view()).has_value());
}

TEST(CryptoP256, PublicKeyKnownAnswers) {
    struct Case {
        const char* name;
        std::string scalar;
        std::string point;
    };
    const std::vector<Case> cases = {
        {"1·G", std::string(63, '0') + "1", "04" + p256GX + p256GY},
        {"2·G", std::string(63, '0') + "2",
         "047cf27b188d034f7e8a52380304b51ac3c08969e277f21b35a60b48fc47669978"
         "07775510db8ed040293d9ac69f7430dbba7dade63ce982299e04b79d227873d1"},
        {"RFC 6979 A.2.5 key", "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721",
         "0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
         "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(p256PublicKey(scalarKey(c.scalar))), c.point);
    }
}

TEST(CryptoP256, SignaturesVerify) {
    // RFC 6979 A.2.5, SHA-256, message "sample": any valid ECDSA signature
    // verifies, whatever nonce produced it.
    const Bytes rfcPublic = unhex(
        "0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
        "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299");
    const Bytes rfcSignature = unhex(
        "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
        "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8");
    EXPECT_TRUE(p256Verify(rfcPublic, asBytes("sample"), rfcSignature));
    EXPECT_FALSE(p256Verify(rfcPublic, asBytes("samplf"), rfcSignature));

    P256PrivateKey key = p256Generate();
    Bytes publicKey = p256PublicKey(key);
    ASSERT_EQ(publicKey.size(), 65u);
    EXPECT_EQ(publicKey[0], 0x04);
    for (std::string_view message : {"", "approve", "a longer message to be hashed first"}) {
        SCOPED_TRACE(message);
        Bytes signature = p256Sign(key, asBytes(message));
        ASSERT_EQ(signature.size(), 64u);
        EXPECT_TRUE(p256Verify(publicKey, asBytes(message), signature));
        EXPECT_FALSE(p256Verify(publicKey, asBytes(std::string(message) + "!"), signature));
        for (std::size_t i : {0u, 31u, 32u, 63u}) {
            Bytes tampered = signature;
            tampered[i] ^= 0x01;
            EXPECT_FALSE(p256Verify(publicKey, asBytes(message), tampered)) << "byte " << i;
        }
        EXPECT_FALSE(p256Verify(p256PublicKey(p256Generate()), asBytes(message), signature));
    }
}

TEST(CryptoP256, MalformedVerifyInputsAreFalse) {
    Bytes message = toBytes("m");
    P256PrivateKey key = p256Generate();
    Bytes publicKey = p256PublicKey(key);
    Bytes signature = p256Sign(key, message);

    for (const auto& [name, point] : invalidP256Points()) {
        EXPECT_FALSE(p256Verify(point, message, signature)) << name;
    }
    const Bytes n = unhex(p256N);
    const Bytes r(signature.begin(), signature.begin() + 32);
    const Bytes s(signature.begin() + 32, signature.end());
    const std::vector<std::pair<std::string, Bytes>> signatures = {
        {"empty", {}},
        {"63 bytes", Bytes(signature.begin(), signature.end() - 1)},
        {"65 bytes", concat({signature, Bytes{0}})},
        {"DER-sized", Bytes(72, 0x30)},
        {"r zero", concat({Bytes(32), s})},
        {"s zero", concat({r, Bytes(32)})},
        {"r equal to n", concat({n, s})},
        {"s equal to n", concat({r, n})},
        {"all ones", filled(0xff, 64)},
    };
    for (const auto& [name, bad] : signatures) {
        EXPECT_FALSE(p256Verify(publicKey, message, bad)) << name;
    }
}

TEST(CryptoP256, KeyAgreement) {
    P256PrivateKey alice = p256Generate();
    P256PrivateKey bob = p256Generate();
    auto aliceSecret = p256SharedSecret(alice, p256PublicKey(bob));
    auto bobSecret = p256SharedSecret(bob, p256PublicKey(alice));
    ASSERT_TRUE(aliceSecret.has_value());
    ASSERT_TRUE(bobSecret.has_value());
    EXPECT_EQ(aliceSecret->size(), 32u);
    EXPECT_TRUE(constantTimeEqual(aliceSecret->view(), bobSecret->view()));

    auto withCarol = p256SharedSecret(alice, p256PublicKey(p256Generate()));
    ASSERT_TRUE(withCarol.has_value());
    EXPECT_FALSE(constantTimeEqual(aliceSecret->view(), withCarol->view()));

    // Agreement with the base point gives the X coordinate of one's own public key.
    Bytes alicePublic = p256PublicKey(alice);
    auto withGenerator = p256SharedSecret(alice, unhex("04" + p256GX + p256GY));
    ASSERT_TRUE(withGenerator.has_value());
    EXPECT_EQ(hex(withGenerator->view()), hex(ByteView(alicePublic).subspan(1, 32)));
}

TEST(CryptoP256, KeyAgreementRefusesInvalidPoints) {
    P256PrivateKey key = p256Generate();
    for (const auto& [name, point] : invalidP256Points()) {
        EXPECT_FALSE(p256SharedSecret(key, point).has_value()) << name;
    }
}

TEST(CryptoP256, MalformedPrivateKeysThrow) {
    Bytes peer = p256PublicKey(p256Generate());
    std::vector<std::pair<std::string, P256PrivateKey>> keys;
    keys.emplace_back("empty", P256PrivateKey{});
    keys.emplace_back("31 bytes", P256PrivateKey{SecureBytes(filled(1, 31))});
    keys.emplace_back("zero", P256PrivateKey{SecureBytes(Bytes(32))});
    keys.emplace_back("n", P256PrivateKey{SecureBytes(unhex(p256N))});
    for (const auto& [name, key] : keys) {
        SCOPED_TRACE(name);
        EXPECT_THROW(p256PublicKey(key), CryptoError);
        EXPECT_THROW(p256Sign(key, asBytes("m")), CryptoError);
        EXPECT_THROW(p256SharedSecret(key, peer), CryptoError);
    }
}

// --- HKDF-SHA256 -----------------------------------------------------------

TEST(CryptoHKDF, RFC5869Vectors) {
    struct Case {
        const char* name;
        Bytes inputKey;
        std::string salt;
        std::string info;
        std::size_t length;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"test case 1", filled(0x0b, 22), "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9", 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"test case 3 (empty salt and info)", filled(0x0b, 22), "", "", 42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SecureBytes output = hkdfSHA256(c.inputKey, unhex(c.salt), unhex(c.info), c.length);
        EXPECT_EQ(hex(output.view()), c.output);
    }
}

// The expand step written out with HMAC, for inputs the published vectors miss.
Bytes referenceHKDF(ByteView inputKey, ByteView salt, ByteView info, std::size_t length) {
    Digest256 pseudoRandomKey = hmacSHA256(salt, inputKey);
    Bytes output;
    Bytes previous;
    for (std::uint8_t counter = 1; output.size() < length; ++counter) {
        Bytes block = concat({previous, info, Bytes{counter}});
        Digest256 t = hmacSHA256(pseudoRandomKey, block);
        previous.assign(t.begin(), t.end());
        output.insert(output.end(), t.begin(), t.end());
    }
    output.resize(length);
    return output;
}

TEST(CryptoHKDF, LengthsAndUnusualInputs) {
    Bytes inputKey = toBytes("input key material");
    Bytes salt = toBytes("salt");
    struct Case {
        const char* name;
        Bytes inputKey;
        Bytes info;
        std::size_t length;
    };
    const std::vector<Case> cases = {
        {"one byte", inputKey, toBytes("info"), 1},
        {"maximum length", inputKey, toBytes("info"), 255 * 32},
        {"empty input key", {}, toBytes("info"), 32},
        {"long info", inputKey, filled(0x5a, 3000), 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SecureBytes output = hkdfSHA256(c.inputKey, salt, c.info, c.length);
        EXPECT_EQ(hex(output.view()), hex(referenceHKDF(c.inputKey, salt, c.info, c.length)));
    }
    EXPECT_TRUE(hkdfSHA256(inputKey, salt, {}, 0).empty());
    EXPECT_THROW(hkdfSHA256(inputKey, salt, {}, 255 * 32 + 1), CryptoError);
}

// --- RSA -------------------------------------------------------------------

struct PKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;

Bytes privateKeyDER(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    int length = i2d_PrivateKey(key, &der);
    EXPECT_GT(length, 0);
    Bytes out(der, der + std::max(length, 0));
    OPENSSL_clear_free(der, static_cast<std::size_t>(std::max(length, 0)));
    return out;
}

class CryptoRSA : public ::testing::Test {
  protected:
    // One 2048-bit key for the whole suite: generating it is the slow part.
    static void SetUpTestSuite() {
        key_.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(2048)));
        ASSERT_NE(key_, nullptr);
        der_ = privateKeyDER(key_.get());
        // RSAPrivateKey: SEQUENCE { INTEGER 0, INTEGER modulus, ... }, not a PKCS#8 wrapper.
        ASSERT_GT(der_.size(), 8u);
        ASSERT_EQ(Bytes(der_.begin() + 4, der_.begin() + 8), (Bytes{0x02, 0x01, 0x00, 0x02}));
    }
    static void TearDownTestSuite() {
        key_.reset();
        der_.clear();
    }

    static inline PKey key_;
    static inline Bytes der_;
};

TEST_F(CryptoRSA, SignatureVerifiesWithOpenSSL) {
    const Bytes message = toBytes("header.claims");
    Bytes signature = rsaSignSHA256(der_, message);
    ASSERT_EQ(signature.size(), 256u);
    // PKCS#1 v1.5 is deterministic.
    EXPECT_EQ(rsaSignSHA256(der_, message), signature);

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    ASSERT_EQ(EVP_DigestVerifyInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr,
                                      key_.get(), nullptr),
              1);
    EXPECT_EQ(EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                               message.size()),
              1);
}

TEST_F(CryptoRSA, PublicKeyExportAndVerify) {
    Bytes publicDER = rsaPublicKeyDER(der_);
    unsigned char* expected = nullptr;
    int expectedLength = i2d_PublicKey(key_.get(), &expected);
    ASSERT_GT(expectedLength, 0);
    EXPECT_EQ(publicDER, Bytes(expected, expected + expectedLength));
    // RSAPublicKey: SEQUENCE { INTEGER modulus, INTEGER exponent }.
    ASSERT_GT(publicDER.size(), 5u);
    EXPECT_EQ(publicDER[0], 0x30);
    EXPECT_EQ(publicDER[4], 0x02);
    OPENSSL_free(expected);

    const Bytes message = toBytes("header.claims");
    Bytes signature = rsaSignSHA256(der_, message);
    EXPECT_TRUE(rsaVerifySHA256(publicDER, message, signature));
    EXPECT_TRUE(rsaVerifySHA256(publicDER, {}, rsaSignSHA256(der_, {})));

    Bytes tampered = signature;
    tampered[100] ^= 0x01;
    EXPECT_FALSE(rsaVerifySHA256(publicDER, message, tampered));
    EXPECT_FALSE(rsaVerifySHA256(publicDER, toBytes("header.claimz"), signature));
    EXPECT_FALSE(rsaVerifySHA256(publicDER, message, {}));
    EXPECT_FALSE(
        rsaVerifySHA256(publicDER, message, Bytes(signature.begin(), signature.end() - 1)));
    // Only a PKCS#1 public key, exactly, is a verification key.
    EXPECT_FALSE(rsaVerifySHA256(der_, message, signature));
    EXPECT_FALSE(rsaVerifySHA256(concat({publicDER, Bytes{0}}), message, signature));
    EXPECT_FALSE(
        rsaVerifySHA256(Bytes(publicDER.begin(), publicDER.end() - 1), message, signature));
    EXPECT_FALSE(rsaVerifySHA256({}, message, signature));
    unsigned char* spki = nullptr;
    int spkiLength = i2d_PUBKEY(key_.get(), &spki);
    ASSERT_GT(spkiLength, 0);
    Bytes spkiDER(spki, spki + spkiLength);
    OPENSSL_free(spki);
    EXPECT_FALSE(rsaVerifySHA256(spkiDER, message, signature));
}

TEST_F(CryptoRSA, MalformedPrivateKeysAreRefused) {
    PKey ecKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    ASSERT_NE(ecKey, nullptr);
    unsigned char* pkcs8 = nullptr;
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(
        EVP_PKEY2PKCS8(key_.get()), &PKCS8_PRIV_KEY_INFO_free);
    ASSERT_NE(info, nullptr);
    int infoLength = i2d_PKCS8_PRIV_KEY_INFO(info.get(), &pkcs8);
    ASSERT_GT(infoLength, 0);
    Bytes pkcs8DER(pkcs8, pkcs8 + infoLength);
    OPENSSL_clear_free(pkcs8, static_cast<std::size_t>(infoLength));

    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"empty", {}},
        {"truncated", Bytes(der_.begin(), der_.end() - 1)},
        {"half", Bytes(der_.begin(), der_.begin() + der_.size() / 2)},
        {"trailing byte", concat({der_, Bytes{0}})},
        {"two keys", concat({der_, der_})},
        {"an EC private key", privateKeyDER(ecKey.get())},
        {"PKCS#8 wrapping", pkcs8DER},
        {"a public key", rsaPublicKeyDER(der_)},
        {"not DER", toBytes("-----BEGIN RSA PRIVATE KEY-----")},
    };
    std::string firstMessage;
    for (const auto& [name, der] : cases) {
        SCOPED_TRACE(name);
        for (int operation = 0; operation < 2; ++operation) {
            try {
                if (operation == 0) {
                    rsaSignSHA256(der, asBytes("m"));
                } else {
                    rsaPublicKeyDER(der);
                }
                ADD_FAILURE() << "accepted";
            } catch (const CryptoError& error) {
                // One fixed text, never the key's bytes.
                if (firstMessage.empty()) {
                    firstMessage = error.what();
                }
                EXPECT_EQ(error.what(), firstMessage);
            }
        }
    }
    EXPECT_FALSE(firstMessage.empty());
}

}  // namespace crypto_tests
}  // namespace quorvane::platform
