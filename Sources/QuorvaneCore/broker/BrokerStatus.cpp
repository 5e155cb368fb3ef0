#include "QuorvaneCore/broker/Broker.hpp"

#include <string>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/StatusReport.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

namespace {

// What the owner reads on the approval, in words: no tool's name, and no provider's kind of
// destination the owner may never have connected.
constexpr const char* statusReason =
    "An MCP client asked to see your projects, environments and bindings, the sources and "
    "destinations you approved for them, and which credentials Quorvane has delivered into each "
    "environment's provider secret stores: where each one went, and when it was delivered and "
    "last verified. No credential value is returned. The agent can ask to deliver a credential, "
    "which you approve here each time; it cannot verify or rotate one.";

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
