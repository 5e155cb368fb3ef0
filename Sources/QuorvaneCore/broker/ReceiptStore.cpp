#include "QuorvaneCore/broker/ReceiptStore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {

namespace files = platform::files;

namespace {

constexpr const char* couldNotLock = "Could not lock durable receipts.";
constexpr const char* couldNotPersist = "Could not persist a durable receipt.";
constexpr const char* couldNotProtect = "Could not protect durable receipts.";
constexpr const char* couldNotMeasure = "Could not measure the durable receipt log.";
constexpr const char* couldNotFsync = "Could not fsync a durable receipt.";
constexpr const char* couldNotFsyncDirectory = "Could not fsync receipt directory.";
constexpr const char* tornTail =
    "A durable receipt could not be completed and its partial line could not be removed. The "
    "receipt log tail is torn and is quarantined on the next open; treat this invocation as "
    "unknown.";
constexpr const char* couldNotQuarantine = "Could not quarantine a truncated durable receipt tail.";
constexpr const char* couldNotRepair = "Could not repair the durable receipt log.";
constexpr const char* closingResult =
    "A pending receipt had no terminal decision when Quorvane reopened the durable log. The "
    "result is unknown; do not retry automatically.";

// How much of the log's end one backward read takes in while looking for the last
// line feed.
constexpr std::size_t tailChunkBytes = 64 * 1024;
// Of a tail longer than any line the store writes, the stretch the quarantine keeps.
constexpr std::size_t quarantineExcerptBytes = 64 * 1024;

bool syncFile(int fd) {
    int result;
    do {
        result = ::fsync(fd);
    } while (result < 0 && errno == EINTR);
    return result == 0;
}

bool truncateFile(int fd, std::uint64_t length) {
    int result;
    do {
        result = ::ftruncate(fd, static_cast<off_t>(length));
    } while (result < 0 && errno == EINTR);
    return result == 0;
}

// A read of the log that failed, with the system's reason.
[[noreturn]] void failRead(const std::filesystem::path& log, int error) {
    throw QuorvaneError::storage(std::string(receiptLogUnreadable) + " Reading failed for \"" +
                                 log.filename().string() + "\": " + std::strerror(error) + ".");
}

// Exactly `bytes.size()` bytes at `position`, into `bytes`.
void readInto(int fd, std::string& bytes, std::uint64_t position,
              const std::filesystem::path& log) {
    const std::size_t count = bytes.size();
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got =
            ::pread(fd, bytes.data() + done, count - done, static_cast<off_t>(position + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            failRead(log, errno);
        }
        if (got == 0) {
            // The file ended early; nobody shortens it while the lock is held.
            failRead(log, EIO);
        }
        done += static_cast<std::size_t>(got);
    }
}

// Exactly `count` bytes at `position`.
std::string readExactly(int fd, std::size_t count, std::uint64_t position,
                        const std::filesystem::path& log) {
    std::string bytes(count, '\0');
    readInto(fd, bytes, position, log);
    return bytes;
}

std::uint64_t sizeOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        throw QuorvaneError::storage(couldNotMeasure);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

// The receipt that ends an action its writer left open, built from its last pending
// receipt: the same action, binding and request, with an unknown result.
DurableReceipt closingReceiptFor(const DurableReceipt& last, Date now) {
    DurableReceipt closing;
    closing.eventID = UUID::random();
    closing.correlationID = last.correlationID;
    closing.at = now;
    closing.projectID = last.projectID;
    closing.environmentID = last.environmentID;
    closing.bindingID = last.bindingID;
    closing.vaultItemID = last.vaultItemID;
    closing.operation = last.operation;
    closing.requestDigest = last.requestDigest;
    closing.decision = AuditDecision::resultUnknown;
    closing.result = closingResult;
    closing.grantID = last.grantID;
    return closing;
}

}  // namespace

ReceiptStore::ReceiptStore(std::filesystem::path directory, ReceiptStoreFaults faults,
                           bool recoversDanglingInvocations)
    : directory_(std::move(directory)),
      url_(directory_ / logFileName),
      quarantineURL_(directory_ / quarantineFileName),
      lockURL_(directory_ / lockFileName),
      faults_(faults),
      recoversDanglingInvocations_(recoversDanglingInvocations) {}

