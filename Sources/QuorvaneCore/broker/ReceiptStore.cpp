#include "QuorvaneCore/broker/ReceiptStore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "QuorvaneCore/broker/WaitingForTheOwner.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/QuickJSON.hpp"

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
// receipt: the same action, binding and request, with an unknown result, or, for one its
// last receipt left waiting at the owner's prompt, as its caller having stopped waiting.
DurableReceipt closingReceiptFor(const DurableReceipt& last, Date now,
                                 std::optional<WaitingForTheOwner::Prompt> waitingAt) {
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
    if (waitingAt) {
        WaitingForTheOwner::Ending ending =
            WaitingForTheOwner::callerGone(last.operation, *waitingAt);
        closing.decision = ending.decision;
        closing.result = std::move(ending.result);
    }
    closing.grantID = last.grantID;
    return closing;
}

// The request an approval's receipt belongs to, as the action's first step names it in the
// owner's activity: "request RQK-9ND (digest ce1938b244f61ab1)", the digest alone where the
// receipt names no code; empty where it has neither.
std::string requestNamed(const DurableReceipt& approval) {
    const auto code = WaitingForTheOwner::approvedRequestCode(approval.result);
    const std::string digest = approval.requestDigest.substr(0, 16);
    if (code) {
        return "request " + *code + (digest.empty() ? std::string() : " (digest " + digest + ")");
    }
    return digest.empty() ? std::string() : "digest " + digest;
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

bool ReceiptStore::knownFinished(const UUID& correlationID) const {
    return terminalCorrelations_.contains(correlationID) ||
           std::binary_search(loggedTerminalCorrelations_.begin(),
                              loggedTerminalCorrelations_.end(), correlationID);
}

void ReceiptStore::commitLocked(const DurableReceipt& receipt, const std::string& line,
                                bool skipKnownTerminal) {
    const bool terminal = isTerminal(receipt.decision);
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
        if (knownFinished(receipt.correlationID)) {
            return;
        }
    }
    std::vector<UUID> finished;
    if (terminal) {
        finished.push_back(receipt.correlationID);
    }
    // An outcome may take the log to its bound; a receipt that opens an action leaves room
    // for the outcomes of those under way.
    writeLinesLocked(line, finished, terminal ? 0 : terminalReserveBytes);
}

