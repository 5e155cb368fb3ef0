#include "QuorvanePlatform/ProcessEnding.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "QuorvanePlatform/ProcessInfo.hpp"

namespace quorvane::platform {

// Named, not unnamed: a unity batch puts other files' helpers of the same names beside these.
namespace process_ending {

constexpr std::chrono::milliseconds lookInterval{50};

// Signals the process only while it is still the one named; whether it was. Through a
// descriptor of the process opened before it is checked: the signal reaches the process that
// was checked, never one that took its id in between.
bool signalIfSame(const ProcessToEnd& process, int signal) {
    if (process.process <= 0 || process.process == ::getpid()) {
        return false;
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, process.process, 0));
    if (pidfd < 0) {
        // A kernel without process descriptors: the check and the signal as close as they go.
        return errno == ENOSYS && stillRuns(process) && ::kill(process.process, signal) == 0;
    }
    const bool same = stillRuns(process);
    const bool sent =
        same && ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
    ::close(pidfd);
    return sent;
}

// Waits until none of `endings` that has not ended runs, or until `limit` has passed.
void waitFor(const std::vector<ProcessToEnd>& processes, std::vector<ProcessEnding>& endings,
             std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        bool running = false;
        for (std::size_t index = 0; index < processes.size(); ++index) {
            if (!endings[index].ended) {
                endings[index].ended = !stillRuns(processes[index]);
                running = running || !endings[index].ended;
            }
        }
        if (!running || std::chrono::steady_clock::now() >= until) {
            return;
        }
        std::this_thread::sleep_for(lookInterval);
    }
}

}  // namespace process_ending

using process_ending::signalIfSame;
using process_ending::waitFor;

bool stillRuns(const ProcessToEnd& process) noexcept {
    const auto now = readProcess(process.process);
    return now && !now->ended && now->startTimeMicroseconds == process.startTimeMicroseconds;
}

bool processRuns(pid_t process) noexcept {
    if (process <= 0) {
        return false;
    }
    // EPERM: there is such a process, of another user; the kernel only keeps the signal.
    if (::kill(process, 0) != 0 && errno != EPERM) {
        return false;
    }
    const auto now = readProcess(process);
    return !now || !now->ended;
}

std::vector<ProcessEnding> endProcesses(const std::vector<ProcessToEnd>& processes,
                                        std::chrono::milliseconds grace,
                                        std::chrono::milliseconds afterKill) noexcept {
    try {
        std::vector<ProcessEnding> endings;
        endings.reserve(processes.size());
        for (const ProcessToEnd& process : processes) {
            endings.push_back({process.process, false, false});
            (void)signalIfSame(process, SIGTERM);
        }
        waitFor(processes, endings, grace);
        bool killed = false;
        for (std::size_t index = 0; index < processes.size(); ++index) {
            if (!endings[index].ended && signalIfSame(processes[index], SIGKILL)) {
                endings[index].killed = true;
                killed = true;
            }
        }
        if (killed) {
            waitFor(processes, endings, afterKill);
        } else {
            waitFor(processes, endings, std::chrono::milliseconds::zero());
        }
        return endings;
    } catch (...) {
        // Only allocation can throw above: nothing is known of them.
        std::vector<ProcessEnding> unknown;
        return unknown;
    }
}

}  // namespace quorvane::platform
