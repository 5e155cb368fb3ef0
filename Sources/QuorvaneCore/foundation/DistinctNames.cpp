#include "QuorvaneCore/foundation/DistinctNames.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneCore/foundation/PromptRows.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace distinct_names {

namespace text = platform::text;

struct Scalar {
    char32_t value = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The text's scalars with their bytes' place; an ill-formed sequence reads as U+FFFD.
std::vector<Scalar> scalarsOf(std::string_view utf8) {
    if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("The text is too long to be processed.");
    }
    std::vector<Scalar> scalars;
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::int32_t at = 0;
    while (at < length) {
        const std::int32_t begin = at;
        UChar32 scalar = 0;
        U8_NEXT(utf8.data(), at, length, scalar);
        scalars.push_back({scalar < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(scalar),
                           static_cast<std::size_t>(begin), static_cast<std::size_t>(at)});
    }
    return scalars;
}

std::string utf8Of(char32_t scalar) {
    char bytes[4] = {};
    std::int32_t length = 0;
    UBool failed = false;
    U8_APPEND(bytes, length, 4, static_cast<UChar32>(scalar), failed);
    return failed ? std::string("\uFFFD") : std::string(bytes, static_cast<std::size_t>(length));
}

// The letters some fonts draw as blanks: they part words.
bool isBlankLetter(char32_t scalar) {
    return scalar == 0x115F || scalar == 0x1160 || scalar == 0x3164 || scalar == 0xFFA0;
}

// What draws nothing where it stands, inside a word or beside a mark.
bool isInvisible(char32_t scalar) {
    return !isBlankLetter(scalar) &&
           u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool isWordCharacter(char32_t scalar) {
    return !isBlankLetter(scalar) &&
           (text::isLetterOrNumber(scalar) ||
            u_charType(static_cast<UChar32>(scalar)) == U_CONNECTOR_PUNCTUATION);
}

bool isMark(char32_t scalar) {
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_MN_MASK | U_GC_ME_MASK)) != 0;
}

// What the scalar looks like: its confusable skeleton.
std::string lookOf(char32_t scalar) { return text::confusableSkeleton(utf8Of(scalar)); }

// Whether the scalar is drawn as `plain` (a character of ASCII), as it is or in its
// compatibility form (a small or fullwidth form of a mark).
bool drawnAs(char32_t scalar, std::string_view plain) {
    if (scalar < 0x80) {
        return plain.size() == 1 && scalar == static_cast<unsigned char>(plain.front());
    }
    return lookOf(scalar) == plain || text::confusableSkeleton(text::nfkc(utf8Of(scalar))) == plain;
}

bool onlyApostrophes(const std::string& look) {
    return !look.empty() && look.find_first_not_of('\'') == std::string::npos;
}

// Whether a scalar is a quotation mark or drawn like one, and the single counterpart of
// one that is double.
struct QuotationMark {
    bool is = false;
    std::optional<char32_t> single;
};

QuotationMark quotationMark(char32_t scalar) {
    if (scalar < 0x80) {
        return {scalar == '"' || scalar == '\'' || scalar == '`',
                scalar == '"' ? std::optional<char32_t>(0x0027) : std::nullopt};
    }
    static constexpr std::pair<char32_t, char32_t> pairs[] = {
        {0xFF02, 0x0027}, {0x201C, 0x2018}, {0x201D, 0x2019}, {0x201E, 0x201A},
        {0x201F, 0x201B}, {0x00AB, 0x2039}, {0x00BB, 0x203A}, {0x300E, 0x300C},
        {0x300F, 0x300D}, {0xFE43, 0xFE41}, {0xFE44, 0xFE42}, {0x301D, 0x0027},
        {0x301E, 0x0027}, {0x301F, 0x0027}, {0x275D, 0x275B}, {0x275E, 0x275C},
        {0x2E42, 0x0027}, {0x1F676, 0x0027}, {0x1F677, 0x0027}, {0x1F678, 0x0027}};
    for (const auto& [doubled, single] : pairs) {
        if (scalar == doubled) {
            return {true, single};
        }
    }
    // A mark drawn as two apostrophes (a double prime, a ditto mark, a gershayim) is a
    // double one; one drawn as one apostrophe (a prime, a modifier letter) a single one.
    const std::string look = lookOf(scalar);
    if (look == "''") {
        return {true, char32_t{0x0027}};
    }
    return {u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_QUOTATION_MARK) ||
                onlyApostrophes(look),
            std::nullopt};
}

