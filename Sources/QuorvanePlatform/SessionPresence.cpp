/*
 * Reads from logind whether this process's session is active, locked and idle, and holds idle
 * inhibitor locks that end at a deadline. Each reading and each acquire uses a bus connection of
 * its own, closed on return; what keeps a lock is the file descriptor stored in held_. A timer
 * thread, started with the inhibitor, closes descriptors whose time has passed. The other methods
 * change held_ under lock_ and wake that thread so it works out its next deadline again.
 */
#include "QuorvanePlatform/SessionPresence.hpp"

#include "QuorvanePlatform/SessionBus.hpp"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace quorvane::platform {

namespace session_presence_detail {

constexpr const char* service = "org.freedesktop.login1";
constexpr const char* managerPath = "/org/freedesktop/login1";
constexpr const char* manager = "org.freedesktop.login1.Manager";
constexpr const char* sessionInterface = "org.freedesktop.login1.Session";
constexpr std::uint64_t callTimeoutMicroseconds = 2'000'000;

// The pointer is null when the connection failed, so users check it before a call; the destructor
// accepts null.
struct Bus {
    sd_bus* bus = nullptr;
    explicit Bus(const std::optional<std::string>& address)
        : bus(session_bus::open(address, true, callTimeoutMicroseconds)) {}
    ~Bus() { sd_bus_flush_close_unref(bus); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
};

// The path read belongs to the message, so it is copied before the caller drops the reply.
std::optional<std::string> objectPath(sd_bus_message* reply) {
    const char* path = nullptr;
    if (reply && sd_bus_message_read(reply, "o", &path) >= 0 && path) {
        return std::string(path);
    }
    return std::nullopt;
}

// Asks by process id first. A process that belongs to no session itself, such as one run by the
// user's service manager, can still be matched through XDG_SESSION_ID.
std::optional<std::string> findSession(sd_bus* bus) {
    sd_bus_message* reply = nullptr;
    std::optional<std::string> found;
    if (sd_bus_call_method(bus, service, managerPath, manager, "GetSessionByPID", nullptr, &reply,
                           "u", static_cast<std::uint32_t>(::getpid())) >= 0) {
        found = objectPath(reply);
    }
    // The unref returns null, which leaves the variable ready for the second call.
    reply = sd_bus_message_unref(reply);
    if (!found) {
        if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id) {
            if (sd_bus_call_method(bus, service, managerPath, manager, "GetSession", nullptr,
                                   &reply, "s", id) >= 0) {
                found = objectPath(reply);
            }
            reply = sd_bus_message_unref(reply);
        }
    }
    return found;
}

std::optional<bool> flag(sd_bus* bus, const std::string& path, const char* name) {
    // sd-bus writes a boolean property as an int, so a C++ bool here would be overrun.
    int value = 0;
    if (sd_bus_get_property_trivial(bus, service, path.c_str(), sessionInterface, name, nullptr,
                                    'b', &value) < 0) {
        return std::nullopt;
    }
    return value != 0;
}

// Uses the clock that logind's monotonic idle time is given in, so the two can be subtracted and
// setting the wall clock has no effect. 12 s and 345,678,900 ns become 12,345,678.
std::uint64_t monotonicMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1'000;
}

}  // namespace session_presence_detail

namespace spd = session_presence_detail;

std::optional<SessionPresenceReading> readSessionPresence(
    const std::optional<std::string>& systemBusAddress) {
    spd::Bus bus(systemBusAddress);
    if (!bus.bus) {
        return std::nullopt;
    }
    const auto path = spd::findSession(bus.bus);
    if (!path) {
        return std::nullopt;
    }
    const auto active = spd::flag(bus.bus, *path, "Active");
    const auto locked = spd::flag(bus.bus, *path, "LockedHint");
    const auto idle = spd::flag(bus.bus, *path, "IdleHint");
    // One property that cannot be read voids the whole reading, so no caller sees a guessed value.
    if (!active || !locked || !idle) {
        return std::nullopt;
    }
    SessionPresenceReading reading{*active, *locked, 0};
    if (*idle) {
        std::uint64_t since = 0;
        if (sd_bus_get_property_trivial(bus.bus, spd::service, path->c_str(), spd::sessionInterface,
                                        "IdleSinceHintMonotonic", nullptr, 't', &since) < 0) {
            return std::nullopt;
        }
        // Read after the property, so it is normally the later of the two: 40,000,000 and
        // 100,000,000 give 60 seconds. Were it earlier, the result is 0 instead of an unsigned
        // wrap.
        const std::uint64_t now = spd::monotonicMicroseconds();
        // An idle hint without a time cannot say for how long: not a reading.
        reading.secondsSinceInput =
            since == 0 ? NAN : static_cast<double>(now >= since ? now - since : 0) / 1e6;
    }
    return reading;
}

