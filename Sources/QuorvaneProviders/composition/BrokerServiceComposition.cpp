#include "QuorvaneProviders/composition/BrokerServiceComposition.hpp"

#include <exception>
#include <string>
#include <utility>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/exchange/TokenExchangeCache.hpp"
#include "QuorvaneCore/inventory/InventoryQueries.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "QuorvaneProviders/transport/URLSessionFixedTransport.hpp"

namespace quorvane {

BrokerServiceComposition::BrokerServiceComposition(const std::filesystem::path& directory,
                                                   QuorvaneProviderAdapters adapters,
                                                   std::shared_ptr<const GrantSigning> grantSigner,
                                                   PlatformServices services)
    : metadata_(std::make_shared<MetadataStore>(directory, schemaVersion)),
      receipts_(std::make_shared<ReceiptStore>(directory, ReceiptStoreFaults{}, true)),
      adapters_(std::move(adapters)),
      grantCache_(std::make_shared<GrantSecretCache>()),
      grantSigner_(std::move(grantSigner)),
      accessGroupDecision_(KeychainAccessGroup::current()),
      services_(std::move(services)) {
    const std::string service(KeychainVault::service);
    agentBindings_ = services_.keychain
                         ? std::make_shared<KeychainAgentBindings>(service, accessGroupDecision_,
                                                                   services_.keychain)
                         : std::make_shared<KeychainAgentBindings>(service, accessGroupDecision_);
    if (!grantSigner_) {
        // Made once, here: every broker of the process signs and checks grants with the
        // one key, which the signer reads from the keychain on first use.
        grantSigner_ = std::make_shared<const KeychainGrantSigningKey>(
            service, accessGroupDecision_, services_.keychain);
    }
    // One for the process too: the migration of the rows from before rows carried codes
    // is recorded once, and each untrusted row is told to the owner once.
    deviceRecordSigner_ = std::make_shared<const KeychainDeviceRecordKey>(
        service, accessGroupDecision_, services_.keychain);
    verifiedCredentials_ = std::make_shared<const KeychainVerifiedCredentials>(
        service, accessGroupDecision_, services_.keychain);
    if (!services_.lockEvents) {
        services_.lockEvents = SystemLockEventSource::process();
    }
}

std::shared_ptr<BrokerServiceComposition> BrokerServiceComposition::create(
    const std::filesystem::path& directory, QuorvaneProviderAdapters adapters,
    std::shared_ptr<const GrantSigning> grantSigner, PlatformServices services) {
    return std::shared_ptr<BrokerServiceComposition>(new BrokerServiceComposition(
        directory, std::move(adapters), std::move(grantSigner), std::move(services)));
}

BrokerServiceComposition& BrokerServiceComposition::processWide() {
    static const std::shared_ptr<BrokerServiceComposition> shared = [] {
        // The production transport; a development build may reach a local server for the
        // providers' hosts when its settings say so.
        auto transport = std::make_shared<URLSessionFixedTransport>(
            FixedTransportConfiguration::fromSettings(platform::BundleSettings::main()));
        auto made = create(
            MetadataStore::defaultDirectory(),
            QuorvaneProviderAdapters(std::move(transport), std::make_shared<TokenExchangeCache>()));
        // The process holds credentials as soon as it has a broker: screen lock and
        // sleep must reach every one of them.
        made->lockOnSystemSignals();
        return made;
    }();
    return *shared;
}

std::shared_ptr<QuorvaneBroker> BrokerServiceComposition::makeBroker(BrokerOptions options) {
    if (!options.vault) {
        options.vault = services_.keychain ? std::make_shared<KeychainVault>(accessGroupDecision_,
                                                                             services_.keychain)
                                           : std::make_shared<KeychainVault>(accessGroupDecision_);
    }
    if (!options.accountClient) {
        // Its records are read afresh by every operation, so one client per broker shares
        // everything there is to share: the keychain items.
        auto store =
            services_.keychain
                ? std::make_shared<AccountKeychainStore>(accessGroupDecision_, services_.keychain)
                : std::make_shared<AccountKeychainStore>(accessGroupDecision_);
        options.accountClient = std::make_shared<DeviceAccountClient>(
            DeviceAccountClient::serviceOrigin(), std::move(store));
    }
    // One copy of the executor value serves every provider seam left open; it shares the
    // composition's transport and token cache.
    std::shared_ptr<QuorvaneProviderAdapters> adapters;
    auto executorValue = [&] {
        if (!adapters) {
            adapters = std::make_shared<QuorvaneProviderAdapters>(adapters_);
        }
        return adapters;
    };
    if (!options.executor) {
        options.executor = executorValue();
    }
    if (!options.runtimeExecutor) {
        options.runtimeExecutor = executorValue();
    }
    if (!options.resourceCreator) {
        options.resourceCreator = executorValue();
    }
    if (!options.resourceExecutor) {
        options.resourceExecutor = executorValue();
    }
    if (!options.verifier) {
        options.verifier = executorValue();
    }
    if (!options.inventory) {
        options.inventory = ResourceInventoryQueries::shared();
    }
    if (!options.now) {
        options.now = [] { return platform::SystemClock::shared().now(); };
    }

    QuorvaneBroker::Collaborators parts;
    parts.metadata = metadata_;
    parts.vault = std::move(options.vault);
    parts.executor = std::move(options.executor);
    parts.runtimeExecutor = std::move(options.runtimeExecutor);
    parts.resourceCreator = std::move(options.resourceCreator);
    parts.resourceExecutor = std::move(options.resourceExecutor);
    parts.receipts = receipts_;
    parts.audit = nullptr;
    parts.accountClient = std::move(options.accountClient);
    parts.now = std::move(options.now);
    parts.authenticator = std::move(options.authenticator);
    parts.grantCache = grantCache_;
    parts.grantSigner = grantSigner_;
    parts.deviceRecordSigner = deviceRecordSigner_;
    parts.agentBindings = agentBindings_;
    parts.pairingSheet = std::move(options.pair);
    parts.approve = std::move(options.approve);
    parts.inventory = std::move(options.inventory);
    parts.verifier = std::move(options.verifier);
    parts.verifiedCredentials = verifiedCredentials_;
    parts.verificationProbe = [](Provider provider) {
        return ServiceCatalog::current().verificationProbe(provider);
    };
    parts.operationTitle = [](Operation operation) {
        const auto provider = ServiceCatalog::current().provider(operation.provider().rawValue());
        const auto entry = provider ? provider->detail(operation) : std::nullopt;
        return entry ? entry->verbLabel : operation.rawValue();
    };
    auto broker = std::make_shared<QuorvaneBroker>(std::move(parts));

    std::lock_guard guard(vendedLock_);
    std::erase_if(vended_,
                  [](const std::weak_ptr<QuorvaneBroker>& entry) { return entry.expired(); });
    vended_.push_back(broker);
    return broker;
}

std::vector<std::shared_ptr<QuorvaneBroker>> BrokerServiceComposition::liveBrokers() const {
    std::vector<std::shared_ptr<QuorvaneBroker>> live;
    std::lock_guard guard(vendedLock_);
    for (const auto& entry : vended_) {
        if (auto broker = entry.lock()) {
            live.push_back(std::move(broker));
        }
    }
    return live;
}

std::int64_t BrokerServiceComposition::lockAll() {
    std::int64_t count = static_cast<std::int64_t>(
        adapters_.tokenCache()->dropAll(ExchangedTokenDropReason::screenLock));
    std::exception_ptr firstFailure;
    for (const auto& broker : liveBrokers()) {
        try {
            count += broker->lockGrantSecrets();
        } catch (...) {
            // The brokers after a failing one still hold their owner's authentication:
            // they are locked all the same, and the first failure is reported after.
            if (!firstFailure) {
                firstFailure = std::current_exception();
            }
        }
    }
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
    return count;
}

void BrokerServiceComposition::lockOnSystemSignals() {
    SystemLockSignals* signals = nullptr;
    {
        std::lock_guard guard(vendedLock_);
        if (systemSignals_) {
            return;
        }
        std::weak_ptr<BrokerServiceComposition> composition = weak_from_this();
        systemSignals_ = std::make_unique<SystemLockSignals>(
            [composition] {
                if (auto alive = composition.lock()) {
                    try {
                        (void)alive->lockAll();
                    } catch (...) {
                        // A broker that could not lock has nobody to tell here; the
                        // others are locked regardless.
                    }
                }
            },
            services_.lockEvents);
        signals = systemSignals_.get();
    }
    // Started outside the lock: a source may signal at once, and the handler takes the
    // lock to find the brokers. The object is never replaced, so the pointer stays good.
    signals->start();
}

std::size_t BrokerServiceComposition::vendedCount() const {
    std::lock_guard guard(vendedLock_);
    return vended_.size();
}

bool BrokerServiceComposition::observesSystemSignals() const {
    std::lock_guard guard(vendedLock_);
    return systemSignals_ && systemSignals_->started();
}

}  // namespace quorvane
