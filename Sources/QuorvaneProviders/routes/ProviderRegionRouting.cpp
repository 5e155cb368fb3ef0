/*
 * Picks the table route for a provider or an operation by reading the provider's manifest, with or
 * without a region. Both overloads first demand a manifest, and the operation overload then
 * demands the operation before it looks at the region, so the first lookup that fails decides
 * which error the caller sees. The helpers throw on a miss, so the code after them works with
 * entries that exist.
 */
#include "QuorvaneProviders/routes/ProviderRegionRouting.hpp"

#include <string>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {

namespace {

// The reference points into the table, so it must not outlive the table passed in.
const ProviderAdapterManifest& requireManifest(Provider provider, const ProviderRouteTable& table) {
    const ProviderAdapterManifest* manifest = table.manifest(provider);
    if (manifest == nullptr) {
        throw QuorvaneError::unsupported("That provider has no compiled adapter.");
    }
    return *manifest;
}

TableRoute regionalRoute(const ProviderAdapterManifest& manifest, std::string_view region) {
    auto found = manifest.regionRoutes.find(std::string(region));
    if (found == manifest.regionRoutes.end()) {
        throw QuorvaneError::invalidInput("That region is not documented for this provider.");
    }
    return found->second;
}

}  // namespace

TableRoute ProviderRegionRouting::route(Provider provider, std::optional<std::string_view> region,
                                        const ProviderRouteTable& table) {
    const ProviderAdapterManifest& manifest = requireManifest(provider, table);
    if (!region) {
        return manifest.verifyRoute;
    }
    return regionalRoute(manifest, *region);
}

TableRoute ProviderRegionRouting::route(Operation operation,
                                        std::optional<std::string_view> region,
                                        const ProviderRouteTable& table) {
    const ProviderAdapterManifest& manifest = requireManifest(operation.provider(), table);
    auto found = manifest.operations.find(operation);
    if (found == manifest.operations.end()) {
        throw QuorvaneError::unsupported("That operation has no compiled adapter.");
    }
    if (!region) {
        return found->second.route;
    }
    // An undocumented region is reported as such before the missing regional route.
    TableRoute regional = regionalRoute(manifest, *region);
    // Region routes stand in for the verify route, so only an operation that shares that route can
    // take one; for another operation the regional route would be a different request.
    if (found->second.route != manifest.verifyRoute) {
        throw QuorvaneError::unsupported("That operation has no compiled route for this region.");
    }
    return regional;
}

}  // namespace quorvane
