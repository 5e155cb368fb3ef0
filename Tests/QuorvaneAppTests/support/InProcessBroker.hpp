#pragma once

#include <memory>
#include <utility>

#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane::apptest {

// The broker a window's model reaches, composed in the test's own process as the broker
// service composes it: the document, the vault, the owner's authentication and a provider
// that verifies connections, with the catalog's probe.
inline std::shared_ptr<BrokerFacade> inProcessBroker(std::shared_ptr<MetadataStore> store,
                                                     std::shared_ptr<SecretVault> vault,
                                                     std::shared_ptr<OwnerAuthenticating> owner,
                                                     std::shared_ptr<ConnectionVerifier> verifier) {
    QuorvaneBroker::Collaborators parts;
    parts.metadata = std::move(store);
    parts.vault = std::move(vault);
    parts.authenticator = std::move(owner);
    parts.verifier = std::move(verifier);
    parts.verificationProbe = [](Provider provider) {
        return ServiceCatalog::current().verificationProbe(provider);
    };
    return std::make_shared<QuorvaneBroker>(std::move(parts));
}

}  // namespace quorvane::apptest
