#include "QuorvanePlatform/LocalDates.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QuorvanePlatform/ICUFormatting.hpp"

namespace quorvane::platform {

namespace {

// The formatter for `part` in `locale` and `timeZone` (empty: the process's own). Making one
// loads and reads the locale's patterns, many times what writing a moment with it costs,
// and a list writes a moment for each of its rows at once; so each thread keeps those it
// made (a formatter is never shared between threads), a few at most.
icu::DateFormat* momentFormatter(LocalDatePart part, const icu::Locale& locale,
                                 std::string_view timeZone) {
    struct Kept {
        LocalDatePart part;
        std::string locale;
        std::string zone;
        std::unique_ptr<icu::DateFormat> formatter;
    };
    thread_local std::vector<Kept> kept;
    // The process's own zone by its name, so that a formatter made for another stays unused
    // once the process's changes.
    std::string zone(timeZone);
    if (zone.empty()) {
        const std::unique_ptr<icu::TimeZone> current(icu::TimeZone::createDefault());
        icu::UnicodeString name;
        current->getID(name);
        name.toUTF8String(zone);
    }
    const std::string localeName = locale.getName();
    for (const Kept& entry : kept) {
        if (entry.part == part && entry.locale == localeName && entry.zone == zone) {
            return entry.formatter.get();
        }
    }
    const icu::DateFormat::EStyle dateStyle = part == LocalDatePart::mediumDateAndShortTime
                                                  ? icu::DateFormat::kMedium
                                                  : icu::DateFormat::kNone;
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(dateStyle, icu::DateFormat::kShort, locale));
    if (!formatter) {
        return nullptr;
    }
    if (!timeZone.empty()) {
        formatter->adoptTimeZone(icu::TimeZone::createTimeZone(icu_formatting::unicode(timeZone)));
    }
    constexpr std::size_t mostKept = 8;
    if (kept.size() >= mostKept) {
        kept.erase(kept.begin());
    }
    kept.push_back(Kept{part, localeName, std::move(zone), std::move(formatter)});
    return kept.back().formatter.get();
}

}  // namespace

std::string localMoment(Date moment, LocalDatePart part, std::string_view locale,
                        std::string_view timeZone) {
    icu::DateFormat* formatter = momentFormatter(part, icu_formatting::localeOr(locale), timeZone);
    if (formatter == nullptr) {
        return {};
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
