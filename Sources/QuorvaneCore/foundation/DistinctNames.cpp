#include "QuorvaneCore/foundation/DistinctNames.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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
    return scalar == ':' || (scalar >= 0x80 && lookOf(scalar) == ":");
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

// A row title as its words and what stands between them ("project / environment").
struct Title {
    std::vector<std::string> words;
    std::vector<std::string> between;
};

const std::vector<Title>& titles() {
    static const std::vector<Title> all = [] {
        std::vector<Title> made;
        for (const std::string_view title : promptRowTitles) {
            Title entry;
            const std::vector<TextWord> words = textWords(title);
            for (std::size_t index = 0; index < words.size(); ++index) {
                entry.words.emplace_back(
                    title.substr(words[index].begin, words[index].end - words[index].begin));
                if (index + 1 < words.size()) {
                    entry.between.emplace_back(
                        title.substr(words[index].end, words[index + 1].begin - words[index].end));
                }
            }
            made.push_back(std::move(entry));
        }
        return made;
    }();
    return all;
}

// Whether the words of `shown` that end at `words[last]` are `title`'s.
bool endsWithTitle(std::string_view shown, const std::vector<TextWord>& words, std::size_t last,
                   const Title& title) {
    const std::size_t count = title.words.size();
    if (count == 0 || last + 1 < count) {
        return false;
    }
    const std::size_t first = last + 1 - count;
    for (std::size_t index = 0; index < count; ++index) {
        const TextWord& word = words[first + index];
        if (index + 1 < count &&
            shown.substr(word.end, words[first + index + 1].begin - word.end) !=
                title.between[index]) {
            return false;
        }
        if (!readsAs(shown.substr(word.begin, word.end - word.begin), title.words[index])) {
            return false;
        }
    }
    return true;
}

// A row title followed by a colon loses the colon and the blanks before it; a space stands
// in their place where no blank follows, so the words either side stay apart.
std::string withoutRowTitles(std::string shown) {
    const std::vector<Scalar> scalars = scalarsOf(shown);
    const std::vector<TextWord> words = textWords(shown);
    for (auto scalar = scalars.rbegin(); scalar != scalars.rend(); ++scalar) {
        if (!isColon(scalar->value)) {
            continue;
        }
        std::size_t start = scalar->begin;
        while (start > 0 && shown[start - 1] == ' ') {
            --start;
        }
        std::size_t last = words.size();
        for (std::size_t index = 0; index < words.size(); ++index) {
            if (words[index].end == start) {
                last = index;
            }
        }
        if (last == words.size()) {
            continue;
        }
        for (const Title& title : titles()) {
            if (endsWithTitle(shown, words, last, title)) {
                const bool blankFollows = scalar->end >= shown.size() || shown[scalar->end] == ' ';
                shown.replace(start, scalar->end - start, blankFollows ? "" : " ");
                break;
            }
        }
    }
    return shown;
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
    const std::string visible = dn::visibleWord(word);
    // A look-alike spelling takes a few more letters than the word at most ("m" drawn as
    // "rn"); a word far longer is never the one wanted.
    if (visible.empty() || visible.size() > 4 * wanted.size() + 16) {
        return false;
    }
    const std::string target = text::confusableSkeleton(text::lowercased(wanted));
    // Lower case first, so "PAIRED" reads as "paired" even though a capital I looks like a
    // small L; the look first, so "credentiaI" does.
    return text::confusableSkeleton(text::lowercased(visible)) == target ||
           text::confusableSkeleton(text::lowercased(text::confusableSkeleton(visible))) == target;
}

std::string distinctName(std::string_view name, std::size_t longest) {
    return dn::withoutRowTitles(dn::withSingleQuotationMarks(platform::text::boundedRun(name, longest)));
}

}  // namespace quorvane
