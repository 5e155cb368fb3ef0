#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaneApp/entry/ApprovalCallbacks.hpp"
#include "QuorvaneApp/entry/BrokerComposition.hpp"
#include "QuorvaneApp/entry/CommandLineSession.hpp"
#include "QuorvaneApp/prompts/NativeApproval.hpp"
#include "QuorvaneApp/entry/QuorvaneEntry.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/BrokerFacade.hpp"
#include "QuorvaneCore/broker/ReceiptRecovery.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneMCP/QuorvaneMCPServer.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"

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
    BrokerComposition::adviseRestart(BrokerComposition::restartAgentHost);
    // Taken before anything else reads the environment (the service's start reads all of
    // it), and gone from it, its bytes included, from here on.
    const auto presented = ClientCredentialTransport::takeFromProcessEnvironment();

    const std::optional<std::string> notice = signedOutNotice();
    session.reportMissingDisplay();
    const ApprovalCallbacks callbacks(std::make_shared<NativeApproval>(notice),
                                      session.displayAvailable());

    BrokerComposition::Request request;
    request.role = BrokerConnectionRole::agent;
    // The service asks this process for the owner's passphrase too, with the mode's own
    // prompt.
    request.serviceApprove = callbacks.serviceApprove();
    request.servicePair = callbacks.servicePair();
    request.serviceNotice = callbacks.serviceNotice();
    request.serviceOwnerPrompt = platform::Keychain::system()->keyring()->prompt();
    request.inProcess.approve = callbacks.approveHook();
    request.inProcess.pair = callbacks.pairHook();
    std::shared_ptr<BrokerFacade> broker;
    try {
        auto composed = BrokerComposition::compose(std::move(request));
        if (composed.refusal) {
            throw QuorvaneError::policyDenied(std::string(*composed.refusal));
        }
        broker = std::move(composed.broker);
    } catch (const std::exception& error) {
        return failed(error);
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
