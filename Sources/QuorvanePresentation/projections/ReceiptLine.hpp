#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/broker/ReceiptRecovery.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

// One line of a receipt list: a recorded decision, or an invocation that still waits
// for the owner.
struct ReceiptLine {
    static constexpr std::string_view waitingResult =
        "Waiting for your decision in the approval sheet.";

    platform::UUID id;
    // Absent for a line that still waits.
    std::optional<platform::Date> at;
    std::string operation;
    AuditDecision decision = AuditDecision::pending;
    std::string result;

    ReceiptLine() = default;
    ReceiptLine(platform::UUID id, std::optional<platform::Date> at, std::string operation,
                AuditDecision decision, std::string result);
    explicit ReceiptLine(const AuditEvent& event);
    // The invocation's correlation id, no time, and the waiting sentence.
    static ReceiptLine pending(const ReceiptInvocation& invocation);

    // The operation as the window names it everywhere: the catalog's title of a provider
    // operation ("Rate limit check"), or the recorded name as written when no operation of
    // this build has it.
    std::string operationTitle() const;
    static std::string operationTitle(std::string_view operation);

    friend bool operator==(const ReceiptLine&, const ReceiptLine&) = default;
};

// Whether the owner's lists show the event. A reveal or copy writes a pending line as it
// begins and its outcome as a line of its own; the pending step is the receipt log's
// bookkeeping for a disclosure under way, so a disclosure is one line of its lists.
bool isListedReceipt(const AuditEvent& event);

// The events, latest first; events of one moment keep their order.
std::vector<const AuditEvent*> newestFirst(std::vector<const AuditEvent*> events);
// A line for each of the first `limit` events.
std::vector<ReceiptLine> firstLines(const std::vector<const AuditEvent*>& events,
                                    std::int64_t limit);

}  // namespace quorvane
