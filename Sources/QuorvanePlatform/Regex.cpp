/*
 * Compiles patterns with ICU and matches them against UTF-8 text without converting the text
 * first. The compiled pattern is shared and constant, while each match sets up a text view and a
 * matcher of its own through withMatcher(), so copies and threads have no matching state in
 * common. A failure in ICU reads as no match.
 */
#include "QuorvanePlatform/Regex.hpp"

#include <unicode/parseerr.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <string>

namespace quorvane::platform {

// Defined here so that the header needs no ICU includes.
struct Regex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

struct TextClose {
    void operator()(UText* text) const noexcept { utext_close(text); }
};

// Runs `body` with a matcher over `text` read in place; answers `otherwise` when ICU
// cannot set one up.
template <class Body, class Result>
Result withMatcher(const icu::RegexPattern& pattern, std::string_view text, Result otherwise,
                   Body&& body) {
    UErrorCode status = U_ZERO_ERROR;
    // Declared before the matcher, and so destroyed after it: the matcher reads through this view
    // for as long as it lives.
    std::unique_ptr<UText, TextClose> input(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    if (U_FAILURE(status)) {
        return otherwise;
    }
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
    if (U_FAILURE(status) || !matcher) {
        return otherwise;
    }
    // The matcher was made without any input, so it has nothing to match until this.
    matcher->reset(input.get());
    return body(*matcher);
}

}  // namespace

std::optional<Regex> Regex::compile(std::string_view pattern, bool caseInsensitive) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    auto compiled = std::make_shared<Compiled>();
    compiled->pattern.reset(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                       pattern.data(), static_cast<int32_t>(pattern.size()))),
                                   caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, where, status));
    if (U_FAILURE(status) || !compiled->pattern) {
        return std::nullopt;
    }
    return Regex(std::move(compiled));
}

bool Regex::matchesWhole(std::string_view text) const {
    // matches() looks for a way to cover the whole text, not just the first alternative that fits:
    // "a|ab" matches "ab" whole.
    return withMatcher(*compiled_->pattern, text, false, [](icu::RegexMatcher& matcher) {
        UErrorCode status = U_ZERO_ERROR;
        const bool matched = matcher.matches(status);
        return U_SUCCESS(status) && matched;
    });
}

std::optional<std::pair<std::size_t, std::size_t>> Regex::firstMatch(std::string_view text) const {
    using Result = std::optional<std::pair<std::size_t, std::size_t>>;
    return withMatcher(*compiled_->pattern, text, Result(), [](icu::RegexMatcher& matcher) {
        UErrorCode status = U_ZERO_ERROR;
        if (!matcher.find(status) || U_FAILURE(status)) {
            return Result();
        }
        // The input was opened as UTF-8, so these are byte offsets: "1" found in "é1" gives [2,
        // 3), the first letter taking two bytes.
        const int64_t start = matcher.start64(status);
        const int64_t end = matcher.end64(status);
        if (U_FAILURE(status) || start < 0 || end < start) {
            return Result();
        }
        return Result(std::pair<std::size_t, std::size_t>(static_cast<std::size_t>(start),
                                                          static_cast<std::size_t>(end)));
    });
}

}  // namespace quorvane::platform
