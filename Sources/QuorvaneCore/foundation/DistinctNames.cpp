#include "QuorvaneCore/foundation/DistinctNames.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/uset.h>
#include <unicode/uspoof.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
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

std::uint32_t categoryOf(char32_t scalar) {
    return U_GET_GC_MASK(static_cast<UChar32>(scalar));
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

bool isMark(char32_t scalar) {
    return (categoryOf(scalar) & (U_GC_MN_MASK | U_GC_ME_MASK)) != 0;
}

// A mark, a modifier letter or a modifier symbol: what a word's look is made without.
bool isModifying(char32_t scalar) {
    return (categoryOf(scalar) & (U_GC_M_MASK | U_GC_LM_MASK | U_GC_SK_MASK)) != 0;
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

// A hyphen, a dash or a minus sign, of any look.
bool isDash(char32_t scalar) {
    return u_charType(static_cast<UChar32>(scalar)) == U_DASH_PUNCTUATION || drawnAs(scalar, "-");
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

// The Latin letter or the digit a character is a form of by its Unicode name, as a
// circled, parenthesized, squared or negative letter, a regional indicator and a small
// capital are ("CIRCLED LATIN SMALL LETTER P" is "p", "LATIN LETTER SMALL CAPITAL R" is
// "r", "LATIN CAPITAL LETTER SMALL CAPITAL I" is "I"): compatibility forms leave many of
// them symbols or letters of their own, and the confusable characters' data takes only a
// few of them for what they draw.
std::optional<char> namedLetter(char32_t scalar) {
    char buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length = u_charName(static_cast<UChar32>(scalar), U_UNICODE_CHAR_NAME,
                                           buffer, sizeof buffer, &status);
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<std::int32_t>(sizeof buffer)) {
        return std::nullopt;
    }
    const std::string_view name(buffer, static_cast<std::size_t>(length));
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at <= name.size();) {
        const std::size_t end = std::min(name.find(' ', at), name.size());
        words.push_back(name.substr(at, end - at));
        at = end + 1;
    }
    if (words.size() < 3) {
        return std::nullopt;
    }
    const std::string_view last = words.back();
    const std::string_view before = words[words.size() - 2];
    const std::string_view third = words[words.size() - 3];
    static constexpr std::array<std::string_view, 10> digits = {
        "ZERO", "ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT", "NINE"};
    if (before == "DIGIT") {
        const auto digit = std::find(digits.begin(), digits.end(), last);
        return digit == digits.end()
                   ? std::nullopt
                   : std::optional<char>(static_cast<char>('0' + (digit - digits.begin())));
    }
    if (last.size() != 1 || last.front() < 'A' || last.front() > 'Z') {
        return std::nullopt;
    }
    const char capital = last.front();
    const char small = static_cast<char>(capital - 'A' + 'a');
    if (name.starts_with("REGIONAL INDICATOR SYMBOL LETTER ")) {
        return capital;
    }
    if (std::find(words.begin(), words.end(), "LATIN") == words.end()) {
        return std::nullopt;
    }
    if (before == "LETTER" && (third == "SMALL" || third == "CAPITAL")) {
        return third == "SMALL" ? small : capital;
    }
    if (before == "CAPITAL" && third == "SMALL") {
        return name.find("CAPITAL LETTER SMALL CAPITAL") != std::string_view::npos ? capital
                                                                                   : small;
    }
    return std::nullopt;
}

// What a scalar is within a word. A letter is whatever reads as one (a letter, a digit, a
// connector, a symbol that is a letter's form, a modifier letter whose compatibility form
// is a letter); a mark is a nonspacing one, drawn on the letter before it; a modifier is a
// spacing or enclosing mark, a modifier letter or symbol, which stands after a letter on a
// place of its own; a joiner is punctuation outside ASCII that does not part a word
// between letters (a middle dot, a curly apostrophe).
enum class Kind { letter, mark, modifier, joiner, invisible, blank, other };

// A scalar as a word is read: what kind it is, the script of a letter, a letter's look
// three ways (as written, in lower case, and drawn and then in lower case), and whether
// that look, drawn, is a line or what parts words.
struct ScalarReading {
    Kind kind = Kind::other;
    int script = USCRIPT_COMMON;
    std::string written;
    std::string folded;
    std::string drawn;
    bool partingLook = false;
};

// What a letter reads as: the Latin letter its name makes it a form of, or its
// compatibility form without its marks and modifiers ("\u00E9" is "e", "\uFF50" is "p",
// "\u2071" is "i").
std::string plainLetters(char32_t scalar) {
    if (scalar >= 0x80 && !isModifying(scalar)) {
        if (const std::optional<char> letter = namedLetter(scalar)) {
            return std::string(1, *letter);
        }
    }
    const std::string decomposed = text::nfd(text::nfkc(utf8Of(scalar)));
    std::string kept;
    for (const Scalar& part : scalarsOf(decomposed)) {
        if (isModifying(part.value)) {
            continue;
        }
        // A modifier letter's compatibility form may be a small capital ("\u1DA6" is "\u026A").
        const std::optional<char> letter =
            part.value >= 0x80 ? namedLetter(part.value) : std::nullopt;
        if (letter) {
            kept += *letter;
        } else {
            kept.append(decomposed, part.begin, part.end - part.begin);
        }
    }
    return kept;
}

bool readsAsLetter(const std::string& plain) {
    if (plain.empty()) {
        return false;
    }
    UChar32 first = 0;
    std::int32_t at = 0;
    U8_NEXT(plain.data(), at, static_cast<std::int32_t>(plain.size()), first);
    return first >= 0 && (categoryOf(static_cast<char32_t>(first)) &
                          (U_GC_L_MASK | U_GC_N_MASK | U_GC_PC_MASK)) != 0;
}

bool listedIn(std::span<const char32_t> letters, char32_t scalar) {
    return std::find(letters.begin(), letters.end(), scalar) != letters.end();
}

// Letters that draw as what parts words though the confusable skeletons keep them letters
// of their own: the Bopomofo I (drawn as "\u4E00") and the Coptic iauda, lines, and the
// syllabics finals acute, grave and plus, drawn as a slash, a backslash and a plus.
constexpr char32_t partingLooksUnlisted[] = {0x3127, 0x2C93, 0x141F, 0x1420, 0x1429};

// Whether a letter's look, drawn, is a line's (upright: "l", the bar of the ideographs, two
// bars; across: the long-vowel mark the confusable skeletons draw every such line as) or
// what parts words, holding no letter and no digit ("/", "\u00B7", "!").
bool looksLikeWhatPartsWords(char32_t scalar, const std::string& drawn) {
    if (drawn == "l" || drawn == "ll" || drawn == "\u4E28" || drawn == "\u30FC" ||
        listedIn(partingLooksUnlisted, scalar)) {
        return true;
    }
    const std::vector<Scalar> parts = scalarsOf(drawn);
    return !parts.empty() && std::none_of(parts.begin(), parts.end(), [](const Scalar& part) {
        return (categoryOf(part.value) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
    });
}

ScalarReading readingOf(char32_t scalar) {
    ScalarReading reading;
    if (isInvisible(scalar)) {
        reading.kind = Kind::invisible;
        return reading;
    }
    if (text::isBlank(scalar)) {
        reading.kind = Kind::blank;
        return reading;
    }
    if ((categoryOf(scalar) & U_GC_MN_MASK) != 0) {
        reading.kind = Kind::mark;
        return reading;
    }
    const std::string plain = plainLetters(scalar);
    if (readsAsLetter(plain)) {
        reading.kind = Kind::letter;
        reading.script = text::script(scalar);
        reading.written = text::confusableSkeleton(plain);
        reading.folded = text::confusableSkeleton(text::lowercased(plain));
        reading.drawn = text::confusableSkeleton(text::lowercased(reading.written));
        // An "l" or an "I" of ASCII too: between letters of another script it is a bar
        // ("\u9879\u76EEl\u6D4B\u8BD5"), though a letter among Latin ones.
        reading.partingLook = looksLikeWhatPartsWords(scalar, reading.drawn);
    } else if (scalar < 0x80) {
        reading.kind = Kind::other;
    } else if (isModifying(scalar)) {
        reading.kind = Kind::modifier;
    } else {
        const auto wordBreak =
            u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_WORD_BREAK);
        reading.kind =
            wordBreak == U_WB_MIDLETTER || wordBreak == U_WB_MIDNUMLET ? Kind::joiner : Kind::other;
    }
    return reading;
}

// Two letters of scripts of their own: a word may begin where one meets the other
// ("\u9879\u76EEProject"), though not between a letter of any script and a digit or a
// symbol's letter, which belong to every script.
bool differentScripts(int first, int second) {
    return first != second && first > USCRIPT_INHERITED && second > USCRIPT_INHERITED;
}

// A word's look, as written, in lower case, and drawn and then in lower case.
struct WordLook {
    std::string written;
    std::string folded;
    std::string drawn;

    // Whether it is longer than `bytes` every way it is read: the word it begins is none
    // of those wanted, however it goes on.
    bool longerThan(std::size_t bytes) const {
        return std::min({written.size(), folded.size(), drawn.size()}) > bytes;
    }
};

// How far a word is read: at most `visible` of its visible characters (a look-alike
// spelling takes a few more letters than the word at most, "m" drawn as "rn"), and no
// further once its look is longer than every wanted word's.
struct Reach {
    std::size_t visible = 0;
    std::size_t look = 0;
};

// A word another one must not read as (a row title's, the broker's identification words),
// by its looks: in lower case, capitalised and in capitals.
struct WantedWord {
    std::string lowered;
    std::string capitalised;
    std::string capitals;
    Reach reach;

    explicit WantedWord(std::string_view word)
        : lowered(text::confusableSkeleton(text::lowercased(word))),
          capitalised(text::confusableSkeleton(text::uppercased(word.substr(0, 1)) +
                                               text::lowercased(word.substr(1)))),
          capitals(text::confusableSkeleton(text::uppercased(word))),
          reach{4 * word.size() + 16,
                std::max({lowered.size(), capitalised.size(), capitals.size()})} {}

    // A word is compared as written, with its capitals, and in lower case: "FINGERPRlNT"
    // with a small L reads as the capitals it imitates, "PAIRED" as "paired", and "palred"
    // as neither.
    bool readBy(const WordLook& look) const {
        return look.written == lowered || look.written == capitalised || look.written == capitals ||
               look.folded == lowered || look.drawn == lowered;
    }
};

// How far the longest of `words` is read.
Reach reachOf(const std::vector<WantedWord>& words) {
    Reach reach;
    for (const WantedWord& word : words) {
        reach.visible = std::max(reach.visible, word.reach.visible);
        reach.look = std::max(reach.look, word.reach.look);
    }
    return reach;
}

// A text as its words are read, each scalar's reading worked out once and only when asked.
class NameReading {
  public:
    explicit NameReading(std::string_view text)
        : text_(text), scalars_(scalarsOf(text)), readings_(scalars_.size(), nullptr) {}

    std::size_t size() const { return scalars_.size(); }
    const Scalar& scalar(std::size_t index) const { return scalars_[index]; }

    const ScalarReading& at(std::size_t index) {
        if (readings_[index] == nullptr) {
            const char32_t value = scalars_[index].value;
            if (value < 0x80) {
                static const std::array<ScalarReading, 0x80> ascii = [] {
                    std::array<ScalarReading, 0x80> all;
                    for (char32_t each = 0; each < 0x80; ++each) {
                        all[each] = readingOf(each);
                    }
                    return all;
                }();
                readings_[index] = &ascii[value];
            } else {
                auto known = known_.find(value);
                if (known == known_.end()) {
                    known = known_.emplace(value, readingOf(value)).first;
                }
                readings_[index] = &known->second;
            }
        }
        return *readings_[index];
    }

    Kind kind(std::size_t index) { return at(index).kind; }

    // The scalars [begin, end) as bytes of the text.
    std::string_view bytes(std::size_t begin, std::size_t end) const {
        const std::size_t from = begin < size() ? scalars_[begin].begin : text_.size();
        const std::size_t to = end < size() ? scalars_[end].begin : text_.size();
        return text_.substr(from, to - from);
    }

    // The letter before `index` that its marks and what draws nothing stand on, if any.
    std::optional<std::size_t> letterBefore(std::size_t index) {
        while (index > 0) {
            --index;
            const Kind before = kind(index);
            if (before == Kind::letter) {
                return index;
            }
            if (before != Kind::mark && before != Kind::invisible) {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Whether a word may begin with the letter at `index`: after anything but a letter of
    // its own script.
    bool beginsWord(std::size_t index) {
        if (kind(index) != Kind::letter) {
            return false;
        }
        const std::optional<std::size_t> before = letterBefore(index);
        return !before || differentScripts(at(*before).script, at(index).script);
    }

    // Whether a word may end before `index`: after a letter and the marks it carries, before
    // anything but a letter of that letter's script.
    bool endsWord(std::size_t index) {
        const std::optional<std::size_t> last = letterBefore(index);
        if (!last) {
            return false;
        }
        std::size_t next = index;
        while (next < size() && kind(next) == Kind::invisible) {
            ++next;
        }
        if (next == size()) {
            return true;
        }
        if (kind(next) == Kind::mark) {
            return false;
        }
        return kind(next) != Kind::letter || differentScripts(at(*last).script, at(next).script);
    }

    // The place right after the last letter before `index`, whatever stands between; none
    // where no letter comes before it.
    std::optional<std::size_t> afterLastLetterBefore(std::size_t index) {
        while (index > 0) {
            --index;
            if (kind(index) == Kind::letter) {
                return index + 1;
            }
        }
        return std::nullopt;
    }

    // What stands in [begin, end) between two words, as a reader tells one such from
    // another: blanks, what draws nothing, marks and modifiers, joiners and hyphens and
    // dashes are nothing ("Request code", "Request-code", "Request\u00B7code" alike),
    // anything else its compatibility form's look (" / " is "/").
    std::string between(std::size_t begin, std::size_t end) {
        std::string kept;
        for (std::size_t index = begin; index < end; ++index) {
            const Kind each = kind(index);
            if ((each == Kind::letter || each == Kind::other) && !isDash(scalars_[index].value)) {
                kept += bytes(index, index + 1);
            }
        }
        return kept.empty() ? kept : text::confusableSkeleton(text::nfkc(kept));
    }

    // Calls `each` with every place a word ending at `end` may begin at, nearest first, the
    // count of its visible characters and its look from there: its letters' looks, without
    // its marks, modifiers, joiners and what draws nothing ("pai\u00B7red" reads "paired").
    template <typename Each>
    void beginnings(std::size_t end, Reach reach, Each each) {
        WordLook look;
        std::size_t visible = 0;
        for (std::size_t index = end; index-- > 0;) {
            if (!goesOn(index, reach, visible)) {
                return;
            }
            if (const ScalarReading& reading = at(index); reading.kind == Kind::letter) {
                look.written.insert(0, reading.written);
                look.folded.insert(0, reading.folded);
                look.drawn.insert(0, reading.drawn);
                if (look.longerThan(reach.look)) {
                    return;
                }
                if (beginsWord(index)) {
                    each(index, visible, look);
                }
            }
        }
    }

    // Calls `found` with every place a word beginning at `begin` may end at, nearest first,
    // and its look to there, until it answers true; where it did.
    template <typename Found>
    std::optional<std::size_t> anyEnding(std::size_t begin, Reach reach, Found found) {
        WordLook look;
        std::size_t visible = 0;
        for (std::size_t index = begin; index < size(); ++index) {
            if (!goesOn(index, reach, visible)) {
                return std::nullopt;
            }
            if (const ScalarReading& reading = at(index); reading.kind == Kind::letter) {
                look.written += reading.written;
                look.folded += reading.folded;
                look.drawn += reading.drawn;
                if (look.longerThan(reach.look)) {
                    return std::nullopt;
                }
            }
            if (endsWord(index + 1) && found(look)) {
                return index + 1;
            }
        }
        return std::nullopt;
    }

  private:
    // Whether a word may go on over the scalar at `index`, counted in `visible`: a blank or
    // punctuation that parts words ends it, and so does its reach.
    bool goesOn(std::size_t index, Reach reach, std::size_t& visible) {
        const Kind each = kind(index);
        if (each == Kind::blank || each == Kind::other) {
            return false;
        }
        if (each == Kind::letter || each == Kind::modifier || each == Kind::joiner) {
            ++visible;
        }
        return visible <= reach.visible;
    }

    std::string_view text_;
    std::vector<Scalar> scalars_;
    std::vector<const ScalarReading*> readings_;
    std::unordered_map<char32_t, ScalarReading> known_;
};

// A row title as its words, what stands between them ("project / environment") and what
// follows the last ("interpreter (#! line)"), folded as a name's are.
struct Title {
    std::vector<WantedWord> words;
    std::vector<std::string> between;
    std::string after;
};

const std::vector<Title>& titles() {
    static const std::vector<Title> all = [] {
        std::vector<Title> made;
        for (const std::string_view title : promptRowTitles) {
            NameReading reading(title);
            Title entry;
            std::optional<std::size_t> wordEnd;
            for (std::size_t index = 0; index < reading.size(); ++index) {
                if (reading.kind(index) != Kind::letter ||
                    (index + 1 < reading.size() && reading.kind(index + 1) == Kind::letter)) {
                    continue;
                }
                std::size_t begin = index;
                while (begin > 0 && reading.kind(begin - 1) == Kind::letter) {
                    --begin;
                }
                if (wordEnd) {
                    entry.between.push_back(reading.between(*wordEnd, begin));
                }
                entry.words.emplace_back(reading.bytes(begin, index + 1));
                wordEnd = index + 1;
            }
            if (wordEnd) {
                entry.after = reading.between(*wordEnd, reading.size());
            }
            made.push_back(std::move(entry));
        }
        return made;
    }();
    return all;
}

// The titles' words a name's words are read against, each end's beginnings read once.
class TitleFinder {
  public:
    explicit TitleFinder(NameReading& reading) : reading_(reading) {
        static const Reach longest = [] {
            std::vector<WantedWord> words;
            for (const Title& title : titles()) {
                words.insert(words.end(), title.words.begin(), title.words.end());
            }
            return reachOf(words);
        }();
        reach_ = longest;
    }

    // Whether the first `count` words of `title` end at `end` in the name: the last of them
    // a word ending there, each before it ending where what stands between folds to the
    // title's.
    bool endsWith(const Title& title, std::size_t count, std::size_t end) {
        const WantedWord& word = title.words[count - 1];
        for (const Beginning& beginning : beginningsOf(end)) {
            if (beginning.visible > word.reach.visible || !word.readBy(beginning.look)) {
                continue;
            }
            if (count == 1) {
                return true;
            }
            const std::optional<std::size_t> before = reading_.afterLastLetterBefore(beginning.at);
            if (before && reading_.between(*before, beginning.at) == title.between[count - 2] &&
                endsWith(title, count - 1, *before)) {
                return true;
            }
        }
        return false;
    }

  private:
    struct Beginning {
        std::size_t at = 0;
        std::size_t visible = 0;
        WordLook look;
    };

    const std::vector<Beginning>& beginningsOf(std::size_t end) {
        auto known = known_.find(end);
        if (known == known_.end()) {
            std::vector<Beginning> found;
            reading_.beginnings(end, reach_,
                                [&](std::size_t at, std::size_t visible, const WordLook& look) {
                                    found.push_back({at, visible, look});
                                });
            known = known_.emplace(end, std::move(found)).first;
        }
        return known->second;
    }

    NameReading& reading_;
    Reach reach_;
    std::unordered_map<std::size_t, std::vector<Beginning>> known_;
};

// Whether the scalar at `index` may stand as a title's colon: a colon, or anything outside
// ASCII that is neither a letter, a mark a letter carries, a blank, a hyphen or dash, a
// quotation mark (an apostrophe: "Project\u2019s") nor a picture drawn as an emoji, whatever
// it looks like; a list of the colons' look-alikes would always miss some.
bool standsAsColon(NameReading& reading, std::size_t index) {
    const char32_t value = reading.scalar(index).value;
    if (value < 0x80) {
        return value == ':';
    }
    switch (reading.kind(index)) {
        case Kind::letter:
        case Kind::invisible:
        case Kind::blank:
            return false;
        case Kind::mark:
            // One drawn on a letter is part of its word; one on a blank stands alone.
            if (reading.letterBefore(index)) {
                return false;
            }
            break;
        case Kind::modifier:
        case Kind::joiner:
        case Kind::other:
            break;
    }
    return !isDash(value) && !quotationMark(value).is &&
           !u_hasBinaryProperty(static_cast<UChar32>(value), UCHAR_EMOJI_PRESENTATION);
}

// The scalars a title's colon at `colon` takes with it: the blanks before it, and every
// colon-like character after it with the marks on it and the blanks between them.
std::pair<std::size_t, std::size_t> colonRun(NameReading& reading, std::size_t colon) {
    std::size_t begin = colon;
    while (begin > 0 && reading.kind(begin - 1) == Kind::blank) {
        --begin;
    }
    std::size_t end = colon + 1;
    for (std::size_t next = end; next < reading.size();) {
        const Kind each = reading.kind(next);
        if (each == Kind::blank) {
            ++next;
            continue;
        }
        if (each != Kind::mark && each != Kind::invisible && !standsAsColon(reading, next)) {
            break;
        }
        end = ++next;
    }
    return {begin, end};
}

// A row title followed by a colon of any look loses the colon and the blanks before it; a
// space stands in their place where no blank follows, so the words either side stay apart.
std::string withoutRowTitles(const std::string& shown) {
    NameReading reading(shown);
    TitleFinder finder(reading);
    std::vector<bool> cut(reading.size(), false);
    for (std::size_t colon = reading.size(); colon-- > 0;) {
        if (cut[colon] || !standsAsColon(reading, colon)) {
            continue;
        }
        const std::optional<std::size_t> end = reading.afterLastLetterBefore(colon);
        if (!end) {
            continue;
        }
        const std::string tail = reading.between(*end, colon);
        for (const Title& title : titles()) {
            if (tail == title.after && finder.endsWith(title, title.words.size(), *end)) {
                const auto [begin, after] = colonRun(reading, colon);
                std::fill(cut.begin() + static_cast<std::ptrdiff_t>(begin),
                          cut.begin() + static_cast<std::ptrdiff_t>(after), true);
                break;
            }
        }
    }
    std::string kept;
    kept.reserve(shown.size());
    for (std::size_t index = 0; index < reading.size(); ++index) {
        if (!cut[index]) {
            kept += reading.bytes(index, index + 1);
            continue;
        }
        if (index + 1 < reading.size() && !cut[index + 1] && !kept.empty() && kept.back() != ' ' &&
            reading.kind(index + 1) != Kind::blank) {
            kept += ' ';
        }
    }
    return kept;
}

// The letters drawn as nothing but a line, across or upright, which a reader takes for the
// dash or the bar it draws as readily as for a letter wherever it stands ("road\u3161org"
// reads as "road-org") but among the letters of its own word (amongItsWords). A list,
// because no Unicode property tells a letter's shape: the confusable skeletons keep these
// letters of their own ("\u3161") or take them for an "l" ("\u01C0"), never for what parts
// words. Each stands here as its compatibility form, so "\uFFDA" is "\u3161". Letters drawn
// as blanks read as blanks already (platform::text::isBlank). A letter that is a line only
// among letters of another script (an Arabic alef, a Hebrew vav, a Greek iota, the
// Arabic-Indic digit one) is none of these: within its own script's words it is a letter
// like any other, and between another script's letters the rule of partingLetters takes it.
// So are the ideographs one and stroke ("\u4E00", "\u4E28", and their forms "\u2F00",
// "\u3192", "\u2F01"): they are letters of Han words ("\u4E00\u90CE", "\u5341\u4E00"), and
// a name may end in one ("team\u4E00") as it may end in a digit.
constexpr char32_t lineLetters[] = {
    // Across: the Hangul vowel EU, as a letter and as a vowel of a syllable, the counting
    // rods' one of the tens, a syllabics final stroke and the cuneiform sign of one
    // horizontal wedge.
    0x3161, 0x1173, 0x1D369, 0x1428, 0x12038,
    // Upright: the click letters, the palochka, the Hangul vowel I, single-stroke letters of
    // the N'Ko, Tifinagh, Runic and Lisu scripts, the Latin iota and the numerals one drawn
    // as one stroke.
    0x01C0, 0x01C1, 0x04C0, 0x04CF, 0x3163, 0x1175, 0x07CA, 0x2D4F, 0x16C1, 0xA4F2,
    0x0196, 0x3021, 0x1D360, 0x10107, 0x10320, 0x1E8C7};

// A script of its own, not the one of every script nor the one a mark takes from its letter.
bool ownScript(int script) {
    return script > USCRIPT_INHERITED && script != USCRIPT_UNKNOWN;
}

// The script a letter is written in: its own, or, for a form every script shares (a
// mathematical letter, an enclosed or annotation ideograph), the script of its
// compatibility form ("\u3192" is Han, as "\u4E00" is).
int wordScript(NameReading& reading, std::size_t index) {
    const int own = reading.at(index).script;
    if (ownScript(own)) {
        return own;
    }
    const std::vector<Scalar> form = scalarsOf(text::nfkc(reading.bytes(index, index + 1)));
    return form.empty() ? own : text::script(form.front().value);
}

// Whether the letters of some language's words are written with this one: Unicode
// recommends it for identifiers, as it is or in its compatibility form, as it does every
// letter of the scripts in everyday use ("\u30CE", "\u4E3F", "\u0627") and none of the
// click, epigraphic and phonetic letters ("\u01C3", "\uA7F7", "\uA78F") nor the letters of
// scripts of limited use.
bool inEverydayUse(char32_t scalar) {
    static const USet* const recommended = [] {
        UErrorCode status = U_ZERO_ERROR;
        const USet* set = uspoof_getRecommendedSet(&status);
        return U_SUCCESS(status) ? set : nullptr;
    }();
    if (recommended == nullptr) {
        throw std::runtime_error("The confusable characters' data is unavailable.");
    }
    if (uset_contains(recommended, static_cast<UChar32>(scalar))) {
        return true;
    }
    const std::vector<Scalar> form = scalarsOf(text::nfkc(utf8Of(scalar)));
    return !form.empty() && std::all_of(form.begin(), form.end(), [](const Scalar& each) {
        return uset_contains(recommended, static_cast<UChar32>(each.value));
    });
}

// Whether the letters at `indices` are written as one language's words are: in one script,
// or in scripts that one writing system mixes within its words (Han with kana, with Hangul,
// with Bopomofo), as Unicode's rules for identifiers resolve a text's scripts: kana between
// Han letters is of one writing system with them ("\u5C71\u30CE\u5185"), an "l" is not
// ("\u9879\u76EEl\u6D4B\u8BD5"). Each letter stands as its compatibility form, as it does
// for wordScript.
bool oneWritingSystem(NameReading& reading, std::initializer_list<std::size_t> indices) {
    static const USpoofChecker* const checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* opened = uspoof_open(&status);
        if (U_FAILURE(status)) {
            return static_cast<USpoofChecker*>(nullptr);
        }
        uspoof_setChecks(opened, USPOOF_RESTRICTION_LEVEL, &status);
        uspoof_setRestrictionLevel(opened, USPOOF_SINGLE_SCRIPT_RESTRICTIVE);
        return U_SUCCESS(status) ? opened : nullptr;
    }();
    if (checker == nullptr) {
        throw std::runtime_error("The confusable characters' data is unavailable.");
    }
    std::string letters;
    for (const std::size_t index : indices) {
        letters += text::nfkc(reading.bytes(index, index + 1));
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t failed = uspoof_check2UTF8(
        checker, letters.data(), static_cast<std::int32_t>(letters.size()), nullptr, &status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("The scripts of a name could not be worked out.");
    }
    return (failed & USPOOF_RESTRICTION_LEVEL) == 0;
}

// Whether `look` (a confusable skeleton) is the look of a letter of `script` in everyday
// use: "\u529B" is the look of the kana "\u30AB" as of the Han letter it is. The looks of a
// script's letters are read once, the first time the script is asked for.
bool drawnAsALetterOf(const std::string& look, int script) {
    const std::vector<Scalar> parts = scalarsOf(look);
    if (parts.size() == 1 && text::script(parts.front().value) == script &&
        inEverydayUse(parts.front().value)) {
        // A skeleton is its own look: this spares reading every Han letter.
        return true;
    }
    static std::mutex guard;
    static std::unordered_map<int, std::unordered_set<std::string>> looks;
    const std::lock_guard<std::mutex> lock(guard);
    auto known = looks.find(script);
    if (known == looks.end()) {
        std::unordered_set<std::string> found;
        USet* letters = uset_openEmpty();
        UErrorCode status = U_ZERO_ERROR;
        uset_applyIntPropertyValue(letters, UCHAR_SCRIPT, script, &status);
        for (std::int32_t item = 0; U_SUCCESS(status) && item < uset_getItemCount(letters);
             ++item) {
            UChar32 first = 0;
            UChar32 last = -1;
            uset_getItem(letters, item, &first, &last, nullptr, 0, &status);
            for (UChar32 each = first; U_SUCCESS(status) && each <= last; ++each) {
                const auto letter = static_cast<char32_t>(each);
                if ((categoryOf(letter) & U_GC_L_MASK & ~U_GC_LM_MASK) != 0 &&
                    inEverydayUse(letter)) {
                    found.insert(lookOf(letter));
                }
            }
        }
        uset_close(letters);
        if (U_FAILURE(status)) {
            throw std::runtime_error("The letters of a script could not be read.");
        }
        known = looks.emplace(script, std::move(found)).first;
    }
    return known->second.contains(look);
}

// Whether a modifier letter stands on the letter at `carrier` as on a letter of the words it
// is written with (its script extensions: kana for the long-vowel mark): the letter is of
// one of those scripts, or drawn as one of their letters, as the Han letters "\u529B",
// "\u535C" and "\u53E3" are drawn as the kana "\u30AB", "\u30C8" and "\u30ED", so
// "\u529B\u30FC\u30C8" reads as "\u30AB\u30FC\u30C8" does.
bool standsOnALetterOfItsWords(NameReading& reading, std::size_t carrier, char32_t modifier) {
    const auto value = static_cast<UChar32>(modifier);
    const int script = wordScript(reading, carrier);
    if (uscript_hasScript(value, static_cast<UScriptCode>(script))) {
        return true;
    }
    std::array<UScriptCode, 32> scripts{};
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t count = uscript_getScriptExtensions(
        value, scripts.data(), static_cast<std::int32_t>(scripts.size()), &status);
    if (U_FAILURE(status)) {
        return false;
    }
    const std::string& look = reading.at(carrier).written;
    return std::any_of(scripts.begin(), scripts.begin() + count, [&](UScriptCode each) {
        return ownScript(each) && drawnAsALetterOf(look, each);
    });
}

// Whether the letter at `index` is a line wherever it stands: one of lineLetters, or a
// compatibility form of one, but for a Hangul vowel or final within a syllable, which is
// drawn as part of the syllable's block.
bool lineAnywhere(NameReading& reading, std::size_t index) {
    const char32_t value = reading.scalar(index).value;
    bool line = listedIn(lineLetters, value);
    if (!line && value >= 0x80) {
        const std::vector<Scalar> form = scalarsOf(text::nfkc(utf8Of(value)));
        line = form.size() == 1 && listedIn(lineLetters, form.front().value);
    }
    const auto hangulJamo = [](char32_t scalar) {
        return (scalar >= 0x1100 && scalar <= 0x11FF) || (scalar >= 0xA960 && scalar <= 0xA97F) ||
               (scalar >= 0xD7B0 && scalar <= 0xD7FF);
    };
    return line && !(value >= 0x1160 && value <= 0x11FF && index > 0 &&
                     hangulJamo(reading.scalar(index - 1).value));
}

// Whether the line letter at chain[at] is one of the letters of the word it stands in: a
// letter of its script stands beside it and nothing else does, and the line is in everyday
// use where they are (inEverydayUse). So the palochka of a Cyrillic word ("\u04C0\u0430")
// and the Hangul vowel EU after a consonant written as a letter of its own ("\u314B\u3161")
// are letters, while "\u01C0road", "road\u04C0org" and a vowel between syllables
// ("\uD55C\u3161\uAE00") still read either way.
bool amongItsWords(NameReading& reading, std::span<const std::size_t> chain, std::size_t at) {
    const std::size_t index = chain[at];
    const int script = wordScript(reading, index);
    if (!ownScript(script)) {
        return false;
    }
    const bool everyday = inEverydayUse(reading.scalar(index).value);
    bool beside = false;
    for (const bool before : {true, false}) {
        if (before ? at == 0 : at + 1 == chain.size()) {
            continue;
        }
        const std::size_t other = chain[before ? at - 1 : at + 1];
        if (wordScript(reading, other) != script ||
            (!everyday && inEverydayUse(reading.scalar(other).value))) {
            return false;
        }
        beside = true;
    }
    return beside;
}

// Which letters of a name a reader may take for what parts words, as well as for the letter
// each is: the lines of lineLetters wherever they stand, and a letter whose look is a line or
// what parts words (ScalarReading::partingLook: a slash "\u4E3F", "\u30CE", a dot "\uA78F", a
// plus "\u1429", an exclamation mark "\u01C3", a dash "\uA7F7", a bar "\u0627") where it stands
// between two letters of one script, with nothing but marks, modifiers and what draws nothing
// between, and belongs to no word around it: it is of another script than those letters (an
// "l" between Han letters, "\u30CE" between Latin ones), or it is a letter no language's
// words are written with while they are ("road\u01C3org"). A run of such looks is read as
// one: "road\u0627\u0627org" draws as "road||org". Within its own script's words such a
// letter stays a letter ("\u30AB\u30CE\u30F3"), and so does one of a script that Han words
// are written with between Han letters (kana in "\u5C71\u30CE\u5185") and one with a letter
// on one side only ("prod\u0661", "team\u4E00"). A line of lineLetters is a letter where it
// is one of its word's (amongItsWords).
std::vector<bool> partingLetters(NameReading& reading) {
    std::vector<bool> parting(reading.size(), false);
    // The letters of one chain, where no blank, punctuation or symbol parts them.
    std::vector<std::size_t> chain;
    const auto readChain = [&] {
        for (std::size_t at = 0; at < chain.size(); ++at) {
            parting[chain[at]] =
                lineAnywhere(reading, chain[at]) && !amongItsWords(reading, chain, at);
        }
        for (std::size_t at = 0; at < chain.size();) {
            std::size_t end = at;
            while (end < chain.size() && reading.at(chain[end]).partingLook) {
                ++end;
            }
            if (end == at) {
                ++at;
                continue;
            }
            if (at > 0 && end < chain.size()) {
                const std::size_t before = chain[at - 1];
                const std::size_t after = chain[end];
                const int around = wordScript(reading, before);
                if (ownScript(around) && around == wordScript(reading, after)) {
                    const bool everyday = inEverydayUse(reading.scalar(before).value) &&
                                          inEverydayUse(reading.scalar(after).value);
                    for (std::size_t each = at; each < end; ++each) {
                        const std::size_t index = chain[each];
                        const int own = wordScript(reading, index);
                        // Kana, Hangul and Bopomofo stand between Han letters within one
                        // word (the particle no in "\u5C71\u30CE\u5185"), so such a letter
                        // there is the word's; a Han letter drawn as a line between kana or
                        // Hangul still reads as the line ("\uAC1C\uBC1C\u4E00\uC11C\uBC84").
                        const bool ofTheWords =
                            own == around || (around == USCRIPT_HAN &&
                                              oneWritingSystem(reading, {before, index, after}));
                        if ((ownScript(own) && !ofTheWords) ||
                            (everyday && !inEverydayUse(reading.scalar(index).value))) {
                            parting[index] = true;
                        }
                    }
                }
            }
            at = end;
        }
        chain.clear();
    };
    for (std::size_t index = 0; index < reading.size(); ++index) {
        const Kind kind = reading.kind(index);
        if (kind == Kind::letter) {
            chain.push_back(index);
        } else if (kind != Kind::mark && kind != Kind::modifier && kind != Kind::invisible) {
            readChain();
        }
    }
    readChain();
    return parting;
}

// The look of a mark or a modifier letter at `index`, standing on the letter at `carrier`
// (with nothing but marks, modifiers and what draws nothing between), that is part of the
// word that letter stands in, drawn as a letter is: a vowel sign or a spacing mark of the
// letter's script ("\u093E" in "\u0930\u093E\u092E", "\u09BF" in "\u0986\u09AE\u09BF",
// "\u0E34" in "\u0E1B\u0E34"), or a modifier letter, in its compatibility form, that the
// words of that script are written with (Unicode recommends it for identifiers, and it
// stands on a letter of its words, standsOnALetterOfItsWords): the long-vowel mark after
// kana ("\u30FC" in "\u30D3\u30FC\u30EB", "\uFF70" in halfwidth ones) and after a Han
// letter drawn as kana ("\u529B\u30FC\u30C8"), the iteration marks ("\u3005" in
// "\u4EBA\u3005"). None for an accent, a virama or any other mark drawn on its letter, nor
// for a mark or modifier after a letter of another script ("road\u30FCorg" reads as
// "road-org").
std::optional<std::string> wordPartLook(NameReading& reading, std::size_t index,
                                        std::optional<std::size_t> carrier) {
    const char32_t value = reading.scalar(index).value;
    const std::uint32_t category = categoryOf(value);
    if ((category & (U_GC_MN_MASK | U_GC_MC_MASK | U_GC_LM_MASK)) == 0) {
        return std::nullopt;
    }
    const int script = carrier ? wordScript(reading, *carrier) : USCRIPT_COMMON;
    if (!ownScript(script)) {
        return std::nullopt;
    }
    const std::string form = text::nfkc(reading.bytes(index, index + 1));
    const auto c = static_cast<UChar32>(value);
    if ((category & U_GC_LM_MASK) != 0) {
        const std::vector<Scalar> parts = scalarsOf(form);
        const bool modifierLetters =
            !parts.empty() && std::all_of(parts.begin(), parts.end(), [](const Scalar& part) {
                return (categoryOf(part.value) & U_GC_LM_MASK) != 0;
            });
        if (!modifierLetters || !inEverydayUse(value) ||
            !standsOnALetterOfItsWords(reading, *carrier, value)) {
            return std::nullopt;
        }
    } else {
        const bool vowelSign = u_getIntPropertyValue(c, UCHAR_INDIC_SYLLABIC_CATEGORY) ==
                               U_INSC_VOWEL_DEPENDENT;
        if (!(vowelSign || (category & U_GC_MC_MASK) != 0) || text::script(value) != script) {
            return std::nullopt;
        }
    }
    return text::confusableSkeleton(form);
}

// Whether what stands at `index`, no letter, mark nor modifier, draws as the long-vowel mark
// ("\u2014", "\u2015", "\uFF0D", by its confusable skeleton) right after the letter at
// `carrier`, one of kana or drawn as one: a reader takes it for that mark as readily as for
// a dash, so "\u30D3\u2014\u30EB" reads as "\u30D3\u30FC\u30EB" as well as "\u30D3\u30EB".
bool drawnAsTheLongVowelMark(NameReading& reading, std::size_t index,
                             std::optional<std::size_t> carrier) {
    constexpr char32_t longVowelMark = 0x30FC;
    return carrier && standsOnALetterOfItsWords(reading, *carrier, longVowelMark) &&
           lookOf(reading.scalar(index).value) == "\u30FC";
}

// Whether what stands at `index`, no letter, is a picture drawn as an emoji, by default or
// as the variation selector after it asks ("\U0001F680", "\u2764\uFE0F"), that the
// confusable data draws as a picture still: one it draws as a sign that parts words
// ("\u2796" as "-", "\u2795" as "+") parts them as that sign does.
bool drawnAsAPicture(NameReading& reading, std::size_t index) {
    const auto value = static_cast<UChar32>(reading.scalar(index).value);
    const bool asEmoji = u_hasBinaryProperty(value, UCHAR_EMOJI_PRESENTATION) ||
                         (u_hasBinaryProperty(value, UCHAR_EMOJI) && index + 1 < reading.size() &&
                          reading.scalar(index + 1).value == 0xFE0F);
    if (!asEmoji) {
        return false;
    }
    const std::vector<Scalar> look = scalarsOf(lookOf(reading.scalar(index).value));
    return !look.empty() && std::all_of(look.begin(), look.end(), [](const Scalar& each) {
        const auto scalar = static_cast<UChar32>(each.value);
        return u_hasBinaryProperty(scalar, UCHAR_EXTENDED_PICTOGRAPHIC) ||
               u_hasBinaryProperty(scalar, UCHAR_EMOJI_PRESENTATION);
    });
}

// A name's letters and digits as a reader may read them: each letter's look, one that a
// letter drawn as what parts words makes either its letter's look or nothing (parting
// words).
struct LetteredLook {
    std::string shown;
    // Where in `shown` the look of each that may part words begins, and where it ends.
    std::vector<std::pair<std::size_t, std::size_t>> partings;

    // The look with every one that may part words read as a letter, or every one as
    // parting them.
    std::string uniform(bool asLetters) const {
        if (asLetters) {
            return shown;
        }
        std::string kept;
        std::size_t from = 0;
        for (const auto& [begin, end] : partings) {
            kept.append(shown, from, begin - from);
            from = end;
        }
        return kept.append(shown, from);
    }
};

// Whether some reading of each that may part words, as a letter or as parting them, makes
// the two looks one. Each place in one look is matched against each in the other at most
// once; past what compares quickly (names far longer than any prompt shows), each look is
// read with all of them alike.
bool someReadingAlike(const LetteredLook& first, const LetteredLook& second) {
    if (first.partings.empty() && second.partings.empty()) {
        return first.shown == second.shown;
    }
    const std::size_t rows = first.shown.size() + 1;
    const std::size_t columns = second.shown.size() + 1;
    constexpr std::size_t mostPlaces = std::size_t{1} << 20;
    if (rows > mostPlaces / columns) {
        for (const bool firstAsLetters : {true, false}) {
            for (const bool secondAsLetters : {true, false}) {
                if (first.uniform(firstAsLetters) == second.uniform(secondAsLetters)) {
                    return true;
                }
            }
        }
        return false;
    }
    const auto skips = [](const LetteredLook& look) {
        std::vector<std::size_t> to(look.shown.size() + 1, 0);
        for (const auto& [begin, end] : look.partings) {
            to[begin] = end;
        }
        return to;
    };
    const std::vector<std::size_t> firstSkips = skips(first);
    const std::vector<std::size_t> secondSkips = skips(second);
    std::vector<char> reached(rows * columns, 0);
    reached[0] = 1;
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < columns; ++j) {
            if (!reached[i * columns + j]) {
                continue;
            }
            if (firstSkips[i] != 0) {
                reached[firstSkips[i] * columns + j] = 1;
            }
            if (secondSkips[j] != 0) {
                reached[i * columns + secondSkips[j]] = 1;
            }
            if (i + 1 < rows && j + 1 < columns && first.shown[i] == second.shown[j]) {
                reached[(i + 1) * columns + j + 1] = 1;
            }
        }
    }
    return reached.back() != 0;
}

}  // namespace distinct_names

namespace dn = distinct_names;

std::vector<TextWord> wordsReadingAs(std::string_view text,
                                     std::span<const std::string_view> wanted) {
    const std::vector<dn::WantedWord> words(wanted.begin(), wanted.end());
    const dn::Reach reach = dn::reachOf(words);
    dn::NameReading reading(text);
    std::vector<TextWord> found;
    for (std::size_t begin = 0; begin < reading.size(); ++begin) {
        if (!reading.beginsWord(begin)) {
            continue;
        }
        const auto end = reading.anyEnding(begin, reach, [&](const dn::WordLook& look) {
            return std::any_of(words.begin(), words.end(),
                               [&](const dn::WantedWord& word) { return word.readBy(look); });
        });
        if (end) {
            // With the marks and what draws nothing on its last letter.
            std::size_t last = *end;
            while (last < reading.size() && (reading.kind(last) == dn::Kind::mark ||
                                             reading.kind(last) == dn::Kind::invisible)) {
                ++last;
            }
            found.push_back({reading.scalar(begin).begin,
                             last < reading.size() ? reading.scalar(last).begin : text.size()});
            begin = last - 1;
        }
    }
    return found;
}

bool namesReadAlike(std::string_view first, std::string_view second) {
    // A name's look: its letters' and digits' looks, drawn and in lower case, with the vowel
    // signs, spacing marks and modifier letters its words are written with. What stands
    // between them (blanks, dashes, joiners, any punctuation or symbol, the connector
    // punctuation a reading of words takes for a letter) only parts words, and a reader
    // does not tell one way of parting them from another, nor from none: "road_org",
    // "road.org" and "roadorg" all read "road-org". A letter drawn as a line or as what
    // parts words (partingLetters) may be read either way, as a letter or as what parts
    // words, and so may a dash drawn as the long-vowel mark after kana, as that mark or as a
    // dash; in a name of no other letter such a letter is a letter. A picture drawn as an
    // emoji is told apart as a letter is ("ci-\U0001F680" is not "ci-"). Other marks,
    // modifiers and what draws nothing are nothing. A name of no letter or digit is its
    // visible characters' looks.
    struct Look {
        bool lettered = false;
        dn::LetteredLook letters;
        std::string symbols;
    };
    const auto lookOf = [](std::string_view name) {
        dn::NameReading reading(name);
        const std::vector<bool> parting = dn::partingLetters(reading);
        Look look;
        bool onlyPartings = true;
        // The letter the marks and modifiers that follow stand on.
        std::optional<std::size_t> carrier;
        for (std::size_t index = 0; index < reading.size(); ++index) {
            const dn::Kind kind = reading.kind(index);
            const std::size_t begin = look.letters.shown.size();
            if (kind == dn::Kind::invisible) {
                continue;
            }
            if (kind == dn::Kind::mark || kind == dn::Kind::modifier) {
                if (const auto part = dn::wordPartLook(reading, index, carrier)) {
                    look.letters.shown += *part;
                    look.lettered = true;
                    onlyPartings = false;
                }
                continue;
            }
            if (kind == dn::Kind::letter &&
                (dn::categoryOf(reading.scalar(index).value) & U_GC_PC_MASK) == 0) {
                look.letters.shown += reading.at(index).drawn;
                look.lettered = true;
                if (parting[index]) {
                    look.letters.partings.emplace_back(begin, look.letters.shown.size());
                } else {
                    onlyPartings = false;
                }
            } else if (kind == dn::Kind::letter || kind == dn::Kind::other ||
                       kind == dn::Kind::joiner) {
                const std::string symbol = platform::text::confusableSkeleton(
                    platform::text::nfkc(reading.bytes(index, index + 1)));
                look.symbols += symbol;
                if (kind == dn::Kind::other && dn::drawnAsAPicture(reading, index)) {
                    look.letters.shown += symbol;
                }
            }
            if (kind != dn::Kind::letter && dn::drawnAsTheLongVowelMark(reading, index, carrier)) {
                look.letters.shown += "\u30FC";
                look.letters.partings.emplace_back(begin, look.letters.shown.size());
            }
            carrier = kind == dn::Kind::letter ? std::optional<std::size_t>(index) : std::nullopt;
        }
        if (onlyPartings) {
            look.letters.partings.clear();
        }
        return look;
    };
    const Look one = lookOf(first);
    const Look other = lookOf(second);
    if (one.lettered != other.lettered) {
        return false;
    }
    return one.lettered ? dn::someReadingAlike(one.letters, other.letters)
                        : one.symbols == other.symbols;
}

std::string distinctName(std::string_view name, std::size_t longest) {
    return dn::withoutRowTitles(dn::withSingleQuotationMarks(platform::text::boundedRun(name, longest)));
}

}  // namespace quorvane
