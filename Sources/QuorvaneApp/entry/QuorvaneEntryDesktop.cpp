#include <cstdio>
#include <memory>

#include "QuorvaneApp/entry/ApprovalCallbacks.hpp"
#include "QuorvaneApp/entry/BrokerComposition.hpp"
#include "QuorvaneApp/entry/CommandLineSession.hpp"
#include "QuorvaneApp/entry/DeepLinkHandOver.hpp"
#include "QuorvaneApp/entry/QuorvaneEntry.hpp"
#include "QuorvaneApp/prompts/NativeApproval.hpp"
#include "QuorvaneCore/broker/BrokerFacade.hpp"
#include "QuorvaneCore/broker/ReceiptRecovery.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"

namespace quorvane {

int QuorvaneEntry::runDesktopLaunch(const CommandLineSession& session,
                                    const std::vector<std::string>& arguments) {
    // A launch that carries a quorvane:// link gives it to the instance already running
    // for this user and ends; only when none runs does it carry on.
    if (const auto link = DeepLinkHandOver::linkArgument(arguments)) {
        if (const auto directory = DeepLinks::handOverDirectory(MetadataStore::processEnvironment(),
                                                                platform::BundleSettings::main())) {
            if (DeepLinkHandOver::handOver(*directory, *link) !=
                DeepLinkHandOver::Outcome::noInstance) {
                return 0;
            }
        }
    }
    std::fprintf(stderr, "%s\n", std::string(desktopNotBuiltLine).c_str());
    std::fflush(stderr);

    // The launch work: the receipts a crash left pending are closed once. Its approval and
    // broker live only for that and are never the application's working broker.
    const ApprovalCallbacks callbacks(std::make_shared<NativeApproval>(),
                                      session.displayAvailable());
    BrokerComposition::Request request;
    request.role = BrokerConnectionRole::desktop;
    request.serviceApprove = callbacks.serviceApprove();
    request.inProcess.approve = callbacks.approveHook();
    try {
        // A service that is declared but missing leaves no broker, and no recovery.
        const auto composed = BrokerComposition::compose(std::move(request));
        if (composed.broker) {
            (void)composed.broker->recoverDurableReceipts();
        }
    } catch (...) {
        // Nothing is shown, a service that did not answer included: the window reports
        // the service's state. The result is ignored, a failed recovery included.
    }
    return 0;
}

}  // namespace quorvane
