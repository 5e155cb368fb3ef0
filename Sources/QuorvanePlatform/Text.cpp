#include "QuorvanePlatform/Text.hpp"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/uspoof.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace quorvane::platform::text {

namespace {

constexpr char32_t kMaximumScalar = 0x10FFFF;
constexpr char32_t kReplacement = 0xFFFD;

// ICU indexes its strings and iterator positions with 32-bit integers. Texts
// that do not fit are refused outright rather than silently cut short.
void requireIcuSize(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("The text is too long to be processed.");
    }
}

// An ASCII byte is a scalar of its own wherever it stands: it is never the lead or a
// trail of a longer sequence, so a reader that meets it after an ill-formed sequence
// still reads it alone.
constexpr bool isASCIIByte(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

// Most names and labels are ASCII, and for ASCII the Unicode mappings below are known in
// advance (each text is its own NFC and NFD, and the root locale's lower-casing and case
// folding map A to Z onto a to z and nothing else), so those texts skip ICU's conversions.
bool isASCII(std::string_view text) {
    unsigned char seen = 0;
    for (const char c : text) {
        seen |= static_cast<unsigned char>(c);
    }
    return seen < 0x80;
}

std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

std::uint32_t categoryMask(char32_t scalar) {
    // Beyond U+10FFFF there is no character, and ICU must never be asked.
    if (scalar > kMaximumScalar) {
        return 0;
    }
    return U_GET_GC_MASK(static_cast<UChar32>(scalar));
}

// Walks the scalars of a UTF-8 text. Each ill-formed sequence (a maximal
// subpart, as ICU and the Unicode standard recommend) reads as U+FFFD, and
// nothing past the last byte is ever read.
class ScalarReader {
  public:
    explicit ScalarReader(std::string_view text)
        : bytes_(reinterpret_cast<const std::uint8_t*>(text.data())), length_(text.size()) {}

    bool atEnd() const { return offset_ >= length_; }
    std::size_t offset() const { return offset_; }
    // Whether the scalar just read came from an ill-formed sequence.
    bool lastWasIllFormed() const { return lastIllFormed_; }

    char32_t next() {
        UChar32 scalar = 0;
        U8_NEXT(bytes_, offset_, length_, scalar);
        lastIllFormed_ = scalar < 0;
        return lastIllFormed_ ? kReplacement : static_cast<char32_t>(scalar);
    }

  private:
    const std::uint8_t* bytes_;
    std::size_t length_;
    std::size_t offset_ = 0;
    bool lastIllFormed_ = false;
};

template <typename Predicate>
bool containsScalar(std::string_view text, Predicate predicate) {
    ScalarReader reader(text);
    while (!reader.atEnd()) {
        if (predicate(reader.next())) {
            return true;
        }
    }
    return false;
}

icu::UnicodeString toUnicode(std::string_view text) {
    requireIcuSize(text);
    icu::UnicodeString result = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    if (result.isBogus()) {
        throw std::bad_alloc();
    }
    return result;
}

std::string toUTF8(const icu::UnicodeString& text) {
    if (text.isBogus()) {
        throw std::bad_alloc();
    }
    std::string result;
    text.toUTF8String(result);
    return result;
}

const icu::Normalizer2& normalizer(bool composed) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = composed ? icu::Normalizer2::getNFCInstance(status)
                                                : icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || instance == nullptr) {
        throw std::runtime_error("The Unicode normalisation data could not be loaded.");
    }
    return *instance;
}

void normalizeInPlace(const icu::Normalizer2& form, icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    // Most names are already normalised; the quick check spares a copy.
    if (form.isNormalized(text, status) && U_SUCCESS(status)) {
        return;
    }
    status = U_ZERO_ERROR;
    icu::UnicodeString normalized = form.normalize(text, status);
    if (U_FAILURE(status) || normalized.isBogus()) {
        throw std::bad_alloc();
    }
    text = std::move(normalized);
}

