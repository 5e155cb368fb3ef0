/*
 * Turns the bundle's transport setting and the presence of the service's file into a placement,
 * and from it makes the broker, the keychain forwarding and the account forwarding. The compose
 * and place functions start from declaredKind, which looks at the settings and the disk again at
 * each call. A client of the service is handed out after its negotiation succeeded. Account calls
 * take a longer path: forwardSystem gets a factory whose accounts share one AccountConnection, and
 * that composes its own desktop client when the first call comes.
 */
#include "QuorvaneApp/entry/BrokerComposition.hpp"

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneCore/account/AccountBrokerCalls.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/ServiceAccount.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"

namespace quorvane {

namespace broker_composition_detail {

// The desktop connection a process's account calls go over, made at the first call and
// made again after a call failed at the connection (a connection that ended is never
// reopened).
class AccountConnection {
  public:
    explicit AccountConnection(BrokerComposition::Placement placement)
        : placement_(std::move(placement)) {}

    // Runs the request on the shared client outside the mutex, so a slow call does not hold up
    // others. A failure reaches the caller and the request is not sent a second time here; just a
    // later call gets a new connection.
    platform::SecureBytes call(platform::ByteView request, bool mayAct) {
        const auto client = connected();
        try {
            return client->accountCall(request, mayAct);
        } catch (const QuorvaneError& error) {
            // These two kinds drop the client. After any other error, such as a refusal, the
            // connection stays in use.
            if (error.kind() == QuorvaneError::Kind::transport ||
                error.kind() == QuorvaneError::Kind::resultUnknown) {
                std::lock_guard guard(mutex_);
                // Another thread may have replaced the client meanwhile. If calls A and B both
                // fail on client 1 and A's retry has already made client 2, B finds client 2 here
                // and must leave it alone.
                if (client_ == client) {
                    client_.reset();
                }
            }
            throw;
        }
    }

  private:
    std::shared_ptr<XPCBrokerClient> connected() {
        // Held through compose and its negotiation, so threads that arrive together wait for one
        // connection instead of each making their own. If anything below throws, client_ stays
        // null and the next call tries afresh.
        std::lock_guard guard(mutex_);
        if (client_) {
            return client_;
        }
        BrokerComposition::Request request;
        request.role = BrokerConnectionRole::desktop;
        // The account calls ask for no approval, only for the owner's passphrase.
        request.serviceApprove = [](const ApprovalDetails&, const PromptWithdrawal&) {
            return false;
        };
        request.serviceOwnerPrompt = platform::Keychain::system()->keyring()->prompt();
        auto composed = BrokerComposition::compose(placement_, std::move(request));
        if (composed.refusal) {
            throw QuorvaneError::policyDenied(std::string(*composed.refusal));
        }
        // The placement is judged again in compose, so it may now give an in-process broker. That
        // is no XPCBrokerClient: the cast yields null and the call is refused.
        client_ = std::dynamic_pointer_cast<XPCBrokerClient>(composed.broker);
        if (!client_) {
            throw QuorvaneError::unsupported(
                "The Quorvane credential broker service could not be reached.");
        }
        return client_;
    }

