#include "QuorvaneCore/secrets/SecretText.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <concepts>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "QuorvanePlatform/Crypto.hpp"
#include "Support/MemoryMappings.hpp"

namespace quorvane {
namespace secret_text_tests {

static_assert(!std::is_copy_constructible_v<SecretText>);
static_assert(!std::is_copy_assignable_v<SecretText>);
static_assert(std::is_nothrow_move_constructible_v<SecretText>);
static_assert(std::is_nothrow_move_assignable_v<SecretText>);
static_assert(!std::equality_comparable<SecretText>);
// No silent way from ordinary text into a secret text, or back.
static_assert(!std::is_convertible_v<std::string_view, SecretText>);
static_assert(!std::is_convertible_v<SecretText, std::string>);

// The bytes between the end of the text and the end of its buffer, all of which must be
// zero. They lie inside the live allocation, so reading them is well defined.
bool tailIsZero(const SecretText& text) {
    const char* data = text.view().data();
    return std::all_of(data + text.size(), data + text.capacity(), [](char c) { return c == 0; });
}

TEST(SecretText, PiecesComposeInPlaceAcrossGrowth) {
    SecretText text;
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.view(), "");
    // The same text composed in an ordinary string, of test data only, to compare with.
    std::string expected;
    for (int piece = 0; piece < 200; ++piece) {
        const std::string part = "piece " + std::to_string(piece) + ", ";
        text.append(part);
        text.append('|');
        expected += part + "|";
        ASSERT_EQ(text.view(), expected) << "after piece " << piece;
        ASSERT_GE(text.capacity(), text.size());
        ASSERT_TRUE(tailIsZero(text)) << "after piece " << piece;
    }
    EXPECT_EQ(text.size(), expected.size());
    const auto flags = testing::mappingFlags(text.view().data());
    ASSERT_TRUE(flags);
    EXPECT_TRUE(testing::hasMappingFlag(*flags, "dd")) << *flags;
}

TEST(SecretText, APieceTakenFromTheTextItselfSurvivesItsGrowth) {
    SecretText text("ab");
    std::string expected = "ab";
    for (int round = 0; round < 8; ++round) {
        text.append(text.view());
        expected += expected;
        ASSERT_EQ(text.view(), expected) << "round " << round;
    }
    text.append(text.view().substr(1, 3));
    EXPECT_EQ(text.view(), expected + "bab");
}

TEST(SecretText, ReserveKeepsTheTextAndAvoidsMoves) {
    SecretText text("kqc1_");
    text.reserve(4096);
    EXPECT_GE(text.capacity(), 4096u);
    EXPECT_EQ(text.view(), "kqc1_");
    const char* buffer = text.view().data();
    text.append(std::string(4000, 'x'));
    EXPECT_EQ(text.view().data(), buffer) << "a reserved text moved";
    text.reserve(16);
    EXPECT_GE(text.capacity(), 4096u);
    EXPECT_TRUE(tailIsZero(text));
}

TEST(SecretText, MovesLeaveTheSourceEmpty) {
    SecretText first("verifier");
    SecretText second(std::move(first));
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(first.view(), "");
    EXPECT_EQ(first.capacity(), 0u);
    EXPECT_EQ(second.view(), "verifier");

    SecretText third("old text");
    third = std::move(second);
    EXPECT_EQ(third.view(), "verifier");
    EXPECT_TRUE(second.empty());
    // A moved-from text is a usable empty one.
    second.append("again");
    EXPECT_EQ(second.view(), "again");

    third.clear();
    EXPECT_TRUE(third.empty());
    EXPECT_EQ(third.capacity(), 0u);
    EXPECT_EQ(third.view(), "");
}

TEST(SecretText, MatchesOnlyTheExactText) {
    const SecretText text("kqc1_secret");
    EXPECT_TRUE(text.matches("kqc1_secret"));
    for (const char* other : {"kqc1_secreT", "kqc1_secre", "kqc1_secret ", "", "Kqc1_secret"}) {
        EXPECT_FALSE(text.matches(other)) << other;
    }
    EXPECT_TRUE(SecretText().matches(""));
    EXPECT_FALSE(SecretText().matches("a"));
    EXPECT_EQ(text.withText([](std::string_view view) { return view.size(); }), 11u);
}

TEST(SecretText, Base64URLWithoutPadding) {
    const std::vector<std::pair<platform::Bytes, std::string>> vectors = {
        {{}, ""},
        {platform::toBytes("f"), "Zg"},
        {platform::toBytes("fo"), "Zm8"},
        {platform::toBytes("foo"), "Zm9v"},
        {platform::toBytes("foob"), "Zm9vYg"},
        {platform::toBytes("fooba"), "Zm9vYmE"},
        {platform::toBytes("foobar"), "Zm9vYmFy"},
        {{0xFB, 0xFF, 0xBF}, "-_-_"},
        {{0xFB, 0xFF}, "-_8"},
    };
    for (const auto& [bytes, encoded] : vectors) {
        SecretText text("kqc1_");
        text.appendBase64URL(bytes);
        EXPECT_EQ(text.view(), "kqc1_" + encoded);
    }
    // Every length and every byte value agrees with the platform's encoder.
    for (std::size_t length = 0; length <= 70; ++length) {
        platform::Bytes bytes(length);
        for (std::size_t i = 0; i < length; ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 37 + length * 11 + 255);
        }
        SecretText text;
        text.appendBase64URL(bytes);
        EXPECT_EQ(text.view(), platform::crypto::base64URLEncode(bytes)) << length;
        EXPECT_TRUE(tailIsZero(text)) << length;
    }
}

TEST(SecretText, TextFormsAreRedacted) {
    const SecretText text("kqc1_secret");
    std::ostringstream printed;
    printed << text;
    EXPECT_EQ(printed.str(), "SecretText(redacted)");
    EXPECT_EQ(text.description(), "SecretText(redacted)");
    EXPECT_EQ(text.debugDescription(), "SecretText(redacted)");
}

}  // namespace secret_text_tests
}  // namespace quorvane
