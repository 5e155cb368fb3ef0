/*
 * Checks how prettyHostName reads PRETTY_HOSTNAME from machine-info text: quotes and escapes are
 * undone, the last assignment wins, and an empty or absent value gives nullopt.
 */
#include "QuorvanePlatform/HostName.hpp"

#include <gtest/gtest.h>

namespace quorvane::platform {
namespace host_name_tests {

TEST(HostNameTest, ThePrettyNameIsReadFromMachineInfo) {
    const struct {
        const char* text;
        std::optional<std::string> expected;
    } cases[] = {
        {"PRETTY_HOSTNAME=Studio\n", "Studio"},
        {"CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ada's \\\"Book\\\"\"\r\n", "Ada's \"Book\""},
        {"PRETTY_HOSTNAME='Mine'", "Mine"},
        {"PRETTY_HOSTNAME=First\nPRETTY_HOSTNAME=Second", "Second"},
        {"PRETTY_HOSTNAME=\"\"\n", std::nullopt},
        {"ICON_NAME=computer\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(prettyHostName(text), expected) << text;
    }
    // This asks the machine running the test, so only a non-empty name can be expected.
    const auto name = localizedHostName();
    ASSERT_TRUE(name);
    EXPECT_FALSE(name->empty());
}

}  // namespace host_name_tests
}  // namespace quorvane::platform
