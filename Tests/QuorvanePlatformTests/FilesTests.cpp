#include "QuorvanePlatform/Files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "QuorvanePlatform/ProcessInfo.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/CrashingWriter.hpp"
#include "Support/LockCrowd.hpp"
#include "Support/ProcessHoldingLock.hpp"

namespace quorvane::platform::files {
namespace files_tests {

using quorvane::testing::Helper;
using quorvane::testing::holdCrowdedDescriptors;
using quorvane::testing::startChild;
using quorvane::testing::takeAndLeave;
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

// Bytes that differ from one position to the next, so a piece read to the wrong place or
// twice shows.
std::string patterned(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
    }
    return text;
}

// The bytes read, and the room after them readable (a read past the mapping would end the
// process) and still zero.
void expectReadWithRoom(const PageBuffer& read, const std::string& expected, std::size_t room) {
    ASSERT_EQ(read.size(), expected.size());
    EXPECT_TRUE(toString(read.bytes()) == expected) << "the bytes differ";
    ASSERT_GE(read.capacity(), read.size() + room);
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < room; ++i) {
        nonZero += read.data()[read.size() + i] != 0 ? 1 : 0;
    }
    EXPECT_EQ(nonZero, 0u);
}

// Sizes that put the file's end, or the end of the room after it, on either side of a 4 KiB
// page or a 2 MiB huge page, where the buffer's mapping ends or changes kind.
TEST(FilesTest, ReadingWithRoomReadsEveryByteWhereverTheFileEnds) {
    TemporaryDirectory temp;
    constexpr std::size_t room = 64;
    constexpr std::size_t page = 4096;
    constexpr std::size_t huge = std::size_t{2} << 20;
    const std::size_t sizes[] = {0,    1,        page - room - 1,       page - room, page - 1,
                                 page, page + 1, huge - room - 1,       huge - room, huge - 1,
                                 huge, huge + 1, 2 * huge + page - room};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string text = patterned(size);
        atomicReplace(temp / "file", asBytes(text));
        expectReadWithRoom(readFileLeavingRoom(temp / "file", room, size), text, room);
        expectReadWithRoom(readFileLeavingRoom(temp / "file", 0, size), text, 0);
    }
}

// The size the file gives before its read is only a first guess: a file that says less
// than it holds (a system file that says it is empty) is read to its end through several
// larger buffers, and one that holds less (a system file that gives its size as a page)
// ends where its bytes do; one that grows past the bound while it is read is refused.
TEST(FilesTest, ReadingWithRoomReadsAFileThatIsNotTheSizeItSaid) {
    for (const char* system : {"/proc/self/cmdline", "/proc/self/maps",
                               "/sys/devices/system/cpu/online"}) {
        SCOPED_TRACE(system);
        struct stat info {};
        if (::stat(system, &info) != 0) {
            continue;
        }
        const std::string expected = contents(system);
        ASSERT_FALSE(expected.empty());
        ASSERT_NE(static_cast<std::size_t>(info.st_size), expected.size());
        if (std::string_view(system) != "/proc/self/maps") {
            expectReadWithRoom(readFileLeavingRoom(system, 64, 1 << 20), expected, 64);
        }
        // Sized as empty, it holds more than the bound: the read stops and refuses it.
        try {
            (void)readFileLeavingRoom(system, 64, expected.size() / 2);
            ADD_FAILURE() << "read past its bound";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), EFBIG) << error.what();
        }
    }
}

