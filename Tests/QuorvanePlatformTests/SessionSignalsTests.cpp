/*
 * Runs the session signal monitor, the presence reading and the idle inhibitor against real
 * message buses, with scripted peers in the places of logind and the screen saver. A peer serves
 * its connection on a thread of its own, so the test hands it work through `run` and blocks for
 * the answer. What the peer emits goes over the daemon to the code under test and comes back
 * through a callback that fills a list under a mutex, on which the test waits with a deadline. The
 * logind objects are registered before the name is requested, and both come before a monitor or
 * reader that looks them up.
 */
#include "QuorvanePlatform/SessionSignals.hpp"
#include "QuorvanePlatform/SessionPresence.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Support/TemporaryDirectory.hpp"

namespace quorvane::platform {
namespace session_signals_tests {

using namespace std::chrono_literals;
using quorvane::testing::TemporaryDirectory;

// `_31` is systemd's path escape for the character 0x31, so this is the object of session "1".
// `answerSession` hands it out and `emitProperty` emits from it; the two must agree for the
// monitor to take the signals as its own session's.
constexpr const char* sessionPath = "/org/freedesktop/login1/session/_31";

// A message bus of its own for one test: a dbus-daemon with the permissive session
// policy, listening in a temporary directory, stopped when the test ends.
class PrivateBus {
  public:
    // Returns once the daemon has printed its address, or has failed to. Nothing is thrown: a
    // failed step leaves `daemon_` at -1 or the address empty, which `running` reports, so a test
    // can skip.
    PrivateBus() {
        int output[2];
        if (::pipe(output) != 0) {
            return;
        }
        const std::string listen = "--address=unix:path=" + (directory_ / "bus").string();
        std::vector<std::string> arguments = {"dbus-daemon", "--session", "--nofork",
                                              "--nopidfile", listen,      "--print-address"};
        // The pointers lead into the strings of `arguments`, which must therefore stay alive and
        // unchanged until the spawn has returned. The list ends in a null pointer, as exec
        // requires.
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The daemon prints its address on standard output, which becomes the write end of the
        // pipe. The read end is of no use to it and is closed there.
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        // Its complaints about resource limits it may not raise are no concern here.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // By its path and on a fixed environment: the tests may run as root.
        char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
        // This replaces the whole environment, so a bus address or any other variable set for the
        // tests does not reach the daemon.
        char* fixed[] = {path, nullptr};
        // posix_spawn returns an error number rather than setting errno, and the pid it was to
        // write cannot be relied on after a failure, so it is put back to -1.
        if (::posix_spawn(&daemon_, "/usr/bin/dbus-daemon", &actions, nullptr, argv.data(),
                          fixed) != 0) {
            daemon_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        std::string printed;
        char c = 0;
        // Reads byte by byte up to the end of the first line. This process has closed its own
        // write end above; otherwise a daemon that exits without printing would leave the read
        // waiting instead of giving end-of-file.
        while (daemon_ > 0 && ::read(output[0], &c, 1) == 1 && c != '\n') {
            printed += c;
        }
        ::close(output[0]);
        address_ = printed;
    }
    // A copy would signal and reap the same process a second time.
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    // The body runs before the members are destroyed, so the daemon has been stopped and reaped by
    // the time the directory that holds its socket goes.
    ~PrivateBus() {
        // The check matters for more than tidiness: a kill with pid -1 would signal every process
        // this user may signal.
        if (daemon_ > 0) {
            ::kill(daemon_, SIGTERM);
            int status = 0;
            ::waitpid(daemon_, &status, 0);
        }
    }

    // A pid alone does not show a working bus, since the child may exit before it listens. The
    // printed address is the evidence that it does.
    bool running() const { return daemon_ > 0 && !address_.empty(); }
    const std::string& address() const { return address_; }

  private:
    TemporaryDirectory directory_;
    pid_t daemon_ = -1;
    std::string address_;
};

// A service on a private bus: one connection, served by a thread of its own, which also
// runs every task given to it, so the connection is only ever used from that thread.
class BusPeer {
  public:
    // Being a bus client makes sd-bus say Hello and get a unique name, without which no other name
    // can be requested. `connected_` tells that the start was accepted; the handshake is finished
    // as the bus is processed.
    explicit BusPeer(const std::string& address) {
        sd_bus_new(&bus_);
        sd_bus_set_address(bus_, address.c_str());
        sd_bus_set_bus_client(bus_, 1);
        connected_ = sd_bus_start(bus_) >= 0;
        // Started last, because `serve` reads `bus_` and `connected_` without taking the lock.
        thread_ = std::thread([this] { serve(); });
    }
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;
    // The thread is joined first, which takes about one wait of `serve` at most when the peer is
    // idle. From then on no other thread touches the bus, and the slots can be dropped before
    // their connection is flushed and closed.
    ~BusPeer() {
        {
            std::lock_guard guard(mutex_);
            stopping_ = true;
        }
        thread_.join();
        for (auto* slot : slots_) {
            sd_bus_slot_unref(slot);
        }
        sd_bus_flush_close_unref(bus_);
    }

