#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"

namespace quorvane {

// Where a client finds the broker service, and how it starts one when none answers.
struct BrokerServiceEndpoint {
    using Environment = std::map<std::string, std::string>;

    // The runtime directory that holds the service's socket.
    std::filesystem::path runtimeDirectory;
    // Whom that directory must belong to; the effective user when absent.
    std::optional<uid_t> runtimeDirectoryOwner;
    std::string socketName;
    // Started, detached in a session of its own, when no service answers; none when
    // empty.
    std::filesystem::path serviceExecutable;
    // Exactly the environment the started service gets.
    std::vector<std::string> serviceEnvironment;
    // How long a connection waits for a service it started to listen, within the
    // call's own time limit.
    std::chrono::milliseconds startWait{5000};
    // Outside a production build a test may shorten the negotiation's time limit, to see
    // it pass without waiting the contract's 10 seconds; a production build ignores it.
    std::optional<std::chrono::milliseconds> negotiationTimeLimitForTesting;

    // The runtime directory of this process, its socket name, and the service executable
    // beside the running one.
    static BrokerServiceEndpoint standard();

    // A connection to the service's socket `name` in the runtime directory, not yet
    // started; when nobody listens, the service is started (and waited for until
    // `deadline`, within startWait) as for the broker's socket. Null when none can be had,
    // and never through a runtime directory that is loose, linked or another's.
    std::shared_ptr<platform::LocalIPCConnection> connect(
        const std::string& name, const platform::LocalIPCConnection::Limits& limits,
        std::shared_ptr<platform::WorkerPool> pool,
        std::chrono::steady_clock::time_point deadline) const;
    // How a client process's keychain reaches the service's keychain endpoint in this
    // runtime directory, starting the service as the broker's client does.
    platform::Keychain::Connector keychainConnector() const;

    // What a started service inherits of `environment`: the user's identity, locale and
    // standard directories, and, outside a production build, the directory overrides and
    // the service's test script. Nothing else: no client credential, no agent's variables.
    static std::vector<std::string> serviceEnvironmentFrom(const Environment& environment,
                                                           const platform::BundleSettings& bundle);
};

}  // namespace quorvane
