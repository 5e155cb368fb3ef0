#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>
#include <string>

#include "QuorvanePlatform/ProcessInfo.hpp"

namespace quorvane::platform {
namespace process_info_tests {

TEST(ProcessInfoTest, ReadsThisProcess) {
    const auto self = readProcess(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->pid, ::getpid());
    EXPECT_EQ(self->parentPID, ::getppid());
    EXPECT_EQ(self->executablePath, std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(self->workingDirectory, std::filesystem::current_path().string());

    // Started a little while ago: after 2000 and not in the future.
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    EXPECT_GT(self->startTimeMicroseconds, 946'684'800'000'000LL);
    EXPECT_LE(self->startTimeMicroseconds, now + 1'000'000);

    const auto again = readProcess(::getpid());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->startTimeMicroseconds, self->startTimeMicroseconds);
    EXPECT_EQ(again->parentPID, self->parentPID);
}

TEST(ProcessInfoTest, ReadsTheParent) {
    const auto parent = readProcess(::getppid());
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->pid, ::getppid());
    const auto self = readProcess(::getpid());
    ASSERT_TRUE(self);
    EXPECT_LE(parent->startTimeMicroseconds, self->startTimeMicroseconds);
}

TEST(ProcessInfoTest, ReadsAChildWhoseNameHoldsSpacesAndParentheses) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // The kernel keeps up to 15 bytes of the name; these would confuse a reader
        // that split the line at the first ')' or at spaces from the start.
        const char name[] = ") (x) 1 2 3";
        const int comm = ::open("/proc/self/comm", O_WRONLY);
        if (comm >= 0) {
            // A failed rename shows as the name the test then reads back.
            if (::write(comm, name, sizeof name - 1) < 0) {
            }
            ::close(comm);
        }
        // A failed write shows as the parent's failed read.
        if (::write(ready[1], "r", 1) < 0) {
        }
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    std::string comm;
    if (std::FILE* file = std::fopen(("/proc/" + std::to_string(child) + "/comm").c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, file) != nullptr) {
            comm = line;
        }
        std::fclose(file);
    }
    const auto snapshot = readProcess(child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(comm, ") (x) 1 2 3\n");
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->pid, child);
    EXPECT_EQ(snapshot->parentPID, ::getpid());
    EXPECT_EQ(snapshot->executablePath, std::filesystem::read_symlink("/proc/self/exe").string());
    const auto self = readProcess(::getpid());
    ASSERT_TRUE(self);
    EXPECT_GE(snapshot->startTimeMicroseconds, self->startTimeMicroseconds);
}

// A child that has ended reads as ended while it waits to be reaped, a running one does not,
// and once reaped it is absent.
TEST(ProcessInfoTest, AnEndedChildReadsAsEndedUntilReapedThenIsAbsent) {
    const auto running = readProcess(::getpid());
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->ended);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(0);
    }
    siginfo_t info{};
    // Waits for its end without reaping it.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    const auto ended = readProcess(child);
    ASSERT_TRUE(ended) << "an unreaped child is still there";
    EXPECT_TRUE(ended->ended);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(readProcess(child));
}

TEST(ProcessInfoTest, ImpossiblePIDsAreAbsent) {
    EXPECT_FALSE(readProcess(0));
    EXPECT_FALSE(readProcess(-1));
    EXPECT_FALSE(readProcess(INT_MAX));
}

// A process that hides its executable is told of by the name it gives itself, which is its
// own to choose: on one line, without what would turn the text around, and short.
TEST(ProcessInfoTest, AHidingProcessIsToldOfByItsOwnNameShownPlainAndShort) {
    struct Case {
        std::string name;
        std::string told;
    };
    const std::vector<Case> cases = {
        {"quorvane",
         "process 42, which hides its executable and calls itself \u201cquorvane\u201d"},
        {"", "process 42, which hides its executable"},
        {"a\nb\u202Ec", "process 42, which hides its executable and calls itself \u201ca bc\u201d"},
        {std::string(100, 'q'), "process 42, which hides its executable and calls itself \u201c" +
                                    std::string(64, 'q') + "\u2026\u201d"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hidingProcessDescribed(42, c.name), c.told) << c.name;
    }
}

// The users this process runs as, as its status says.
TEST(ProcessInfoTest, ReadsTheUsersAProcessRunsAs) {
    const auto users = processUsers(::getpid());
    ASSERT_TRUE(users);
    EXPECT_EQ(users->real, ::getuid());
    EXPECT_EQ(users->effective, ::geteuid());
    EXPECT_FALSE(processUsers(0));
    EXPECT_FALSE(processUsers(INT_MAX));
}

// A helper leaves the processor its starter runs on when it may use another, and stays
// where it is when it may not.
TEST(ProcessInfoTest, AHelperIsKeptOffTheStartersProcessor) {
    cpu_set_t original;
    CPU_ZERO(&original);
    ASSERT_EQ(::pthread_getaffinity_np(::pthread_self(), sizeof original, &original), 0);
    std::vector<int> usable;
    for (int cpu = 0; cpu < CPU_SETSIZE && usable.size() < 2; ++cpu) {
        if (CPU_ISSET(cpu, &original)) {
            usable.push_back(cpu);
        }
    }
    if (usable.size() < 2) {
        GTEST_SKIP() << "this machine gives the test one processor";
    }
    const auto only = [](std::initializer_list<int> cpus) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int cpu : cpus) {
            CPU_SET(cpu, &set);
        }
        return set;
    };
    // The starter on the first processor; its helper may use both, then only the first.
    cpu_set_t first = only({usable[0]});
    ASSERT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof first, &first), 0);
    std::atomic<bool> done{false};
    std::thread helper([&done] {
        while (!done) {
            std::this_thread::yield();
        }
    });
    cpu_set_t both = only({usable[0], usable[1]});
    ASSERT_EQ(::pthread_setaffinity_np(helper.native_handle(), sizeof both, &both), 0);
    keepOffThisProcessor(helper);
    cpu_set_t kept;
    ASSERT_EQ(::pthread_getaffinity_np(helper.native_handle(), sizeof kept, &kept), 0);
    EXPECT_FALSE(CPU_ISSET(usable[0], &kept));
    EXPECT_TRUE(CPU_ISSET(usable[1], &kept));

    ASSERT_EQ(::pthread_setaffinity_np(helper.native_handle(), sizeof first, &first), 0);
    keepOffThisProcessor(helper);
    ASSERT_EQ(::pthread_getaffinity_np(helper.native_handle(), sizeof kept, &kept), 0);
    EXPECT_TRUE(CPU_ISSET(usable[0], &kept));
    EXPECT_EQ(CPU_COUNT(&kept), 1);

    done = true;
    helper.join();
    std::thread ended;
    keepOffThisProcessor(ended);  // no thread: nothing to do
    ASSERT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof original, &original), 0);
}

}  // namespace process_info_tests
}  // namespace quorvane::platform
