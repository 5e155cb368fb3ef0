#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "QuorvaneCore/delivery/DeliveryRecords.hpp"
#include "QuorvaneCore/provisioning/ResourceOperationResults.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"
#include "QuorvaneProviders/http/FixedHTTPRequest.hpp"
#include "QuorvaneProviders/http/FixedHTTPTransport.hpp"
#include "QuorvaneProviders/http/HTTPMethod.hpp"
#include "QuorvaneProviders/http/MutationRoute.hpp"
#include "QuorvaneProviders/routes/ProviderMutationRouteTable.hpp"

namespace quorvane {

// Performs one resource operation (the creation, change, deletion or listing of one kind
// of provider object inside the resource scope a binding is confined to) and reduces the
// provider's reply to a value-free result. The one place where the Cloudflare, GitHub
// and Vercel mutations are chosen and driven.
//
// The broker has already resolved the binding, obtained approval, authenticated the
// owner and read the credential and any source value; the adapter still checks what it
// can, derives the route only from the bound scope, sends exactly one request (two for a
// GitHub secret write, whose first request reads the repository's public key) through a
// transport that lets only exactly-matching requests leave, and never retries.
//
// Outcomes: nothing is sent until every check and the body have passed. A read that
// could not complete is upstreamUnavailable. Once a write may have reached the provider,
// any failure but a definite refusal by the provider (a 4xx status) is resultUnknown:
// a send that failed after the request may have left, a 5xx or any status outside 200
// to 499, and a 2xx reply the projection refuses, since the change may have taken
// effect. Every error thrown is a QuorvaneError.
//
// Holds only the transport, which must outlive it; lives for one call or many, as the
// caller likes: it keeps no state.
class ProviderResourceAdapter {
  public:
    explicit ProviderResourceAdapter(FixedHTTPTransport& transport) : transport_(&transport) {}

    // The operation, with the owner's stored provider token, the binding's scope, the
    // agent's arguments and the vault value for the operations that write one (absent
    // for every other). Refusals before anything is sent, in order: invalidInput "A
    // provider token is required."; the field rules' refusals; invalidInput "A delete
    // reaches the adapter only after confirmation."; invalidInput "<wire name> needs the
    // value the broker read from the vault." or "<wire name> must not be handed a secret
    // value."; the route table's refusals; transport "Provider request does not match an
    // approved operation template." for a route without a spec; for a GitHub write the
    // source check and the public-key read's errors; the body builders' refusals.
    ResourceOperationResult perform(Operation operation, const VaultSecret& credential,
                                    const ProviderResourceScope& scope,
                                    const ResourceMutationArguments& arguments,
                                    const std::optional<VaultSecret>& sourceValue) const;

    // Whether a delivered secret exists at its destination: absent at once, with nothing
    // sent, for a store that offers no such check (a Worker secret or a Vercel variable);
    // for a GitHub destination what the Actions secret check answers. A scope whose
    // repository is not the destination's is policyDenied "The destination does not
    // belong to the bound repository.".
    std::optional<bool> deliveredEntryExists(const DeliveryDestination& destination,
                                             const VaultSecret& credential,
                                             const ProviderResourceScope& scope) const;

  private:
    FixedHTTPResponse sendWrite(const FixedHTTPRequest& request) const;

    FixedHTTPTransport* transport_;
};

// The answers of the mutation route table and the two write body capacities, for the
// self-check suites; nothing in the application calls it.
struct ProviderMutationRouteTableProbe {
    ProviderMutationRouteTableProbe() = delete;

    static std::optional<MutationRouteSpec> spec(const MutationRoute& route) {
        return ProviderMutationRouteTable::spec(route);
    }
    static const std::set<std::string>& hosts() { return ProviderMutationRouteTable::hosts(); }
    static std::pair<MutationRoute, HTTPMethod> route(Operation operation,
                                                      const ProviderResourceScope& scope,
                                                      const ResourceMutationArguments& arguments) {
        return ProviderMutationRouteTable::route(operation, scope, arguments);
    }
    // Whether the production transport would let the request leave: an approved template
    // can be derived from it and it matches that template exactly.
    static bool transportWouldSend(const FixedHTTPRequest& request);
    static std::size_t githubSecretPutBodyCapacity();
    static std::size_t vercelEnvironmentBodyCapacity();
};

}  // namespace quorvane
