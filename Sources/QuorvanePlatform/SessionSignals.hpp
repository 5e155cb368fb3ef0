#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quorvane::platform {

// The moments the owner leaves the machine, as the session reports them.
enum class SessionSignal {
    // The session was locked (logind's Lock, or its LockedHint turning true).
    screenLocked,
    // The screen saver came on (ActiveChanged(true) of the screen saver service).
    screenSaverStarted,
    // The machine is about to sleep (logind's PrepareForSleep(true)).
    systemSleep,
    // The session stopped being the active one on its seat (user switching).
    sessionInactive,
};

// Which buses to listen on. Absent addresses mean the process's own: the system bus of
// DBUS_SYSTEM_BUS_ADDRESS or the standard socket, the session bus of
// DBUS_SESSION_BUS_ADDRESS or the user's runtime directory.
struct SessionBusAddresses {
    std::optional<std::string> system;
    std::optional<std::string> session;
};

// Listens for the session's lock and sleep signals over D-Bus (sd-bus) on a thread of
// its own and hands each to `deliver` on that thread, once per signal. Signals count
// only from the services that own the well-known names (org.freedesktop.login1 on the
// system bus, the screen saver services on the session bus), which the bus itself
// vouches for. A bus that cannot be reached is simply not listened on; with neither,
// the monitor is unavailable and never delivers.
//
// Construction returns once the buses are connected and the signals subscribed.
// Destruction stops the thread; no delivery runs after it returns. `deliver` must be
// quick and must not destroy the monitor.
class SessionSignalMonitor {
  public:
    using Deliver = std::function<void(SessionSignal)>;

    // Whether the machine or its display is going to sleep (true) or has woken (false):
    // logind's PrepareForSleep and the screen saver's ActiveChanged, in both directions.
    using SleepChanged = std::function<void(bool asleep)>;

    explicit SessionSignalMonitor(Deliver deliver, SessionBusAddresses addresses = {},
                                  SleepChanged sleepChanged = nullptr);
    SessionSignalMonitor(const SessionSignalMonitor&) = delete;
    SessionSignalMonitor& operator=(const SessionSignalMonitor&) = delete;
    ~SessionSignalMonitor();

    // Whether at least one bus is being listened on; a bus that goes away stops counting.
    bool isAvailable() const noexcept;
    bool listensToSystemBus() const noexcept;
    bool listensToSessionBus() const noexcept;
    // The logind session whose lock and activity are followed, when one was found.
    const std::optional<std::string>& sessionPath() const noexcept { return sessionPath_; }

  private:
    struct Loop;

    std::shared_ptr<Loop> loop_;
    std::thread thread_;
    std::optional<std::string> sessionPath_;
};

}  // namespace quorvane::platform
