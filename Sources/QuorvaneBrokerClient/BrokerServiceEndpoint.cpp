#include "QuorvaneBrokerClient/BrokerServiceEndpoint.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <array>
#include <string_view>
#include <thread>

#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/ChildProcess.hpp"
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
    try {
        const auto location = platform::RuntimeDirectory::locateForProcess();
        endpoint.runtimeDirectory = location.directory;
        endpoint.runtimeDirectoryOwner = location.serviceUser;
        endpoint.serviceUser = location.serviceUser;
        endpoint.accountOwned = location.accountOwned;
    } catch (const platform::LocalIPCError& error) {
        endpoint.unavailable = error.what();
    }
    const auto names = BrokerContract::serviceNamesForProcess(endpoint.accountOwned);
    endpoint.socketName = names.socket;
    endpoint.keychainSocketName = names.keychainSocket;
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
    std::shared_ptr<platform::WorkerPool> pool, std::chrono::steady_clock::time_point deadline,
    std::optional<std::string>* refusal) const {
    using Clock = std::chrono::steady_clock;
    auto refuse = [&](std::string why) {
        if (refusal != nullptr) {
            *refusal = std::move(why);
        }
        return nullptr;
    };
    if (unavailable) {
        return refuse(*unavailable);
    }
    const platform::ServiceLocation location{
        runtimeDirectory, runtimeDirectoryOwner.value_or(serviceUser.value_or(::geteuid())),
        accountOwned};
    std::optional<platform::files::Directory> directory;
    bool refused = false;
    std::string why;
    // Throws LocalIPCError; noService when nobody listens (or, for the account's
    // directory, when the service has not made it yet).
    auto attempt = [&]() -> std::shared_ptr<platform::LocalIPCConnection> {
        if (!directory) {
            directory.emplace(platform::RuntimeDirectory::openForClient(location));
        }
        auto connection =
            platform::LocalIPCConnection::connect(*directory, name, limits, pool, serviceUser);
        if (!accountOwned) {
            // Said once per process, where the owner (or the agent host's log) sees it.
            static std::once_flag said;
            std::call_once(said, [] {
                std::fprintf(stderr, "quorvane: %s\n", unprotectedServiceLine.data());
            });
        }
        return connection;
    };
    // False when the attempt should not be made again: the client refused what it found,
    // or the failure is not an absent service.
    auto mayRetry = [&](const platform::LocalIPCError& error) {
        if (error.reason() == platform::LocalIPCError::Reason::peerRefused) {
            refused = true;
            why = error.what();
            return false;
        }
        return error.reason() == platform::LocalIPCError::Reason::noService;
    };
    try {
        return attempt();
    } catch (const platform::LocalIPCError& error) {
        if (!mayRetry(error) || serviceExecutable.empty()) {
            return refused ? refuse(why) : nullptr;
        }
    } catch (const std::exception&) {
        // A runtime directory that is loose, linked or another's is never used.
        return nullptr;
    }
    try {
        // The service detaches itself and returns once it listens, or gives up; one that
        // gave up has said why on its standard error, and no socket is coming to wait for.
        const pid_t starter =
            platform::spawnProcess(serviceExecutable, {"--detach"}, serviceEnvironment,
                                   platform::SpawnOptions{true, true});
        if (platform::waitForChild(starter) != std::optional<int>(0)) {
            return nullptr;
        }
    } catch (const std::exception&) {
        return nullptr;
    }
    const auto until = std::min(deadline, Clock::now() + startWait);
    for (;;) {
        try {
            return attempt();
        } catch (const platform::LocalIPCError& error) {
            if (!mayRetry(error) || Clock::now() >= until) {
                return refused ? refuse(why) : nullptr;
            }
        } catch (const std::exception&) {
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

platform::Keychain::Connector BrokerServiceEndpoint::keychainConnector() const {
    return [endpoint = *this] {
        // Each connection has the few threads a client's keychain calls need: the endpoint
        // never calls back.
        return endpoint.connect(endpoint.keychainSocketName,
                                platform::RemoteKeychain::limits(),
                                std::make_shared<platform::WorkerPool>(1, 4),
                                std::chrono::steady_clock::now() + endpoint.startWait);
    };
}

}  // namespace quorvane
