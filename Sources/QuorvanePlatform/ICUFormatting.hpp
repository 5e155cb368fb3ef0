#pragma once

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <string>
#include <string_view>

// What the locale-aware writers of dates and amounts share: they answer an empty text when
// ICU cannot write one, so an owner reads nothing rather than a wrong date or sum.
namespace quorvane::platform::icu_formatting {

// The ICU locale of that name, such as "en_US", or the process's own for an empty name.
inline icu::Locale localeOr(std::string_view name) {
    return name.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(name).c_str());
}

inline icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// What a formatter wrote, or empty when `status` says it failed.
inline std::string written(const icu::UnicodeString& text, UErrorCode status = U_ZERO_ERROR) {
    if (U_FAILURE(status)) {
        return {};
    }
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

}  // namespace quorvane::platform::icu_formatting
