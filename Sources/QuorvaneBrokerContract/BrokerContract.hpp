#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

namespace platform {
class BundleSettings;
}

// The names, numbers and texts on which the application's processes and the broker
// service must agree before they can talk. Every value binds both sides; the time
// limits and the version are fixed numbers, never read from a setting.
struct BrokerContract {
    BrokerContract() = delete;

    using Seconds = std::chrono::duration<double>;

    static constexpr std::string_view appIdentifier = "com.quorvane.brightloam20260910.mac";
    static constexpr std::string_view brokerIdentifier =
        "com.quorvane.brightloam20260910.mac.broker";
    // The developer team identifier of the signing organisation (a build setting).
    static const std::string& teamIdentifier();
    // The contract version a client announces when it negotiates.
    static constexpr std::int32_t protocolVersion = 15;
    // The name a client opens its connection to: the broker's identifier.
    static constexpr std::string_view serviceName = brokerIdentifier;
    static constexpr std::string_view serviceBundleName =
        "com.quorvane.brightloam20260910.mac.broker.xpc";
    // What the service demands of a connecting application and a client of the service,
    // in the code-signing requirement language. Composed once, on first use. This build
    // checks its peers by user (see LocalIPC) and keeps the texts only as constants.
    static const std::string& appCodeSigningRequirement();
    static const std::string& brokerCodeSigningRequirement();
    // The bundle setting that names where the broker runs, and its two values.
    static constexpr std::string_view transportInfoKey = "QuorvaneBrokerTransport";
    static constexpr std::string_view xpcTransport = "xpc";
    static constexpr std::string_view inProcessTransport = "in-process";
    // The negotiation, identification and the short verbs.
    static constexpr Seconds negotiationTimeout{10};
    // Calls one connection may have outstanding at once; the service refuses more.
    static constexpr std::int64_t maximumCallsInFlightPerConnection = 16;
    // A verb that may wait for the owner's approval or for a provider.
    static constexpr Seconds executionTimeout{600};
    // What a call that waits for the owner leaves after its prompts end: a tenth of the
    // call's limit, but at least five seconds (however busy the machine, time to record
    // and reply) and never more than a minute or half the call. Every prompt of a call
    // ends this long before the caller stops waiting for the call, so the service can still
    // record that nobody answered, or send an approved request on, and the caller hears
    // which it was.
    static constexpr Seconds promptMargin(Seconds callLimit) noexcept {
        return std::min(std::max(callLimit / 10, Seconds{5}), std::min(callLimit / 2, Seconds{60}));
    }
    // The longest a call's prompts may stay up, of a call of `callLimit`.
    static constexpr Seconds promptLimit(Seconds callLimit) noexcept {
        return callLimit - promptMargin(callLimit);
    }
    // promptLimit(executionTimeout), spelled out: the class is not complete here.
    static constexpr Seconds promptTimeout = executionTimeout - Seconds{60};
    // The limit of a verb that waits for the owner in this process: executionTimeout, or,
    // outside a production build and never in a set-user-ID start, the whole seconds the
    // variable below names (from 10 to 600), so that a test of a prompt nobody answers
    // need not wait ten minutes. Every side of the call derives its limits from it: the
    // caller's wait, the prompts it shows, and what it tells the service its prompts have.
    static constexpr std::string_view executionLimitEnvironmentKey =
        "QUORVANE_TEST_EXECUTION_SECONDS";
    static Seconds executionLimit() noexcept;
    // The longest a prompt this process shows on its own may stay up.
    static Seconds promptLimitForProcess() noexcept { return promptLimit(executionLimit()); }
    // Checking deployed credentials and running a rotation.
    static constexpr Seconds rotationTimeout{3600};

