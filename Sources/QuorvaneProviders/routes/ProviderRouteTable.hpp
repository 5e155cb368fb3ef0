#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/secrets/CredentialClass.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvaneProviders/http/TableRoute.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"
#include "QuorvaneProviders/routes/ProviderRouteSpec.hpp"

namespace quorvane {

// The manifests of every table-driven provider this build compiles, one per provider,
// in any order. OpenAI and Cloudflare have none: their requests are hard-wired routes.
// Defined with the adapters (adapters/CompiledAdapterManifests.cpp).
std::vector<ProviderAdapterManifest> compiledAdapterManifests();

// The registry of adapter manifests and the one table of route descriptions merged
// from them, through which every table-driven look-up goes. Immutable once built, so it
// may be read from any thread.
//
// A table is built only from manifests that keep the rules of the rows: one manifest
// per provider; every spec names its manifest's provider; a route key belongs to one
// manifest; the verify route, each operation's route (of an operation of the same
// provider), each region route and each token route are routes of the same manifest; an
// exchangedToken route names a token route that has an exchange body and a token reply
// and places nothing itself, and a token-exchange provider reaches its API only through
// exchanged tokens; every URL is https with a host; and the rules of
// ProviderRouteSpec hold. Anything else is refused with std::invalid_argument naming
// the provider and the route, so a broken table is never put into use.
class ProviderRouteTable {
  public:
    explicit ProviderRouteTable(std::vector<ProviderAdapterManifest> manifests);

    // The table of compiledAdapterManifests(), built once on first use, thread-safely.
    // Its building also refuses a table through which a provider's secret store could be
    // read (ProviderSecretStoreRoutes): neither of its two queries may find a route.
    static const ProviderRouteTable& shared();

    const std::map<Provider, ProviderAdapterManifest>& manifests() const noexcept {
        return manifests_;
    }
    // The manifest of the provider, or null.
    const ProviderAdapterManifest* manifest(Provider provider) const noexcept;
    // The union of every manifest's routes.
    const std::map<TableRoute, ProviderRouteSpec>& specs() const noexcept { return specs_; }
    // The spec of the key, or null when no manifest lists it.
    const ProviderRouteSpec* spec(TableRoute route) const noexcept;
    // The host of every spec's URL: every provider API host the table can reach.
    const std::set<std::string>& hosts() const noexcept { return hosts_; }

  private:
    std::map<Provider, ProviderAdapterManifest> manifests_;
    std::map<TableRoute, ProviderRouteSpec> specs_;
    std::set<std::string> hosts_;
};

// A read-only view of a route table that exposes each quantity its rules speak of. Every
// member reads the shared table unless it is given another.
struct ProviderRouteTableProbe {
    ProviderRouteTableProbe() = delete;

    // The keys with a spec, in TableRoute::allCases() order.
    static std::vector<TableRoute> allCompiledRoutes(
        const ProviderRouteTable& table = ProviderRouteTable::shared());
    // The keys whose spec names the provider, in TableRoute::allCases() order.
    static std::vector<TableRoute> routes(
        Provider provider, const ProviderRouteTable& table = ProviderRouteTable::shared());
    static const ProviderRouteSpec* spec(
        TableRoute route, const ProviderRouteTable& table = ProviderRouteTable::shared());
    static const std::set<std::string>& hosts(
        const ProviderRouteTable& table = ProviderRouteTable::shared());
    // Both answer into the table, which may therefore not be a temporary.
    static const ProviderRouteSpec* spec(TableRoute route,
                                         const ProviderRouteTable&& table) = delete;
    static const std::set<std::string>& hosts(const ProviderRouteTable&& table) = delete;
    // Absent, or empty, for a provider without a manifest.
    static std::optional<CredentialClass> credentialClass(
        Provider provider, const ProviderRouteTable& table = ProviderRouteTable::shared());
    static std::optional<TableRoute> verifyRoute(
        Provider provider, const ProviderRouteTable& table = ProviderRouteTable::shared());
    static std::map<Operation, TableRoute> operationRoutes(
        Provider provider, const ProviderRouteTable& table = ProviderRouteTable::shared());
    static std::set<Operation> operationsVerifyAttests(
        Provider provider, const ProviderRouteTable& table = ProviderRouteTable::shared());
    static std::map<int, QuorvaneError> statusOverrides(
        Provider provider, const ProviderRouteTable& table = ProviderRouteTable::shared());
    static std::map<std::string, TableRoute> regionRoutes(
        Provider provider, const ProviderRouteTable& table = ProviderRouteTable::shared());
    // The token routes the provider's routes name.
    static std::set<TableRoute> tokenRoutes(
        Provider provider, const ProviderRouteTable& table = ProviderRouteTable::shared());

    // The rows a value-free list projection keeps: 25.
    static std::size_t maximumProjectedItems() noexcept;
    // Whether the text would pass as a value-free identifier of at most 128 bytes.
    static bool identifierShapeAdmits(std::string_view text);
    // The value-free integer identifier of the JSON text (a bare number or text at the
    // top level allowed); none when the text is not JSON or holds no such integer.
    static std::optional<std::string> integerIdentifier(std::string_view json);
    // Whether a reply key is one of the forbidden reply keys, as the reply cleaner
    // matches them.
    static bool isForbiddenReplyKey(std::string_view key);
    // The reply after the foreign-secret removal; throws as that does.
    static platform::Bytes replyWithoutForeignSecrets(platform::ByteView body);
};

}  // namespace quorvane
