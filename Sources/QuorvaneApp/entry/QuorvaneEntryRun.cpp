#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneApp/entry/ApprovalCallbacks.hpp"
#include "QuorvaneApp/entry/BrokerComposition.hpp"
#include "QuorvaneApp/entry/CommandLineSession.hpp"
#include "QuorvaneApp/prompts/KeptApprovalTurn.hpp"
#include "QuorvaneApp/prompts/NativeApproval.hpp"
#include "QuorvaneApp/prompts/PassphrasePrompt.hpp"
#include "QuorvaneApp/entry/QuorvaneEntry.hpp"
#include "QuorvaneApp/entry/StopsAtThePrompts.hpp"
#include "QuorvaneBrokerContract/BrokerWire.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/BrokerFacade.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/broker/ReceiptRecovery.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/runtime/RuntimeChildLauncher.hpp"
#include "QuorvaneCore/runtime/RuntimeDelivery.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvaneProviders/composition/BrokerServiceComposition.hpp"

namespace quorvane {

namespace {

void write(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// Closes, once, what an earlier process left pending, through a broker that can never
// ask the owner anything; a failed recovery only means no recovery. A service that cannot
// be had at all holds the values too, so nothing could be delivered: why is returned, and
// the owner is asked nothing.
std::optional<std::string> recoverReceipts() {
    BrokerComposition::Request request;
    request.role = BrokerConnectionRole::desktop;
    request.serviceApprove = [](const ApprovalDetails&, const PromptWithdrawal&) { return false; };
    request.inProcess.approve = [](const ApprovalDetails&) { return false; };
    try {
        // A service that is declared but missing leaves no broker, and no recovery.
        const auto composed = BrokerComposition::compose(std::move(request));
        if (composed.broker) {
            (void)composed.broker->recoverDurableReceipts();
        }
    } catch (const QuorvaneError& error) {
        // The service said why it cannot serve (it is not installed, it gave up as it
        // started, its directory is not to be trusted): the values are its. One that only
        // did not answer leaves the delivery to find out for itself.
        if (error.kind() == QuorvaneError::Kind::transport &&
            error.errorDescription() != BrokerErrorWire::unavailableMessage) {
            return Redactor::publicError(error);
        }
    } catch (...) {
        // The result is ignored otherwise, a service that did not answer and a failed
        // recovery included: it never stops the delivery.
    }
    return std::nullopt;
}

// Starts the command once no prompt goes on with its approval any more: the approval's turn,
// when no prompt took it, goes to whoever waits before the command runs, however long.
class AfterTheOwnersPrompts final : public RuntimeChildLauncher {
  public:
    AfterTheOwnersPrompts(std::shared_ptr<RuntimeChildLauncher> launcher,
                          KeptApprovalTurn::Scope& approvals)
        : launcher_(std::move(launcher)), approvals_(approvals) {}

    std::int32_t run(const RuntimeStart& start, const std::filesystem::path& workingDirectory,
                     const platform::ChildEnvironment& environment) override {
        approvals_.release();
        return launcher_->run(start, workingDirectory, environment);
    }

  private:
    std::shared_ptr<RuntimeChildLauncher> launcher_;
    KeptApprovalTurn::Scope& approvals_;
};

}  // namespace

int QuorvaneEntry::runRuntimeDelivery(const CommandLineSession& session,
                                      const std::vector<std::string>& processArguments) {
    BrokerComposition::adviseRestart(BrokerComposition::runAgain);
    const std::vector<std::string> arguments(
        processArguments.empty() ? processArguments.end() : processArguments.begin() + 1,
        processArguments.end());
    const auto separator = std::find(arguments.begin(), arguments.end(), "--");
    if (std::find_if(arguments.begin(), separator, [](const std::string& word) {
            return word == "--help" || word == "-h";
        }) != separator) {
        write(stdout, std::string(RuntimeRunArguments::usage) + "\n");
        return runHelpStatus;
    }
    std::optional<RuntimeRunRequest> request;
    try {
        request = RuntimeRunArguments::parse(arguments);
    } catch (const std::exception& error) {
        write(stderr, "quorvane: " + Redactor::publicError(error) + "\n\n" +
                          std::string(RuntimeRunArguments::usage) + "\n");
        return runUsageStatus;
    }

    session.reportMissingDisplay();
    // A stop while the run waits at its prompts withdraws them and is recorded as its
    // caller's going; the run then ends by that signal.
    StopsAtThePrompts stops;
    const auto keyring = platform::Keychain::system()->keyring();
    const std::shared_ptr<platform::OwnerPrompt> ownPrompt = keyring->prompt();
    keyring->setPrompt(stops.withdrawing(ownPrompt));
    const ApprovalCallbacks::Withdrawal onStop = [&stops](std::function<void()> withdraw) {
        stops.onStop(std::move(withdraw));
    };
    // The approval's turn goes on into the passphrase that unlocks what it approved (or the
    // notice that it stopped short): one request, one code, nobody's prompt between them.
    KeptApprovalTurn::Scope approvals;
    const ApprovalCallbacks callbacks(std::make_shared<NativeApproval>(signedOutNotice()),
                                      session.displayAvailable());
    // What the owner approved, until the run stops short of the command: then the owner
    // hears it, not only whoever reads this process's standard error.
    std::optional<ApprovalDetails> approved;
    // `atThePrompt`: the run ended at the passphrase prompt itself (a passphrase that was not
    // accepted, a prompt that could not be shown), which the line printed says; the owner is
    // not held by a notice of it, and the run returns once it is printed.
    const auto failed = [&](const std::string& sentence, bool atThePrompt) {
        write(stderr, "quorvane: " + sentence + "\n");
        const auto passphrase = PassphrasePrompt::lastAnswerOnThisThread();
        if (approved && !atThePrompt && stops.stopped() == 0 &&
            (!passphrase || *passphrase == platform::OwnerPrompt::Outcome::entered)) {
            callbacks.notice(*approved, sentence, onStop);
        }
        return runFailureStatus;
    };
    const int status = [&]() -> int {
        try {
            RuntimeDeliveryService::Collaborators collaborators;
            collaborators.metadata = std::make_shared<MetadataStore>(
                MetadataStore::defaultDirectory(), BrokerServiceComposition::schemaVersion);
            collaborators.vault = std::make_shared<KeychainVault>();
            collaborators.launcher = std::make_shared<AfterTheOwnersPrompts>(
                std::make_shared<ProcessRuntimeChildLauncher>(), approvals);
            collaborators.environmentSource = [] { return MetadataStore::processEnvironment(); };
            collaborators.approve = [callbacks, &approved, &stops,
                                     onStop](const ApprovalDetails& details) {
                stops.begin();
                bool yes = false;
                try {
                    yes = callbacks.approve(details, onStop);
                } catch (...) {
                    if (stops.stopped() != 0) {
                        throw OwnerApproval::callerLeftError();
                    }
                    stops.end();
                    throw;
                }
                // Stopped at the approval, whatever it answered as it was taken down.
                if (stops.stopped() != 0) {
                    throw OwnerApproval::callerLeftError();
                }
                if (!yes) {
                    stops.end();
                }
                approved = yes ? std::optional<ApprovalDetails>(details) : std::nullopt;
                PassphrasePrompt::forgetOnThisThread();
                return yes;
            };
            RuntimeDeliveryService service(std::move(collaborators));

            if (const auto unavailable = recoverReceipts()) {
                write(stderr, "quorvane: " + *unavailable + "\n");
                return runFailureStatus;
            }

            std::error_code error;
            const auto directory = std::filesystem::current_path(error);
            if (error) {
                throw QuorvaneError::invalidInput("The current directory cannot be read.");
            }
            return service.deliver(*request, directory).exitStatus;
        } catch (const QuorvaneError& error) {
            return failed(Redactor::publicError(error), error.endedAtItsPrompt());
        } catch (const std::exception& error) {
            return failed(Redactor::publicError(error), false);
        } catch (...) {
            return failed(Redactor::publicError(std::current_exception()), false);
        }
    }();
    keyring->setPrompt(ownPrompt);
    // Recorded and said: the run ends as its caller asked.
    stops.endAsStopped();
    return status;
}

}  // namespace quorvane
