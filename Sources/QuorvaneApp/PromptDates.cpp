/*
 * Turns a moment into text for prompts through ICU, with the locale and time zone of the style, or
 * the defaults where those are empty. Both public methods share one helper and differ only in the
 * date part.
 */
#include "QuorvaneApp/PromptDates.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>

namespace quorvane {

namespace {

std::string format(const PromptDateStyle& style, icu::DateFormat::EStyle dateStyle, Date moment) {
    const icu::Locale locale =
        style.locale.empty() ? icu::Locale::getDefault() : icu::Locale(style.locale.c_str());
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(dateStyle, icu::DateFormat::kShort, locale));
    // Without a formatter the text is empty, so the caller gets no error.
    if (!formatter) {
        return {};
    }
    if (!style.timeZone.empty()) {
        // The formatter takes ownership of the zone, so it must not be deleted here.
        formatter->adoptTimeZone(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(style.timeZone)));
    }
    // ICU counts time in milliseconds since the epoch, so finer parts are cut off: 1.9996 seconds
    // becomes 1999.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    icu::UnicodeString text;
    formatter->format(static_cast<UDate>(milliseconds), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

}  // namespace

std::string PromptDateStyle::mediumDateShortTime(Date moment) const {
    return format(*this, icu::DateFormat::kMedium, moment);
}

std::string PromptDateStyle::shortTime(Date moment) const {
    // kNone leaves the date out.
    return format(*this, icu::DateFormat::kNone, moment);
}

}  // namespace quorvane
