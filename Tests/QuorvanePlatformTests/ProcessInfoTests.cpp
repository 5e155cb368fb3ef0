#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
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

TEST(ProcessInfoTest, AReapedChildIsAbsent) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(readProcess(child));
}

TEST(ProcessInfoTest, ImpossiblePIDsAreAbsent) {
    EXPECT_FALSE(readProcess(0));
    EXPECT_FALSE(readProcess(-1));
    EXPECT_FALSE(readProcess(INT_MAX));
}

}  // namespace process_info_tests
}  // namespace quorvane::platform