// What is planted under a file's name in place of a regular file (a named pipe nobody
// writes, a directory, a device, a socket, a link, a sparse file of gigabytes) is refused
// at once by every read by name and by a lock, with a sentence naming the file and what it
// is; nothing waits for a writer, and the oversized file is never read.
TEST(FilesTest, NothingPlantedUnderAFilesNameStallsItsReaders) {
    TemporaryDirectory temp;
    ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(temp / "folder");
    atomicReplace(temp / "real", asBytes("{}"));
    std::filesystem::create_symlink(temp / "real", temp / "link");
    {
        ScopedDescriptor sparse(::open((temp / "sparse").c_str(), O_WRONLY | O_CREAT, 0600));
        ASSERT_EQ(::ftruncate(sparse.get(), off_t{2} << 30), 0);
    }
    const bool device = ::mknod((temp / "device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    struct Case {
        const char* name;
        int code;
        const char* said;
    };
    std::vector<Case> cases = {
        {"pipe", EINVAL, "it is a named pipe, not a regular file"},
        {"folder", EINVAL, "it is a directory, not a regular file"},
        {"link", ELOOP, "it is a symbolic link"},
        {"sparse", EFBIG, "it is larger than the 1048576 bytes"},
    };
    if (device) {
        cases.push_back({"device", EINVAL, "it is a device, not a regular file"});
    }
    const auto directory = Directory::openPrivate(temp.path(), false);
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> readers = {
        {"readRegularFile", [&](const std::string& name) { (void)readRegularFile(temp / name, 1 << 20); }},
        {"readFileLeavingRoom",
         [&](const std::string& name) { (void)readFileLeavingRoom(temp / name, 64, 1 << 20); }},
        {"Directory::readFile",
         [&](const std::string& name) { (void)directory.readFile(name, 1 << 20); }},
    };
    for (const auto& c : cases) {
        for (const auto& [reader, read] : readers) {
            SCOPED_TRACE(std::string(c.name) + " by " + reader);
            const auto began = std::chrono::steady_clock::now();
            try {
                read(c.name);
                ADD_FAILURE() << "read";
            } catch (const FileError& error) {
                EXPECT_EQ(error.code(), c.code) << error.what();
                EXPECT_TRUE(std::string(error.what()).find(c.said) != std::string::npos)
                    << error.what();
                EXPECT_TRUE(std::string(error.what()).find(std::string("\"") + c.name + "\"") !=
                            std::string::npos)
                    << "names the file: " << error.what();
            }
            EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
        }
    }
    // A lock file, and the files opened for writing by name, refuse the same kinds; a
    // pipe opened for writing would otherwise wait for a reader.
    for (const char* name : {"pipe", "folder", "link", "device"}) {
        if (std::string_view(name) == "device" && !device) {
            continue;
        }
        SCOPED_TRACE(name);
        EXPECT_THROW(FileLock(temp / name, 0600), FileError);
        EXPECT_THROW(FileLock(directory, name, 0600), FileError);
        EXPECT_THROW((void)openRegularFile(temp / name, O_WRONLY | O_APPEND | O_CREAT, 0600,
                                           "Appending to"),
                     FileError);
        EXPECT_THROW(appendDurably(temp / name, asBytes("line\n")), FileError);
    }
    // readFile by path follows a link, as its callers' installed files may be linked, but
    // never waits on a pipe either.
    EXPECT_EQ(contents(temp / "link"), "{}");
    EXPECT_THROW((void)readFile(temp / "pipe"), FileError);
    EXPECT_EQ(fileMode(temp / "real"), 0600u) << "the regular file is left as it was";
    ScopedDescriptor opened(openRegularFile(temp / "real", O_RDONLY, 0, "Reading the file"));
    EXPECT_EQ(::fcntl(opened.get(), F_GETFL) & O_NONBLOCK, 0) << "it blocks as usual";
}

// A lock another process holds: a wait that runs out names that process, as the system
// lists it; a watched wait is told when it begins and ends, and ends early when its
// watcher says why; a lock taken at once is never watched.
TEST(FilesTest, AWaitForAHeldLockNamesItsHolderAndEndsWhenItsWatcherSays) {
    TemporaryDirectory temp;
    const Path lockFile = temp / "held.lock";
    quorvane::testing::ProcessHoldingLock holder(lockFile);
    const auto named = lockHolder(lockFile);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->pid, holder.pid());
    EXPECT_EQ(named->described(),
              "process " + std::to_string(holder.pid()) + " (QuorvanePlatformTests)");
    try {
        FileLock lock(lockFile, 0600, std::chrono::milliseconds(50));
        ADD_FAILURE() << "locked";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), ETIMEDOUT);
        EXPECT_TRUE(std::string(error.what()).find(named->described() + " kept the lock") !=
                    std::string::npos)
            << error.what();
    }

    struct Watcher final : LockWaitWatcher {
        int begun = 0;
        int ended = 0;
        int asked = 0;
        std::optional<std::string> refusal;
        std::optional<std::string> begins(const Path&) override {
            ++begun;
            return refusal;
        }
        std::optional<std::string> stops() override {
            return ++asked >= 3 ? std::optional<std::string>("the call that waited for it ended")
                                : std::nullopt;
        }
        void ends() override { ++ended; }
    } watcher;
    {
        const WatchingLockWaits watching(watcher);
        const auto began = std::chrono::steady_clock::now();
        try {
            FileLock lock(lockFile, 0600, std::chrono::seconds(30));
            ADD_FAILURE() << "locked";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), ECANCELED);
            EXPECT_TRUE(std::string(error.what()).find(named->described() +
                                                       " holds the lock, and the call that "
                                                       "waited for it ended") != std::string::npos)
                << error.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
        EXPECT_EQ(watcher.begun, 1);
        EXPECT_EQ(watcher.ended, 1);

        watcher.refusal = "no more calls may wait";
        EXPECT_THROW(FileLock(lockFile, 0600, std::chrono::seconds(30)), FileError);
        EXPECT_EQ(watcher.begun, 2);
        EXPECT_EQ(watcher.ended, 2);

        ASSERT_TRUE(holder.release());
        const std::uint64_t taken = locksTakenOnThisThread();
        { FileLock free(lockFile, 0600); }
        EXPECT_EQ(locksTakenOnThisThread(), taken + 1);
        EXPECT_EQ(watcher.begun, 2) << "a lock taken at once is not watched";
    }
    EXPECT_FALSE(lockHolder(lockFile)) << "nobody holds it now";
}

