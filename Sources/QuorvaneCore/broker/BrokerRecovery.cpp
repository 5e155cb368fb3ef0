#include "QuorvaneCore/broker/Broker.hpp"

#include <exception>
#include <string>
#include <utility>
#include <vector>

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
    // whose result is unknown, or, left at the owner's prompt, as one whose caller stopped
    // waiting. The store lists only the actions its preparation still found open in the
    // hold of the log's lock in which it closed them, so a broker of another process
    // recovering at the same moment records none of them a second time; and the events
    // follow closing receipts that are already on disk.
    const std::vector<AuditEvent> events = recoveryAuditEvents(recovery);
    // In one write of the document: a start after many interrupted actions costs one save.
    try {
        audit_->appendAll(events);
    } catch (...) {
        // Best effort, as every audit event.
    }
    return recovery;
}

}  // namespace quorvane
