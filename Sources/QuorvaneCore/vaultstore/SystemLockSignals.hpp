#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "QuorvanePlatform/SessionSignals.hpp"

namespace quorvane {

// Where the signals that the owner has left the machine come from: the screen locking,
// the screen saver starting, the system or the displays going to sleep, the user's
// session becoming inactive. Implementations call each observer on any thread, once per
// signal, until its subscription is released; releasing a subscription waits for a call
// already running to end, so nothing is called after the release returns.
class SystemLockEventSource {
  public:
    enum class Event {
        screenLocked,
        screenSaverStarted,
        systemSleep,
        displaySleep,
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
    // Whether the source can report anything at all here; one that cannot never signals.
    virtual bool isAvailable() { return true; }

    // The source of this process: the one installed last, else the session's own
    // (SessionBusLockEventSource), which connects to the buses only when first observed.
    // Safe from any thread.
    static std::shared_ptr<SystemLockEventSource> process();
    // Installing nothing puts back a source that never signals.
    static void installProcessSource(std::shared_ptr<SystemLockEventSource> source);
};

// The session's signals over D-Bus: logind's sleep, lock and activity of this session,
// and the screen saver services. Listens from the first observer on; on a machine
// without the buses it is unavailable and never signals. Display sleep has no signal of
// its own there: the screen saver and lock signals stand in for it.
class SessionBusLockEventSource final : public SystemLockEventSource {
  public:
    explicit SessionBusLockEventSource(platform::SessionBusAddresses addresses = {});
    ~SessionBusLockEventSource() override;

    std::unique_ptr<Subscription> observe(Observer observer) override;
    // Connects when nothing has yet.
    bool isAvailable() override;

  private:
    struct Observers;

    void startListening();

    platform::SessionBusAddresses addresses_;
    std::shared_ptr<Observers> observers_;
    std::mutex mutex_;
    std::unique_ptr<platform::SessionSignalMonitor> monitor_;
};

// Calls a handler once for each screen lock, screen saver, sleep or session switch
// that the source reports between start() and stop(). Each call runs on a thread of
// its own and nobody waits for it, so two signals close together give two calls that
// may overlap: the handler must tolerate repeated and concurrent calls. start() and
// stop() are idempotent and safe from any thread; a stopped object can start again,
// and destruction stops it. Stopping does not cancel calls already started.
class SystemLockSignals {
  public:
    using Handler = std::function<void()>;

    explicit SystemLockSignals(Handler handler, std::shared_ptr<SystemLockEventSource> source =
                                                    SystemLockEventSource::process());
    SystemLockSignals(const SystemLockSignals&) = delete;
    SystemLockSignals& operator=(const SystemLockSignals&) = delete;
    ~SystemLockSignals();

    // Registers the one observer, unless it is registered already.
    void start();
    // Ends the registration; a call to the handler already started runs on.
    void stop();
    bool started() const;

  private:
    Handler handler_;
    std::shared_ptr<SystemLockEventSource> source_;
    mutable std::mutex mutex_;
    std::unique_ptr<SystemLockEventSource::Subscription> subscription_;
};

}  // namespace quorvane
