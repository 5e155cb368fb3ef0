#include "QuorvanePlatform/ChildProcess.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "QuorvanePlatform/Files.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::platform {
namespace child_process_tests {

TEST(ChildProcessTest, TheChildGetsExactlyTheGivenEnvironment) {
    // HOME is set in this process; the child sees only X.
    const pid_t child = spawnProcess(
        "/bin/sh", {"-c", "test \"$X\" = 'a b' && test -z \"$HOME\" && exit 3"}, {"X=a b"});
    EXPECT_EQ(waitForChild(child), 3);
}

TEST(ChildProcessTest, ADetachedChildLeadsItsOwnSession) {
    // The session leader's session id is its own pid.
    const pid_t child = spawnProcess(
        "/bin/sh", {"-c", "test \"$(ps -o sid= -p $$ | tr -d ' ')\" = \"$$\" || exit 9"},
        {"PATH=/usr/bin:/bin"}, SpawnOptions{true, true});
    EXPECT_EQ(waitForChild(child), 0);
    EXPECT_FALSE(waitForChild(child));
}

TEST(ChildProcessTest, AMissingExecutableThrows) {
    EXPECT_THROW(spawnProcess("/nonexistent/quorvane-tool", {}, {}), std::system_error);
}

// --- One identified program, started by its descriptor ----------------------------------

void writeProgram(const std::filesystem::path& path, const std::string& text, mode_t mode = 0700) {
    files::atomicReplace(path, asBytes(text));
    ::chmod(path.c_str(), mode);
}

ChildEnvironment environmentOf(const std::vector<std::pair<std::string, std::string>>& entries) {
    ChildEnvironment environment;
    for (const auto& [name, value] : entries) {
        environment.set(name, value);
    }
    return environment;
}

int run(const ProgramFile& program, const std::vector<std::string>& arguments,
        const ChildEnvironment& environment, const std::filesystem::path& directory) {
    return waitForChildEnding(
               spawnProgram(program, program.path().string(), arguments, environment, directory))
        .status();
}

TEST(ProgramFileTest, TheFileThatWasOpenedRunsWhateverIsRenamedOverItsPath) {
    testing::TemporaryDirectory directory;
    const auto path = directory / "tool";
    writeProgram(path, "#!/bin/sh\nexit 5\n");
    const ProgramFile opened = ProgramFile::open(path);
    writeProgram(path, "#!/bin/sh\nexit 6\n");
    EXPECT_EQ(run(opened, {}, ChildEnvironment(), directory.path()), 5);
    EXPECT_EQ(run(ProgramFile::open(path), {}, ChildEnvironment(), directory.path()), 6);

    // A binary program too: the shell itself, opened by its resolved path.
    const ProgramFile shell = ProgramFile::open(std::filesystem::canonical("/bin/sh"));
    EXPECT_FALSE(shell.isScript());
    EXPECT_TRUE(opened.isScript());
    EXPECT_EQ(run(shell, {"-c", "exit 9"}, ChildEnvironment(), directory.path()), 9);
}

// A file handed to the child keeps its descriptor there and is read from its beginning,
// however far this process read it; another open file of this process is closed there.
TEST(ProgramFileTest, AnInheritedFileIsOpenInTheChildFromItsBeginning) {
    testing::TemporaryDirectory directory;
    writeProgram(directory / "script", "first line\nsecond line\n", 0600);
    const ProgramFile script = ProgramFile::open(directory / "script");
    const ProgramFile other = ProgramFile::open(directory / "script");
    std::uint8_t buffer[64];
    while (script.read(buffer) > 0) {
    }
    const ProgramFile shell = ProgramFile::open(std::filesystem::canonical("/bin/sh"));
    const std::string inherited = std::to_string(script.descriptor());
    const std::string closed = std::to_string(other.descriptor());
    // The shell's builtin read takes the line from the descriptor's own offset.
    const std::string check = "read line <&" + inherited + " && [ \"$line\" = 'first line' ] && "
                              "[ ! -e /dev/fd/" + closed + " ] || exit 4";
    EXPECT_EQ(waitForChildEnding(spawnProgram(shell, "sh", {"-c", check}, ChildEnvironment(),
                                              directory.path(), {script.descriptor()}))
                  .status(),
              0);
    EXPECT_EQ(waitForChildEnding(spawnProgram(shell, "sh", {"-c", check}, ChildEnvironment(),
                                              directory.path()))
                  .status(),
              4);
}

TEST(ProgramFileTest, TheChildGetsItsArgumentsEnvironmentDirectoryAndNothingElse) {
    testing::TemporaryDirectory directory;
    std::filesystem::create_directories(directory / "work");
    // A descriptor this process would let a child inherit, on a number the shell never
    // takes for itself.
    const int opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int inheritable = ::fcntl(opened, F_DUPFD, 150);
    ::close(opened);
    ASSERT_GE(inheritable, 150);
    const auto path = directory / "check";
    writeProgram(path,
                 "#!/bin/sh\n"
                 "test \"$#\" = 2 && test \"$1\" = 'a b' && test \"$2\" = '$HOME' || exit 11\n"
                 "test \"$(pwd)\" = \"$WANTED\" || exit 12\n"
                 "test \"$EMPTY\" = '' && test \"${EMPTY+set}\" = set || exit 13\n"
                 "test -z \"$HOME\" && test -z \"$QUORVANE_NOT_GIVEN\" || exit 14\n"
                 "test ! -e /dev/fd/" +
                     std::to_string(inheritable) +
                     " || exit 15\n"
                     "exit 0\n");
    ::setenv("QUORVANE_NOT_GIVEN", "x", 1);
    const auto environment = environmentOf(
        {{"WANTED", (directory / "work").string()}, {"EMPTY", ""}, {"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run(ProgramFile::open(path), {"a b", "$HOME"}, environment, directory / "work"), 0);
    ::unsetenv("QUORVANE_NOT_GIVEN");
    ::close(inheritable);
}

TEST(ProgramFileTest, ExitCodesAndSignalsReadAsAShellReportsThem) {
    testing::TemporaryDirectory directory;
    const ProgramFile shell = ProgramFile::open(std::filesystem::canonical("/bin/sh"));
    struct Case {
        const char* script;
        ChildEnding ending;
    };
    const Case cases[] = {
        {"exit 0", {false, 0}},
        {"exit 3", {false, 3}},
        {"exit 255", {false, 255}},
        {"kill -9 $$", {true, 9}},
        {"kill -15 $$", {true, 15}},
    };
    for (const auto& c : cases) {
        const auto ending = waitForChildEnding(
            spawnProgram(shell, "sh", {"-c", c.script}, ChildEnvironment(), directory.path()));
        EXPECT_EQ(ending, c.ending) << c.script;
    }
    EXPECT_EQ((ChildEnding{true, 9}).status(), 137);
    EXPECT_EQ((ChildEnding{true, 15}).status(), 143);
    EXPECT_EQ((ChildEnding{false, 3}).status(), 3);
}

TEST(ProgramFileTest, WhatCannotStartThrowsTheSystemsReasonAndLeavesNoChild) {
    testing::TemporaryDirectory directory;
    writeProgram(directory / "garbage", "\x01\x02 not a program format\n");
    writeProgram(directory / "plain", "#!/bin/sh\nexit 0\n", 0600);
    writeProgram(directory / "fine", "#!/bin/sh\nexit 0\n");
    struct Case {
        const char* name;
        std::filesystem::path directory;
        int error;
    };
    const Case cases[] = {
        {"garbage", directory.path(), ENOEXEC},
        {"plain", directory.path(), EACCES},
        {"fine", directory / "absent", ENOENT},
    };
    for (const auto& c : cases) {
        const ProgramFile program = ProgramFile::open(directory / c.name);
        try {
            spawnProgram(program, c.name, {}, ChildEnvironment(), c.directory);
            ADD_FAILURE() << c.name << " started";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), c.error) << c.name;
        }
    }
    // Every child that failed was reaped: none is left to wait for.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_THROW(waitForChildEnding(-1), std::system_error);
}

TEST(ProgramFileTest, OpeningRefusesALinkAndNeverWaitsOnAPipe) {
    testing::TemporaryDirectory directory;
    writeProgram(directory / "target", "#!/bin/sh\n");
    std::filesystem::create_symlink(directory / "target", directory / "link");
    ASSERT_EQ(::mkfifo((directory / "fifo").c_str(), 0600), 0);
    try {
        ProgramFile::open(directory / "link");
        ADD_FAILURE() << "a link was opened";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), ELOOP);
    }
    try {
        ProgramFile::open(directory / "absent");
        ADD_FAILURE() << "a missing file was opened";
    } catch (const FileError& error) {
        EXPECT_TRUE(error.isNotFound());
    }
    const ProgramFile fifo = ProgramFile::open(directory / "fifo");
    EXPECT_FALSE(fifo.status().isRegular);
    const ProgramFile target = ProgramFile::open(directory / "target");
    const auto status = target.status();
    EXPECT_TRUE(status.isRegular);
    EXPECT_EQ(status.size, 10);
    struct stat info {};
    ASSERT_EQ(::stat((directory / "target").c_str(), &info), 0);
    EXPECT_EQ(status.inode, info.st_ino);
    EXPECT_EQ(status.modifiedNanoseconds, info.st_mtim.tv_nsec);
}

