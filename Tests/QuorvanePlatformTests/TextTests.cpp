/*
 * Checks the text functions table by table: UTF-8 validity, character classes, trimming, display
 * forms, grapheme clusters, normalisation, case, search and ordering. Two tables are shared, the
 * ill-formed samples and the cluster counts, so a row added there must hold in each test that
 * walks it. One contract runs through the tests: functions that slice give the input's bytes back
 * unchanged, while functions that transform put U+FFFD in place of ill-formed sequences. ICU's own
 * mappings serve as a reference for texts that might take a shorter way. Tests that change ICU's
 * default locale use a fixture that puts it back.
 */
#include "QuorvanePlatform/Text.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace text = quorvane::platform::text;

namespace text_tests {

using namespace std::string_literals;

// Printable form of a byte string for failure messages.
std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Taken as unsigned, or a byte from 0x80 up could be negative and its shift would index before
    // the digits. "\xC3\x28" comes out as "C3 28".
    for (unsigned char byte : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

// Four person emoji held together by three zero-width joiners: seven scalars and 25 bytes, yet one
// user-perceived character.
const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
// The regional indicators F and R. A flag is a pair of these, so cutting between them would leave
// two lone letters.
const std::string kFrance = "\U0001F1EB\U0001F1F7";
const std::string kGermany = "\U0001F1E9\U0001F1EA";
// 각 written as three conjoining jamo (choseong, jungseong, jongseong).
const std::string kJamoSyllable = "\u1100\u1161\u11A8";

// Ill-formed UTF-8, each with its reason.
struct IllFormed {
    std::string bytes;
    const char* why;
};

// Built on first use and shared. Besides being invalid, a sample must have no trimmable character
// at either end and contain no control or line break, because the test of every function at the
// end expects trimming to leave it whole and the scans to find nothing.
const std::vector<IllFormed>& illFormedSamples() {
    static const std::vector<IllFormed> samples = {
        {"\xC3", "truncated two-byte sequence"},
        {"\xE2\x82", "truncated three-byte sequence"},
        {"\xF0\x9F\x98", "truncated four-byte sequence"},
        {"ab\xF0\x9F\x98", "truncated sequence at the end of a text"},
        {"\xE2\x80", "truncated U+2028"},
        {"\x80", "lone continuation byte"},
        {"\xC3\xA9\xA9", "continuation byte after a complete character"},
        {"\xC3\x28", "lead byte followed by ASCII"},
        {"\xC0\x80", "overlong NUL"},
        {"\xC0\x8A", "overlong line feed"},
        {"\xC1\xBF", "overlong two-byte form"},
        {"\xE0\x80\xAF", "overlong three-byte form"},
        {"\xF0\x80\x80\xAF", "overlong four-byte form"},
        {"\xED\xA0\x80", "high surrogate U+D800"},
        {"\xED\xBF\xBF", "low surrogate U+DFFF"},
        {"\xED\xA0\xBD\xED\xB8\x80", "surrogate pair encoded as two scalars"},
        {"\xF4\x90\x80\x80", "U+110000, beyond Unicode"},
        {"\xF5\x80\x80\x80", "lead byte 0xF5"},
        {"\xF8\x88\x80\x80\x80", "five-byte form"},
        {"\xFE", "byte 0xFE"},
        {"\xFF", "byte 0xFF"},
    };
    return samples;
}

// --- Well-formedness --------------------------------------------------------

TEST(TextUTF8, AcceptsWellFormedText) {
    // The rows stand on the edges of the valid ranges: the last scalar, and the neighbours on both
    // sides of the surrogates. The text with a NUL needs the `s` suffix, since a plain literal
    // would end at the NUL when converted to a string.
    const std::vector<std::string> valid = {
        "",
        "ascii",
        "\u00E9",
        "\u20AC",
        "\U0001F600",
        "\xF4\x8F\xBF\xBF",  // U+10FFFF, the last scalar
        "\xED\x9F\xBF",      // U+D7FF, just below the surrogates
        "\xEE\x80\x80",      // U+E000, just above them
        "\xEF\xBF\xBF",      // U+FFFF, a noncharacter but well-formed
        "a\0b"s,             // NUL is a character like any other
        kFamily,
    };
    for (const std::string& sample : valid) {
        EXPECT_TRUE(text::isValidUTF8(sample)) << hex(sample);
    }
}

TEST(TextUTF8, RejectsIllFormedText) {
    for (const IllFormed& sample : illFormedSamples()) {
        // The bytes may not print, so a failure shows the reason and the hex form.
        EXPECT_FALSE(text::isValidUTF8(sample.bytes)) << sample.why << ": " << hex(sample.bytes);
    }
}

TEST(TextUTF8, NeverReadsPastTheGivenBytes) {
    // The view ends inside a sequence whose remaining bytes lie in memory
    // right after it; they must not be read.
    const std::string whole = "a\xE2\x80\xA8";
    // Three of the four bytes: "a", E2, 80. The A8 just behind the view would complete U+2028.
    const std::string_view cut(whole.data(), 3);
    EXPECT_FALSE(text::isValidUTF8(cut));
    EXPECT_FALSE(text::containsLineBreak(cut));
    // A read past the end would see a separator here and trim it, leaving "a".
    EXPECT_EQ(text::trimmed(cut), "a\xE2\x80");
    // The "a" and the truncated sequence, which counts as one character although it has two bytes.
    EXPECT_EQ(text::graphemeCount(cut), 2u);
    EXPECT_EQ(text::nfc(cut), "a\uFFFD");
}

// --- Character classes ------------------------------------------------------

struct ClassCase {
    // Wide enough to hold values beyond U+10FFFF, which the predicates must answer with false
    // rather than fail on.
    char32_t scalar;
    // In the table this is true exactly where `lineBreak` or `whiteSpace` is.
    bool trimmable;
    // Categories Cc and Cf. Surrogates, private use and unassigned values do not count, nor do the
    // separators U+2028 and U+2029.
    bool control;
    bool lineBreak;
    // Blanks within a line: the tab and category Zs. A line feed is trimmable but not white space
    // in this sense.
    bool whiteSpace;
    // Wider than its name: combining marks of all three kinds count too, as do letter-like and
    // fractional numbers.
    bool letterOrNumber;
};

TEST(TextClasses, ClassifyScalars) {
    // The classes overlap, so a row states all five answers. A tab is trimmable, control and white
    // space at once; U+2028 is trimmable and a line break but no control.
    const ClassCase cases[] = {
        // scalar    trim   ctrl   break  space  letter
        {U' ', true, false, false, true, false},
        {U'\t', true, true, false, true, false},
        {U'\n', true, true, true, false, false},
        {0x0B, true, true, true, false, false},
        {0x0C, true, true, true, false, false},
        {U'\r', true, true, true, false, false},
        {0x0085, true, true, true, false, false},    // NEXT LINE is Cc
        {0x00A0, true, false, false, true, false},   // NO-BREAK SPACE, Zs
        {0x1680, true, false, false, true, false},   // OGHAM SPACE MARK, Zs
        {0x2007, true, false, false, true, false},   // FIGURE SPACE, Zs
        {0x202F, true, false, false, true, false},   // NARROW NO-BREAK SPACE, Zs
        {0x3000, true, false, false, true, false},   // IDEOGRAPHIC SPACE, Zs
        {0x2028, true, false, true, false, false},   // LINE SEPARATOR, Zl
        {0x2029, true, false, true, false, false},   // PARAGRAPH SEPARATOR, Zp
        {0x0000, false, true, false, false, false},  // NUL, Cc
        {0x0007, false, true, false, false, false},  // BELL, Cc
        {0x001C, false, true, false, false, false},  // FILE SEPARATOR: Cc, but no line break here
        {0x001F, false, true, false, false, false},
        {0x007F, false, true, false, false, false},  // DELETE, Cc
        {0x009F, false, true, false, false, false},
        {0x00AD, false, true, false, false, false},   // SOFT HYPHEN, Cf
        {0x180E, false, true, false, false, false},   // MONGOLIAN VOWEL SEPARATOR, Cf
        {0x200B, false, true, false, false, false},   // ZERO WIDTH SPACE is Cf, not a space
        {0x200D, false, true, false, false, false},   // ZERO WIDTH JOINER, Cf
        {0x202E, false, true, false, false, false},   // RIGHT-TO-LEFT OVERRIDE, Cf
        {0x2060, false, true, false, false, false},   // WORD JOINER, Cf
        {0xFEFF, false, true, false, false, false},   // BYTE ORDER MARK, Cf
        {0xE0001, false, true, false, false, false},  // LANGUAGE TAG, Cf
        {U'a', false, false, false, false, true},
        {U'Z', false, false, false, false, true},
        {U'0', false, false, false, false, true},
        {0x00E9, false, false, false, false, true},     // é, Ll
        {0x02B0, false, false, false, false, true},     // MODIFIER LETTER SMALL H, Lm
        {0x4E00, false, false, false, false, true},     // CJK ideograph, Lo
        {0x0301, false, false, false, false, true},     // COMBINING ACUTE ACCENT, Mn
        {0x0903, false, false, false, false, true},     // DEVANAGARI SIGN VISARGA, Mc
        {0x20DD, false, false, false, false, true},     // COMBINING ENCLOSING CIRCLE, Me
        {0x0660, false, false, false, false, true},     // ARABIC-INDIC DIGIT ZERO, Nd
        {0x2163, false, false, false, false, true},     // ROMAN NUMERAL FOUR, Nl
        {0x00BD, false, false, false, false, true},     // VULGAR FRACTION ONE HALF, No
        {U'_', false, false, false, false, false},      // Pc
        {U'-', false, false, false, false, false},      // Pd
        {0x1F600, false, false, false, false, false},   // emoji, So
        {0xFFFD, false, false, false, false, false},    // REPLACEMENT CHARACTER, So
        {0xD800, false, false, false, false, false},    // surrogate, Cs
        {0xE000, false, false, false, false, false},    // private use, Co
        {0x0378, false, false, false, false, false},    // unassigned, Cn
        {0x110000, false, false, false, false, false},  // beyond Unicode
        {0xFFFFFFFF, false, false, false, false, false},
    };
    for (const ClassCase& c : cases) {
        // Names the scalar in a failure as U+ and hex digits. The cast is needed because a
        // char32_t does not print as a number.
        SCOPED_TRACE(testing::Message()
                     << "U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(c.scalar));
        EXPECT_EQ(text::isTrimmable(c.scalar), c.trimmable);
        EXPECT_EQ(text::isControl(c.scalar), c.control);
        EXPECT_EQ(text::isLineBreak(c.scalar), c.lineBreak);
        EXPECT_EQ(text::isWhiteSpace(c.scalar), c.whiteSpace);
        EXPECT_EQ(text::isLetterOrNumber(c.scalar), c.letterOrNumber);
    }
}

TEST(TextClasses, EveryLineBreakIsTrimmed) {
    // Goes through the whole code space, surrogates included, so a line break added to one
    // predicate and forgotten in the other is caught. Were one not trimmable, a trimmed text could
    // still begin or end with a break.
    for (char32_t scalar = 0; scalar <= 0x10FFFF; ++scalar) {
        if (text::isLineBreak(scalar)) {
            EXPECT_TRUE(text::isTrimmable(scalar)) << static_cast<std::uint32_t>(scalar);
        }
    }
}

// --- Trimming -----------------------------------------------------------------

struct TrimCase {
    std::string input;
    std::string expected;
    const char* why;
};

// Trimming works on scalars from both ends and stops at the first one it keeps. "  two  words  "
// loses two spaces at each end and keeps the double space inside.
TEST(TextTrimming, TrimsBothEnds) {
    const TrimCase cases[] = {
        {"", "", "empty"},
        {"   ", "", "only spaces"},
        {" \t\n\u00A0\u2028\u3000", "", "only trimmable characters"},
        {"name", "name", "nothing to trim"},
        {"  two  words  ", "two  words", "inner spaces are kept"},
        {"\u00A0name\u00A0", "name", "no-break spaces"},
        {"\u2028name\u2029", "name", "line and paragraph separators"},
        {"\u0085name\u0085", "name", "next line"},
        {"\t\x0B\x0C\r\nname\r\n\t", "name", "tabs and ASCII line breaks"},
        {"\u3000\u540D\u524D\u3000", "\u540D\u524D", "ideographic spaces"},
        {"\u2003a\u00A0b\u2003", "a\u00A0b", "inner no-break space is kept"},
        {"\u200Bname\u200B", "\u200Bname\u200B", "zero width space is not white space"},
        {"\uFEFFname", "\uFEFFname", "byte order mark is not trimmed"},
        {"\x1Fname\x1F", "\x1Fname\x1F", "other controls are not trimmed"},
        {"\0name\0"s, "\0name\0"s, "NUL is not trimmed"},
        {"cafe\u0301 ", "cafe\u0301", "a trailing combining mark stays"},
        {" \u0301x", "\u0301x", "trimming goes by scalar, so a space before a mark goes"},
    };
    for (const TrimCase& c : cases) {
        EXPECT_EQ(text::trimmed(c.input), c.expected) << c.why << ": " << hex(c.input);
    }
}

// The end must be found by whole sequences. In "\xC2\xA0\xFF\xC2\xA0" the last two bytes are one
// no-break space and go together, as do the first two, which leaves FF. The overlong C0 A0 carries
// the bits of U+0020, yet stays because it is not a valid space.
TEST(TextTrimming, KeepsIllFormedBytesUnchanged) {
    // Ill-formed sequences count as U+FFFD, which is never trimmed; the
    // result is a slice of the input, so they come back byte for byte.
    const TrimCase cases[] = {
        {" \xFF ", "\xFF", "invalid byte between spaces"},
        {"\xC3 ", "\xC3", "truncated sequence before a space"},
        {" a\xE2\x80", "a\xE2\x80", "truncated U+2028 is not a separator"},
        {"\xE2\x80\xA8", "", "complete U+2028 is"},
        {" \xC0\xA0", "\xC0\xA0", "overlong space is not a space"},
        {"\xC2\xA0\xFF\xC2\xA0", "\xFF", "invalid byte between no-break spaces"},
    };
    for (const TrimCase& c : cases) {
        EXPECT_EQ(text::trimmed(c.input), c.expected) << c.why << ": " << hex(c.input);
    }
}

struct ContainsCase {
    std::string input;
    // Independent of `lineBreak`: a tab is a control and no break, U+2028 a break and no control,
    // and a line feed both.
    bool control;
    bool lineBreak;
};

TEST(TextScanning, FindsControlsAndLineBreaks) {
    const ContainsCase cases[] = {
        {"", false, false},
        {"plain name", false, false},
        {"a\u0007b", true, false},
        {"a\u200Bb", true, false},
        {"\uFEFFa", true, false},
        {"a\tb", true, false},
        {"a\0b"s, true, false},
        {"a\u202Eb", true, false},
        {"\U000E0001", true, false},
        {"a\nb", true, true},
        {"a\rb", true, true},
        {"a\u0085b", true, true},
        {"a\u2028b", false, true},
        {"a\u2029b", false, true},
        {"a\u00A0b\u3000", false, false},
        {"cafe\u0301", false, false},
        // Ill-formed sequences read as U+FFFD: neither control nor break,
        // even where they spell one in an overlong or truncated form.
        {"\xFF", false, false},
        {"a\xC0\x8A", false, false},
        {"a\xE2\x80", false, false},
        {"\xED\xA0\x80", false, false},
        // And they do not hide what follows them.
        {"\xFF\n", true, true},
        {"\xE2\x80\u2028", false, true},
    };
    for (const ContainsCase& c : cases) {
        // Many of these inputs differ in characters that cannot be seen, so the trace gives their
        // bytes.
        SCOPED_TRACE(hex(c.input));
        EXPECT_EQ(text::containsControl(c.input), c.control);
        EXPECT_EQ(text::containsLineBreak(c.input), c.lineBreak);
    }
}

// Replacement is one for one, without collapsing: "a\r\nb" becomes "a  b" with two spaces. Spaces
// already in the text, no-break ones included, stay as they are. An embedded line feed can thus
// not start what looks like a line of its own.
TEST(TextScanning, SingleLineReplacesEachControlAndBreakWithOneSpace) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"plain name", "plain name"},
        {"caf\u00E9 \u00A0 cafe\u0301", "caf\u00E9 \u00A0 cafe\u0301"},
        {"a\nRequest digest: 00", "a Request digest: 00"},
        {"a\r\nb", "a  b"},
        {"a\u0085b\u2028c\u2029d", "a b c d"},
        {"a\tb\u0007c\0d"s, "a b c d"},
        // A right-to-left override would turn the rest of the line around.
        {"name\u202Etxt.exe", "name txt.exe"},
        {"\uFEFFa\u200Bb", " a b"},
        {"\xFF"
         "a\xE2\x80",
         "\uFFFDa\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.input));
        EXPECT_EQ(text::singleLine(c.input), c.expected);
        // Checked apart from the expected text, so a row whose expectation itself held a break
        // would fail as well.
        EXPECT_FALSE(text::containsLineBreak(text::singleLine(c.input)));
    }
}

// Unlike `singleLine`, this collapses each run of blanks to one space, drops those at the ends and
// limits the length.
TEST(TextScanning, ABoundedRunIsOneLineWhateverPadsItAndEndsInAnEllipsisWhenCut) {
    const std::string padding(300, ' ');
    std::string blankLetters;
    for (int i = 0; i < 450; ++i) {
        // U+2800 is the blank Braille pattern: it shows nothing but is not a space by category.
        // The loop makes 900 characters of padding that a test for white space alone would let
        // through.
        blankLetters += "\u2800 ";
    }
    struct Case {
        std::string input;
        // Counted in user-perceived characters, without the ellipsis. Five thousand "x" with a
        // maximum of 10 give ten of them and the ellipsis, eleven in all.
        std::size_t maximum;
        std::string expected;
        const char* why;
    };
    // The limit applies to what would be shown, after collapsing. "abcd efghijk" cut at 5 would be
    // "abcd " with its space; the space goes and the ellipsis follows the "d". In the padded row,
    // hundreds of blanks use up only single places, so the words behind them still fit.
    const Case cases[] = {
        {"", 40, "", "empty"},
        {"Road / Staging", 40, "Road / Staging", "plain"},
        {"  Road\t\t/\n\nStaging  ", 40, "Road / Staging", "blank runs are one space, none at the ends"},
        {"Road" + padding + "Action: Rate limit check" + padding + blankLetters, 80,
         "Road Action: Rate limit check", "spaces and blank letters collapse"},
        {"a\u00A0\u00A0b\u2007c\u3000d\u202Fe", 40, "a b c d e", "no-break and other spaces"},
        {"a\u3164\u3164b\u115F\u1160c\uFFA0d", 40, "a b c d", "Hangul fillers"},
        {"a\u200B\u2060\uFEFF\u00ADb", 40, "a b", "zero-width and ignorable characters"},
        {"Road \u202Enoitcudorp\u202C", 40, "Road noitcudorp", "bidi controls are removed"},
        {"\u2067x\u2069\u200Ey\u200F\u061Cz", 40, "xyz", "isolates and marks are removed"},
        {kFamily, 40, kFamily, "a family emoji keeps its joiners"},
        {"\u200D\uFE0Fa", 40, "a", "a joiner before any character is dropped"},
        {"e\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301", 40,
         "e\u0301\u0301\u0301\u0301\u0301\u0301", "at most six marks a character"},
        {"\u0301a", 40, "a", "a mark with nothing before it"},
        {std::string(5000, 'x'), 10, "xxxxxxxxxx\u2026", "cut with an ellipsis"},
        {"abcdefghij", 10, "abcdefghij", "exactly the maximum is whole"},
        {"abcd efghijk", 5, "abcd\u2026", "no blank before the ellipsis"},
        {"\xFF" "a", 10, "\uFFFDa", "ill-formed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string shown = text::boundedRun(c.input, c.maximum);
        EXPECT_EQ(shown, c.expected);
        EXPECT_FALSE(text::containsLineBreak(shown));
        // The joiner is itself a format control, so a family emoji makes `containsControl` true. A
        // control is accepted only in a result that contains a joiner.
        EXPECT_FALSE(text::containsControl(shown) && shown.find("\u200D") == std::string::npos);
        // A cut result is one character longer than the maximum because of its ellipsis. With the
        // same maximum it would be cut again, so the second pass allows one more.
        EXPECT_EQ(text::boundedRun(shown, c.maximum + 1), shown) << "a bounded run stays as it is";
    }
    // A padded text of any length is read no further than it can show.
    std::string huge(4 << 20, ' ');
    huge += "end";
    // Over four million blanks lie between the two words. They count as one space, so the "end"
    // behind them is still reached.
    EXPECT_EQ(text::boundedRun("a" + huge, 20), "a end");
    std::string longRun(4 << 20, 'y');
    // Twenty letters and the ellipsis.
    EXPECT_EQ(text::graphemeCount(text::boundedRun(longRun, 20)), 21u);
}

TEST(TextScanning, EscapingInvisiblesShowsEveryCharacterABoundedRunWouldHide) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"plain words", "plain words"},
        {"a\nb", "a\\nb"},
        {"a\tb\rc", "a\\tb\\rc"},
        {"back\\slash", "back\\\\slash"},
        {"a\u00A0b", "a\\u{a0}b"},
        {"name\u202Etxt.exe", "name\\u{202e}txt.exe"},
        {"zero\u200Bwidth", "zero\\u{200b}width"},
        {"\u2800\u3164", "\\u{2800}\\u{3164}"},
        {"two  spaces", "two  spaces"},
        {kFamily, kFamily},
        {"\x01", "\\u{1}"},
        {"\xFF", "\\u{fffd}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.input));
        const std::string shown = text::escapedInvisibles(c.input);
        EXPECT_EQ(shown, c.expected);
        // The breaks have become visible escapes, so the result is one line whatever went in.
        EXPECT_FALSE(text::containsLineBreak(shown));
    }
}

