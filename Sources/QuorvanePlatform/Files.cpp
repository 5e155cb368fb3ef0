#include "QuorvanePlatform/Files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane::platform::files {

namespace {

thread_local ReplaceFaultHook replaceFaultHook;

[[noreturn]] void fail(const std::string& operation, const Path& path, int error) {
    std::string message =
        operation + " failed for \"" + path.filename().string() + "\": " + std::strerror(error);
    throw FileError(message, error, error == ENOENT);
}

// A step the fault hook vetoes fails as an I/O error would.
bool stepAllowed(ReplaceStep step) {
    if (replaceFaultHook && !replaceFaultHook(step)) {
        errno = EIO;
        return false;
    }
    return true;
}

int openRetrying(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

Path directoryOf(const Path& path) {
    Path parent = path.parent_path();
    return parent.empty() ? Path(".") : parent;
}

std::string randomTemporaryName(const Path& target) {
    auto suffix = crypto::hex(
        crypto::randomBytes(8, "Quorvane could not read random bytes for a temporary file."));
    return "." + target.filename().string() + "-" + suffix + ".tmp";
}

}  // namespace

bool syncDirectory(const Path& directory) {
    int fd = openRetrying(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    int result;
    do {
        result = ::fsync(fd);
    } while (result < 0 && errno == EINTR);
    int saved = errno;
    ::close(fd);
    errno = saved;
    return result == 0;
}

void createDirectories(const Path& directory, mode_t mode, bool enforceMode) {
    if (directory.empty()) {
        return;
    }
    struct stat info {};
    if (::stat(directory.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            fail("Creating the directory", directory, ENOTDIR);
        }
        if (enforceMode && (info.st_mode & 07777) != mode) {
            if (::chmod(directory.c_str(), mode) != 0) {
                fail("Setting the mode of the directory", directory, errno);
            }
        }
        return;
    }
    if (errno != ENOENT) {
        fail("Inspecting the directory", directory, errno);
    }
    Path parent = directory.parent_path();
    if (!parent.empty() && parent != directory) {
        createDirectories(parent, mode, false);
    }
    if (::mkdir(directory.c_str(), mode) != 0 && errno != EEXIST) {
        fail("Creating the directory", directory, errno);
    }
    // mkdir is subject to the umask; the mode asked for is the mode we keep.
    if (::chmod(directory.c_str(), mode) != 0) {
        fail("Setting the mode of the directory", directory, errno);
    }
}

bool exists(const Path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::optional<mode_t> fileMode(const Path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return info.st_mode & 07777;
}

Bytes readFile(const Path& path) {
    int fd = openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        fail("Reading the file", path, errno);
    }
    Bytes out;
    std::uint8_t chunk[65536];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            int saved = errno;
            ::close(fd);
            fail("Reading the file", path, saved);
        }
        if (got == 0) {
            break;
        }
        out.insert(out.end(), chunk, chunk + got);
    }
    ::close(fd);
    return out;
}

bool writeAll(int fd, ByteView bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

void setReplaceFaultHook(ReplaceFaultHook hook) {
    replaceFaultHook = std::move(hook);
}

void atomicReplace(const Path& path, ByteView bytes, const ReplaceOptions& options) {
    const Path directory = directoryOf(path);
    const Path temporary = directory / (options.temporaryName.empty() ? randomTemporaryName(path)
                                                                      : options.temporaryName);
    int fd = -1;
    auto abandon = [&](const std::string& operation, int error) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temporary.c_str());
        fail(operation, path, error);
    };

    if (!stepAllowed(ReplaceStep::createTemporary)) {
        fail("Creating a temporary file", path, errno);
    }
    fd = openRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                      options.newFileMode);
    if (fd < 0) {
        fail("Creating a temporary file", path, errno);
    }
    if (!stepAllowed(ReplaceStep::write) || !writeAll(fd, bytes)) {
        abandon("Writing", errno);
    }
    if (!stepAllowed(ReplaceStep::copyMode)) {
        abandon("Setting the mode of", errno);
    }
    // A replaced file keeps its mode; a new one gets exactly newFileMode,
    // whatever the umask made of O_CREAT's mode.
    auto previousMode = fileMode(path);
    if (::fchmod(fd, previousMode.value_or(options.newFileMode)) != 0) {
        abandon("Setting the mode of", errno);
    }
    if (!stepAllowed(ReplaceStep::syncFile) || ::fsync(fd) != 0) {
        abandon("Flushing", errno);
    }
    if (!stepAllowed(ReplaceStep::close)) {
        abandon("Closing", errno);
    }
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) {
        abandon("Closing", errno);
    }
    if (!stepAllowed(ReplaceStep::rename) || ::rename(temporary.c_str(), path.c_str()) != 0) {
        abandon("Replacing", errno);
    }
    if (!stepAllowed(ReplaceStep::syncDirectory) || !syncDirectory(directory)) {
        // The new file is in place; only its durability across a power loss is
        // in doubt, which the caller must hear about.
        fail("Flushing the directory of", path, errno);
    }
}

void appendDurably(const Path& path, ByteView bytes, mode_t mode) {
    int fd = openRetrying(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) {
        fail("Opening for append", path, errno);
    }
    if (!writeAll(fd, bytes)) {
        int saved = errno;
        ::close(fd);
        fail("Appending to", path, saved);
    }
    int result;
    do {
        result = ::fsync(fd);
    } while (result < 0 && errno == EINTR);
    int saved = errno;
    ::close(fd);
    if (result != 0) {
        fail("Flushing", path, saved);
    }
    if (!syncDirectory(directoryOf(path))) {
        fail("Flushing the directory of", path, errno);
    }
}

FileLock::FileLock(const Path& lockFile, mode_t mode) {
    fd_ = openRetrying(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
    if (fd_ < 0) {
        fail("Opening the lock file", lockFile, errno);
    }
    (void)::fchmod(fd_, mode);
    int result;
    do {
        result = ::flock(fd_, LOCK_EX);
    } while (result < 0 && errno == EINTR);
    if (result != 0) {
        int saved = errno;
        ::close(fd_);
        fd_ = -1;
        fail("Locking", lockFile, saved);
    }
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

}  // namespace quorvane::platform::files
