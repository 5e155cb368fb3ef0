#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "QuorvaneCore/broker/DurableReceipt.hpp"
#include "QuorvaneCore/broker/ReceiptRecovery.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"

namespace quorvane {

// Steps of an append made to fail, so the failure paths can be exercised. Every
// store the system builds for itself gets the inert value.
struct ReceiptStoreFaults {
    // A receipt append writes at most this many bytes of its line and then fails as
    // a failed write, even when the whole line got out. Never applies to quarantine.
    std::optional<std::int64_t> truncateWriteAfterBytes;
    // The flush of the log after a complete write counts as failed.
    bool failFsync = false;
    // A rollback counts as failed without touching the file.
    bool failRollback = false;

    bool isInert() const noexcept {
        return !truncateWriteAfterBytes && !failFsync && !failRollback;
    }

    friend bool operator==(const ReceiptStoreFaults&, const ReceiptStoreFaults&) = default;
};

// How writers hold the durable receipt log. Both calls block the calling thread
// until the log's file work is done.
class ReceiptPersisting {
  public:
    virtual ~ReceiptPersisting() = default;
    // Returns once the receipt is durably in the log, or was a repeated terminal
    // receipt the store skipped. Throws what the store throws.
    virtual void append(const DurableReceipt& receipt) = 0;
    // Runs the store's open-time preparation once and answers what it found.
    virtual ReceiptRecovery recover() = 0;
    // Throws what an append would when the log has no room for the receipts of one more
    // action: asked before the owner is, so that a request that could not be recorded is
    // refused before anyone is asked about it. A holder without a bound has room.
    virtual void requireRoomForAnAction() {}
};

// The durable receipt log in one directory: "receipts.jsonl" (the log, 0600),
// "receipts.lock" (0600, only ever locked, never removed) and
// "receipts.quarantine.jsonl" (0600, torn tails moved out of the log).
//
// Every process that records receipts holds stores of its own on the same directory.
// Each append and each scan takes the exclusive lock on "receipts.lock" afresh,
// through a descriptor of its own, so two stores of one process exclude each other as
// two processes do, and no lock is ever taken while another is held.
//
// The store's own state (whether it is prepared, what the preparation found, the
// correlations known to be finished, the scan it keeps for invocations()) is guarded
// by one mutex, held only for short steps in memory and never while waiting for the
// file lock, which another process may keep for a while.
class ReceiptStore : public ReceiptPersisting {
  public:
    static constexpr std::string_view logFileName = "receipts.jsonl";
    static constexpr std::string_view lockFileName = "receipts.lock";
    static constexpr std::string_view quarantineFileName = "receipts.quarantine.jsonl";

    // How long an action may stay open while its writer still runs before recovery
    // treats it as interrupted anyway. The longest call a caller waits for across the
    // broker contract is a rotation, 3600 seconds; the owner's approval, good for 60
    // seconds, comes before it. An action open for longer has been given up by the
    // caller that asked for it, so its outcome is unknown even if its process lives.
    // Erring long costs only a later close; erring short would mark a running action
    // unknown and let its real outcome follow as a second terminal receipt.
    static constexpr std::chrono::seconds longestOpenInvocation{3600 + 60};

