#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuorvanePlatform/Clock.hpp"

namespace quorvane::platform {

// Dates on the wire and in documents are ISO 8601 internet date-times in UTC at whole
// seconds: "YYYY-MM-DDTHH:MM:SSZ", as "2026-09-10T08:30:00Z".

// Writes `date` in that form. A fraction of a second is dropped toward the past, so a
// date half a second before the epoch writes as "1969-12-31T23:59:59Z". Every Date the
// system clock can hold has a four-digit year.
std::string formatISO8601(Date date);

// Reads exactly that form and nothing else: a four-digit year from 0001 to 9999, a
// month and a day that exist in that month (leap years included), hour 00-23, minute
// and second 00-59, upper-case 'T' and 'Z'. Fractions, offsets, spaces, lower-case
// letters, missing or extra bytes give absent, as does a valid date outside the range
// a Date can hold.
std::optional<Date> parseISO8601(std::string_view text);

// Reads an RFC 3339 internet date-time as outside services write it: the same form with
// an optional fraction of a second (a "." and one or more digits; digits past the ninth
// are read and dropped) and the zone "Z" or an offset "+HH:MM" / "-HH:MM". A date without
// a time of day, lower-case letters, spaces and anything after the zone give absent.
std::optional<Date> parseInternetDateTime(std::string_view text);

}  // namespace quorvane::platform
