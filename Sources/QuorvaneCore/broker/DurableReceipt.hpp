#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/metadata/AuditEvent.hpp"

namespace quorvane {

namespace platform {
class QuickJSONReader;
}

// The process that wrote a receipt which leaves its action open (`pending` or
// `approved`). Recovery in another process reads it to tell an action whose writer
// is still running from one whose writer is gone: a pid alone could have been
// handed to a new process since, so the start time goes with it.
struct ReceiptWriter {
    std::int64_t processID = 0;
    // As platform::readProcess reports it: microseconds since the Unix epoch.
    std::int64_t startTimeMicroseconds = 0;

    // This process, or absent when the system does not say when it started.
    static std::optional<ReceiptWriter> current();

    friend bool operator==(const ReceiptWriter&, const ReceiptWriter&) = default;
};

// What one scan of the log may still hand to the whole JSON reader: the bytes of the lines
// the quick readings do not take, which that reader reads tens of times slower than those.
// Past it such a line counts as no receipt without being read, so whatever the log holds
// within its bound a scan costs a bounded time. The store writes no such line (each line it
// writes is one the quick readings take), so the budget costs none of its receipts.
class WholeReadingBudget {
  public:
    explicit WholeReadingBudget(std::uint64_t bytes) noexcept : left_(bytes) {}
    // Whether a line of `bytes` may still be read whole, taken from what is left when it may.
    bool take(std::size_t bytes) noexcept;
    // How many lines were counted as no receipt without being read.
    std::int64_t refused() const noexcept { return refused_; }

  private:
    std::uint64_t left_;
    std::int64_t refused_ = 0;
};

// What a read of the whole log keeps of a line: its action and its decision.
struct DurableReceiptSummary {
    UUID correlationID;
    AuditDecision decision = AuditDecision::pending;
};

// One decision taken about a credential, as one line of the durable receipt log.
// Fields in their record order; the store writes them unchecked.
struct DurableReceipt {
    UUID eventID;
    // The action the receipt belongs to, shared by its pending and terminal receipts.
    UUID correlationID;
    Date at;
    std::optional<UUID> projectID;
    std::optional<UUID> environmentID;
    std::optional<UUID> bindingID;
    std::optional<UUID> vaultItemID;
    // An operation's wire name or a fixed verb name of the writer.
    std::string operation;
    std::string requestDigest;
    AuditDecision decision = AuditDecision::pending;
    // Owner-facing sentence about the outcome; never a secret value.
    std::string result;
    std::optional<UUID> grantID;
    std::optional<std::string> resourceID;
    std::optional<std::string> effect;
    std::optional<std::string> decidingDeviceID;
    std::optional<std::string> decidingDeviceName;
    std::optional<UUID> vaultID;
    std::optional<std::string> recordWireID;
    std::optional<std::int64_t> recordRevision;
    // Who wrote an open receipt. The store fills it in for `pending` and `approved`
    // receipts that come without one; lines written before it existed read as absent.
    std::optional<ReceiptWriter> writer;

    // The compact JSON object of one log line, without its line feed: keys sorted by
    // their bytes, absent fields left out, identifiers in upper case, dates in whole
    // UTC seconds, the decision as its raw value. Text that is not valid UTF-8 is
    // written with U+FFFD in place of the bad bytes, so encoding never fails.
    std::string encodedLine() const;

    // Reads one line (without its line feed). Absent unless it is a JSON object with
    // the seven required keys of the right types and a known decision; optional keys
    // that are missing or null are absent, unknown keys are ignored, and a writer
    // that cannot be read is taken as absent rather than costing the receipt.
    static std::optional<DurableReceipt> decodeLine(std::string_view line) noexcept;
    // The same reading through `reader`, which keeps its buffers from one line to the next:
    // a scan of the whole log decodes its lines several times faster so. Where
    // `followedByRoom`, platform::jsonReadingRoom readable bytes follow the line. A line the
    // quick reading does not take is read whole only while `budget` (when given) allows.
    static std::optional<DurableReceipt> decodeLine(std::string_view line,
                                                    platform::QuickJSONReader& reader,
                                                    bool followedByRoom = false,
                                                    WholeReadingBudget* budget = nullptr) noexcept;
    // Whether the line reads as a receipt, exactly as decodeLine reads it, and its action
    // and decision when it does, without building its texts: a log of a million lines is
    // read without a million of each.
    static std::optional<DurableReceiptSummary> summarizeLine(
        std::string_view line, platform::QuickJSONReader& reader, bool followedByRoom,
        WholeReadingBudget* budget = nullptr) noexcept;
};

}  // namespace quorvane
