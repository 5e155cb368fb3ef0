#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace quorvane {

// Where the signals that the owner has left the machine come from: the screen locking,
// the display or the system going to sleep, the user's session becoming inactive. The
// desktop's session bus supplies them where a desktop runs; a process without one has a
// source that never signals. Implementations call each observer on any thread, once per
// signal, until its subscription is released; releasing a subscription waits for a call
// already running to end, so nothing is called after the release returns.
class SystemLockEventSource {
  public:
    enum class Event {
        screenLocked,
        displaySleep,
        systemSleep,
        sessionInactive,
    };
    using Observer = std::function<void(Event)>;

    // Holds one observer registration; releasing it ends the registration.
    class Subscription {
      public:
        virtual ~Subscription() = default;
    };

    virtual ~SystemLockEventSource() = default;

    // Registers an observer of every event the source can report.
    virtual std::unique_ptr<Subscription> observe(Observer observer) = 0;

    // The source of this process: the one installed last, else one that never signals.
    // A desktop installs its session-bus source once at start, before the broker
    // composition is first used. Safe from any thread.
    static std::shared_ptr<SystemLockEventSource> process();
    static void installProcessSource(std::shared_ptr<SystemLockEventSource> source);
};

// Calls a handler on each screen lock or sleep. Observes nothing until started, and
// starting again registers nothing more. Releasing it ends the observation.
class SystemLockSignals {
  public:
    using Handler = std::function<void()>;

    explicit SystemLockSignals(Handler handler, std::shared_ptr<SystemLockEventSource> source =
                                                    SystemLockEventSource::process());
    SystemLockSignals(const SystemLockSignals&) = delete;
    SystemLockSignals& operator=(const SystemLockSignals&) = delete;

    // Registers the one observer, once.
    void start();
    bool started() const;

  private:
    Handler handler_;
    std::shared_ptr<SystemLockEventSource> source_;
    mutable std::mutex mutex_;
    bool started_ = false;
    std::unique_ptr<SystemLockEventSource::Subscription> subscription_;
};

}  // namespace quorvane
