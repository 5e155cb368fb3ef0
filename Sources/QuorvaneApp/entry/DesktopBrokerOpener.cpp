/*
 * Composes a desktop-role broker on demand and turns a refused composition into a thrown policy
 * error. The callbacks are built once and shared by every call of the returned closure, while
 * composition runs anew each time.
 */
#include "QuorvaneApp/entry/DesktopBrokerOpener.hpp"

#include <string>
#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"

namespace quorvane {

std::shared_ptr<DesktopBrokerFacade> DesktopBrokerOpener::open(
    const BrokerComposition::Placement& placement, const ApprovalCallbacks& callbacks) {
    BrokerComposition::Request request;
    request.role = BrokerConnectionRole::desktop;
    // Service and in-process hooks are both filled, since this function does not look at which
    // placement it was given.
    request.serviceApprove = callbacks.serviceApprove();
    request.serviceNotice = callbacks.serviceNotice();
    request.inProcess.approve = callbacks.approveHook();
    // As for the workspace's broker: the service's passphrase questions reach the owner.
    request.serviceOwnerPrompt = platform::Keychain::system()->keyring()->prompt();
    BrokerComposition::Outcome outcome = BrokerComposition::compose(placement, std::move(request));
    if (outcome.refusal) {
        throw QuorvaneError::policyDenied(std::string(*outcome.refusal));
    }
    // A local's member is not moved implicitly on return; without std::move the pointer would be
    // copied.
    return std::move(outcome.broker);
}

std::function<std::shared_ptr<DesktopBrokerFacade>()> DesktopBrokerOpener::forThisProgram(
    std::shared_ptr<NativeApproval> approval, bool displayAvailable) {
    const ApprovalCallbacks callbacks(std::move(approval), displayAvailable);
    // Captured by value, so the closure stays usable after this function returns.
    return [callbacks] { return open(BrokerComposition::Placement::ofThisProgram(), callbacks); };
}

}  // namespace quorvane
