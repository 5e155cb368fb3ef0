#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane::platform {

// A file operation failed. The text names the operation, the file's name and the
// system's reason; it never carries file content.
class FileError : public std::runtime_error {
  public:
    FileError(std::string message, int code, bool notFound)
        : std::runtime_error(std::move(message)), code_(code), notFound_(notFound) {}
    int code() const noexcept { return code_; }
    bool isNotFound() const noexcept { return notFound_; }

  private:
    int code_;
    bool notFound_;
};

namespace files {

using Path = std::filesystem::path;

// Creates the directory and any missing parents with `mode`. An existing
// directory keeps its mode unless `enforceMode` is set, in which case the final
// directory is set to `mode`.
void createDirectories(const Path& directory, mode_t mode = 0700, bool enforceMode = false);

bool exists(const Path& path);
// Reads the whole file. Throws FileError (isNotFound for a missing file).
Bytes readFile(const Path& path);
// The file's permission bits, or absent when it does not exist.
std::optional<mode_t> fileMode(const Path& path);

// The steps of an atomic replace, in order; a fault can be injected at each.
enum class ReplaceStep {
    createTemporary,
    write,
    copyMode,
    syncFile,
    close,
    rename,
    syncDirectory,
};

struct ReplaceOptions {
    // Name of the temporary file in the same directory; a random one when empty.
    std::string temporaryName;
    // Mode of a file that did not exist before. A replaced file's mode is kept.
    mode_t newFileMode = 0600;
};

// Replaces `path` with `bytes` so that any crash leaves either the old or the new
// file whole: the bytes go to a temporary file in the same directory (created with
// O_CREAT | O_EXCL and newFileMode), the replaced file's mode is copied onto it,
// the file is fsynced, renamed over the target, and the directory fsynced. On
// failure the temporary file is removed and FileError is thrown.
void atomicReplace(const Path& path, ByteView bytes, const ReplaceOptions& options = {});

// Appends `bytes` to `path` (created with `mode` when missing) and flushes the
// file and its directory before returning.
void appendDurably(const Path& path, ByteView bytes, mode_t mode = 0600);

// fsyncs a directory, so a rename or unlink in it survives a power loss.
bool syncDirectory(const Path& directory);

// Writes every byte, retrying on EINTR and short writes. Returns false with errno
// set on failure.
bool writeAll(int fd, ByteView bytes);

// Test seam: called before each step of atomicReplace; a hook that returns false
// makes that step fail as if the system had refused it. A hook may also end the
// process to model a crash at that point. Thread-local, so tests stay isolated.
using ReplaceFaultHook = std::function<bool(ReplaceStep)>;
void setReplaceFaultHook(ReplaceFaultHook hook);

// An exclusive advisory lock (flock) on a lock file, held until destruction. The
// lock file is created with `mode` when missing, and set to it on every open.
// Each lock opens its own descriptor, so two locks in one process exclude each
// other as well. Throws FileError when the file cannot be opened or locked.
class FileLock {
  public:
    explicit FileLock(const Path& lockFile, mode_t mode = 0600);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    ~FileLock();

  private:
    int fd_ = -1;
};

}  // namespace files
}  // namespace quorvane::platform
