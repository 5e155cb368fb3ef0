/*
 * Writes moments through platform::localMoment, handing over the style's locale and time zone
 * unchanged, so an empty one reaches that call still empty.
 */
#include "QuorvanePresentation/approvals/PromptDates.hpp"

#include "QuorvanePlatform/LocalDates.hpp"

namespace quorvane {

std::string PromptDateStyle::mediumDateShortTime(Date moment) const {
    return platform::localMoment(moment, platform::LocalDatePart::mediumDateAndShortTime, locale,
                                 timeZone);
}

std::string PromptDateStyle::shortTime(Date moment) const {
    return platform::localMoment(moment, platform::LocalDatePart::shortTimeOnly, locale, timeZone);
}

}  // namespace quorvane
