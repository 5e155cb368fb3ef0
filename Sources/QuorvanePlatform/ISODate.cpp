#include "QuorvanePlatform/ISODate.hpp"

#include <chrono>
#include <cstdio>

namespace quorvane::platform {

namespace {

using namespace std::chrono;

// The digits at text[offset, offset + count) as a number, or -1 when any is not a digit.
int digits(std::string_view text, std::size_t offset, std::size_t count) {
    int value = 0;
    for (std::size_t i = offset; i < offset + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::string formatISO8601(Date date) {
    const auto seconds = floor<std::chrono::seconds>(date);
    const auto day = floor<days>(seconds);
    const year_month_day ymd{day};
    const hh_mm_ss<std::chrono::seconds> time{seconds - day};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", int{ymd.year()},
                  unsigned{ymd.month()}, unsigned{ymd.day()},
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buffer;
}

std::optional<Date> parseISO8601(std::string_view text) {
    // 0123456789012345678 9
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    const int yearValue = digits(text, 0, 4);
    const int monthValue = digits(text, 5, 2);
    const int dayValue = digits(text, 8, 2);
    const int hourValue = digits(text, 11, 2);
    const int minuteValue = digits(text, 14, 2);
    const int secondValue = digits(text, 17, 2);
    if (yearValue < 1 || monthValue < 0 || dayValue < 0 || hourValue < 0 || hourValue > 23 ||
        minuteValue < 0 || minuteValue > 59 || secondValue < 0 || secondValue > 59) {
        return std::nullopt;
    }
    const year_month_day ymd{year{yearValue}, month{static_cast<unsigned>(monthValue)},
                             day{static_cast<unsigned>(dayValue)}};
    if (!ymd.ok()) {
        return std::nullopt;
    }
    const sys_seconds when =
        sys_days{ymd} + hours{hourValue} + minutes{minuteValue} + std::chrono::seconds{secondValue};
    // Date counts in a finer unit than seconds over a narrower span of years; a date it
    // cannot hold is refused rather than wrapped around.
    // (Truncating the limits toward zero keeps both inside the range; rounding them with
    // floor or ceil would itself overflow.)
    const auto earliest = duration_cast<std::chrono::seconds>(Date::min().time_since_epoch());
    const auto latest = duration_cast<std::chrono::seconds>(Date::max().time_since_epoch());
    if (when.time_since_epoch() < earliest || when.time_since_epoch() > latest) {
        return std::nullopt;
    }
    return time_point_cast<Date::duration>(when);
}

}  // namespace quorvane::platform
