#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "QuorvaneBrokerService/CallerStanding.hpp"
#include "QuorvaneBrokerService/ServiceTestScript.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/OwnerPromptQueue.hpp"
#include "QuorvanePlatform/PromptWaits.hpp"
#include "QuorvaneProviders/composition/BrokerServiceComposition.hpp"

namespace quorvane {

// Where the service keeps what it serves, as this process's environment and build say.
struct ServiceSettings {
    std::filesystem::path runtimeDirectory;
    std::optional<uid_t> runtimeDirectoryOwner;
    std::filesystem::path metadataDirectory;
    // The variable that chose it, as the service tells its clients (empty: the owner's
    // home in the user database).
    std::string metadataDirectorySetBy;
    std::filesystem::path keychainRoot;
    std::chrono::seconds idleLimit{60};
    // Only outside production builds.
    std::optional<ServiceTestScript> script;

    static constexpr std::string_view productionScriptRefusal =
        "This production build of the Quorvane broker service does not take a test script.";

    // The standard directories, moved by their variables outside production builds, and,
    // for the tests' scripted service (`scripting`), the test script the test-script
    // variable names. Throws QuorvaneError.policyDenied when a production build is given
    // a test script, and what reading it throws.
    static ServiceSettings fromProcess(const ServiceScripting* scripting = nullptr);

    // Whether this is a production build, by the channel it was compiled for or the one its
    // settings declare.
    static bool productionBuild();
};

// What every broker of one service shares: the composition every mode of the program
// gets its brokers from (the metadata store, the receipt log, the keychain's agent
// bindings, the grant secrets and signer, the providers through the executor), and the
// owner's keyring, whose passphrase prompt is the caller's (CallerOwnerPrompt). So
// locking the grant secrets on one connection locks them for all, a screen lock locks
// them everywhere, and each action is recorded once.
struct ServiceParts {
    std::shared_ptr<BrokerServiceComposition> composition;
    std::shared_ptr<platform::OwnerKeyring> keyring;
    // The keychain of its files, which the service alone opens: its brokers use it, and
    // its keychain endpoint serves it to the other processes.
    std::shared_ptr<platform::Keychain> keychain;
    // What each broker gets besides its connection's prompts: the owner's authentication
    // through `keyring` and, with a test script, the scripted provider.
    BrokerServiceComposition::BrokerOptions brokerOptions;
    // What chose the metadata directory (ServiceSettings).
    std::string metadataDirectorySetBy;
    // The build the negotiation names: this build's, or a test script's stand-in (empty:
    // none).
    std::string serviceBuild;
    // The owner's one queue of prompts, for every connection of the service: the prompts it
    // asks its callers to show and those its keychain endpoint's clients show of their
    // own. A service made without one makes its own.
    std::shared_ptr<platform::OwnerPromptQueue> prompts;
    // The waits for a turn of that queue the service's calls run at once, each on a worker
    // of the service's pool. A service made without them makes its own.
    std::shared_ptr<platform::PromptWaits> promptWaits;
    // The waits of the service's calls for a lock another process holds (the owner's
    // document's, most often), bounded as the waits for a turn are. A service made without
    // them makes its own.
    std::shared_ptr<platform::PromptWaits> lockWaits;
    // Who stands where in that queue, from what every connection of the service claimed,
    // on both sockets. A service made without it makes its own.
    std::shared_ptr<CallerStanding> standing;

    // The process's own composition over the standard directories and keychain. With a
    // test script, a composition of the settings' directories over a keychain in the
    // settings' root, and the scripted provider in place of the executor; it, too,
    // locks on the system's signals.
    static ServiceParts make(const ServiceSettings& settings,
                             const ServiceScripting* scripting = nullptr);
};

// One broker for one connection over the shared parts, asking the owner through that
// connection's caller. The one place the service composes a broker.
std::shared_ptr<QuorvaneBroker> composeBroker(const ServiceParts& parts,
                                              QuorvaneBroker::ApproveHook approve,
                                              QuorvaneBroker::PairingSheetHook pairingSheet);

}  // namespace quorvane
