#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneProviders/http/URL.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"

namespace quorvane {

// One place where a provider keeps secrets of its own (a configuration store, a key
// vault, CI/CD variables, deployed apps' environment variables), which the engine must
// never read: several of them return the stored values when listed.
struct SecretStoreFamily {
    Provider provider;
    // The family's display name, as the queries report it.
    std::string name;
    // When present, a URL reaches the family when its host begins with this.
    std::optional<std::string> hostPrefix;
    // A path segment that marks the store; may be empty.
    std::string pathComponent;
    // Where the provider documents the store and why it counts as one; never matched.
    std::string documentedAt;

    friend bool operator==(const SecretStoreFamily&, const SecretStoreFamily&) = default;
};

// The secret stores of the connected providers, as data, and the checks that no compiled
// route reaches one: a route that lists a store would bring other secrets back through
// the engine. The shared route table is refused when either query over it finds a route;
// a route that names a secret-like noun needs another URL or a recorded explanation.
// Constant data and pure queries, callable from any thread.
struct ProviderSecretStoreRoutes {
    ProviderSecretStoreRoutes() = delete;

    // One route that reaches a family.
    struct StoreRoute {
        Provider provider;
        // The route URL's absolute text.
        std::string url;
        // The family's name.
        std::string family;

        friend bool operator==(const StoreRoute&, const StoreRoute&) = default;
    };

    // The 14 families, in table order.
    static const std::vector<SecretStoreFamily>& families();
    // "cloudflare:secrets" and "vercel:env": the stores credential delivery writes into.
    static const std::set<std::string>& deliveryFamilies();
    // Providers whose every request goes to one endpoint, so that no URL tells a read of
    // their variables from any other read: railway.
    static const std::set<Provider>& notSeparableByURL();
    // "secret", "vault", "credential", "password", "keyvault", "keystore".
    static const std::vector<std::string>& secretNouns();
    // Route keys (slug, ":", path as written) that name a secret noun for a recorded
    // reason.
    static const std::map<std::string, std::string>& namedNounExceptions();

    // Every compiled route that reaches a family, in route order; a route reaching two
    // families is listed once for each, in family order.
    static std::vector<StoreRoute> secretStoreReadRoutes(
        const ProviderRouteTable& table = ProviderRouteTable::shared());
    static std::set<Provider> providersReachingASecretStore(
        const ProviderRouteTable& table = ProviderRouteTable::shared());
    // The providers of `families()`.
    static std::set<Provider> providersWithADeclaredFamily();
    // The name of the first family of the provider, in table order, that the URL
    // reaches.
    static std::optional<std::string> familyReached(const URL& url, Provider provider);
    // The route key of every compiled route whose lower-cased path contains a secret
    // noun and that is not an exception, in route order.
    static std::vector<std::string> unexplainedSecretNamingReadRoutes(
        const ProviderRouteTable& table = ProviderRouteTable::shared());

    // The provider's slug, ":" and the URL's path exactly as written.
    static std::string routeKey(Provider provider, const URL& url);
};

}  // namespace quorvane
