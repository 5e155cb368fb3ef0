#include "QuorvaneCore/broker/AuditStore.hpp"

#include <utility>

#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane {

MetadataAuditStore::MetadataAuditStore(std::shared_ptr<MetadataStore> metadata)
    : metadata_(std::move(metadata)) {}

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
    if (events.empty()) {
        return;
    }
    metadata_->update([&](QuorvaneMetadata& document) {
        for (const AuditEvent& event : events) {
            AuditEvent::append(document.audit, event);
        }
    });
}

void fillRecordingDefaults(const std::shared_ptr<MetadataStore>& metadata,
                           std::shared_ptr<ReceiptPersisting>& receipts,
                           std::shared_ptr<AuditPersisting>& audit,
                           std::shared_ptr<OwnerAuthenticating>& authenticator) {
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