    // How long an append or a scan waits for another holder of the lock. Holders do
    // only their own file work, which takes milliseconds, so a wait this long means a
    // stopped or hung holder, which the caller is told about rather than wedged on.
    static constexpr std::chrono::milliseconds lockWait{30'000};

    // A preparation closes at most this many actions left open, the newest first, and
    // leaves the others for the next one: the closing receipts never fill the log, and
    // the owner's activity gets one row for each, not thousands of them.
    static constexpr std::size_t mostClosedAtOnce = 100;
    // Of the actions left open, the newest this many are looked at for it: each costs the
    // read of a line or two and a look at its writer.
    static constexpr std::size_t mostExaminedAtOnce = 1000;
    // A receipt that opens an action (pending or approved), and a preparation's closing
    // receipts, leave this much of the log's bound free, so that the actions under way can
    // still record their outcomes when the log fills.
    static constexpr std::uint64_t terminalReserveBytes = std::uint64_t{1} << 20;
    // The room the receipts of one action take, checked before the owner is asked: a
    // receipt line is well under a kilobyte.
    static constexpr std::uint64_t actionRoomBytes = 16 * 1024;
    // How much of the log's end invocations() reads: the actions under way each have a
    // receipt of the last hour, and this holds some days of an owner's busiest agents.
    static constexpr std::uint64_t listedLogBytes = std::uint64_t{4} << 20;

    // Fixes the three file locations; touches no file.
    explicit ReceiptStore(std::filesystem::path directory, ReceiptStoreFaults faults = {},
                          bool recoversDanglingInvocations = true);
    ~ReceiptStore() override;
    ReceiptStore(const ReceiptStore&) = delete;
    ReceiptStore& operator=(const ReceiptStore&) = delete;

    // Prepares the store if it is not yet, then writes the receipt as one line under
    // the lock, flushed before it returns. A terminal receipt of a correlation this
    // store knows to be finished is skipped without error.
    void append(const DurableReceipt& receipt) override;
    // The preparation's result; after the first success the same value every time,
    // without touching the files.
    ReceiptRecovery recover() override;
    // Prepares the store, then throws the log's refusal when it has no room for one more
    // action's receipts (actionRoomBytes beside terminalReserveBytes).
    void requireRoomForAnAction() override;
    // Every invocation of the log's last listedLogBytes, finished or not, in order of first
    // appearance, an open one marked abandoned once its writer has ended (as recovery
    // judges it; nothing is closed here). Reads only what was appended since the last
    // call. The first call repairs a torn tail as a preparation does, and reads nothing
    // else of the log.
    virtual std::vector<ReceiptInvocation> invocations();

    const std::filesystem::path& directory() const noexcept { return directory_; }
    const std::filesystem::path& url() const noexcept { return url_; }
    const std::filesystem::path& quarantineURL() const noexcept { return quarantineURL_; }
    const std::filesystem::path& lockURL() const noexcept { return lockURL_; }
    const ReceiptStoreFaults& faults() const noexcept { return faults_; }
    bool recoversDanglingInvocations() const noexcept { return recoversDanglingInvocations_; }

  protected:
    // The system calls the tests stand in for: one write(2) of the log or the
    // quarantine file, and the flush of the directory after the log was created.
    virtual ssize_t writeSome(int fd, const std::uint8_t* bytes, std::size_t count);
    virtual bool syncDirectory(const std::filesystem::path& directory);

  private:
    ReceiptRecovery prepareIfNeeded();
    ReceiptRecovery prepare();
    // The log opened for reading, its size in `size`; -1 when there is none. Throws the
    // log's refusal when it cannot be measured or is past its bound.
    int openWithinBound(std::uint64_t& size) const;
    // The tail repair of a preparation, once, for a store that only lists.
    void repairIfNeeded();
    // Closes the newest of the actions the survey found open whose writers are gone, or
    // lists them in a store that does not recover them; `fd` is the log, read under the lock.
    void closeDangling(int fd, const ReceiptLogSurvey& survey, ReceiptRecovery& recovery);
    // Writes one receipt under its own hold of the lock. With `skipKnownTerminal`, a
    // terminal receipt of a correlation known to be finished is not written; the
    // test runs under the lock, so two threads of this store cannot both pass it.
    void commit(const DurableReceipt& receipt, bool skipKnownTerminal);
    // The receipt's line with its line feed, an open receipt stamped with this
    // process as its writer.
    static std::string lineOf(const DurableReceipt& receipt);
    // The file work of commit, for a caller that already holds the lock.
    void commitLocked(const DurableReceipt& receipt, const std::string& line,
                      bool skipKnownTerminal);
    // Writes `lines` (whole lines, each with its line feed) in one write and one flush,
    // leaving `keepingFree` of the bound; `finished` are the correlations they end.
    void writeLinesLocked(const std::string& lines, const std::vector<UUID>& finished,
                          std::uint64_t keepingFree);
    // Whether this store knows the correlation to be finished. Under the mutex.
    bool knownFinished(const UUID& correlationID) const;
    template <class Body>
    auto withLock(Body&& body) -> decltype(body());
    void writeAll(const std::uint8_t* bytes, std::size_t count, int fd, bool allowFault);
    // Cuts the log back to `length` after a failed append; throws the torn-tail error
    // when it cannot.
    void rollback(int fd, std::uint64_t length, const std::vector<UUID>& finished);
    // Moves what follows the log's last line feed into the quarantine file (at most an
    // excerpt of a tail longer than any line) and cuts the log there. `fd` is the log open for reading, `size` its length; the cut
    // goes through `truncatingFd` when given, else through a fresh descriptor.
    // Returns the number of bytes quarantined.
    std::int64_t repairTail(int fd, std::uint64_t size, std::optional<int> truncatingFd);
    // Appends the quarantine line of `bytes`, `removed` bytes having left the log, unless
    // the file already ends with that line from an interrupted repair.
    void quarantine(const std::string& bytes, std::uint64_t removed, std::string_view reason);
    void truncateLog(std::uint64_t length, std::optional<int> fd);
    static bool isAbandoned(const ReceiptLedger::OpenMark& mark, Date now);

    const std::filesystem::path directory_;
    const std::filesystem::path url_;
    const std::filesystem::path quarantineURL_;
    const std::filesystem::path lockURL_;
    const ReceiptStoreFaults faults_;
    const bool recoversDanglingInvocations_;

    mutable std::mutex mutex_;
    std::condition_variable preparationEnded_;
    bool preparing_ = false;
    bool prepared_ = false;
    bool repaired_ = false;
    ReceiptRecovery lastRecovery_;
    // The log's finished correlations at the preparation, in ascending order, and those
    // this store finished since.
    std::vector<UUID> loggedTerminalCorrelations_;
    std::unordered_set<UUID> terminalCorrelations_;
    // The log was created by this store and its directory could not be flushed.
    bool directoryFlushOwed_ = false;
    ReceiptLogScanner scanner_{listedLogBytes};
};

}  // namespace quorvane