    bool connected() const { return connected_; }

    // Runs `task` on the peer's thread and returns its result.
    int run(std::function<int(sd_bus*)> task) {
        // The promise lives on the caller's stack and the queued task refers to it. That holds
        // because the caller blocks on the result below. For the same reason `run` must not be
        // called from the peer's own thread: it would wait for a task that only it could run.
        std::promise<int> done;
        auto result = done.get_future();
        {
            std::lock_guard guard(mutex_);
            tasks_.push_back([&, task = std::move(task)] { done.set_value(task(bus_)); });
        }
        return result.get();
    }

    // With no flags the request neither queues nor replaces an owner: it fails with a negative
    // error if the name is taken. Success is a positive number, hence the checks for at least 0.
    int own(const char* name) {
        return run([name](sd_bus* bus) { return sd_bus_request_name(bus, name, 0); });
    }
    // Holding the slot keeps its object registered. The list has no lock, so add to it from within
    // a task given to `run`; the destructor reads it after the join. A null slot from a failed
    // registration does no harm, as its unref does nothing.
    void keep(sd_bus_slot* slot) { slots_.push_back(slot); }

  private:
    // One round takes the queued tasks, runs them, handles what the bus has and then waits
    // briefly.
    void serve() {
        for (;;) {
            std::deque<std::function<void()>> tasks;
            {
                std::lock_guard guard(mutex_);
                if (stopping_) {
                    return;
                }
                // The queue is emptied under the lock but its tasks run outside it, so a task that
                // blocks on a bus call does not hold up a caller that is queueing another.
                tasks.swap(tasks_);
            }
            for (auto& task : tasks) {
                task();
            }
            // A positive result means there was progress and perhaps more to do, so this drains
            // the connection before waiting.
            while (connected_ && sd_bus_process(bus_, nullptr) > 0) {
            }
            if (connected_) {
                // The time is in microseconds, so 10 ms. Queueing a task does not wake the wait;
                // this bound is what gets a new task noticed soon.
                sd_bus_wait(bus_, 10'000);
            } else {
                // Without a connection there is nothing to wait on, but tasks still have to be
                // answered. The sleep keeps the loop from spinning.
                std::this_thread::sleep_for(10ms);
            }
        }
    }

    sd_bus* bus_ = nullptr;
    // Written before the thread starts and not changed after, so both threads read it without the
    // lock.
    bool connected_ = false;
    std::mutex mutex_;
    bool stopping_ = false;
    std::deque<std::function<void()>> tasks_;
    std::vector<sd_bus_slot*> slots_;
    std::thread thread_;
};

// Answers with the same session whichever process is asked about; the pid is read and then
// ignored.
int answerSession(sd_bus_message* message, void*, sd_bus_error*) {
    std::uint32_t pid = 0;
    sd_bus_message_read(message, "u", &pid);
    return sd_bus_reply_method_return(message, "o", sessionPath);
}

// sd-bus keeps a pointer to the table, which must outlive the registration, hence the static
// storage. The unprivileged flag lets an ordinary caller past sd-bus's access check.
const sd_bus_vtable managerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetSessionByPID", "u", "o", answerSession, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// Announces two changed properties, a string and then the boolean under test, so a reader must
// step over an entry it has no use for. In the arguments, 2 counts the dictionary entries and the
// last 0 the invalidated names. The boolean goes as an int, which is what sd-bus takes for "b".
int emitProperty(sd_bus* bus, const char* property, bool value) {
    sd_bus_message* message = nullptr;
    int result = sd_bus_message_new_signal(bus, &message, sessionPath,
                                           "org.freedesktop.DBus.Properties", "PropertiesChanged");
    if (result >= 0) {
        result = sd_bus_message_append(message, "sa{sv}as", "org.freedesktop.login1.Session", 2,
                                       "Name", "s", "seat0", property, "b", value ? 1 : 0, 0);
    }
    if (result >= 0) {
        result = sd_bus_send(bus, message, nullptr);
    }
    sd_bus_message_unref(message);
    return result;
}

// What the monitor delivered, in order.
class Received {
  public:
    void add(SessionSignal signal) {
        std::lock_guard guard(mutex_);
        signals_.push_back(signal);
        changed_.notify_all();
    }
    // Waits until `count` signals arrived; then what did.
    std::vector<SessionSignal> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The deadline turns a signal that does not come into a failed comparison rather than a
        // hang. The list is copied out while the lock is held.
        changed_.wait_for(lock, 10s, [&] { return signals_.size() >= count; });
        return signals_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SessionSignal> signals_;
};

TEST(SessionSignalMonitorTest, DeliversLogindAndScreenSaverSignalsFromTheirOwnersOnly) {
    PrivateBus system;
    PrivateBus session;
    if (!system.running() || !session.running()) {
        GTEST_SKIP() << "dbus-daemon cannot run here";
    }
    BusPeer logind(system.address());
    BusPeer screenSaver(session.address());
    // On the same bus as logind but without its name, so its signals differ from the real ones by
    // their sender alone.
    BusPeer stranger(system.address());
    ASSERT_TRUE(logind.connected() && screenSaver.connected() && stranger.connected());
    ASSERT_GE(logind.run([&](sd_bus* bus) {
        sd_bus_slot* slot = nullptr;
        const int result =
            sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", managerTable, nullptr);
        logind.keep(slot);
        return result;
    }),
              0);
    ASSERT_GE(logind.own("org.freedesktop.login1"), 0);
    ASSERT_GE(screenSaver.own("org.freedesktop.ScreenSaver"), 0);

    Received received;
    // `received` is declared first, so it outlives the monitor that calls into it.
    SessionSignalMonitor monitor([&](SessionSignal signal) { received.add(signal); },
                                 {system.address(), session.address()});
    ASSERT_TRUE(monitor.isAvailable());
    EXPECT_TRUE(monitor.listensToSystemBus());
    EXPECT_TRUE(monitor.listensToSessionBus());
    EXPECT_EQ(monitor.sessionPath(), std::string(sessionPath));

    // No argument gives a signal with an empty body, as logind's Lock has. The pointers are copied
    // into the task and stay valid, since `run` waits for it.
    auto emit = [](BusPeer& peer, const char* path, const char* interface, const char* member,
                   std::optional<bool> argument) {
        return peer.run([=](sd_bus* bus) {
            return argument
                       ? sd_bus_emit_signal(bus, path, interface, member, "b", *argument ? 1 : 0)
                       : sd_bus_emit_signal(bus, path, interface, member, nullptr);
        });
    };
    const char* manager = "org.freedesktop.login1.Manager";
    const char* sessionInterface = "org.freedesktop.login1.Session";

    // Only the owner of org.freedesktop.login1 speaks for logind.
    ASSERT_GE(emit(stranger, "/org/freedesktop/login1", manager, "PrepareForSleep", true), 0);
    // Waking up, the screen saver going off and the session coming back are no reason
    // to lock.
    ASSERT_GE(emit(logind, "/org/freedesktop/login1", manager, "PrepareForSleep", false), 0);
    ASSERT_GE(emit(screenSaver, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                   "ActiveChanged", false),
              0);
    ASSERT_GE(logind.run([](sd_bus* bus) { return emitProperty(bus, "Active", true); }), 0);
    ASSERT_GE(
        emit(logind, "/org/freedesktop/login1/session/_99", sessionInterface, "Lock", std::nullopt),
        0)
        << "another session's lock";

    // The bus keeps one sender's messages in order, so logind's earlier signals have been handled
    // by the time this one arrives. Comparing the whole list then shows that none of them was
    // delivered.
    ASSERT_GE(emit(logind, "/org/freedesktop/login1", manager, "PrepareForSleep", true), 0);
    EXPECT_EQ(received.waitFor(1), std::vector<SessionSignal>{SessionSignal::systemSleep});
    ASSERT_GE(emit(logind, sessionPath, sessionInterface, "Lock", std::nullopt), 0);
    EXPECT_EQ(received.waitFor(2).back(), SessionSignal::screenLocked);
    ASSERT_GE(logind.run([](sd_bus* bus) { return emitProperty(bus, "Active", false); }), 0);
    EXPECT_EQ(received.waitFor(3).back(), SessionSignal::sessionInactive);
    ASSERT_GE(logind.run([](sd_bus* bus) { return emitProperty(bus, "LockedHint", true); }), 0);
    EXPECT_EQ(received.waitFor(4).back(), SessionSignal::screenLocked);
    ASSERT_GE(emit(screenSaver, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                   "ActiveChanged", true),
              0);
    EXPECT_EQ(received.waitFor(5).back(), SessionSignal::screenSaverStarted);
    // The five expected signals are already there, so `waitFor` returns at once. The pause gives a
    // late extra one, such as from the other bus, time to show.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(received.waitFor(5).size(), 5u) << "nothing else was taken for a signal";
}

TEST(SessionSignalMonitorTest, WithoutABusItIsUnavailableAndSilent) {
    TemporaryDirectory nowhere;
    const std::string missing = "unix:path=" + (nowhere / "no-bus").string();
    // A plain bool will do, as it is read after the inner scope has destroyed the monitor.
    bool called = false;
    {
        SessionSignalMonitor monitor([&](SessionSignal) { called = true; }, {missing, missing});
        EXPECT_FALSE(monitor.isAvailable());
        EXPECT_FALSE(monitor.listensToSystemBus());
        EXPECT_FALSE(monitor.listensToSessionBus());
        EXPECT_FALSE(monitor.sessionPath());
    }
    EXPECT_FALSE(called);

    // The session bus alone serves.
    PrivateBus session;
    if (!session.running()) {
        GTEST_SKIP() << "dbus-daemon cannot run here";
    }
    SessionSignalMonitor monitor([](SessionSignal) {}, {missing, session.address()});
    EXPECT_TRUE(monitor.isAvailable());
    EXPECT_FALSE(monitor.listensToSystemBus());
    EXPECT_TRUE(monitor.listensToSessionBus());
}


// The session properties a presence reading asks for, and the inhibitor lock.
// The bus peer's thread reads what the test thread writes, hence atomics.
struct FakeSessionState {
    // An int, as sd-bus appends booleans from one.
    std::atomic<int> idle{1};
    // Microseconds on the monotonic clock.
    std::atomic<std::uint64_t> idleSince{0};
    std::atomic<int> inhibits{0};
};

// One getter serves three properties and tells them apart by name: Active is 1, LockedHint is 0,
// and whatever else is asked for gets the adjustable idle flag.
int sessionFlag(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                void* userdata, sd_bus_error*) {
    const auto* state = static_cast<FakeSessionState*>(userdata);
    const std::string_view name(property);
    const int value = name == "Active" ? 1 : name == "LockedHint" ? 0 : state->idle.load();
    return sd_bus_message_append(reply, "b", value);
}

int sessionIdleSince(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                     void* userdata, sd_bus_error*) {
    // "t" takes a 64-bit value from the variable arguments, so the type loaded here must keep that
    // width.
    return sd_bus_message_append(reply, "t",
                                 static_cast<FakeSessionState*>(userdata)->idleSince.load());
}

// Counts the calls and answers with a pipe's read end as the lock. sd-bus duplicates a descriptor
// it appends, so both ends are closed here. A failed pipe becomes an error reply through the
// negative errno.
int answerInhibit(sd_bus_message* message, void* userdata, sd_bus_error*) {
    ++static_cast<FakeSessionState*>(userdata)->inhibits;
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return -errno;
    }
    const int result = sd_bus_reply_method_return(message, "h", pipe[0]);
    ::close(pipe[0]);
    ::close(pipe[1]);
    return result;
}

const sd_bus_vtable presenceManagerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetSessionByPID", "u", "o", answerSession, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Inhibit", "ssss", "h", answerInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// sd-bus adds a property's offset to the user data before calling its getter. It must stay 0 for
// the getters to receive the FakeSessionState itself.
const sd_bus_vtable presenceSessionTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Active", "b", sessionFlag, 0, 0),
    SD_BUS_PROPERTY("LockedHint", "b", sessionFlag, 0, 0),
    SD_BUS_PROPERTY("IdleHint", "b", sessionFlag, 0, 0),
    SD_BUS_PROPERTY("IdleSinceHintMonotonic", "t", sessionIdleSince, 0, 0),
    SD_BUS_VTABLE_END};

TEST(SessionPresenceTest, ReadsTheSessionAndHoldsAnIdleInhibitor) {
    TemporaryDirectory nowhere;
    const std::string missing = "unix:path=" + (nowhere / "no-bus").string();
    EXPECT_FALSE(readSessionPresence(missing));
    {
        IdleSleepInhibitor unreachable(missing);
        EXPECT_FALSE(unreachable.acquire("why", 5));
        EXPECT_FALSE(unreachable.setTimeout(1, 5));
        // Releasing an identifier that was not handed out must be harmless.
        unreachable.release(1);
    }

    PrivateBus system;
    PrivateBus session;
    if (!system.running() || !session.running()) {
        GTEST_SKIP() << "dbus-daemon cannot run here";
    }
    FakeSessionState state;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Thirty seconds back: at 1000.9 s on the clock this gives 970,000,000 µs, an age of 30.9 s.
    // The bounds below leave room for rounding and a slow machine.
    state.idleSince = static_cast<std::uint64_t>(now.tv_sec - 30) * 1'000'000;
    BusPeer logind(system.address());
    ASSERT_TRUE(logind.connected());
    ASSERT_GE(logind.run([&](sd_bus* bus) {
        sd_bus_slot* manager = nullptr;
        sd_bus_slot* sessionSlot = nullptr;
        int result = sd_bus_add_object_vtable(bus, &manager, "/org/freedesktop/login1",
                                              "org.freedesktop.login1.Manager",
                                              presenceManagerTable, &state);
        if (result >= 0) {
            result = sd_bus_add_object_vtable(bus, &sessionSlot, sessionPath,
                                              "org.freedesktop.login1.Session",
                                              presenceSessionTable, &state);
        }
        logind.keep(manager);
        logind.keep(sessionSlot);
        return result;
    }),
              0);
    ASSERT_GE(logind.own("org.freedesktop.login1"), 0);

    const auto idle = readSessionPresence(system.address());
    ASSERT_TRUE(idle);
    EXPECT_TRUE(idle->active);
    EXPECT_FALSE(idle->locked);
    EXPECT_GE(idle->secondsSinceInput, 29.0);
    EXPECT_LT(idle->secondsSinceInput, 120.0);
    // `idleSince` still lies in the past, so the 0 below shows that the idle flag decides and not
    // the time stamp.
    state.idle = 0;
    EXPECT_EQ(readSessionPresence(system.address())->secondsSinceInput, 0.0);

    // Acquired with time to spare, so a slow scheduler cannot end it before the timeout is
    // shortened; once the shortened time has passed the lock is gone, however late the
    // inhibitor's timer thread runs.
    IdleSleepInhibitor inhibitor(system.address());
    const auto held = inhibitor.acquire("waiting", 60);
    ASSERT_TRUE(held);
    EXPECT_EQ(state.inhibits, 1);
    EXPECT_TRUE(inhibitor.setTimeout(*held, 0.2));
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(inhibitor.setTimeout(*held, 5)) << "released at its timeout";
    const auto again = inhibitor.acquire("waiting", 5);
    ASSERT_TRUE(again);
    // A new acquisition gets a new identifier, so a holder of the expired one cannot change or
    // release it.
    EXPECT_NE(*again, *held);
    inhibitor.release(*again);
    EXPECT_FALSE(inhibitor.setTimeout(*again, 5));

    // Sleep and wake both reach the sleep callback.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> sleeps;
    BusPeer screenSaver(session.address());
    ASSERT_GE(screenSaver.own("org.freedesktop.ScreenSaver"), 0);
    {
        // No signal callback is given: the sleep callback has to work alone. Its list and mutex
        // are declared outside this scope and outlive the monitor.
        SessionSignalMonitor monitor(nullptr, {system.address(), session.address()}, [&](bool asleep) {
            std::lock_guard guard(mutex);
            sleeps.push_back(asleep);
            changed.notify_all();
        });
        ASSERT_TRUE(monitor.listensToSystemBus());
        for (bool value : {true, false}) {
            ASSERT_GE(logind.run([value](sd_bus* bus) {
                return sd_bus_emit_signal(bus, "/org/freedesktop/login1",
                                          "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                                          value ? 1 : 0);
            }),
                      0);
        }
        // The screen saver speaks on the other bus, whose daemon may forward sooner than the
        // system bus's: it is asked only once logind's two have arrived, so the order is
        // the test's, not the two daemons' schedulers'.
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return sleeps.size() >= 2; }));
        }
        ASSERT_GE(screenSaver.run([](sd_bus* bus) {
            return sd_bus_emit_signal(bus, "/org/freedesktop/ScreenSaver",
                                      "org.freedesktop.ScreenSaver", "ActiveChanged", "b", 1);
        }),
                  0);
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 10s, [&] { return sleeps.size() >= 3; });
        // The third entry comes from the screen saver: its start reaches the sleep callback as
        // true. The lock is still held during the comparison.
        EXPECT_EQ(sleeps, (std::vector<bool>{true, false, true}));
    }
}

}  // namespace session_signals_tests
}  // namespace quorvane::platform