// A user and group no process of the machine runs as.
constexpr uid_t kNobodysUser = 3999999999u;

// A lock or a lease held by a process that took it, or by the child it left it to when it
// ended (the child shares the descriptor): what is told names the one that holds it now,
// or, to a reader that cannot see whose descriptors hold it, says that the one that took
// it has ended. A lease on a file makes opening it fail at once, named as a lease.
TEST(FilesTest, ALockOrALeaseIsNamedByTheProcessThatHoldsItNow) {
    enum class Hold { lock, lease };
    struct Case {
        const char* what;
        Hold hold;
        // The one that took it starts a child that keeps it, and ends.
        bool leavesIt;
        // Read by a process of another user, which cannot read the holders' descriptors.
        bool readsAsAnother;
    };
    const std::vector<Case> cases = {
        {"a lock its taker holds", Hold::lock, false, false},
        {"a lock its taker left to its child as it ended", Hold::lock, true, false},
        {"the same, read where the child's descriptors cannot be", Hold::lock, true, true},
        {"the same lock kept by its taker, read so", Hold::lock, false, true},
        {"a lease its taker holds", Hold::lease, false, false},
        {"a lease its taker left to its child as it ended", Hold::lease, true, false},
    };
    const bool root = ::geteuid() == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.readsAsAnother && !root) {
            continue;
        }
        TemporaryDirectory temp;
        ::chmod(temp.path().c_str(), 0755);
        const Path file = temp / (c.hold == Hold::lock ? "metadata.lock" : "metadata.json");
        atomicReplace(file, asBytes("{}"));
        ::chmod(file.c_str(), 0644);
        if (c.readsAsAnother) {
            // Owned by a user no process runs as: a reader that cannot see whose descriptors
            // hold the lock also names the file owner's processes that hide what they run,
            // and root's include any set-user-ID program running beside the test (a sudo
            // of another test's).
            ASSERT_EQ(::chown(file.c_str(), kNobodysUser, kNobodysUser), 0);
        }
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t taker = ::fork();
        ASSERT_GE(taker, 0);
        if (taker == 0) {
            ::close(ready[0]);
            // The lease's holder is told of an open that breaks it: it keeps the lease.
            ::signal(SIGIO, SIG_IGN);
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            const bool held = fd >= 0 && (c.hold == Hold::lock ? ::flock(fd, LOCK_EX) == 0
                                                               : ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0);
            pid_t keeper = 0;
            if (held && c.leavesIt) {
                keeper = ::fork();
                if (keeper == 0) {
                    for (;;) {
                        ::pause();
                    }
                }
            }
            const pid_t told[2] = {held ? ::getpid() : 0, keeper};
            if (::write(ready[1], told, sizeof told) != static_cast<ssize_t>(sizeof told) ||
                c.leavesIt) {
                ::_exit(0);
            }
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        pid_t told[2] = {0, 0};
        ASSERT_EQ(::read(ready[0], told, sizeof told), static_cast<ssize_t>(sizeof told));
        ::close(ready[0]);
        ASSERT_EQ(told[0], taker) << "the child took nothing";
        const pid_t keeper = told[1];
        if (c.leavesIt) {
            int status = 0;
            ASSERT_EQ(::waitpid(taker, &status, 0), taker);
        }
        const pid_t holder = c.leavesIt ? keeper : taker;

        // What a reader is told: of the lock, who holds it; of the lease, the refusal to
        // open the file. As another user, read in a child of that user's.
        const auto told_ = [&] {
            if (c.hold == Hold::lock) {
                const auto named = lockHolder(file);
                return named ? named->described() : std::string("nobody");
            }
            try {
                (void)readRegularFile(file, 1 << 20);
                return std::string("read");
            } catch (const FileError& error) {
                return std::string(error.what());
            }
        };
        std::string reads;
        if (c.readsAsAnother) {
            int out[2];
            ASSERT_EQ(::pipe(out), 0);
            const pid_t reader = ::fork();
            ASSERT_GE(reader, 0);
            if (reader == 0) {
                ::close(out[0]);
                if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
                    ::_exit(1);
                }
                const std::string text = told_();
                const bool written =
                    ::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
                ::_exit(written ? 0 : 1);
            }
            ::close(out[1]);
            char buffer[512];
            ssize_t got = 0;
            while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) {
                reads.append(buffer, static_cast<std::size_t>(got));
            }
            ::close(out[0]);
            int status = 0;
            EXPECT_EQ(::waitpid(reader, &status, 0), reader);
        } else {
            reads = told_();
        }

        const std::string named = "process " + std::to_string(holder) + " (QuorvanePlatformTests)";
        if (c.readsAsAnother && c.leavesIt) {
            EXPECT_EQ(reads, "a process that inherited the lock from process " +
                                 std::to_string(taker) + " (which has ended)");
        } else if (c.readsAsAnother) {
            // Its executable is not this reader's to read: named by the name the kernel keeps.
            EXPECT_EQ(reads.rfind("process " + std::to_string(holder) + " (QuorvanePlatfor", 0), 0u)
                << reads;
        } else if (c.hold == Hold::lock) {
            EXPECT_EQ(reads, named);
        } else {
            EXPECT_EQ(reads, "Reading the file failed for \"metadata.json\": " + named +
                                 " holds a lease on it, which keeps every other process from "
                                 "opening it");
        }

        ::kill(holder, SIGKILL);
        if (!c.leavesIt) {
            int status = 0;
            EXPECT_EQ(::waitpid(taker, &status, 0), taker);
        }
        // The keeper is not this process's child: it is gone once the system says it ended.
        for (int look = 0; look < 500 && c.leavesIt; ++look) {
            const auto left = readProcess(holder);
            if (!left || left->ended) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

// The one who holds a lock is looked for within the wait, for a fraction of a second whatever
// the system holds: with another process holding 16,000 descriptors of a file that carries
// 1,000 locks, a wait of 8 seconds for a lock whose taker has ended is refused within 10,
// naming the process that holds it now and the wait that ran.
TEST(FilesTest, AHeldLocksHolderIsNamedWithinTheWaitWhateverOtherProcessesHold) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "raising the descriptor limit to 16,000 takes root";
    }
    TemporaryDirectory temp;
    const Path lockFile = temp / "metadata.lock";
    atomicReplace(lockFile, asBytes(""));
    const Path crowded = temp / "crowded";
    atomicReplace(crowded, asBytes(std::string(4096, 'x')));

    Helper crowd;
    ASSERT_GT(startChild(crowd, 0, [&] { return holdCrowdedDescriptors(crowded); }), 0);
    Helper taker;
    Helper keeper;
    keeper.pid = startChild(taker, 0, [&] { return takeAndLeave(lockFile, false); });
    ASSERT_GT(keeper.pid, 0);
    taker.end();

    const auto began = std::chrono::steady_clock::now();
    try {
        FileLock lock(lockFile, 0600, std::chrono::seconds(8));
        ADD_FAILURE() << "locked";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), ETIMEDOUT);
        EXPECT_NE(std::string(error.what())
                      .find("process " + std::to_string(keeper.pid) +
                            " (QuorvanePlatformTests) kept the lock for longer than the 8 "
                            "seconds this operation waits"),
                  std::string::npos)
            << error.what();
    }
    const auto took = std::chrono::steady_clock::now() - began;
    std::cout << "[          ] refused after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms"
              << std::endl;
    EXPECT_LT(took, std::chrono::seconds(10));
    // The search alone, however long it may take, stops at its time.
    const auto searched = std::chrono::steady_clock::now();
    EXPECT_TRUE(lockHolder(lockFile, std::chrono::milliseconds(50)).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - searched, std::chrono::seconds(1));
}