// --- User-perceived characters --------------------------------------------------

struct CountCase {
    std::string input;
    // In user-perceived characters, neither bytes nor scalars.
    std::size_t count;
    const char* why;
};

const std::vector<CountCase>& countCases() {
    static const std::vector<CountCase> cases = {
        {"", 0, "empty"},
        {"abc", 3, "ASCII"},
        {"caf\u00E9", 4, "precomposed accent"},
        {"cafe\u0301", 4, "e and combining acute are one character"},
        {"q\u0323\u0307", 1, "two combining marks"},
        {kFamily, 1, "family emoji joined by ZWJ"},
        {kFamily + "a" + kFamily, 3, "families around a letter"},
        {"\U0001F44D\U0001F3FD", 1, "emoji with skin tone modifier"},
        {kFrance, 1, "flag: a pair of regional indicators"},
        {kFrance + kGermany, 2, "two flags"},
        {kFrance + "\U0001F1E9", 2, "a flag and a lone regional indicator"},
        {kJamoSyllable, 1, "Hangul syllable of conjoining jamo"},
        {kJamoSyllable + kJamoSyllable, 2, "two jamo syllables"},
        {"\uD55C\uAD6D\uC5B4", 3, "precomposed Hangul syllables"},
        {"\u0928\u093F", 1, "Devanagari consonant and vowel sign"},
        {"\r\n", 1, "CR LF is one character"},
        {"\n\r", 2, "LF CR is two"},
        {"a\u200Db", 2, "ZWJ between letters attaches to the first"},
        {"\xFF\xFE", 2, "each invalid byte is a character"},
        {"\xFF\u0301", 1, "a mark attaches to an invalid byte's U+FFFD"},
        {"a\xF0\x9F\x98", 2, "truncated sequence is one character"},
    };
    return cases;
}

