#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "QuorvaneCore/agents/AgentBindings.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/remote/DeviceRecordSigning.hpp"
#include "QuorvaneCore/vaultstore/SystemLockSignals.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvaneProviders/adapters/QuorvaneProviderAdapters.hpp"

namespace quorvane {

// The composition root of the in-process broker, and the one way any mode of the
// program gets a broker: the desktop application and its models, the MCP server mode,
// the runtime delivery mode and the broker service each ask `processWide()` for one
// through `makeBroker`, passing their own approval and pairing prompts. What those
// brokers share within the process is made here once: the metadata store and the
// receipt log of one directory, one provider executor value with its exchanged-token
// cache and transport, the agent bindings, one grant secret cache and one grant signer.
//
// The composition keeps weak references to the brokers it made, so that one call can
// lock all of them, and the process-wide one locks them all whenever the screen locks
// or the machine sleeps. Always held by a std::shared_ptr (see `create`). One mutex
// guards the list of brokers and the lock signals; it is never held while a broker or a
// store is called. Creating a composition or a broker touches no file and no keychain
// item: the stores do their first input or output when first used.
class BrokerServiceComposition final
    : public std::enable_shared_from_this<BrokerServiceComposition> {
  public:
    // What a test or a development build puts in place of the process's own keychain and
    // lock signal source; absent members keep them.
    struct PlatformServices {
        std::shared_ptr<platform::Keychain> keychain;
        std::shared_ptr<SystemLockEventSource> lockEvents;
    };

    // What the caller of `makeBroker` brings; every absent member gets the composition's
    // default (a keychain vault, the composition's executor value for all four provider
    // seams, a device account client on the account service the build names, if any, over
    // the composition's keychain, the system clock, the cached inventory's own rules).
    // `authenticator` and `pair` stay absent when not given.
    struct BrokerOptions {
        std::shared_ptr<SecretVault> vault;
        std::shared_ptr<ProviderExecutor> executor;
        std::shared_ptr<RuntimeProviderExecutor> runtimeExecutor;
        std::shared_ptr<ProviderResourceCreating> resourceCreator;
        std::shared_ptr<ProviderResourceExecuting> resourceExecutor;
        std::shared_ptr<AccountClient> accountClient;
        QuorvaneBroker::Clock now;
        std::shared_ptr<OwnerAuthenticating> authenticator;
        QuorvaneBroker::ApproveHook approve;
        QuorvaneBroker::PairingSheetHook pair;
        std::shared_ptr<const InventoryQueries> inventory;
        // Absent: the composition's provider engine and the catalog's probe.
        std::shared_ptr<ConnectionVerifier> verifier;
    };

    // The metadata document schema this composition reads and writes.
    static constexpr int schemaVersion = 30;

    // The composition of the metadata directory `directory`, with `adapters` shared by
    // every broker and `grantSigner`, else a keychain grant signer made here once; the
    // paired phones' records are always coded with the keychain's broker-only key.
    static std::shared_ptr<BrokerServiceComposition> create(
        const std::filesystem::path& directory, QuorvaneProviderAdapters adapters,
        std::shared_ptr<const GrantSigning> grantSigner = nullptr, PlatformServices services = {});

    // The composition of this process, made once on first use from any thread: the
    // process's metadata directory, the production transport with a new token cache and
    // the keychain grant signer; it locks every broker it made on the system's lock
    // signals from the start, from the process's lock signal source (the session bus's,
    // unless another was installed before first use).
    static BrokerServiceComposition& processWide();

    BrokerServiceComposition(const BrokerServiceComposition&) = delete;
    BrokerServiceComposition& operator=(const BrokerServiceComposition&) = delete;

    const std::shared_ptr<MetadataStore>& metadata() const noexcept { return metadata_; }
    const std::shared_ptr<ReceiptStore>& receipts() const noexcept { return receipts_; }
    // What the process's brokers recorded of each credential they verified.
    const std::shared_ptr<const VerifiedCredentials>& verifiedCredentials() const noexcept {
        return verifiedCredentials_;
    }
    const QuorvaneProviderAdapters& adapters() const noexcept { return adapters_; }
    const std::shared_ptr<AgentBindingStoring>& agentBindings() const noexcept {
        return agentBindings_;
    }
    const std::shared_ptr<GrantSecretCache>& grantCache() const noexcept { return grantCache_; }
    const std::shared_ptr<const GrantSigning>& grantSigner() const noexcept { return grantSigner_; }
    const std::shared_ptr<const DeviceRecordSigning>& deviceRecordSigner() const noexcept {
        return deviceRecordSigner_;
    }

    // A new broker over the shared parts. The composition keeps only a weak reference;
    // entries of brokers already released are dropped from its list here. Never throws
    // but for memory.
    std::shared_ptr<QuorvaneBroker> makeBroker(BrokerOptions options = {});

    // Forgets every exchanged token of the process, then locks the grant secrets and the
    // arming state of every live broker in the order they were made. Every broker is
    // locked even when one fails; the first failure is then thrown. Answers the exchanged
    // tokens dropped plus the brokers' own counts.
    std::int64_t lockAll();

    // Makes every screen lock and sleep call `lockAll`, ignoring its errors. The first
    // call starts the observation; later calls do nothing.
    void lockOnSystemSignals();

    // How many brokers the list still holds, released ones included until the next
    // `makeBroker`.
    std::size_t vendedCount() const;
    // Whether `lockOnSystemSignals` has started the observation.
    bool observesSystemSignals() const;

  private:
    BrokerServiceComposition(const std::filesystem::path& directory,
                             QuorvaneProviderAdapters adapters,
                             std::shared_ptr<const GrantSigning> grantSigner,
                             PlatformServices services);

    // The brokers still alive, strongly held, in the order they were made.
    std::vector<std::shared_ptr<QuorvaneBroker>> liveBrokers() const;

    std::shared_ptr<MetadataStore> metadata_;
    std::shared_ptr<ReceiptStore> receipts_;
    QuorvaneProviderAdapters adapters_;
    std::shared_ptr<AgentBindingStoring> agentBindings_;
    std::shared_ptr<GrantSecretCache> grantCache_;
    std::shared_ptr<const GrantSigning> grantSigner_;
    std::shared_ptr<const DeviceRecordSigning> deviceRecordSigner_;
    // What the process's brokers verified of each credential, beside its keychain item.
    std::shared_ptr<const VerifiedCredentials> verifiedCredentials_;
    KeychainAccessGroup::LaunchDecision accessGroupDecision_;
    PlatformServices services_;

    mutable std::mutex vendedLock_;
    std::vector<std::weak_ptr<QuorvaneBroker>> vended_;
    std::unique_ptr<SystemLockSignals> systemSignals_;
};

}  // namespace quorvane
