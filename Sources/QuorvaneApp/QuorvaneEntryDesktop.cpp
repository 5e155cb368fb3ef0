#include <cstdio>
#include <memory>

#include "QuorvaneApp/ApprovalCallbacks.hpp"
#include "QuorvaneApp/BrokerComposition.hpp"
#include "QuorvaneApp/CommandLineSession.hpp"
#include "QuorvaneApp/NativeApproval.hpp"
#include "QuorvaneApp/QuorvaneEntry.hpp"
#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"
#include "QuorvaneCore/broker/BrokerFacade.hpp"
#include "QuorvaneCore/broker/ReceiptRecovery.hpp"
#include "QuorvaneProviders/composition/BrokerServiceComposition.hpp"

namespace quorvane {

int QuorvaneEntry::runDesktopLaunch(const CommandLineSession& session) {
    std::fprintf(stderr, "%s\n", std::string(desktopNotBuiltLine).c_str());
    std::fflush(stderr);

    // The launch work: the receipts a crash left pending are closed once. Its approval and
    // broker live only for that and are never the application's working broker.
    const ApprovalCallbacks callbacks(std::make_shared<NativeApproval>(),
                                      session.displayAvailable());
    std::shared_ptr<BrokerFacade> broker;
    switch (BrokerComposition::declaredKind()) {
        case BrokerComposition::Kind::service: {
            auto client = std::make_shared<XPCBrokerClient>(BrokerServiceEndpoint::standard(),
                                                            BrokerConnectionRole::desktop,
                                                            callbacks.serviceApprove());
            try {
                client->negotiate();
            } catch (...) {
                // Nothing is shown: the window reports the service's state.
                client->invalidate();
                return 0;
            }
            broker = std::move(client);
            break;
        }
        case BrokerComposition::Kind::serviceMissing:
            return 0;
        case BrokerComposition::Kind::inProcess: {
            BrokerServiceComposition::BrokerOptions options;
            options.approve = callbacks.approveHook();
            broker = BrokerServiceComposition::processWide().makeBroker(std::move(options));
            break;
        }
    }
    try {
        (void)broker->recoverDurableReceipts();
    } catch (...) {
        // The result is ignored, a failed recovery included.
    }
    return 0;
}

}  // namespace quorvane