TEST(TextGraphemes, CountsUserPerceivedCharacters) {
    for (const CountCase& c : countCases()) {
        EXPECT_EQ(text::graphemeCount(c.input), c.count) << c.why << ": " << hex(c.input);
    }
}

struct PrefixCase {
    std::string input;
    // In user-perceived characters. 0 gives an empty text and SIZE_MAX the whole one, so nothing
    // may be added to it that could wrap around.
    std::size_t maximum;
    std::string expected;
    const char* why;
};

TEST(TextGraphemes, PrefixKeepsWholeClusters) {
    const PrefixCase cases[] = {
        {"abc", 0, "", "zero characters"},
        {"", 5, "", "empty text"},
        {"abc", 2, "ab", "shorter prefix"},
        {"abc", 3, "abc", "exact length"},
        {"abc", 10, "abc", "text shorter than the maximum"},
        {"abc", SIZE_MAX, "abc", "largest maximum"},
        {"cafe\u0301!", 4, "cafe\u0301", "the combining mark stays with its letter"},
        {"cafe\u0301", 3, "caf", "the letter is not cut from its mark"},
        {kFamily + "x", 1, kFamily, "the family is not split at a joiner"},
        {kFrance + kGermany, 1, kFrance, "a flag is not split"},
        {kJamoSyllable + "b", 1, kJamoSyllable, "jamo stay together"},
        {"\r\nx", 1, "\r\n", "CR LF stays together"},
        {"a\xFF"
         "b",
         2, "a\xFF", "invalid bytes come back unchanged"},
        {"\xF0\x9F\x98"
         "b",
         1, "\xF0\x9F\x98", "a truncated sequence is kept whole"},
    };
    for (const PrefixCase& c : cases) {
        EXPECT_EQ(text::graphemePrefix(c.input, c.maximum), c.expected)
            << c.why << ": " << hex(c.input);
    }
}