const icu::Normalizer2& compatibilityNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status) || instance == nullptr) {
        throw std::runtime_error("The Unicode normalisation data could not be loaded.");
    }
    return *instance;
}

std::string normalized(std::string_view text, bool composed) {
    if (isASCII(text)) {
        requireIcuSize(text);
        return std::string(text);
    }
    icu::UnicodeString unicode = toUnicode(text);
    normalizeInPlace(normalizer(composed), unicode);
    return toUTF8(unicode);
}

// Name checks run often, so each thread keeps one character iterator instead
// of building the root-locale rules again for every call.
icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    if (!iterator) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !created) {
            throw std::runtime_error("The Unicode character segmentation could not be loaded.");
        }
        iterator = std::move(created);
    }
    return *iterator;
}

// Points the thread's character iterator at a UTF-8 text in place; the
// iterator's positions are then byte offsets into that text. On leaving, the
// iterator is pointed at an empty text so it never keeps a reference to bytes
// that the caller may free.
class GraphemeWalk {
  public:
    explicit GraphemeWalk(std::string_view text) : iterator_(characterIterator()) {
        requireIcuSize(text);
        UErrorCode status = U_ZERO_ERROR;
        utext_openUTF8(&utext_, text.data(), static_cast<std::int64_t>(text.size()), &status);
        if (U_FAILURE(status)) {
            utext_close(&utext_);
            throw std::runtime_error("The text could not be segmented into characters.");
        }
        iterator_.setText(&utext_, status);
        if (U_FAILURE(status)) {
            release();
            throw std::runtime_error("The text could not be segmented into characters.");
        }
        iterator_.first();
    }

    ~GraphemeWalk() { release(); }

    GraphemeWalk(const GraphemeWalk&) = delete;
    GraphemeWalk& operator=(const GraphemeWalk&) = delete;

    // The byte offset of the next cluster boundary, or none at the end.
    bool next(std::size_t& boundary) {
        const std::int32_t position = iterator_.next();
        if (position == icu::BreakIterator::DONE) {
            return false;
        }
        boundary = static_cast<std::size_t>(position);
        return true;
    }

  private:
    void release() {
        static const icu::UnicodeString empty;
        iterator_.setText(empty);
        utext_close(&utext_);
    }

    icu::BreakIterator& iterator_;
    UText utext_ = UTEXT_INITIALIZER;
};

// Collators are costly to open, so each thread keeps one, as with the character
// iterator. Secondary strength: base letters and accents count, letter case does not.
const icu::Collator& displayCollator() {
    thread_local std::unique_ptr<icu::Collator> collator;
    if (!collator) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> created(
            icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !created) {
            throw std::runtime_error("The Unicode collation data could not be loaded.");
        }
        created->setStrength(icu::Collator::SECONDARY);
        collator = std::move(created);
    }
    return *collator;
}

// The byte offsets of the grapheme cluster boundaries of a text, 0 and its end included.
std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    std::vector<std::size_t> boundaries{0};
    if (text.empty()) {
        return boundaries;
    }
    GraphemeWalk walk(text);
    std::size_t boundary = 0;
    while (walk.next(boundary)) {
        boundaries.push_back(boundary);
    }
    return boundaries;
}

}  // namespace

bool isValidUTF8(std::string_view text) {
    // U8_NEXT accepts exactly the RFC 3629 forms: no overlong encodings, no
    // surrogates, nothing above U+10FFFF and no truncated sequences.
    ScalarReader reader(text);
    while (!reader.atEnd()) {
        reader.next();
        if (reader.lastWasIllFormed()) {
            return false;
        }
    }
    return true;
}

