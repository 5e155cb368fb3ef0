#include "QuorvaneCore/runtime/ExecutableIdentity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"

namespace quorvane {

namespace {

using std::filesystem::path;

[[noreturn]] void notRegular(const path& realPath) {
    throw QuorvaneError::invalidInput("The command to run is not a regular file: " +
                                      realPath.string());
}

// Every link resolved and the path standardised; a part that does not exist is kept as
// written, so the refusal that follows names it.
path resolvedPath(const path& given) {
    std::error_code error;
    path resolved = std::filesystem::weakly_canonical(given, error);
    if (error) {
        resolved = given;
    }
    return resolved.lexically_normal();
}

// Whether `candidate` exists and is not a directory, links followed.
bool isNonDirectory(const path& candidate) {
    struct stat info {};
    return ::stat(candidate.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// A relative path is taken from `base`; ".", ".." and doubled separators are removed.
path standardised(const path& given, const path& base) {
    return (given.is_absolute() ? given : base / given).lexically_normal();
}

}  // namespace

std::vector<std::string> ExecutableIdentity::File::canonicalFields() const {
    return {realPath,
            std::to_string(device),
            std::to_string(inode),
            std::to_string(size),
            std::to_string(modifiedNanoseconds),
            sha256};
}

std::vector<std::string> ExecutableIdentity::canonicalFields() const {
    std::vector<std::string> fields = {"executable"};
    const auto program = executable.canonicalFields();
    fields.insert(fields.end(), program.begin(), program.end());
    fields.emplace_back("script");
    if (script) {
        const auto scriptFields = script->canonicalFields();
        fields.insert(fields.end(), scriptFields.begin(), scriptFields.end());
    } else {
        fields.emplace_back("none");
    }
    return fields;
}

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
    if (status.size < 0 || __builtin_mul_overflow(status.modifiedSeconds, 1'000'000'000LL,
                                                  &modified) ||
        __builtin_add_overflow(modified, status.modifiedNanoseconds, &modified)) {
        throw QuorvaneError::invalidInput("The command to run cannot be identified: " +
                                          realPath.string());
    }

    platform::crypto::SHA256 hash;
    std::vector<std::uint8_t> chunk(hashChunkBytes);
    std::uint64_t budget = maximumHashedBytes;
    while (budget > 0) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(budget, hashChunkBytes));
        const std::size_t count = file->read({chunk.data(), wanted});
        if (count == 0) {
            break;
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
    const bool steady = file->status() == status;
    return {std::move(identity), std::move(*file), steady};
}

ExecutableIdentity::File ExecutableIdentity::File::capture(const path& given) {
    return ExecutableIdentity::open(given).identity;
}

std::optional<ExecutableIdentity::File> ExecutableIdentity::captureScript(
    const std::vector<std::string>& arguments, const path& workingDirectory) {
    if (arguments.empty() || arguments.front().empty() || arguments.front().front() == '-') {
        return std::nullopt;
    }
    const path candidate = standardised(arguments.front(), workingDirectory);
    if (!isNonDirectory(candidate)) {
        return std::nullopt;
    }
    return File::capture(candidate);
}

ExecutableIdentity ExecutableIdentity::capture(const path& executable,
                                               const std::vector<std::string>& arguments,
                                               const path& workingDirectory) {
    ExecutableIdentity identity;
    identity.executable = File::capture(executable);
    identity.script = captureScript(arguments, workingDirectory);
    return identity;
}

path ExecutableIdentity::resolve(const std::string& word, const path& workingDirectory,
                                 const std::map<std::string, std::string>& environment) {
    std::vector<path> candidates;
    if (word.find('/') != std::string::npos) {
        candidates.push_back(standardised(word, workingDirectory));
    } else {
        const auto found = environment.find("PATH");
        const std::string searchPath =
            found != environment.end() ? found->second : std::string(defaultSearchPath);
        std::error_code error;
        const path current = std::filesystem::current_path(error);
        std::size_t start = 0;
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
        if (isNonDirectory(candidate) &&
            ::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0) {
            return candidate;
        }
    }
    throw QuorvaneError::invalidInput("No executable command was found for " + word + ".");
}

}  // namespace quorvane
