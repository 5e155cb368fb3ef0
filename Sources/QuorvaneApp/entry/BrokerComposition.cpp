#include "QuorvaneApp/entry/BrokerComposition.hpp"

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Keychain.hpp"

namespace quorvane {

namespace {

// Empty when this program's own path cannot be read, which leaves the service missing.
std::filesystem::path serviceBesideThisProgram() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path()
                 : self.parent_path() / std::string(BrokerContract::serviceExecutableName);
}

// A regular file this process may run.
bool runnable(const std::filesystem::path& executable) {
    std::error_code error;
    return !executable.empty() && std::filesystem::is_regular_file(executable, error) && !error &&
           ::access(executable.c_str(), X_OK) == 0;
}

}  // namespace

BrokerComposition::Placement BrokerComposition::Placement::ofThisProgram() {
    auto endpoint = BrokerServiceEndpoint::standard();
    endpoint.serviceExecutable = serviceBesideThisProgram();
    return Placement{platform::BundleSettings::main(), std::move(endpoint), nullptr};
}

BrokerComposition::Outcome BrokerComposition::compose(Request request) {
    return compose(Placement::ofThisProgram(), std::move(request));
}

BrokerComposition::Outcome BrokerComposition::compose(const Placement& placement, Request request) {
    if (brokerPlacement(placement.settings) == BrokerPlacement::inProcess) {
        auto& composition = placement.inProcess != nullptr
                                ? *placement.inProcess
                                : BrokerServiceComposition::processWide();
        return {composition.makeBroker(std::move(request.inProcess)), std::nullopt};
    }
    if (!runnable(placement.endpoint.serviceExecutable)) {
        // Never replaced by a broker in this process.
        return {nullptr, missingServiceMessage};
    }
    auto client = std::make_shared<XPCBrokerClient>(
        placement.endpoint, request.role, std::move(request.serviceApprove),
        std::move(request.servicePair), std::move(request.serviceOwnerPrompt));
    try {
        client->negotiate();
    } catch (...) {
        client->invalidate();
        throw;
    }
    return {std::move(client), std::nullopt};
}

bool BrokerComposition::placeKeychain() {
    return placeKeychain(Placement::ofThisProgram());
}

bool BrokerComposition::placeKeychain(const Placement& placement) {
    if (brokerPlacement(placement.settings) != BrokerPlacement::service) {
        return false;
    }
    // A service that is missing is not replaced here either: every keychain call then
    // fails, and no file is opened in its stead.
    return platform::Keychain::forwardSystem(placement.endpoint.keychainConnector());
}

}  // namespace quorvane
