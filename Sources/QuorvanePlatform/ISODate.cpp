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

namespace {

// "YYYY-MM-DDTHH:MM:SS" at the start of the text, as a time on the UTC clock; absent for
// anything else, a day that does not exist and a time a Date cannot hold.
std::optional<sys_seconds> wallTime(std::string_view text) {
    // 0123456789012345678
    // YYYY-MM-DDTHH:MM:SS
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':') {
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
    return sys_days{ymd} + hours{hourValue} + minutes{minuteValue} +
           std::chrono::seconds{secondValue};
}

// Date counts in a finer unit than seconds over a narrower span of years; a date it
// cannot hold is refused rather than wrapped around. (Truncating the limits toward zero
// keeps both inside the range; rounding them with floor or ceil would itself overflow.)
bool fitsDate(sys_seconds when) {
    const auto earliest = duration_cast<std::chrono::seconds>(Date::min().time_since_epoch());
    const auto latest = duration_cast<std::chrono::seconds>(Date::max().time_since_epoch());
    // A day of margin leaves room for the fraction and offset added afterwards.
    return when.time_since_epoch() > earliest + days{1} &&
           when.time_since_epoch() < latest - days{1};
}

}  // namespace

std::optional<Date> parseISO8601(std::string_view text) {
    if (text.size() != 20 || text[19] != 'Z') {
        return std::nullopt;
    }
    const auto when = wallTime(text);
    if (!when) {
        return std::nullopt;
    }
    const auto earliest = duration_cast<std::chrono::seconds>(Date::min().time_since_epoch());
    const auto latest = duration_cast<std::chrono::seconds>(Date::max().time_since_epoch());
    if (when->time_since_epoch() < earliest || when->time_since_epoch() > latest) {
        return std::nullopt;
    }
    return time_point_cast<Date::duration>(*when);
}

std::optional<Date> parseInternetDateTime(std::string_view text) {
    const auto when = wallTime(text);
    if (!when || !fitsDate(*when)) {
        return std::nullopt;
    }
    std::size_t position = 19;
    nanoseconds fraction{0};
    if (position < text.size() && text[position] == '.') {
        ++position;
        const std::size_t first = position;
        std::int64_t scale = 100000000;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            fraction += nanoseconds((text[position] - '0') * scale);
            scale /= 10;
            ++position;
        }
        if (position == first) {
            return std::nullopt;
        }
    }
    const std::string_view zone = text.substr(position);
    minutes offset{0};
    if (zone != "Z") {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') {
            return std::nullopt;
        }
        const int hourValue = digits(zone, 1, 2);
        const int minuteValue = digits(zone, 4, 2);
        if (hourValue < 0 || hourValue > 23 || minuteValue < 0 || minuteValue > 59) {
            return std::nullopt;
        }
        offset = hours{hourValue} + minutes{minuteValue};
        if (zone[0] == '-') {
            offset = -offset;
        }
    }
    // The text tells the local time of its zone; UTC is that time less the offset.
    return time_point_cast<Date::duration>(*when - offset) +
           duration_cast<Date::duration>(fraction);
}

}  // namespace quorvane::platform
