#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "QuorvanePlatform/ProcessEnding.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"
#include "Support/TemporaryDirectory.hpp"

// Ending the owner's own processes the owner asked to end, and naming those that hide what
// they run: real children, read and signalled as the window reads and signals them.
namespace quorvane::platform {
namespace process_ending_tests {

using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

// A child that waits to be ended; with `ignoresTerm` it takes no notice of SIGTERM, with
// `hides` it makes itself undumpable first, as every Quorvane process does, under `user`.
pid_t waitingChild(bool ignoresTerm, bool hides = false, uid_t user = 0) {
    int ready[2];
    if (::pipe(ready) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        if (ignoresTerm) {
            ::signal(SIGTERM, SIG_IGN);
        }
        if (user != 0 && ::setresuid(user, user, user) != 0) {
            ::_exit(126);
        }
        if (hides) {
            ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        }
        if (::write(ready[1], "x", 1) != 1) {
            ::_exit(1);
        }
        ::close(ready[1]);
        for (;;) {
            ::pause();
        }
    }
    ::close(ready[1]);
    char byte = 0;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!started) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

ProcessToEnd named(pid_t process) {
    const auto snapshot = readProcess(process);
    return {process, snapshot ? snapshot->startTimeMicroseconds : 0};
}

// How the child ended once reaped: the signal that ended it, or -1.
int endingSignal(pid_t process) {
    int status = 0;
    if (::waitpid(process, &status, 0) != process || !WIFSIGNALED(status)) {
        return -1;
    }
    return WTERMSIG(status);
}

// Asked to end, a process that does end is not made to; one that ignores the request is made
// to end once its grace has passed; a pid whose start time is not the one named is left alone.
TEST(ProcessEnding, AsksEachToEndThenMakesThoseThatRunOnEndAndLeavesAnotherProcessAlone) {
    const pid_t polite = waitingChild(false);
    const pid_t stubborn = waitingChild(true);
    const pid_t other = waitingChild(true);
    ASSERT_GT(polite, 0);
    ASSERT_GT(stubborn, 0);
    ASSERT_GT(other, 0);
    ProcessToEnd reused = named(other);
    reused.startTimeMicroseconds -= 1'000'000;  // the process that had this pid before

    const auto began = std::chrono::steady_clock::now();
    const auto endings = endProcesses({named(polite), named(stubborn), reused}, 300ms, 5s);
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_EQ(endings.size(), 3u);
    EXPECT_EQ(endings[0], (ProcessEnding{polite, true, false}));
    EXPECT_EQ(endings[1], (ProcessEnding{stubborn, true, true}));
    EXPECT_EQ(endings[2], (ProcessEnding{other, true, false}))
        << "the process named by that pid no longer runs";
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(stillRuns(named(other))) << "a process not the one named was signalled";
    EXPECT_EQ(endingSignal(polite), SIGTERM);
    EXPECT_EQ(endingSignal(stubborn), SIGKILL);
    ::kill(other, SIGKILL);
    EXPECT_EQ(endingSignal(other), SIGKILL);
    EXPECT_FALSE(processRuns(other)) << "reaped";
    EXPECT_TRUE(processRuns(::getpid()));
    EXPECT_TRUE(endProcesses({named(::getpid())}, 10ms, 10ms) ==
                (std::vector<ProcessEnding>{{::getpid(), false, false}}))
        << "this process is never signalled";
}

// Read as a process of another user that may not look inside it: a process that hides its
// executable runs, and its command line is read; a program whose name the kernel cut at 15
// bytes is named by the program its command line names.
TEST(ProcessEnding, AProcessThatHidesWhatItRunsStillRunsAndIsNamedByItsProgram) {
    quorvane::testing::TemporaryDirectory folder;
    const auto program = folder.path() / "quorvane-broker-service";
    std::filesystem::copy_file("/bin/sleep", program);
    const pid_t service = ::fork();
    if (service == 0) {
        ::execl(program.c_str(), program.c_str(), "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(service, 0);
    const pid_t window = waitingChild(false, true, kNobody);
    ASSERT_GT(window, 0);
    // The kernel's name is the program's first 15 bytes from exec on, before its arguments.
    for (int tries = 0; tries < 5000; ++tries) {
        if (readProcess(service) && readProcess(service)->commandName == program.string()) {
            break;
        }
        ::usleep(1000);
    }

    int results[2];
    ASSERT_EQ(::pipe(results), 0);
    const pid_t reader = ::fork();
    if (reader == 0) {
        ::close(results[0]);
        char verdict = '0';
        if (::setresuid(kNobody, kNobody, kNobody) == 0) {
            const auto hidden = readProcess(window);
            const bool hides = hidden && !hidden->ended && hidden->executablePath.empty() &&
                               !hidden->commandLine.empty() && processRuns(window);
            const bool namedByProgram = executableName(service) == "quorvane-broker-service";
            verdict = hides ? (namedByProgram ? '3' : '1') : (namedByProgram ? '2' : '0');
        }
        ::_exit(::write(results[1], &verdict, 1) == 1 ? 0 : 1);
    }
    ::close(results[1]);
    char verdict = 0;
    if (::read(results[0], &verdict, 1) != 1) {
        verdict = 0;
    }
    ::close(results[0]);
    ::waitpid(reader, nullptr, 0);
    ::kill(service, SIGKILL);
    ::kill(window, SIGKILL);
    ::waitpid(service, nullptr, 0);
    ::waitpid(window, nullptr, 0);
    EXPECT_EQ(verdict, '3') << "1: hidden but misnamed; 2: named but not seen to run";
}

}  // namespace process_ending_tests
}  // namespace quorvane::platform