// A process that hides its executable (it made itself undumpable, as Quorvane's own windows
// do) is named as one that does, with the name it gives itself: where it keeps the lock it
// took, and where it may be the one a process that has ended left the lock to.
TEST(FilesTest, AProcessThatHidesItsExecutableIsNamedAsOneThatDoes) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the processes run as another user, which only root may start";
    }
    const uid_t user = 65534;
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "kept by the one that took it" : "left to a child as it ended");
        TemporaryDirectory temp;
        ::chmod(temp.path().c_str(), 0755);
        const Path lockFile = temp / "metadata.lock";
        atomicReplace(lockFile, asBytes(""));
        ASSERT_EQ(::chown(lockFile.c_str(), user, user), 0);
        Helper first;
        Helper keeper;
        pid_t holder = 0;
        if (taken) {
            holder = startChild(first, user, [&] {
                ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
                ::prctl(PR_SET_NAME, "quorvane", 0, 0, 0);
                const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
                return fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? ::getpid() : pid_t{0};
            });
        } else {
            holder = startChild(first, user, [&] { return takeAndLeave(lockFile, true); });
            keeper.pid = holder;
        }
        ASSERT_GT(holder, 0);
        const pid_t tookIt = first.pid;
        if (!taken) {
            first.end();
        }
        // Read as the owner reads it: a process of the same user, without root's powers.
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t reader = ::fork();
        if (reader == 0) {
            ::close(out[0]);
            if (::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0) {
                ::_exit(1);
            }
            const auto named = lockHolder(lockFile);
            const std::string text = named ? named->described() : "nobody";
            const bool written =
                ::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
            ::_exit(written ? 0 : 1);
        }
        ::close(out[1]);
        std::string reads;
        char buffer[512];
        for (ssize_t got = 0; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
            reads.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(out[0]);
        int status = 0;
        ::waitpid(reader, &status, 0);
        if (taken) {
            EXPECT_EQ(reads, "process " + std::to_string(holder) +
                                 ", which hides its executable and calls itself \u201cquorvane\u201d");
        } else {
            EXPECT_EQ(reads, "a process that inherited the lock from process " +
                                 std::to_string(tookIt) + " (which has ended); it may be process " +
                                 std::to_string(holder) +
                                 " (\u201cquorvane\u201d), which hides its executable, as "
                                 "Quorvane's own windows do");
        }
    }
}

