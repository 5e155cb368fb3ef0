#include "QuorvaneCore/broker/Broker.hpp"

#include <string>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/broker/StatusReport.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

QuorvaneStatus QuorvaneBroker::status(bool includeBindings) {
    if (!includeBindings) {
        return QuorvaneStatus::concealed();
    }
    // The answer describes the document as it was when the owner was asked: it is read
    // once, before the prompt, and never again.
    const QuorvaneMetadata document = metadata_->load();

    ApprovalDetails details;
    details.project = "Local metadata";
    details.environment = "No environment";
    details.provider = "Quorvane";
    details.connection = "No credential";
    details.operation = "Expose binding metadata";
    details.reason = std::string(statusReason);
    details.client = ClientEnrollment::current(presentedClient(), document);
    // Every request asks again: no grant covers this prompt and no answer is remembered.
    if (const auto asked = OwnerApproval::ask(approve_, details); !asked.approved()) {
        asked.refuse();
    }
    return QuorvaneStatus::of(document);
}

}  // namespace quorvane
