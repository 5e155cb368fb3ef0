#include "QuorvaneBrokerClient/BrokerServiceEndpoint.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <thread>

#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/ChildProcess.hpp"
#include "QuorvanePlatform/KeychainEndpoint.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/RemoteKeychain.hpp"

extern char** environ;

namespace quorvane {

namespace {

constexpr std::array<std::string_view, 10> inheritedEverywhere = {
    "HOME",     "USER", "LOGNAME",         "LANG",          "LC_ALL",
    "LC_CTYPE", "TZ",   "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
};

// Honoured by the service only outside production builds, and passed on only there.
constexpr std::array<std::string_view, 4> inheritedOutsideProduction = {
    MetadataStore::directoryOverrideEnvironmentKey,
    "QUORVANE_KEYCHAIN_DIRECTORY",
    platform::RuntimeDirectory::overrideEnvironmentKey,
    BrokerContract::serviceTestScriptEnvironmentKey,
};

}  // namespace

BrokerServiceEndpoint BrokerServiceEndpoint::standard() {
    BrokerServiceEndpoint endpoint;
    endpoint.runtimeDirectory = platform::RuntimeDirectory::defaultPath();
    endpoint.socketName = std::string(BrokerContract::socketName);
    endpoint.serviceExecutable = BrokerContract::serviceExecutable();
    Environment environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        if (auto equals = text.find('='); equals != std::string_view::npos) {
            environment.emplace(std::string(text.substr(0, equals)),
                                std::string(text.substr(equals + 1)));
        }
    }
    endpoint.serviceEnvironment =
        serviceEnvironmentFrom(environment, platform::BundleSettings::main());
    return endpoint;
}

std::vector<std::string> BrokerServiceEndpoint::serviceEnvironmentFrom(
    const Environment& environment, const platform::BundleSettings& bundle) {
    std::vector<std::string> entries;
    auto pass = [&](std::string_view key) {
        if (auto found = environment.find(std::string(key)); found != environment.end()) {
            entries.push_back(found->first + "=" + found->second);
        }
    };
    for (auto key : inheritedEverywhere) {
        pass(key);
    }
    if (!bundle.isProductionChannel()) {
        for (auto key : inheritedOutsideProduction) {
            pass(key);
        }
    }
    return entries;
}

std::shared_ptr<platform::LocalIPCConnection> BrokerServiceEndpoint::connect(
    const std::string& name, const platform::LocalIPCConnection::Limits& limits,
    std::shared_ptr<platform::WorkerPool> pool,
    std::chrono::steady_clock::time_point deadline) const {
    using Clock = std::chrono::steady_clock;
    std::optional<platform::files::Directory> directory;
    try {
        directory.emplace(
            platform::RuntimeDirectory::open(runtimeDirectory, runtimeDirectoryOwner));
    } catch (const std::exception&) {
        return nullptr;
    }
    auto attempt = [&] {
        return platform::LocalIPCConnection::connect(*directory, name, limits, pool);
    };
    try {
        return attempt();
    } catch (const platform::LocalIPCError& error) {
        if (error.reason() != platform::LocalIPCError::Reason::noService ||
            serviceExecutable.empty()) {
            return nullptr;
        }
    }
    try {
        // The service detaches itself and returns once it listens, or gives up.
        const pid_t starter =
            platform::spawnProcess(serviceExecutable, {"--detach"}, serviceEnvironment,
                                   platform::SpawnOptions{true, true});
        platform::waitForChild(starter);
    } catch (const std::exception&) {
        return nullptr;
    }
    const auto until = std::min(deadline, Clock::now() + startWait);
    for (;;) {
        try {
            return attempt();
        } catch (const platform::LocalIPCError& error) {
            if (error.reason() != platform::LocalIPCError::Reason::noService ||
                Clock::now() >= until) {
                return nullptr;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

platform::Keychain::Connector BrokerServiceEndpoint::keychainConnector() const {
    return [endpoint = *this] {
        // Each connection has the few threads a client's keychain calls need: the endpoint
        // never calls back.
        return endpoint.connect(std::string(platform::KeychainEndpoint::socketName),
                                platform::RemoteKeychain::limits(),
                                std::make_shared<platform::WorkerPool>(1, 4),
                                std::chrono::steady_clock::now() + endpoint.startWait);
    };
}

}  // namespace quorvane
