#include "QuorvanePlatform/ProcessHardening.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quorvane::platform {
namespace process_hardening_tests {

// The test process itself stays dumpable (the test runner never hardens itself), so
// every check runs in a forked child, which reports through its exit status and a pipe.

// Bits of the child's exit status, one per promise that failed.
enum ChildFailure : int {
    hardeningReported = 1,
    stillDumpable = 2,
    softCoreLimit = 4,
    hardCoreLimit = 8,
    secondCallReported = 16,
};

// Runs `body` in a forked child and returns its exit status, or -1 when it did not exit.
template <class Body>
int inChild(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(body());
    }
    if (child < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return -1;
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST(ProcessHardening, AHardenedProcessIsNotDumpableAndLeavesNoCore) {
    const int status = inChild([] {
        int failures = 0;
        if (hardenProcess()) {
            failures |= hardeningReported;
        }
        if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) {
            failures |= stillDumpable;
        }
        struct rlimit core = {};
        if (::getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0) {
            failures |= softCoreLimit;
        }
        if (core.rlim_max != 0) {
            failures |= hardCoreLimit;
        }
        // Hardening twice is harmless: a library or a second entry point may repeat it.
        if (hardenProcess()) {
            failures |= secondCallReported;
        }
        return failures;
    });
    EXPECT_EQ(status & hardeningReported, 0) << "hardenProcess reported a failure";
    EXPECT_EQ(status & stillDumpable, 0) << "PR_GET_DUMPABLE is not 0";
    EXPECT_EQ(status & softCoreLimit, 0) << "the soft RLIMIT_CORE is not 0";
    EXPECT_EQ(status & hardCoreLimit, 0) << "the hard RLIMIT_CORE is not 0";
    EXPECT_EQ(status & secondCallReported, 0) << "a second call reported a failure";
    EXPECT_EQ(status, 0);
}

// Seen from outside: the kernel hands the /proc entries of a non-dumpable process to
// root, so another process of the same user can no longer open its mem, environ or maps.
// Root passes that check anyway, so when the tests run as root the child first takes an
// unprivileged identity; the ownership of its /proc entry then tells dumpable (the child's
// own uid) from non-dumpable (root) for any observer.
TEST(ProcessHardening, TheProcEntriesOfAHardenedProcessTurnToRoot) {
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    constexpr uid_t nobody = 65534;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(toParent[0]);
        ::close(toChild[1]);
        auto say = [&](char word) { return ::write(toParent[1], &word, 1) == 1; };
        auto await = [&] {
            char word = 0;
            return ::read(toChild[0], &word, 1) == 1;
        };
        if (::getuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
            say('u');  // no unprivileged identity to take
            ::_exit(0);
        }
        // A change of identity clears the flag; set it again so the "before" is real.
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        if (!say('d') || !await()) {
            ::_exit(1);
        }
        const bool hardened = !hardenProcess();
        if (!say(hardened ? 'h' : 'f') || !await()) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    auto hear = [&] {
        char word = 0;
        return ::read(toParent[0], &word, 1) == 1 ? word : '\0';
    };
    auto owner = [&] {
        struct stat info = {};
        const std::string path = "/proc/" + std::to_string(child) + "/mem";
        return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_uid) : -1L;
    };
    auto go = [&] { return ::write(toChild[1], "g", 1) == 1; };
    const char first = hear();
    long ownerBefore = -1;
    long ownerAfter = -1;
    char second = '\0';
    if (first == 'd') {
        ownerBefore = owner();
        if (go()) {
            second = hear();
            ownerAfter = owner();
            EXPECT_TRUE(go());
        }
    }
    ::close(toParent[0]);
    ::close(toChild[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (first == 'u') {
        GTEST_SKIP() << "running as root without the right to take another identity";
    }
    ASSERT_EQ(first, 'd');
    EXPECT_NE(ownerBefore, 0) << "a dumpable child's /proc entry should be its own";
    EXPECT_EQ(second, 'h') << "hardenProcess reported a failure in the child";
    EXPECT_EQ(ownerAfter, 0) << "a hardened child's /proc entry should belong to root";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The entries of this process's exec-time environment, as another process reads them.
std::vector<std::string> procEnvironment() {
    std::ifstream file("/proc/self/environ");
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\0', start);
        entries.push_back(bytes.substr(start, end == std::string::npos ? end : end - start));
        start = end == std::string::npos ? bytes.size() : end + 1;
    }
    return entries;
}

TEST(ProcessHardening, TheExecTimeEnvironmentLosesTheValueEvenWhenTheVariableWasRemoved) {
    // Some variable ctest or the shell passed with a value; HOME is always among them.
    std::string name;
    for (const auto& entry : procEnvironment()) {
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos && equals > 0 && equals + 1 < entry.size()) {
            name = entry.substr(0, equals);
            break;
        }
    }
    ASSERT_FALSE(name.empty()) << "the test process has no environment to work on";

    enum : int { valueStill = 1, nameGone = 2, othersChanged = 4, countWrong = 8 };
    const int status = inChild([&] {
        int failures = 0;
        const std::vector<std::string> before = procEnvironment();
        // Removed from the C library's environment first: its entry no longer points into
        // the block, which still holds the value.
        ::unsetenv(name.c_str());
        if (wipeOriginalEnvironmentValues(name) == 0) {
            failures |= countWrong;
        }
        if (wipeOriginalEnvironmentValues("QUORVANE_NO_SUCH_VARIABLE") != 0 ||
            wipeOriginalEnvironmentValues("") != 0) {
            failures |= countWrong;
        }
        bool found = false;
        std::size_t others = 0;
        for (const auto& entry : procEnvironment()) {
            if (entry.rfind(name + "=", 0) == 0) {
                found = true;
                if (entry.size() != name.size() + 1) {
                    failures |= valueStill;
                }
            } else if (!entry.empty()) {
                ++others;
            }
        }
        if (!found) {
            failures |= nameGone;
        }
        std::size_t othersBefore = 0;
        for (const auto& entry : before) {
            if (entry.rfind(name + "=", 0) != 0 && !entry.empty()) {
                ++othersBefore;
            }
        }
        if (others != othersBefore) {
            failures |= othersChanged;
        }
        return failures;
    });
    EXPECT_EQ(status, 0) << "the child reported failure bits " << status;
}

// What the caller of a set-user-ID service chose at exec goes before the service does
// anything: ignored and blocked signals, a lowered soft limit, a closed standard input and
// a descriptor left open. A hard limit that is too low is refused with a sentence naming it.
TEST(ProcessHardening, WhatTheCallerLeftAtExecIsUndone) {
    enum : int {
        reported = 1,
        stillIgnored = 2,
        stillBlocked = 4,
        softLimitKept = 8,
        descriptorKept = 16,
        standardInputClosed = 32,
    };
    const int status = inChild([] {
        ::signal(SIGXFSZ, SIG_IGN);
        ::signal(SIGUSR1, SIG_IGN);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
        struct rlimit size {};
        ::getrlimit(RLIMIT_FSIZE, &size);
        size.rlim_cur = 1;
        ::setrlimit(RLIMIT_FSIZE, &size);
        ::dup2(STDERR_FILENO, 50);
        ::close(STDIN_FILENO);

        int failures = resetInheritedProcessState() ? reported : 0;
        for (int signal : {SIGXFSZ, SIGUSR1}) {
            struct sigaction now {};
            if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) {
                failures |= stillIgnored;
            }
        }
        sigset_t mask;
        ::sigprocmask(SIG_SETMASK, nullptr, &mask);
        if (sigismember(&mask, SIGTERM)) {
            failures |= stillBlocked;
        }
        ::getrlimit(RLIMIT_FSIZE, &size);
        if (size.rlim_cur != size.rlim_max) {
            failures |= softLimitKept;
        }
        if (::fcntl(50, F_GETFD) != -1) {
            failures |= descriptorKept;
        }
        if (::fcntl(STDIN_FILENO, F_GETFD) == -1) {
            failures |= standardInputClosed;
        }
        return failures;
    });
    EXPECT_EQ(status, 0) << "failures (bits): " << status;