TEST(TextGraphemes, EveryPrefixIsAStartOfWholeClusters) {
    for (const CountCase& c : countCases()) {
        for (std::size_t n = 0; n <= c.count + 1; ++n) {
            SCOPED_TRACE(testing::Message() << c.why << ", " << n << " characters");
            const std::string prefix = text::graphemePrefix(c.input, n);
            // Equal to the input's first bytes, so the prefix was sliced and not rebuilt.
            EXPECT_EQ(c.input.compare(0, prefix.size(), prefix), 0);
            EXPECT_EQ(text::graphemeCount(prefix), std::min(n, c.count));
        }
    }
}

TEST(TextGraphemes, ClustersSliceTheWholeTextInOrder) {
    for (const CountCase& c : countCases()) {
        SCOPED_TRACE(c.why);
        const auto clusters = text::graphemes(c.input);
        EXPECT_EQ(clusters.size(), c.count);
        std::string rejoined;
        for (const auto& cluster : clusters) {
            // A cluster cut out of its text must still be one character when counted alone.
            EXPECT_EQ(text::graphemeCount(cluster), 1u);
            rejoined += cluster;
        }
        // Joining gives back every byte, the ill-formed ones too, so no cluster is lost, repeated
        // or repaired.
        EXPECT_EQ(rejoined, c.input);
    }
    EXPECT_EQ(text::graphemes("{e\u0301}\r\n"),
              (std::vector<std::string>{"{", "e\u0301", "}", "\r\n"}));
}

// Category and numeric type part ways at U+4E09, the ideograph for three: its category is that of
// a letter, yet it has a numeric value.
TEST(TextClasses, NumericIsTheNumericTypeNotTheCategory) {
    // Decimal digits of any script, other digits and numeric characters pass.
    for (char32_t scalar : {U'0', U'9', U'\u0663', U'\u0967', U'\uFF15', U'\u00BD', U'\u2460',
                            U'\u2167', U'\u4E09'}) {
        EXPECT_TRUE(text::isNumeric(scalar)) << static_cast<std::uint32_t>(scalar);
    }
    // Signs are not numeric, even though they may stand before a number.
    for (char32_t scalar : {U'a', U'-', U' ', U'+', U'\u0301', U'\uFFFD'}) {
        EXPECT_FALSE(text::isNumeric(scalar)) << static_cast<std::uint32_t>(scalar);
    }
}