// Refused where readFile is refused, with the same error: a missing file, and a directory,
// which opens but whose read the system refuses.
TEST(FilesTest, ReadingWithRoomFailsAsReadingDoes) {
    TemporaryDirectory temp;
    std::filesystem::create_directory(temp / "directory");
    for (const char* name : {"absent", "directory"}) {
        SCOPED_TRACE(name);
        std::optional<FileError> plain;
        try {
            (void)readFile(temp / name);
        } catch (const FileError& error) {
            plain = error;
        }
        ASSERT_TRUE(plain);
        try {
            (void)readFileLeavingRoom(temp / name, 64, 1 << 20);
            ADD_FAILURE() << "read";
        } catch (const FileError& error) {
            EXPECT_STREQ(error.what(), plain->what());
            EXPECT_EQ(error.code(), plain->code());
            EXPECT_EQ(error.isNotFound(), plain->isNotFound());
        }
    }
}

TEST(FilesTest, APageBufferIsZeroedAndMovesItsPagesWithIt) {
    for (const std::size_t capacity : {std::size_t{1}, std::size_t{5} << 20}) {
        SCOPED_TRACE(capacity);
        PageBuffer buffer(capacity);
        ASSERT_EQ(buffer.capacity(), capacity);
        EXPECT_EQ(buffer.size(), 0u);
        EXPECT_EQ(buffer.data()[0], 0);
        EXPECT_EQ(buffer.data()[capacity - 1], 0);
        buffer.data()[capacity - 1] = 7;
        buffer.setSize(capacity + 1);
        EXPECT_EQ(buffer.size(), capacity) << "never past the capacity";

        PageBuffer moved(std::move(buffer));
        EXPECT_EQ(buffer.data(), nullptr);  // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(buffer.capacity(), 0u);
        ASSERT_EQ(moved.size(), capacity);
        EXPECT_EQ(moved.bytes().back(), 7);
        PageBuffer assigned(16);
        assigned = std::move(moved);
        EXPECT_EQ(assigned.bytes().back(), 7);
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
        quorvane::testing::writeKilledAt(crashing,
                                         [&] { atomicReplace(path, asBytes(newContent)); });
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

std::set<std::string> entries(const Path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(FilesTest, OnlyAFailedDirectoryFlushAfterTheRenameSaysTheNewFileIsInPlace) {
    for (ReplaceStep failing : allSteps) {
        SCOPED_TRACE(static_cast<int>(failing));
        TemporaryDirectory temp;
        auto path = temp / "doc";
        atomicReplace(path, asBytes("old content"));
        setReplaceFaultHook([failing](ReplaceStep step) { return step != failing; });
        try {
            atomicReplace(path, asBytes("new content"));
            ADD_FAILURE() << "the failing step went unreported";
        } catch (const FileError& error) {
            const bool afterRename = failing == ReplaceStep::syncDirectory;
            EXPECT_EQ(error.isInPlace(), afterRename);
            EXPECT_EQ(contains(error.what(),
                               "the new file is in place but may not survive a "
                               "power loss"),
                      afterRename)
                << error.what();
            EXPECT_FALSE(contains(error.what(), "nothing was saved")) << error.what();
            EXPECT_TRUE(contains(error.what(), "\"doc\"")) << error.what();
        }
        setReplaceFaultHook(nullptr);
    }
}

TEST(FilesTest, ForcedModeTightensAReplacedFileWhateverItsModeWas) {
    TemporaryDirectory temp;
    auto path = temp / "key";
    atomicReplace(path, asBytes("one"));
    ::chmod(path.c_str(), 0644);
    atomicReplace(path, asBytes("two"),
                  {.temporaryName = {}, .newFileMode = 0600, .forcedMode = 0600});
    EXPECT_EQ(contents(path), "two");
    EXPECT_EQ(fileMode(path), 0600u);
}

// A writer killed between creating its temporary and renaming it.
void crashBeforeRename(const Path& path, const ReplaceOptions& options) {
    quorvane::testing::writeKilledAt(
        ReplaceStep::rename, [&] { atomicReplace(path, asBytes("never renamed"), options); });
}

TEST(FilesTest, TheNextWriteRemovesTheTemporaryOfAWriterKilledBeforeItsRename) {
    TemporaryDirectory temp;
    auto path = temp / "metadata.json";
    atomicReplace(path, asBytes("first"));
    atomicReplace(temp / "metadata.lock", asBytes(""));
    atomicReplace(temp / "other-1.tmp", asBytes("someone else's"));
    crashBeforeRename(path, {.temporaryName = "metadata-crashed.tmp"});
    ASSERT_TRUE(files::exists(temp / "metadata-crashed.tmp")) << "the crash left its temporary";
    EXPECT_EQ(contents(path), "first");

    atomicReplace(path, asBytes("second"),
                  {.temporaryName = "metadata-next.tmp",
                   .newFileMode = 0600,
                   .forcedMode = std::nullopt,
                   .staleTemporaryPrefix = "metadata-",
                   .staleTemporarySuffix = ".tmp"});
    EXPECT_EQ(contents(path), "second");
    EXPECT_EQ(entries(temp.path()),
              (std::set<std::string>{"metadata.json", "metadata.lock", "other-1.tmp"}));
}

TEST(FilesTest, RemovingStaleTemporariesTakesOnlyNamesWithThePrefixAndSuffix) {
    TemporaryDirectory temp;
    struct Case {
        const char* name;
        bool stale;
    };
    const Case cases[] = {
        {"metadata-3f2a.tmp", true},       {"metadata-.tmp", true},
        {"metadata.json", false},          {"metadata.lock", false},
        {"metadata-3f2a.tmp.keep", false}, {"xmetadata-3f2a.tmp", false},
        {"other-3f2a.tmp", false},
    };
    for (const auto& c : cases) {
        atomicReplace(temp / c.name, asBytes(c.name));
    }
    EXPECT_EQ(removeStaleTemporaries(temp.path(), "metadata-"), 2u);
    for (const auto& c : cases) {
        EXPECT_EQ(files::exists(temp / c.name), !c.stale) << c.name;
    }
    EXPECT_EQ(removeStaleTemporaries(temp.path(), "metadata-"), 0u);
    EXPECT_THROW(removeStaleTemporaries(temp.path(), ""), FileError)
        << "an empty prefix would sweep every file ending in the suffix";
    EXPECT_TRUE(files::exists(temp / "other-3f2a.tmp"));
}

TEST(FilesTest, RemoveDurablyRemovesAndSaysWhetherAnythingWasThere) {
    TemporaryDirectory temp;
    atomicReplace(temp / "gone", asBytes("x"));
    EXPECT_TRUE(removeDurably(temp / "gone"));
    EXPECT_FALSE(files::exists(temp / "gone"));
    EXPECT_FALSE(removeDurably(temp / "gone"));
    EXPECT_FALSE(removeDurably(temp / "no-such-directory" / "gone"));
}

TEST(FilesTest, PrivateDirectoriesAreTightenedAndLinksAndOtherKindsRefused) {
    TemporaryDirectory temp;
    ::mkdir((temp / "loose").c_str(), 0755);
    ::chmod((temp / "loose").c_str(), 0755);
    {
        auto directory = Directory::openPrivate(temp / "loose", false);
        EXPECT_EQ(fileMode(temp / "loose"), 0700u);
        ::mkdir((temp / "loose" / "child").c_str(), 0777);
        ::chmod((temp / "loose" / "child").c_str(), 0777);
        directory.openPrivateChild("child", false);
        EXPECT_EQ(fileMode(temp / "loose" / "child"), 0700u);
        directory.openPrivateChild("made", true);
        EXPECT_EQ(fileMode(temp / "loose" / "made"), 0700u);
    }
    std::filesystem::create_directory_symlink(temp / "loose", temp / "link");
    atomicReplace(temp / "plain", asBytes("x"));

    struct Case {
        const char* name;
        std::function<void()> open;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"linked root", [&] { Directory::openPrivate(temp / "link", false); }, ELOOP,
         "symbolic link"},
        {"linked root, created", [&] { Directory::openPrivate(temp / "link", true); }, ELOOP,
         "symbolic link"},
        {"linked child",
         [&] { Directory::openPrivate(temp.path(), false).openPrivateChild("link", true); }, ELOOP,
         "symbolic link"},
        {"a file", [&] { Directory::openPrivate(temp / "plain", false); }, ENOTDIR,
         "not a directory"},
        {"missing", [&] { Directory::openPrivate(temp / "missing", false); }, ENOENT, "missing"},
        {"a path as a child name",
         [&] { Directory::openPrivate(temp.path(), false).openPrivateChild("loose/child", false); },
         EINVAL, "single entry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.open();
            ADD_FAILURE() << "opened";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), c.code) << error.what();
            EXPECT_EQ(error.isNotFound(), c.code == ENOENT);
            EXPECT_TRUE(contains(error.what(), c.says)) << error.what();
        }
    }
    EXPECT_FALSE(files::exists(temp / "missing")) << "opening without create makes nothing";
}

