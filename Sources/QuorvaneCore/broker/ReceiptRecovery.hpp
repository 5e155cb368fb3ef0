#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "QuorvaneCore/broker/DurableReceipt.hpp"
#include "QuorvaneCore/broker/WaitingForTheOwner.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/metadata/AuditEvent.hpp"

namespace quorvane {

// One action rebuilt from the log: every receipt of one correlation.
struct ReceiptInvocation {
    UUID correlationID;
    // These three come from the correlation's first receipt in the log.
    std::optional<UUID> projectID;
    std::optional<UUID> environmentID;
    std::string operation;
    // The decision of every receipt of the correlation, in log order.
    std::vector<AuditDecision> decisions;
    // No terminal decision, and the process that left it open has ended (or it has been
    // open for longer than any action runs): no outcome will come from it, only a
    // recovery's close. A store's listing (ReceiptStore::invocations) tells; every other
    // list of invocations leaves it false.
    bool abandoned = false;
    // The owner's prompt its last receipt left it waiting at (WaitingForTheOwner), nothing of
    // it done yet; none once it has a terminal receipt, or when its last receipt says no
    // such thing. Of an invocation a recovery closed, the prompt it was closed as left at.
    std::optional<WaitingForTheOwner::Prompt> waitingAt = std::nullopt;
    // Of an invocation a recovery closed whose receipts show the owner's approval: when the
    // owner approved it, and its request as its first step names it ("request RQK-9ND (digest
    // ce1938b244f61ab1)", only the digest where the approval names no code); none otherwise.
    std::optional<Date> approvedAt = std::nullopt;
    std::string approvedRequest{};

    // The last terminal decision, searching from the end; absent when there is none.
    std::optional<AuditDecision> terminal() const;
    // No terminal decision, or the last one is resultUnknown.
    bool isUnknown() const;
    // No terminal decision, and not abandoned: an outcome may still come.
    bool isUnderWay() const { return !abandoned && !terminal(); }
    // Left waiting at the owner's prompt by a process that is gone: its caller stopped
    // waiting before the prompt was answered, and nothing was done.
    bool callerStoppedWaiting() const { return abandoned && waitingAt && !terminal(); }

    friend bool operator==(const ReceiptInvocation&, const ReceiptInvocation&) = default;
};

// What a store's open-time preparation found. The plain value is all zero and empty.
struct ReceiptRecovery {
    // Lines that decoded as receipts at the scan (closing receipts the preparation
    // wrote itself are not counted).
    std::int64_t records = 0;
    // Bytes moved from the end of the log into the quarantine file.
    std::int64_t quarantinedTailBytes = 0;
    // Non-empty lines that did not decode as a receipt.
    std::int64_t malformedLines = 0;
    // Invocations left without a terminal decision by a writer that is gone, in order
    // of first appearance; closed with a resultUnknown receipt by a store that
    // recovers dangling invocations, listed either way. One left waiting at the owner's
    // prompt (its `waitingAt`) is closed as its caller having stopped waiting there instead
    // (WaitingForTheOwner::callerGone): nothing of it was done. An invocation whose writer is
    // still running is not listed: it is under way, not interrupted. The log is read
    // and the closing receipts written in one hold of its lock, so of two stores
    // preparing at once only the one that closed an invocation lists it.
    // A preparation closes (or lists) at most ReceiptStore::mostClosedAtOnce of them, the
    // newest first: the actions of that kind it left for the next one.
    std::vector<ReceiptInvocation> pendingClosedAsUnknown;
    std::int64_t pendingLeftOpen = 0;

    bool isClean() const {
        return quarantinedTailBytes == 0 && malformedLines == 0 &&
               pendingClosedAsUnknown.empty() && pendingLeftOpen == 0;
    }

