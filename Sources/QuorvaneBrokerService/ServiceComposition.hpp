#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "QuorvaneBrokerService/ServiceTestScript.hpp"
#include "QuorvaneCore/broker/Broker.hpp"

namespace quorvane {

class MetadataStore;
class SecretVault;
class ReceiptPersisting;
class AuditPersisting;
class OwnerAuthenticating;
class GrantSecretCache;
class AgentBindingStoring;

// Where the service keeps what it serves, as this process's environment and build say.
struct ServiceSettings {
    std::filesystem::path runtimeDirectory;
    std::optional<uid_t> runtimeDirectoryOwner;
    std::filesystem::path metadataDirectory;
    std::filesystem::path keychainRoot;
    std::chrono::seconds idleLimit{60};
    // Only outside production builds.
    std::optional<ServiceTestScript> script;

    static constexpr std::string_view productionScriptRefusal =
        "This production build of the Quorvane broker service does not take a test script.";

    // The standard directories, moved by their variables outside production builds, and
    // the test script the test-script variable names. Throws QuorvaneError.policyDenied
    // when a production build is given a test script, and what reading it throws.
    static ServiceSettings fromProcess();
};

// What every broker of one service shares: the stores, the vault, the provider side,
// the owner's authentication and the grant secrets, so that locking the grant secrets
// on one connection locks them for all and each action is recorded once.
struct ServiceParts {
    std::shared_ptr<MetadataStore> metadata;
    std::shared_ptr<SecretVault> vault;
    std::shared_ptr<ProviderExecutor> executor;
    std::shared_ptr<ReceiptPersisting> receipts;
    std::shared_ptr<AuditPersisting> audit;
    std::shared_ptr<OwnerAuthenticating> authenticator;
    std::shared_ptr<GrantSecretCache> grantCache;
    // Pairings, for as long as the service runs: an agent paired on one connection is
    // known again on the next.
    std::shared_ptr<AgentBindingStoring> agentBindings;

    // The production stores over the settings' directories. The provider side is the
    // test script's when there is one; otherwise nothing reaches a provider yet, and
    // every provider call is refused.
    static ServiceParts make(const ServiceSettings& settings);
};

// One broker for one connection over the shared parts, asking the owner through that
// connection's caller. The one place the service composes a broker.
std::unique_ptr<QuorvaneBroker> composeBroker(const ServiceParts& parts,
                                              QuorvaneBroker::ApproveHook approve,
                                              QuorvaneBroker::PairingSheetHook pairingSheet);

}  // namespace quorvane
