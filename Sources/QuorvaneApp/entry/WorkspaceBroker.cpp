#include "QuorvaneApp/entry/WorkspaceBroker.hpp"

#include <string>
#include <utility>

#include "QuorvaneApp/entry/ApprovalCallbacks.hpp"
#include "QuorvaneApp/prompts/NativeApproval.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"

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
        request.serviceNotice = callbacks.serviceNotice();
        request.inProcess.approve = callbacks.approveHook();
        // The service asks the caller for the owner's passphrase (a verification reads
        // the connection's credential): the window answers in the dialog its keyring asks
        // with, where no prompt would answer that nobody can be asked.
        request.serviceOwnerPrompt = platform::Keychain::system()->keyring()->prompt();
        auto composed = compose(std::move(request));
        if (composed.refusal) {
            throw QuorvaneError::policyDenied(std::string(*composed.refusal));
        }
        return composed.broker;
    };
}

}  // namespace quorvane
