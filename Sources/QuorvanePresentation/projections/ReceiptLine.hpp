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

    // What the broker records when a client presents a credential it does not accept.
    static constexpr std::string_view clientIdentification = "client.identify";

    // The operation as the window names it everywhere: the catalog's title of a provider
    // operation ("Rate limit check"), the words of one of the broker's own verbs, or, for a
    // name no table of this build knows, that name read as words.
    std::string operationTitle() const;
    static std::string operationTitle(std::string_view operation);
    // A credential the broker did not accept, while the connection went on without it: the
    // decision is recorded as blocked, but nothing was stopped.
    bool isRefusedCredential() const;
    // The owner's revocation of a client or a grant, which the broker also records as
    // blocked: what it stopped is the client or grant itself.
    bool isRevocation() const;

    // The owner's word for each recorded decision ("Executed", "Failed", ...).
    static std::string_view decisionTitle(AuditDecision decision) noexcept;
    // What one line says it came to. A line that still waits (an open request, which has no
    // time) is "Waiting"; a recorded pending line is the step a run began with ("Reveal on
    // screen awaiting owner authentication", "Approved delivery ... pending"), and the run
    // wrote its outcome as a line of its own, so it reads "Requested" rather than waiting
    // still after the run finished or failed. A refused credential and a revocation say what
    // they are; every other line reads as its decision does.
    std::string_view statusTitle() const noexcept;
    static constexpr std::string_view requestedTitle = "Requested";
    static constexpr std::string_view refusedCredentialTitle = "Credential refused";
    static constexpr std::string_view revokedTitle = "Revoked";
    // A recorded pending line: the first step of a run that wrote its outcome apart.
    bool isRecordedStep() const noexcept {
        return decision == AuditDecision::pending && at.has_value();
    }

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