TEST(FilesTest, APrivateDirectoryOfAnotherUserIsRefusedAndLeftAsItWas) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a directory to another user";
    }
    TemporaryDirectory temp;
    auto foreign = temp / "foreign";
    ::mkdir(foreign.c_str(), 0755);
    ::chmod(foreign.c_str(), 0755);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    for (bool create : {false, true}) {
        try {
            Directory::openPrivate(foreign, create);
            ADD_FAILURE() << "opened";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), EPERM);
            EXPECT_TRUE(contains(error.what(), "belongs to another user (uid 65534)"))
                << error.what();
        }
    }
    EXPECT_EQ(fileMode(foreign), 0755u) << "another user's directory is not changed";
}

TEST(FilesTest, ReadingAPrivateFileChecksItOnTheOpenedDescriptor) {
    TemporaryDirectory temp;
    auto directory = Directory::openPrivate(temp.path(), false);
    atomicReplace(temp / "ten", asBytes("0123456789"));
    EXPECT_EQ(toString(directory.readFile("ten", 10)), "0123456789");
    EXPECT_EQ(toString(directory.readFile("ten", 1u << 20)), "0123456789");
    std::filesystem::create_symlink(temp / "ten", temp / "link");
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::size_t largest;
        int code;
    };
    const Case cases[] = {
        {"ten", 9, EFBIG},        {"link", 100, ELOOP},
        {"fifo", 100, EINVAL},  // and the open does not wait for a writer
        {"missing", 100, ENOENT}, {"../ten", 100, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            directory.readFile(c.name, c.largest);
            ADD_FAILURE() << "read";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), c.code) << error.what();
            EXPECT_FALSE(contains(error.what(), "0123456789")) << "no content in errors";
        }
    }
}