TEST(TextGraphemes, WorksOnManyThreadsAtOnce) {
    // Seven characters: the family, the four of "café", the flag and the jamo syllable. The first
    // two are the family and "c".
    const std::string sample = kFamily + "cafe\u0301" + kFrance + kJamoSyllable;
    std::vector<std::thread> threads;
    // One slot for each thread, written by that thread alone, so counting needs no lock.
    std::vector<int> mismatches(4, 0);
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        // `t` is captured by value, as the loop goes on to change it while the thread runs. The
        // rest is by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (text::graphemeCount(sample) != 7 ||
                    text::graphemePrefix(sample, 2) != kFamily + "c") {
                    ++mismatches[t];
                }
            }
        });
    }
    // The join must come before the counts are read.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// --- Normalisation -------------------------------------------------------------

struct NormalCase {
    std::string input;
    std::string composed;
    std::string decomposed;
    const char* why;
};

// U+0323 has a lower combining class than U+0307, so the dot below comes first in both forms. The
// three jamo compose to U+AC01: the first lead consonant and first vowel give U+AC00, and the
// first final consonant adds 1. The ANGSTROM SIGN does not come back after decomposing; it
// composes to U+00C5.
TEST(TextNormalisation, ComposesAndDecomposes) {
    const NormalCase cases[] = {
        {"", "", "", "empty"},
        {"plain", "plain", "plain", "ASCII is unchanged"},
        {"caf\u00E9", "caf\u00E9", "cafe\u0301", "precomposed é"},
        {"cafe\u0301", "caf\u00E9", "cafe\u0301", "decomposed é"},
        {"\u212B", "\u00C5", "A\u030A", "ANGSTROM SIGN is a singleton"},
        {"\uD55C", "\uD55C", "\u1112\u1161\u11AB", "Hangul syllable"},
        {kJamoSyllable, "\uAC01", kJamoSyllable, "conjoining jamo compose"},
        {"q\u0307\u0323", "q\u0323\u0307", "q\u0323\u0307", "marks are put in canonical order"},
        {"\uFB01", "\uFB01", "\uFB01", "the fi ligature is only compatibility-equivalent"},
        {"a\xFF"
         "b",
         "a\uFFFD"
         "b",
         "a\uFFFD"
         "b",
         "an invalid byte becomes U+FFFD"},
    };
    for (const NormalCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.why << ": " << hex(c.input));
        EXPECT_EQ(text::nfc(c.input), c.composed);
        EXPECT_EQ(text::nfd(c.input), c.decomposed);
    }
}

// What a text says, whatever compatibility form it is written in: for comparing, never shown.
TEST(TextNormalisation, CompatibilityFormsReadAsThePlainOnes) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"\uFF50\uFF41\uFF49\uFF52\uFF45\uFF44", "paired"},
        {"\U0001D429\u24D0", "pa"},
        {"\uFB01le", "file"},
        {"\uFE55\uFF1A\uFE13", ":::"},
        {"\uFE63\uFF0D", "--"},
        {"cafe\u0301", "caf\u00E9"},
        // Small capitals are letters of their own, and a look-alike colon a mark of its own.
        {"\u1D18\u1D00\u026A\u0280\u1D07\u1D05", "\u1D18\u1D00\u026A\u0280\u1D07\u1D05"},
        {"\u2236", "\u2236"},
        {"a\xFF", "a\uFFFD"},
    };
    for (const auto& [input, compatible] : cases) {
        SCOPED_TRACE(hex(input));
        EXPECT_EQ(text::nfkc(input), compatible);
    }
}

struct PairCase {
    std::string a;
    std::string b;
    // Holds in both directions; the tests that use these rows also ask with the two texts
    // exchanged.
    bool equal;
    const char* why;
};

TEST(TextNormalisation, CanonicalEquivalence) {
    // Marks may change places only when their combining classes differ. The dots above and below
    // do, while the acute and grave share a class, so their order is part of the text.
    const PairCase cases[] = {
        {"", "", true, "empty texts"},
        {"name", "name", true, "identical"},
        {"caf\u00E9", "cafe\u0301", true, "precomposed and decomposed é"},
        {"\u212B", "\u00C5", true, "ANGSTROM SIGN and Å"},
        {"\u212B", "A\u030A", true, "ANGSTROM SIGN and A with ring"},
        {"q\u0307\u0323", "q\u0323\u0307", true, "marks in either order"},
        {"\uD55C", "\u1112\u1161\u11AB", true, "Hangul syllable and its jamo"},
        {"\uFB01", "fi", false, "compatibility equivalence is not enough"},
        {"caf\u00E9", "cafe", false, "accents count"},
        {"Caf\u00E9", "caf\u00E9", false, "case counts"},
        {"a\u0301\u0300", "a\u0300\u0301", false, "marks of the same class keep their order"},
        {"name", "name ", false, "no trimming"},
        // Ill-formed sequences read as U+FFFD, so they are equivalent to it.
        {"\xFF", "\uFFFD", true, "an invalid byte reads as U+FFFD"},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.why << ": " << hex(c.a) << " / " << hex(c.b));
        EXPECT_EQ(text::canonicallyEquivalent(c.a, c.b), c.equal);
        EXPECT_EQ(text::canonicallyEquivalent(c.b, c.a), c.equal);
    }
}

// --- ASCII and short texts against the full Unicode rules --------------------------

