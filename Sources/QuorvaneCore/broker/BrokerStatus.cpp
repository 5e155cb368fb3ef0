#include "QuorvaneCore/broker/Broker.hpp"

#include <string>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/StatusReport.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

namespace {

constexpr const char* statusReason =
    "An MCP client asked to list opaque project, environment, binding, approved runtime-source, "
    "and bound Worker destination metadata, and which credentials Quorvane has delivered into "
    "each environment's provider secret stores \u2014 destination names, identity fingerprints, "
    "and when each was delivered and last verified. No credential value is returned. An agent "
    "can ask to deliver a credential (quorvane_deliver), which you approve here each time; it "
    "cannot verify or rotate.";

}  // namespace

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
    details.reason = statusReason;
    details.client = ClientEnrollment::current(presentedClient(), document);
    // Every request asks again: no grant covers this prompt and no answer is remembered.
    if (!approve_(details)) {
        throw QuorvaneError::approvalDenied();
    }
    return QuorvaneStatus::of(document);
}

}  // namespace quorvane
