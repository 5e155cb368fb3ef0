#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The processes of this machine as the fixtures see them through /proc: found by what they
// run as, ended and waited for, so that nothing a test started outlives it.
namespace quorvane::testing {

struct RunningProcess {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    // The real, effective and saved user IDs.
    uid_t real = 0;
    uid_t effective = 0;
    uid_t saved = 0;
    // Its command line, words joined by spaces and cut short, for a person to read.
    std::string command;
    // The file it runs, as it was named when it started (a removed one keeps its name);
    // empty where it cannot be read.
    std::filesystem::path executable;

    bool runsAs(uid_t uid) const { return real == uid || effective == uid || saved == uid; }
    std::string describe() const { return std::to_string(pid) + " " + command; }
};

namespace processes_detail {
// What can be read of a file under /proc/<pid>: a process that ends while it is read
// makes the read fail with ESRCH, which a stream turns into an exception no iterator
// catches; here it ends the text instead.
inline std::string procText(const std::filesystem::path& file) {
    std::string text;
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return text;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    return text;
}

inline std::string statusValue(const std::string& status, const std::string& key) {
    const auto at = status.find("\n" + key + ":");
    if (at == std::string::npos) {
        return {};
    }
    const auto start = at + key.size() + 2;
    return status.substr(start, status.find('\n', start) - start);
}
}  // namespace processes_detail

// Every process that has not yet ended: a zombie has ended and only waits for its parent.
inline std::vector<RunningProcess> runningProcesses() {
    std::vector<RunningProcess> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string status = processes_detail::procText(entry.path() / "status");
        status.insert(0, "\n");
        RunningProcess process;
        process.pid = static_cast<pid_t>(std::stol(name));
        process.parent = static_cast<pid_t>(std::atol(processes_detail::statusValue(status, "PPid").c_str()));
        const std::string state = processes_detail::statusValue(status, "State");
        if (state.find_first_not_of(" \t") == std::string::npos) {
            continue;  // gone while being read
        }
        if (state[state.find_first_not_of(" \t")] == 'Z') {
            continue;
        }
        std::istringstream ids(processes_detail::statusValue(status, "Uid"));
        if (!(ids >> process.real >> process.effective >> process.saved)) {
            continue;
        }
        process.group = ::getpgid(process.pid);
        std::error_code unreadable;
        std::string executable = std::filesystem::read_symlink(entry.path() / "exe", unreadable).string();
        constexpr std::string_view removed = " (deleted)";
        if (executable.ends_with(removed)) {
            executable.resize(executable.size() - removed.size());
        }
        process.executable = executable;
        std::string command = processes_detail::procText(entry.path() / "cmdline");
        for (char& c : command) {
            if (c == '\0') {
                c = ' ';
            }
        }
        while (!command.empty() && command.back() == ' ') {
            command.pop_back();
        }
        if (command.size() > 160) {
            command = command.substr(0, 160) + "...";
        }
        process.command = command.empty() ? "(" + processes_detail::statusValue(status, "Name") + ")"
                                          : command;
        found.push_back(std::move(process));
    }
    return found;
}

inline std::vector<RunningProcess> runningProcesses(
    const std::function<bool(const RunningProcess&)>& which) {
    std::vector<RunningProcess> chosen;
    for (auto& process : runningProcesses()) {
        if (which(process)) {
            chosen.push_back(std::move(process));
        }
    }
    return chosen;
}

// Kills every running process `which` chooses, again and again while any is left (one may
// fork as it is being ended), and waits until none is: true once none runs, false when
// some still ran after `limit`. Those of them that are this process's children are waited
// for too, so none stays behind as a zombie.
inline bool endProcesses(const std::function<bool(const RunningProcess&)>& which,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<pid_t> children;
    bool ended = false;
    for (;;) {
        const auto left = runningProcesses(which);
        if (left.empty()) {
            ended = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            break;
        }
        for (const auto& process : left) {
            ::kill(process.pid, SIGKILL);
            if (process.parent == ::getpid()) {
                children.push_back(process.pid);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const pid_t child : children) {
        ::waitpid(child, nullptr, ended ? 0 : WNOHANG);
    }
    return ended;
}

// A process the test started, killed and waited for as the scope that holds this ends,
// however the test leaves it (a failed assertion returns at once). One that is not this
// process's child is reaped by whoever adopted it.
struct KilledAtScopeEnd {
    pid_t process = 0;
    ~KilledAtScopeEnd() {
        if (process > 0) {
            ::kill(process, SIGKILL);
            ::waitpid(process, nullptr, 0);
        }
    }
};

inline std::string describe(const std::vector<RunningProcess>& processes) {
    std::string text;
    for (const auto& process : processes) {
        text += (text.empty() ? "" : "; ") + process.describe();
    }
    return text;
}

}  // namespace quorvane::testing
