#include "QuorvaneCore/disclosure/DisclosureTimer.hpp"

#include <time.h>

#include <limits>
#include <thread>

namespace quorvane {

namespace {

std::int64_t bootNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The steady clock the wait uses does not count a suspend, so the thread never sleeps
// longer than this before it looks at the boot clock again.
constexpr std::chrono::seconds longestNap{1};

}  // namespace

DisclosureTimer& DisclosureTimer::shared() {
    static auto* timer = new DisclosureTimer();
    return *timer;
}

void DisclosureTimer::schedule(std::chrono::nanoseconds delay, std::function<void()> job) {
    const std::int64_t now = bootNanoseconds();
    const std::int64_t wait = delay.count() < 0 ? 0 : delay.count();
    const std::int64_t deadline = wait > std::numeric_limits<std::int64_t>::max() - now
                                      ? std::numeric_limits<std::int64_t>::max()
                                      : now + wait;
    std::lock_guard guard(mutex_);
    jobs_.emplace(std::make_pair(deadline, arrivals_++), std::move(job));
    if (!started_) {
        started_ = true;
        std::thread([this] { run(); }).detach();
    }
    changed_.notify_one();
}

void DisclosureTimer::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (jobs_.empty()) {
            changed_.wait(lock);
            continue;
        }
        auto first = jobs_.begin();
        const std::int64_t left = first->first.first - bootNanoseconds();
        if (left > 0) {
            changed_.wait_for(lock, std::min<std::chrono::nanoseconds>(
                                        std::chrono::nanoseconds(left), longestNap));
            continue;
        }
        auto job = std::move(first->second);
        jobs_.erase(first);
        lock.unlock();
        try {
            job();
        } catch (...) {
            // A job's failure is its own; the timer goes on with the next one.
        }
        // What the job captured goes before the lock is taken again.
        job = nullptr;
        lock.lock();
    }
}

}  // namespace quorvane
