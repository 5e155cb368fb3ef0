#pragma once

#include <optional>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/exchange/TokenExchangeCache.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvaneProviders/http/FixedHTTPRequest.hpp"
#include "QuorvaneProviders/http/FixedHTTPTransport.hpp"
#include "QuorvaneProviders/http/TableRoute.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"
#include "QuorvaneProviders/routes/ProviderRouteSpec.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"

namespace quorvane {

// Sends one route of a provider manifest and hands back its reply with nothing secret
// left in it. The only place a table-driven request is composed: the route's spec says
// where the credential goes (a stored field, a signing key, an exchanged token or
// nowhere), which body the request carries and how a tenant fills its URL; the fixed
// transport sends it only when it equals its approved template. A token-exchange route
// first obtains its access token, once per connection and approved action, through the
// shared token cache. The reply's status is mapped by the manifest; a reply that carries
// the request signature or the exchanged token is refused as received; the rest is reduced
// by the reply cleaner, and a cleaned reply in which the stored credential still occurs
// (whole or in part, or a service account's key material) is refused. Only the cleaned
// reply is ever handed on.
//
// A plain value made for one call from the executor's transport and token cache, which
// it borrows: they, the route table and the clock must outlive it. Holds no state of its
// own, so any number of sends may run at once; the token cache serialises its entries.
// Nothing is retried.
class TableDrivenProviderAdapter {
  public:
    TableDrivenProviderAdapter(FixedHTTPTransport& transport, TokenExchangeCache& tokenCache,
                               const ProviderRouteTable& table = ProviderRouteTable::shared(),
                               const platform::Clock& clock = platform::SystemClock::shared());

    // The route's reply, reduced. Throws QuorvaneError:
    // - invalidInput "A provider token is required." for an empty credential, first;
    // - transport "Provider request does not match an approved operation template." for
    //   a route without a spec or of another provider, an exchanged-token route without
    //   a context, a templated route without a context or tenant, and every refusal of
    //   the token route (see exchangedToken);
    // - the spec's own refusals of a tenant that does not fill its URL;
    // - the transport's QuorvaneError unchanged, but upstreamUnavailable for a
    //   resultUnknown and for any error that is not a QuorvaneError;
    // - the manifest's error for a status outside 200 to 299 (of the token request too);
    // - providerResultInvalid for a reply in which a secret of the request occurs;
    // - the reply cleaner's refusal;
    // - providerResultInvalid for a cleaned reply in which the stored credential occurs.
    FixedHTTPResponse send(TableRoute route, const VaultSecret& credential,
                           const ProviderAdapterManifest& manifest,
                           const std::optional<ProviderConnectionContext>& context) const;

    // The access token of the connection and approved action: the cached one, else one
    // freshly exchanged at the spec's token route and then cached until the cache's own
    // limits, the provider's lifetime or the grant's expiry end it. The rest of the
    // token reply is dropped. Throws the template refusal for a missing or unusable token
    // route, a templated token route without a tenant or an untemplated one with a
    // tenant; the exchange body's, the transport's, the manifest's status and the token
    // reader's errors as `send` maps them.
    VaultSecret exchangedToken(const ProviderRouteSpec& spec, const VaultSecret& credential,
                               const ProviderAdapterManifest& manifest,
                               const ProviderConnectionContext& context) const;

    // Whether the operation's provider has a manifest that lists the operation.
    static bool handles(Operation operation,
                        const ProviderRouteTable& table = ProviderRouteTable::shared());
    // Whether the provider has a manifest whose credential class is token exchange.
    static bool requiresConnectionContext(
        Provider provider, const ProviderRouteTable& table = ProviderRouteTable::shared());

    // The shortest part after the colon of an "identifier:token" value that is searched
    // for on its own. Shorter, it is no token a provider issues, and a search for a few
    // bytes would refuse honest replies that hold them by chance.
    static constexpr std::size_t minimumJoinedTokenBytes = 8;

    // Whether a stored credential occurs in a reply: any of its secret fields (all of a
    // single value, and of a single value holding a colon also the part after the first
    // one, the token of an "identifier:token" pair, when it holds at least
    // minimumJoinedTokenBytes) whole, or any 32 consecutive bytes of one with spaces, tabs
    // and line breaks ignored on both sides. Identifier fields are never searched: a
    // reply may name the account it acts for.
    static bool storedCredentialOccurs(const VaultSecret& credential, platform::ByteView body);

  private:
    FixedHTTPTransport* transport_;
    TokenExchangeCache* tokenCache_;
    const ProviderRouteTable* table_;
    const platform::Clock* clock_;
};

}  // namespace quorvane
