/*
 * Checks that a compiled pattern matches a whole text or yields the byte range of its first match,
 * and that a malformed pattern compiles to nothing.
 */
#include "QuorvanePlatform/Regex.hpp"

#include <gtest/gtest.h>

namespace quorvane::platform {
namespace regex_tests {

TEST(RegexTest, WholeMatchesLeaveNothingOverAndSearchesGiveByteOffsets) {
    const auto id = Regex::compile("^[0-9a-f-]{36}$");
    ASSERT_TRUE(id);
    const std::string text = "0b7a3c6e-0000-4000-8000-000000000001";
    EXPECT_TRUE(id->matchesWhole(text));
    // `$` alone may match before a final newline, so the leftover byte must be refused.
    EXPECT_FALSE(id->matchesWhole(text + "\n"));
    EXPECT_FALSE(id->matchesWhole(text + "0"));

    const auto space = Regex::compile(R"(^[^@\s]+$)");
    EXPECT_FALSE(space->matchesWhole("a\u00a0b"));  // Unicode white space counts
    EXPECT_TRUE(space->matchesWhole("\u00e9t\u00e9"));

    const auto run = Regex::compile("[a-z]{3,}", true);
    EXPECT_EQ(run->firstMatch("\u00e9\u00e9 12 ABCd 5"),
              std::make_pair(std::size_t(8), std::size_t(12)));
    EXPECT_FALSE(run->firstMatch("ab 12"));
    EXPECT_FALSE(Regex::compile("(unclosed"));
}

}  // namespace regex_tests
}  // namespace quorvane::platform
