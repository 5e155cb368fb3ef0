#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane::platform {

struct SpawnOptions {
    // The child leads a session of its own, with no controlling terminal.
    bool newSession = false;
    // Standard input, output and error are /dev/null rather than this process's, so the
    // child holds none of its pipes or terminal.
    bool detachStandardStreams = false;
    // With detachStandardStreams: the child's standard error is this descriptor instead
    // (the write end of a pipe the caller reads the child's sentences from).
    int standardError = -1;
};

// Starts `executable` with `arguments` after its own path and exactly `environment`
// ("NAME=value" entries, nothing inherited), through posix_spawn: no shell ever reads
// an argument. Returns the child's pid; throws std::system_error when it cannot start.
pid_t spawnProcess(const std::filesystem::path& executable,
                   const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, const SpawnOptions& options = {});

// Waits for the child to end and reaps it: its exit status, or absent when a signal
// ended it or it is not a child of this process.
std::optional<int> waitForChild(pid_t pid);

// --- Starting one identified program ---------------------------------------------------

// A program file held open by its descriptor, so that the file that is identified, read
// and finally started is one and the same, whatever is renamed over its path meanwhile.
// Move-only; the descriptor is closed when it goes and is inherited by no child except,
// for a script, the one started from it.
class ProgramFile {
  public:
    // What fstat says of the open file.
    struct Status {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        // As the system gives them; a capture refuses values that do not fit its fields.
        std::int64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        bool isRegular = false;
        friend bool operator==(const Status&, const Status&) = default;
    };

    // Opens `path` read-only, without following a final symbolic link (so the path must
    // already be resolved) and without waiting on a pipe or device that has no writer.
    // Throws FileError: isNotFound for a missing file, ELOOP for a link.
    static ProgramFile open(const std::filesystem::path& path);

    ProgramFile(const ProgramFile&) = delete;
    ProgramFile& operator=(const ProgramFile&) = delete;
    ProgramFile(ProgramFile&& other) noexcept;
    ProgramFile& operator=(ProgramFile&& other) noexcept;
    ~ProgramFile();

    int descriptor() const noexcept { return fd_; }
    const std::filesystem::path& path() const noexcept { return path_; }

    // fstat of the descriptor. Throws FileError.
    Status status() const;
    // Reads at most `buffer.size()` bytes at the current offset; 0 at end of file.
    // Throws FileError.
    std::size_t read(std::span<std::uint8_t> buffer) const;
    // Whether the file starts with "#!", read at offset 0 without moving the offset: a
    // script, which the kernel hands to its interpreter.
    bool isScript() const;

  private:
    ProgramFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

// The complete environment of one child: one "NAME=value" entry per name, each in a
// secure buffer of its own (SecureBytes), wiped when it is replaced or blanked and when
// the environment goes. Values may be credentials, so no entry ever exists as an
// ordinary string; only the names do. Move-only.
class ChildEnvironment {
  public:
    ChildEnvironment() = default;
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;
    ChildEnvironment(ChildEnvironment&&) noexcept = default;
    ChildEnvironment& operator=(ChildEnvironment&&) noexcept = default;

    // Sets `name` to `value`, replacing (and wiping) an entry of that name. Throws
    // std::invalid_argument for an empty name, a name holding "=" or NUL, or a value
    // holding NUL: no such entry can reach a child intact.
    void set(std::string_view name, std::string_view value);
    // Overwrites the value of `name` with the empty text, wiping the old entry; nothing
    // when there is no such entry.
    void blank(std::string_view name);

    bool contains(std::string_view name) const;
    // The value of `name`; the view is valid until the next change of the environment.
    std::optional<std::string_view> value(std::string_view name) const;
    // The names, in ascending byte order.
    std::vector<std::string> names() const;
    std::size_t size() const noexcept { return entries_.size(); }

    // Calls `body` with a null-terminated array of pointers to the entries, valid only
    // during the call; the array itself is not kept.
    template <class Body>
    decltype(auto) withEntries(Body&& body) const {
        std::vector<char*> pointers;
        pointers.reserve(entries_.size() + 1);
        for (const auto& [name, entry] : entries_) {
            pointers.push_back(const_cast<char*>(reinterpret_cast<const char*>(entry.data())));
        }
        pointers.push_back(nullptr);
        return std::forward<Body>(body)(pointers.data());
    }

  private:
    // Each buffer holds "NAME=value" and a terminating NUL.
    std::map<std::string, SecureBytes, std::less<>> entries_;
};

// How a child ended: its exit code, or the signal that ended it.
struct ChildEnding {
    bool bySignal = false;
    // The exit code (0 to 255) or the signal number.
    int number = 0;

    // The status a shell reports: the exit code, or 128 plus the signal number.
    int status() const noexcept { return bySignal ? 128 + number : number; }
    friend bool operator==(const ChildEnding&, const ChildEnding&) = default;
};

// Starts the open `program` itself, by its descriptor (execveat), never by a path, so
// the file that runs is the one that was opened, whatever is at its path by now. The
// child sees `argument0` as its own name, then `arguments`, exactly `environment`
// (nothing inherited) and `workingDirectory` as its current directory. It shares this
// process's standard input, output and error; every other descriptor of this process is
// closed in it, and it starts with the default signal actions and an empty signal mask.
// For a script the descriptor stays open in the child, where the interpreter reads the
// script through /dev/fd, and so does each of `inherited` (files the child is told to
// read as /dev/fd/N); all of them, and the program, are read from their beginning. No
// shell is involved. Returns the child's pid; throws std::system_error with the system's
// reason when the working directory cannot be entered or the program cannot be executed
// (the child is then already reaped).
pid_t spawnProgram(const ProgramFile& program, const std::string& argument0,
                   const std::vector<std::string>& arguments, const ChildEnvironment& environment,
                   const std::filesystem::path& workingDirectory,
                   const std::vector<int>& inherited = {});

// Waits for the child to end and reaps it. Throws std::system_error when `pid` is not a
// child of this process.
ChildEnding waitForChildEnding(pid_t pid);

}  // namespace quorvane::platform
