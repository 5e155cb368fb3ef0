#include "QuorvaneApp/entry/DesktopBrokerOpener.hpp"

#include <string>
#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {

std::shared_ptr<DesktopBrokerFacade> DesktopBrokerOpener::open(
    const BrokerComposition::Placement& placement, const ApprovalCallbacks& callbacks) {
    BrokerComposition::Request request;
    request.role = BrokerConnectionRole::desktop;
    request.serviceApprove = callbacks.serviceApprove();
    request.inProcess.approve = callbacks.approveHook();
    BrokerComposition::Outcome outcome = BrokerComposition::compose(placement, std::move(request));
    if (outcome.refusal) {
        throw QuorvaneError::policyDenied(std::string(*outcome.refusal));
    }
    return std::move(outcome.broker);
}

std::function<std::shared_ptr<DesktopBrokerFacade>()> DesktopBrokerOpener::forThisProgram(
    std::shared_ptr<NativeApproval> approval, bool displayAvailable) {
    const ApprovalCallbacks callbacks(std::move(approval), displayAvailable);
    return [callbacks] { return open(BrokerComposition::Placement::ofThisProgram(), callbacks); };
}

}  // namespace quorvane
