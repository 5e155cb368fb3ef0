#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "QuorvanePlatform/SessionSignals.hpp"

namespace quorvane::platform {

// This process's logind session as the owner's presence reads it.
struct SessionPresenceReading {
    bool active = false;           // the session is the active one on its seat
    bool locked = false;           // LockedHint
    double secondsSinceInput = 0;  // from IdleHint and IdleSinceHintMonotonic; 0 while not idle
};

// One synchronous reading over the system bus: absent when logind, or this process's
// session on it, cannot be found. logind is the only source of these facts.
std::optional<SessionPresenceReading> readSessionPresence(
    const std::optional<std::string>& systemBusAddress = std::nullopt);

// Keeps the machine from idle sleep while something waits on the owner's phone: a logind
// "idle" inhibitor lock held as a file descriptor. logind has no timeout of its own, so
// one timer thread releases each lock when its time passes; a lock released that way
// refuses a new timeout, as the caller expects of a lock the system let go.
class IdleSleepInhibitor {
  public:
    explicit IdleSleepInhibitor(std::optional<std::string> systemBusAddress = std::nullopt);
    IdleSleepInhibitor(const IdleSleepInhibitor&) = delete;
    IdleSleepInhibitor& operator=(const IdleSleepInhibitor&) = delete;
    ~IdleSleepInhibitor();

    // A held lock's identifier (never 0), or absent when logind refuses or is not there.
    std::optional<std::uint32_t> acquire(const std::string& why, double timeoutSeconds);
    // False when the lock is no longer held (released at its timeout, or unknown).
    bool setTimeout(std::uint32_t id, double timeoutSeconds);
    void release(std::uint32_t id);

  private:
    struct Held {
        int fd = -1;
        std::chrono::steady_clock::time_point until;
    };
    void expire();

    std::optional<std::string> address_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::uint32_t, Held> held_;
    std::uint32_t next_ = 1;
    bool stopping_ = false;
    std::thread timer_;
};

}  // namespace quorvane::platform
