/*
 * Pins the building blocks under the approval digests: count-prefixed field lists, canonical
 * identifiers, unpadded base64url and the length-prefixed decision tag. Each test compares small
 * literal inputs with exact results and shares no state with the others.
 */
#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {
namespace remote_approval_digests_tests {

using List = std::vector<std::string>;
using platform::Bytes;

// A sealed list is the tag, the number of fields and then the fields, so seven fields give 7 + 2 =
// 9 entries.
TEST(RemoteApprovalDigests, SealedCountsTheFields) {
    EXPECT_EQ(RemoteApprovalDigests::sealed("quorvane.x.v1", {}), (List{"quorvane.x.v1", "0"}));
    const List seven = {"a", "b", "c", "d", "e", "f", "g"};
    const auto list = RemoteApprovalDigests::sealed("quorvane.x.v1", seven);
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list[1], "7");
    EXPECT_EQ(list[8], "g");
}

TEST(RemoteApprovalDigests, CanonicalIdentifiersLowerCaseUUIDsOnly) {
    const std::string upperB = "BBBBBBBB-0000-4000-8000-00000000000B";
    const std::string lowerA = "aaaaaaaa-0000-4000-8000-00000000000a";
    // Lower-casing has to come before sorting. In byte order "B" precedes "a", so sorting the raw
    // strings would leave this input as it stands.
    EXPECT_EQ(RemoteApprovalDigests::canonicalIdentifiers({upperB, lowerA}),
              (List{lowerA, "bbbbbbbb-0000-4000-8000-00000000000b"}));
    EXPECT_EQ(RemoteApprovalDigests::canonicalIdentifiers({}), List{});
    EXPECT_EQ(RemoteApprovalDigests::canonicalIdentifiers({lowerA, lowerA}), (List{lowerA, lowerA}));
    // A string that is not a plain hyphenated UUID passes through unchanged, because its letter
    // case may carry meaning.
    for (const std::string& kept :
         {std::string(), "{" + upperB + "}", std::string("BBBBBBBB00004000800000000000000B"),
          " " + upperB + " ", std::string("GitHub-Slug"), std::string("kPrK_qmxVWaYVA9wwBF6Iu")}) {
        EXPECT_EQ(RemoteApprovalDigests::canonicalIdentifier(kept), kept);
    }
}

// The count must be the exact decimal text of the list's size minus two; "00" and "+0" have the
// right value but the wrong spelling.
TEST(RemoteApprovalDigests, CountPrefixWellFormedness) {
    const std::vector<std::pair<List, bool>> cases = {
        {{}, false},
        {{"tag"}, false},
        {{"tag", "0"}, true},
        {{"tag", "00"}, false},
        {{"tag", "+0"}, false},
        {{"tag", "1"}, false},
        {{"tag", "2", "x", "y"}, true},
    };
    for (const auto& [list, expected] : cases) {
        EXPECT_EQ(RemoteApprovalDigests::countPrefixIsWellFormed(list), expected) << list.size();
    }
}

TEST(RemoteBase64URL, EncodesWithoutPaddingAndDecodesLeniently) {
    EXPECT_EQ(RemoteBase64URL::encode(Bytes{}), "");
    // 0xFB is 11111011, padded with zero bits to 62 and 48, which are "-" and "w".
    EXPECT_EQ(RemoteBase64URL::encode(Bytes{0xfb}), "-w");
    EXPECT_EQ(RemoteBase64URL::encode(Bytes{0xff, 0xff}), "__8");
    for (std::size_t n = 0; n < 8; ++n) {
        EXPECT_EQ(RemoteBase64URL::encode(Bytes(n, 0xfe)).find('='), std::string::npos);
    }
    EXPECT_EQ(RemoteBase64URL::decode(""), Bytes{});
    EXPECT_EQ(RemoteBase64URL::decode("-w"), Bytes{0xfb});
    EXPECT_EQ(RemoteBase64URL::decode("+w=="), Bytes{0xfb});
    // Five characters leave one over after a group of four, and its six bits cannot fill a byte.
    // In the two whitespace cases, skipping the blank would leave a decodable "abcd", so it must
    // be refused instead.
    for (const char* bad : {"abcde", "-w-w-", "ab cd", "ab\ncd", "a"}) {
        EXPECT_FALSE(RemoteBase64URL::decode(bad).has_value()) << bad;
    }
}

TEST(RemoteApprovalDigests, DecisionPreimagePrefix) {
    const auto& prefix = RemoteApprovalDigests::decisionPreimagePrefix();
    EXPECT_EQ(platform::toString(prefix), "27:quorvane.remote.decision.v4");
    EXPECT_EQ(prefix.size(), 30u);
    // This text is 29 bytes, one short of the prefix, so the check has to cope with input shorter
    // than what it looks for.
    EXPECT_FALSE(RemoteApprovalDigests::hasDecisionDomainPrefix(
        platform::asBytes("27:quorvane.remote.decision.v")));
    EXPECT_FALSE(RemoteApprovalDigests::hasDecisionDomainPrefix(
        platform::asBytes("27:quorvane.remote.decision.v5...")));
}

}  // namespace remote_approval_digests_tests
}  // namespace quorvane
