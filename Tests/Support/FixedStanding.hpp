#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "QuorvanePlatform/PromptStanding.hpp"

namespace quorvane::testing {

// Who stands where in the owner's queue, as a test of the platform's endpoint sets it: the
// party of each process it names (the callers nobody enrolled otherwise), and the processes
// named beside any reader that stands as the window. What processes claim is counted, not
// decided: the service's own standing decides that, and has tests of its own.
class FixedStanding final : public platform::PromptStanding {
  public:
    void stand(pid_t process, platform::OwnerPromptQueue::Party party) {
        std::lock_guard guard(mutex_);
        parties_[process] = std::move(party);
        ++changes_;
    }
    void name(std::vector<platform::StandingProcess> beside) {
        std::lock_guard guard(mutex_);
        beside_ = std::move(beside);
        ++changes_;
    }
    // The process counted as the window, with its start time in clock ticks.
    void standAsTheWindow(pid_t process, std::uint64_t started) {
        std::lock_guard guard(mutex_);
        window_ = {process, started};
    }
    // The processes counted as claiming the window's place beside it.
    void standBeside(std::vector<Window> beside) {
        std::lock_guard guard(mutex_);
        besideTheWindow_ = std::move(beside);
    }
    std::size_t followed() const { return followed_.load(); }
    Window standingWindow() const override {
        std::lock_guard guard(mutex_);
        return window_;
    }
    std::vector<Window> besideTheWindow() const override {
        std::lock_guard guard(mutex_);
        return besideTheWindow_;
    }

    platform::OwnerPromptQueue::Party partyOf(pid_t process) const override {
        std::lock_guard guard(mutex_);
        const auto found = parties_.find(process);
        return found != parties_.end() ? found->second : platform::OwnerPromptQueue::Party{};
    }
    void follows(Claimant) override { ++followed_; }
    void forget(const void*) override {}
    std::vector<platform::StandingProcess> beside(pid_t reader) const override {
        std::lock_guard guard(mutex_);
        const auto found = parties_.find(reader);
        return found != parties_.end() &&
                       found->second.kind == platform::OwnerPromptQueue::Party::Kind::window
                   ? beside_
                   : std::vector<platform::StandingProcess>{};
    }
    std::uint64_t changes() const override {
        std::lock_guard guard(mutex_);
        return changes_;
    }

  private:
    mutable std::mutex mutex_;
    std::map<pid_t, platform::OwnerPromptQueue::Party> parties_;
    std::vector<platform::StandingProcess> beside_;
    Window window_{};
    std::vector<Window> besideTheWindow_;
    std::uint64_t changes_ = 0;
    std::atomic<std::size_t> followed_{0};
};

}  // namespace quorvane::testing