bool isColon(char32_t scalar) {
    return drawnAs(scalar, ":");
}

// A hyphen, a dash or a minus sign, of any look.
bool isDash(char32_t scalar) {
    return u_charType(static_cast<UChar32>(scalar)) == U_DASH_PUNCTUATION || drawnAs(scalar, "-");
}

// What stands between two words as a reader tells one such from another: blanks, what
// draws nothing and hyphens and dashes are nothing ("Request code", "Request-code" and
// "Request\u2011code" alike), anything else its compatibility form's look (" / " is "/").
std::string foldedBetween(std::string_view between) {
    std::string kept;
    for (const Scalar& scalar : scalarsOf(between)) {
        if (text::isBlank(scalar.value) || isInvisible(scalar.value) || isDash(scalar.value)) {
            continue;
        }
        kept += between.substr(scalar.begin, scalar.end - scalar.begin);
    }
    return kept.empty() ? kept : text::confusableSkeleton(text::nfkc(kept));
}

// The small capitals a word may be written in, and the letters they are ("\u1D18\u1D00
// \u026A\u0280\u1D07\u1D05" reads "paired"): compatibility forms leave them letters of
// their own, and the confusable characters' data takes only a few of them for what they
// draw. A capital form of one reads as the capital letter.
char32_t smallCapitalLetter(char32_t scalar) {
    static constexpr std::pair<char32_t, char> letters[] = {
        {0x1D00, 'a'}, {0x0299, 'b'}, {0x1D04, 'c'}, {0x1D05, 'd'}, {0x1D07, 'e'}, {0xA730, 'f'},
        {0x0262, 'g'}, {0x029C, 'h'}, {0x026A, 'i'}, {0x1D0A, 'j'}, {0x1D0B, 'k'}, {0x029F, 'l'},
        {0x1D0D, 'm'}, {0x0274, 'n'}, {0x1D0F, 'o'}, {0x1D18, 'p'}, {0xA7AF, 'q'}, {0x0280, 'r'},
        {0xA731, 's'}, {0x1D1B, 't'}, {0x1D1C, 'u'}, {0x1D20, 'v'}, {0x1D21, 'w'}, {0x028F, 'y'},
        {0x1D22, 'z'}, {0xA7AE, 'I'}};
    for (const auto& [small, letter] : letters) {
        if (scalar == small) {
            return static_cast<char32_t>(letter);
        }
    }
    return scalar;
}

// The word in its compatibility form with its small capitals the letters they are.
std::string compatibleWord(std::string_view word) {
    const std::string compatible = text::nfkc(word);
    std::string kept;
    kept.reserve(compatible.size());
    for (const Scalar& scalar : scalarsOf(compatible)) {
        const char32_t letter = smallCapitalLetter(scalar.value);
        kept += letter == scalar.value ? compatible.substr(scalar.begin, scalar.end - scalar.begin)
                                       : std::string(1, static_cast<char>(letter));
    }
    return kept;
}