    // A copy, but its settings member is a reference, so the settings must outlive this object.
    const BrokerComposition::Placement placement_;
    std::mutex mutex_;
    std::shared_ptr<XPCBrokerClient> client_;
};

}  // namespace broker_composition_detail

BrokerComposition::Kind BrokerComposition::declaredKind(const platform::BundleSettings& settings,
                                                        const std::filesystem::path& installRoot) {
    const auto transport = settings.string(BrokerContract::transportInfoKey);
    if (!transport || *transport != BrokerContract::xpcTransport) {
        return Kind::inProcess;
    }
    // The disk is looked at only once the setting has asked for the service.
    return nestedServiceIsPresent(installRoot) ? Kind::xpc : Kind::xpcServiceMissing;
}

BrokerComposition::Kind BrokerComposition::declaredKind() {
    return declaredKind(platform::BundleSettings::main(), installRootOfThisProgram());
}

bool BrokerComposition::nestedServiceIsPresent(const std::filesystem::path& installRoot) {
    if (installRoot.empty()) {
        return false;
    }
    // With an error code, exists does not throw for a path that cannot be examined; such a path
    // counts as missing.
    std::error_code error;
    return std::filesystem::exists(nestedService(installRoot), error) && !error;
}

void BrokerComposition::adviseRestart(std::string_view sentence) {
    BrokerServiceEndpoint::adviseRestart(std::string(sentence));
}

bool BrokerComposition::nestedServiceIsPresent() {
    return nestedServiceIsPresent(installRootOfThisProgram());
}

std::filesystem::path BrokerComposition::nestedService(const std::filesystem::path& installRoot) {
    // Appending the name to an empty root would give a relative path, looked up in the current
    // directory.
    return installRoot.empty() ? std::filesystem::path()
                               : installRoot / std::string(BrokerContract::serviceExecutableName);
}

std::filesystem::path BrokerComposition::installRootOfThisProgram() {
    return serviceFolder(BrokerServiceEndpoint::standard());
}

std::filesystem::path BrokerComposition::serviceFolder(const BrokerServiceEndpoint& endpoint) {
    // The account's service is the one installed for it, in root's folder; a service of
    // the user's own lies beside this program.
    return endpoint.accountOwned ? endpoint.serviceExecutable.parent_path()
                                 : BrokerContract::serviceExecutable().parent_path();
}

BrokerComposition::Placement BrokerComposition::Placement::ofThisProgram() {
    auto endpoint = BrokerServiceEndpoint::standard();
    auto root = serviceFolder(endpoint);
    return Placement{platform::BundleSettings::main(), std::move(root), std::move(endpoint),
                     nullptr};
}

BrokerComposition::Outcome BrokerComposition::compose(Request request) {
    return compose(Placement::ofThisProgram(), std::move(request));
}

BrokerComposition::Outcome BrokerComposition::compose(const Placement& placement, Request request) {
    switch (declaredKind(placement.settings, placement.installRoot)) {
        case Kind::inProcess: {
            auto& composition = placement.inProcess != nullptr
                                    ? *placement.inProcess
                                    : BrokerServiceComposition::processWide();
            // The request's service prompts and role go unused in this branch.
            return {composition.makeBroker(std::move(request.inProcess)), std::nullopt};
        }
        case Kind::xpcServiceMissing:
            // Never replaced by a broker in this process. The account's service that is
            // not installed is the endpoint's to explain, with the command that mends it.
            if (!placement.endpoint.accountOwned ||
                placement.installRoot != platform::ServiceAccount::installDirectory()) {
                return {nullptr, missingServiceMessage};
            }
            // Going on with the missing service lets the endpoint's own explanation come out of
            // the negotiation below.
            break;
        case Kind::xpc:
            break;
    }
    auto endpoint = placement.endpoint;
    endpoint.serviceExecutable = nestedService(placement.installRoot);
    auto client = std::make_shared<XPCBrokerClient>(
        std::move(endpoint), request.role, std::move(request.serviceApprove),
        std::move(request.servicePair), std::move(request.serviceOwnerPrompt),
        std::move(request.serviceNotice));
    try {
        client->negotiate();
    } catch (...) {
        // The client is shut down before the error goes on, so no half-negotiated connection is
        // left to its destructor.
        client->invalidate();
        throw;
    }
    return {std::move(client), std::nullopt};
}

bool BrokerComposition::placeKeychain() {
    return placeKeychain(Placement::ofThisProgram());
}

bool BrokerComposition::placeKeychain(const Placement& placement) {
    if (declaredKind(placement.settings, placement.installRoot) == Kind::inProcess) {
        return false;
    }
    // A service that is missing is not replaced here either: every keychain call then
    // fails, and no file is opened in its stead.
    return platform::Keychain::forwardSystem(placement.endpoint.keychainConnector());
}

bool BrokerComposition::placeAccount() {
    // Root and endpoint are worked out at the first call and kept, while the service's presence is
    // still checked each time.
    static const Placement program = Placement::ofThisProgram();
    return placeAccount(program);
}

bool BrokerComposition::placeAccount(const Placement& placement) {
    // A missing service passes this test too: the account is forwarded all the same, and its calls
    // then fail in compose.
    if (declaredKind(placement.settings, placement.installRoot) == Kind::inProcess) {
        return false;
    }
    // Shared by the accounts of every origin, and kept alive by the closures that hold it. Nothing
    // connects yet.
    auto connection = std::make_shared<broker_composition_detail::AccountConnection>(placement);
    return DeviceAccount::forwardSystem([connection](const std::string& origin) {
        return std::make_shared<BrokeredDeviceAccount>(
            origin, [connection](platform::ByteView request, bool mayAct) {
                return connection->call(request, mayAct);
            });
    });
}

}  // namespace quorvane
