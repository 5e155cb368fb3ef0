#include "QuorvanePlatform/Files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"
#include "QuorvanePlatform/ServiceAccount.hpp"

namespace quorvane::platform::files {

namespace {

thread_local ReplaceFaultHook replaceFaultHook;

[[noreturn]] void fail(const std::string& operation, const Path& path, int error) {
    std::string message =
        operation + " failed for \"" + path.filename().string() + "\": " + std::strerror(error);
    throw FileError(message, error, error == ENOENT);
}

// A refusal of our own rather than the system's: the text gives the reason.
[[noreturn]] void refuse(const std::string& operation, const Path& path, int error,
                         const std::string& reason) {
    throw FileError(operation + " failed for \"" + path.filename().string() + "\": " + reason,
                    error, false);
}

// The change went through; only the directory flush that makes it survive a power
// loss did not.
[[noreturn]] void failDurability(const Path& path, int error, const std::string& inPlace) {
    throw FileError("Flushing the directory failed for \"" + path.filename().string() + "\": " +
                        std::strerror(error) + "; " + inPlace + " but may not survive a power loss",
                    error, false, /*inPlace=*/true);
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

int openAtRetrying(int directory, const char* name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::openat(directory, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// What an entry that is not a regular file is, for the sentence that refuses it.
std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a named pipe";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    return "something else";
}

[[noreturn]] void refuseKind(const std::string& operation, const Path& shown, mode_t mode) {
    refuse(operation, shown, EINVAL, "it is " + kindOf(mode) + ", not a regular file");
}

[[noreturn]] void refuseLink(const std::string& operation, const Path& shown) {
    refuse(operation, shown, ELOOP,
           "it is a symbolic link, which Quorvane does not follow for a private file");
}

// Opens `name` in `directory` (AT_FDCWD: a path) as a regular file without waiting and
// without following a link at the name. What the name holds is looked at first, so a
// device is never opened; the opened descriptor is looked at again, so nothing swapped in
// between passes either, and O_NONBLOCK keeps a named pipe swapped in from stalling the
// open itself. O_NONBLOCK is taken off again for the regular file that passes.
int openRegularAt(int directory, const char* name, int flags, mode_t mode,
                  const std::string& operation, const Path& shown) {
    struct stat info {};
    if (::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) {
            refuseLink(operation, shown);
        }
        if (!S_ISREG(info.st_mode)) {
            refuseKind(operation, shown, info.st_mode);
        }
    } else if (errno != ENOENT || (flags & O_CREAT) == 0) {
        fail(operation, shown, errno);
    }
    const int fd = openAtRetrying(directory, name,
                                  flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == ELOOP) {
            refuseLink(operation, shown);
        }
        if (errno == EWOULDBLOCK) {
            // A regular file opened without waiting says so only under a lease: its holder
            // is to let it go first, and is named for the owner to end.
            const auto holder = leaseHolder(shown);
            refuse(operation, shown, EWOULDBLOCK,
                   (holder ? holder->described() : std::string("another process")) +
                       " holds a lease on it, which keeps every other process from opening "
                       "it");
        }
        fail(operation, shown, errno);
    }
    const auto closeAndRefuse = [&](auto&& refusal) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        refusal();
    };
    if (::fstat(fd, &info) != 0) {
        closeAndRefuse([&] { fail(operation, shown, errno); });
    }
    if (!S_ISREG(info.st_mode)) {
        closeAndRefuse([&] { refuseKind(operation, shown, info.st_mode); });
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        closeAndRefuse([&] { fail(operation, shown, errno); });
    }
    return fd;
}

// Reads the regular file open at `fd` whole, never more than `largest` bytes: the size is
// checked before the read, and the read stops past it, since the file may grow meanwhile.
Bytes readBounded(int fd, const Path& shown, std::size_t largest) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        fail("Reading the file", shown, errno);
    }
    const std::string tooLarge =
        "it is larger than the " + std::to_string(largest) + " bytes such a file may hold";
    if (static_cast<std::uintmax_t>(info.st_size) > largest) {
        refuse("Reading the file", shown, EFBIG, tooLarge);
    }
    Bytes out(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == out.size()) {
            if (got > largest) {
                refuse("Reading the file", shown, EFBIG, tooLarge);
            }
            out.resize(std::min(largest + 1, std::max<std::size_t>(got * 2, 4096)));
        }
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            fail("Reading the file", shown, errno);
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got > largest) {
        refuse("Reading the file", shown, EFBIG, tooLarge);
    }
    out.resize(got);
    return out;
}

bool syncDescriptor(int fd) {
    int result;
    do {
        result = ::fsync(fd);
    } while (result < 0 && errno == EINTR);
    return result == 0;
}

