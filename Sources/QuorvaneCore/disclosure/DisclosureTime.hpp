#pragma once

#include <chrono>
#include <functional>

#include "QuorvaneCore/foundation/CoreTypes.hpp"

namespace quorvane {

// The clock of a disclosure: every timestamp and every expiry test reads it.
using DisclosureClock = std::function<Date()>;

// The current date of the system clock.
DisclosureClock systemDisclosureClock();

// A window or lease length in seconds as nanoseconds. Refuses, with
// QuorvaneError::invalidInput, a length that is not finite or is longer than a century
// either way, so every date computed from it stays on the system clock.
std::chrono::nanoseconds disclosureDuration(double seconds);

// The whole seconds of a length, cut toward zero, as its sentences state it.
long long wholeSeconds(double seconds) noexcept;

// The whole seconds from `now` to `end`, cut toward zero and never below 0.
int secondsUntil(Date now, Date end) noexcept;

}  // namespace quorvane
