#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaneApp/ApprovalCallbacks.hpp"
#include "QuorvaneApp/BrokerComposition.hpp"
#include "QuorvaneApp/CommandLineSession.hpp"
#include "QuorvaneApp/NativeApproval.hpp"
#include "QuorvaneApp/QuorvaneEntry.hpp"
#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/BrokerFacade.hpp"
#include "QuorvaneCore/broker/ReceiptRecovery.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneMCP/QuorvaneMCPServer.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvaneProviders/composition/BrokerServiceComposition.hpp"

namespace quorvane {

namespace {

void writeLine(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

int failed(const std::exception& error) {
    writeLine(std::string(QuorvaneEntry::failurePrefix) + Redactor::publicError(error));
    return QuorvaneEntry::startFailureStatus;
}

}  // namespace

int QuorvaneEntry::runMCP(const CommandLineSession& session, bool outputUsable) {
    // Taken before anything else reads the environment (the service's start reads all of
    // it), and gone from it, its bytes included, from here on.
    const auto presented = ClientCredentialTransport::takeFromProcessEnvironment();

    const std::optional<std::string> notice = signedOutNotice();
    session.reportMissingDisplay();
    const ApprovalCallbacks callbacks(std::make_shared<NativeApproval>(notice),
                                      session.displayAvailable());

    std::shared_ptr<BrokerFacade> broker;
    switch (BrokerComposition::declaredKind()) {
        case BrokerComposition::Kind::service: {
            // The service asks this process for the owner's passphrase too, with the
            // mode's own prompt.
            auto client = std::make_shared<XPCBrokerClient>(
                BrokerServiceEndpoint::standard(), BrokerConnectionRole::agent,
                callbacks.serviceApprove(), callbacks.servicePair(),
                platform::Keychain::system()->keyring()->prompt());
            try {
                client->negotiate();
            } catch (const std::exception& error) {
                client->invalidate();
                return failed(error);
            }
            broker = std::move(client);
            break;
        }
        case BrokerComposition::Kind::serviceMissing:
            // Never replaced by a broker in this process.
            return failed(
                QuorvaneError::policyDenied(std::string(BrokerComposition::missingServiceMessage)));
        case BrokerComposition::Kind::inProcess: {
            BrokerServiceComposition::BrokerOptions options;
            options.approve = callbacks.approveHook();
            options.pair = callbacks.pairHook();
            broker = BrokerServiceComposition::processWide().makeBroker(std::move(options));
            break;
        }
    }

    writeLine(presented.diagnostic());
    const ClientIdentity identity = broker->identify(presented.credential);
    writeLine(std::string(identityPrefix) + identity.approvalLine());
    try {
        (void)broker->recoverDurableReceipts();
    } catch (...) {
        // The result is ignored, a recovery that could not be had included: the log
        // answers for itself when an action next writes to it.
    }

    try {
        // Started without standard output: what took its place is /dev/null, which no
        // agent host reads.
        if (!outputUsable) {
            throw QuorvaneError::transport(std::string(QuorvaneMCPServer::unusableOutputSentence));
        }
        QuorvaneMCPServer(broker).run();
    } catch (const std::exception& error) {
        return failed(error);
    }
    return 0;
}

}  // namespace quorvane
