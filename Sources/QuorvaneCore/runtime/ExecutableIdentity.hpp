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

// Which program a runtime delivery starts, pinned down so that a program, its interpreter
// or its script that is replaced or edited after the owner approved it is never started
// with the delivered values: where each file really lives, which file it is, how large,
// when it last changed, and what its first 64 MiB hash to.
//
// Three files may take part. The program is the file the command word names. When it is
// a "#!" file, the interpreter its first line names is identified too (for "#!/usr/bin/env
// NAME", the NAME that env would find on the search path). The script is the file the
// command's arguments name: for a known interpreter (ScriptInterpreters) the argument its
// options leave as the script; for any other program the first argument, when it names an
// existing non-directory. What cannot be identified is recorded with the reason, so the
// approval shows it as unidentified rather than passing over it.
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
    // executes or hands over, so the file that was hashed is the file that runs.
    struct Opened {
        File identity;
        platform::ProgramFile file;
        // False when the file's status changed while it was being hashed: someone is
        // writing to it, and the hash may describe neither the old nor the new contents.
        bool steady = true;
        // The first bytes, as many as a "#!" line may take.
        std::vector<std::uint8_t> head;
    };

    // Every file of one command opened and identified, and how a start runs them.
    struct Pinned;

    File executable;
    // The file the arguments name as the script, when it could be identified.
    std::optional<File> script;
    // Why the arguments of a known interpreter name no script that could be identified
    // (inline code, a missing or unreadable file, an option not read here); set only
    // when `script` is not.
    std::optional<std::string> unidentifiedScript;
    // The interpreter named on the program's "#!" line, when it could be identified.
    std::optional<File> interpreter;
    // Why that interpreter could not be identified; set only when `interpreter` is not.
    std::optional<std::string> unidentifiedInterpreter;

    // "executable" and the program's six fields; "script" and the script's six fields,
    // or "unidentified" and the reason, or "none"; then, for a "#!" program only,
    // "interpreter" and its six fields or "unidentified" and the reason.
    std::vector<std::string> canonicalFields() const;

    // Identifies the resolved program, its "#!" interpreter and its script as described
    // above; `arguments` are the command words after the first, a relative script is
    // taken from `workingDirectory`, and `environment` gives the search path env would
    // use. A program that cannot be identified ends the capture, and so does the first
    // argument of a program that is no known interpreter when it names an existing
    // non-directory that cannot be identified; an interpreter or a known interpreter's
    // script that cannot be is recorded as unidentified.
    static ExecutableIdentity capture(const std::filesystem::path& executable,
                                      const std::vector<std::string>& arguments,
                                      const std::filesystem::path& workingDirectory,
                                      const std::map<std::string, std::string>& environment = {});
    // The same capture, with every identified file left open for a start.
    static Pinned pin(const std::filesystem::path& executable,
                      const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingDirectory,
                      const std::map<std::string, std::string>& environment = {});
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

struct ExecutableIdentity::Pinned {
    ExecutableIdentity identity;
    Opened program;
    // The identified "#!" interpreter, and the words the start puts before the script:
    // the interpreter's name as the line gives it (or the name env was given) and the
    // line's argument.
    std::optional<Opened> interpreter;
    std::vector<std::string> interpreterWords;
    // The identified script, which argument named it and where that was.
    std::optional<Opened> script;
    std::size_t scriptArgument = 0;
    std::filesystem::path scriptPath;
    // Whether the program reads the script through the descriptor handed to it as
    // /dev/fd/N; otherwise the script goes by its path and is identified again right
    // before the start.
    bool scriptThroughDescriptor = false;

    // Whether no identified file changed while it was being hashed.
    bool steady() const;
};

}  // namespace quorvane
