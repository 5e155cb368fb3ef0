#pragma once

#include <chrono>
#include <mutex>
#include <string>

namespace quorvane::platform {

// A point in wall-clock time, as the system clock keeps it.
using Date = std::chrono::system_clock::time_point;
using MonotonicTime = std::chrono::steady_clock::time_point;

// The source of the current time. Code that reads the time takes a Clock so tests can
// substitute a ManualClock. `now()` is wall time (for dates written to documents and
// compared with expiries); `monotonicNow()` never goes backwards and is the one to use
// for time limits and reuse windows.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
    virtual MonotonicTime monotonicNow() const = 0;
};

// The operating system's clocks.
class SystemClock final : public Clock {
  public:
    // One process-wide instance; it holds no state, so sharing it is free.
    static const SystemClock& shared();

    Date now() const override;
    MonotonicTime monotonicNow() const override;
};

// A test double whose time moves only when told to. Both clocks start at the given
// points (by default the Unix epoch and the steady clock's epoch); `advance` moves both
// by the same amount, the setters move one. Safe to use from several threads.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(Date wall = Date{}, MonotonicTime monotonic = MonotonicTime{});

    Date now() const override;
    MonotonicTime monotonicNow() const override;

    void setNow(Date wall);
    void setMonotonicNow(MonotonicTime monotonic);
    // Moves both clocks forward (or back, for a negative amount) by `amount`.
    void advance(std::chrono::nanoseconds amount);
    // Moves only the wall clock, as when the owner changes the system time.
    void adjustWall(std::chrono::nanoseconds amount);

  private:
    mutable std::mutex mutex_;
    Date wall_;
    MonotonicTime monotonic_;
};

// Seconds since 1970 as a double. The whole seconds and the fraction are converted
// apart, so a time with an exact binary fraction (a quarter second) stays exact rather
// than picking up the rounding of a nanosecond count near 2^60.
double secondsSince1970(Date date);

// The same number as the shortest decimal that reads back as the same double, in fixed
// notation and always with a point: "1789029000.25", "1000000000.0", "0.0".
std::string secondsSince1970Text(Date date);

}  // namespace quorvane::platform
