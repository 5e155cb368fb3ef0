#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvanePlatform/ProcessInfo.hpp"
#include "QuorvanePlatform/ServiceAnswers.hpp"

namespace quorvane::platform {
namespace service_answers_tests {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using Silence = ServiceAnswers::Silence;

// A watch on a clock the test moves: each step moves it, lets the watch look at least
// twice at the new time, and reads what it told.
class WatchedClock {
  public:
    WatchedClock()
        : time_(std::make_shared<Time>()),
          // The watch's thread may outlive this: what it reads and tells it keeps.
          watch_([time = time_] { return time->now(); },
                 [time = time_](pid_t) { return time->stopped.load(); }, time_->answers) {}

    ServiceWatch& watch() { return watch_; }
    void stop(bool stopped) { time_->stopped = stopped; }

    // Moves the clock `by` and returns what the watch tells once it has looked since.
    std::optional<Silence> after(SteadyClock::duration by) {
        time_->offset = time_->offset.load() + by;
        const int seen = time_->looks.load();
        const auto until = SteadyClock::now() + 5s;
        while (time_->looks.load() < seen + 2 && SteadyClock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
        return time_->answers.silence();
    }

    // Whether the watch has told that the service answers, once its calls ended.
    bool answersAgain() {
        const auto until = SteadyClock::now() + 5s;
        while (time_->answers.silence() && SteadyClock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
        return !time_->answers.silence();
    }

  private:
    struct Time {
        const SteadyClock::time_point start = SteadyClock::now();
        std::atomic<SteadyClock::duration> offset{SteadyClock::duration::zero()};
        std::atomic<int> looks{0};
        std::atomic<bool> stopped{false};
        ServiceAnswers answers;
        SteadyClock::time_point now() {
            ++looks;
            return start + offset.load();
        }
    };

    std::shared_ptr<Time> time_;
    ServiceWatch watch_;
};

// A call whose service's process runs but answers nothing is told once it has waited past
// the bound with nothing before the owner; a call that waits for the owner (a prompt on
// screen or waiting its turn, or the service's own call to a presenter of this process) or
// for what it reads by its nature is not, and each counts its wait anew from the moment it
// goes on. A stopped process is told at its shorter bound, as stopped.
TEST(ServiceWatchTest, ACallUnansweredPastItsBoundIsToldAndOneWaitingForTheOwnerIsNot) {
    const pid_t service = ::getpid();
    const Silence unanswered{service, executableName(service), false, ServiceWatch::unansweredBound};
    const Silence stopped{service, executableName(service)};

    struct Case {
        std::string name;
        std::function<void(WatchedClock&, std::vector<ServiceWatch::Call>&)> steps;
    };
    const std::vector<Case> cases = {
        {"a call that runs unanswered",
         [&](WatchedClock& clock, std::vector<ServiceWatch::Call>& calls) {
             calls.push_back(clock.watch().waits(service));
             EXPECT_EQ(clock.after(14s), std::nullopt);
             EXPECT_EQ(clock.after(2s), unanswered);
             EXPECT_EQ(clock.after(60s), unanswered);
         }},
        {"a call while a prompt waits for the owner, then once the owner answered",
         [&](WatchedClock& clock, std::vector<ServiceWatch::Call>& calls) {
             clock.watch().setOwnerAsked(true);
             calls.push_back(clock.watch().waits(service));
             EXPECT_EQ(clock.after(16s), std::nullopt);
             EXPECT_EQ(clock.after(9min), std::nullopt);
             clock.watch().setOwnerAsked(false);
             EXPECT_EQ(clock.after(14s), std::nullopt);
             EXPECT_EQ(clock.after(2s), unanswered);
             // A prompt that comes while it is told takes it down.
             clock.watch().setOwnerAsked(true);
             EXPECT_EQ(clock.after(1s), std::nullopt);
             clock.watch().setOwnerAsked(false);
         }},
        {"a call while the service asks this process's presenter, then after",
         [&](WatchedClock& clock, std::vector<ServiceWatch::Call>& calls) {
             calls.push_back(clock.watch().waits(service));
             EXPECT_EQ(clock.after(10s), std::nullopt);
             {
                 const auto heard = clock.watch().hears(service);
                 EXPECT_EQ(clock.after(5min), std::nullopt);
             }
             EXPECT_EQ(clock.after(14s), std::nullopt);
             EXPECT_EQ(clock.after(2s), unanswered);
         }},
        {"a presenter's call from another process is no answer of this service",
         [&](WatchedClock& clock, std::vector<ServiceWatch::Call>& calls) {
             calls.push_back(clock.watch().waits(service));
             const auto heard = clock.watch().hears(service + 1);
             EXPECT_EQ(clock.after(16s), unanswered);
         }},
        {"a read that waits for a change by its nature",
         [&](WatchedClock& clock, std::vector<ServiceWatch::Call>& calls) {
             calls.push_back(clock.watch().waits(service, 30s));
             EXPECT_EQ(clock.after(44s), std::nullopt);
             EXPECT_EQ(clock.after(2s), unanswered);
         }},
        {"a stopped process, a prompt waiting or not",
         [&](WatchedClock& clock, std::vector<ServiceWatch::Call>& calls) {
             clock.watch().setOwnerAsked(true);
             clock.stop(true);
             calls.push_back(clock.watch().waits(service));
             EXPECT_EQ(clock.after(1s), std::nullopt);
             EXPECT_EQ(clock.after(1s), stopped);
             EXPECT_EQ(clock.after(20s), stopped);
             clock.stop(false);
             EXPECT_EQ(clock.after(1s), std::nullopt);
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        WatchedClock clock;
        std::vector<ServiceWatch::Call> calls;
        each.steps(clock, calls);
        calls.clear();
        // Its calls ended: the service is said to answer.
        EXPECT_TRUE(clock.answersAgain());
    }
}

}  // namespace service_answers_tests
}  // namespace quorvane::platform
