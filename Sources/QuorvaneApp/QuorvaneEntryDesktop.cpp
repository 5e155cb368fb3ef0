#include <cstdio>
#include <memory>

#include "QuorvaneApp/ApprovalCallbacks.hpp"
#include "QuorvaneApp/BrokerComposition.hpp"
#include "QuorvaneApp/CommandLineSession.hpp"
#include "QuorvaneApp/NativeApproval.hpp"
#include "QuorvaneApp/QuorvaneEntry.hpp"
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
    switch (BrokerComposition::declaredKind()) {
        case BrokerComposition::Kind::service:
        case BrokerComposition::Kind::serviceMissing:
            // Nothing is shown; a missing service is the MCP mode's and the window's to
            // report.
            return 0;
        case BrokerComposition::Kind::inProcess:
            break;
    }
    BrokerServiceComposition::BrokerOptions options;
    options.approve = callbacks.approveHook();
    auto broker = BrokerServiceComposition::processWide().makeBroker(std::move(options));
    (void)broker->recoverDurableReceipts();
    return 0;
}

}  // namespace quorvane