// The thread may enter expire() at once, so the members it uses must be declared before timer_ in
// the class.
IdleSleepInhibitor::IdleSleepInhibitor(std::optional<std::string> systemBusAddress)
    : address_(std::move(systemBusAddress)), timer_([this] { expire(); }) {}

IdleSleepInhibitor::~IdleSleepInhibitor() {
    {
        std::lock_guard guard(lock_);
        // Set under the lock so the thread cannot miss it between testing stopping_ and starting
        // to wait. Once joined, nothing else closes descriptors, and the rest are closed without
        // the lock.
        stopping_ = true;
    }
    changed_.notify_all();
    timer_.join();
    for (auto& [id, held] : held_) {
        ::close(held.fd);
    }
}

std::optional<std::uint32_t> IdleSleepInhibitor::acquire(const std::string& why,
                                                         double timeoutSeconds) {
    // Written as a negated comparison so that NaN is refused along with zero and negatives.
    if (!(timeoutSeconds > 0) || !std::isfinite(timeoutSeconds)) {
        return std::nullopt;
    }
    // The bus call runs before lock_ is taken, so a slow logind does not hold up the timer thread
    // or a release.
    spd::Bus bus(address_);
    if (!bus.bus) {
        return std::nullopt;
    }
    sd_bus_message* reply = nullptr;
    int fd = -1;
    if (sd_bus_call_method(bus.bus, spd::service, spd::managerPath, spd::manager, "Inhibit", nullptr,
                           &reply, "ssss", "idle", "Quorvane", why.c_str(), "block") >= 0) {
        int received = -1;
        // The copy is numbered 3 or higher, clear of the standard streams, and is closed on exec:
        // a program that inherited it would keep the lock alive after the close here.
        if (sd_bus_message_read(reply, "h", &received) >= 0 && received >= 0) {
            // The descriptor belongs to the message; the lock lives as long as our copy.
            fd = ::fcntl(received, F_DUPFD_CLOEXEC, 3);
        }
    }
    sd_bus_message_unref(reply);
    if (fd < 0) {
        return std::nullopt;
    }
    std::lock_guard guard(lock_);
    // Keeps 0 from being given out as an id when the counter wraps.
    if (next_ == 0) {
        next_ = 1;
    }
    const std::uint32_t id = next_++;
    held_[id] = {fd, std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(timeoutSeconds))};
    changed_.notify_all();
    return id;
}

// The new time counts from now and is not added to what is left: a 30 s lock renewed for 30 s
// after 20 s ends at 50 s. A refused timeout leaves the lock as it was.
bool IdleSleepInhibitor::setTimeout(std::uint32_t id, double timeoutSeconds) {
    std::lock_guard guard(lock_);
    auto it = held_.find(id);
    if (it == held_.end() || !(timeoutSeconds > 0) || !std::isfinite(timeoutSeconds)) {
        return false;
    }
    // A lock whose time has passed is released, whether or not the timer thread has been
    // scheduled since: extending it would hold the computer awake past what was promised.
    if (it->second.until <= std::chrono::steady_clock::now()) {
        ::close(it->second.fd);
        held_.erase(it);
        return false;
    }
    it->second.until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(timeoutSeconds));
    changed_.notify_all();
    return true;
}

void IdleSleepInhibitor::release(std::uint32_t id) {
    std::lock_guard guard(lock_);
    // An id that has already expired or was released is ignored, so callers need not know whether
    // the timer came first.
    if (auto it = held_.find(id); it != held_.end()) {
        ::close(it->second.fd);
        held_.erase(it);
        changed_.notify_all();
    }
}

// Body of the timer thread. With deadlines 10 s and 25 s away it wakes at 10, closes the first and
// waits for the second. Each wake scans held_ afresh, so early or spurious ones do no harm.
void IdleSleepInhibitor::expire() {
    std::unique_lock guard(lock_);
    while (!stopping_) {
        const auto now = std::chrono::steady_clock::now();
        auto next = std::chrono::steady_clock::time_point::max();
        for (auto it = held_.begin(); it != held_.end();) {
            if (it->second.until <= now) {
                ::close(it->second.fd);
                it = held_.erase(it);
            } else {
                next = std::min(next, it->second.until);
                ++it;
            }
        }
        // Nothing is held, so only a notification can bring work.
        if (next == std::chrono::steady_clock::time_point::max()) {
            changed_.wait(guard);
        } else {
            changed_.wait_until(guard, next);
        }
    }
}

}  // namespace quorvane::platform
