#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvanePlatform/ChildProcess.hpp"

namespace quorvane {

// Which program a runtime delivery starts, pinned down so that a program (or the script
// its first argument names) that is replaced or edited after the owner approved it is
// never started with the delivered values: where the file really lives, which file it is,
// how large, when it last changed, and what its first 64 MiB hash to.
struct ExecutableIdentity {
    static constexpr std::uint64_t maximumHashedBytes = 67'108'864;
    static constexpr std::size_t hashChunkBytes = 1'048'576;
    // Searched when the environment has no PATH.
    static constexpr std::string_view defaultSearchPath = "/usr/bin:/bin:/usr/sbin:/sbin";

    struct File {
        // Absolute, every symbolic link resolved, "." and ".." removed.
        std::string realPath;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        // Seconds since 1970 times 10^9 plus the nanoseconds.
        std::int64_t modifiedNanoseconds = 0;
        // SHA-256 of the first min(size, 64 MiB) bytes, 64 lower-case hexadecimal digits.
        std::string sha256;

        // realPath, device, inode, size, modifiedNanoseconds (decimal), sha256.
        std::vector<std::string> canonicalFields() const;

        // The identity of the file at `path`, taken from one descriptor it opens. Throws
        // QuorvaneError::invalidInput "The command to run is not a regular file: " +
        // realPath when there is no regular file there, and the file system's error
        // (platform::FileError) when it cannot be opened or read.
        static File capture(const std::filesystem::path& path);

        friend bool operator==(const File&, const File&) = default;
    };

    // A file identified through the descriptor that stays open in it: what a start
    // executes, so the file that was hashed is the file that runs.
    struct Opened {
        File identity;
        platform::ProgramFile file;
        // False when the file's status changed while it was being hashed: someone is
        // writing to it, and the hash may describe neither the old nor the new contents.
        bool steady = true;
    };

    File executable;
    // The file the first argument names, when it names an existing non-directory.
    std::optional<File> script;

    // "executable" and the program's six fields, then "script" and the script's six
    // fields, or "script" and "none".
    std::vector<std::string> canonicalFields() const;

    // Identifies the resolved program and, by the script rule, the file its first
    // argument names: the first argument, when there is one, it is not empty and does not
    // begin with "-", taken relative to `workingDirectory`, when a non-directory exists
    // there (links followed). Every failure ends the capture.
    static ExecutableIdentity capture(const std::filesystem::path& executable,
                                      const std::vector<std::string>& arguments,
                                      const std::filesystem::path& workingDirectory);
    // The script part of that capture alone.
    static std::optional<File> captureScript(const std::vector<std::string>& arguments,
                                             const std::filesystem::path& workingDirectory);
    // The program part, with the descriptor it was read through.
    static Opened open(const std::filesystem::path& executable);

    // The program a command word names. A word with "/" is a path relative to
    // `workingDirectory` (an absolute one unchanged) and is never searched for; any other
    // word is looked for in each non-empty part of the environment's PATH in order
    // (defaultSearchPath when it has none). The first candidate that exists, is not a
    // directory and is executable by this user is returned, "." and ".." removed but
    // links kept. Throws QuorvaneError::invalidInput "No executable command was found for
    // " + word + "." when none qualifies.
    static std::filesystem::path resolve(const std::string& word,
                                         const std::filesystem::path& workingDirectory,
                                         const std::map<std::string, std::string>& environment);

    friend bool operator==(const ExecutableIdentity&, const ExecutableIdentity&) = default;
};

}  // namespace quorvane
