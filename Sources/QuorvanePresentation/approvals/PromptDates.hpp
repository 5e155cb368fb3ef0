#pragma once

#include <string>

#include "QuorvaneCore/foundation/CoreTypes.hpp"

namespace quorvane {

// How the owner's prompts write a moment: in a locale's medium date style and short
// time style, in a time zone. The default is the owner's: the process's locale (from
// LC_ALL, LC_TIME or LANG) and time zone (TZ or the system's).
struct PromptDateStyle {
    // An ICU locale identifier such as "en_US"; empty for the process's.
    std::string locale;
    // An Olson time zone identifier such as "Europe/Paris"; empty for the process's.
    std::string timeZone;

    // "Sep 10, 2026, 2:00 PM" in en_US.
    std::string mediumDateShortTime(Date moment) const;
    // "2:00 PM" in en_US.
    std::string shortTime(Date moment) const;
};

}  // namespace quorvane
