/*
 * Supplies time from two sources: the operating system's clocks, read on each call, and a pair of
 * stored values that change only when a caller sets or moves them. One mutex guards the stored
 * pair for reads and writes alike. A wall time can then become seconds since 1970, as a double or
 * as text built from that double.
 */
#include "QuorvanePlatform/Clock.hpp"

#include <charconv>

namespace quorvane::platform {

const SystemClock& SystemClock::shared() {
    static const SystemClock instance;
    return instance;
}

Date SystemClock::now() const {
    return std::chrono::system_clock::now();
}

MonotonicTime SystemClock::monotonicNow() const {
    return std::chrono::steady_clock::now();
}

ManualClock::ManualClock(Date wall, MonotonicTime monotonic) : wall_(wall), monotonic_(monotonic) {}

Date ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

MonotonicTime ManualClock::monotonicNow() const {
    std::lock_guard lock(mutex_);
    return monotonic_;
}

void ManualClock::setNow(Date wall) {
    std::lock_guard lock(mutex_);
    wall_ = wall;
}

void ManualClock::setMonotonicNow(MonotonicTime monotonic) {
    std::lock_guard lock(mutex_);
    monotonic_ = monotonic;
}

void ManualClock::advance(std::chrono::nanoseconds amount) {
    std::lock_guard lock(mutex_);
    // The cast fits the amount to the wall clock's own tick, truncating towards zero if that tick
    // is coarser.
    wall_ += std::chrono::duration_cast<Date::duration>(amount);
    monotonic_ += std::chrono::duration_cast<MonotonicTime::duration>(amount);
}

void ManualClock::adjustWall(std::chrono::nanoseconds amount) {
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<Date::duration>(amount);
}

double secondsSince1970(Date date) {
    const auto sinceEpoch = date.time_since_epoch();
    // Floor keeps the fraction in [0, 1) before 1970 too: -0.25 s splits into -1 and 750000000 ns,
    // which add back to -0.25.
    const auto whole = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto fraction = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - whole);
    return static_cast<double>(whole.count()) + static_cast<double>(fraction.count()) / 1e9;
}

std::string secondsSince1970Text(Date date) {
    char digits[64];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, secondsSince1970(date),
                                      std::chars_format::fixed);
    std::string text = error == std::errc() ? std::string(digits, end) : std::string("0");
    // A whole value is printed without a point, so 1000000000 gains ".0" here, as does the
    // fallback "0".
    if (text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

}  // namespace quorvane::platform