    friend bool operator==(const ReceiptRecovery&, const ReceiptRecovery&) = default;
};

// Start times of one process read at two moments may differ by the rounding of the
// kernel's boot time to whole seconds, or by a small step of the wall clock between
// the reads. A pid that was handed to a new process lands within this window of the
// old one's start only if the system went through its whole pid space in that time.
inline constexpr std::chrono::seconds receiptWriterStartTolerance{2};

// Whether the process that wrote a receipt still runs: a process with that pid whose
// start time matches within the tolerance.
bool receiptWriterIsRunning(const ReceiptWriter& writer);

// The receipts of the log read so far, folded into what recovery and the desktop's
// list of actions need.
class ReceiptLedger {
  public:
    // What the last receipt that left a correlation open tells about its action.
    struct OpenMark {
        Date at;
        std::optional<ReceiptWriter> writer;
    };

    std::int64_t records = 0;
    std::int64_t malformedLines = 0;
    // Correlations with at least one terminal receipt.
    std::unordered_set<UUID> terminalCorrelations;
    // Every correlation, in order of first appearance.
    std::vector<ReceiptInvocation> invocations;
    // For each correlation still open, its last pending receipt. A correlation with a
    // terminal receipt never reopens, so its entry is dropped.
    std::unordered_map<UUID, DurableReceipt> lastPendingReceipts;
    // For each correlation still open, its last pending or approved receipt.
    std::unordered_map<UUID, OpenMark> lastOpenReceipts;

    void add(DurableReceipt receipt);
    void addMalformed() { ++malformedLines; }
    // The position of a correlation in `invocations`, when it has one.
    std::optional<std::size_t> position(const UUID& correlationID) const;

  private:
    std::unordered_map<UUID, std::size_t> positions_;
};

// What a reader of a log that is there but cannot be read is told.
inline constexpr std::string_view receiptLogUnreadable =
    "The durable receipt log exists but could not be read, so Quorvane cannot tell what it "
    "already recorded.";

// The log and its quarantine are the owner's files and are opened as the document is:
// without waiting, never through a link, and only when regular. Answers the descriptor, or
// -1 with errno ENOENT when the file is missing (and `flags` do not create it). Any other
// failure throws QuorvaneError.storage: a file that is not a regular one is refused naming
// it, what it is and what to do; another failure is `failure` followed by the system's
// reason for the named file.
int openReceiptFile(const std::filesystem::path& file, int flags, mode_t mode,
                    std::string_view failure);
// Throws QuorvaneError.storage naming the log, its size and what to do when `size` is past
// ReceiptLogScanner::largestLogBytes.
void requireReceiptLogWithinBound(const std::filesystem::path& log, std::uint64_t size);
// Throws QuorvaneError.storage saying the log is full, its size and what to do, when `size`
// bytes and `adding` more leave less than `keepingFree` of ReceiptLogScanner::largestLogBytes.
void requireReceiptLogRoom(const std::filesystem::path& log, std::uint64_t size,
                           std::uint64_t adding, std::uint64_t keepingFree);

// A preparation's one read of the whole log, in pieces, keeping of each receipt only its
// action, its place and its decision (24 bytes): what the log holds within its bound then
// costs a few tens of megabytes at most, whatever number of actions it records. Each line
// is decoded once, as a scan decodes it; the few receipts a preparation needs whole are
// read again at their place.
class ReceiptLogSurvey {
  public:
    struct Line {
        UUID correlationID;
        // Where the line begins; the log is within its bound, below 4 GiB.
        std::uint32_t offset = 0;
        // Its length without the line feed, below ReceiptLogScanner::maximumLineBytes.
        std::uint32_t length : 24 = 0;
        std::uint32_t decision : 8 = 0;

        AuditDecision auditDecision() const { return allAuditDecisions[decision]; }
    };
    // One action: its lines, of the survey's `lines`, in log order.
    struct Action {
        std::uint32_t first = 0;
        std::uint32_t end = 0;
    };

    // Reads `size` bytes of the log at `fd` (within its bound) from its start up to its last
    // line feed. Throws QuorvaneError.storage when it cannot be read.
    void read(int fd, std::uint64_t size);

