#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneBrokerContract/BrokerContract.hpp"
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
    // The system account's socket directory: the client never makes it, others may search
    // it, and nobody but the account may write to it.
    bool accountOwned = false;
    // Whom the listening service must run as; the effective user when absent.
    std::optional<uid_t> serviceUser;
    // Why no service can be reached from this process at all (no account in a production
    // build, no private runtime directory), as a sentence for the owner; the client says
    // it instead of connecting.
    std::optional<std::string> unavailable;
    std::string socketName;
    // Where this client keeps the owner's document and receipts: a service that keeps them
    // elsewhere is refused at negotiation, naming both. None checks nothing.
    std::optional<std::filesystem::path> metadataDirectory;
    // The variable that chose it, named in that refusal.
    std::optional<std::string> metadataDirectorySetBy;
    // The service's keychain endpoint beside it.
    std::string keychainSocketName = std::string(BrokerContract::keychainSocketName);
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

    // Where this process finds its service (the system account's socket directory, or a
    // directory of its own outside production), its socket names (those of the service of
    // a moved metadata directory outside production, see BrokerContract::serviceNames),
    // the service executable beside the running one, and this process's metadata directory.
    static BrokerServiceEndpoint standard();

    // What mends a refusal of the installed service when it is this process that predates
    // it (its own program was installed again since it started): the way its mode starts
    // again, said by the mode before it first calls the service (restartAdvice); empty
    // until then, when the reinstall command is said instead.
    static void adviseRestart(std::string sentence);
    static std::string restartAdvice();
    // Whether the program a process runs (`image`, its /proc/<pid>/exe) was replaced on
    // disk since it started, as an upgrade replaces it: then the process, not the
    // installed service, is the older one.
    static bool programWasReplaced(const std::filesystem::path& image = "/proc/self/exe");

    // Said once on standard error by a process whose service runs as its own user.
    static constexpr std::string_view unprotectedServiceLine =
        "unprotected: the broker runs as your own user";

    // A connection to the service's socket `name` in the runtime directory, not yet
    // started; when nobody listens, the service is started (and waited for until
    // `deadline`, within startWait). The service is authenticated first: its directory
    // must be the account's alone (or, for a service of the user's own, the user's 0700
    // one) and the listener must run as `serviceUser`. Null when none can be had; then
    // `refusal`, when given, receives why where the client refused what it found or no
    // service can be reached at all (an absent service leaves it empty).
    std::shared_ptr<platform::LocalIPCConnection> connect(
        const std::string& name, const platform::LocalIPCConnection::Limits& limits,
        std::shared_ptr<platform::WorkerPool> pool, std::chrono::steady_clock::time_point deadline,
        std::optional<std::string>* refusal = nullptr) const;
    // How a client process's keychain reaches the service's keychain endpoint in this
    // runtime directory, starting the service as the broker's client does.
    platform::Keychain::Connector keychainConnector() const;

    // Why `executable` is not to be started as the account's service: missing, or not
    // the account's set-user-ID program in a folder only root can change; each sentence
    // ends with mendingCommand(). Absent when it is.
    static std::optional<std::string> installedServiceRefusal(
        const std::filesystem::path& executable);
    // The command that installs this build's service for the account.
    static std::string mendingCommand();

    // Starts the service and waits until it serves or gave up; absent once it serves,
    // else why not: what the service said on its way out, and, for the account's
    // service, the command that mends it.
    std::optional<std::string> startService() const;

    // What a started service inherits of `environment`: the user's identity, locale and
    // standard directories, and, outside a production build, the directory overrides and
    // the service's test script. Nothing else: no client credential, no agent's variables.
    static std::vector<std::string> serviceEnvironmentFrom(const Environment& environment,
                                                           const platform::BundleSettings& bundle);
};

}  // namespace quorvane