bool isTrimmable(char32_t scalar) {
    return (scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85 ||
           (categoryMask(scalar) & U_GC_Z_MASK) != 0;
}

bool isControl(char32_t scalar) {
    return (categoryMask(scalar) & (U_GC_CC_MASK | U_GC_CF_MASK)) != 0;
}

bool isLineBreak(char32_t scalar) {
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 ||
           scalar == 0x2029;
}

bool isWhiteSpace(char32_t scalar) {
    return scalar == 0x09 || (categoryMask(scalar) & U_GC_ZS_MASK) != 0;
}

bool isLetterOrNumber(char32_t scalar) {
    return (categoryMask(scalar) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

int script(char32_t scalar) {
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode code = uscript_getScript(static_cast<UChar32>(scalar), &status);
    return U_FAILURE(status) ? USCRIPT_UNKNOWN : static_cast<int>(code);
}

bool isNumeric(char32_t scalar) {
    return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            text += separator;
        }
        text += texts[i];
    }
    return text;
}

std::string counted(std::int64_t count, std::string_view one, std::string_view many) {
    std::string text = std::to_string(count);
    text += ' ';
    text += count == 1 ? one : many;
    return text;
}

std::string counted(std::int64_t count, std::string_view noun) {
    std::string text = counted(count, noun, noun);
    if (count != 1) {
        text += 's';
    }
    return text;
}

namespace {

// The result is a slice of the input: what lies between the first and the last kept
// scalar is returned byte for byte, ill-formed sequences included, so trimming never
// alters or invents content.
template <typename Predicate>
std::string trimmedBy(std::string_view text, Predicate removable) {
    // Where an ASCII byte that stays is reached from each end through ASCII bytes alone,
    // those two bytes are the first and last kept scalars, and what lies between them is
    // kept whatever it holds: most names are settled here without reading their middle.
    std::size_t first = 0;
    while (first < text.size() && isASCIIByte(text[first]) &&
           removable(static_cast<char32_t>(text[first]))) {
        ++first;
    }
    if (first == text.size()) {
        return std::string();
    }
    if (isASCIIByte(text[first])) {
        // Stops at `first` at the latest, whose byte stays.
        std::size_t last = text.size() - 1;
        while (isASCIIByte(text[last]) && removable(static_cast<char32_t>(text[last]))) {
            --last;
        }
        if (isASCIIByte(text[last])) {
            return std::string(text.substr(first, last + 1 - first));
        }
    }
    ScalarReader reader(text);
    std::size_t start = text.size();
    std::size_t end = 0;
    while (!reader.atEnd()) {
        const std::size_t offset = reader.offset();
        const char32_t scalar = reader.next();
        if (!removable(scalar)) {
            if (start == text.size()) {
                start = offset;
            }
            end = reader.offset();
        }
    }
    if (start >= end) {
        return std::string();
    }
    return std::string(text.substr(start, end - start));
}

}  // namespace

std::string trimmed(std::string_view text) {
    return trimmedBy(text, isTrimmable);
}

std::string trimmedWhiteSpace(std::string_view text) {
    return trimmedBy(text, isWhiteSpace);
}

bool containsControl(std::string_view text) {
    return containsScalar(text, isControl);
}

bool containsLineBreak(std::string_view text) {
    return containsScalar(text, isLineBreak);
}

std::string singleLine(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    ScalarReader reader(text);
    while (!reader.atEnd()) {
        const std::size_t start = reader.offset();
        const char32_t scalar = reader.next();
        if (isControl(scalar) || isLineBreak(scalar)) {
            kept.push_back(' ');
        } else if (reader.lastWasIllFormed()) {
            kept.append("\xEF\xBF\xBD");
        } else {
            kept.append(text.substr(start, reader.offset() - start));
        }
    }
    return kept;
}

bool isBidiControl(char32_t scalar) {
    return scalar == 0x061C || scalar == 0x200E || scalar == 0x200F ||
           (scalar >= 0x202A && scalar <= 0x202E) || (scalar >= 0x2066 && scalar <= 0x2069);
}

namespace {

// Joiners and selectors that shape the visible character before them (emoji sequences,
// keycaps, flags): kept right after one, dropped anywhere else.
bool shapesPrevious(char32_t scalar) {
    return scalar == 0x200D || (scalar >= 0xFE00 && scalar <= 0xFE0F) ||
           (scalar >= 0xE0100 && scalar <= 0xE01EF) || (scalar >= 0xE0020 && scalar <= 0xE007F);
}

bool isMark(char32_t scalar) {
    return (categoryMask(scalar) & (U_GC_MN_MASK | U_GC_ME_MASK)) != 0;
}

// How many marks one character may carry: enough for every script's stacked accents,
// too few to paint over the lines above and below.
constexpr int kMarksPerCharacter = 6;

// What one scalar of an outside text becomes.
enum class Fate { visible, blank, removed };

// Walks an outside text and says, scalar by scalar, what becomes of it.
class OutsideScalars {
  public:
    explicit OutsideScalars(std::string_view text) : text_(text), reader_(text) {}

    bool atEnd() const { return reader_.atEnd(); }
    bool lastWasIllFormed() const { return reader_.lastWasIllFormed(); }
    // The next scalar's bytes (U+FFFD's for an ill-formed sequence), its value and its
    // fate.
    Fate next(std::string_view& bytes, char32_t& scalar) {
        const std::size_t start = reader_.offset();
        scalar = reader_.next();
        bytes = text_.substr(start, reader_.offset() - start);
        Fate fate = Fate::visible;
        if (reader_.lastWasIllFormed()) {
            bytes = "\xEF\xBF\xBD";
        } else if (isBidiControl(scalar)) {
            fate = Fate::removed;
        } else if (shapesPrevious(scalar)) {
            fate = afterVisible_ ? Fate::visible : Fate::removed;
        } else if (isBlank(scalar)) {
            fate = Fate::blank;
        } else if (isMark(scalar)) {
            fate = afterVisible_ && marks_ < kMarksPerCharacter ? Fate::visible : Fate::removed;
        }
        if (fate == Fate::visible && isMark(scalar)) {
            ++marks_;
        } else if (fate == Fate::visible && !shapesPrevious(scalar)) {
            marks_ = 0;
        }
        if (fate != Fate::removed) {
            afterVisible_ = fate == Fate::visible;
        }
        return fate;
    }

  private:
    std::string_view text_;
    ScalarReader reader_;
    bool afterVisible_ = false;
    int marks_ = 0;
};

}  // namespace

bool isBlank(char32_t scalar) {
    if (scalar == 0x20) {
        return true;
    }
    if (scalar < 0x80) {
        return scalar < 0x20 || scalar == 0x7F;
    }
    if (scalar > kMaximumScalar) {
        return false;
    }
    return isControl(scalar) || isLineBreak(scalar) || isTrimmable(scalar) ||
           u_isUWhiteSpace(static_cast<UChar32>(scalar)) ||
           u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
           scalar == 0x2800 || scalar == 0x3164 || scalar == 0x115F || scalar == 0x1160 ||
           scalar == 0xFFA0;
}

std::string boundedRun(std::string_view text, std::size_t maximum) {
    // Every character has at least one byte, and one this program keeps has at most its
    // scalar and its marks: a text cut at this many bytes still holds more characters than
    // are shown, so a padded text of any length costs no more than one of this size.
    const std::size_t enough = (maximum + 1) * 4 * (kMarksPerCharacter + 2);
    std::string kept;
    kept.reserve(std::min(text.size(), enough));
    bool pendingBlank = false;
    bool cut = false;
    OutsideScalars scalars(text);
    while (!scalars.atEnd()) {
        std::string_view bytes;
        char32_t scalar = 0;
        const Fate fate = scalars.next(bytes, scalar);
        if (fate == Fate::blank) {
            pendingBlank = !kept.empty();
            continue;
        }
        if (fate == Fate::removed) {
            continue;
        }
        if (kept.size() >= enough) {
            cut = true;
            break;
        }
        if (pendingBlank) {
            kept.push_back(' ');
            pendingBlank = false;
        }
        kept.append(bytes);
    }
    if (!cut && kept.size() <= maximum) {
        return kept;
    }
    std::string shown = graphemePrefix(kept, maximum);
    if (!cut && shown.size() == kept.size()) {
        return kept;
    }
    while (!shown.empty() && shown.back() == ' ') {
        shown.pop_back();
    }
    return shown + "\u2026";
}

std::string escapedInvisibles(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    OutsideScalars scalars(text);
    while (!scalars.atEnd()) {
        std::string_view bytes;
        char32_t scalar = 0;
        const Fate fate = scalars.next(bytes, scalar);
        if (scalar == '\\') {
            shown += "\\\\";
        } else if (scalar == '\n') {
            shown += "\\n";
        } else if (scalar == '\t') {
            shown += "\\t";
        } else if (scalar == '\r') {
            shown += "\\r";
        } else if (scalars.lastWasIllFormed()) {
            shown += "\\u{fffd}";
        } else if (scalar == ' ' || fate == Fate::visible) {
            shown.append(bytes);
        } else {
            std::string hex;
            for (char32_t rest = scalar; rest != 0 || hex.empty(); rest >>= 4) {
                hex.insert(hex.begin(), digits[rest & 0xF]);
            }
            shown += "\\u{" + hex + "}";
        }
    }
    return shown;
}

std::size_t graphemeCount(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    GraphemeWalk walk(text);
    std::size_t count = 0;
    std::size_t boundary = 0;
    while (walk.next(boundary)) {
        ++count;
    }
    return count;
}

std::vector<std::string> graphemes(std::string_view text) {
    std::vector<std::string> clusters;
    if (text.empty()) {
        return clusters;
    }
    GraphemeWalk walk(text);
    std::size_t start = 0;
    std::size_t boundary = 0;
    while (walk.next(boundary)) {
        const std::size_t end = std::min(boundary, text.size());
        if (end > start) {
            clusters.emplace_back(text.substr(start, end - start));
            start = end;
        }
    }
    if (start < text.size()) {
        clusters.emplace_back(text.substr(start));
    }
    return clusters;
}

std::string graphemePrefix(std::string_view text, std::size_t maximum) {
    // Like trimming, the prefix is a slice of the input bytes.
    if (text.empty() || maximum == 0) {
        return std::string();
    }
    // Every cluster has at least one byte, so a text of no more bytes than the maximum has
    // no more clusters either.
    if (text.size() <= maximum) {
        requireIcuSize(text);
        return std::string(text);
    }
    GraphemeWalk walk(text);
    std::size_t taken = 0;
    std::size_t boundary = 0;
    std::size_t end = 0;
    while (taken < maximum && walk.next(boundary)) {
        end = boundary;
        ++taken;
    }
    if (end > text.size()) {
        end = text.size();
    }
    return std::string(text.substr(0, end));
}

std::string nfc(std::string_view text) {
    return normalized(text, true);
}

std::string nfd(std::string_view text) {
    return normalized(text, false);
}

std::string nfkc(std::string_view text) {
    if (isASCII(text)) {
        requireIcuSize(text);
        return std::string(text);
    }
    icu::UnicodeString unicode = toUnicode(text);
    normalizeInPlace(compatibilityNormalizer(), unicode);
    return toUTF8(unicode);
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    const icu::Normalizer2& decomposition = normalizer(false);
    icu::UnicodeString first = toUnicode(a);
    icu::UnicodeString second = toUnicode(b);
    normalizeInPlace(decomposition, first);
    normalizeInPlace(decomposition, second);
    return first == second;
}

std::string lowercased(std::string_view text) {
    if (isASCII(text)) {
        requireIcuSize(text);
        return asciiLowercased(text);
    }
    icu::UnicodeString unicode = toUnicode(text);
    unicode.toLower(icu::Locale::getRoot());
    return toUTF8(unicode);
}

std::string confusableSkeleton(std::string_view text) {
    // One checker for the process: its skeletons depend on no setting, and ICU lets
    // threads share a checker that is no longer configured.
    static const USpoofChecker* const checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* opened = uspoof_open(&status);
        return U_SUCCESS(status) ? opened : nullptr;
    }();
    requireIcuSize(text);
    if (checker == nullptr) {
        throw std::runtime_error("The confusable characters' data is unavailable.");
    }
    const icu::UnicodeString unicode = toUnicode(text);
    icu::UnicodeString skeleton;
    UErrorCode status = U_ZERO_ERROR;
    uspoof_getSkeletonUnicodeString(checker, 0, unicode, skeleton, &status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("The text's look could not be worked out.");
    }
    return toUTF8(skeleton);
}