Path directoryOf(const Path& path) {
    Path parent = path.parent_path();
    return parent.empty() ? Path(".") : parent;
}

std::string randomTemporaryName(const std::string& target) {
    auto suffix = crypto::hex(
        crypto::randomBytes(8, "Quorvane could not read random bytes for a temporary file."));
    return "." + target + "-" + suffix + ".tmp";
}

bool isSingleComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::size_t sweepTemporaries(int directory, const Path& shown, std::string_view prefix,
                             std::string_view suffix) {
    if (prefix.empty()) {
        refuse("Removing leftover temporary files", shown, EINVAL,
               "no name prefix was given, so nothing could be told apart from them");
    }
    int listing = ::dup(directory);
    if (listing < 0) {
        fail("Listing the directory", shown, errno);
    }
    DIR* stream = ::fdopendir(listing);
    if (stream == nullptr) {
        int saved = errno;
        ::close(listing);
        fail("Listing the directory", shown, saved);
    }
    // A duplicated descriptor shares its offset with ours; start from the top.
    ::rewinddir(stream);
    std::vector<std::string> stale;
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            break;
        }
        std::string_view name(entry->d_name);
        if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
            name.ends_with(suffix)) {
            stale.emplace_back(name);
        }
    }
    int listingError = errno;
    ::closedir(stream);
    if (listingError != 0) {
        fail("Listing the directory", shown, listingError);
    }
    std::size_t removed = 0;
    for (const auto& name : stale) {
        if (::unlinkat(directory, name.c_str(), 0) == 0) {
            ++removed;
        } else if (errno != ENOENT) {
            fail("Removing the leftover temporary file", shown / name, errno);
        }
    }
    if (removed > 0 && !syncDescriptor(directory)) {
        failDurability(shown, errno, "the leftover temporary files are removed");
    }
    return removed;
}

// The replace itself, on the descriptor of the target's directory. `shown` is the
// target's path, for messages.
void replaceAt(int directory, const Path& shown, const std::string& name, ByteView bytes,
               const ReplaceOptions& options) {
    if (!options.staleTemporaryPrefix.empty()) {
        sweepTemporaries(directory, directoryOf(shown), options.staleTemporaryPrefix,
                         options.staleTemporarySuffix);
    }
    const std::string temporary =
        options.temporaryName.empty() ? randomTemporaryName(name) : options.temporaryName;
    int fd = -1;
    auto abandon = [&](const std::string& operation, int error) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlinkat(directory, temporary.c_str(), 0);
        fail(operation, shown, error);
    };

    if (!stepAllowed(ReplaceStep::createTemporary)) {
        fail("Creating a temporary file", shown, errno);
    }
    fd = openAtRetrying(directory, temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.newFileMode);
    if (fd < 0) {
        fail("Creating a temporary file", shown, errno);
    }
    if (!stepAllowed(ReplaceStep::write) || !writeAll(fd, bytes)) {
        abandon("Writing", errno);
    }
    if (!stepAllowed(ReplaceStep::copyMode)) {
        abandon("Setting the mode of", errno);
    }
    // A replaced file keeps its mode unless the caller forces one; a new one gets
    // exactly newFileMode, whatever the umask made of O_CREAT's mode.
    mode_t mode = options.newFileMode;
    if (options.forcedMode) {
        mode = *options.forcedMode;
    } else if (struct stat previous{}; ::fstatat(directory, name.c_str(), &previous, 0) == 0) {
        mode = previous.st_mode & 07777;
    }
    if (::fchmod(fd, mode) != 0) {
        abandon("Setting the mode of", errno);
    }
    if (!stepAllowed(ReplaceStep::syncFile) || !syncDescriptor(fd)) {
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
    if (!stepAllowed(ReplaceStep::rename) ||
        ::renameat(directory, temporary.c_str(), directory, name.c_str()) != 0) {
        abandon("Replacing", errno);
    }
    if (!stepAllowed(ReplaceStep::syncDirectory) || !syncDescriptor(directory)) {
        failDurability(shown, errno, "the new file is in place");
    }
}

bool removeAt(int directory, const Path& shown, const std::string& name) {
    if (::unlinkat(directory, name.c_str(), 0) != 0) {
        if (errno == ENOENT) {
            return false;
        }
        fail("Removing", shown, errno);
    }
    if (!syncDescriptor(directory)) {
        failDurability(shown, errno, "the file is removed");
    }
    return true;
}