// Each double quotation mark its single counterpart, a run of marks one, no mark above one.
std::string withSingleQuotationMarks(const std::string& shown) {
    std::string kept;
    kept.reserve(shown.size());
    bool afterQuotationMark = false;
    for (const Scalar& scalar : scalarsOf(shown)) {
        if (const QuotationMark mark = quotationMark(scalar.value); mark.is) {
            if (!afterQuotationMark) {
                kept += mark.single ? utf8Of(*mark.single)
                                    : shown.substr(scalar.begin, scalar.end - scalar.begin);
            }
            afterQuotationMark = true;
            continue;
        }
        if (afterQuotationMark && (isMark(scalar.value) || isInvisible(scalar.value))) {
            continue;
        }
        afterQuotationMark = false;
        kept += shown.substr(scalar.begin, scalar.end - scalar.begin);
    }
    return kept;
}

// The word with its invisible characters gone.
std::string visibleWord(std::string_view word) {
    std::string kept;
    for (const Scalar& scalar : scalarsOf(word)) {
        if (!isInvisible(scalar.value)) {
            kept += word.substr(scalar.begin, scalar.end - scalar.begin);
        }
    }
    return kept;
}

// What a word reads as, in its compatibility form, two ways: in lower case first, so
// "PAIRED" reads as "paired" even though a capital I looks like a small L; the look first,
// so "credentiaI" does. Neither is worked out for a word with nothing visible or one
// longer than any spelling of the words it is compared with.
struct WordLook {
    std::size_t visibleBytes = 0;
    std::string lowered;
    std::string drawn;
};

// A look-alike spelling takes a few more letters than the word at most ("m" drawn as "rn"):
// a word far longer is never the one wanted, and is never worked out.
constexpr std::size_t longestSpelling(std::size_t wanted) {
    return 4 * wanted + 16;
}

WordLook lookOfWord(std::string_view word, std::size_t longest) {
    const std::string visible = visibleWord(word);
    WordLook look;
    look.visibleBytes = visible.size();
    if (visible.empty() || visible.size() > longest) {
        return look;
    }
    const std::string compatible = compatibleWord(visible);
    look.lowered = text::confusableSkeleton(text::lowercased(compatible));
    look.drawn = text::confusableSkeleton(text::lowercased(text::confusableSkeleton(compatible)));
    return look;
}

bool looksLike(const WordLook& look, std::size_t wantedBytes, const std::string& target) {
    return look.visibleBytes > 0 && look.visibleBytes <= longestSpelling(wantedBytes) &&
           (look.lowered == target || look.drawn == target);
}

// A row title as its words, each with the look it is matched by, what stands between them
// ("project / environment") and what follows the last ("interpreter (#! line)"), folded.
struct Title {
    std::vector<std::string> words;
    std::vector<std::string> targets;
    std::vector<std::string> between;
    std::string after;
};

const std::vector<Title>& titles() {
    static const std::vector<Title> all = [] {
        std::vector<Title> made;
        for (const std::string_view title : promptRowTitles) {
            Title entry;
            const std::vector<TextWord> words = textWords(title);
            for (std::size_t index = 0; index < words.size(); ++index) {
                entry.words.push_back(text::lowercased(
                    title.substr(words[index].begin, words[index].end - words[index].begin)));
                entry.targets.push_back(text::confusableSkeleton(entry.words.back()));
                if (index + 1 < words.size()) {
                    entry.between.push_back(foldedBetween(
                        title.substr(words[index].end, words[index + 1].begin - words[index].end)));
                }
            }
            if (!words.empty()) {
                entry.after = foldedBetween(title.substr(words.back().end));
            }
            made.push_back(std::move(entry));
        }
        return made;
    }();
    return all;
}

std::size_t longestTitleWord() {
    static const std::size_t longest = [] {
        std::size_t bytes = 0;
        for (const Title& title : titles()) {
            for (const std::string& word : title.words) {
                bytes = std::max(bytes, word.size());
            }
        }
        return bytes;
    }();
    return longest;
}

// The words of a shown name, each worked out once and only when a colon follows near it.
class ShownWords {
  public:
    explicit ShownWords(std::string_view shown) : shown_(shown), words_(textWords(shown)) {
        looks_.resize(words_.size());
    }