// ICU's own mappings, as a reference that never takes a shortcut.
struct Reference {
    static std::string utf8(const icu::UnicodeString& unicode) {
        std::string result;
        unicode.toUTF8String(result);
        return result;
    }
    static icu::UnicodeString unicode(std::string_view text) {
        // fromUTF8 puts U+FFFD in place of ill-formed sequences, which is the behaviour the text
        // functions are held to.
        return icu::UnicodeString::fromUTF8(
            icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    }
    // The instances belong to ICU and are not to be deleted. The status passes through both calls,
    // and a failure in either is reported by the one check.
    static icu::UnicodeString normalized(const icu::UnicodeString& text, bool composed) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* form = composed ? icu::Normalizer2::getNFCInstance(status)
                                                : icu::Normalizer2::getNFDInstance(status);
        icu::UnicodeString result = form->normalize(text, status);
        EXPECT_TRUE(U_SUCCESS(status));
        return result;
    }
    static std::string lowercased(std::string_view text) {
        // The root locale is named so that the reference itself does not depend on the default
        // one.
        return utf8(unicode(text).toLower(icu::Locale::getRoot()));
    }
    static std::string caseless(std::string_view text) {
        // Decomposing first puts the marks in order while U+0345 is still a mark. Folding turns it
        // into a letter, which marks no longer move across: alpha, U+0345, acute must become
        // alpha, acute, U+0345 before that. The last step composes the key again.
        icu::UnicodeString folded = normalized(unicode(text), false);
        folded.foldCase(U_FOLD_CASE_DEFAULT);
        return utf8(normalized(folded, true));
    }
    // The slice from the first to the last scalar that `removable` keeps, walking every
    // scalar from the front.
    template <typename Removable>
    static std::string trimmed(std::string_view text, Removable removable) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        std::size_t offset = 0;
        // Start at the far end and end at 0 mean that nothing has been kept yet. If that stays so,
        // the comparison at the bottom fails and the result is empty.
        std::size_t start = text.size();
        std::size_t end = 0;
        while (offset < text.size()) {
            const std::size_t before = offset;
            UChar32 scalar = 0;
            // Moves `offset` past the sequence and gives a negative scalar for an ill-formed one,
            // which is then kept without asking `removable`.
            U8_NEXT(bytes, offset, text.size(), scalar);
            if (scalar < 0 || !removable(static_cast<char32_t>(scalar))) {
                // The first kept scalar fixes the start and each later one moves the end. In "  a
                // b " the "a" at 2 sets the start, the "b" at 4 sets the end to 5, and the slice
                // is "a b".
                start = std::min(start, before);
                end = offset;
            }
        }
        return start < end ? std::string(text.substr(start, end - start)) : std::string();
    }
    // The first `maximum` clusters, joined from the text's whole list of clusters.
    static std::string prefix(std::string_view text, std::size_t maximum) {
        // This relies on `text::graphemes`, so it shows that prefix and list agree. That the list
        // itself is right rests on the cluster tests above.
        std::string result;
        const auto clusters = text::graphemes(text);
        for (std::size_t i = 0; i < clusters.size() && i < maximum; ++i) {
            result += clusters[i];
        }
        return result;
    }
};

// Names and labels are mostly ASCII, and the functions settle those without the full
// machinery; every text here, of every ASCII byte and of what lies just outside ASCII,
// must come out as the full rules give it.
TEST(TextShortcuts, GiveWhatTheFullUnicodeRulesGive) {
    // Chosen around the edge of ASCII: letters whose lower case or folding leaves or enters it,
    // such as U+0130 and U+212A, marks after an ASCII letter, separators at the ends, and
    // sequences broken off at the start or end.
    std::vector<std::string> texts = {
        "",
        "API Key",
        "  Deploy token  ",
        "\t\n\x0B\x0C\r name \r\n",
        "\x1C\x1D\x1E\x1Fname\x1F",
        "\x7F name \x7F",
        "STAGING-42_a.b/c@d",
        "\u00C9cole",
        "caf\u00E9",
        "CAFE\u0301",
        "e\u0301 ",
        " \u0301x",
        "\u0130stanbul",
        "I\u0131",
        "STRA\u00DFE",
        "Stra\u00DFe",
        "\u00DF",
        "\uFB01le",
        "\u212A",
        "x" + kFamily + "y",
        kFamily,
        kFrance + kGermany,
        "\r\n",
        "a\r\nb",
        "x\u00A0",
        "\u00A0x",
        "a\u00A0b",
        " a\u3000b ",
        "\u0085name\u0085",
        "\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200Aname"
        "\u2028\u2029\u202F\u205F\u3000",
        " \u200Bname\u200B ",
        "\uFEFFname ",
        " \xFF ",
        "a\xC3",
        "\xC3"
        "a",
        " a\xE2\x80",
        "\xE2\x80\xA8 x",
        " \xC0\xA0",
        "ab\xF0\x9F\x98",
    };
    std::string everyASCIIByte;
    for (int byte = 0; byte < 0x80; ++byte) {
        // Built by length, so the NUL is a text of one byte and not an empty one.
        const std::string c(1, static_cast<char>(byte));
        everyASCIIByte += c;
        // Places each byte alone, first, last, at both ends and before a non-ASCII letter. The
        // last of these is a text that starts as plain ASCII and turns out not to be.
        for (const std::string& around : {c, c + "x", "x" + c, c + "x" + c, "x" + c + "\u00E9"}) {
            texts.push_back(around);
        }
    }
    texts.push_back(everyASCIIByte);
    for (const std::string& input : texts) {
        SCOPED_TRACE(hex(input));
        EXPECT_EQ(text::lowercased(input), Reference::lowercased(input));
        EXPECT_EQ(text::caseInsensitiveKey(input), Reference::caseless(input));
        EXPECT_EQ(text::nfc(input),
                  Reference::utf8(Reference::normalized(Reference::unicode(input), true)));
        EXPECT_EQ(text::nfd(input),
                  Reference::utf8(Reference::normalized(Reference::unicode(input), false)));
        // The same walk with two predicates. They differ on line breaks, which `isTrimmable`
        // accepts and `isWhiteSpace` does not.
        EXPECT_EQ(text::trimmed(input), Reference::trimmed(input, text::isTrimmable));
        EXPECT_EQ(text::trimmedWhiteSpace(input), Reference::trimmed(input, text::isWhiteSpace));
        // A cluster takes at least one byte, so going to the byte count plus one covers every
        // possible prefix and one maximum beyond the text.
        for (std::size_t n = 0; n <= input.size() + 1; ++n) {
            EXPECT_EQ(text::graphemePrefix(input, n), Reference::prefix(input, n)) << n;
        }
        EXPECT_EQ(text::graphemePrefix(input, SIZE_MAX), input);
    }
}

// --- Case -----------------------------------------------------------------------

struct MappingCase {
    std::string input;
    std::string expected;
    const char* why;
};

// ICU's default locale belongs to the whole process, so a test that left it changed would alter
// the ones after it.
class TextCase : public testing::Test {
  protected:
    // Switches ICU's default locale for a test and restores it after.
    void useDefaultLocale(const char* name) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
        ASSERT_TRUE(U_SUCCESS(status));
    }
    // Runs after a failed assertion too, so the locale is restored however the test body ends.
    void TearDown() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }

  private:
    // Taken when the fixture is built, which GoogleTest does anew for each test and before its
    // body runs.
    icu::Locale saved_ = icu::Locale::getDefault();
};

// Used both with the default locale as it is and with languages that have casing rules of their
// own; the expected results are the same.
const MappingCase kLowercaseCases[] = {
    {"", "", "empty"},
    {"ABC123", "abc123", "ASCII"},
    {"Production", "production", "mixed case"},
    {"\u00C0\u00C9\u00CE", "\u00E0\u00E9\u00EE", "accented capitals"},
    {"I", "i", "capital I becomes dotted i, not dotless"},
    {"\u0130", "i\u0307", "capital dotted I keeps its dot as a combining mark"},
    {"\u00DF", "\u00DF", "sharp s is already lower case"},
    {"STRASSE", "strasse", "no sharp s is invented"},
    {"\u01C5", "\u01C6", "title-case digraph"},
    {"\u0391\u0392\u0393", "\u03B1\u03B2\u03B3", "Greek"},
    {"\u0410\u0411", "\u0430\u0431", "Cyrillic"},
    {"A\xFF"
     "B",
     "a\uFFFD"
     "b",
     "an invalid byte becomes U+FFFD"},
};

