/*
 * Turns broker events into rows of the metadata document's audit list and puts the outcome of a
 * receipt log's recovery into words the owner can read. Each write passes through a single
 * MetadataStore::update call, whose callback edits the document in place. Building and storing are
 * separate steps: recoveryAuditEvents only returns events, and its caller has to hand them to an
 * audit store.
 */
#include "QuorvaneCore/broker/AuditStore.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/broker/WaitingForTheOwner.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane {

// The pointer must not be null, since both append methods dereference it without a check.
MetadataAuditStore::MetadataAuditStore(std::shared_ptr<MetadataStore> metadata)
    : metadata_(std::move(metadata)) {}

// Callers fill in the remaining fields on the returned event. recoveryAuditEvents does so, and for
// some rows also replaces the time, decision or result set here.
AuditEvent newAuditEvent(std::string operation, AuditDecision decision, std::string result) {
    AuditEvent event;
    event.id = UUID::random();
    event.at = platform::SystemClock::shared().now();
    event.operation = std::move(operation);
    event.decision = decision;
    event.result = std::move(result);
    return event;
}

void MetadataAuditStore::append(const AuditEvent& event) {
    // The trim happens in the same save as the append, so the document never holds
    // more than the bound.
    metadata_->update(
        [&](QuorvaneMetadata& document) { AuditEvent::append(document.audit, event); });
}

void MetadataAuditStore::appendAll(const std::vector<AuditEvent>& events) {
    // A recovery that found nothing costs no load or save of the document.
    if (events.empty()) {
        return;
    }
    metadata_->update([&](QuorvaneMetadata& document) {
        for (const AuditEvent& event : events) {
            AuditEvent::append(document.audit, event);
        }
    });
}

std::vector<AuditEvent> recoveryAuditEvents(const ReceiptRecovery& recovery) {
    std::vector<AuditEvent> events;
    for (const auto& invocation : recovery.pendingClosedAsUnknown) {
        // Starts from the general restart wording, which stays unless a branch below has something
        // more exact to say.
        AuditEvent event = newAuditEvent(
            invocation.operation, AuditDecision::resultUnknown,
            "Quorvane restarted while this action was pending. The result is unknown; do not "
            "retry automatically.");
        // Tested before the approval, so an invocation carrying both times is told as one left
        // waiting. An approved action other than a run matches neither branch and keeps the
        // general wording.
        if (invocation.waitingAt) {
            WaitingForTheOwner::Ending ending =
                WaitingForTheOwner::callerGone(invocation.operation, *invocation.waitingAt);
            event.decision = ending.decision;
            event.result = std::move(ending.result);
        } else if (invocation.approvedAt &&
                   invocation.operation == WaitingForTheOwner::runOperation) {
            // A run the owner approved whose process ended with it (killed while its command
            // ran): nothing restarted, and the line says what the log knows, at the owner's
            // approval, naming the request as its prompts did.
            event.at = *invocation.approvedAt;
            // The closing period is added here: a request named "run X" ends the text with "; run
            // X." and an empty one with just ".".
            event.result = std::string(WaitingForTheOwner::approvedRunEnded) +
                           (invocation.approvedRequest.empty()
                                ? std::string(".")
                                : "; " + invocation.approvedRequest + ".");
        }
        event.projectID = invocation.projectID;
        event.environmentID = invocation.environmentID;
        // The outcome of that request and no other, whose first step the audit may hold.
        event.correlationID = invocation.correlationID;
        events.push_back(std::move(event));
    }
    // One row covers the whole remainder and comes last: 1 gives "1 more pending action", 3 gives
    // "3 more pending actions".
    if (recovery.pendingLeftOpen > 0) {
        const std::int64_t left = recovery.pendingLeftOpen;
        events.push_back(newAuditEvent(
            "receipts.recover", AuditDecision::resultUnknown,
            "The receipt log holds " + std::to_string(left) +
                (left == 1 ? " more pending action" : " more pending actions") +
                " that Quorvane did not close at this start: it closes up to " +
                std::to_string(ReceiptStore::mostClosedAtOnce) +
                " at each start, the newest first, once the process that ran them has ended. "
                "Their results are unknown; do not retry them automatically."));
    }
    return events;
}

void fillRecordingDefaults(const std::shared_ptr<MetadataStore>& metadata,
                           std::shared_ptr<ReceiptPersisting>& receipts,
                           std::shared_ptr<AuditPersisting>& audit,
                           std::shared_ptr<OwnerAuthenticating>& authenticator) {
    // Each slot is filled on its own, so a collaborator already given is kept. Without receipts,
    // `metadata` must not be null, because its directory is read at once.
    if (!receipts) {
        receipts = std::make_shared<ReceiptStore>(metadata->directory(), ReceiptStoreFaults{}, true);
    }
    if (!audit) {
        audit = std::make_shared<MetadataAuditStore>(metadata);
    }
    if (!authenticator) {
        authenticator = std::make_shared<LocalOwnerAuthentication>();
    }
}

}  // namespace quorvane
