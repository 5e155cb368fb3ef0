#include "QuorvanePlatform/Files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Support/TemporaryDirectory.hpp"

namespace quorvane::platform::files {
namespace {

using quorvane::testing::TemporaryDirectory;

std::string contents(const Path& path) {
    return toString(readFile(path));
}

TEST(FilesTest, CreatesMissingDirectoriesWithTheModeWhateverTheUmask) {
    TemporaryDirectory temp;
    mode_t previous = ::umask(0);
    createDirectories(temp / "a/b/c", 0700);
    ::umask(previous);
    EXPECT_EQ(fileMode(temp / "a"), 0700u);
    EXPECT_EQ(fileMode(temp / "a/b/c"), 0700u);

    ::chmod((temp / "a/b/c").c_str(), 0755);
    createDirectories(temp / "a/b/c", 0700);
    EXPECT_EQ(fileMode(temp / "a/b/c"), 0755u) << "an existing directory keeps its mode";
    createDirectories(temp / "a/b/c", 0700, true);
    EXPECT_EQ(fileMode(temp / "a/b/c"), 0700u) << "unless the caller enforces it";
}

TEST(FilesTest, CreatingADirectoryOverAFileFails) {
    TemporaryDirectory temp;
    atomicReplace(temp / "plain", asBytes("x"));
    EXPECT_THROW(createDirectories(temp / "plain", 0700), FileError);
}

TEST(FilesTest, ReadingAMissingFileSaysNotFound) {
    TemporaryDirectory temp;
    try {
        readFile(temp / "absent");
        FAIL();
    } catch (const FileError& error) {
        EXPECT_TRUE(error.isNotFound());
        EXPECT_NE(std::string(error.what()).find("absent"), std::string::npos);
    }
}

TEST(FilesTest, AtomicReplaceCreatesNewFilesWithTheirModeAndKeepsAReplacedFilesMode) {
    TemporaryDirectory temp;
    auto path = temp / "doc.json";
    mode_t previous = ::umask(0);
    atomicReplace(path, asBytes("first"));
    ::umask(previous);
    EXPECT_EQ(contents(path), "first");
    EXPECT_EQ(fileMode(path), 0600u) << "exactly the new-file mode, not the umask's";

    ::chmod(path.c_str(), 0644);
    atomicReplace(path, asBytes("second"), {.temporaryName = "doc-1.tmp"});
    EXPECT_EQ(contents(path), "second");
    EXPECT_EQ(fileMode(path), 0644u);
    EXPECT_FALSE(files::exists(temp / "doc-1.tmp"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);
}

TEST(FilesTest, AtomicReplaceRefusesAnExistingTemporaryName) {
    TemporaryDirectory temp;
    atomicReplace(temp / "busy.tmp", asBytes("someone else's"));
    EXPECT_THROW(atomicReplace(temp / "doc", asBytes("x"), {.temporaryName = "busy.tmp"}),
                 FileError);
    EXPECT_EQ(contents(temp / "busy.tmp"), "someone else's");
    EXPECT_FALSE(files::exists(temp / "doc"));
}

constexpr ReplaceStep allSteps[] = {
    ReplaceStep::createTemporary, ReplaceStep::write, ReplaceStep::copyMode,
    ReplaceStep::syncFile,        ReplaceStep::close, ReplaceStep::rename,
    ReplaceStep::syncDirectory,
};

TEST(FilesTest, AFailingStepLeavesTheOldFileWholeAndNoTemporaryBehind) {
    for (ReplaceStep failing : allSteps) {
        SCOPED_TRACE(static_cast<int>(failing));
        TemporaryDirectory temp;
        auto path = temp / "doc";
        atomicReplace(path, asBytes("old content"));
        setReplaceFaultHook([failing](ReplaceStep step) { return step != failing; });
        EXPECT_THROW(atomicReplace(path, asBytes("new content")), FileError);
        setReplaceFaultHook(nullptr);
        // Once the rename went through only the directory flush is in doubt.
        EXPECT_EQ(contents(path),
                  failing == ReplaceStep::syncDirectory ? "new content" : "old content");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);
    }
}

TEST(FilesTest, ACrashAtAnyStepLeavesEitherTheOldOrTheNewFileWhole) {
    for (ReplaceStep crashing : allSteps) {
        SCOPED_TRACE(static_cast<int>(crashing));
        TemporaryDirectory temp;
        auto path = temp / "doc";
        std::string oldContent(10000, 'o');
        std::string newContent(20000, 'n');
        atomicReplace(path, asBytes(oldContent));
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setReplaceFaultHook([crashing](ReplaceStep step) {
                if (step == crashing) {
                    ::_exit(0);
                }
                return true;
            });
            atomicReplace(path, asBytes(newContent));
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::string now = contents(path);
        EXPECT_TRUE(now == oldContent || now == newContent);
        EXPECT_EQ(now == newContent, crashing == ReplaceStep::syncDirectory);
    }
}

TEST(FilesTest, AppendDurablyAppendsAndCreatesThePrivateFile) {
    TemporaryDirectory temp;
    auto path = temp / "log.jsonl";
    mode_t previous = ::umask(0);
    appendDurably(path, asBytes("one\n"));
    ::umask(previous);
    appendDurably(path, asBytes("two\n"));
    EXPECT_EQ(contents(path), "one\ntwo\n");
    EXPECT_EQ(fileMode(path), 0600u);
}

TEST(FilesTest, FileLocksExcludeEachOtherWithinOneProcess) {
    TemporaryDirectory temp;
    auto lockPath = temp / "x.lock";
    std::atomic<bool> acquired{false};
    std::thread other;
    {
        FileLock held(lockPath);
        EXPECT_EQ(fileMode(lockPath), 0600u);
        other = std::thread([&] {
            FileLock second(lockPath);
            acquired = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(acquired.load());
    }
    other.join();
    EXPECT_TRUE(acquired.load());
}

TEST(FilesTest, FileLocksSerialiseReadModifyWriteAcrossProcesses) {
    TemporaryDirectory temp;
    auto counter = temp / "counter";
    atomicReplace(counter, asBytes("0"));
    constexpr int perProcess = 100;
    pid_t children[2];
    for (pid_t& child : children) {
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0; i < perProcess; ++i) {
                FileLock lock(temp / "counter.lock");
                int value = std::stoi(contents(counter));
                atomicReplace(counter, asBytes(std::to_string(value + 1)));
            }
            ::_exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(contents(counter), std::to_string(2 * perProcess));
}

}  // namespace
}  // namespace quorvane::platform::files
