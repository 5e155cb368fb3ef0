#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A program started the way an agent host or a shell starts one, for the tests that run
// the real executables and for the start-up benchmark.
namespace quorvane::apptest {

// The session bus of a program meant to run without one. Given a display and no bus
// address, libdbus starts a bus of its own for the program (dbus-launch's autolaunch,
// where dbus-x11 is installed), which outlives the test; this address names a bus that
// can never be reached (nothing can lie below /dev/null), so none is started.
inline constexpr const char* kNoSessionBus = "unix:path=/dev/null/no-session-bus";

// The environment's entries for a display that a program uses without a session bus.
inline std::map<std::string, std::string> displayWithoutBus(const std::string& display) {
    return {{"DISPLAY", display}, {"DBUS_SESSION_BUS_ADDRESS", kNoSessionBus}};
}

// A program given a display is given its session bus too: the test's own, or
// kNoSessionBus. One given neither is refused before it starts.
inline void requireSessionBusWithDisplay(const std::vector<std::string>& environment) {
    const auto named = [&](const std::string& name) {
        return std::any_of(environment.begin(), environment.end(), [&](const std::string& entry) {
            return entry.rfind(name + "=", 0) == 0 && entry.size() > name.size() + 1;
        });
    };
    if (named("DISPLAY") && !named("DBUS_SESSION_BUS_ADDRESS")) {
        throw std::invalid_argument(
            "a program started on a display is given the test's session bus or "
            "apptest::kNoSessionBus in DBUS_SESSION_BUS_ADDRESS, or libdbus starts a bus "
            "for it that outlives the test");
    }
}

// Starts `program` with exactly `arguments` (the first is what it sees as its own path)
// and `environment`, standard input, output and error on the three descriptors given
// (-1 leaves that one closed). The descriptors stay the caller's. With `ownSession` it
// starts a session and process group of its own, which the programs it starts share
// unless they leave it, so they can be ended together.
inline pid_t spawn(const std::filesystem::path& program, std::vector<std::string> arguments,
                   std::vector<std::string> environment, int input, int output, int error,
                   bool ownSession = false) {
    requireSessionBusWithDisplay(environment);
    std::vector<char*> argv;
    for (auto& word : arguments) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // Spawned rather than forked where it can be: a fork copies the whole of the test
    // process's mappings (hundreds of megabytes under the sanitizers) only for the child to
    // drop them at its exec.
    {
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        const int wanted[] = {input, output, error};
        for (int descriptor = 0; descriptor < 3; ++descriptor) {
            if (wanted[descriptor] < 0) {
                ::posix_spawn_file_actions_addclose(&actions, descriptor);
            } else {
                ::posix_spawn_file_actions_adddup2(&actions, wanted[descriptor], descriptor);
            }
        }
        posix_spawnattr_t attributes;
        ::posix_spawnattr_init(&attributes);
        if (ownSession) {
            ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        }
        pid_t spawned = -1;
        const int failed = ::posix_spawn(&spawned, program.c_str(), &actions, &attributes,
                                         argv.data(), envp.data());
        ::posix_spawnattr_destroy(&attributes);
        ::posix_spawn_file_actions_destroy(&actions);
        if (failed == 0) {
            return spawned;
        }
    }
    // A program that cannot be started is still a process that ends as a shell's would
    // (127), as callers read it: the fork below tells it so.
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        if (ownSession && ::setsid() < 0) {
            ::_exit(126);
        }
        const int wanted[] = {input, output, error};
        for (int descriptor = 0; descriptor < 3; ++descriptor) {
            if (wanted[descriptor] < 0) {
                ::close(descriptor);
            } else if (::dup2(wanted[descriptor], descriptor) < 0) {
                ::_exit(126);
            }
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// The exit status once `pid` ended; -1 when it ended by a signal, or when it had to be
// killed after `limit`.
inline int waitFor(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace quorvane::apptest
