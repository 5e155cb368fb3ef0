#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane::platform {

// A file operation failed. The text names the operation, the file's name and the
// system's reason; it never carries file content.
class FileError : public std::runtime_error {
  public:
    FileError(std::string message, int code, bool notFound, bool inPlace = false)
        : std::runtime_error(std::move(message)),
          code_(code),
          notFound_(notFound),
          inPlace_(inPlace) {}
    int code() const noexcept { return code_; }
    bool isNotFound() const noexcept { return notFound_; }
    // The change itself went through (the new file is renamed into place, the
    // bytes appended, the file removed); only flushing its directory failed, so
    // it may not survive a power loss.
    bool isInPlace() const noexcept { return inPlace_; }

  private:
    int code_;
    bool notFound_;
    bool inPlace_;
};

namespace files {

using Path = std::filesystem::path;

// Creates the directory and any missing parents with `mode`, flushing each parent
// a directory was created in so the new entry survives a power loss. An existing
// directory keeps its mode unless `enforceMode` is set, in which case the final
// directory is set to `mode`.
void createDirectories(const Path& directory, mode_t mode = 0700, bool enforceMode = false);

bool exists(const Path& path);
// Reads the whole regular file. It is opened without waiting, so a named pipe, a device or
// a socket under the name never stalls the caller: what is not a regular file there is
// refused. Throws FileError (isNotFound for a missing file, EINVAL for another kind).
Bytes readFile(const Path& path);

// Opens a file by its path as `flags` say (O_CREAT making it with `mode`) without waiting
// and without following a link at its name, and only when it is a regular file: a named
// pipe, a directory, a device or a socket planted under the name is refused before
// anything reads or writes it, a device before it is even opened. For every file of the
// owner's a service opens by name. The descriptor is close-on-exec and blocks as usual
// afterwards. Throws FileError naming `operation` and the file: isNotFound for a missing
// file, ELOOP for a symbolic link, EINVAL for another kind of file.
int openRegularFile(const Path& path, int flags, mode_t mode, const std::string& operation);
// What the entry at `path` is when it is not a regular file ("a named pipe", "a directory",
// "a symbolic link", ...), without following a link at the name, for a sentence that refuses
// it; absent when it is a regular file or cannot be looked at.
std::optional<std::string> describeIrregularFile(const Path& path);
// Reads such a file whole: refused as openRegularFile refuses, and with code EFBIG when it
// holds more than `largest` bytes, checked before the read and again as it reads, so an
// oversized or sparse file costs nothing to refuse.
Bytes readRegularFile(const Path& path, std::size_t largest);

// Bytes on anonymous pages of their own, for a large buffer that lives briefly (a large
// document's text while it is parsed). They start zeroed, go back to the system whole
// when the buffer is destroyed, so the process's resident memory falls at once, and
// from 2 MiB up they are asked for as transparent huge pages, which a first touch faults
// in 512 times fewer steps than 4 KiB pages; where the system does not give huge pages
// they are ordinary pages. Move-only.
class PageBuffer {
  public:
    PageBuffer() noexcept = default;
    // Room for `capacity` bytes, none of them in use yet. Throws std::bad_alloc.
    explicit PageBuffer(std::size_t capacity);
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    ~PageBuffer();

    std::uint8_t* data() noexcept { return data_; }
    const std::uint8_t* data() const noexcept { return data_; }
    // The bytes in use, at most the capacity; the rest of the capacity stays readable.
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    void setSize(std::size_t size) noexcept;
    ByteView bytes() const noexcept { return {data_, size_}; }
    operator ByteView() const noexcept { return bytes(); }

