/*
 * Opens and hashes the files one command would run, and builds both a comparable record of them
 * and the open files a start can use. pin drives the work: open reads the program, its first bytes
 * decide whether pinInterpreter runs, and pinScript then looks at the arguments. Both helpers fill
 * the same Pinned, storing an identified file or a reason, while a failure on the program itself
 * leaves as an exception. capture runs the same path and keeps only the record. resolve turns a
 * command word into a path, and pinInterpreter calls it too for a name given to env.
 */
#include "QuorvaneCore/runtime/ExecutableIdentity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>
#include <variant>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/runtime/ScriptInterpreters.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"

namespace quorvane {

namespace {

using std::filesystem::path;

// Shared by both checks in open, so a path with nothing behind it and one that leads to a
// directory or device give the same message.
[[noreturn]] void notRegular(const path& realPath) {
    throw QuorvaneError::invalidInput("The command to run is not a regular file: " +
                                      realPath.string());
}

// Every link resolved and the path standardised; a part that does not exist is kept as
// written, so the refusal that follows names it.
path resolvedPath(const path& given) {
    std::error_code error;
    path resolved = std::filesystem::weakly_canonical(given, error);
    // The error_code overload keeps a failure, such as a loop of links, from throwing here; the
    // path goes on as given and open meets the problem itself.
    if (error) {
        resolved = given;
    }
    return resolved.lexically_normal();
}

// Whether `candidate` exists and is not a directory, links followed.
bool isNonDirectory(const path& candidate) {
    struct stat info {};
    // Pipes, sockets and devices pass as well, and a stat that fails for whatever reason counts as
    // absent.
    return ::stat(candidate.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// A relative path is taken from `base`; ".", ".." and doubled separators are removed.
path standardised(const path& given, const path& base) {
    // Works on the text alone: "bin/../run.sh" from /srv/app becomes /srv/app/run.sh, without
    // asking the disk whether bin is a link.
    return (given.is_absolute() ? given : base / given).lexically_normal();
}

}  // namespace

// The identity's own canonicalFields splices these in behind each label, so a change of order or
// count here changes every part of the record.
std::vector<std::string> ExecutableIdentity::File::canonicalFields() const {
    return {realPath,
            std::to_string(device),
            std::to_string(inode),
            std::to_string(size),
            std::to_string(modifiedNanoseconds),
            sha256};
}

// A plain program without a script gives nine fields: the label, its six, then "script" and
// "none". An identified script makes that fourteen, and an identified interpreter adds seven more.
std::vector<std::string> ExecutableIdentity::canonicalFields() const {
    std::vector<std::string> fields = {"executable"};
    const auto program = executable.canonicalFields();
    fields.insert(fields.end(), program.begin(), program.end());
    const auto part = [&](const char* name, const std::optional<File>& file,
                          const std::optional<std::string>& unidentified) {
        fields.emplace_back(name);
        if (file) {
            const auto fileFields = file->canonicalFields();
            fields.insert(fields.end(), fileFields.begin(), fileFields.end());
        } else if (unidentified) {
            fields.emplace_back("unidentified");
            fields.push_back(*unidentified);
        } else {
            fields.emplace_back("none");
        }
    };
    part("script", script, unidentifiedScript);
    // Only a "#!" program has an interpreter, so every other identity keeps its shape.
    if (interpreter || unidentifiedInterpreter) {
        part("interpreter", interpreter, unidentifiedInterpreter);
    }
    return fields;
}

// Resolves links first, then does everything through one open file: status, hash, status again.
// Later steps rely on that order to tell whether the hash belongs to the recorded size and time.
ExecutableIdentity::Opened ExecutableIdentity::open(const path& given) {
    const path realPath = resolvedPath(given);
    std::optional<platform::ProgramFile> file;
    try {
        file.emplace(platform::ProgramFile::open(realPath));
    } catch (const platform::FileError&) {
        // What a status read cannot find, or finds to be no regular file, is refused as
        // such; a file that is there but cannot be opened keeps the system's reason.
        struct stat info {};
        if (::stat(realPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            notRegular(realPath);
        }
        throw;
    }
    const auto status = file->status();
    if (!status.isRegular) {
        notRegular(realPath);
    }
    std::int64_t modified = 0;
    // Time is kept as one signed 64-bit count of nanoseconds, so 1,700,000,000 seconds and 5
    // nanoseconds become 1700000000000000005. A time too far out to fit is refused rather than
    // wrapped, and a negative size is refused because the unsigned cast below would make it huge.
    if (status.size < 0 || __builtin_mul_overflow(status.modifiedSeconds, 1'000'000'000LL,
                                                  &modified) ||
        __builtin_add_overflow(modified, status.modifiedNanoseconds, &modified)) {
        throw QuorvaneError::invalidInput("The command to run cannot be identified: " +
                                          realPath.string());
    }

    platform::crypto::SHA256 hash;
    std::vector<std::uint8_t> chunk(hashChunkBytes);
    std::vector<std::uint8_t> head;
    // The budget caps the work on large files at 64 full chunks of 1 MiB. Bytes past the cap do
    // not reach the hash; for them only the size, time and file numbers can show a change.
    std::uint64_t budget = maximumHashedBytes;
    while (budget > 0) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(budget, hashChunkBytes));
        const std::size_t count = file->read({chunk.data(), wanted});
        if (count == 0) {
            break;
        }
        // The budget is still whole only on the first read that returns data, so head is taken
        // once, from the start of the file. An empty file leaves it empty.
        if (budget == maximumHashedBytes) {
            head.assign(chunk.begin(),
                        chunk.begin() + static_cast<std::ptrdiff_t>(
                                            std::min(count, InterpreterLine::readBytes)));
        }
        hash.update({chunk.data(), count});
        budget -= count;
    }
    const auto digest = hash.finish();

    File identity;
    identity.realPath = realPath.string();
    identity.device = status.device;
    identity.inode = status.inode;
    identity.size = static_cast<std::uint64_t>(status.size);
    identity.modifiedNanoseconds = modified;
    identity.sha256 = platform::crypto::hex(digest);
    // Must come before the return, which moves the file out. A mismatch is not an error here; it
    // is only recorded, and Pinned::steady gathers it.
    const bool steady = file->status() == status;
    return {std::move(identity), std::move(*file), steady, std::move(head)};
}

ExecutableIdentity::File ExecutableIdentity::File::capture(const path& given) {
    return ExecutableIdentity::open(given).identity;
}

namespace {

// The file at `candidate` opened and identified, or why it cannot be, with the file named
// as `shown`.
std::variant<ExecutableIdentity::Opened, std::string> openOrReason(const path& candidate,
                                                                   const std::string& shown) {
    struct stat info {};
    // errno is read straight after the failed call, before anything else can overwrite it.
    if (::stat(candidate.c_str(), &info) != 0) {
        return errno == ENOENT ? shown + " does not exist"
                               : shown + " cannot be read (" + std::strerror(errno) + ")";
    }
    // Tested ahead of open, which would refuse a directory with the less exact "not a regular
    // file".
    if (S_ISDIR(info.st_mode)) {
        return shown + " is a directory";
    }
    try {
        return ExecutableIdentity::open(candidate);
    } catch (const QuorvaneError&) {
        return shown + " is not a regular file";
    } catch (const platform::FileError& error) {
        return shown + " cannot be read (" + std::strerror(error.code()) + ")";
    }
}

bool startsWithInterpreterLine(const std::vector<std::uint8_t>& head) {
    return head.size() >= 2 && head[0] == '#' && head[1] == '!';
}

// Expects a head that begins with "#!". Each early return leaves a reason in the identity, and
// pinned.interpreter is filled only on success, so exactly one of the two is set.
void pinInterpreter(ExecutableIdentity::Pinned& pinned, const path& workingDirectory,
                    const std::map<std::string, std::string>& environment) {
    auto& identity = pinned.identity;
    auto line = InterpreterLine::parse(pinned.program.head);
    if (auto* reason = std::get_if<std::string>(&line)) {
        identity.unidentifiedInterpreter = std::move(*reason);
        return;
    }
    const auto& named = std::get<InterpreterLine>(line);
    // The kernel takes a relative interpreter from the directory the child starts in.
    path interpreter = standardised(named.interpreter, workingDirectory);
    std::vector<std::string> words = {named.interpreter};
    if (named.argument) {
        words.push_back(*named.argument);
    }
    // Decided by the last part of the path, wherever env lives. A line naming env without an
    // argument skips this block, and env itself is identified as the interpreter.
    if (interpreter.filename() == "env" && named.argument) {
        // env would look the name up on the child's search path and execute what it
        // finds there with the rest of the words, so that file is the interpreter, and the
        // start runs it directly. env's options, and a line that hands env several words
        // in one argument, are not read.
        const std::string& word = *named.argument;
        // Empty is tested first because front needs a character. Words such as "-S" or "A=1" are
        // turned away: env would take the first as an option and the second as a variable to set.
        if (word.empty() || word.front() == '-' ||
            word.find_first_of(" \t=") != std::string::npos) {
            identity.unidentifiedInterpreter =
                "its #! line runs env with \u201C" + word + "\u201D, which Quorvane does not read";
            return;
        }
        try {
            interpreter = ExecutableIdentity::resolve(word, workingDirectory, environment);
        } catch (const QuorvaneError&) {
            identity.unidentifiedInterpreter = "env finds no " + word + " on the search path";
            return;
        }
        // For "#!/usr/bin/env python3" the words shrink from env and python3 to python3 alone,
        // since the file found is run without env.
        words = {word};
    }
    auto opened = openOrReason(interpreter, interpreter.string());
    if (auto* reason = std::get_if<std::string>(&opened)) {
        identity.unidentifiedInterpreter = std::move(*reason);
        return;
    }
    pinned.interpreter.emplace(std::move(std::get<ExecutableIdentity::Opened>(opened)));
    identity.interpreter = pinned.interpreter->identity;
    pinned.interpreterWords = std::move(words);
}

// Failures are handled in two ways: for a program of no known family they leave as exceptions, for
// a known one they become the recorded reason.
void pinScript(ExecutableIdentity::Pinned& pinned, const path& executable,
               const std::vector<std::string>& arguments, const path& workingDirectory) {
    auto& identity = pinned.identity;
    // The family comes from the name as given, before links are resolved, so a link is judged by
    // its own name and not by its target's.
    const auto family = ScriptInterpreters::family(executable.filename().string());
    if (!family) {
        // Any other program: its first argument, when it names an existing non-directory,
        // which must then be identified.
        if (arguments.empty() || arguments.front().empty() || arguments.front().front() == '-') {
            return;
        }
        const path candidate = standardised(arguments.front(), workingDirectory);
        // An argument like "status" that matches no file is taken as an ordinary word, and the
        // record says "none".
        if (!isNonDirectory(candidate)) {
            return;
        }
        // Calls open directly instead of openOrReason, so a named pipe here, for example, ends the
        // whole pin.
        pinned.script.emplace(ExecutableIdentity::open(candidate));
        identity.script = pinned.script->identity;
        pinned.scriptArgument = 0;
        pinned.scriptPath = candidate;
        return;
    }
    const auto argument = ScriptInterpreters::scriptArgument(*family, arguments);
    if (const auto* reason = std::get_if<std::string>(&argument)) {
        identity.unidentifiedScript = *reason;
        return;
    }
    const std::size_t index = std::get<std::size_t>(argument);
    // An empty argument would otherwise standardise to the working directory and be reported as a
    // directory with no name in front.
    if (arguments[index].empty()) {
        identity.unidentifiedScript = "the script argument is empty";
        return;
    }
    const path candidate = standardised(arguments[index], workingDirectory);
    // Opened by its absolute path but named in a reason as the command typed it.
    auto opened = openOrReason(candidate, arguments[index]);
    if (auto* reason = std::get_if<std::string>(&opened)) {
        identity.unidentifiedScript = std::move(*reason);
        return;
    }
    pinned.script.emplace(std::move(std::get<ExecutableIdentity::Opened>(opened)));
    identity.script = pinned.script->identity;
    pinned.scriptArgument = index;
    pinned.scriptPath = candidate;
    pinned.scriptThroughDescriptor = ScriptInterpreters::readsThroughDescriptor(*family);
}

}  // namespace

// A part that was not identified does not count against the result.
bool ExecutableIdentity::Pinned::steady() const {
    return program.steady && (!interpreter || interpreter->steady) && (!script || script->steady);
}

ExecutableIdentity::Pinned ExecutableIdentity::pin(
    const path& executable, const std::vector<std::string>& arguments,
    const path& workingDirectory, const std::map<std::string, std::string>& environment) {
    // The values are positional and follow the declaration order of Pinned, so a field added or
    // moved there has to be matched here.
    Pinned pinned{{}, open(executable), std::nullopt, {}, std::nullopt, 0, {}, false};
    pinned.identity.executable = pinned.program.identity;
    if (startsWithInterpreterLine(pinned.program.head)) {
        pinInterpreter(pinned, workingDirectory, environment);
    }
    // Runs for "#!" programs too, and judges the arguments by the program's own name, not by the
    // interpreter just found.
    pinScript(pinned, executable, arguments, workingDirectory);
    return pinned;
}

ExecutableIdentity ExecutableIdentity::capture(
    const path& executable, const std::vector<std::string>& arguments,
    const path& workingDirectory, const std::map<std::string, std::string>& environment) {
    return pin(executable, arguments, workingDirectory, environment).identity;
}

path ExecutableIdentity::resolve(const std::string& word, const path& workingDirectory,
                                 const std::map<std::string, std::string>& environment) {
    std::vector<path> candidates;
    if (word.find('/') != std::string::npos) {
        candidates.push_back(standardised(word, workingDirectory));
    } else {
        // The default applies only when PATH is absent. A PATH that is set but empty yields no
        // candidates, and the search ends in the refusal below.
        const auto found = environment.find("PATH");
        const std::string searchPath =
            found != environment.end() ? found->second : std::string(defaultSearchPath);
        std::error_code error;
        const path current = std::filesystem::current_path(error);
        std::size_t start = 0;
        // The "<=" lets the last part be handled, and min turns "not found" into the end of the
        // text. For "/a::/b" the parts start at 0, 3 and 4; the empty middle one is skipped, and
        // start then reaches 7 and stops the loop.
        while (start <= searchPath.size()) {
            const std::size_t end = std::min(searchPath.find(':', start), searchPath.size());
            const std::string part = searchPath.substr(start, end - start);
            if (!part.empty()) {
                candidates.push_back(standardised(path(part) / word, current));
            }
            start = end + 1;
        }
    }
    for (const auto& candidate : candidates) {
        // The directory test is needed because execute permission on a directory means it may be
        // entered. AT_EACCESS checks the effective user rather than the real one.
        if (isNonDirectory(candidate) &&
            ::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0) {
            return candidate;
        }
    }
    throw QuorvaneError::invalidInput("No executable command was found for " + word + ".");
}

}  // namespace quorvane
