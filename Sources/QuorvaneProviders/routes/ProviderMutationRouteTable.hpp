#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"
#include "QuorvaneProviders/http/HTTPMethod.hpp"
#include "QuorvaneProviders/http/MutationRoute.hpp"
#include "QuorvaneProviders/http/URL.hpp"
#include "QuorvaneProviders/routes/ProviderRouteSpec.hpp"

namespace quorvane {

// One compiled write route. Every row sends the owner's stored token as the
// Authorization header's bearer value; no write route exchanges a token or signs.
struct MutationRouteSpec {
    Provider provider;
    // The complete URL, identifiers included.
    URL url;
    // The methods the route admits; a request with another method has no template.
    std::set<HTTPMethod> methods;
    ProviderCredentialHeader credentialHeader;
    std::map<std::string, std::string> staticHeaders;
    CredentialSource credentialSource;
};

// The twelve write routes, and the lists and key read that belong to their object
// families: every request that changes something at a provider, apart from the
// hard-wired Cloudflare Worker secret write and token creation and revocation, comes
// from here. Pure functions of constant data.
struct ProviderMutationRouteTable {
    ProviderMutationRouteTable() = delete;

    // The route's spec; absent when an identifier is not in canonical form. Identifiers
    // go into the URL verbatim: the canonical forms admit no character that would need
    // escaping.
    static std::optional<MutationRouteSpec> spec(const MutationRoute& route);

    // The route and method a resource operation uses, its identifiers filled from the
    // scope (an absent scope field reads as the empty text, which gives a route without
    // a spec) and, where the route names the object, from the resource id. Throws
    // QuorvaneError: policyDenied "The bound resource scope does not fit <wire name>."
    // for a scope that is not well formed or not admitted for the operation,
    // invalidInput "<wire name> requires the exact resource id." for a missing or
    // non-canonical resource id, unsupported "<wire name> has no compiled resource
    // route." for any other operation.
    static std::pair<MutationRoute, HTTPMethod> route(Operation operation,
                                                      const ProviderResourceScope& scope,
                                                      const ResourceMutationArguments& arguments);

    // The hosts of the Cloudflare, Vercel and GitHub API bases.
    static const std::set<std::string>& hosts();

    // The two headers the GitHub API is sent on every route, "Accept" with
    // "application/vnd.github+json" and "X-GitHub-Api-Version" with "2026-03-10": the one
    // definition that the GitHub write routes and the GitHub adapter's routes share.
    static const std::map<std::string, std::string>& githubHeaders();
};

}  // namespace quorvane