    std::int64_t records() const noexcept { return records_; }
    std::int64_t malformedLines() const noexcept { return malformed_; }
    // Every receipt read, grouped by action (in no order of actions), each action's lines in
    // log order.
    const std::vector<Line>& lines() const noexcept { return lines_; }
    // Actions with a terminal receipt, in ascending order, for a binary search.
    const std::vector<UUID>& terminalCorrelations() const noexcept { return terminal_; }
    // Actions without a terminal receipt, their last receipt newest first.
    const std::vector<Action>& openActions() const noexcept { return open_; }

  private:
    std::vector<Line> lines_;
    std::vector<UUID> terminal_;
    std::vector<Action> open_;
    std::int64_t records_ = 0;
    std::int64_t malformed_ = 0;
};

// Reads the log into a ledger and, called again, reads only what was appended since:
// the desktop asks for the list of actions every few seconds and the log only grows.
// It reads the whole log again when the file shrank, is another file than before
// (device and inode), or no longer holds the bytes it last read just before where it
// stopped. Lines are read in bounded pieces, never the whole file at once.
class ReceiptLogScanner {
  public:
    // A longer line is counted as malformed without being held in memory. The store
    // refuses to write one, so only damage makes one.
    static constexpr std::size_t maximumLineBytes = std::size_t{1} << 20;
    // The largest log any process reads or writes to, as the document has its own bound.
    // The log only grows: no receipt is ever dropped from it. A receipt line is some 400 to
    // 700 bytes and an action writes two or three of them, so 256 MiB holds some 150,000
    // actions, years of an owner's agents at a hundred actions a day. A larger file is
    // refused before any of it is read, so a sparse file of gigabytes planted under the
    // name costs a reader nothing, and what the scan builds of a log within the bound (a
    // few hundred bytes per receipt at most) stays within a small multiple of it.
    static constexpr std::uint64_t largestLogBytes = std::uint64_t{256} << 20;
    // What one scan hands to the whole JSON reader at most (WholeReadingBudget): the lines
    // the quick readings do not take cost that reader up to some 20 ms a megabyte, tens of
    // times what the quick readings cost, so these cost a start a fifth of a second at most
    // beside its reading of the rest, whatever the log holds.
    static constexpr std::uint64_t wholeReadingBytes = std::uint64_t{8} << 20;

    // A scanner of the whole log, or, given `readsTheLast`, of about that many bytes at
    // its end: a reader that lists the actions under way (each has a receipt of the last
    // hour) needs no more, and reads and holds no more however long the log grew. It
    // starts at the first line that begins within them, and once it has taken in twice
    // that many it reads them anew from the end.
    ReceiptLogScanner() = default;
    explicit ReceiptLogScanner(std::uint64_t readsTheLast) : readsTheLast_(readsTheLast) {}

    // Brings the ledger up to date with the log at `log`; a missing log is an empty
    // one. Throws QuorvaneError.storage when the log exists but cannot be read, and
    // then starts from nothing on the next call.
    void refresh(const std::filesystem::path& log);
    // Forgets everything read, so the next refresh reads the whole log.
    void reset();

    // Complete lines only: a last line without its line feed is not taken in.
    const ReceiptLedger& ledger() const noexcept { return ledger_; }
    // The ledger's invocations with the unterminated tail taken in: a last line without a
    // line feed that still reads as a receipt (a writer whose cut-back failed), never folded
    // into the ledger, since the next writer quarantines it.
    std::vector<ReceiptInvocation> invocations() const;

    // Where the last refresh began to read (0 for a whole read) and where it stopped:
    // just after the last line feed it took in.
    std::uint64_t lastReadFrom() const noexcept { return lastReadFrom_; }
    std::uint64_t offset() const noexcept { return offset_; }

  private:
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };

    std::optional<std::uint64_t> readsTheLast_;
    ReceiptLedger ledger_;
    std::optional<DurableReceipt> tail_;
    std::optional<Identity> identity_;
    std::uint64_t offset_ = 0;
    std::uint64_t lastReadFrom_ = 0;
    // Where the reading that the ledger holds began.
    std::uint64_t startedAt_ = 0;
    // The last bytes taken in, just before `offset_`.
    std::string anchor_;
};

}  // namespace quorvane