TEST(FilesTest, DirectoryWritesGoThroughItsDescriptor) {
    TemporaryDirectory temp;
    auto directory = Directory::openPrivate(temp / "kept", true);
    // Whatever is renamed onto the path afterwards, writes land in the directory
    // that was opened and checked.
    std::filesystem::rename(temp / "kept", temp / "moved");
    std::filesystem::create_directory(temp / "kept");
    directory.replaceFile("item", asBytes("value"),
                          {.temporaryName = {}, .newFileMode = 0600, .forcedMode = 0600});
    EXPECT_EQ(contents(temp / "moved" / "item"), "value");
    EXPECT_FALSE(files::exists(temp / "kept" / "item"));
    EXPECT_TRUE(directory.contains("item"));
    EXPECT_TRUE(directory.removeFile("item"));
    EXPECT_FALSE(directory.removeFile("item"));
    EXPECT_TRUE(entries(temp / "moved").empty());
}

TEST(FilesTest, AForkedChildThatExitsDoesNotReleaseItsParentsLock) {
    TemporaryDirectory temp;
    auto lockPath = temp / "x.lock";
    std::optional<FileLock> held(std::in_place, lockPath);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        held.reset();  // the child tears down its inherited copy, then exits
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    try {
        FileLock second(lockPath, 0600, std::chrono::milliseconds(100));
        ADD_FAILURE() << "the child's exit released the parent's lock";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), ETIMEDOUT) << error.what();
    }
    held.reset();
    EXPECT_NO_THROW(FileLock(lockPath, 0600, std::chrono::milliseconds(100)))
        << "the parent's own release ends the lock";
}