ReceiptStore::~ReceiptStore() = default;

// --- The writing side ------------------------------------------------------------

void ReceiptStore::append(const DurableReceipt& receipt) {
    prepareIfNeeded();
    commit(receipt, /*skipKnownTerminal=*/true);
}

ReceiptRecovery ReceiptStore::recover() {
    return prepareIfNeeded();
}

ssize_t ReceiptStore::writeSome(int fd, const std::uint8_t* bytes, std::size_t count) {
    return ::write(fd, bytes, count);
}

bool ReceiptStore::syncDirectory(const std::filesystem::path& directory) {
    return files::syncDirectory(directory);
}

template <class Body>
auto ReceiptStore::withLock(Body&& body) -> decltype(body()) {
    // A directory that cannot be made is reported with its place and why, for the owner
    // to mend.
    try {
        files::createDirectories(lockURL_.parent_path(), 0700);
    } catch (const platform::FileError& error) {
        throw QuorvaneError::unusableDirectory(lockURL_.parent_path(), error.code());
    }
    std::optional<files::FileLock> lock;
    try {
        lock.emplace(lockURL_, 0600, lockWait);
    } catch (const platform::FileError& error) {
        throw QuorvaneError::storage(files::lockFailureSentence(couldNotLock, error));
    }
    // Closing the lock's descriptor at the end of the scope releases it, whether the
    // body returned or threw.
    return body();
}

void ReceiptStore::commit(const DurableReceipt& receipt, bool skipKnownTerminal) {
    const std::string line = lineOf(receipt);
    withLock([&] { commitLocked(receipt, line, skipKnownTerminal); });
}

std::string ReceiptStore::lineOf(const DurableReceipt& receipt) {
    std::string line;
    if (!isTerminal(receipt.decision) && !receipt.writer) {
        // An open receipt says which process runs its action, so that recovery
        // elsewhere leaves the action alone while that process lives.
        DurableReceipt stamped = receipt;
        stamped.writer = ReceiptWriter::current();
        line = stamped.encodedLine();
    } else {
        line = receipt.encodedLine();
    }
    // A line the scan could not read back would be a receipt lost.
    if (line.size() >= ReceiptLogScanner::maximumLineBytes) {
        throw QuorvaneError::storage(couldNotPersist);
    }
    line.push_back('\n');
    return line;
}

