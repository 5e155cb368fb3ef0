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

    // The last terminal decision, searching from the end; absent when there is none.
    std::optional<AuditDecision> terminal() const;
    // No terminal decision, or the last one is resultUnknown.
    bool isUnknown() const;
    // No terminal decision, and not abandoned: an outcome may still come.
    bool isUnderWay() const { return !abandoned && !terminal(); }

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
    // recovers dangling invocations, listed either way. An invocation whose writer is
    // still running is not listed: it is under way, not interrupted. The log is read
    // and the closing receipts written in one hold of its lock, so of two stores
    // preparing at once only the one that closed an invocation lists it.
    std::vector<ReceiptInvocation> pendingClosedAsUnknown;

    bool isClean() const {
        return quarantinedTailBytes == 0 && malformedLines == 0 && pendingClosedAsUnknown.empty();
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

    ReceiptLedger ledger_;
    std::optional<DurableReceipt> tail_;
    std::optional<Identity> identity_;
    std::uint64_t offset_ = 0;
    std::uint64_t lastReadFrom_ = 0;
    // The last bytes taken in, just before `offset_`.
    std::string anchor_;
};

}  // namespace quorvane