  private:
    void release() noexcept;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    // The mapping itself, of which the buffer may be an aligned part.
    void* mapping_ = nullptr;
    std::size_t mappingLength_ = 0;
};

// Reads the whole file as readRegularFile does, with the same errors, into a PageBuffer
// followed by at least `room` more readable bytes: a parser that reads ahead of what it
// parses reads the file where it lies. The file is sized before it is read but read to
// its end, so one that grows or shrinks meanwhile reads as it then is, up to `largest`.
PageBuffer readFileLeavingRoom(const Path& path, std::size_t room, std::size_t largest);

// Asks the system to back the whole 2 MiB steps within [start, start + length) of an
// anonymous mapping with transparent huge pages when they are first touched: for a large
// buffer allocated elsewhere whose pages would otherwise fault in one by one. Only advice:
// nothing changes where the system has no such pages.
void adviseHugePages(void* start, std::size_t length) noexcept;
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
    // Name of the temporary file in the same directory; when empty a random one,
    // "." + the file's name + "-" + 16 hex digits + ".tmp".
    std::string temporaryName;
    // Mode of a file that did not exist before. A replaced file's mode is kept
    // unless `forcedMode` is set.
    mode_t newFileMode = 0600;
    // When set, the file ends with exactly this mode whatever mode the replaced
    // file had (private files that someone loosened are tightened again).
    std::optional<mode_t> forcedMode = std::nullopt;
    // When not empty, temporaries an earlier writer left behind when it died
    // between creating and renaming them are removed first: every entry of the
    // directory whose name starts with this prefix and ends with
    // `staleTemporarySuffix`. Only for a caller that holds the lock every writer
    // of such temporaries holds, so that whatever matches is a dead writer's.
    std::string staleTemporaryPrefix = {};
    std::string staleTemporarySuffix = ".tmp";
};

// Replaces `path` with `bytes` so that any crash leaves either the old or the new
// file whole: the bytes go to a temporary file in the same directory (created with
// O_CREAT | O_EXCL and newFileMode), the replaced file's mode is copied onto it,
// the file is fsynced, renamed over the target, and the directory fsynced. On
// failure the temporary file is removed and FileError is thrown. When only the
// final directory flush fails the new file is in place: the FileError says so
// and isInPlace() is true.
void atomicReplace(const Path& path, ByteView bytes, const ReplaceOptions& options = {});

// Removes the temporaries a writer that died between creating and renaming them
// left in `directory`: entries whose names start with `prefix` (which must not be
// empty) and end with `suffix`. The caller must hold the lock every writer of
// such temporaries holds. Flushes the directory when anything was removed and
// returns how many entries went. Throws FileError.
std::size_t removeStaleTemporaries(const Path& directory, std::string_view prefix,
                                   std::string_view suffix = ".tmp");

// Removes a file and flushes its directory. False when there was no such file.
// Throws FileError; when only the flush failed the file is gone and the error's
// isInPlace() is true.
bool removeDurably(const Path& path);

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

// A directory held open by its descriptor, so that every file operation in it
// happens in the directory that was checked, whatever is renamed or linked along
// its path afterwards. Opened this way a directory is never a symbolic link,
// always belongs to the effective user, and has mode 0700 (group and other
// permissions are taken off when present). Move-only.
class Directory {
  public:
    // What opening a private directory demands of it.
    struct Demands {
        // The user it must belong to; the effective user when absent.
        std::optional<uid_t> owner;
        // Refuse (EACCES) a mode other than exactly 0700 rather than take group and
        // other permissions off: for a directory whose loosened mode means someone
        // else may already have placed an entry in it.
        bool exactMode = false;
        // A directory others may search but not write (a service's socket directory):
        // made with this mode when it is created (its parents never are), refused when
        // its group or others may write to it, and its mode never changed.
        std::optional<mode_t> searchableMode;
        // Every operation in the directory, and in the directories opened from it, acts
        // as the broker service's own account (an AccountFileScope around each), in a
        // service that took its owner's identity: the keychain's directories belong to
        // the account. Anywhere else it changes nothing.
        bool asServiceAccount = false;
    };

