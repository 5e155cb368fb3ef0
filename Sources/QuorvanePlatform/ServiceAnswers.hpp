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
// while the service's process was stopped, and when it answers again; whoever shows it to
// the owner watches this. Process-wide; thread-safe.
class ServiceAnswers {
  public:
    // A service that leaves this process's calls unanswered.
    struct Silence {
        pid_t service = 0;
        // The name of its executable, as the system tells it; empty when it does not.
        std::string name;
        friend bool operator==(const Silence&, const Silence&) = default;
    };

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

// Watches the calls this process's clients of a service have in flight: once one has
// waited `bound` while the service's process has been stopped (a SIGSTOP, a debugger's
// stop), ServiceAnswers hears that the service is silent, and once no call waits on a
// stopped process any more, that it answers. The service's other waits (for the owner, for
// a provider) are no silence: only the system's word that the process is stopped counts.
// Looks only while calls are in flight. Thread-safe.
class ServiceWatch {
  public:
    static constexpr std::chrono::milliseconds bound{2'000};
    static constexpr std::chrono::milliseconds lookInterval{200};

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
        Call(std::shared_ptr<void> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
        std::shared_ptr<void> state_;
        std::uint64_t id_ = 0;
    };
    [[nodiscard]] Call waits(pid_t service);

  private:
    struct State;
    ServiceWatch();
    std::shared_ptr<State> state_;
};

}  // namespace quorvane::platform