void ReceiptStore::writeLinesLocked(const std::string& lines, const std::vector<UUID>& finished,
                                    std::uint64_t keepingFree) {
    auto rememberFinished = [&] {
        std::lock_guard guard(mutex_);
        terminalCorrelations_.insert(finished.begin(), finished.end());
    };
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
    requireReceiptLogRoom(url_, length, lines.size(), keepingFree);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(lines.data());
    try {
        writeAll(bytes, lines.size(), log.get(), /*allowFault=*/true);
    } catch (const QuorvaneError&) {
        rollback(log.get(), length, finished);
        throw;
    }
    if (faults_.failFsync || !syncFile(log.get())) {
        rollback(log.get(), length, finished);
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

void ReceiptStore::rollback(int fd, std::uint64_t length, const std::vector<UUID>& finished) {
    if (!faults_.failRollback && truncateFile(fd, length) && syncFile(fd)) {
        return;
    }
    // The line may be whole in the log, so this store writes no second terminal
    // receipt for the action; the next append quarantines a partial one first.
    {
        std::lock_guard guard(mutex_);
        terminalCorrelations_.insert(finished.begin(), finished.end());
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

ReceiptRecovery ReceiptStore::prepareIfNeeded() {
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
        ReceiptRecovery recovery = prepare();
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

bool ReceiptStore::isAbandoned(const ReceiptLedger::OpenMark& mark, Date now) {
    if (now - mark.at > longestOpenInvocation) {
        return true;
    }
    // A line from before writers were recorded is judged by its age alone.
    if (!mark.writer) {
        return false;
    }
    return !receiptWriterIsRunning(*mark.writer);
}

namespace {

// The receipt of a surveyed line, read again where it lies; absent when it no longer reads
// as one (nobody writes the log while its lock is held, so only a failing disk does that),
// or the lines the whole JSON reader reads have had their time.
std::optional<DurableReceipt> receiptAt(int fd, const ReceiptLogSurvey::Line& line,
                                        const std::filesystem::path& log,
                                        platform::QuickJSONReader& reader,
                                        WholeReadingBudget& budget) {
    const std::string text = readExactly(fd, line.length, line.offset, log);
    auto receipt = DurableReceipt::decodeLine(text, reader, false, &budget);
    if (receipt && receipt->correlationID != line.correlationID) {
        return std::nullopt;
    }
    return receipt;
}

}  // namespace

void ReceiptStore::closeDangling(int fd, const ReceiptLogSurvey& survey,
                                 ReceiptRecovery& recovery) {
    const auto& lines = survey.lines();
    const Date now = platform::SystemClock::shared().now();
    struct Closed {
        std::uint32_t firstOffset = 0;
        ReceiptInvocation invocation;
        std::optional<DurableReceipt> closing;
    };
    std::vector<Closed> closed;
    platform::QuickJSONReader reader;
    // Each line is read again twice at most (as an action's first line and its last pending
    // one; its first approval, where that is neither its first nor its last, once), so the
    // lines the survey read whole are read whole again within this.
    WholeReadingBudget budget(2 * ReceiptLogScanner::wholeReadingBytes);
    const auto receiptOf = [&](const ReceiptLogSurvey::Line& line) {
        return receiptAt(fd, line, url_, reader, budget);
    };
    std::size_t examined = 0;
    std::int64_t left = 0;
    for (const ReceiptLogSurvey::Action& action : survey.openActions()) {
        if (closed.size() >= mostClosedAtOnce || examined >= mostExaminedAtOnce) {
            ++left;
            continue;
        }
        ++examined;
        // Every receipt of an open action leaves it open: its last one tells when and by
        // whom it was last written.
        const auto last = receiptOf(lines[action.end - 1]);
        if (last && !isAbandoned(ReceiptLedger::OpenMark{last->at, last->writer}, now)) {
            continue;
        }
        const auto first = action.first + 1 == action.end
                               ? last
                               : receiptOf(lines[action.first]);
        Closed entry;
        entry.firstOffset = lines[action.first].offset;
        entry.invocation.correlationID = lines[action.first].correlationID;
        if (first) {
            entry.invocation.projectID = first->projectID;
            entry.invocation.environmentID = first->environmentID;
            entry.invocation.operation = first->operation;
        }
        for (std::uint32_t at = action.first; at < action.end; ++at) {
            entry.invocation.decisions.push_back(lines[at].auditDecision());
        }
        if (last) {
            entry.invocation.waitingAt = WaitingForTheOwner::of(last->result);
        }
        // The owner's approval, where the log shows one: when it was given, and the request's
        // code its sentence names, which the recovery's line keeps.
        for (std::uint32_t at = action.first; at < action.end; ++at) {
            if (lines[at].auditDecision() == AuditDecision::approved) {
                const auto approval = at + 1 == action.end ? last
                                      : at == action.first  ? first
                                                            : receiptOf(lines[at]);
                if (approval) {
                    entry.invocation.approvedAt = approval->at;
                    entry.invocation.approvedRequest = requestNamed(*approval);
                }
                break;
            }
        }
        // Closed from its last pending receipt; one with none (only approvals) is listed
        // and left as it is.
        for (std::uint32_t at = action.end; at > action.first; --at) {
            if (lines[at - 1].auditDecision() == AuditDecision::pending) {
                const auto pending = at == action.end ? last : receiptOf(lines[at - 1]);
                if (pending) {
                    entry.closing = closingReceiptFor(*pending, now, entry.invocation.waitingAt);
                }
                break;
            }
        }
        closed.push_back(std::move(entry));
    }
    if (recoversDanglingInvocations_) {
        // The closing receipts in one write and one flush, as many as leave the log the room
        // its actions under way may need; the rest wait for a later preparation.
        std::string batch;
        std::vector<UUID> finished;
        const std::uint64_t length = sizeOf(fd);
        std::vector<Closed> kept;
        for (Closed& entry : closed) {
            if (!entry.closing) {
                kept.push_back(std::move(entry));
                continue;
            }
            const std::string line = lineOf(*entry.closing);
            if (length + batch.size() + line.size() + terminalReserveBytes >
                ReceiptLogScanner::largestLogBytes) {
                ++left;
                continue;
            }
            batch += line;
            finished.push_back(entry.invocation.correlationID);
            kept.push_back(std::move(entry));
        }
        closed = std::move(kept);
        if (!batch.empty()) {
            writeLinesLocked(batch, finished, terminalReserveBytes);
        }
    }
    std::sort(closed.begin(), closed.end(),
              [](const Closed& a, const Closed& b) { return a.firstOffset < b.firstOffset; });
    for (Closed& entry : closed) {
        recovery.pendingClosedAsUnknown.push_back(std::move(entry.invocation));
    }
    recovery.pendingLeftOpen = left;
}

ReceiptRecovery ReceiptStore::prepare() {
    try {
        files::createDirectories(directory_, 0700);
    } catch (const platform::FileError& error) {
        throw QuorvaneError::unusableDirectory(directory_, error.code());
    }
    // The repair, the survey and the closing receipts in one hold of the lock. Another
    // process preparing at the same moment then reads either before this one (and
    // closes the actions itself, so this survey finds them finished) or after its
    // closing lines, never in between: each action left open gets one closing receipt,
    // and each preparation lists only what it found still open under the lock.
    return withLock([&] {
        ReceiptRecovery recovery;
        std::uint64_t size = 0;
        platform::files::ScopedDescriptor log(openWithinBound(size));
        if (log.get() < 0) {
            std::lock_guard guard(mutex_);
            loggedTerminalCorrelations_.clear();
            return recovery;
        }
        recovery.quarantinedTailBytes = repairTail(log.get(), size, std::nullopt);
        // The log read once, a piece at a time, keeping a few bytes a receipt.
        ReceiptLogSurvey survey;
        survey.read(log.get(), sizeOf(log.get()));
        recovery.records = survey.records();
        recovery.malformedLines = survey.malformedLines();
        {
            std::lock_guard guard(mutex_);
            loggedTerminalCorrelations_ = survey.terminalCorrelations();
        }
        closeDangling(log.get(), survey, recovery);
        return recovery;
    });
}

int ReceiptStore::openWithinBound(std::uint64_t& size) const {
    const int fd = openReceiptFile(url_, O_RDONLY | O_CLOEXEC, 0, receiptLogUnreadable);
    if (fd < 0) {
        return fd;
    }
    struct stat info {};
    const bool measured = ::fstat(fd, &info) == 0;
    const int error = errno;
    size = measured ? static_cast<std::uint64_t>(info.st_size) : 0;
    if (!measured || size > ReceiptLogScanner::largestLogBytes) {
        ::close(fd);
        if (!measured) {
            failRead(url_, error);
        }
        // Refused before a byte of it is read: nothing of it is touched, and the owner who
        // moves it aside keeps every receipt it holds.
        requireReceiptLogWithinBound(url_, size);
    }
    return fd;
}

void ReceiptStore::requireRoomForAnAction() {
    prepareIfNeeded();
    std::uint64_t size = 0;
    platform::files::ScopedDescriptor log(openWithinBound(size));
    if (log.get() >= 0) {
        requireReceiptLogRoom(url_, size, actionRoomBytes, terminalReserveBytes);
    }
}

void ReceiptStore::repairIfNeeded() {
    {
        std::lock_guard guard(mutex_);
        if (prepared_ || repaired_) {
            return;
        }
    }
    try {
        files::createDirectories(directory_, 0700);
    } catch (const platform::FileError& error) {
        throw QuorvaneError::unusableDirectory(directory_, error.code());
    }
    withLock([&] {
        std::uint64_t size = 0;
        platform::files::ScopedDescriptor log(openWithinBound(size));
        if (log.get() >= 0) {
            repairTail(log.get(), size, std::nullopt);
        }
    });
    std::lock_guard guard(mutex_);
    repaired_ = true;
}

// --- The reading side ------------------------------------------------------------

std::vector<ReceiptInvocation> ReceiptStore::invocations() {
    repairIfNeeded();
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
        const auto mark = marks.lastOpenReceipts.find(invocation.correlationID);
        invocation.abandoned = mark != marks.lastOpenReceipts.end() && isAbandoned(mark->second, now);
    }
    return listed;
}

}  // namespace quorvane