    // Opens `path`; with `create`, makes it (and missing parents, 0700) first. The
    // effective user is the file user of the calling thread (fileUserOfThisThread).
    // Throws FileError: isNotFound when it does not exist, code ELOOP for a
    // symbolic link, ENOTDIR for another kind of file, EPERM when it belongs to
    // another user.
    static Directory openPrivate(const Path& path, bool create);
    static Directory openPrivate(const Path& path, bool create, const Demands& demands);
    // The same for the entry `name` (one path component) of this directory,
    // opened through openat, created with mkdirat and flushed into this one.
    Directory openPrivateChild(const std::string& name, bool create) const;

    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    Directory(Directory&& other) noexcept;
    Directory& operator=(Directory&& other) noexcept;
    ~Directory();

    int descriptor() const noexcept { return fd_; }
    const Path& path() const noexcept { return path_; }

    // Whether an entry (of any kind, links not followed) has this name.
    bool contains(const std::string& name) const;
    // Reads the regular file `name`, never following a link. The size is checked
    // on the opened descriptor, and the read stops after `largest` bytes: a larger
    // file throws FileError with code EFBIG. isNotFound for a missing file, EINVAL
    // for an entry that is not a regular file.
    Bytes readFile(const std::string& name, std::size_t largest) const;
    // atomicReplace on this directory's descriptor (openat, renameat, fsync).
    void replaceFile(const std::string& name, ByteView bytes,
                     const ReplaceOptions& options = {}) const;
    // removeDurably through unlinkat.
    bool removeFile(const std::string& name) const;
    // removeStaleTemporaries in this directory.
    std::size_t removeStaleTemporaries(std::string_view prefix,
                                       std::string_view suffix = ".tmp") const;

    // Whether operations in it act as the service's account (Demands::asServiceAccount).
    bool actsAsServiceAccount() const noexcept { return asServiceAccount_; }

  private:
    Directory(int fd, Path path, bool asServiceAccount = false)
        : fd_(fd), path_(std::move(path)), asServiceAccount_(asServiceAccount) {}
    int fd_ = -1;
    Path path_;
    bool asServiceAccount_ = false;
};

// An exclusive advisory lock (flock) on a lock file, held until destruction. The
// lock file is opened with O_CLOEXEC and without following a link, created with
// `mode` when missing, and set to it on every open. Each lock opens its own
// descriptor, so two locks in one process exclude each other as well.
//
// The lock waits at most `wait` for another holder to let go, then throws a
// FileError with code ETIMEDOUT that names the holder where the system tells it. The
// lock file must
// be a regular file (openRegularFile). A wait the thread's LockWaitWatcher ends or
// refuses throws code ECANCELED with its reason. Destruction only closes the descriptor: the
// lock ends when the last descriptor of its open file goes, so a forked child
// that inherited it and exits (or destroys its copy) does not release the
// parent's lock. Throws FileError when the file cannot be opened or locked.
// Closes a descriptor when it goes out of scope, keeping errno as it was, so the error
// of the call that failed is still there to report.
class ScopedDescriptor {
  public:
    explicit ScopedDescriptor(int fd) : fd_(fd) {}
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
    ~ScopedDescriptor();
    int get() const { return fd_; }

  private:
    int fd_;
};

// Watches the waits of the locks this thread takes for another holder to let go of them:
// a service lets the call that waits give its connection's room to another meanwhile, as a
// call waiting its turn does, and ends the wait when that call ends. Set for a scope on one
// thread (WatchingLockWaits); a lock taken at once is never watched.
class LockWaitWatcher {
  public:
    virtual ~LockWaitWatcher() = default;
    // A lock of `lockFile` begins to wait; a reason ("the service lets no more calls wait
    // for a lock") when it may not wait, and fails at once with it.
    virtual std::optional<std::string> begins(const Path& lockFile) = 0;
    // Asked before each try after the first: a reason ends the wait, and the lock fails.
    virtual std::optional<std::string> stops() = 0;
    // The wait is over, the lock taken or not.
    virtual void ends() = 0;
};

