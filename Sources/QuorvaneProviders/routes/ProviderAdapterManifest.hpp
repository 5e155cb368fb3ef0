#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/CredentialClass.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvaneProviders/http/FixedHTTPRequest.hpp"
#include "QuorvaneProviders/http/TableRoute.hpp"
#include "QuorvaneProviders/routes/ProviderRouteSpec.hpp"

namespace quorvane {

// The standard meaning of an HTTP status that a provider route answered with.
struct ProviderStatus {
    ProviderStatus() = delete;

    // 401 authenticationFailed, 403 permissionMissing, 404 destinationNotFound, 429
    // rateLimited, 500 to 599 upstreamUnavailable, any other providerResultInvalid.
    static QuorvaneError standardError(int status);
    // The same, with the rate-limit signal `provider` documents read from the reply: for
    // GitHub a 403 or 429 whose remaining count is 0 or whose message says the limit was
    // exceeded; for a provider that names its reset or wait headers, a 429 that carries
    // them. Such a reply reads as "GitHub's rate limit for this token is spent until
    // 20:41. Nothing was changed." (the reset time on this computer's clock, its date
    // before it when another day); a 403 without the signal stays permissionMissing.
    static QuorvaneError replyError(Provider provider, const FixedHTTPResponse& reply);
    // Whether a sentence is replyError's of a spent limit, as it reads once it has crossed
    // the service's connection, which keeps the sentence but not the kind.
    static bool tellsSpentLimit(std::string_view sentence) noexcept;
    // When the provider says its limit resets, if it says so in a way `provider`
    // documents: an epoch-seconds reset header, else a wait in seconds from the reply.
    static std::optional<platform::Date> rateLimitResetsAt(Provider provider,
                                                          const FixedHTTPResponse& reply);
};

// The account a verification reply shows the credential acting as: value-free texts.
struct ProviderPrincipal {
    std::optional<std::string> id;
    std::optional<std::string> label;

    friend bool operator==(const ProviderPrincipal&, const ProviderPrincipal&) = default;
};

// One read operation a provider offers through its route table.
struct ProviderOperationSpec {
    // Reduces a reply body to the operation's named value-free fields. The credential is
    // given only so that a reply value containing it can be refused. May throw; must be
    // safe to call from any thread.
    using Projection =
        std::function<std::map<std::string, std::string>(platform::ByteView body,
                                                         const VaultSecret& credential)>;

    // The route the operation sends.
    TableRoute route;
    // The one fixed sentence the operation's result carries.
    std::string summary;
    Projection project;
};

// Everything the engine knows of one table-driven provider, as data: its credential
// class, the route that verifies a credential and how the account is read from its
// reply, the operations it offers, what its statuses mean, its routes and the regional
// variants of its verify route.
struct ProviderAdapterManifest {
    // Reads the account from a verification reply. May throw; must be safe to call from
    // any thread.
    using PrincipalReader =
        std::function<ProviderPrincipal(const FixedHTTPResponse& reply, const VaultSecret& credential)>;

    Provider provider;
    CredentialClass credentialClass;
    TableRoute verifyRoute;
    PrincipalReader principal;
    std::map<Operation, ProviderOperationSpec> operations;
    // Provider-specific meanings of statuses, consulted before the standard mapping.
    std::map<int, QuorvaneError> statusOverrides;
    // Every route of the provider, its token routes included.
    std::map<TableRoute, ProviderRouteSpec> routes;
    // Region identifier to the route serving the verification in that region; empty for
    // a provider with one region.
    std::map<std::string, TableRoute> regionRoutes;

    // The override for the status, else the standard error.
    QuorvaneError error(int status) const;
    // The override for the reply's status, else the reply's error for the provider.
    QuorvaneError error(const FixedHTTPResponse& reply) const;
    // The operations whose route is the verify route: what a successful verification
    // also performs.
    std::set<Operation> verifyAttests() const;
    // The operations of `verifyAttests()` whose projection accepts the verification
    // reply; a projection that throws leaves its operation out.
    std::set<Operation> verifyAttests(const FixedHTTPResponse& reply,
                                      const VaultSecret& credential) const;
};

}  // namespace quorvane
