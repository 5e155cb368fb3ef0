#include "QuorvanePlatform/LocalDates.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>

#include "QuorvanePlatform/ICUFormatting.hpp"

namespace quorvane::platform {

std::string localMoment(Date moment, LocalDatePart part, std::string_view locale,
                        std::string_view timeZone) {
    const icu::Locale chosen = icu_formatting::localeOr(locale);
    const icu::DateFormat::EStyle dateStyle = part == LocalDatePart::mediumDateAndShortTime
                                                  ? icu::DateFormat::kMedium
                                                  : icu::DateFormat::kNone;
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(dateStyle, icu::DateFormat::kShort, chosen));
    if (!formatter) {
        return {};
    }
    if (!timeZone.empty()) {
        formatter->adoptTimeZone(icu::TimeZone::createTimeZone(icu_formatting::unicode(timeZone)));
    }
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    icu::UnicodeString text;
    formatter->format(static_cast<UDate>(milliseconds), text);
    return icu_formatting::written(text);
}

std::string localMomentWithPattern(Date moment, std::string_view pattern,
                                   std::string_view locale, std::string_view timeZone) {
    const icu::Locale chosen = icu_formatting::localeOr(locale);
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(icu_formatting::unicode(pattern), chosen, status);
    if (U_FAILURE(status)) {
        return {};
    }
    if (!timeZone.empty()) {
        formatter.adoptTimeZone(icu::TimeZone::createTimeZone(icu_formatting::unicode(timeZone)));
    }
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    icu::UnicodeString text;
    formatter.format(static_cast<UDate>(milliseconds), text);
    return icu_formatting::written(text);
}

std::string localMediumDateShortTime(Date moment) {
    return localMoment(moment, LocalDatePart::mediumDateAndShortTime);
}

std::string localRelativeTime(Date moment, Date now, std::string_view locale) {
    const icu::Locale chosen = icu_formatting::localeOr(locale);
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(chosen, nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) {
        return {};
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(moment - now).count();
    const long long distance = seconds < 0 ? -seconds : seconds;
    struct Step {
        long long length;
        URelativeDateTimeUnit unit;
    };
    // Months and years by their average lengths: a relative phrase is never exact enough
    // for calendar months to matter.
    static constexpr Step steps[] = {
        {31'556'952, UDAT_REL_UNIT_YEAR}, {2'629'746, UDAT_REL_UNIT_MONTH},
        {604'800, UDAT_REL_UNIT_WEEK},    {86'400, UDAT_REL_UNIT_DAY},
        {3'600, UDAT_REL_UNIT_HOUR},      {60, UDAT_REL_UNIT_MINUTE},
    };
    double amount = static_cast<double>(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& step : steps) {
        if (distance >= step.length) {
            amount = static_cast<double>(seconds / step.length);
            unit = step.unit;
            break;
        }
    }
    icu::UnicodeString text;
    formatter.format(amount, unit, text, status);
    return icu_formatting::written(text, status);
}

}  // namespace quorvane::platform