    // Where the service lives on this platform: its executable beside the application's,
    // its socket and its one-per-user lock in the runtime directory, and how long it
    // stays up without a connection.
    static constexpr std::string_view serviceExecutableName = "quorvane-broker-service";
    static constexpr std::string_view socketName = "broker.socket";
    static constexpr std::string_view serviceLockName = "broker.lock";
    static constexpr std::chrono::seconds serviceIdleLimit{60};
    static constexpr std::string_view keychainSocketName = "keychain.socket";
    // The field of a successful negotiation's reply that names the metadata directory the
    // service keeps the owner's document and receipts in: a client that keeps its own
    // elsewhere refuses the service rather than read other projects and receipts than it.
    static constexpr std::string_view metadataDirectoryField = "metadataDirectory";
    // Beside it, the variable that chose that directory (XDG_DATA_HOME, HOME, the
    // development override's), empty where the owner's home in the user database did.
    static constexpr std::string_view metadataDirectorySetByField = "metadataDirectorySetBy";
    // Beside them, the directory the metadata directory lies in as it is at this
    // negotiation, {"device": <number>, "inode": <number>}: a client compares it with its
    // own, so a directory renamed or a link turned after the service resolved its path
    // cannot pass for the client's under the same text. Absent where that directory is
    // not there yet.
    static constexpr std::string_view dataDirectoryField = "dataDirectory";
    static constexpr std::string_view deviceField = "device";
    static constexpr std::string_view inodeField = "inode";
    // The build the service was made as (buildIdentity()), which a client compares with its
    // own: a service left running from before an upgrade, or installed from other sources,
    // names another or none.
    static constexpr std::string_view serviceBuildField = "serviceBuild";
    // The refusal of a call whose question to its caller the service withdrew as it left
    // (an upgrade replaced it, or it was told to end).
    static constexpr std::string_view serviceLeftMessage =
        "The Quorvane credential broker service stopped before this was answered, so what "
        "waited for the answer was not done. Ask again.";
    // What this build's programs and service were made from: a digest of the files the
    // build compiled and the settings it was configured with, worked out at every build.
    static std::string_view buildIdentity() noexcept;
    // What such a client says, naming where each keeps its metadata as the variable that
    // set it names it (absent: not said, as by a service from before it said so).
    static std::string metadataDirectoryMismatch(const std::filesystem::path& service,
                                                 const std::optional<std::string>& serviceSetBy,
                                                 const std::filesystem::path& client,
                                                 const std::optional<std::string>& clientSetBy);

    // The names of one service's socket, lock and keychain endpoint in its runtime
    // directory.
    struct ServiceNames {
        std::string socket;
        std::string lock;
        std::string keychainSocket;
        friend bool operator==(const ServiceNames&, const ServiceNames&) = default;
    };
    // The standard names, without `separateMetadataDirectory`. With it, names of their
    // own for the service of that metadata directory: one per directory, so that a
    // process told to use another directory than the owner's (a test, a fixture) never
    // reaches, replaces or waits for the owner's own service, nor the reverse.
    static ServiceNames serviceNames(
        const std::optional<std::filesystem::path>& separateMetadataDirectory = std::nullopt);
    // The names this process's service goes by: its own outside a production build when
    // the metadata directory was moved by its variable to another than the standard one,
    // and the runtime directory is not the system account's; the standard names
    // otherwise.
    static ServiceNames serviceNamesForProcess(bool accountOwned);
    // The same for a process of `environment` and `bundle`.
    static ServiceNames serviceNamesFor(const std::map<std::string, std::string>& environment,
                                        const platform::BundleSettings& bundle,
                                        bool accountOwned);
    // Names the file of scripted provider and owner answers a test gives the service. A
    // production build of the service refuses to start with it set.
    static constexpr std::string_view serviceTestScriptEnvironmentKey =
        "QUORVANE_BROKER_SERVICE_TEST_SCRIPT";

    // The service executable beside the running one (the directory of /proc/self/exe);
    // empty when this program's own path cannot be read.
    static std::filesystem::path serviceExecutable();
};

}  // namespace quorvane
