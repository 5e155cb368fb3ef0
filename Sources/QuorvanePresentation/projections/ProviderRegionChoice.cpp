/*
 * Resolves a stored region id against a provider's catalog regions and words the result for
 * display. Both texts first ask whether the provider has at least two regions, then go through
 * region(), so they agree on which region an id means.
 */
#include "QuorvanePresentation/projections/ProviderRegionChoice.hpp"

#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

std::optional<ProviderRegion> ProviderRegionChoice::region(
    const std::optional<std::string>& regionID, const CatalogProvider& provider) {
    if (provider.regions.empty()) {
        return std::nullopt;
    }
    // Only a missing id falls back on the first region; an id that matches none gives nothing,
    // which the callers turn into unknownRegion. The empty check above must come first, since
    // front() needs an element.
    if (!regionID) {
        return provider.regions.front();
    }
    for (const auto& region : provider.regions) {
        if (region.id == *regionID) {
            return region;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ProviderRegionChoice::label(const std::optional<std::string>& regionID,
                                                       const CatalogProvider& provider) {
    if (provider.regions.size() < 2) {
        return std::nullopt;
    }
    const auto resolved = region(regionID, provider);
    // Labels are drawn on one line in rows and read out as one name.
    return resolved ? platform::text::singleLine(resolved->label) : std::string(unknownRegion);
}

std::optional<std::string> ProviderRegionChoice::hostLine(
    const std::optional<std::string>& regionID, const CatalogProvider& provider) {
    if (provider.regions.size() < 2) {
        return std::nullopt;
    }
    const auto resolved = region(regionID, provider);
    // An unresolved id has no host to show, so the text stands alone without the separator.
    if (!resolved) {
        return std::string(unknownRegion);
    }
    return platform::text::singleLine(resolved->label) + " \u00B7 " +
           platform::text::singleLine(resolved->apiHost);
}

std::optional<std::string> ProviderRegionChoice::label(const Connection& connection) {
    const auto provider = ServiceCatalog::current().provider(connection.provider.rawValue());
    if (!provider) {
        return std::nullopt;
    }
    return label(connection.region, *provider);
}

}  // namespace quorvane