// Checks a directory just opened without following links: it must be a directory
// of the effective user, and it loses any group and other permissions. The
// ownership check comes first, so a directory of someone else is never changed.
void checkPrivateDirectory(int fd, const Path& path, const Directory::Demands& demands) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        fail("Inspecting the directory", path, errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        refuse("Opening the directory", path, ENOTDIR, "it is not a directory");
    }
    if (info.st_uid != demands.owner.value_or(fileUserOfThisThread())) {
        refuse("Opening the directory", path, EPERM,
               "it belongs to another user (uid " + std::to_string(info.st_uid) +
                   "), so Quorvane does not keep private files in it");
    }
    if (demands.searchableMode) {
        if ((info.st_mode & 0022) != 0) {
            refuse("Opening the directory", path, EACCES,
                   "its group or other users may write to it, so others may have placed "
                   "entries in it");
        }
        return;
    }
    if ((info.st_mode & 07777) != 0700) {
        if (demands.exactMode) {
            refuse("Opening the directory", path, EACCES,
                   "its mode is not 0700, so others may have placed entries in it");
        }
        if (::fchmod(fd, 0700) != 0) {
            fail("Setting the mode of the directory", path, errno);
        }
    }
}

// Explains why opening a directory without following links failed.
[[noreturn]] void failPrivateOpen(int error, int parent, const std::string& name,
                                  const Path& path) {
    if (error == ELOOP || error == ENOTDIR) {
        struct stat info {};
        if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(info.st_mode)) {
                refuse("Opening the directory", path, ELOOP,
                       "it is a symbolic link, which Quorvane does not follow for a private "
                       "directory");
            }
            if (!S_ISDIR(info.st_mode)) {
                refuse("Opening the directory", path, ENOTDIR, "it is not a directory");
            }
        }
    }
    fail("Opening the directory", path, error);
}

int openPrivateAt(int parent, const std::string& name, const Path& path, bool create,
                  const Directory::Demands& demands = {}) {
    if (create) {
        if (::mkdirat(parent, name.c_str(), demands.searchableMode.value_or(0700)) == 0) {
            // The process's umask must not take away the search right others need.
            if (demands.searchableMode &&
                ::fchmodat(parent, name.c_str(), *demands.searchableMode, 0) != 0) {
                fail("Setting the mode of the directory", path, errno);
            }
            // The new entry must survive a power loss along with what goes in it.
            if (!syncDescriptor(parent)) {
                fail("Flushing the directory of", path, errno);
            }
        } else if (errno != EEXIST) {
            fail("Creating the directory", path, errno);
        }
    }
    int fd =
        openAtRetrying(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        failPrivateOpen(errno, parent, name, path);
    }
    try {
        checkPrivateDirectory(fd, path, demands);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
}

std::string describeWait(std::chrono::milliseconds wait) {
    if (wait.count() % 1000 == 0) {
        auto seconds = wait.count() / 1000;
        return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    }
    return std::to_string(wait.count()) + " milliseconds";
}

}  // namespace

ScopedDescriptor::~ScopedDescriptor() {
    if (fd_ >= 0) {
        int saved = errno;
        ::close(fd_);
        errno = saved;
    }
}

