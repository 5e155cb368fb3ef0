/*
 * Builds a request by moving each argument into the field of the same name. Nothing is checked
 * here: a request with no secret, or with several, is built just like any other.
 */
#include "QuorvaneProviders/http/FixedHTTPRequest.hpp"

#include <utility>

namespace quorvane {

FixedHTTPRequest::FixedHTTPRequest(Provider provider, ProviderRoute route, URL url,
                                   HTTPMethod method, std::optional<VaultSecret> credential,
                                   std::optional<SecretPayload> body,
                                   std::optional<VaultSecret> signingKey,
                                   std::optional<VaultSecret> exchangedToken)
    : provider(provider),
      route(std::move(route)),
      url(std::move(url)),
      method(method),
      credential(std::move(credential)),
      body(std::move(body)),
      signingKey(std::move(signingKey)),
      exchangedToken(std::move(exchangedToken)) {}

}  // namespace quorvane
