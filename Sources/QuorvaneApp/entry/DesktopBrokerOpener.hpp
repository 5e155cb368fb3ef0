#pragma once

#include <functional>
#include <memory>

#include "QuorvaneApp/entry/ApprovalCallbacks.hpp"
#include "QuorvaneApp/entry/BrokerComposition.hpp"
#include "QuorvaneCore/broker/BrokerFacade.hpp"

namespace quorvane {

// The broker a window's model opens for one desktop verb (revoking a paired agent), by
// the one placement rule and with the window's own approval prompts, so that any
// approval the verb needs waits in the process's one serializer. The broker is the
// caller's for that verb alone; releasing it ends the service's client.
struct DesktopBrokerOpener {
    DesktopBrokerOpener() = delete;

    // Blocks while the service is negotiated, so it runs off the GUI thread. A declared
    // service that is missing throws QuorvaneError::policyDenied with the composition's
    // refusal; a failed negotiation throws what it threw.
    static std::shared_ptr<DesktopBrokerFacade> open(const BrokerComposition::Placement& placement,
                                                     const ApprovalCallbacks& callbacks);
    // `open` over the running program's placement, read afresh at every call.
    static std::function<std::shared_ptr<DesktopBrokerFacade>()> forThisProgram(
        std::shared_ptr<NativeApproval> approval, bool displayAvailable);
};

}  // namespace quorvane
