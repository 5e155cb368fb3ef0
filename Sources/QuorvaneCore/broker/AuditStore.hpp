#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QuorvaneCore/metadata/AuditEvent.hpp"

namespace quorvane {

class MetadataStore;
class OwnerAuthenticating;
class ReceiptPersisting;
struct ReceiptRecovery;

// Where the broker's audit events go: the owner-facing activity trail. Appending blocks
// the caller until the event is stored or refused. Callers build each event themselves
// (the result text already shortened and scrubbed); whether a failed append matters is
// theirs to decide, and the broker's verbs carry on without it.
class AuditPersisting {
  public:
    virtual ~AuditPersisting() = default;
    // Stores one event, or throws and stores nothing.
    virtual void append(const AuditEvent& event) = 0;
    // Stores the events in order; by default one append each.
    virtual void appendAll(const std::vector<AuditEvent>& events) {
        for (const AuditEvent& event : events) {
            append(event);
        }
    }
};

// The audit trail kept in the metadata document, oldest event first and bounded to the
// newest AuditEvent::maximumRows. Every process that shares the document appends under
// the store's exclusive file lock and re-reads the document inside it, so concurrent
// appends from several processes all survive and the bound holds across them. Holds no
// state of its own and touches no file until the first append.
class MetadataAuditStore final : public AuditPersisting {
  public:
    explicit MetadataAuditStore(std::shared_ptr<MetadataStore> metadata);

    // Appends the event unchanged at the end of the document's audit list and drops the
    // oldest events beyond the bound, in one locked load, change and atomic save. The
    // metadata store's errors reach the caller unchanged, and the document then stays
    // as it was.
    void append(const AuditEvent& event) override;
    // The events in one locked load, change and save: a recovery's rows cost one write of
    // the document, not one each.
    void appendAll(const std::vector<AuditEvent>& events) override;

    const std::shared_ptr<MetadataStore>& metadata() const noexcept { return metadata_; }

  private:
    std::shared_ptr<MetadataStore> metadata_;
};

// A new event of no project, environment or connection: a fresh id, stamped with the
// system clock as it is built, since audit rows carry the moment they were written and
// never a policy clock. The result text is taken as given.
AuditEvent newAuditEvent(std::string operation, AuditDecision decision, std::string result);

// What the owner's activity shows of a receipt log's recovery: a row for each action it
// closed, naming its request, as one whose result is unknown, or as its caller having
// stopped waiting at the prompt it was left at; and one that says how many it left open.
std::vector<AuditEvent> recoveryAuditEvents(const ReceiptRecovery& recovery);

// Fills in what an owner-facing service that writes receipts was not given: the durable
// receipt log beside the document, the document's audit trail and the owner's own
// authentication. None of them touches a file until first used.
void fillRecordingDefaults(const std::shared_ptr<MetadataStore>& metadata,
                           std::shared_ptr<ReceiptPersisting>& receipts,
                           std::shared_ptr<AuditPersisting>& audit,
                           std::shared_ptr<OwnerAuthenticating>& authenticator);

}  // namespace quorvane