void ReceiptStore::commitLocked(const DurableReceipt& receipt, const std::string& line,
                                bool skipKnownTerminal) {
    const bool terminal = isTerminal(receipt.decision);
    auto rememberFinished = [&] {
        if (terminal) {
            std::lock_guard guard(mutex_);
            terminalCorrelations_.insert(receipt.correlationID);
        }
    };

    bool flushOwed = false;
    {
        std::lock_guard guard(mutex_);
        flushOwed = directoryFlushOwed_;
    }
    // A log this store created whose directory flush failed may still vanish in a
    // power loss; no append, not even a skipped one, succeeds before it is flushed.
    if (flushOwed) {
        if (!syncDirectory(directory_)) {
            throw QuorvaneError::storage(couldNotFsyncDirectory);
        }
        std::lock_guard guard(mutex_);
        directoryFlushOwed_ = false;
    }
    if (skipKnownTerminal && terminal) {
        std::lock_guard guard(mutex_);
        if (terminalCorrelations_.contains(receipt.correlationID)) {
            return;
        }
    }
    const bool existed = files::exists(url_);
    // Read and write: the end of the log is checked before anything is added.
    platform::files::ScopedDescriptor log(
        openReceiptFile(url_, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600, couldNotPersist));
    if (log.get() < 0) {
        throw QuorvaneError::storage(couldNotPersist);
    }
    if (::fchmod(log.get(), 0600) != 0) {
        throw QuorvaneError::storage(couldNotProtect);
    }
    std::uint64_t length = sizeOf(log.get());
    // A log that does not end in a line feed holds the remains of a writer that
    // died mid-line or could not cut its line back. Writing behind them would
    // join this receipt to them and lose it, so they go to quarantine first.
    requireReceiptLogWithinBound(url_, length);
    if (length > 0 && readExactly(log.get(), 1, length - 1, url_)[0] != '\n') {
        repairTail(log.get(), length, log.get());
        length = sizeOf(log.get());
    }
    // The log is never taken past its bound by an append either: the next start would
    // refuse it.
    requireReceiptLogWithinBound(url_, length + line.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    try {
        writeAll(bytes, line.size(), log.get(), /*allowFault=*/true);
    } catch (const QuorvaneError&) {
        rollback(log.get(), length, receipt);
        throw;
    }
    if (faults_.failFsync || !syncFile(log.get())) {
        rollback(log.get(), length, receipt);
        throw QuorvaneError::storage(couldNotFsync);
    }
    if (!existed && !syncDirectory(directory_)) {
        // The line is in the log and a later scan will read it: a retry of the
        // same terminal receipt must not write a second one.
        rememberFinished();
        {
            std::lock_guard guard(mutex_);
            directoryFlushOwed_ = true;
        }
        throw QuorvaneError::storage(couldNotFsyncDirectory);
    }
    rememberFinished();
}

void ReceiptStore::writeAll(const std::uint8_t* bytes, std::size_t count, int fd, bool allowFault) {
    std::size_t limit = count;
    const bool cut = allowFault && faults_.truncateWriteAfterBytes.has_value();
    if (cut) {
        limit = static_cast<std::size_t>(std::clamp<std::int64_t>(
            *faults_.truncateWriteAfterBytes, 0, static_cast<std::int64_t>(count)));
    }
    std::size_t written = 0;
    while (written < limit) {
        const ssize_t n = writeSome(fd, bytes + written, limit - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        throw QuorvaneError::storage(couldNotPersist);
    }
    if (cut) {
        throw QuorvaneError::storage(couldNotPersist);
    }
}

void ReceiptStore::rollback(int fd, std::uint64_t length, const DurableReceipt& receipt) {
    if (!faults_.failRollback && truncateFile(fd, length) && syncFile(fd)) {
        return;
    }
    // The line may be whole in the log, so this store writes no second terminal
    // receipt for the action; the next append quarantines a partial one first.
    if (isTerminal(receipt.decision)) {
        std::lock_guard guard(mutex_);
        terminalCorrelations_.insert(receipt.correlationID);
    }
    throw QuorvaneError::storage(tornTail);
}

// --- Tail repair -----------------------------------------------------------------

std::int64_t ReceiptStore::repairTail(int fd, std::uint64_t size, std::optional<int> truncatingFd) {
    if (size == 0) {
        return 0;
    }
    // The last line feed, looked for from the end a piece at a time, so a long log is
    // neither read whole nor held: the log is within its bound, and one piece is in memory.
    std::optional<std::uint64_t> cut;
    std::uint64_t end = size;
    std::string piece;
    while (end > 0 && !cut) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(tailChunkBytes, end));
        piece.resize(length);
        readInto(fd, piece, end - length, url_);
        if (const void* feed = ::memrchr(piece.data(), '\n', piece.size())) {
            cut = end - length +
                  static_cast<std::uint64_t>(static_cast<const char*>(feed) - piece.data()) + 1;
        }
        end -= length;
    }
    if (cut && *cut == size) {
        return 0;
    }
    const std::uint64_t from = cut.value_or(0);
    const std::uint64_t removed = size - from;
    // A tail no longer than a line is a receipt cut short, kept whole. A longer one is no
    // line the store wrote (it refuses lines that long) but damage, of which the
    // quarantine keeps its first stretch: a tail of gigabytes costs a bounded read and
    // write, and the receipts before it stay in the log.
    const auto kept = static_cast<std::size_t>(
        removed <= ReceiptLogScanner::maximumLineBytes ? removed : quarantineExcerptBytes);
    const std::string tail = readExactly(fd, kept, from, url_);
    // On disk in the quarantine file before the log is cut: a crash in between leaves
    // the bytes in both, and the next repair finds its line already written.
    quarantine(tail, removed, cut ? "truncated_tail" : "truncated_tail_whole_file");
    truncateLog(from, truncatingFd);
    return static_cast<std::int64_t>(removed);
}

