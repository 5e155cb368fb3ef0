#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <unordered_set>

#include "QuorvanePlatform/UUID.hpp"

namespace quorvane::platform {
namespace uuid_tests {

constexpr const char* sample = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

TEST(UUIDTest, ParsesEitherCaseAndWritesCanonicalText) {
    const auto upper = UUID::parse(sample);
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->toString(), sample);
    EXPECT_EQ(upper->lowercased(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    const UUID::ByteArray expected{0xE6, 0x21, 0xE1, 0xF8, 0xC3, 0x6C, 0x49, 0x5A,
                                   0x93, 0xFC, 0x0C, 0x24, 0x7A, 0x3E, 0x6E, 0x5F};
    EXPECT_EQ(upper->bytes(), expected);

    const auto lower = UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    const auto mixed = UUID::parse("e621E1F8-c36C-495a-93Fc-0C247a3E6e5F");
    ASSERT_TRUE(lower);
    ASSERT_TRUE(mixed);
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(*mixed, *upper);
    EXPECT_EQ(std::hash<UUID>{}(*lower), std::hash<UUID>{}(*upper));
}

TEST(UUIDTest, NilAndAllOnesRoundTrip) {
    EXPECT_EQ(UUID().toString(), "00000000-0000-0000-0000-000000000000");
    const auto ones = UUID::parse("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF");
    ASSERT_TRUE(ones);
    EXPECT_EQ(UUID::parse(ones->lowercased()), ones);
    EXPECT_LT(UUID(), *ones);
}

TEST(UUIDTest, RefusesAnythingButTheCanonicalForm) {
    const std::string refused[] = {
        "",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5",            // 35 characters
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",          // 37 characters
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5F-",          // trailing hyphen
        "E621E1F8C36C495A93FC0C247A3E6E5F",               // no hyphens
        "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",           // hyphen moved left
        "E621E1F8-C36C4-95A-93FC-0C247A3E6E5F",           // hyphen moved right
        "E621E1F8-C36C-495A-93FC0-C247A3E6E5F",           // last hyphen moved
        "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",         // braces
        "{E621E1F8-C36C-495A-93FC-0C247A3E6E}",           // braces at the right length
        " E621E1F8-C36C-495A-93FC-0C247A3E6E5",           // leading space
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5 ",           // trailing space
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",           // not hexadecimal
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5\xC3",        // a non-ASCII byte
        "+621E1F8-C36C-495A-93FC-0C247A3E6E5F",           // a sign
        "urn:uuid:E621E1F8-C36C-495A-93FC-0C247A3E6E5F",  // a URN prefix
    };
    for (const auto& text : refused) {
        EXPECT_FALSE(UUID::parse(text)) << '"' << text << '"';
    }
    // A NUL inside the view is a character like any other, and not a hex digit.
    const std::string withNul("E621E1F8-C36C-495A-93FC-0C247A3E6E5\0", 36);
    EXPECT_FALSE(UUID::parse(withNul));
}

// Every byte value at every place of a canonical text: a hyphen is accepted exactly at
// offsets 8, 13, 18 and 23, a digit of either case exactly everywhere else, and an accepted
// digit sets its own four bits and nothing more.
TEST(UUIDTest, JudgesEveryByteAtEveryPlace) {
    const std::string canonical = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    const UUID original = UUID::parse(canonical).value();
    const std::string hexDigits = "0123456789abcdefABCDEF";
    for (std::size_t offset = 0; offset < canonical.size(); ++offset) {
        const bool hyphenPlace = offset == 8 || offset == 13 || offset == 18 || offset == 23;
        for (int byte = 0; byte < 256; ++byte) {
            std::string text = canonical;
            text[offset] = static_cast<char>(byte);
            const bool digit = hexDigits.find(static_cast<char>(byte)) != std::string::npos;
            const auto parsed = UUID::parse(text);
            SCOPED_TRACE(::testing::Message() << "offset " << offset << ", byte " << byte);
            ASSERT_EQ(parsed.has_value(), hyphenPlace ? byte == '-' : digit);
            if (!parsed || hyphenPlace) {
                continue;
            }
            // The text written back differs from the original at this place alone, and
            // there only by case.
            const std::string written = parsed->toString();
            for (std::size_t i = 0; i < canonical.size(); ++i) {
                const char expected =
                    i == offset ? static_cast<char>(std::toupper(byte)) : canonical[i];
                ASSERT_EQ(written[i], expected) << i;
            }
            EXPECT_EQ(*parsed == original, std::toupper(byte) == canonical[offset]);
        }
    }
}

TEST(UUIDTest, RandomHasVersionFourAndTheRFCVariant) {
    std::set<UUID> seen;
    std::unordered_set<UUID> hashed;
    for (int i = 0; i < 256; ++i) {
        const UUID id = UUID::random();
        EXPECT_EQ(id.bytes()[6] >> 4, 4);
        EXPECT_EQ(id.bytes()[8] >> 6, 0b10);
        const std::string text = id.toString();
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
        EXPECT_EQ(UUID::parse(text), id);
        seen.insert(id);
        hashed.insert(id);
    }
    EXPECT_EQ(seen.size(), 256u);
    EXPECT_EQ(hashed.size(), 256u);
}

}  // namespace uuid_tests
}  // namespace quorvane::platform