TEST(ChildEnvironmentTest, EntriesAreSetReplacedBlankedAndRefusedWhenTheyCannotReachAChild) {
    ChildEnvironment environment;
    environment.set("PATH", "/usr/bin");
    environment.set("TOKEN", "first");
    environment.set("TOKEN", "second");
    environment.set("EMPTY", "");
    EXPECT_EQ(environment.names(), (std::vector<std::string>{"EMPTY", "PATH", "TOKEN"}));
    EXPECT_EQ(environment.value("TOKEN"), "second");
    EXPECT_EQ(environment.value("EMPTY"), "");
    EXPECT_FALSE(environment.value("HOME"));
    environment.blank("TOKEN");
    environment.blank("HOME");
    EXPECT_EQ(environment.value("TOKEN"), "");
    EXPECT_FALSE(environment.contains("HOME"));
    std::vector<std::string> entries;
    environment.withEntries([&](char* const* envp) {
        for (; *envp != nullptr; ++envp) {
            entries.emplace_back(*envp);
        }
    });
    EXPECT_EQ(entries, (std::vector<std::string>{"EMPTY=", "PATH=/usr/bin", "TOKEN="}));

    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"", "x"}, {"A=B", "x"}, {std::string("A\0B", 3), "x"}, {"A", std::string("x\0y", 3)}}) {
        EXPECT_THROW(environment.set(name, value), std::invalid_argument);
    }
    EXPECT_EQ(environment.size(), 3u);
}

}  // namespace child_process_tests
}  // namespace quorvane::platform

