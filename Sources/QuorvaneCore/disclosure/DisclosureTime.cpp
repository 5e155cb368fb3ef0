#include "QuorvaneCore/disclosure/DisclosureTime.hpp"

#include <cmath>
#include <limits>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane {

DisclosureClock systemDisclosureClock() {
    return [] { return platform::SystemClock::shared().now(); };
}

std::chrono::nanoseconds disclosureDuration(double seconds) {
    // The system clock counts 64-bit nanoseconds from 1970, which ends in 2262: a century
    // either way keeps every date this century computes from a length on the clock.
    constexpr double limit = 100.0 * 365.25 * 86400.0;
    if (!std::isfinite(seconds) || std::fabs(seconds) > limit) {
        throw QuorvaneError::invalidInput(
            "A disclosure window must be a finite number of seconds.");
    }
    return std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
}

long long wholeSeconds(double seconds) noexcept {
    if (!std::isfinite(seconds)) {
        return 0;
    }
    return static_cast<long long>(std::trunc(seconds));
}

int secondsUntil(Date now, Date end) noexcept {
    if (end <= now) {
        return 0;
    }
    auto left = std::chrono::duration_cast<std::chrono::seconds>(end - now).count();
    return left > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                  : static_cast<int>(left);
}

}  // namespace quorvane