// How many locks this thread has taken so far: a caller that compares two counts knows
// whether anything under a lock ran on the thread in between.
std::uint64_t locksTakenOnThisThread() noexcept;

// `watcher` watches this thread's lock waits until the end of the scope; the one before it
// (or none) watches them again afterwards.
class WatchingLockWaits {
  public:
    explicit WatchingLockWaits(LockWaitWatcher& watcher);
    ~WatchingLockWaits();
    WatchingLockWaits(const WatchingLockWaits&) = delete;
    WatchingLockWaits& operator=(const WatchingLockWaits&) = delete;

  private:
    LockWaitWatcher* previous_;
};

// Who holds a lock on a file, as the system tells it (/proc/locks): the process's number
// and the name of its executable (its /proc entry's exe, or the name the kernel keeps for
// it when that cannot be read; empty when neither can). The system records the process
// that took the lock; a process it started keeps the lock when it inherited the
// descriptor, so the one named is the one whose descriptors hold it now, where they can be
// read, and otherwise the one that took it, said as that.
struct LockHolder {
    pid_t pid = 0;
    std::string name;
    // `pid` runs a program whose executable cannot be read, as a program that makes itself
    // undumpable (Quorvane's own windows among them) hides it: `name` is the name it gives
    // itself.
    bool hidesExecutable = false;
    // `pid` took the lock but no longer holds it (it has ended, when `ended`), and which
    // process does could not be read.
    bool leftIt = false;
    bool ended = false;
    // A lease rather than a lock.
    bool lease = false;
    // Where the one that holds it could not be read: the processes of the file's owner that
    // run and hide their executable, whose descriptors the search could not read, any of
    // which may hold it (by number, and the name each gives itself).
    std::vector<std::pair<pid_t, std::string>> hidden;
    // "process 4242 (python3)", or "process 4242" without a name; "process 4242, which hides
    // its executable and calls itself “quorvane”"; "a process that inherited the lock from
    // process 4242 (which has ended)" when the one that took it has ended, followed by the
    // processes that hide their executable and may hold it.
    std::string described() const;
};
// How long a search for a lock's holder reads the process table at most: a fraction of a
// second, whatever the other processes of the system hold.
inline constexpr std::chrono::milliseconds holderSearchTime{250};
// The process that holds an exclusive lock (flock) on `lockFile`; absent when none does or
// the system does not say. Reads the process table for at most `searchTime`, and names
// what it found by then.
std::optional<LockHolder> lockHolder(const Path& lockFile,
                                     std::chrono::milliseconds searchTime = holderSearchTime);
// The process the system says took the lock on `lockFile` (from /proc/locks alone, without
// a search); absent when none holds it or the system does not say.
std::optional<pid_t> lockTaker(const Path& lockFile);
// The process that holds a lease (fcntl F_SETLEASE) on `file`, which keeps every other
// process from opening it without waiting; absent when none does or the system does not
// say.
std::optional<LockHolder> leaseHolder(const Path& file);

// `refusal` ("Could not lock local metadata.") followed by why a FileLock failed, for the
// owner: who holds the lock, where the system says, or what is wrong with the lock file.
std::string lockFailureSentence(std::string_view refusal, const FileError& error);

class FileLock {
  public:
    static constexpr std::chrono::milliseconds defaultWait{30'000};

    explicit FileLock(const Path& lockFile, mode_t mode = 0600,
                      std::chrono::milliseconds wait = defaultWait);
    // The lock file `name` in an opened directory, through openat.
    FileLock(const Directory& directory, const std::string& name, mode_t mode = 0600,
             std::chrono::milliseconds wait = defaultWait);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    ~FileLock();

  private:
    void acquire(const Path& shown, mode_t mode, std::chrono::milliseconds wait);
    int fd_ = -1;
};

}  // namespace files
}  // namespace quorvane::platform
