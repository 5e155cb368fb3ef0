/*
 * Builds the route table from provider manifests and answers lookups in it. The constructor checks
 * a whole manifest, copies its route rows into one map across providers, collects their hosts and
 * lastly moves the manifest in, so lookups by route and by provider see the same rows. A broken
 * rule throws out of the constructor, so no table holding such a manifest comes to exist. The
 * shared table adds two secret store checks that a table built directly does not get. The probe
 * functions read a table they are handed or forward to the reply filters.
 */
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"

#include <stdexcept>
#include <utility>

#include "QuorvanePlatform/JSON.hpp"
#include "QuorvaneProviders/reply/ResourceValueFree.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ProviderSecretStoreRoutes.hpp"

namespace quorvane {

namespace {

// A manifest set that breaks a rule of the rows is a fault of this build, not of any
// input, so it is reported as a logic error naming where the rule broke.
[[noreturn]] void refuse(Provider provider, std::optional<TableRoute> route,
                         std::string_view rule) {
    std::string text = "The " + provider.rawValue() + " adapter manifest";
    // The route is absent when the fault concerns the manifest as a whole, as with a provider
    // listed twice.
    if (route) {
        text += " (route " + route->rawValue() + ")";
    }
    text += " breaks a route table rule: ";
    text += rule;
    throw std::invalid_argument(text);
}

// A header name is an HTTP token; a header value is printable ASCII, spaces included, so
// no row can end a header early or start another one.
bool isHeaderName(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        const bool alphanumeric =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        // Space, colon and line breaks are not in this set, so "X-Id" passes while "X Id" and
        // "X:Id" fail.
        if (!alphanumeric && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// Unlike a name, an empty value passes.
bool isHeaderValue(std::string_view text) {
    for (char c : text) {
        // Bytes from 0x80 up fail whether char is signed or not: 0xE9 is -23 when signed, below
        // 0x20, and 233 when unsigned, above 0x7E. Tab (0x09) and DEL (0x7F) fail too.
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

// Checks one row and throws at the first rule it breaks, so a row with several faults reports just
// one. It takes the whole manifest because the token route rules look at a second row and at the
// credential class.
void checkSpec(const ProviderAdapterManifest& manifest, TableRoute key,
               const ProviderRouteSpec& spec) {
    const Provider provider = manifest.provider;
    if (spec.provider != provider) {
        refuse(provider, key, "its spec names another provider.");
    }
    if (spec.url.scheme() != "https" || !spec.url.host() || spec.url.host()->empty()) {
        refuse(provider, key, "its URL is not https with a host.");
    }
    // No body source is fine and makes the route a GET. With two, method() would still say POST,
    // but bodyBytes would pick one and leave the other unsent.
    int bodySources = (spec.literalBody ? 1 : 0) + (spec.readOnlyDocument ? 1 : 0) +
                      (spec.exchangeBody ? 1 : 0);
    if (bodySources > 1) {
        refuse(provider, key, "it has more than one body source.");
    }
    if (spec.isTemplated()) {
        const std::string& marker = placeholder(*spec.variable);
        std::optional<URL> templateURL = ProviderRouteSpec::templateURL(*spec.urlTemplate);
        // The marker is sought in the raw template, while the host is compared after parsing the
        // encoded form. resolvedURL later compares the filled URL with the same host, so a
        // mismatch here would make each request of the route fail.
        if (spec.urlTemplate->find(marker) == std::string::npos || !templateURL ||
            templateURL->host() != spec.url.host()) {
            refuse(provider, key, "its URL template does not hold the variable on its URL's host.");
        }
    }

    using Source = CredentialSource::Case;
    using Placement = ProviderCredentialHeader::Placement;
    const Source source = spec.credentialSource.kind();
    // These two sources write a secret into a header. A computed signature and a source of none
    // must leave the credential header unplaced.
    const bool placesAHeader = source == Source::storedField || source == Source::exchangedToken;
    if (placesAHeader) {
        if (spec.credentialHeader.placement != Placement::header ||
            spec.credentialHeader.name.empty()) {
            refuse(provider, key, "its credential travels in no named header.");
        }
    } else if (spec.credentialHeader.placement != Placement::nowhere) {
        refuse(provider, key, "it places a credential header it has no credential for.");
    }
    for (const auto& [name, value] : spec.staticHeaders) {
        if (!isHeaderName(name) || !isHeaderValue(value)) {
            refuse(provider, key, "a static header is not a plain header line.");
        }
    }
    if ((spec.contentType && !isHeaderValue(*spec.contentType)) ||
        (spec.projectedResponseHeader && !isHeaderName(*spec.projectedResponseHeader)) ||
        (!spec.credentialHeader.name.empty() && !isHeaderName(spec.credentialHeader.name))) {
        refuse(provider, key, "a header it names is not a plain header name or value.");
    }
    if (source == Source::computedSignature && !spec.signingScope) {
        refuse(provider, key, "a signed route has no signing scope.");
    }

    // This applies to any row that names a token route, whatever its credential source is.
    if (spec.tokenRoute) {
        // The lookup stays within the same manifest, so a token is obtained through a route of the
        // same provider.
        auto token = manifest.routes.find(*spec.tokenRoute);
        if (token == manifest.routes.end()) {
            refuse(provider, key, "its token route is not a route of its manifest.");
        }
        const ProviderRouteSpec& tokenSpec = token->second;
        // The token request carries the credential material in its body, so the route needs a body
        // to build, a rule for reading the reply, and no credential header besides.
        if (!tokenSpec.exchangeBody || !tokenSpec.tokenReply ||
            tokenSpec.credentialSource.kind() != Source::none) {
            refuse(provider, key,
                   "its token route lacks an exchange body or a token reply, or places a "
                   "credential.");
        }
    } else if (source == Source::exchangedToken) {
        refuse(provider, key, "an exchanged-token route names no token route.");
    }

    // For this credential class two kinds of row are allowed: those that carry an exchanged token,
    // and the token routes themselves, known by a source of none together with an exchange body. A
    // storedField row is refused here even if it passed the rules above.
    if (manifest.credentialClass.kind() == CredentialClass::Case::tokenExchange) {
        const bool isTokenRoute = source == Source::none && spec.exchangeBody.has_value();
        if (source != Source::exchangedToken && !isTokenRoute) {
            refuse(provider, key,
                   "a token-exchange provider reaches its API only through exchanged tokens.");
        }
    }
}

// Checks the rows first, then that each route the manifest refers to is one of those rows. Since
// the constructor stores the rows under the same keys, a route taken from verifyRoute, operations
// or regionRoutes can be found again through spec().
void checkManifest(const ProviderAdapterManifest& manifest) {
    const Provider provider = manifest.provider;
    for (const auto& [key, spec] : manifest.routes) {
        checkSpec(manifest, key, spec);
    }
    if (!manifest.routes.contains(manifest.verifyRoute)) {
        refuse(provider, manifest.verifyRoute, "its verify route is not a route of its manifest.");
    }
    for (const auto& [operation, spec] : manifest.operations) {
        // An operation is looked up through its own provider's manifest, so one listed under
        // another provider could not be reached.
        if (operation.provider() != provider) {
            refuse(provider, spec.route, "it offers an operation of another provider.");
        }
        if (!manifest.routes.contains(spec.route)) {
            refuse(provider, spec.route, "an operation's route is not a route of its manifest.");
        }
    }
    for (const auto& [region, route] : manifest.regionRoutes) {
        if (!manifest.routes.contains(route)) {
            refuse(provider, route, "a region route is not a route of its manifest.");
        }
    }
}

}  // namespace

// Takes the manifests by value so that they can be moved into the table. An exception leaves no
// partly filled table behind, because construction fails as a whole.
ProviderRouteTable::ProviderRouteTable(std::vector<ProviderAdapterManifest> manifests) {
    for (ProviderAdapterManifest& manifest : manifests) {
        // Copied before the manifest is moved from below, since it is still needed as the key.
        const Provider provider = manifest.provider;
        if (manifests_.contains(provider)) {
            refuse(provider, std::nullopt, "the provider has two manifests.");
        }
        checkManifest(manifest);
        for (const auto& [key, spec] : manifest.routes) {
            // emplace keeps the first entry and reports false for a key already present. Keys
            // within one manifest are distinct, so a clash comes from an earlier provider's
            // manifest.
            if (!specs_.emplace(key, spec).second) {
                refuse(provider, key, "the route key belongs to another manifest too.");
            }
            if (spec.url.host() && !spec.url.host()->empty()) {
                // A set, so routes sharing a host add it once.
                hosts_.insert(*spec.url.host());
            }
        }
        // Must stay last: the loop above still reads the routes of this manifest, and the move may
        // leave them empty.
        manifests_.emplace(provider, std::move(manifest));
    }
}

// The table is built on the first call and kept until the program ends. Initialisation of a local
// static is thread-safe, and if building throws, the exception reaches the caller and the next
// call tries again.
const ProviderRouteTable& ProviderRouteTable::shared() {
    static const ProviderRouteTable table = [] {
        ProviderRouteTable built(compiledAdapterManifests());
        // Both checks query a finished table, so they run after construction and before the table
        // is handed out; either one failing stops it from being published.
        if (!ProviderSecretStoreRoutes::secretStoreReadRoutes(built).empty()) {
            throw std::logic_error("A compiled route reaches a provider's secret store.");
        }
        if (!ProviderSecretStoreRoutes::unexplainedSecretNamingReadRoutes(built).empty()) {
            throw std::logic_error(
                "A compiled route names a secret in its path without a recorded explanation.");
        }
        return built;
    }();
    return table;
}

// The pointer leads into the table and is valid no longer than the table is. Null means the
// provider has no manifest.
const ProviderAdapterManifest* ProviderRouteTable::manifest(Provider provider) const noexcept {
    auto found = manifests_.find(provider);
    return found == manifests_.end() ? nullptr : &found->second;
}

// Searches across providers, so the caller needs no provider to find a row. Null means no manifest
// has the route.
const ProviderRouteSpec* ProviderRouteTable::spec(TableRoute route) const noexcept {
    auto found = specs_.find(route);
    return found == specs_.end() ? nullptr : &found->second;
}

// --- Probe ---------------------------------------------------------------------------

std::vector<TableRoute> ProviderRouteTableProbe::allCompiledRoutes(const ProviderRouteTable& table) {
    // Walks the full list of route keys and keeps those with a row, so the result follows the
    // order of TableRoute::allCases() and not that of the manifests.
    std::vector<TableRoute> routes;
    for (TableRoute route : TableRoute::allCases()) {
        if (table.spec(route) != nullptr) {
            routes.push_back(route);
        }
    }
    return routes;
}

std::vector<TableRoute> ProviderRouteTableProbe::routes(Provider provider,
                                                        const ProviderRouteTable& table) {
    std::vector<TableRoute> routes;
    for (TableRoute route : TableRoute::allCases()) {
        const ProviderRouteSpec* spec = table.spec(route);
        // The row's own provider is a sound test, because checkSpec refuses a row whose provider
        // differs from its manifest's.
        if (spec != nullptr && spec->provider == provider) {
            routes.push_back(route);
        }
    }
    return routes;
}

const ProviderRouteSpec* ProviderRouteTableProbe::spec(TableRoute route,
                                                       const ProviderRouteTable& table) {
    return table.spec(route);
}

const std::set<std::string>& ProviderRouteTableProbe::hosts(const ProviderRouteTable& table) {
    return table.hosts();
}

std::optional<CredentialClass> ProviderRouteTableProbe::credentialClass(
    Provider provider, const ProviderRouteTable& table) {
    const ProviderAdapterManifest* manifest = table.manifest(provider);
    // An absent value tells a provider without a manifest from one that has a credential class.
    if (manifest == nullptr) {
        return std::nullopt;
    }
    return manifest->credentialClass;
}

std::optional<TableRoute> ProviderRouteTableProbe::verifyRoute(Provider provider,
                                                               const ProviderRouteTable& table) {
    const ProviderAdapterManifest* manifest = table.manifest(provider);
    if (manifest == nullptr) {
        return std::nullopt;
    }
    return manifest->verifyRoute;
}

// Reduces each operation to its route. A provider without a manifest gives an empty map, the same
// answer as a manifest with no operations.
std::map<Operation, TableRoute> ProviderRouteTableProbe::operationRoutes(
    Provider provider, const ProviderRouteTable& table) {
    std::map<Operation, TableRoute> routes;
    if (const ProviderAdapterManifest* manifest = table.manifest(provider)) {
        for (const auto& [operation, spec] : manifest->operations) {
            routes.emplace(operation, spec.route);
        }
    }
    return routes;
}

std::set<Operation> ProviderRouteTableProbe::operationsVerifyAttests(
    Provider provider, const ProviderRouteTable& table) {
    const ProviderAdapterManifest* manifest = table.manifest(provider);
    return manifest == nullptr ? std::set<Operation>{} : manifest->verifyAttests();
}

// Returns a copy, so the result does not depend on the table's lifetime.
std::map<int, QuorvaneError> ProviderRouteTableProbe::statusOverrides(
    Provider provider, const ProviderRouteTable& table) {
    const ProviderAdapterManifest* manifest = table.manifest(provider);
    return manifest == nullptr ? std::map<int, QuorvaneError>{} : manifest->statusOverrides;
}

std::map<std::string, TableRoute> ProviderRouteTableProbe::regionRoutes(
    Provider provider, const ProviderRouteTable& table) {
    const ProviderAdapterManifest* manifest = table.manifest(provider);
    return manifest == nullptr ? std::map<std::string, TableRoute>{} : manifest->regionRoutes;
}

// Collects the routes that other rows name as their token route, not rows that look like token
// routes. Two rows sharing one token route yield a single entry, and a token route that no row
// names is left out.
std::set<TableRoute> ProviderRouteTableProbe::tokenRoutes(Provider provider,
                                                          const ProviderRouteTable& table) {
    std::set<TableRoute> routes;
    if (const ProviderAdapterManifest* manifest = table.manifest(provider)) {
        for (const auto& [key, spec] : manifest->routes) {
            if (spec.tokenRoute) {
                routes.insert(*spec.tokenRoute);
            }
        }
    }
    return routes;
}

std::size_t ProviderRouteTableProbe::maximumProjectedItems() noexcept {
    return ValueFree::maximumProjectedItems;
}

bool ProviderRouteTableProbe::identifierShapeAdmits(std::string_view text) {
    // The filter reads JSON values, so the text is wrapped as a JSON string. It has to be a named
    // local because its address is passed on.
    const nlohmann::json value = std::string(text);
    return ValueFree::identifier(&value, ValueFree::maximumIdentifierBytes,
                                 VaultSecret(platform::ByteView{}))
        .has_value();
}

std::optional<std::string> ProviderRouteTableProbe::integerIdentifier(std::string_view json) {
    std::optional<nlohmann::json> value = platform::parseJSON(json);
    // Text that does not parse gives the same absent result as a value the filter rejects.
    if (!value) {
        return std::nullopt;
    }
    return ValueFree::integerIdentifier(&*value);
}

bool ProviderRouteTableProbe::isForbiddenReplyKey(std::string_view key) {
    return ResourceValueFree::isForbidden(key, ValueFree::forbiddenReplyKeys());
}

platform::Bytes ProviderRouteTableProbe::replyWithoutForeignSecrets(platform::ByteView body) {
    return ValueFree::withoutForeignSecrets(body);
}

}  // namespace quorvane