bool syncDirectory(const Path& directory) {
    int fd = openRetrying(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    bool synced = syncDescriptor(fd);
    int saved = errno;
    ::close(fd);
    errno = saved;
    return synced;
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
    if (::mkdir(directory.c_str(), mode) != 0) {
        if (errno != EEXIST) {
            fail("Creating the directory", directory, errno);
        }
    } else if (!syncDirectory(directoryOf(directory))) {
        // Without this a power loss could take the new directory, and everything
        // written into it later, away again.
        fail("Flushing the directory of", directory, errno);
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

int openRegularFile(const Path& path, int flags, mode_t mode, const std::string& operation) {
    return openRegularAt(AT_FDCWD, path.c_str(), flags, mode, operation, path);
}

std::optional<std::string> describeIrregularFile(const Path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return kindOf(info.st_mode);
}

Bytes readRegularFile(const Path& path, std::size_t largest) {
    ScopedDescriptor fd(openRegularFile(path, O_RDONLY, 0, "Reading the file"));
    return readBounded(fd.get(), path, largest);
}

Bytes readFile(const Path& path) {
    int fd = openRetrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) {
        fail("Reading the file", path, errno);
    }
    // Opened without waiting, so a named pipe under the name is refused here, not waited on.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int saved = errno;
        ::close(fd);
        fail("Reading the file", path, saved);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        refuseKind("Reading the file", path, info.st_mode);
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

namespace {

// The size of a transparent huge page on this architecture's usual configuration.
constexpr std::size_t hugePageBytes = std::size_t{2} << 20;

std::uintptr_t roundUp(std::uintptr_t value, std::size_t step) {
    return (value + step - 1) / step * step;
}

}  // namespace

PageBuffer::PageBuffer(std::size_t capacity) {
    if (capacity == 0) {
        return;
    }
    const auto pageBytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t length = roundUp(capacity, pageBytes);
    const bool huge = length >= hugePageBytes;
    // A huge page has to start on a 2 MiB boundary: map one step more and use the part
    // that is aligned.
    const std::size_t mapped = huge ? length + hugePageBytes : length;
    void* mapping =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        throw std::bad_alloc();
    }
    mapping_ = mapping;
    mappingLength_ = mapped;
    auto* start = static_cast<std::uint8_t*>(mapping);
    if (huge) {
        start = reinterpret_cast<std::uint8_t*>(
            roundUp(reinterpret_cast<std::uintptr_t>(mapping), hugePageBytes));
        adviseHugePages(start, length);
    }
    data_ = start;
    capacity_ = capacity;
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mappingLength_(std::exchange(other.mappingLength_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        mapping_ = std::exchange(other.mapping_, nullptr);
        mappingLength_ = std::exchange(other.mappingLength_, 0);
    }
    return *this;
}

PageBuffer::~PageBuffer() {
    release();
}

void PageBuffer::release() noexcept {
    if (mapping_ != nullptr) {
        ::munmap(mapping_, mappingLength_);
    }
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    mapping_ = nullptr;
    mappingLength_ = 0;
}

void PageBuffer::setSize(std::size_t size) noexcept {
    size_ = std::min(size, capacity_);
}

void adviseHugePages(void* start, std::size_t length) noexcept {
    const auto from = roundUp(reinterpret_cast<std::uintptr_t>(start), hugePageBytes);
    const auto end =
        (reinterpret_cast<std::uintptr_t>(start) + length) / hugePageBytes * hugePageBytes;
    if (end > from) {
        // Refused (EINVAL) by a system built without them; the pages are ordinary then.
        (void)::madvise(reinterpret_cast<void*>(from), end - from, MADV_HUGEPAGE);
    }
}

PageBuffer readFileLeavingRoom(const Path& path, std::size_t room, std::size_t largest) {
    ScopedDescriptor fd(openRegularFile(path, O_RDONLY, 0, "Reading the file"));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        fail("Reading the file", path, errno);
    }
    const std::string tooLarge =
        "it is larger than the " + std::to_string(largest) + " bytes such a file may hold";
    // Refused before a page is mapped for it: a sparse file of gigabytes costs nothing.
    if (static_cast<std::uintmax_t>(info.st_size) > largest) {
        refuse("Reading the file", path, EFBIG, tooLarge);
    }
    const auto expected = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
    // One byte past the size the file had, so a read of a file that kept it meets its end
    // without growing the buffer.
    PageBuffer out(expected + 1 + room);
    std::size_t got = 0;
    for (;;) {
        if (got + room == out.capacity()) {
            // The file grew since it was sized.
            if (got > largest) {
                refuse("Reading the file", path, EFBIG, tooLarge);
            }
            PageBuffer larger(std::min(std::max<std::size_t>(got * 2, 65536), largest + 1) +
                              room);
            std::memcpy(larger.data(), out.data(), got);
            out = std::move(larger);
        }
        const ssize_t n = ::read(fd.get(), out.data() + got, out.capacity() - room - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("Reading the file", path, errno);
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got > largest) {
        refuse("Reading the file", path, EFBIG, tooLarge);
    }
    out.setSize(got);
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
    ScopedDescriptor directory(
        openRetrying(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (directory.get() < 0) {
        fail("Creating a temporary file", path, errno);
    }
    replaceAt(directory.get(), path, path.filename().string(), bytes, options);
}

std::size_t removeStaleTemporaries(const Path& directory, std::string_view prefix,
                                   std::string_view suffix) {
    ScopedDescriptor fd(openRetrying(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (fd.get() < 0) {
        fail("Listing the directory", directory, errno);
    }
    return sweepTemporaries(fd.get(), directory, prefix, suffix);
}

bool removeDurably(const Path& path) {
    ScopedDescriptor directory(
        openRetrying(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (directory.get() < 0) {
        if (errno == ENOENT) {
            return false;
        }
        fail("Removing", path, errno);
    }
    return removeAt(directory.get(), path, path.filename().string());
}

void appendDurably(const Path& path, ByteView bytes, mode_t mode) {
    // A named pipe under the name would stall a plain open for writing until a reader came.
    int fd = openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, mode, "Opening for append");
    if (!writeAll(fd, bytes)) {
        int saved = errno;
        ::close(fd);
        fail("Appending to", path, saved);
    }
    bool synced = syncDescriptor(fd);
    int saved = errno;
    ::close(fd);
    if (!synced) {
        fail("Flushing", path, saved);
    }
    if (!syncDirectory(directoryOf(path))) {
        failDurability(path, errno, "the appended bytes are in place");
    }
}

// --- Directory ------------------------------------------------------------------

namespace {

// The account's file identity for one operation of a directory that acts as it.
class AsAccountIf {
  public:
    explicit AsAccountIf(bool asAccount) {
        if (asAccount) {
            scope_.emplace();
        }
    }

  private:
    std::optional<AccountFileScope> scope_;
};

}  // namespace

Directory Directory::openPrivate(const Path& path, bool create) {
    return openPrivate(path, create, Demands{});
}

Directory Directory::openPrivate(const Path& path, bool create, const Demands& demands) {
    const AsAccountIf identity(demands.asServiceAccount);
    if (create && !demands.searchableMode) {
        Path parent = path.parent_path();
        if (!parent.empty() && parent != path) {
            createDirectories(parent, 0700);
        }
    }
    std::string name = path.filename().string();
    Path parent = directoryOf(path);
    if (name.empty() || name == "." || name == "..") {
        // A path such as "a/" or "a/..": open it as it is written.
        name = path.string();
        parent = ".";
    }
    ScopedDescriptor parentFd(openRetrying(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (parentFd.get() < 0) {
        fail("Opening the directory", path, errno);
    }
    return Directory(openPrivateAt(parentFd.get(), name, path, create, demands), path,
                     demands.asServiceAccount);
}

Directory Directory::openPrivateChild(const std::string& name, bool create) const {
    if (!isSingleComponent(name)) {
        refuse("Opening the directory", path_ / name, EINVAL, "the name is not a single entry");
    }
    const AsAccountIf identity(asServiceAccount_);
    return Directory(openPrivateAt(fd_, name, path_ / name, create), path_ / name,
                     asServiceAccount_);
}

Directory::Directory(Directory&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), asServiceAccount_(other.asServiceAccount_) {
    other.fd_ = -1;
}

Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        asServiceAccount_ = other.asServiceAccount_;
        other.fd_ = -1;
    }
    return *this;
}

Directory::~Directory() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool Directory::contains(const std::string& name) const {
    const AsAccountIf identity(asServiceAccount_);
    struct stat info {};
    if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return true;
    }
    if (errno == ENOENT) {
        return false;
    }
    fail("Inspecting", path_ / name, errno);
}

Bytes Directory::readFile(const std::string& name, std::size_t largest) const {
    const AsAccountIf identity(asServiceAccount_);
    const Path shown = path_ / name;
    if (!isSingleComponent(name)) {
        refuse("Reading the file", shown, EINVAL, "the name is not a single entry");
    }
    ScopedDescriptor fd(openRegularAt(fd_, name.c_str(), O_RDONLY, 0, "Reading the file", shown));
    return readBounded(fd.get(), shown, largest);
}

void Directory::replaceFile(const std::string& name, ByteView bytes,
                            const ReplaceOptions& options) const {
    const AsAccountIf identity(asServiceAccount_);
    if (!isSingleComponent(name)) {
        refuse("Replacing", path_ / name, EINVAL, "the name is not a single entry");
    }
    replaceAt(fd_, path_ / name, name, bytes, options);
}

bool Directory::removeFile(const std::string& name) const {
    const AsAccountIf identity(asServiceAccount_);
    if (!isSingleComponent(name)) {
        refuse("Removing", path_ / name, EINVAL, "the name is not a single entry");
    }
    return removeAt(fd_, path_ / name, name);
}

std::size_t Directory::removeStaleTemporaries(std::string_view prefix,
                                              std::string_view suffix) const {
    const AsAccountIf identity(asServiceAccount_);
    return sweepTemporaries(fd_, path_, prefix, suffix);
}

// --- FileLock -------------------------------------------------------------------

namespace {

thread_local LockWaitWatcher* lockWaitWatcher = nullptr;

thread_local std::uint64_t locksTaken = 0;

// The watcher's part of one wait: told when it begins and, however it ends, that it ended.
class WatchedWait {
  public:
    // Why the wait is not to go on (to begin, the first time), or none.
    std::optional<std::string> stops(const Path& shown) {
        if (!begun_) {
            begun_ = true;
            watcher_ = lockWaitWatcher;
            if (watcher_ != nullptr) {
                return watcher_->begins(shown);
            }
        }
        return watcher_ != nullptr ? watcher_->stops() : std::nullopt;
    }
    ~WatchedWait() {
        if (watcher_ != nullptr) {
            watcher_->ends();
        }
    }

  private:
    bool begun_ = false;
    LockWaitWatcher* watcher_ = nullptr;
};

// The system's word for one line of /proc/locks: "1: FLOCK  ADVISORY  WRITE 4242
// 08:02:131090 0 EOF", or "1: LEASE  ACTIVE    WRITE 4242 ..." for a lease (`kind`); a
// waiter's line has "->" after its number and holds nothing.
std::optional<pid_t> holderIn(std::string_view line, std::string_view kind, unsigned major,
                              unsigned minor, std::uint64_t inode) {
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t from = line.find_first_not_of(' ', at);
        if (from == std::string_view::npos) {
            break;
        }
        const std::size_t to = std::min(line.find(' ', from), line.size());
        words.push_back(line.substr(from, to - from));
        at = to;
    }
    if (words.size() < 6 || words[1] == "->" || words[1] != kind) {
        return std::nullopt;
    }
    unsigned fileMajor = 0;
    unsigned fileMinor = 0;
    unsigned long long fileInode = 0;
    const std::string device(words[5]);
    if (std::sscanf(device.c_str(), "%x:%x:%llu", &fileMajor, &fileMinor, &fileInode) != 3 ||
        fileMajor != major || fileMinor != minor || fileInode != inode) {
        return std::nullopt;
    }
    pid_t pid = 0;
    const std::string number(words[4]);
    // 0 where the process that took it has ended and its pid means nothing in this pid
    // namespace: the lock is held all the same.
    if (std::sscanf(number.c_str(), "%d", &pid) != 1 || pid < 0) {
        return std::nullopt;
    }
    return pid;
}

}  // namespace

std::string lockFailureSentence(std::string_view refusal, const FileError& error) {
    const std::string text = error.what();
    if (error.code() != ETIMEDOUT && error.code() != ECANCELED) {
        return std::string(refusal) + " " + text + ".";
    }
    // After the operation and the file's name comes who holds the lock: said first, the
    // file's name after it.
    const auto colon = text.find(": ");
    const auto quoted = text.find('"');
    std::string why = colon == std::string::npos ? text : text.substr(colon + 2);
    std::string file;
    if (quoted != std::string::npos && quoted < colon) {
        file = text.substr(quoted + 1, text.find('"', quoted + 1) - quoted - 1);
    }
    if (!why.empty()) {
        why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
    }
    return std::string(refusal) + " " + why + (file.empty() ? "" : " (" + file + ")") + ".";
}

std::uint64_t locksTakenOnThisThread() noexcept {
    return locksTaken;
}

WatchingLockWaits::WatchingLockWaits(LockWaitWatcher& watcher)
    : previous_(std::exchange(lockWaitWatcher, &watcher)) {}

WatchingLockWaits::~WatchingLockWaits() {
    lockWaitWatcher = previous_;
}

std::string LockHolder::described() const {
    std::string text =
        hidesExecutable ? hidingProcessDescribed(pid, name) : "process " + std::to_string(pid);
    if (!hidesExecutable && !name.empty()) {
        // The name is the holder's own to choose: shown plain and short.
        text += " (" + name.substr(0, 64) + ")";
    }
    const std::string inherited =
        std::string("a process that inherited ") + (lease ? "the lease" : "the lock") + " from ";
    if (leftIt && pid <= 0) {
        text = inherited + "one that has ended";
    } else if (leftIt) {
        text = inherited + text + (ended ? " (which has ended)" : "");
    }
    if (leftIt && !hidden.empty()) {
        // Their descriptors cannot be read, so either may be the one: the owner is told
        // both, and may end whichever is not theirs.
        std::string which;
        for (std::size_t at = 0; at < hidden.size(); ++at) {
            which += (at == 0 ? "" : at + 1 == hidden.size() ? " or " : ", ") +
                     std::string("process ") + std::to_string(hidden[at].first) +
                     (hidden[at].second.empty() ? std::string()
                                                : " (" + quotedOwnName(hidden[at].second) + ")");
        }
        text += "; it may be " + which + (hidden.size() == 1 ? ", which hides its executable"
                                                             : ", which hide their executables") +
                ", as Quorvane's own windows do";
    }
    return text;
}

namespace {

// At most `most` bytes of a file of /proc, read from its start; empty when it cannot be
// opened.
std::string procText(const char* path, std::size_t most) {
    ScopedDescriptor fd(openRetrying(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0));
    std::string text;
    if (fd.get() < 0) {
        return text;
    }
    char chunk[8192];
    while (text.size() < most) {
        const ssize_t n = ::read(fd.get(), chunk, std::min(sizeof chunk, most - text.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}

// A file a lock or a lease is on, as /proc names it, and the kind.
struct Locked {
    std::string_view kind;
    unsigned major = 0;
    unsigned minor = 0;
    std::uint64_t inode = 0;

    // The pid the first of `text`'s lines on it records, each line after `prefix`.
    std::optional<pid_t> recordedIn(std::string_view text, std::string_view prefix = {}) const {
        while (!text.empty()) {
            const std::size_t end = std::min(text.find('\n'), text.size());
            std::string_view line = text.substr(0, end);
            if (line.starts_with(prefix)) {
                line.remove_prefix(prefix.size());
                if (const auto pid = holderIn(line, kind, major, minor, inode)) {
                    return pid;
                }
            }
            text.remove_prefix(std::min(end + 1, text.size()));
        }
        return std::nullopt;
    }
};

// Whether the kernel still runs `pid`: neither reaped nor a zombie.
bool runs(pid_t pid) {
    const auto process = readProcess(pid);
    return process && !process->ended;
}

using SearchClock = std::chrono::steady_clock;

// One search for a holder: its file and its end.
struct HolderSearch {
    const Locked& locked;
    dev_t device = 0;
    uid_t owner = 0;
    SearchClock::time_point deadline;

    bool over() const { return SearchClock::now() >= deadline; }
};

// Whether one of process `pid`'s descriptors holds the lock, as their fdinfo entries say
// (a "lock:" line for each lock its open file holds); none when they cannot be read (the
// process is another user's, hides its executable, or is gone) or the search ran out of
// time. Only the entries of descriptors of the locked file are read: a descriptor of
// another file, whatever locks that file carries, costs one look at what it opens.
std::optional<bool> holdsThrough(pid_t pid, const HolderSearch& search) {
    const std::string process = "/proc/" + std::to_string(pid);
    const std::string folder = process + "/fd";
    DIR* entries = ::opendir(folder.c_str());
    if (entries == nullptr) {
        return std::nullopt;
    }
    std::optional<bool> holds = false;
    while (holds == false) {
        if (search.over()) {
            holds.reset();
            break;
        }
        const dirent* entry = ::readdir(entries);
        if (entry == nullptr) {
            break;
        }
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        struct stat opened {};
        if (::stat((folder + "/" + entry->d_name).c_str(), &opened) != 0 ||
            opened.st_ino != search.locked.inode || opened.st_dev != search.device) {
            continue;
        }
        // An entry is a few lines, and one line for each lock its open file holds.
        holds = search.locked
                    .recordedIn(procText((process + "/fdinfo/" + entry->d_name).c_str(), 1 << 16),
                                "lock:\t")
                    .has_value();
    }
    ::closedir(entries);
    return holds;
}

// Whether process `pid` runs a program of the file's owner whose descriptors cannot be read
// because it hides its executable.
bool hidesFromSearch(pid_t pid, const HolderSearch& search) {
    const auto users = processUsers(pid);
    return users && (users->real == search.owner || users->effective == search.owner) &&
           hidesExecutable(pid);
}

// The one named for `pid`, where it holds the lock.
LockHolder holding(pid_t pid) {
    LockHolder holder;
    holder.pid = pid;
    holder.name = executableName(pid);
    holder.hidesExecutable = hidesExecutable(pid);
    return holder;
}

// Who holds what `locked` names, `recorded` being the process the system says took it.
std::optional<LockHolder> liveHolder(pid_t recorded, const HolderSearch& search) {
    const bool taker = recorded > 0 && runs(recorded);
    if (taker && holdsThrough(recorded, search).value_or(true)) {
        return holding(recorded);
    }
    // It took the lock and left it to a process that shares the descriptor (one it
    // started), or its pid is another process's now.
    std::vector<std::pair<pid_t, std::string>> hidden;
    constexpr std::size_t mostHiddenNamed = 3;
    std::vector<pid_t> candidates;
    if (DIR* processes = ::opendir("/proc")) {
        while (!search.over()) {
            const dirent* entry = ::readdir(processes);
            if (entry == nullptr) {
                break;
            }
            pid_t pid = 0;
            const auto parsed = std::from_chars(entry->d_name,
                                                entry->d_name + std::strlen(entry->d_name), pid);
            if (parsed.ec == std::errc() && *parsed.ptr == '\0' && pid > 0 && pid != recorded) {
                candidates.push_back(pid);
            }
        }
        ::closedir(processes);
    }
    // The process it left the lock to was most likely started by it once it held the lock,
    // so it has one of the next numbers: those are looked at first, nearest first, and the
    // rest after them, so that a process holding many descriptors elsewhere cannot spend the
    // search's time before the holder is reached.
    const auto afterTaker = [recorded](pid_t pid) { return recorded > 0 && pid > recorded; };
    std::stable_sort(candidates.begin(), candidates.end(), [&](pid_t left, pid_t right) {
        if (afterTaker(left) != afterTaker(right)) {
            return afterTaker(left);
        }
        return afterTaker(left) ? left < right : left > right;
    });
    for (const pid_t pid : candidates) {
        if (search.over()) {
            break;
        }
        const auto holds = holdsThrough(pid, search);
        if (holds.value_or(false) && runs(pid)) {
            return holding(pid);
        }
        if (!holds && pid != ::getpid() && hidden.size() < mostHiddenNamed && !search.over() &&
            hidesFromSearch(pid, search)) {
            hidden.emplace_back(pid, executableName(pid));
        }
    }
    LockHolder left;
    left.pid = recorded;
    left.name = taker ? executableName(recorded) : std::string();
    left.leftIt = true;
    left.ended = !taker;
    left.hidden = std::move(hidden);
    return left;
}

// The pid /proc/locks records for `kind` on `file`, with the file's identity.
std::optional<pid_t> recordedHolder(const Path& file, std::string_view kind, struct stat& info) {
    if (::stat(file.c_str(), &info) != 0) {
        return std::nullopt;
    }
    const Locked locked{kind, major(info.st_dev), minor(info.st_dev), info.st_ino};
    // Read a bounded amount: a system with very many locks names no holder rather than
    // costing the caller more.
    return locked.recordedIn(procText("/proc/locks", 1 << 20));
}

std::optional<LockHolder> holderOf(const Path& file, std::string_view kind, bool lease,
                                   std::chrono::milliseconds searchTime) {
    const auto deadline = SearchClock::now() + searchTime;
    struct stat info {};
    const auto recorded = recordedHolder(file, kind, info);
    if (!recorded) {
        return std::nullopt;
    }
    const Locked locked{kind, major(info.st_dev), minor(info.st_dev), info.st_ino};
    const HolderSearch search{locked, info.st_dev, info.st_uid, deadline};
    auto holder = liveHolder(*recorded, search);
    if (holder) {
        holder->lease = lease;
    }
    return holder;
}

}  // namespace

std::optional<LockHolder> lockHolder(const Path& lockFile, std::chrono::milliseconds searchTime) {
    return holderOf(lockFile, "FLOCK", false, searchTime);
}

std::optional<pid_t> lockTaker(const Path& lockFile) {
    struct stat info {};
    return recordedHolder(lockFile, "FLOCK", info);
}

std::optional<LockHolder> leaseHolder(const Path& file) {
    return holderOf(file, "LEASE", true, holderSearchTime);
}

FileLock::FileLock(const Path& lockFile, mode_t mode, std::chrono::milliseconds wait) {
    fd_ = openRegularAt(AT_FDCWD, lockFile.c_str(), O_RDWR | O_CREAT, mode,
                        "Opening the lock file", lockFile);
    acquire(lockFile, mode, wait);
}

FileLock::FileLock(const Directory& directory, const std::string& name, mode_t mode,
                   std::chrono::milliseconds wait) {
    const Path shown = directory.path() / name;
    if (!isSingleComponent(name)) {
        refuse("Opening the lock file", shown, EINVAL, "the name is not a single entry");
    }
    const AsAccountIf identity(directory.actsAsServiceAccount());
    fd_ = openRegularAt(directory.descriptor(), name.c_str(), O_RDWR | O_CREAT, mode,
                        "Opening the lock file", shown);
    acquire(shown, mode, wait);
}

void FileLock::acquire(const Path& shown, mode_t mode, std::chrono::milliseconds wait) {
    (void)::fchmod(fd_, mode);
    // flock cannot wait with a deadline, so the lock is tried without blocking
    // and retried after short sleeps that grow to a few tens of milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    WatchedWait watched;
    // Who holds it is looked for within the wait, in its last moments, so that naming the
    // holder never takes the call past the time it waits.
    std::optional<std::optional<LockHolder>> named;
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            ++locksTaken;
            return;
        }
        int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            ::close(fd_);
            fd_ = -1;
            fail("Locking", shown, error);
        }
        auto now = std::chrono::steady_clock::now();
        if (!named && deadline - now <= holderSearchTime) {
            named = lockHolder(shown, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::max(deadline - now, SearchClock::duration::zero())));
            now = std::chrono::steady_clock::now();
            continue;
        }
        if (now >= deadline) {
            ::close(fd_);
            fd_ = -1;
            const auto holder = named ? *named : lockHolder(shown);
            refuse("Locking", shown, ETIMEDOUT,
                   (holder ? holder->described() : std::string("another holder")) +
                       " kept the lock for longer than the " + describeWait(wait) +
                       " this operation waits");
        }
        if (const auto reason = watched.stops(shown)) {
            ::close(fd_);
            fd_ = -1;
            const auto holder = lockHolder(shown);
            refuse("Locking", shown, ECANCELED,
                   (holder ? holder->described() : std::string("another holder")) +
                       " holds the lock, and " + *reason);
        }
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        std::this_thread::sleep_for(
            std::min(pause, std::max(remaining, std::chrono::milliseconds(1))));
        pause = std::min(pause * 2, std::chrono::milliseconds(25));
    }
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

FileLock::~FileLock() {
    // Closing alone ends the lock once no other descriptor shares its open file.
    // An explicit unlock would end it for every sharer, a forked child's copy
    // included, so a child tearing down could release its parent's lock.
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace quorvane::platform::files
