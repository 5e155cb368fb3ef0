#include "QuorvaneCore/foundation/CanonicalDigest.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {
namespace canonical_digest_tests {

using List = std::vector<std::string>;
using platform::Bytes;

Bytes fromHex(std::string_view text) {
    return platform::crypto::fromHex(text).value();
}

TEST(CanonicalDigest, WorkedExamples) {
    struct Case {
        List list;
        std::string encoded;
        std::string digest;
    };
    const std::vector<Case> cases = {
        {{"a", "bc"},
         "313a61323a6263",
         "5310a58788781ab25d5ad7c3f85035824b4eb7bdfa394e0ac2186271472b5492"},
        {{}, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {{""}, "303a", "ba768b331fd86cec803be04e56ab2b3d4c0e98ef4ee4fcd4e72ad7cce61a1d1f"},
        {{"\xC3\xA9"},
         "323ac3a9",
         "2f23c71856587c2a6ffdb64f0e11e9940b35da318947308f6a02ee01898e6107"},
        {{"0123456789"},
         "31303a30313233343536373839",
         "77c73549a03aabc30f5c6a2d54311767fd63339b6e51de76f0c4307a5379eca3"},
        {{"ab"}, "323a6162", "d1ab1a7fbf5a9552f2d01c956d30855b34ed7335751d363bd6d45a01777c0811"},
        {{"a", "b"},
         "313a61313a62",
         "facdde7abf1eac5b301273ab2e282f79bab0100f058833a7b8bdf9f80741e149"},
        {{"1:a"}, "333a313a61", "4b35c71453118b7b3afa8fd95e3df93ca7ded3f59be928c1bdd84901d73099c3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded);
        auto encoded = CanonicalDigest::encode(c.list);
        EXPECT_EQ(encoded, fromHex(c.encoded));
        EXPECT_EQ(CanonicalDigest::hex(c.list), c.digest);
        EXPECT_EQ(CanonicalDigest::decode(encoded), c.list);
    }
}

// The keyed code over the same framing: reference values from an independent HMAC-SHA-256
// over the encoded bytes, so a code over the bare concatenation, or under another key, fails.
TEST(CanonicalDigest, CodeIsTheKeyedHashOfTheEncoding) {
    Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(i);
    }
    struct Case {
        List list;
        std::string code;
    };
    const std::vector<Case> cases = {
        {{"a", "bc"}, "8050bda2077373f7984d76b1bfa6afade57060b49da3d65286c45bb969d2bcd5"},
        {{"ab", "c"}, "af0943cb5ef8d181e5c3f4c6b3ed71ebd214e7a6eb55a0c8870b59670f6b7371"},
        {{}, "d38b42096d80f45f826b44a9d5607de72496a415d3f4a1a8c88e3bb9da8dc1cb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CanonicalDigest::code(key, c.list), c.code);
    }
    EXPECT_EQ(CanonicalDigest::code(platform::asBytes(std::string_view("other-key")), {"ab", "c"}),
              "1d9801118588d08432ebaff1e9ced7e76dd317528b66ddcd1d80526cf2e9cb78");
}

TEST(CanonicalDigest, RoundTripsAwkwardElements) {
    const List list = {
        "", "::", "12:", std::string("nul\0inside", 10), "cafe\xCC\x81", std::string(1000, '9'),
        ""};
    EXPECT_EQ(CanonicalDigest::decode(CanonicalDigest::encode(list)), list);
    EXPECT_NE(CanonicalDigest::hex({"caf\xC3\xA9"}), CanonicalDigest::hex({"cafe\xCC\x81"}));
}

TEST(CanonicalDigest, DecodeAcceptsNonCanonicalLengths) {
    auto leadingZero = CanonicalDigest::decode(fromHex("30313a61"));  // 01:a
    ASSERT_EQ(leadingZero, List{"a"});
    EXPECT_NE(CanonicalDigest::encode(*leadingZero), fromHex("30313a61"));
    EXPECT_EQ(CanonicalDigest::encode(*leadingZero), fromHex("313a61"));

    // Nineteen digits whose value fits is the longest field read.
    EXPECT_EQ(CanonicalDigest::decode(platform::asBytes(std::string(18, '0') + "1:a")), List{"a"});
}

TEST(CanonicalDigest, DecodeRefusesMalformedInput) {
    const std::vector<std::string> cases = {
        "a",                           // no colon
        ":a",                          // empty length field
        "+1:a",                        // sign
        " 1:a",                        // space
        "-1:a",                        // minus sign
        std::string(19, '0') + "1:a",  // twenty digits, small value
        std::string(19, '9') + ":a",   // overflows a signed 64-bit integer
        "5:a",                         // length beyond the end
        "1:\xFF",                      // invalid UTF-8
        "1:a1",                        // trailing bytes without a colon
        "1:a5:b",                      // a bad second element, no partial list
        "2:\xED\xA0",                  // cut-off sequence
        std::string(25, '1'),          // long run of digits, no colon
    };
    for (const auto& input : cases) {
        SCOPED_TRACE(platform::crypto::hex(platform::asBytes(input)));
        EXPECT_EQ(CanonicalDigest::decode(platform::asBytes(input)), std::nullopt);
    }
}

}  // namespace canonical_digest_tests
}  // namespace quorvane
