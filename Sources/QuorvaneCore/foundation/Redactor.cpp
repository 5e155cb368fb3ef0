#include "QuorvaneCore/foundation/Redactor.hpp"

#include <unicode/parseerr.h>
#include <unicode/regex.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/OwnerFacingError.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

// How much of a text is read at all. A credential that begins among the kept characters
// and ends within this many bytes is matched whole (a bearer token, a header line, a key
// block or a secret-named value is matched even when it runs on beyond); the rest of a
// longer text is never looked at. The web-token pattern costs time quadratic in the
// length of a text made of nothing but token beginnings, so this bound is also what a
// hostile multi-megabyte reply costs: tens of milliseconds.
constexpr std::size_t kReadBytes = 4 * 1024;

// Compiled once and shared: a compiled pattern is immutable, and every call makes its
// own matcher from it. The order matters: a bearer token inside an authorization line
// first becomes the marker, then the whole line does; a web token after a secret-named
// field is replaced before the field takes the marker as its value.
const std::vector<std::unique_ptr<icu::RegexPattern>>& patterns() {
    static const auto compiled = [] {
        std::vector<std::unique_ptr<icu::RegexPattern>> list;
        for (
            const char* source : {
                R"((?i)bearer\s+[A-Za-z0-9._~+/-]+)",
                R"((?i)authorization\s*[:=].*)",
                R"((?i)-----BEGIN[A-Z ]*PRIVATE KEY-----[\s\S]*)",
                R"(eyJ[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+)",
                // The value may be empty: a secret-named field loses its name even when
                // its value was cut off or left out.
                R"((?i)(token|api[_-]?key|private[_-]?key|secret|signature|code|state|assertion|verifier)\s*[:=]\s*[^\s,]*)",
            }) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError where;
            std::unique_ptr<icu::RegexPattern> pattern(
                icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), 0, where, status));
            // A pattern that cannot be compiled is skipped rather than failing the caller.
            if (U_SUCCESS(status) && pattern) {
                list.push_back(std::move(pattern));
            }
        }
        return list;
    }();
    return compiled;
}

// A word every pattern above needs, in some case, before it can match: the first three
// patterns begin with one, the web token with "eyJ", the fifth names one of these. Kept
// with the patterns: a pattern added there adds its word here.
constexpr std::string_view kNeededWords[] = {
    "bearer", "authorization", "-----begin", "eyj",       "token",     "key",
    "secret", "signature",     "code",       "state",     "assertion", "verifier",
};

// Whether no pattern can match `text`: it is all ASCII (so no character matches a letter
// of the patterns by case folding alone, as the Kelvin sign does k) and holds none of the
// needed words in any case. Most error texts are such, and are then handed back as they
// are without compiling the patterns, which alone costs milliseconds.
bool holdsNoCredential(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            return false;
        }
        if (byte >= 'A' && byte <= 'Z') {
            c = static_cast<char>(byte - 'A' + 'a');
        }
    }
    return std::none_of(std::begin(kNeededWords), std::end(kNeededWords),
                        [&](std::string_view word) {
                            return lowered.find(word) != std::string::npos;
                        });
}

// The first kReadBytes bytes, backed off to the start of a UTF-8 sequence so a character
// is not split into ill-formed bytes.
std::string_view readWindow(std::string_view text) {
    std::size_t end = std::min(text.size(), kReadBytes);
    for (int step = 0; step < 3 && end > 0 && end < text.size() &&
                       (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
         ++step) {
        --end;
    }
    return text.substr(0, end);
}

std::string scrubbed(std::string_view text) {
    if (holdsNoCredential(text)) {
        return std::string(text);
    }
    icu::UnicodeString current = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    const icu::UnicodeString replacement = icu::UnicodeString::fromUTF8(icu::StringPiece(
        Redactor::marker.data(), static_cast<std::int32_t>(Redactor::marker.size())));
    for (const auto& pattern : patterns()) {
        icu::UnicodeString replaced;
        {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(current, status));
            if (U_FAILURE(status) || !matcher) {
                continue;
            }
            replaced = matcher->replaceAll(replacement, status);
            if (U_FAILURE(status)) {
                continue;
            }
        }
        current = std::move(replaced);
    }
    std::string result;
    current.toUTF8String(result);
    return result;
}

// The first maximumCharacters characters, extended to the end of a marker the cut would
// split: half a marker reads like damaged text, and all of it hides nothing.
std::string cut(const std::string& text) {
    namespace text_ = platform::text;
    std::string kept = text_::graphemePrefix(text, Redactor::maximumCharacters);
    if (kept.empty() || kept.size() >= text.size()) {
        return kept;
    }
    // Markers never overlap one another, so only the last one starting inside the kept
    // part can run across its end.
    const std::size_t at = text.rfind(Redactor::marker, kept.size() - 1);
    if (at != std::string::npos && at + Redactor::marker.size() > kept.size()) {
        const std::string_view throughMarker =
            std::string_view(text).substr(0, at + Redactor::marker.size());
        kept = text_::graphemePrefix(text, text_::graphemeCount(throughMarker));
    }
    return kept;
}

}  // namespace

std::string Redactor::safeError(std::string_view text) {
    // Scrub, cut, scrub again: the second pass sees exactly what is returned.
    return scrubbed(cut(scrubbed(readWindow(text))));
}

std::string Redactor::publicError(const std::exception& error) {
    if (const auto* own = dynamic_cast<const QuorvaneError*>(&error)) {
        return safeError(own->errorDescription());
    }
    if (const auto* area = dynamic_cast<const OwnerFacingError*>(&error)) {
        return safeError(area->ownerSentence());
    }
    return std::string(foreignErrorText);
}

std::string Redactor::publicError(const std::exception_ptr& error) {
    if (!error) {
        return std::string(foreignErrorText);
    }
    try {
        std::rethrow_exception(error);
    } catch (const QuorvaneError& own) {
        return safeError(own.errorDescription());
    } catch (const OwnerFacingError& area) {
        return safeError(area.ownerSentence());
    } catch (...) {
        return std::string(foreignErrorText);
    }
}

}  // namespace quorvane
