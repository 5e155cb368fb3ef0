#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace quorvane::platform {

// What a blocking verb throws when it finds its task cancelled between its steps (a
// cancellation that reaches a network exchange is the exchange's own failure).
class CancellationError : public std::exception {
  public:
    const char* what() const noexcept override { return "The task was cancelled."; }
};

// What stands in for a task's cancellation: a flag that one side raises and any number
// of waiters see. Copies share one flag. A blocking verb that may wait long (a poll
// loop, a network exchange) checks the token of the calling thread's current task
// (CancellationScope) and ends early once it is raised. Safe from any thread.
class CancellationToken {
  public:
    // A fresh token, not cancelled.
    CancellationToken();

    // Raises the flag for good and wakes every sleeper at once.
    void cancel() noexcept;
    bool isCancelled() const noexcept;

    // Sleeps for `duration` on the boot clock (CLOCK_BOOTTIME), which keeps counting
    // while the machine is suspended, so a wait of a minute that spans a suspend ends
    // as soon as the machine wakes past its end. Returns false as soon as the token is
    // cancelled (at once when it already is), true when the whole duration passed. A
    // duration of zero or less returns at once.
    bool sleepFor(std::chrono::nanoseconds duration) const;

    // The token of the calling thread's current task, if a scope set one.
    static std::optional<CancellationToken> current();
    // Whether the calling thread's current task is cancelled; false without a task.
    static bool currentIsCancelled() noexcept;
    // Throws CancellationError when the calling thread's current task is cancelled.
    static void checkCurrent();

    // Sleeps on the boot clock with the current task's token, or without one when no
    // scope set one (then it cannot end early). False when cancelled.
    static bool sleepForCurrent(std::chrono::nanoseconds duration);

    friend bool operator==(const CancellationToken& a, const CancellationToken& b) noexcept {
        return a.state_ == b.state_;
    }

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// Makes `token` the current task's token of the calling thread until the scope ends,
// when the earlier one (if any) is current again. Scopes nest.
class CancellationScope {
  public:
    explicit CancellationScope(CancellationToken token);
    CancellationScope(const CancellationScope&) = delete;
    CancellationScope& operator=(const CancellationScope&) = delete;
    ~CancellationScope();

  private:
    std::optional<CancellationToken> previous_;
};

}  // namespace quorvane::platform