    const std::vector<TextWord>& words() const { return words_; }

    const WordLook& look(std::size_t index) {
        if (!looks_[index]) {
            const TextWord& word = words_[index];
            looks_[index] = lookOfWord(shown_.substr(word.begin, word.end - word.begin),
                                       longestSpelling(longestTitleWord()));
        }
        return *looks_[index];
    }

  private:
    std::string_view shown_;
    std::vector<TextWord> words_;
    std::vector<std::optional<WordLook>> looks_;
};

// Whether the words of `shown` that end at word `last`, followed by `tail`, are `title`.
bool endsWithTitle(std::string_view shown, ShownWords& words, std::size_t last,
                   const std::string& tail, const Title& title) {
    const std::size_t count = title.words.size();
    if (count == 0 || last + 1 < count || tail != title.after) {
        return false;
    }
    const std::size_t first = last + 1 - count;
    for (std::size_t index = count; index-- > 0;) {
        if (!looksLike(words.look(first + index), title.words[index].size(),
                       title.targets[index])) {
            return false;
        }
        if (index + 1 < count) {
            const TextWord& word = words.words()[first + index];
            const TextWord& next = words.words()[first + index + 1];
            if (foldedBetween(shown.substr(word.end, next.begin - word.end)) !=
                title.between[index]) {
                return false;
            }
        }
    }
    return true;
}

// A row title followed by a colon loses the colon and the blanks before it; a space stands
// in their place where no blank follows, so the words either side stay apart.
std::string withoutRowTitles(std::string shown) {
    const std::vector<Scalar> scalars = scalarsOf(shown);
    // The words are read in the text as it came: each cut is made at a colon, after every
    // word before it, so their places hold as the colons are taken from the end.
    const std::string given = shown;
    ShownWords words(given);
    for (auto scalar = scalars.rbegin(); scalar != scalars.rend(); ++scalar) {
        if (!isColon(scalar->value)) {
            continue;
        }
        std::size_t start = scalar->begin;
        while (start > 0 && shown[start - 1] == ' ') {
            --start;
        }
        // The last word before the colon, and what stands between them.
        const std::vector<TextWord>& placed = words.words();
        std::size_t last = placed.size();
        for (std::size_t index = 0; index < placed.size() && placed[index].end <= scalar->begin;
             ++index) {
            last = index;
        }
        if (last == placed.size()) {
            continue;
        }
        const std::string tail = foldedBetween(
            std::string_view(given).substr(placed[last].end, scalar->begin - placed[last].end));
        for (const Title& title : titles()) {
            if (endsWithTitle(given, words, last, tail, title)) {
                const bool blankFollows = scalar->end >= shown.size() || shown[scalar->end] == ' ';
                shown.replace(start, scalar->end - start, blankFollows ? "" : " ");
                break;
            }
        }
    }
    return shown;
}

}  // namespace distinct_names

namespace dn = distinct_names;

std::vector<TextWord> textWords(std::string_view text) {
    std::vector<TextWord> words;
    bool inWord = false;
    for (const dn::Scalar& scalar : dn::scalarsOf(text)) {
        if (dn::isWordCharacter(scalar.value) || (inWord && dn::isInvisible(scalar.value))) {
            if (!inWord) {
                words.push_back({scalar.begin, scalar.end});
                inWord = true;
            }
            words.back().end = scalar.end;
            continue;
        }
        inWord = false;
    }
    return words;
}

bool readsAs(std::string_view word, std::string_view wanted) {
    namespace text = platform::text;
    const dn::WordLook look = dn::lookOfWord(word, dn::longestSpelling(wanted.size()));
    return dn::looksLike(look, wanted.size(), text::confusableSkeleton(text::lowercased(wanted)));
}

std::string distinctName(std::string_view name, std::size_t longest) {
    return dn::withoutRowTitles(dn::withSingleQuotationMarks(platform::text::boundedRun(name, longest)));
}

}  // namespace quorvane
