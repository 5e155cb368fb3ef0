#include "QuorvaneCore/broker/Broker.hpp"

#include <exception>
#include <string>

#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"

namespace quorvane {

ReceiptRecovery QuorvaneBroker::recoverDurableReceipts() {
    ReceiptRecovery recovery;
    try {
        recovery = receipts_->recover();
    } catch (...) {
        std::string sentence = "Quorvane could not repair the durable receipt log: " +
                               Redactor::publicError(std::current_exception()) +
                               " Any interrupted action is still unresolved; the next start "
                               "retries the repair.";
        appendEvent(newAuditEvent("receipts.recover", AuditDecision::failed, sentence));
        // An empty recovery would read as a clean log to every caller, the remote ones
        // included; the failure is the answer.
        throw QuorvaneError::storage(std::move(sentence));
    }
    // Every action a crash left without an outcome shows in the owner's activity as one
    // whose result is unknown. The store lists only the actions its preparation still
    // found open in the hold of the log's lock in which it closed them, so a broker of
    // another process recovering at the same moment records none of them a second
    // time; and the events follow closing receipts that are already on disk.
    for (const auto& invocation : recovery.pendingClosedAsUnknown) {
        AuditEvent event = newAuditEvent(
            invocation.operation, AuditDecision::resultUnknown,
            "Quorvane restarted while this action was pending. The result is unknown; do not "
            "retry automatically.");
        event.projectID = invocation.projectID;
        event.environmentID = invocation.environmentID;
        // The outcome of that request and no other, whose first step the audit may hold.
        event.correlationID = invocation.correlationID;
        appendEvent(std::move(event));
    }
    return recovery;
}

}  // namespace quorvane
