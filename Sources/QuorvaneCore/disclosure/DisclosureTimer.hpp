#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace quorvane {

// The one thread that runs the disclosures' delayed jobs: the dismissal of a reveal and
// the settling of a clipboard lease. Deadlines count on the boot clock, which keeps
// counting while the machine is suspended, so a lease of 45 seconds that spans a
// suspend ends as soon as the machine wakes past it. Jobs run one at a time, in the
// order of their deadlines; a job that throws is dropped and the next one runs.
class DisclosureTimer {
  public:
    // The process's timer; its thread starts with the first job and lives as long as
    // the process, so no job is lost to the order in which the process ends.
    static DisclosureTimer& shared();

    DisclosureTimer(const DisclosureTimer&) = delete;
    DisclosureTimer& operator=(const DisclosureTimer&) = delete;

    // Runs `job` once `delay` has passed; a delay of zero or less runs it next. Nothing
    // keeps or cancels a scheduled job: it holds what it captures until it has run.
    void schedule(std::chrono::nanoseconds delay, std::function<void()> job);

  private:
    DisclosureTimer() = default;
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    // Keyed by deadline (boot-clock nanoseconds) and arrival, so equal deadlines keep
    // their order.
    std::map<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> jobs_;
    std::uint64_t arrivals_ = 0;
    bool started_ = false;
};

}  // namespace quorvane
