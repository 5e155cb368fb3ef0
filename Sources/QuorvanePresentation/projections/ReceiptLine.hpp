#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/broker/ReceiptRecovery.hpp"
#include "QuorvaneCore/broker/WaitingForTheOwner.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

// What the receipt log tells of the runs whose first step the audit holds with no outcome
// (runsLeftOpen), by request.
struct RunsLeftOpen {
    // Left waiting at the owner's prompt by a process that is gone
    // (ReceiptInvocation::callerStoppedWaiting): nothing of them was done.
    std::set<platform::UUID> atThePrompt;
    // Past the owner's prompts, approved, and ended with no outcome: their command may have
    // run, and what it did is unknown.
    std::set<platform::UUID> approved;
};

// One line of a receipt list: a recorded decision, or an invocation that still waits
// for the owner.
struct ReceiptLine {
    static constexpr std::string_view waitingResult =
        "Waiting for your decision in the approval prompt.";

    platform::UUID id;
    // Absent for a line that still waits.
    std::optional<platform::Date> at;
    std::string operation;
    AuditDecision decision = AuditDecision::pending;
    std::string result;
    // A run's first step whose request the receipt log shows left waiting at the owner's
    // prompt by a process that is gone (ReceiptInvocation::callerStoppedWaiting): nothing of
    // it was done, and it reads as its caller having stopped waiting, not as never finished.
    bool callerGone = false;

    ReceiptLine() = default;
    ReceiptLine(platform::UUID id, std::optional<platform::Date> at, std::string operation,
                AuditDecision decision, std::string result);
    // The line of `event`. A run's first step that never finished no longer says what it
    // waited for as it began ("awaiting approval"): it says what the receipt log knows of it
    // (`runs`), its request's code kept, and one left at the owner's prompt by a process that
    // is gone reads so (callerGone).
    explicit ReceiptLine(const AuditEvent& event, const RunsLeftOpen& runs = {});
    // The invocation's correlation id, no time, and the waiting sentence.
    static ReceiptLine pending(const ReceiptInvocation& invocation);

    // What the broker records when a client presents a credential it does not accept.
    static constexpr std::string_view clientIdentification = "client.identify";
    // What the broker records a credential delivery's steps under.
    static constexpr std::string_view credentialDelivery = "quorvane.delivery";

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
    // What a refusal whose prompt nobody answered says it came to, in place of its decision's
    // word: a prompt (the approval's or the passphrase's) nobody answered in time, one whose
    // caller stopped waiting, or a request the owner was never asked. Read from the decision
    // and the words every build recorded (OwnerApproval::recordedOutcome), so that lines
    // written before these words existed read so too. None for any other line.
    static std::optional<std::string_view> unansweredTitle(AuditDecision decision,
                                                           std::string_view result) noexcept;
    std::optional<std::string_view> unansweredTitle() const noexcept {
        if (callerGone) {
            return callerLeftTitle;
        }
        return unansweredTitle(decision, result);
    }
    static constexpr std::string_view notAnsweredTitle = "Not answered";
    static constexpr std::string_view callerLeftTitle = "Caller stopped waiting";
    static constexpr std::string_view notAskedTitle = "Not asked";
    // What one line says it came to. A line that still waits (an open request, which has no
    // time) is "Waiting"; a recorded pending line is "Requested" (a resource deletion's
    // preview, a pairing asked for), or, for a run that records its first step and its
    // outcome apart and whose outcome the lists found none of, "Never finished" (or, left at
    // the owner's prompt by a process that is gone, "Caller stopped waiting"): the lists
    // show the finished run by its outcome alone and the one under way by its waiting line.
    // A refused credential and a revocation say what they are, and so does a refusal nobody
    // answered (unansweredTitle); every other line reads as its decision does.
    std::string_view statusTitle() const noexcept;
    // How a line is marked wherever a receipt shows, beside its title: a symbol, and the
    // tint both are drawn in. The owner's no is a refusal in the danger tint; a refusal
    // nobody answered keeps the refusal's symbol, since nothing was done, in the warning tint,
    // since nobody said no; a run that never finished is marked as a result nobody knows.
    enum class Tint { warning, danger, accent };
    struct Mark {
        std::string_view symbol;
        Tint tint = Tint::warning;
        friend bool operator==(const Mark&, const Mark&) = default;
    };
    Mark mark() const noexcept;
    static Mark mark(AuditDecision decision) noexcept;
    static constexpr std::string_view requestedTitle = "Requested";
    static constexpr std::string_view neverFinishedTitle = "Never finished";
    // What a run that never finished says it came to, before its request's code: one the
    // owner approved may have run its command; of one the log has nothing of, nothing is known.
    static constexpr std::string_view approvedNeverFinishedResult =
        WaitingForTheOwner::approvedRunEnded;
    static constexpr std::string_view neverFinishedResult =
        "This run ended before Quorvane recorded what came of it";
    static constexpr std::string_view refusedCredentialTitle = "Credential refused";
    static constexpr std::string_view revokedTitle = "Revoked";
    // A recorded pending line: a step the audit holds apart from any outcome.
    bool isRecordedStep() const noexcept {
        return decision == AuditDecision::pending && at.has_value();
    }
    // The operations that record a pending first step in the audit and their outcome as a
    // line of its own: a local runtime delivery and a credential delivery.
    static bool recordsItsFirstStep(std::string_view operation) noexcept;

    friend bool operator==(const ReceiptLine&, const ReceiptLine&) = default;
};

// Whether the owner's lists show the event, whatever else the audit holds. A reveal or copy
// writes a pending line as it begins and its outcome as a line of its own; the pending step
// is the receipt log's bookkeeping for a disclosure under way, so a disclosure is one line of
// its lists.
bool isListedReceipt(const AuditEvent& event);

// The events of `audit` the owner's lists show and count, one for each request, in the
// audit's order: what isListedReceipt keeps, less the first step of every run that
// recordsItsFirstStep whose outcome follows it, as an action that records only its outcome
// reads as one line. An outcome closes the first step of the request it names and no other;
// a line written before lines named their request closes the oldest open first step of the
// same operation, project, environment and connection that names none. A first step with no
// outcome stays, and reads "Never finished", unless its request is still under way in
// `invocations` (the receipt log's, read no earlier than the audit): then it is left to the
// waiting lines. Of the first steps that name no request, the newest in a project
// environment, as many as the requests under way there that no line names, are taken to be
// those under way.
std::vector<const AuditEvent*> listedReceipts(const std::vector<AuditEvent>& audit,
                                              const std::vector<ReceiptInvocation>& invocations);

// What `invocations` tell of the runs left open, for the lines of their first steps.
RunsLeftOpen runsLeftOpen(const std::vector<ReceiptInvocation>& invocations);

// The events, latest first; events of one moment keep their order.
std::vector<const AuditEvent*> newestFirst(std::vector<const AuditEvent*> events);
// A line for each of the first `limit` events, the first steps of `runs` read as it tells.
std::vector<ReceiptLine> firstLines(const std::vector<const AuditEvent*>& events,
                                    std::int64_t limit, const RunsLeftOpen& runs);

}  // namespace quorvane
