#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane::platform {
namespace iso_date_tests {

using namespace std::chrono;
using namespace std::chrono_literals;

Date at(year_month_day day, seconds time = 0s) {
    return sys_days{day} + time;
}

TEST(ISODateTest, KnownDatesFormatAndParse) {
    struct Case {
        const char* text;
        Date date;
    };
    const Case cases[] = {
        {"2026-09-10T08:30:00Z", at(2026y / September / 10, 8h + 30min)},
        {"1970-01-01T00:00:00Z", Date{}},
        {"1969-12-31T23:59:59Z", Date{} - 1s},
        {"2024-02-29T23:59:59Z", at(2024y / February / 29, 23h + 59min + 59s)},
        {"2000-02-29T12:00:00Z", at(2000y / February / 29, 12h)},
        {"2262-04-11T23:47:16Z", at(2262y / April / 11, 23h + 47min + 16s)},
        {"1678-01-01T00:00:00Z", at(1678y / January / 1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatISO8601(c.date), c.text);
        const auto parsed = parseISO8601(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, c.date) << c.text;
    }
    EXPECT_EQ(duration_cast<seconds>(parseISO8601("2026-09-10T08:30:00Z")->time_since_epoch()),
              1'789'029'000s);
}

TEST(ISODateTest, FractionsAreDroppedTowardThePast) {
    const Date base = at(2026y / March / 1, 9h + 30min);
    EXPECT_EQ(formatISO8601(base + 999ms), "2026-03-01T09:30:00Z");
    EXPECT_EQ(formatISO8601(base + 1ns), "2026-03-01T09:30:00Z");
    // Before the epoch the count is negative; rounding toward zero would give a second
    // later than the true time.
    EXPECT_EQ(formatISO8601(Date{} - 1ns), "1969-12-31T23:59:59Z");
    EXPECT_EQ(formatISO8601(Date{} - 500ms), "1969-12-31T23:59:59Z");
    EXPECT_EQ(formatISO8601(Date{} - 1s - 1ns), "1969-12-31T23:59:58Z");
    // The written text reads back as the whole second.
    EXPECT_EQ(parseISO8601(formatISO8601(base + 999ms)), base);
}

TEST(ISODateTest, ExtremesOfTheClockFormatWithoutOverflow) {
    EXPECT_EQ(formatISO8601(Date::max()), "2262-04-11T23:47:16Z");
    EXPECT_EQ(formatISO8601(Date::min()), "1677-09-21T00:12:43Z");
    // The first and last whole seconds a Date can hold read; one beyond does not.
    EXPECT_TRUE(parseISO8601("1677-09-21T00:12:44Z"));
    EXPECT_FALSE(parseISO8601("1677-09-21T00:12:43Z"));
    EXPECT_TRUE(parseISO8601("2262-04-11T23:47:16Z"));
    EXPECT_FALSE(parseISO8601("2262-04-11T23:47:17Z"));
}

TEST(ISODateTest, RefusesEverythingElse) {
    const std::string refused[] = {
        "",
        "2026-09-10",
        "2026-09-10T08:30:00",        // no Z
        "2026-09-10T08:30:00z",       // lower-case z
        "2026-09-10t08:30:00Z",       // lower-case t
        "2026-09-10 08:30:00Z",       // space for T
        "2026-09-10T08:30:00.000Z",   // fraction
        "2026-09-10T08:30:00.5Z",     // fraction
        "2026-09-10T08:30:00+00:00",  // offset
        "2026-09-10T08:30:00+0000",   // offset
        "2026-09-10T08:30Z",          // no seconds
        "2026-09-10T08:30:00Z ",      // trailing byte
        " 2026-09-10T08:30:00Z",      // leading byte
        "2026-09-10T08:30:00ZZ",      // extra byte
        "2026-09-10T08:30:0Z",        // truncated
        "026-09-10T08:30:00Z",        // three-digit year
        "+2026-09-10T08:30:00Z",      // signed year
        "20260-09-10T08:30:00Z",      // five-digit year
        "0000-01-01T00:00:00Z",       // year zero
        "2026-9-10T08:30:00Z",        // one-digit month
        "2026-00-10T08:30:00Z",       // month zero
        "2026-13-10T08:30:00Z",       // month 13
        "2026-09-00T08:30:00Z",       // day zero
        "2026-09-31T08:30:00Z",       // 31 September
        "2023-02-29T00:00:00Z",       // not a leap year
        "1900-02-29T00:00:00Z",       // century, not a leap year
        "2026-09-10T24:00:00Z",       // hour 24
        "2026-09-10T08:60:00Z",       // minute 60
        "2026-09-10T08:30:60Z",       // leap second
        "2026-09-10T08:3a:00Z",       // not a digit
        "2026-09-10T-8:30:00Z",       // sign in a field
        "2026/09/10T08:30:00Z",       // wrong separators
        "2026-09-10T08-30-00Z",       // wrong separators
        "9999-12-31T23:59:59Z",       // valid, but beyond what a Date holds
        "0001-01-01T00:00:00Z",       // valid, but before what a Date holds
    };
    for (const auto& text : refused) {
        EXPECT_FALSE(parseISO8601(text)) << '"' << text << '"';
    }
    EXPECT_FALSE(parseISO8601(std::string("2026-09-10T08:30:00Z\0", 21)));
    EXPECT_FALSE(parseISO8601(std::string("2026-09-10T08:30:00\0", 20)));
}

TEST(ISODateTest, EveryDayOfALeapYearRoundTrips) {
    for (sys_days day = sys_days{2024y / January / 1}; day < sys_days{2025y / January / 1};
         day += days{1}) {
        const Date date = day + 23h + 59min + 59s;
        const auto text = formatISO8601(date);
        EXPECT_EQ(parseISO8601(text), date) << text;
    }
}

TEST(ISODateTest, InternetDateTimesTakeFractionsAndOffsets) {
    const Date base = *parseISO8601("2026-01-02T03:04:05Z");
    const struct {
        const char* text;
        std::chrono::nanoseconds after;
    } accepted[] = {
        {"2026-01-02T03:04:05Z", std::chrono::nanoseconds(0)},
        {"2026-01-02T03:04:05.5Z", std::chrono::milliseconds(500)},
        {"2026-01-02T03:04:05.123456789123Z", std::chrono::nanoseconds(123456789)},
        {"2026-01-02T04:34:05+01:30", std::chrono::nanoseconds(0)},
        {"2026-01-01T23:04:05.250-04:00", std::chrono::milliseconds(250)},
    };
    for (const auto& [text, after] : accepted) {
        const auto parsed = parseInternetDateTime(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, base + std::chrono::duration_cast<Date::duration>(after)) << text;
    }
    for (const char* text :
         {"2026-01-02", "2026-01-02T03:04:05", "2026-01-02T03:04:05.Z", "2026-01-02T03:04:05z",
          "2026-01-02t03:04:05Z", "2026-01-02T03:04:05+0100", "2026-01-02T03:04:05+24:00",
          "2026-01-02T03:04:05Z ", "2026-02-30T03:04:05Z"}) {
        EXPECT_FALSE(parseInternetDateTime(text)) << text;
    }
}

}  // namespace iso_date_tests
}  // namespace quorvane::platform
