#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvane::platform {

// Whether the service this process calls answers its calls. The clients of the service
// watch their calls as they wait (ServiceWatch) and say here when one has gone unanswered
// while the service's process was stopped, or for longer than any call waits with nothing
// before the owner, and when it answers again; whoever shows it to the owner watches this.
// Process-wide; thread-safe.
class ServiceAnswers {
  public:
    // A service that leaves this process's calls unanswered.
    struct Silence {
        pid_t service = 0;
        // The name of its executable, as the system tells it; empty when it does not.
        std::string name;
        // Stopped, as the system says; otherwise it runs and has left a call unanswered
        // for `unanswered`.
        bool stopped = true;
        std::chrono::seconds unanswered{0};
        friend bool operator==(const Silence&, const Silence&) = default;
    };

    ServiceAnswers() = default;
    static ServiceAnswers& shared();

    // Said by a client as it finds the service silent (a silence), and once it answers
    // again (none). Watchers hear of a change only.
    void set(std::optional<Silence> silence);
    std::optional<Silence> silence() const;

    // `changed` runs after each change, on the thread that made it, until unwatch() with
    // the number returned; unwatch() returns once no call of it runs.
    std::uint64_t watch(std::function<void()> changed);
    void unwatch(std::uint64_t id);

  private:
    mutable std::mutex mutex_;
    // Held while watchers run, so that one unwatched is never called afterwards.
    std::mutex telling_;
    std::optional<Silence> silence_;
    std::map<std::uint64_t, std::function<void()>> watchers_;
    std::uint64_t nextID_ = 1;
};

// Watches the calls this process's clients of a service have in flight and tells
// ServiceAnswers (the shared one unless given another) when the service is silent:
//  - once a call has waited `bound` while the service's process has been stopped (a
//    SIGSTOP, a debugger's stop);
//  - once a call has waited `unansweredBound` past what it expects to wait, with no call of
//    the service's to this process since and while nothing is asked of the owner: a call
//    may wait long only for the owner (a prompt on screen or waiting its turn, which the
//    window says with setOwnerAsked), and the service asks this process's presenters
//    through calls of its own (hears), which show it answers.
// Once no call waits so any more, it says that the service answers. Looks only while calls
// are in flight. Thread-safe.
class ServiceWatch {
  public:
    static constexpr std::chrono::milliseconds bound{2'000};
    static constexpr std::chrono::seconds unansweredBound{15};
    static constexpr std::chrono::milliseconds lookInterval{200};

    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Stopped = std::function<bool(pid_t)>;
    // A watch of its own, for a test: its clock, its reading of a stopped process and the
    // answers it tells.
    ServiceWatch(Clock clock, Stopped stopped, ServiceAnswers& answers);
    static ServiceWatch& shared();

    // One call in flight to the service process `service`, watched until it is destroyed.
    class Call {
      public:
        Call(Call&& other) noexcept;
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        Call& operator=(Call&&) = delete;
        ~Call();

      private:
        friend class ServiceWatch;
        Call(std::shared_ptr<void> state, std::uint64_t id, bool heard)
            : state_(std::move(state)), id_(id), heard_(heard) {}
        std::shared_ptr<void> state_;
        std::uint64_t id_ = 0;
        bool heard_ = false;
    };
    // `expected` is how long the call may wait by its nature (a read that waits for a
    // change), before its wait counts as unanswered.
    [[nodiscard]] Call waits(pid_t service,
                             std::chrono::milliseconds expected = std::chrono::milliseconds::zero());
    // A call of the service's to this process, from its start until it is destroyed: while
    // it runs the service waits for this process, and it shows the service answers.
    [[nodiscard]] Call hears(pid_t service);

    // Whether something is asked of the owner now (a prompt on screen or waiting its turn).
    void setOwnerAsked(bool asked);

  private:
    struct State;
    ServiceWatch();
    std::shared_ptr<State> state_;
};

}  // namespace quorvane::platform
