#include "QuorvaneCore/broker/AuditStore.hpp"

#include <utility>

#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

MetadataAuditStore::MetadataAuditStore(std::shared_ptr<MetadataStore> metadata)
    : metadata_(std::move(metadata)) {}

void MetadataAuditStore::append(const AuditEvent& event) {
    // The trim happens in the same save as the append, so the document never holds
    // more than the bound.
    metadata_->update(
        [&](QuorvaneMetadata& document) { AuditEvent::append(document.audit, event); });
}

}  // namespace quorvane
