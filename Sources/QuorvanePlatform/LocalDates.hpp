#pragma once

#include <string>

#include "QuorvanePlatform/Clock.hpp"

namespace quorvane::platform {

// A moment as the owner reads it in a status line: the locale's medium ("abbreviated")
// date style and short time style, in the process's locale (LC_ALL, LC_TIME or LANG) and
// time zone (TZ or the system's), as "Sep 10, 2026, 2:00 PM" in en_US. Empty only when
// the locale has no formatter.
std::string localMediumDateShortTime(Date moment);

}  // namespace quorvane::platform