void ReceiptStore::quarantine(const std::string& bytes, std::uint64_t removed,
                              std::string_view reason) {
    // Everything but the time: the same tail quarantined again after a crash between the
    // quarantine and the cut ends the file with the same text, and is not written twice.
    std::string entry = "\",\"reason\":\"" + std::string(reason) +
                        "\",\"byteCount\":" + std::to_string(bytes.size()) + ",\"base64\":\"" +
                        platform::crypto::base64Encode(platform::asBytes(bytes)) + "\"";
    // A tail cut down to an excerpt says how much left the log.
    if (removed != bytes.size()) {
        entry += ",\"removedByteCount\":" + std::to_string(removed);
    }
    entry += "}\n";
    const bool existed = files::exists(quarantineURL_);
    platform::files::ScopedDescriptor file(openReceiptFile(
        quarantineURL_, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600, couldNotQuarantine));
    if (file.get() < 0) {
        throw QuorvaneError::storage(couldNotQuarantine);
    }
    (void)::fchmod(file.get(), 0600);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        throw QuorvaneError::storage(couldNotQuarantine);
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    bool written = false;
    if (size >= entry.size()) {
        std::string last(entry.size(), '\0');
        const ssize_t got =
            ::pread(file.get(), last.data(), last.size(), static_cast<off_t>(size - last.size()));
        written = got == static_cast<ssize_t>(last.size()) && last == entry;
    }
    if (!written) {
        const std::string line =
            "{\"at\":\"" + platform::formatISO8601(platform::SystemClock::shared().now()) + entry;
        writeAll(reinterpret_cast<const std::uint8_t*>(line.data()), line.size(), file.get(),
                 /*allowFault=*/false);
    }
    if (!syncFile(file.get())) {
        throw QuorvaneError::storage(couldNotQuarantine);
    }
    // A quarantine file the directory does not yet durably hold could vanish in a
    // power loss while the cut of the log survives it.
    if (!existed && !files::syncDirectory(directory_)) {
        throw QuorvaneError::storage(couldNotQuarantine);
    }
}

void ReceiptStore::truncateLog(std::uint64_t length, std::optional<int> fd) {
    std::optional<platform::files::ScopedDescriptor> opened;
    if (!fd) {
        opened.emplace(openReceiptFile(url_, O_WRONLY | O_CLOEXEC, 0, couldNotRepair));
        if (opened->get() < 0) {
            throw QuorvaneError::storage(couldNotRepair);
        }
        fd = opened->get();
    }
    if (!truncateFile(*fd, length) || !syncFile(*fd)) {
        throw QuorvaneError::storage(couldNotRepair);
    }
}

// --- Preparation -----------------------------------------------------------------

ReceiptRecovery ReceiptStore::prepareIfNeeded(bool forListing) {
    {
        std::unique_lock guard(mutex_);
        // One preparation at a time: the others wait here, without the file lock,
        // and take its result, or try themselves when it failed.
        preparationEnded_.wait(guard, [&] { return prepared_ || !preparing_; });
        if (prepared_) {
            return lastRecovery_;
        }
        preparing_ = true;
    }
    try {
        ReceiptRecovery recovery = prepare(forListing);
        std::lock_guard guard(mutex_);
        lastRecovery_ = recovery;
        prepared_ = true;
        preparing_ = false;
        preparationEnded_.notify_all();
        return recovery;
    } catch (...) {
        std::lock_guard guard(mutex_);
        preparing_ = false;
        preparationEnded_.notify_all();
        throw;
    }
}

bool ReceiptStore::isAbandoned(const ReceiptInvocation& invocation, const ReceiptLedger& ledger,
                               Date now) const {
    const auto mark = ledger.lastOpenReceipts.find(invocation.correlationID);
    if (mark == ledger.lastOpenReceipts.end()) {
        return true;
    }
    if (now - mark->second.at > longestOpenInvocation) {
        return true;
    }
    // A line from before writers were recorded is judged by its age alone.
    if (!mark->second.writer) {
        return false;
    }
    return !receiptWriterIsRunning(*mark->second.writer);
}

