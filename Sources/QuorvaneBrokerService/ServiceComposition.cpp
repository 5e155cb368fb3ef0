#include "QuorvaneBrokerService/ServiceComposition.hpp"

#include <cstdlib>

#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneCore/agents/AgentBindings.hpp"
#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"

namespace quorvane {

namespace {

#ifdef QUORVANE_PRODUCTION_CHANNEL
constexpr bool compiledForProduction = true;
#else
constexpr bool compiledForProduction = false;
#endif

// Until the provider engine is composed here, the service reaches no provider.
class UnreachableProviders final : public ProviderExecutor {
  public:
    static constexpr std::string_view refusal =
        "This Quorvane broker service cannot reach a provider yet.";
    ActionResult execute(Operation, const VaultSecret&) override {
        throw QuorvaneError::unsupported(std::string(refusal));
    }
};

}  // namespace

ServiceSettings ServiceSettings::fromProcess() {
    ServiceSettings settings;
    settings.runtimeDirectory = platform::RuntimeDirectory::defaultPath();
    settings.metadataDirectory = MetadataStore::defaultDirectory();
    settings.keychainRoot = platform::Keychain::defaultRoot();
    settings.idleLimit = BrokerContract::serviceIdleLimit;

    const char* script = std::getenv(BrokerContract::serviceTestScriptEnvironmentKey.data());
    if (script == nullptr || *script == '\0') {
        return settings;
    }
    if (compiledForProduction || platform::BundleSettings::main().isProductionChannel()) {
        throw QuorvaneError::policyDenied(std::string(productionScriptRefusal));
    }
    settings.script = ServiceTestScript::read(script);
    if (settings.script->idleLimit) {
        settings.idleLimit = *settings.script->idleLimit;
    }
    settings.runtimeDirectoryOwner = settings.script->runtimeDirectoryOwner;
    return settings;
}

ServiceParts ServiceParts::make(const ServiceSettings& settings) {
    ServiceParts parts;
    parts.metadata = std::make_shared<MetadataStore>(settings.metadataDirectory);
    parts.receipts = std::make_shared<ReceiptStore>(settings.metadataDirectory);
    parts.audit = std::make_shared<MetadataAuditStore>(parts.metadata);
    parts.grantCache = std::make_shared<GrantSecretCache>();
    parts.agentBindings = std::make_shared<InMemoryAgentBindings>();
    if (settings.script) {
        // The owner's passphrase comes from the script; the cheapest key derivation keeps
        // what the test seeded under it as it is.
        std::shared_ptr<platform::OwnerPrompt> prompt =
            std::make_shared<ScriptedPassphrasePrompt>(settings.script->passphrase);
        auto keyring = std::make_shared<platform::OwnerKeyring>(
            settings.keychainRoot, prompt, platform::PasswordHashLimits::minimum());
        auto keychain = std::make_shared<platform::Keychain>(settings.keychainRoot, keyring);
        parts.vault = std::make_shared<KeychainVault>(KeychainAccessGroup::current(), keychain);
        parts.authenticator = std::make_shared<LocalOwnerAuthentication>(keyring);
        parts.executor = std::make_shared<ScriptedProviderExecutor>(*settings.script);
    } else {
        auto keychain = std::make_shared<platform::Keychain>(
            settings.keychainRoot,
            std::make_shared<platform::OwnerKeyring>(
                settings.keychainRoot, std::make_shared<platform::TerminalOwnerPrompt>()));
        parts.vault = std::make_shared<KeychainVault>(KeychainAccessGroup::current(), keychain);
        parts.authenticator = std::make_shared<LocalOwnerAuthentication>(keychain->keyring());
        parts.executor = std::make_shared<UnreachableProviders>();
    }
    return parts;
}

std::unique_ptr<QuorvaneBroker> composeBroker(const ServiceParts& parts,
                                              QuorvaneBroker::ApproveHook approve,
                                              QuorvaneBroker::PairingSheetHook pairingSheet) {
    QuorvaneBroker::Collaborators collaborators;
    collaborators.metadata = parts.metadata;
    collaborators.vault = parts.vault;
    collaborators.executor = parts.executor;
    collaborators.receipts = parts.receipts;
    collaborators.audit = parts.audit;
    collaborators.authenticator = parts.authenticator;
    collaborators.grantCache = parts.grantCache;
    collaborators.agentBindings = parts.agentBindings;
    collaborators.approve = std::move(approve);
    collaborators.pairingSheet = std::move(pairingSheet);
    return std::make_unique<QuorvaneBroker>(std::move(collaborators));
}

}  // namespace quorvane