TEST_F(TextCase, LowercasesWithTheRootLocale) {
    for (const MappingCase& c : kLowercaseCases) {
        EXPECT_EQ(text::lowercased(c.input), c.expected) << c.why << ": " << hex(c.input);
    }
}

TEST_F(TextCase, LowercasingIgnoresTheUsersLanguage) {
    // Turkish and Azerbaijani lower-case "I" to a dotless i, and Lithuanian has special rules for
    // dots under accents. A mapping that followed the default locale would turn "TITLE" into
    // something other than "title".
    for (const char* language : {"tr_TR", "az", "lt"}) {
        useDefaultLocale(language);
        for (const MappingCase& c : kLowercaseCases) {
            EXPECT_EQ(text::lowercased(c.input), c.expected)
                << language << ", " << c.why << ": " << hex(c.input);
        }
        EXPECT_TRUE(text::equalsIgnoringCase("TITLE", "title")) << language;
        // U+0131 is not matched with "I" even where the language pairs them.
        EXPECT_FALSE(text::equalsIgnoringCase("\u0131", "I")) << language;
    }
}

// The result may be longer than the input, as with the sharp s that becomes "SS".
TEST_F(TextCase, UppercasesWithTheRootLocale) {
    const MappingCase cases[] = {
        {"", "", "empty"},
        {"staging", "STAGING", "ASCII"},
        {"\u00E9lan", "\u00C9LAN", "accented letter"},
        {"\u00DF", "SS", "sharp s becomes two letters"},
        {"e\u0301", "E\u0301", "a combining mark stays"},
        {"7 days", "7 DAYS", "digits unchanged"},
    };
    for (const char* language : {"en_US", "tr_TR"}) {
        useDefaultLocale(language);
        for (const MappingCase& c : cases) {
            EXPECT_EQ(text::uppercased(c.input), c.expected) << language << ", " << c.why;
        }
        // Turkish rules would give the dotted capital U+0130.
        EXPECT_EQ(text::uppercased("i"), "I") << language;
    }
}

// Keys come from full folding and are then composed, so spellings that differ in case or canonical
// form meet in one key. U+1FBC decomposes into alpha and U+0345, which fold to a small alpha and a
// small iota.
TEST_F(TextCase, CaseInsensitiveKeys) {
    const MappingCase cases[] = {
        {"", "", "empty"},
        {"Stra\u00DFe", "strasse", "sharp s folds to ss"},
        {"CAF\u00C9", "caf\u00E9", "the key is composed"},
        {"CAFE\u0301", "caf\u00E9", "decomposed input gives the same key"},
        {"\u0130", "i\u0307", "capital dotted I folds to i and a dot"},
        {"\u1FBC", "\u03B1\u03B9", "prosgegrammeni folds to iota"},
        {"\uFB01", "fi", "full folding splits the ligature"},
        {"\u212A", "k", "KELVIN SIGN"},
        {"a\xFF", "a\uFFFD", "an invalid byte becomes U+FFFD"},
    };
    for (const MappingCase& c : cases) {
        EXPECT_EQ(text::caseInsensitiveKey(c.input), c.expected) << c.why << ": " << hex(c.input);
    }
}

TEST_F(TextCase, EqualsIgnoringCaseButNotAccents) {
    const PairCase cases[] = {
        {"", "", true, "empty texts"},
        {"Vault", "vault", true, "ASCII case"},
        {"Stra\u00DFe", "STRASSE", true, "full folding: sharp s and SS"},
        {"Stra\u00DFe", "strasse", true, "full folding: sharp s and ss"},
        {"Caf\u00E9", "CAF\u00C9", true, "accented capitals"},
        {"Cafe", "Caf\u00E9", false, "accents count"},
        {"caf\u00E9", "cafe\u0301", true, "precomposed and decomposed"},
        {"Caf\u00E9", "CAFE\u0301", true, "case and canonical form together"},
        {"\u00C5", "\u212B", true, "Å and ANGSTROM SIGN"},
        {"\u01C4", "\u01C6", true, "upper and lower digraph"},
        {"\u01C5", "\u01C6", true, "title-case and lower digraph"},
        {"\u03A3", "\u03C2", true, "capital and final sigma"},
        {"\u212A", "k", true, "KELVIN SIGN and k"},
        {"\uFB01", "FI", true, "fi ligature and FI"},
        {"\u0130", "i\u0307", true, "dotted capital I and i with dot"},
        {"\u0130", "i", false, "the dot is an accent"},
        {"\u0131", "I", false, "dotless i is not i"},
        // Folding U+0345 to iota before putting the marks in order would
        // leave these apart.
        {"\u03B1\u0345\u0301", "\u03B1\u0301\u0345", true, "ypogegrammeni in either order"},
        {"\u03B1\u0345\u0301", "\u1FB4", true, "decomposed and precomposed alpha"},
        {"\u1FB4", "\u0386\u0399", true, "ypogegrammeni and capital iota"},
        {"name", "name ", false, "no trimming"},
        {"a", "b", false, "different letters"},
        // Ill-formed sequences all read as U+FFFD, so they clash with each
        // other rather than slip past a duplicate check.
        {"x\xFF", "X\xFE", true, "invalid bytes read as U+FFFD"},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.why << ": " << hex(c.a) << " / " << hex(c.b));
        EXPECT_EQ(text::equalsIgnoringCase(c.a, c.b), c.equal);
        EXPECT_EQ(text::equalsIgnoringCase(c.b, c.a), c.equal);
        // Comparing the keys must give the same answer as comparing the texts, so a caller may
        // store keys and compare those instead.
        EXPECT_EQ(text::caseInsensitiveKey(c.a) == text::caseInsensitiveKey(c.b), c.equal);
    }
}

TEST(TextASCIICase, FoldsOnlyASCIILetters) {
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    // "[" and "{" differ by 0x20, just as a capital and its small letter do, and so do "@" and the
    // backquote. Folding by that bit without checking for a letter would make them equal. The
    // KELVIN SIGN folds to "k" under the Unicode rules but is not ASCII, so it stays different
    // here.
    const Case cases[] = {
        {"", "", true},
        {"QuorVane", "quorvane", true},
        {"LINK", "link", true},
        {"lin\u212A", "link", false},
        {"Caf\u00C9", "caf\u00E9", false},
        {"link", "link ", false},
        {"[", "{", false},
        {"@", "`", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::equalsIgnoringASCIICase(c.a, c.b), c.equal)
            << hex(c.a) << " / " << hex(c.b);
        EXPECT_EQ(text::equalsIgnoringASCIICase(c.b, c.a), c.equal)
            << hex(c.a) << " / " << hex(c.b);
    }
}

