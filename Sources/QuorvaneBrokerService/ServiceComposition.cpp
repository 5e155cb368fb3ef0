/*
 * Turns the process's environment, build channel and optional test script into settings, then
 * builds from them the parts that a service's brokers share, and finally makes a broker for each
 * connection. The order is fixed: the settings decide whether the parts wrap the process-wide
 * composition or a scripted one, and a broker can be made only from finished parts. Brokers made
 * from the same parts share one composition, authenticator and executor through shared pointers
 * and differ in their two hooks.
 */
#include "QuorvaneBrokerService/ServiceComposition.hpp"

#include <cstdlib>

#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneBrokerService/BrokerSession.hpp"
#include "QuorvaneCore/exchange/TokenExchangeCache.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/ServiceAccount.hpp"
#include "QuorvaneProviders/transport/URLSessionFixedTransport.hpp"

namespace quorvane {

namespace {

#ifdef QUORVANE_PRODUCTION_CHANNEL
constexpr bool compiledForProduction = true;
#else
constexpr bool compiledForProduction = false;
#endif

}  // namespace

// Either source is enough, so bundle settings can make a build a production one but cannot undo
// the compiled choice: with the macro defined the settings are not even read.
bool ServiceSettings::productionBuild() {
    return compiledForProduction || platform::BundleSettings::main().isProductionChannel();
}

ServiceSettings ServiceSettings::fromProcess(const ServiceScripting* scripting) {
    ServiceSettings settings;
    // A service under its own account takes its directories from the fixed layout and the
    // user it serves, never from the environment its caller handed it; the owner's metadata
    // is opened with the owner's identity, so where it lies moves no boundary.
    if (platform::ServiceIdentity::accountUser()) {
        const uid_t owner = platform::ServiceIdentity::owner();
        settings.runtimeDirectory = platform::ServiceAccount::runtimeDirectory(owner);
        settings.keychainRoot = platform::ServiceAccount::keychainRoot(owner);
        settings.metadataDirectorySetBy = platform::ServiceIdentity::dataHomeSetBy();
    } else {
        settings.runtimeDirectory = platform::RuntimeDirectory::locateForProcess().directory;
        settings.keychainRoot = platform::Keychain::defaultRoot();
        settings.metadataDirectorySetBy = std::string(MetadataStore::directorySetBy(
            MetadataStore::processEnvironment(), platform::BundleSettings::main()));
    }
    // Asked in both cases, after the process has its final identity: runBrokerService takes the
    // owner's identity and data home before it calls this for an account service.
    settings.metadataDirectory = MetadataStore::defaultDirectory();
    settings.idleLimit = BrokerContract::serviceIdleLimit;

    const char* script = std::getenv(BrokerContract::serviceTestScriptEnvironmentKey.data());
    // An empty variable counts as unset. A service without scripting ignores the variable even in
    // a production build, so the refusal below is reached only where a script could have been
    // read.
    if (script == nullptr || *script == '\0' || scripting == nullptr) {
        return settings;
    }
    if (productionBuild()) {
        throw QuorvaneError::policyDenied(std::string(productionScriptRefusal));
    }
    settings.script = scripting->read(script);
    if (settings.script->idleLimit) {
        settings.idleLimit = *settings.script->idleLimit;
    }
    // Stays unset on every path without a script.
    settings.runtimeDirectoryOwner = settings.script->runtimeDirectoryOwner;
    return settings;
}

ServiceParts ServiceParts::make(const ServiceSettings& settings, const ServiceScripting* scripting) {
    ServiceParts parts;
    parts.metadataDirectorySetBy = settings.metadataDirectorySetBy;
    // A script that names a build wins even if the name it gives is empty; a script that names
    // none leaves this build's identity.
    parts.serviceBuild = settings.script && settings.script->serviceBuild
                             ? *settings.script->serviceBuild
                             : std::string(BrokerContract::buildIdentity());
    std::shared_ptr<platform::Keychain> keychain;
    if (settings.script) {
        // A keychain of the test's own; the cheapest key derivation keeps what the test
        // sealed under the owner's passphrase as it is.
        keychain = std::make_shared<platform::Keychain>(
            settings.keychainRoot,
            std::make_shared<platform::OwnerKeyring>(settings.keychainRoot, nullptr,
                                                     platform::PasswordHashLimits::minimum()));
        // The composition gets the same keychain object that the parts expose below, so the
        // brokers and the keychain endpoint work on one keyring.
        parts.composition = BrokerServiceComposition::create(
            settings.metadataDirectory,
            QuorvaneProviderAdapters(std::make_shared<URLSessionFixedTransport>(),
                                     std::make_shared<TokenExchangeCache>()),
            nullptr, BrokerServiceComposition::PlatformServices{keychain, nullptr});
        parts.composition->lockOnSystemSignals();
        if (scripting == nullptr || !scripting->executor) {
            throw QuorvaneError::unsupported(
                "This broker service takes no test script, so it cannot make its provider.");
        }
        parts.brokerOptions.executor = scripting->executor(*settings.script);
        // A scripted provider that can also verify answers the verifications too.
        parts.brokerOptions.verifier =
            std::dynamic_pointer_cast<ConnectionVerifier>(parts.brokerOptions.executor);
    } else {
        // Takes shared ownership of the existing process-wide object instead of making a second
        // composition, whose locks would be separate.
        parts.composition = BrokerServiceComposition::processWide().shared_from_this();
        keychain = platform::Keychain::system();
    }
    // The service has no terminal and no display: the owner is asked by the client whose
    // call needs it, on that client's screen.
    parts.keychain = keychain;
    parts.keyring = keychain->keyring();
    // The prompt is set on the shared keyring itself, so it holds for every user of that keychain;
    // the scripted keyring was made with none.
    parts.keyring->setPrompt(std::make_shared<CallerOwnerPrompt>());
    parts.brokerOptions.authenticator = std::make_shared<LocalOwnerAuthentication>(parts.keyring);
    platform::OwnerPromptQueue::Timing timing;
    // Without a scripted value the queue keeps its default timing. The waits and the standing stay
    // null here, for the caller or the service to fill in.
    if (settings.script && settings.script->contestedTurn) {
        timing.contestedTurn = *settings.script->contestedTurn;
    }
    parts.prompts = std::make_shared<platform::OwnerPromptQueue>(timing);
    return parts;
}

std::shared_ptr<QuorvaneBroker> composeBroker(const ServiceParts& parts,
                                              QuorvaneBroker::ApproveHook approve,
                                              QuorvaneBroker::PairingSheetHook pairingSheet) {
    // A copy, so one connection's hooks never end up in the shared parts or in another
    // connection's broker.
    BrokerServiceComposition::BrokerOptions options = parts.brokerOptions;
    options.approve = std::move(approve);
    options.pair = std::move(pairingSheet);
    return parts.composition->makeBroker(std::move(options));
}

}  // namespace quorvane
