#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::platform::text {

// All texts are UTF-8. Functions that read a text treat an ill-formed sequence
// as U+FFFD (it is never a letter, control character or white space) unless they
// say otherwise; they never read outside the given bytes.

// Whether the bytes are well-formed UTF-8 (RFC 3629).
bool isValidUTF8(std::string_view text);

// --- Character classes -----------------------------------------------------

// Trimmed at both ends of owner-entered texts: general category Z (Zs, Zl, Zp),
// U+0009 to U+000D and U+0085.
bool isTrimmable(char32_t scalar);
// General categories Cc and Cf.
bool isControl(char32_t scalar);
// U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isLineBreak(char32_t scalar);
// Zs or the tab.
bool isWhiteSpace(char32_t scalar);
// General categories L, M and N.
bool isLetterOrNumber(char32_t scalar);
// The scalar has a Unicode numeric type (decimal, digit or numeric): the digits of
// every script, and also vulgar fractions, circled digits and the like. Not the same
// as general category N.
bool isNumeric(char32_t scalar);
// The scalar's Unicode script, as ICU numbers them (USCRIPT_LATIN is 25, USCRIPT_COMMON
// 0, USCRIPT_INHERITED 1): for rules that tell writing systems apart.
int script(char32_t scalar);

// The texts in order with `separator` between each two, as lists are written in
// sentences ("a, b, c"); empty for no texts.
std::string joined(const std::vector<std::string>& texts, std::string_view separator);

// "1 item", "3 items": a count in decimal and its noun, the singular for exactly one; the
// count's own words in every sentence a person reads, never "item(s)".
std::string counted(std::int64_t count, std::string_view one, std::string_view many);
// The same for a noun whose plural adds an "s".
std::string counted(std::int64_t count, std::string_view noun);

// Removes trimmable characters at both ends.
std::string trimmed(std::string_view text);
// Removes white space (Zs and the tab) at both ends; line breaks stay.
std::string trimmedWhiteSpace(std::string_view text);
bool containsControl(std::string_view text);
bool containsLineBreak(std::string_view text);
// The text on one line, for a field composed into a text someone reads: every control
// character and line break becomes one space, so the field can neither start a line of
// its own nor turn what follows it around; an ill-formed sequence becomes U+FFFD.
// Everything else is kept as it is.
std::string singleLine(std::string_view text);
// Bidi embeddings, overrides, isolates and marks (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069): they turn the reading order of what follows them around.
bool isBidiControl(char32_t scalar);
// What draws nothing a reader can see and so can pad a text or hide where it ends: white
// space of every kind, controls, line breaks, the default-ignorable characters and the
// letters that draw as blanks (U+2800, U+3164, U+115F, U+1160, U+FFA0).
bool isBlank(char32_t scalar);
// A text that came from outside as one bounded run, as it is shown among this program's
// own words: bidi controls removed; every run of blanks one space, none at either end; a
// joiner or variation selector kept only right after a visible character, a character
// given at most six marks; then at most `maximum` user-perceived characters, followed by
// "…" when more were cut off. An ill-formed sequence becomes U+FFFD.
std::string boundedRun(std::string_view text, std::size_t maximum);
// Each character `boundedRun` would blank, remove or drop written as a visible escape
// (\n, \t and \r, any other as \u{202e} with its hexadecimal code), and the backslash
// doubled, so the text can be shown as it is with nothing invisible in it; an ill-formed
// sequence becomes \u{fffd}. Plain spaces stay.
std::string escapedInvisibles(std::string_view text);

// --- User-perceived characters ---------------------------------------------

// The number of extended grapheme clusters.
std::size_t graphemeCount(std::string_view text);
// The first `maximum` grapheme clusters (the whole text when it has no more).
std::string graphemePrefix(std::string_view text, std::size_t maximum);
// The grapheme clusters in order, each a slice of the input bytes.
std::vector<std::string> graphemes(std::string_view text);

// --- Normalisation and comparison -------------------------------------------

std::string nfc(std::string_view text);
std::string nfd(std::string_view text);
// Compatibility composition: a fullwidth, mathematical or circled letter, a ligature and a
// small form of a mark read as the plain ones ("\uFF50" is "p", "\uFE55" is ":"). For
// comparing what a text says, never for showing it. Small capitals stay letters of their
// own.
std::string nfkc(std::string_view text);
// Canonically equivalent (é precomposed equals e + combining acute).
bool canonicallyEquivalent(std::string_view a, std::string_view b);
// Full Unicode lower-casing with the root locale: the same on every machine,
// whatever the user's language (no Turkish dotless i surprises).
std::string lowercased(std::string_view text);
// Full Unicode upper-casing with the root locale ("ß" becomes "SS").
std::string uppercased(std::string_view text);
// Canonical caseless key: NFD(casefold(NFD(text))), then NFC. Two texts that
// differ only in case (and canonical form) share a key; accents still differ.
std::string caseInsensitiveKey(std::string_view text);
// Case-insensitive, accent-sensitive equality, through caseInsensitiveKey.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// What a text looks like, for comparing and never for showing: its confusable skeleton
// (Unicode Technical Standard #39), which two texts a reader could take for each other
// share ("paired" and "pаired" with a Cyrillic а, "credentia1" and "credential", a
// double prime and a quotation mark). Letter case still counts.
std::string confusableSkeleton(std::string_view text);

// Equal when the bytes are equal once "A" to "Z" read as "a" to "z", and nothing else is
// folded: for protocol names such as URL schemes and hosts, where the caseless key above
// would also let a look-alike (the Kelvin sign for "k") pass.
constexpr bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = (b[i] >= 'A' && b[i] <= 'Z') ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

// Whether `piece` occurs in `text` as a run of whole user-perceived characters, the two
// compared under canonical equivalence (a precomposed letter matches its decomposed
// form). Letter case counts. An empty piece occurs in every text.
bool containsCanonicallyEquivalent(std::string_view text, std::string_view piece);

// --- Ordering for display -----------------------------------------------------

// The order in which lists of names are shown: Unicode collation of the root locale
// with letter case ignored (accents, digits, spaces and punctuation still count; digits
// sort before letters). The locale is fixed, never the process's or the user's, so a
// list reads the same on every machine. Texts that differ only in letter case are
// equivalent.
std::weak_ordering compareIgnoringCase(std::string_view a, std::string_view b);
// The bytes that order `text` in that same collation: two keys compared as plain bytes
// order exactly as compareIgnoringCase orders their texts, so a long list computes each
// text's key once instead of collating it again on every comparison.
std::string displaySortKey(std::string_view text);

// True when `text` has at least one byte and `allowed` accepts every one of them: the
// shape checks of identifiers made of a few ASCII characters.
template <typename Allowed>
bool isNonEmptyRunOf(std::string_view text, Allowed allowed) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvane::platform::text
