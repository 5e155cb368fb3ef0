/*
 * Turns lock, sleep, session and screen saver signals from the system and session buses into
 * callbacks on one background thread. The constructor starts that thread and waits while it opens
 * each bus, subscribes and looks up the logind session; the thread then loops between processing
 * bus messages and polling. The static handlers run inside that processing and reach the callbacks
 * through the shared Loop. A byte in a pipe ends the loop when the monitor is destroyed. Other
 * threads read only the two atomic flags and the session path, which is fixed once construction
 * ends.
 */
#include "QuorvanePlatform/SessionSignals.hpp"

#include "QuorvanePlatform/SessionBus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string_view>
#include <vector>

namespace quorvane::platform {

namespace {

constexpr const char* loginService = "org.freedesktop.login1";
constexpr const char* loginPath = "/org/freedesktop/login1";
constexpr const char* loginManager = "org.freedesktop.login1.Manager";
constexpr const char* loginSession = "org.freedesktop.login1.Session";
constexpr const char* loginUser = "org.freedesktop.login1.User";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
// How long a call to logind may take while the monitor starts.
constexpr std::uint64_t callTimeoutMicroseconds = 2'000'000;

sd_bus* openBus(const std::optional<std::string>& address, bool system) {
    return session_bus::open(address, system, callTimeoutMicroseconds);
}

// The time on the clock that sd_bus_get_timeout counts its absolute deadlines in, so the two can
// be subtracted.
std::uint64_t monotonicMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1'000;
}

}  // namespace

// State held jointly by the monitor and its thread through a shared_ptr, so it outlives whichever
// of them lets go first. The bus pointers and slots belong to the thread while it runs.
struct SessionSignalMonitor::Loop {
    Deliver deliver;
    SleepChanged sleepChanged;
    // Atomic because the loop thread clears them when a bus fails while other threads ask for
    // availability.
    std::atomic<bool> systemUp{false};
    std::atomic<bool> sessionUp{false};
    // The read end is polled by run(), the write end is used by the monitor's destructor. Both
    // stay -1 if the pipe could not be made.
    int wake[2] = {-1, -1};
    sd_bus* system = nullptr;
    sd_bus* session = nullptr;
    std::vector<sd_bus_slot*> slots;

    // Runs when the last shared_ptr goes: after the join, or at the end of the detached thread.
    // Either way nothing processes the buses any more. Slots are released first, as each keeps a
    // reference to its bus.
    ~Loop() {
        for (auto* slot : slots) {
            sd_bus_slot_unref(slot);
        }
        if (system) {
            sd_bus_flush_close_unref(system);
        }
        if (session) {
            sd_bus_flush_close_unref(session);
        }
        for (int fd : wake) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    void emit(SessionSignal signal) {
        if (deliver) {
            deliver(signal);
        }
    }

    // Subscribes one handler, with this Loop as its userdata, and keeps the slot, since dropping
    // the slot would end the subscription. A null path matches the signal from any object. The
    // call waits for the bus to accept the match, so false means it was refused or not answered.
    bool match(sd_bus* bus, const char* sender, const char* path, const char* interface,
               const char* member, sd_bus_message_handler_t handler) {
        sd_bus_slot* slot = nullptr;
        if (sd_bus_match_signal(bus, &slot, sender, path, interface, member, handler, this) < 0) {
            return false;
        }
        slots.push_back(slot);
        return true;
    }

    // Both directions reach sleepChanged, but only going to sleep is a SessionSignal. On the way
    // down, systemSleep is delivered before sleepChanged(true).
    static int onPrepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error*) {
        // An int, not a bool: sd-bus writes a whole int for type "b".
        int starting = 0;
        auto* loop = static_cast<Loop*>(userdata);
        if (sd_bus_message_read(message, "b", &starting) < 0) {
            return 0;
        }
        if (starting) {
            loop->emit(SessionSignal::systemSleep);
        }
        if (loop->sleepChanged) {
            loop->sleepChanged(starting != 0);
        }
        return 0;
    }

    static int onLock(sd_bus_message*, void* userdata, sd_bus_error*) {
        static_cast<Loop*>(userdata)->emit(SessionSignal::screenLocked);
        return 0;
    }

    // Shared by both screen saver services, so a desktop where both send ActiveChanged reports
    // each one. As with sleep, the end of the screen saver reaches only sleepChanged.
    static int onScreenSaver(sd_bus_message* message, void* userdata, sd_bus_error*) {
        int active = 0;
        auto* loop = static_cast<Loop*>(userdata);
        if (sd_bus_message_read(message, "b", &active) < 0) {
            return 0;
        }
        if (active) {
            loop->emit(SessionSignal::screenSaverStarted);
        }
        if (loop->sleepChanged) {
            loop->sleepChanged(active != 0);
        }
        return 0;
    }