    const int refused = inChild([] {
        const struct rlimit tiny = {1, 1};
        ::setrlimit(RLIMIT_FSIZE, &tiny);
        const auto sentence = resetInheritedProcessState();
        return sentence && sentence->find("file size limit (ulimit -f) of 1 bytes") !=
                               std::string::npos
                   ? 0
                   : 1;
    });
    EXPECT_EQ(refused, 0) << "a hard file size limit of one byte was not refused by name";
}

TEST(ProcessHardening, FailureLinesNameTheStepAndTheReason) {
    using Step = HardeningFailure::Step;
    struct Row {
        Step step;
        int error;
        std::string expected;
    };
    const std::string tail = ", so it stops rather than hold credentials.";
    const Row rows[] = {
        {Step::secretMemory, 0, "Quorvane could not start its secret-memory allocator" + tail},
        {Step::coreDumps, EPERM,
         "Quorvane could not turn off core dumps of its process (" +
             std::string(std::strerror(EPERM)) + ")" + tail},
        {Step::dumpable, EINVAL,
         "Quorvane could not shield its memory from other processes (" +
             std::string(std::strerror(EINVAL)) + ")" + tail},
    };
    for (const auto& row : rows) {
        const std::string line = HardeningFailure{row.step, row.error}.message();
        EXPECT_EQ(line, row.expected);
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
    EXPECT_EQ(hardeningFailureExitStatus, 70);
}

}  // namespace process_hardening_tests
}  // namespace quorvane::platform
