#pragma once

#include <string>
#include <string_view>

#include "QuorvanePlatform/Clock.hpp"

namespace quorvane::platform {

// Whether a written moment carries its date (in the locale's medium, "abbreviated", style)
// before its short time, or the time alone.
enum class LocalDatePart { mediumDateAndShortTime, shortTimeOnly };

// A moment as the owner reads it: in an ICU locale such as "en_US" and an Olson time zone
// such as "Europe/Paris", each empty for the process's own (LC_ALL, LC_TIME or LANG; TZ or
// the system's). "Sep 10, 2026, 2:00 PM" or "2:00 PM" in en_US. Empty only when the locale
// has no formatter.
std::string localMoment(Date moment, LocalDatePart part, std::string_view locale = {},
                        std::string_view timeZone = {});

// A moment written with a Unicode date pattern such as "d MMM 'at' HH:mm", in an ICU locale
// and an Olson time zone, each empty for the process's own. Empty only when the locale has
// no formatter for the pattern.
std::string localMomentWithPattern(Date moment, std::string_view pattern,
                                   std::string_view locale = {}, std::string_view timeZone = {});

// A moment in a status line: the medium date and short time, in the process's locale and
// time zone.
std::string localMediumDateShortTime(Date moment);

// How long before or after `now` a moment lies, in words of the locale (empty for the
// process's own): named where the language has a name ("yesterday", "now"), otherwise the
// count and the wide unit ("2 hours ago", "in 3 days"). The unit is the largest one the
// distance fills at least once, counted in whole units towards zero. Empty only when the
// locale has no formatter.
std::string localRelativeTime(Date moment, Date now, std::string_view locale = {});

}  // namespace quorvane::platform