std::string uppercased(std::string_view text) {
    icu::UnicodeString unicode = toUnicode(text);
    unicode.toUpper(icu::Locale::getRoot());
    return toUTF8(unicode);
}

std::string caseInsensitiveKey(std::string_view text) {
    if (isASCII(text)) {
        requireIcuSize(text);
        return asciiLowercased(text);
    }
    icu::UnicodeString unicode = toUnicode(text);
    // Decomposing first matters: a mark that folds to a base letter (U+0345
    // becomes U+03B9) would otherwise block the reordering of marks around it.
    normalizeInPlace(normalizer(false), unicode);
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    if (unicode.isBogus()) {
        throw std::bad_alloc();
    }
    // NFC already starts with a canonical decomposition, so composing the
    // folded text is NFC(NFD(folded)) without a separate pass.
    normalizeInPlace(normalizer(true), unicode);
    return toUTF8(unicode);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    return caseInsensitiveKey(a) == caseInsensitiveKey(b);
}

bool containsCanonicallyEquivalent(std::string_view text, std::string_view piece) {
    if (piece.empty()) {
        return true;
    }
    // In the canonical decomposition both sides spell equivalent characters with the
    // same bytes, marks in canonical order; a byte match then counts only where it
    // starts and ends between whole characters, so "e" does not match inside "é".
    const std::string haystack = nfd(text);
    const std::string needle = nfd(piece);
    std::size_t found = haystack.find(needle);
    if (found == std::string::npos) {
        return false;
    }
    const std::vector<std::size_t> boundaries = graphemeBoundaries(haystack);
    auto isBoundary = [&](std::size_t offset) {
        return std::binary_search(boundaries.begin(), boundaries.end(), offset);
    };
    while (found != std::string::npos) {
        if (isBoundary(found) && isBoundary(found + needle.size())) {
            return true;
        }
        found = haystack.find(needle, found + 1);
    }
    return false;
}

std::weak_ordering compareIgnoringCase(std::string_view a, std::string_view b) {
    requireIcuSize(a);
    requireIcuSize(b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = displayCollator().compareUTF8(
        icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("The texts could not be collated.");
    }
    if (result == UCOL_LESS) {
        return std::weak_ordering::less;
    }
    return result == UCOL_GREATER ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

std::string displaySortKey(std::string_view text) {
    requireIcuSize(text);
    const icu::UnicodeString unicode = toUnicode(text);
    std::string key(64, '\0');
    const auto bytes = [&] { return reinterpret_cast<std::uint8_t*>(key.data()); };
    std::int32_t length =
        displayCollator().getSortKey(unicode, bytes(), static_cast<std::int32_t>(key.size()));
    if (length > static_cast<std::int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(length));
        length = displayCollator().getSortKey(unicode, bytes(), length);
    }
    if (length <= 0) {
        throw std::runtime_error("The texts could not be collated.");
    }
    // The key ends in a zero byte that orders nothing.
    key.resize(static_cast<std::size_t>(length) - 1);
    return key;
}

}  // namespace quorvane::platform::text
