#include "QuorvaneCore/foundation/CredentialShapes.hpp"

#include <unicode/parseerr.h>
#include <unicode/regex.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace credential_shapes_detail {

bool isIdentifierCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// The text with every white space and line break removed, so a key or token broken
// across lines or padded with spaces reads as one run. Ill-formed bytes stay as they are.
std::string compacted(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t offset = 0;
    while (offset < length) {
        const std::int64_t start = offset;
        UChar32 scalar = 0;
        U8_NEXT(bytes, offset, length, scalar);
        if (scalar >= 0 && platform::text::isTrimmable(static_cast<char32_t>(scalar))) {
            continue;
        }
        result.append(
            text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    }
    return result;
}

// Compiled once and shared: a compiled pattern is immutable, and every call makes its own
// matcher from it. A pattern that cannot be compiled is left out.
const std::vector<std::unique_ptr<icu::RegexPattern>>& credentialPatterns() {
    static const auto compiled = [] {
        std::vector<std::unique_ptr<icu::RegexPattern>> list;
        for (const char* source : {
                 // A PEM private-key begin line, its spaces gone.
                 R"(-----BEGIN[A-Z]*PRIVATEKEY-----)",
                 // GitHub personal access, OAuth, user-to-server, server-to-server and
                 // refresh tokens.
                 R"(gh[pousr]_[A-Za-z0-9_]{20,})",
                 // GitHub fine-grained personal access tokens.
                 R"(github_pat_[A-Za-z0-9_]{20,})",
                 // OpenAI secret keys, project keys included.
                 R"(sk-(proj-)?[A-Za-z0-9_-]{16,})",
                 // Cloudflare-style tokens.
                 R"(cf-[A-Za-z0-9_-]{20,})",
                 // JSON Web Tokens.
                 R"(eyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+)",
             }) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError where;
            std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
                icu::UnicodeString::fromUTF8(source), UREGEX_CASE_INSENSITIVE, where, status));
            if (U_SUCCESS(status) && pattern) {
                list.push_back(std::move(pattern));
            }
        }
        return list;
    }();
    return compiled;
}

bool matchesCredentialPattern(std::string_view text) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    for (const auto& pattern : credentialPatterns()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(unicode, status));
        if (U_FAILURE(status) || !matcher) {
            continue;
        }
        const bool found = matcher->find(status);
        if (U_SUCCESS(status) && found) {
            return true;
        }
    }
    return false;
}

bool isRunCharacter(char c) {
    return isIdentifierCharacter(c) || c == '=';
}

// The first run of 32 or more run characters, taken whole, has 12 or more distinct
// characters. Later runs are not examined.
bool firstLongRunIsVaried(std::string_view text) {
    constexpr std::size_t minimumRun = 32;
    constexpr std::size_t maximumDistinct = 11;
    std::size_t position = 0;
    while (position < text.size()) {
        if (!isRunCharacter(text[position])) {
            ++position;
            continue;
        }
        std::size_t end = position;
        while (end < text.size() && isRunCharacter(text[end])) {
            ++end;
        }
        if (end - position >= minimumRun) {
            std::bitset<128> seen;
            for (std::size_t i = position; i < end; ++i) {
                seen.set(static_cast<unsigned char>(text[i]));
            }
            return seen.count() > maximumDistinct;
        }
        position = end;
    }
    return false;
}

}  // namespace credential_shapes_detail

bool CredentialShapes::looksLikeASecret(std::string_view text) {
    namespace detail = credential_shapes_detail;
    const std::string compact = detail::compacted(text);
    return detail::matchesCredentialPattern(compact) || detail::firstLongRunIsVaried(compact);
}

}  // namespace quorvane