TEST(TextSearch, FindsWholeCharactersUnderCanonicalEquivalence) {
    struct Case {
        std::string text;
        std::string piece;
        bool contains;
        const char* why;
    };
    const Case cases[] = {
        {"caf\u00E9 cloud", "cafe\u0301", true, "decomposed piece, precomposed text"},
        {"cafe\u0301 cloud", "caf\u00E9", true, "precomposed piece, decomposed text"},
        {"e\u0301\u0323", "e\u0323\u0301", true, "marks in either order"},
        {"caf\u00E9", "caf", true, "whole characters before the accent"},
        {"caf\u00E9", "cafe", false, "a base letter is not the accented letter"},
        {"x\u0308y", "y", true, "the character after a mark"},
        {"x\u0308y", "x", false, "a letter with a mark that has no precomposed form"},
        {kFamily, "\U0001F468", false, "one person of a joined emoji sequence"},
        {"Cafe", "cafe", false, "letter case counts"},
        {"abc", "", true, "an empty piece"},
        {"", "a", false, "an empty text"},
        {"abcabd", "abd", true, "a later occurrence"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::containsCanonicallyEquivalent(c.text, c.piece), c.contains)
            << c.why << ": " << hex(c.text) << " / " << hex(c.piece);
    }
}

TEST_F(TextCase, CompareIgnoringCaseOrdersNamesTheSameEverywhere) {
    using std::weak_ordering;
    struct Case {
        std::string a;
        std::string b;
        weak_ordering order;
        const char* why;
    };
    const Case cases[] = {
        {"1Password", "Amazon Cognito", weak_ordering::less, "digits before letters"},
        {"Amazon Cognito", "Amazon Web Services", weak_ordering::less, "word by word"},
        {"v0", "Vercel", weak_ordering::less, "a digit before a letter after the same letter"},
        {"xAI", "Xano", weak_ordering::less, "case is ignored letter by letter"},
        {"Zapier", "amplitude", weak_ordering::greater, "no capitals first"},
        {"Sentry", "sentry", weak_ordering::equivalent, "letter case only"},
        {"STRIPE", "stripe", weak_ordering::equivalent, "letter case only"},
        {"caf\u00E9", "CAFE\u0301", weak_ordering::equivalent, "canonical forms and case"},
        {"Cafe", "Caf\u00E9", weak_ordering::less, "accents count"},
        {"Amazon Web", "AmazonWeb", weak_ordering::less, "spaces count"},
        {"\u00F6l", "zebra", weak_ordering::less, "\u00F6 sorts with o, not after z"},
    };
    // Swedish sorts ö after z, while the table expects it before in every round, so an order that
    // followed the default locale would fail there.
    for (const char* language : {"en_US", "sv_SE", "tr_TR", "lt"}) {
        useDefaultLocale(language);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << language << ", " << c.why);
            EXPECT_EQ(text::compareIgnoringCase(c.a, c.b), c.order);
            // Comparing 0 with the expected order turns it around: less becomes greater, and
            // equivalent stays.
            EXPECT_EQ(text::compareIgnoringCase(c.b, c.a), 0 <=> c.order);
            // The precomputed keys order the same way, compared as plain bytes.
            const std::string keyA = text::displaySortKey(c.a);
            const std::string keyB = text::displaySortKey(c.b);
            // The keys must be compared as unsigned bytes. Where char is signed, a byte from 0x80
            // up would otherwise sort before the ASCII ones and change the order.
            EXPECT_EQ(std::lexicographical_compare_three_way(
                          keyA.begin(), keyA.end(), keyB.begin(), keyB.end(),
                          [](char x, char y) {
                              return static_cast<unsigned char>(x) <=>
                                     static_cast<unsigned char>(y);
                          }),
                      c.order);
        }
    }
}

// --- Ill-formed input everywhere ----------------------------------------------------

TEST(TextIllFormed, EveryFunctionGivesADefinedResult) {
    for (const IllFormed& sample : illFormedSamples()) {
        SCOPED_TRACE(testing::Message() << sample.why << ": " << hex(sample.bytes));
        const std::string& bytes = sample.bytes;
        // Slices come back byte for byte.
        EXPECT_EQ(text::trimmed(bytes), bytes);
        EXPECT_EQ(text::graphemePrefix(bytes, SIZE_MAX), bytes);
        EXPECT_EQ(text::graphemePrefix(bytes, 0), "");
        const std::size_t count = text::graphemeCount(bytes);
        // Ill-formed bytes are counted and not skipped, and no character takes less than one byte,
        // which bounds the count on both sides.
        EXPECT_GE(count, 1u);
        EXPECT_LE(count, bytes.size());
        EXPECT_FALSE(text::containsControl(bytes));
        EXPECT_FALSE(text::containsLineBreak(bytes));
        // Transformed texts are well-formed, with U+FFFD in place of the
        // ill-formed sequences.
        for (const std::string& result :
             {text::nfc(bytes), text::nfd(bytes), text::lowercased(bytes),
              text::caseInsensitiveKey(bytes)}) {
            EXPECT_TRUE(text::isValidUTF8(result)) << hex(result);
            // The replacement must be visible in the result; dropping the bytes would also give
            // valid text, but a shorter one.
            EXPECT_NE(result.find("\uFFFD"), std::string::npos) << hex(result);
        }
        EXPECT_TRUE(text::canonicallyEquivalent(bytes, bytes));
        EXPECT_TRUE(text::equalsIgnoringCase(bytes, bytes));
    }
}

// How many replacements appear depends on how far a sequence could have been valid. F0 9F 98 is a
// proper start and gives one. ED may not be followed by A0, so ED, A0 and 80 stand alone and give
// three. C0 can start nothing, so C0 80 gives two.
TEST(TextIllFormed, ReplacesEachMaximalSubpartOnce) {
    // A truncated but otherwise valid start of a sequence is one U+FFFD; a
    // byte that can never start or continue one is one U+FFFD each.
    const MappingCase cases[] = {
        {"\xF0\x9F\x98", "\uFFFD", "truncated four-byte sequence"},
        {"\xE2\x82"
         "a",
         "\uFFFD"
         "a",
         "truncated three-byte sequence before ASCII"},
        {"\xC0\x80", "\uFFFD\uFFFD", "overlong NUL"},
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD", "surrogate"},
        {"\xF5\x80", "\uFFFD\uFFFD", "lead byte 0xF5"},
    };
    for (const MappingCase& c : cases) {
        EXPECT_EQ(text::nfc(c.input), c.expected) << c.why << ": " << hex(c.input);
    }
}

// A count takes its noun's number: the singular for exactly one, else the plural given, or
// the noun with an "s".
TEST(TextTest, ACountTakesItsNounsNumber) {
    struct Case {
        std::int64_t count;
        std::string expected;
        std::string irregular;
    };
    // Only the value 1 takes the singular: 0 is plural, and so is 21, although it ends in a 1.
    const Case cases[] = {
        {0, "0 variables", "0 entries"},
        {1, "1 variable", "1 entry"},
        {2, "2 variables", "2 entries"},
        {21, "21 variables", "21 entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(text::counted(c.count, "variable"), c.expected);
        // With a plural given, that form is used as it stands and no "s" is added.
        EXPECT_EQ(text::counted(c.count, "entry", "entries"), c.irregular);
    }
}

}  // namespace text_tests