TEST(FilesTest, ALockWaitEndsAtItsDeadlineWithAClearError) {
    TemporaryDirectory temp;
    auto directory = Directory::openPrivate(temp.path(), false);
    FileLock held(temp / "x.lock");
    const std::function<void()> waits[] = {
        [&] { FileLock(temp / "x.lock", 0600, std::chrono::milliseconds(300)); },
        [&] { FileLock(directory, "x.lock", 0600, std::chrono::milliseconds(300)); },
    };
    for (const auto& wait : waits) {
        auto started = std::chrono::steady_clock::now();
        try {
            wait();
            ADD_FAILURE() << "acquired a held lock";
        } catch (const FileError& error) {
            auto waited = std::chrono::steady_clock::now() - started;
            EXPECT_EQ(error.code(), ETIMEDOUT);
            EXPECT_FALSE(error.isNotFound());
            EXPECT_TRUE(contains(error.what(), "\"x.lock\"")) << error.what();
            EXPECT_TRUE(contains(error.what(), "longer than the 300 milliseconds")) << error.what();
            EXPECT_GE(waited, std::chrono::milliseconds(300));
            EXPECT_LT(waited, std::chrono::seconds(5));
        }
    }
}

TEST(FilesTest, ALockFileThatIsALinkIsRefused) {
    TemporaryDirectory temp;
    atomicReplace(temp / "target", asBytes("not a lock"));
    ::chmod((temp / "target").c_str(), 0644);
    std::filesystem::create_symlink(temp / "target", temp / "x.lock");
    EXPECT_THROW(FileLock(temp / "x.lock", 0600, std::chrono::milliseconds(100)), FileError);
    EXPECT_EQ(fileMode(temp / "target"), 0644u)
        << "the link's target is neither locked nor changed";
}

}  // namespace files_tests
}  // namespace quorvane::platform::files