ReceiptRecovery ReceiptStore::prepare(bool forListing) {
    try {
        files::createDirectories(directory_, 0700);
    } catch (const platform::FileError& error) {
        throw QuorvaneError::unusableDirectory(directory_, error.code());
    }
    // The repair, the scan and the closing receipts in one hold of the lock. Another
    // process preparing at the same moment then scans either before this one (and
    // closes the actions itself, so this scan finds them finished) or after its
    // closing lines, never in between: each action left open gets one closing receipt,
    // and each preparation lists only what it found still open under the lock.
    return withLock([&] {
        std::int64_t quarantined = 0;
        platform::files::ScopedDescriptor log(
            openReceiptFile(url_, O_RDONLY | O_CLOEXEC, 0, receiptLogUnreadable));
        if (log.get() >= 0) {
            struct stat info {};
            if (::fstat(log.get(), &info) != 0) {
                failRead(url_, errno);
            }
            // Refused before a byte of it is read: nothing of it is touched, and the owner
            // who moves it aside keeps every receipt it holds.
            requireReceiptLogWithinBound(url_, static_cast<std::uint64_t>(info.st_size));
            quarantined =
                repairTail(log.get(), static_cast<std::uint64_t>(info.st_size), std::nullopt);
        }
        ReceiptLogScanner scanner;
        scanner.refresh(url_);
        const ReceiptLedger& ledger = scanner.ledger();

        const Date now = platform::SystemClock::shared().now();
        std::vector<ReceiptInvocation> dangling;
        for (const auto& invocation : ledger.invocations) {
            if (!invocation.terminal() && isAbandoned(invocation, ledger, now)) {
                dangling.push_back(invocation);
            }
        }
        {
            std::lock_guard guard(mutex_);
            terminalCorrelations_ = ledger.terminalCorrelations;
        }
        if (recoversDanglingInvocations_) {
            for (const auto& invocation : dangling) {
                const auto pending = ledger.lastPendingReceipts.find(invocation.correlationID);
                if (pending != ledger.lastPendingReceipts.end()) {
                    const DurableReceipt closing = closingReceiptFor(pending->second, now);
                    commitLocked(closing, lineOf(closing), /*skipKnownTerminal=*/false);
                }
            }
        }

        ReceiptRecovery recovery;
        recovery.records = ledger.records;
        recovery.quarantinedTailBytes = quarantined;
        recovery.malformedLines = ledger.malformedLines;
        recovery.pendingClosedAsUnknown = std::move(dangling);
        // Most stores never list invocations, so the scan is kept only for the listing
        // that asked for this preparation: it goes on from here (and takes in any closing
        // receipts written above) instead of reading and decoding the whole log again.
        if (forListing) {
            std::lock_guard guard(mutex_);
            scanner_ = std::move(scanner);
        }
        return recovery;
    });
}

// --- The reading side ------------------------------------------------------------

std::vector<ReceiptInvocation> ReceiptStore::invocations() {
    prepareIfNeeded(/*forListing=*/true);
    // What left each open invocation open: its writers are looked up once the lock is
    // given back, so no other store waits on the reads of the process table.
    ReceiptLedger marks;
    std::vector<ReceiptInvocation> listed = withLock([&] {
        // Only holders of the file lock touch the kept scan, so it is taken out for
        // the read and put back after, with the mutex held only for the moves.
        ReceiptLogScanner scanner;
        {
            std::lock_guard guard(mutex_);
            scanner = std::move(scanner_);
            scanner_.reset();
        }
        scanner.refresh(url_);
        auto read = scanner.invocations();
        for (const ReceiptInvocation& invocation : read) {
            const auto mark = scanner.ledger().lastOpenReceipts.find(invocation.correlationID);
            if (!invocation.terminal() && mark != scanner.ledger().lastOpenReceipts.end()) {
                marks.lastOpenReceipts.insert(*mark);
            }
        }
        std::lock_guard guard(mutex_);
        scanner_ = std::move(scanner);
        return read;
    });
    // An invocation held only by an unterminated last line has no mark: it is the next
    // writer's to quarantine, and stays under way until then.
    const Date now = platform::SystemClock::shared().now();
    for (ReceiptInvocation& invocation : listed) {
        invocation.abandoned = marks.lastOpenReceipts.contains(invocation.correlationID) &&
                               isAbandoned(invocation, marks, now);
    }
    return listed;
}

}  // namespace quorvane
