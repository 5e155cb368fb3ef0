/*
 * Checks how pairing codes are generated, read back from typed text and judged against a time
 * limit and an attempt budget. Typed text is reduced by dropping spaces and dashes and
 * upper-casing letters; a pending pairing looks at expiry first, then the budget, then the code.
 * Times are passed in as arguments, so no test waits or reads a clock. The wrong-attempt count
 * lives inside the PendingPairing object, so results depend on the earlier calls made on that
 * object.
 */
#include "QuorvaneCore/agents/PairingCode.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace quorvane {
namespace pairing_code_tests {

using namespace std::chrono_literals;
using Check = PendingPairing::Check;

const std::string kCode = "BCDFGHJK";

PairingCode code() {
    return *PairingCode::fixture(kCode);
}

AgentOrigin origin() {
    return AgentOrigin(AgentClient::unsigned_("/usr/local/bin/tool"), "/Users/ana/shop");
}

const platform::Date kIssued = platform::Date{} + 1'800'000'000s;

TEST(PairingCodeTest, AlphabetAndLength) {
    EXPECT_EQ(PairingCode::alphabet, "BCDFGHJKLMNPQRSTVWXZ");
    EXPECT_EQ(PairingCode::alphabet.size(), 20u);
    EXPECT_EQ(PairingCode::length, 8u);
}

TEST(PairingCodeTest, GeneratedCodesUseOnlyTheAlphabet) {
    // A set drops duplicates, so its final size equals the number of draws only if no code came up
    // twice. 500 draws form 124,750 pairs, which makes a chance repeat about one in 200,000 runs.
    std::set<std::string> seen;
    std::array<int, 20> counts{};
    for (int i = 0; i < 500; ++i) {
        const auto generated = PairingCode::generate();
        const std::string& letters = generated.characters();
        ASSERT_EQ(letters.size(), 8u);
        for (char c : letters) {
            const auto position = PairingCode::alphabet.find(c);
            // Fatal, because position is the next line's index and npos would reach far outside
            // counts.
            ASSERT_NE(position, std::string_view::npos);
            ++counts[position];
        }
        EXPECT_TRUE(generated.matches(letters));
        EXPECT_EQ(PairingCode::fixture(letters), generated);
        seen.insert(letters);
    }
    // 500 draws from 20^8 codes: repeats would mean a broken source.
    EXPECT_EQ(seen.size(), 500u);
    // 4,000 letters, 200 expected per letter: every letter shows up.
    for (int count : counts) {
        // With 200 expected and a standard deviation near 14, a count of 100 lies about seven
        // deviations low, so a fair source practically never fails here.
        EXPECT_GT(count, 100);
    }
}

TEST(PairingCodeTest, FixtureTakesExactlyEightAlphabetLetters) {
    EXPECT_TRUE(PairingCode::fixture("BCDFGHJK"));
    EXPECT_TRUE(PairingCode::fixture("ZZZZZZZZ"));
    // fixture() does not normalise: the lower-case and hyphenated forms refused here are accepted
    // by matches().
    const char* bad[] = {"bcdfghjk", "BCDF-GHJK", "BCDFGHJ", "BCDFGHJKL", "BCDFGHJA",
                         "BCDFGHJY", "BCDFGHJ1",  "",        "BCDF GHJ"};
    for (std::size_t i = 0; i < std::size(bad); ++i) {
        EXPECT_FALSE(PairingCode::fixture(bad[i])) << "case " << i;
    }
}

TEST(PairingCodeTest, DisplayAndRedactedTextForms) {
    EXPECT_EQ(code().display(), "BCDF-GHJK");
    EXPECT_EQ(code().description(), "PairingCode(redacted)");
    EXPECT_EQ(code().debugDescription(), "PairingCode(redacted)");
    std::ostringstream stream;
    stream << code() << PairingCode::generate();
    EXPECT_EQ(stream.str(), "PairingCode(redacted)PairingCode(redacted)");
}

TEST(PairingCodeTest, TypedTextsThatMatch) {
    const char* matching[] = {
        "BCDFGHJK",
        "bcdfghjk",
        "bCdFgHjK",
        "BCDF-GHJK",
        "BCDF GHJK",
        "BCDF\xE2\x80\x90GHJK",  // hyphen
        "BCDF\xE2\x80\x91GHJK",  // non-breaking hyphen
        "BCDF\xE2\x80\x92GHJK",  // figure dash
        "BCDF\xE2\x80\x93GHJK",  // en dash
        "BCDF\xE2\x80\x94GHJK",  // em dash
        "BCDF\xE2\x88\x92GHJK",  // minus sign
        "  BCDF-GHJK  ",
        "-B-C-D-F-G-H-J-K-",
        "bcdf - ghjk",
    };
    // Failures name the case by its position: codes, even fixtures, stay out of test output.
    for (std::size_t i = 0; i < std::size(matching); ++i) {
        EXPECT_TRUE(code().matches(matching[i])) << "case " << i;
        EXPECT_TRUE(PairingCode::normalized(matching[i]) == kCode) << "case " << i;
    }
}

TEST(PairingCodeTest, TypedTextsThatDoNotMatch) {
    // The 64-byte limit applies to the text as typed, before spaces are dropped. Both strings
    // reduce to the same eight letters, so 57 + 8 = 65 is refused for its length alone.
    const std::string overlong = std::string(57, ' ') + "BCDFGHJK";  // 65 bytes
    const std::string longest = std::string(56, ' ') + "BCDFGHJK";   // 64 bytes
    EXPECT_TRUE(code().matches(longest));
    // The rows fail for different reasons: tab and no-break space are not dropped as separators,
    // "--------" has no letters left, and BCDF-GHJX is a valid code but not this one.
    const std::string notMatching[] = {
        "BCDF\tGHJK",
        "BCDF\nGHJK",
        "BCDF\xC2\xA0GHJK",  // no-break space
        "BCDFGHJ",
        "BCDFGHJKL",
        "BCDF-GHJX",
        "BCDF-GHJA",
        "BCDF-GHJE",
        "BCDF-GHJI",
        "BCDF-GHJO",
        "BCDF-GHJU",
        "BCDF-GHJY",
        "BCDF-GHJ1",
        "BCDF-\xCC\x81GHJK",     // combining mark on the separator keeps it
        "BCDF-GHJK\xCC\x81",     // combining mark on a letter
        "BCDF-GHJ\xEF\xBC\xAB",  // full-width K
        "",
        "--------",
        overlong,
        "BCDF\xFFGHJK",
    };
    for (std::size_t i = 0; i < std::size(notMatching); ++i) {
        EXPECT_FALSE(code().matches(notMatching[i])) << "case " << i;
    }
    EXPECT_FALSE(PairingCode::normalized(overlong));
    // Upper-casing is Unicode's default mapping: a sharp s becomes two letters.
    EXPECT_EQ(PairingCode::normalized("\xC3\x9F"
                                      "BCDFGH"),
              "SSBCDFGH");
}

TEST(PairingCodeTest, NoVowelYOrDigitEverNormalises) {
    // The bad character goes in as the eighth letter after seven good ones, so the length is right
    // and only the character can cause the refusal.
    for (char bad : std::string("AEIOUY0123456789aeiouy")) {
        std::string typed = "BCDFGHJ";
        typed.push_back(bad);
        EXPECT_FALSE(PairingCode::normalized(typed)) << bad;
    }
}

TEST(PendingPairingTest, StartsFreshAndExpiresAfterTenMinutes) {
    PendingPairing pending(origin(), code(), kIssued);
    EXPECT_EQ(pending.wrongAttempts(), 0);
    EXPECT_EQ(pending.origin(), origin());
    EXPECT_EQ(pending.code(), code());
    EXPECT_EQ(pending.createdAt(), kIssued);
    EXPECT_EQ(pending.expiresAt(), kIssued + 600s);
    EXPECT_EQ(PendingPairing::lifetime, 600s);
    EXPECT_EQ(PendingPairing::attemptBudget, 5);
    // The lifetime excludes its end: at 599 seconds the pairing is still open, at exactly 600 it
    // has expired.
    EXPECT_FALSE(pending.isExpired(kIssued + 599s));
    EXPECT_TRUE(pending.isExpired(kIssued + 600s));
}

TEST(PendingPairingTest, ChecksInOrder) {
    PendingPairing pending(origin(), code(), kIssued);
    // A moment before expiry is still judged on the code.
    EXPECT_EQ(pending.check("BCDF-GHJK", kIssued + 600s - 1ms), Check::matched());
    EXPECT_EQ(pending.check("BCDF-GHJK", kIssued + 600s), Check::expired());
    // The text is wrong as well as late, yet the answer is expired and no attempt is used, as the
    // zero count below confirms.
    EXPECT_EQ(pending.check("nope", kIssued + 900s), Check::expired());
    EXPECT_EQ(pending.wrongAttempts(), 0);
}

TEST(PendingPairingTest, FourWrongCodesThenTheRightOne) {
    PendingPairing pending(origin(), code(), kIssued);
    const int remaining[] = {4, 3, 2, 1};
    // left runs 4, 3, 2, 1, so the tab is typed on the first and third try and BCDF-GHJX on the
    // second and fourth. The number given to wrong() is what remains of the five attempts.
    for (int left : remaining) {
        // A text that does not normalise counts as a wrong code.
        EXPECT_EQ(pending.check(left % 2 ? "BCDF-GHJX" : "\t", kIssued + 1s), Check::wrong(left));
    }
    EXPECT_EQ(pending.wrongAttempts(), 4);
    // One attempt is left, so the right code still matches. A match neither adds to the count nor
    // resets it.
    EXPECT_EQ(pending.check("bcdfghjk", kIssued + 2s), Check::matched());
    EXPECT_EQ(pending.wrongAttempts(), 4);
}

TEST(PendingPairingTest, TheFifthWrongCodeExhaustsTheBudget) {
    PendingPairing pending(origin(), code(), kIssued);
    for (int i = 0; i < 4; ++i) {
        pending.check("BCDFGHJX", kIssued + 1s);
    }
    // The call that uses the last attempt reports exhausted itself, and not wrong(0).
    EXPECT_EQ(pending.check("BCDFGHJX", kIssued + 1s), Check::exhausted());
    EXPECT_EQ(pending.wrongAttempts(), 5);
    // Once the budget is spent the right code no longer helps, and the count stays at 5 instead of
    // growing.
    EXPECT_EQ(pending.check("BCDFGHJK", kIssued + 2s), Check::exhausted());
    EXPECT_EQ(pending.wrongAttempts(), 5);
    // Expiry still comes first.
    EXPECT_EQ(pending.check("BCDFGHJK", kIssued + 600s), Check::expired());
}

TEST(PendingPairingTest, WrongCodesCountedOnACopyAreLost) {
    PendingPairing pending(origin(), code(), kIssued);
    // The copy gets a counter of its own. For the budget to hold, check() has to be called on the
    // stored object and not on a copy that is then discarded.
    PendingPairing copy = pending;
    copy.check("BCDFGHJX", kIssued + 1s);
    EXPECT_EQ(copy.wrongAttempts(), 1);
    EXPECT_EQ(pending.wrongAttempts(), 0);
}

}  // namespace pairing_code_tests
}  // namespace quorvane
