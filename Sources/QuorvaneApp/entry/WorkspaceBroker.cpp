#include "QuorvaneApp/entry/WorkspaceBroker.hpp"

#include <string>
#include <utility>

#include "QuorvaneApp/entry/ApprovalCallbacks.hpp"
#include "QuorvaneApp/prompts/NativeApproval.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {

std::function<std::shared_ptr<BrokerFacade>()> WorkspaceBroker::composer(bool displayAvailable,
                                                                         Compose compose) {
    if (!compose) {
        compose = [](BrokerComposition::Request request) {
            return BrokerComposition::compose(std::move(request));
        };
    }
    return [displayAvailable, compose = std::move(compose)]() -> std::shared_ptr<BrokerFacade> {
        // One approval and one serializer per composed broker, as the broker keeps them.
        const ApprovalCallbacks callbacks(std::make_shared<NativeApproval>(), displayAvailable);
        BrokerComposition::Request request;
        request.role = BrokerConnectionRole::desktop;
        request.serviceApprove = callbacks.serviceApprove();
        request.inProcess.approve = callbacks.approveHook();
        auto composed = compose(std::move(request));
        if (composed.refusal) {
            throw QuorvaneError::policyDenied(std::string(*composed.refusal));
        }
        return composed.broker;
    };
}

}  // namespace quorvane