    // PropertiesChanged(s interface, a{sv} changed, as invalidated) of the session.
    static int onSessionProperties(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* loop = static_cast<Loop*>(userdata);
        const char* interface = nullptr;
        // PropertiesChanged is sent for any interface of the object, so changes to others are
        // dropped here.
        if (sd_bus_message_read(message, "s", &interface) < 0 || interface == nullptr ||
            std::string_view(interface) != loginSession) {
            return 0;
        }
        if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") < 0) {
            return 0;
        }
        // Each entry must be entered, read to its end and exited, or the next one cannot be read.
        // For {Active: false, LockedHint: true} this emits sessionInactive, then screenLocked;
        // Active turning true or LockedHint turning false emits nothing.
        while (sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
            const char* name = nullptr;
            if (sd_bus_message_read(message, "s", &name) < 0 || name == nullptr) {
                return 0;
            }
            const std::string_view property(name);
            int value = 0;
            if ((property == "Active" || property == "LockedHint") &&
                sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, "b") > 0) {
                if (sd_bus_message_read(message, "b", &value) < 0) {
                    return 0;
                }
                (void)sd_bus_message_exit_container(message);
                if (property == "Active" && !value) {
                    loop->emit(SessionSignal::sessionInactive);
                } else if (property == "LockedHint" && value) {
                    loop->emit(SessionSignal::screenLocked);
                }
            } else if (sd_bus_message_skip(message, "v") < 0) {
                // Properties not followed still have to be stepped over, so that the entry can be
                // exited.
                return 0;
            }
            if (sd_bus_message_exit_container(message) < 0) {
                return 0;
            }
        }
        return 0;
    }

    // The logind session of this process, else the session of this user's display.
    std::optional<std::string> findSession() {
        auto objectPath = [](sd_bus_message* reply) -> std::optional<std::string> {
            const char* path = nullptr;
            // The string belongs to the reply, so it is copied before the caller unrefs the
            // message.
            if (reply && sd_bus_message_read(reply, "o", &path) >= 0 && path) {
                return std::string(path);
            }
            return std::nullopt;
        };
        std::optional<std::string> found;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(system, loginService, loginPath, loginManager, "GetSessionByPID",
                               nullptr, &reply, "u", static_cast<std::uint32_t>(::getpid())) >= 0) {
            found = objectPath(reply);
        }
        // The unref returns null, which leaves the pointer ready for the next call and makes a
        // repeated unref harmless.
        reply = sd_bus_message_unref(reply);
        if (!found) {
            // A process can run outside any session's own processes yet inherit the session's id
            // in its environment.
            if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id) {
                if (sd_bus_call_method(system, loginService, loginPath, loginManager, "GetSession",
                                       nullptr, &reply, "s", id) >= 0) {
                    found = objectPath(reply);
                }
                reply = sd_bus_message_unref(reply);
            }
        }
        if (!found) {
            std::optional<std::string> user;
            if (sd_bus_call_method(system, loginService, loginPath, loginManager, "GetUser",
                                   nullptr, &reply, "u",
                                   static_cast<std::uint32_t>(::getuid())) >= 0) {
                user = objectPath(reply);
            }
            reply = sd_bus_message_unref(reply);
            if (user && sd_bus_get_property(system, loginService, user->c_str(), loginUser,
                                            "Display", nullptr, &reply, "(so)") >= 0) {
                const char* id = nullptr;
                const char* path = nullptr;
                // The path "/" stands for no session, so a user without a display session ends
                // with nothing found.
                if (sd_bus_message_read(reply, "(so)", &id, &path) >= 0 && path &&
                    std::string_view(path) != "/") {
                    found = std::string(path);
                }
            }
            reply = sd_bus_message_unref(reply);
        }
        return found;
    }

    // Subscribes to logind; false when the bus does not answer at all.
    bool listenToSystem(std::optional<std::string>& sessionPath) {
        // Subscribed before the session lookup and apart from it: without a session, sleep is
        // still reported and only lock and activity are not.
        if (!match(system, loginService, loginPath, loginManager, "PrepareForSleep",
                   onPrepareForSleep)) {
            return false;
        }
        sessionPath = findSession();
        if (sessionPath) {
            (void)match(system, loginService, sessionPath->c_str(), loginSession, "Lock", onLock);
            (void)match(system, loginService, sessionPath->c_str(), propertiesInterface,
                        "PropertiesChanged", onSessionProperties);
        }
        return true;
    }

    // Either service is enough. Both matches are tried before the results are combined, so one
    // succeeding does not skip the other.
    bool listenToSession() {
        const bool freedesktop =
            match(session, "org.freedesktop.ScreenSaver", nullptr, "org.freedesktop.ScreenSaver",
                  "ActiveChanged", onScreenSaver);
        const bool gnome = match(session, "org.gnome.ScreenSaver", nullptr, "org.gnome.ScreenSaver",
                                 "ActiveChanged", onScreenSaver);
        return freedesktop || gnome;
    }

    // Runs until woken through the pipe or every bus is gone.
    void run() {
        for (;;) {
            // Each bus is drained before polling. The synchronous calls at startup may have queued
            // messages inside sd-bus, and poll would not wake for those, as they have already left
            // the socket.
            for (sd_bus** bus : {&system, &session}) {
                while (*bus) {
                    const int processed = sd_bus_process(*bus, nullptr);
                    if (processed < 0) {
                        // The bus went away; nothing more will come from it.
                        sd_bus_flush_close_unref(*bus);
                        *bus = nullptr;
                        (bus == &system ? systemUp : sessionUp) = false;
                    } else if (processed == 0) {
                        break;
                    }
                }
            }
            if (!system && !session) {
                return;
            }
            // The pipe stays at index 0, where the check after poll expects it. The list is
            // rebuilt each round because a bus may be gone and its wanted events change.
            std::vector<pollfd> fds = {{wake[0], POLLIN, 0}};
            std::uint64_t deadline = UINT64_MAX;
            for (sd_bus* bus : {system, session}) {
                if (!bus) {
                    continue;
                }
                const int events = sd_bus_get_events(bus);
                fds.push_back({sd_bus_get_fd(bus), static_cast<short>(events < 0 ? 0 : events), 0});
                std::uint64_t timeout = UINT64_MAX;
                if (sd_bus_get_timeout(bus, &timeout) >= 0 && timeout < deadline) {
                    deadline = timeout;
                }
            }
            int wait = -1;
            if (deadline != UINT64_MAX) {
                const std::uint64_t now = monotonicMicroseconds();
                // Rounded up to whole milliseconds, so poll does not wake just short of the
                // deadline and spin: 1,500 microseconds left gives 2 ms. The cap of 60,000 ms
                // keeps the value within an int; a longer wait just goes round again.
                wait = deadline <= now ? 0
                                       : static_cast<int>(std::min<std::uint64_t>(
                                             (deadline - now + 999) / 1000, 60'000));
            }
            const int ready = ::poll(fds.data(), fds.size(), wait);
            // An interrupted poll leaves revents at their initial 0, so the loop simply goes
            // round.
            if (ready < 0 && errno != EINTR) {
                return;
            }
            if (fds[0].revents != 0) {
                return;
            }
        }
    }
};

SessionSignalMonitor::SessionSignalMonitor(Deliver deliver, SessionBusAddresses addresses,
                                           SleepChanged sleepChanged)
    : loop_(std::make_shared<Loop>()) {
    loop_->deliver = std::move(deliver);
    loop_->sleepChanged = std::move(sleepChanged);
    // Without the pipe the thread could not be stopped, so none is started; both flags stay false
    // and the monitor is unavailable.
    if (::pipe2(loop_->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    std::promise<std::optional<std::string>> started;
    auto ready = started.get_future();
    // Every use of the buses happens on this one thread: sd-bus objects are not safe to
    // share between threads.
    thread_ = std::thread(
        [loop = loop_, addresses = std::move(addresses), started = std::move(started)]() mutable {
            std::optional<std::string> sessionPath;
            loop->system = openBus(addresses.system, true);
            if (loop->system) {
                if (loop->listenToSystem(sessionPath)) {
                    loop->systemUp = true;
                } else {
                    sd_bus_flush_close_unref(loop->system);
                    loop->system = nullptr;
                }
            }
            loop->session = openBus(addresses.session, false);
            if (loop->session) {
                if (loop->listenToSession()) {
                    loop->sessionUp = true;
                } else {
                    sd_bus_flush_close_unref(loop->session);
                    loop->session = nullptr;
                }
            }
            // Set after both flags, so the constructor returns with them settled. run() begins at
            // once, so a callback may come before the constructor has returned.
            started.set_value(sessionPath);
            loop->run();
        });
    sessionPath_ = ready.get();
}

bool SessionSignalMonitor::isAvailable() const noexcept {
    return listensToSystemBus() || listensToSessionBus();
}

bool SessionSignalMonitor::listensToSystemBus() const noexcept {
    return loop_->systemUp;
}

bool SessionSignalMonitor::listensToSessionBus() const noexcept {
    return loop_->sessionUp;
}

// The byte stays in the pipe until polled, so a wake sent while the thread is inside a callback is
// not lost. If the loop has already ended because both buses went away, the thread is still
// joinable and the join returns promptly.
SessionSignalMonitor::~SessionSignalMonitor() {
    if (!thread_.joinable()) {
        return;
    }
    const char byte = 1;
    [[maybe_unused]] const auto woken = ::write(loop_->wake[1], &byte, 1);
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Destroyed from its own delivery: the loop ends after this call returns.
        thread_.detach();
    } else {
        // Waits for a callback in progress to finish, so the caller must not hold a lock that the
        // callback needs.
        thread_.join();
    }
}

}  // namespace quorvane::platform
