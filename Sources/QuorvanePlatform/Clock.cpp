#include "QuorvanePlatform/Clock.hpp"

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
    wall_ += std::chrono::duration_cast<Date::duration>(amount);
    monotonic_ += std::chrono::duration_cast<MonotonicTime::duration>(amount);
}

void ManualClock::adjustWall(std::chrono::nanoseconds amount) {
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<Date::duration>(amount);
}

}  // namespace quorvane::platform
