/*
 * Children are started in two ways. One hands a path to posix_spawn; the other forks and executes
 * an already open program file by its descriptor, with an environment kept in secure buffers. In
 * the second way the parent prepares its strings and pointer arrays before the fork, and a
 * close-on-exec pipe tells it whether the exec worked: end of file means success, an errno value
 * means failure. A started child stays unreaped until the caller passes its pid to one of the two
 * wait functions.
 */
#include "QuorvanePlatform/ChildProcess.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "QuorvanePlatform/Files.hpp"

namespace quorvane::platform {

namespace {

// Frees the spawn attributes and file actions however the start ends.
struct SpawnSetup {
    posix_spawnattr_t attributes{};
    posix_spawn_file_actions_t actions{};
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The pointers borrow the strings' own buffers, so `texts` must outlive the result and must not be
// changed or resized while it is in use. The null pointer at the end is how exec finds the end of
// the array.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

pid_t spawnProcess(const std::filesystem::path& executable,
                   const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, const SpawnOptions& options) {
    SpawnSetup setup;
    short flags = 0;
    if (options.newSession) {
        flags |= POSIX_SPAWN_SETSID;
    }
    // The child starts with the default signal actions and an empty signal mask, whatever
    // this process blocked or ignored.
    sigset_t all;
    // An exec resets caught signals by itself but leaves ignored ones ignored, so the full set is
    // named here.
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    flags |= POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // The signal sets stored above take effect only through their flag bits, so the flags are
    // written last, once they are all collected.
    posix_spawnattr_setflags(&setup.attributes, flags);
    if (options.detachStandardStreams) {
        posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
        // File actions run in the order they were added, so descriptors 0 and 1 are already
        // /dev/null when this copy is made. The caller keeps its own descriptor and has to close
        // it.
        if (options.standardError >= 0) {
            posix_spawn_file_actions_adddup2(&setup.actions, options.standardError, 2);
        } else {
            posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
        }
    }

    std::vector<std::string> argv;
    argv.push_back(executable.string());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // A copy, because posix_spawn takes pointers to mutable characters and the caller's strings
    // are const.
    std::vector<std::string> envp = environment;
    auto argumentPointers = pointersTo(argv);
    auto environmentPointers = pointersTo(envp);

    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes,
                                    argumentPointers.data(), environmentPointers.data());
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (error != 0) {
        throw std::system_error(error, std::generic_category(),
                                "Starting " + executable.filename().string());
    }
    return pid;
}

std::optional<int> waitForChild(pid_t pid) {
    int status = 0;
    pid_t ended = 0;
    do {
        ended = ::waitpid(pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    // A failed wait and an ending by signal both come back as absent; the caller cannot tell them
    // apart here. waitForChildEnding keeps the two cases separate.
    if (ended != pid || !WIFEXITED(status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

// --- ProgramFile ------------------------------------------------------------------------

namespace {

// The message names only the last component of the path, not its directories. ENOENT alone marks
// the error as a missing file.
[[noreturn]] void failOn(const std::string& operation, const std::filesystem::path& path,
                         int error) {
    throw FileError(operation + " failed for \"" + path.filename().string() +
                        "\": " + std::strerror(error),
                    error, error == ENOENT);
}

}  // namespace

ProgramFile ProgramFile::open(const std::filesystem::path& path) {
    int fd = -1;
    do {
        // O_NOCTTY keeps a terminal opened by mistake from becoming this process's controlling
        // terminal.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        failOn("Opening", path, errno);
    }
    // Reads of a regular file never wait anyway; the flag only kept the open itself from
    // waiting on a pipe.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return ProgramFile(fd, path);
}

// The source is left with -1, which the destructor skips, so the descriptor is closed exactly
// once.
ProgramFile::ProgramFile(ProgramFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

ProgramFile& ProgramFile::operator=(ProgramFile&& other) noexcept {
    // Without this test a self-assignment would close the very descriptor it is meant to keep.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

ProgramFile::~ProgramFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

ProgramFile::Status ProgramFile::status() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        failOn("Reading the status", path_, errno);
    }
    Status status;
    status.device = static_cast<std::uint64_t>(info.st_dev);
    status.inode = static_cast<std::uint64_t>(info.st_ino);
    status.size = static_cast<std::int64_t>(info.st_size);
    status.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    status.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    // open() does not reject directories or pipes, so a caller that needs a regular file has to
    // look at this field.
    status.isRegular = S_ISREG(info.st_mode);
    return status;
}

// One successful read is enough, even a short one, so a caller that wants the whole file must
// repeat until 0. An empty buffer also yields 0, which looks the same as end of file. The offset
// moves although the method is const.
std::size_t ProgramFile::read(std::span<std::uint8_t> buffer) const {
    for (;;) {
        const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) {
            failOn("Reading", path_, errno);
        }
    }
}

bool ProgramFile::isScript() const {
    char start[2] = {};
    ssize_t count = 0;
    do {
        count = ::pread(fd_, start, sizeof start, 0);
    } while (count < 0 && errno == EINTR);
    // A file shorter than two bytes, or one that cannot be read, counts as no script.
    return count == 2 && start[0] == '#' && start[1] == '!';
}

// --- ChildEnvironment -------------------------------------------------------------------

void ChildEnvironment::set(std::string_view name, std::string_view value) {
    // A "=" in the name would shift the split: name "A=B" with value "c" would reach the child as
    // A holding "B=c". In the value it does no harm, because the first "=" after the name ends the
    // name.
    if (name.empty() || name.find('=') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos || value.find('\0') != std::string_view::npos) {
        throw std::invalid_argument("An environment entry cannot hold that name or value.");
    }
    // Room for the name, "=", the value and the NUL: "PATH" and "/bin" take 4 + 1 + 4 + 1 = 10
    // bytes, with "=" at index 4, the value from 5 and the NUL at 9.
    SecureBytes entry(name.size() + 1 + value.size() + 1);
    std::uint8_t* out = entry.data();
    std::memcpy(out, name.data(), name.size());
    out[name.size()] = '=';
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!value.empty()) {
        std::memcpy(out + name.size() + 1, value.data(), value.size());
    }
    // The buffer came zero-filled, so the last byte is already the terminating NUL.
    if (auto found = entries_.find(name); found != entries_.end()) {
        // The move assignment frees the old buffer only now, after the new entry is complete. So
        // `value` may be a view into the entry being replaced, and a failed allocation leaves the
        // old entry in place.
        found->second = std::move(entry);
    } else {
        entries_.emplace(std::string(name), std::move(entry));
    }
}

void ChildEnvironment::blank(std::string_view name) {
    // The test keeps set() from adding a name that was not there. A blanked name stays in the
    // environment as "NAME=" rather than disappearing.
    if (contains(name)) {
        set(name, {});
    }
}

bool ChildEnvironment::contains(std::string_view name) const {
    return entries_.find(name) != entries_.end();
}

std::optional<std::string_view> ChildEnvironment::value(std::string_view name) const {
    const auto found = entries_.find(name);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    const SecureBytes& entry = found->second;
    // Skips the name and "=": for "PATH=/bin" the offset is 5, and the 10-byte buffer less 5 and
    // less the NUL leaves 4 characters.
    const std::size_t offset = found->first.size() + 1;
    return std::string_view(reinterpret_cast<const char*>(entry.data()) + offset,
                            entry.size() - offset - 1);
}

std::vector<std::string> ChildEnvironment::names() const {
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const auto& [name, entry] : entries_) {
        names.push_back(name);
    }
    return names;
}

// --- Starting the program ---------------------------------------------------------------

namespace {

// Everything below runs in the forked child, between fork and exec: only calls that are
// safe there (no allocation, no locks), and every failure goes back through `report`.
[[noreturn]] void failInChild(int report) {
    // Saved first, since the writes below can change errno.
    const int error = errno;
    const char* bytes = reinterpret_cast<const char*>(&error);
    std::size_t written = 0;
    while (written < sizeof error) {
        const ssize_t count = ::write(report, bytes + written, sizeof error - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // If the report cannot be written there is nobody left to tell, so the child just exits.
        if (count <= 0) {
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    ::_exit(127);
}

// Marks every descriptor from 3 up close-on-exec, so that the child inherits only its
// three standard streams (and, for a script, the program's own descriptor).
void closeOthersOnExec() {
    // The descriptors are marked, not closed: the program and the report pipe must keep working
    // until the exec itself.
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    struct rlimit limit {};
    rlim_t highest = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < highest) {
        highest = limit.rlim_cur;
    }
    // Used when the system call fails. With a soft limit of 1024 this marks 3 to 1023; numbers
    // that are not open just make fcntl fail, which is ignored.
    for (rlim_t fd = 3; fd < highest; ++fd) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
}

[[noreturn]] void execInChild(int program, bool keepProgramOpen, const int* inherited,
                              std::size_t inheritedCount, char* const* argv, char* const* envp,
                              const char* directory, int report) {
    // The actions are reset before the mask is emptied, so a signal let through by the new mask
    // cannot run one of the parent's handlers in the child.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        // The system does not let the actions of these two be changed.
        if (signal != SIGKILL && signal != SIGSTOP) {
            ::sigaction(signal, &defaults, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(directory) != 0) {
        failInChild(report);
    }
    closeOthersOnExec();
    // Has to follow closeOthersOnExec, which marked this descriptor too; in the other order the
    // script would be closed before its interpreter could read it.
    if (keepProgramOpen && ::fcntl(program, F_SETFD, 0) != 0) {
        failInChild(report);
    }
    for (std::size_t index = 0; index < inheritedCount; ++index) {
        // A number that is not an open descriptor fails here, so the start fails instead of the
        // program running without its file.
        if (::fcntl(inherited[index], F_SETFD, 0) != 0) {
            failInChild(report);
        }
    }
    ::syscall(SYS_execveat, program, "", argv, envp, AT_EMPTY_PATH);
    // Reached only when execveat fails, because a successful exec does not return.
    failInChild(report);
}

}  // namespace

pid_t spawnProgram(const ProgramFile& program, const std::string& argument0,
                   const std::vector<std::string>& arguments, const ChildEnvironment& environment,
                   const std::filesystem::path& workingDirectory,
                   const std::vector<int>& inherited) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> words;
    words.reserve(arguments.size() + 1);
    words.push_back(argument0);
    words.insert(words.end(), arguments.begin(), arguments.end());
    // `words` must not change from here on, since argv points into its strings.
    auto argv = pointersTo(words);
    const std::string directory = workingDirectory.string();
    // The kernel hands a script to its interpreter as /dev/fd/N, which must then still be
    // open; a binary keeps no descriptor of its own file.
    const bool keepProgramOpen = program.isScript();
    // Reading a file to identify it leaves its offset at the end, and Perl reads a
    // /dev/fd/N script from the descriptor's own offset rather than reopening it.
    ::lseek(program.descriptor(), 0, SEEK_SET);
    // The offset belongs to the open file, which parent and child share across the fork, so
    // rewinding here also serves the child. The caller's own position in these files moves as
    // well.
    for (const int descriptor : inherited) {
        ::lseek(descriptor, 0, SEEK_SET);
    }

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "Starting the command");
    }
    // The fork happens inside the callback because the entry array exists only during that call.
    // The child never returns from it: execInChild ends in an exec or an exit.
    const pid_t pid = environment.withEntries([&](char* const* envp) {
        const pid_t forked = ::fork();
        if (forked == 0) {
            execInChild(program.descriptor(), keepProgramOpen, inherited.data(),
                        inherited.size(), argv.data(), envp, directory.c_str(), report[1]);
        }
        return forked;
    });
    // Kept before close can overwrite errno. The parent's write end must go before the read below,
    // which would otherwise never see end of file.
    const int forkError = errno;
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        throw std::system_error(forkError, std::generic_category(), "Starting the command");
    }
    // The report's write end closes at the exec: nothing read means the program runs.
    int childError = 0;
    std::size_t received = 0;
    auto* bytes = reinterpret_cast<char*>(&childError);
    while (received < sizeof childError) {
        const ssize_t count = ::read(report[0], bytes + received, sizeof childError - received);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        received += static_cast<std::size_t>(count);
    }
    ::close(report[0]);
    // Any byte at all means the child failed before running the program. It is reaped here because
    // the caller gets an exception and no pid to wait for. A report cut short cannot be decoded
    // and becomes EIO.
    if (received > 0) {
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
        throw std::system_error(received == sizeof childError ? childError : EIO,
                                std::generic_category(), "Starting the command");
    }
    return pid;
}

ChildEnding waitForChildEnding(pid_t pid) {
    // Only one child is waited for, never "any child" or a process group.
    if (pid <= 0) {
        throw std::system_error(ECHILD, std::generic_category(), "Waiting for the command");
    }
    int status = 0;
    pid_t ended = 0;
    do {
        ended = ::waitpid(pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    if (ended < 0) {
        throw std::system_error(errno, std::generic_category(), "Waiting for the command");
    }
    // waitpid was given no options, so it reports only children that have ended, not stopped ones;
    // what was not ended by a signal has exited. Signal 15 gives {true, 15}, whose status() is
    // 143, and exit code 3 gives {false, 3}.
    if (WIFSIGNALED(status)) {
        return {true, WTERMSIG(status)};
    }
    return {false, WEXITSTATUS(status)};
}

}  // namespace quorvane::platform
