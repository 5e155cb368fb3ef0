/*
 * Builds a provider engine on a newly made transport and token-exchange cache; nothing is kept
 * here between calls, so two engines never share a cache.
 */
#include "QuorvaneApp/entry/WorkspaceVerifier.hpp"

#include "QuorvaneCore/exchange/TokenExchangeCache.hpp"
#include "QuorvaneProviders/adapters/QuorvaneProviderAdapters.hpp"
#include "QuorvaneProviders/transport/URLSessionFixedTransport.hpp"

namespace quorvane {

std::shared_ptr<ConnectionVerifier> WorkspaceVerifier::make() {
    return std::make_shared<QuorvaneProviderAdapters>(std::make_shared<URLSessionFixedTransport>(),
                                                      std::make_shared<TokenExchangeCache>());
}

}  // namespace quorvane
