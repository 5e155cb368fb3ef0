#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane {

struct Connection;

// The region of a regional provider as the owner reads it: its label, the line naming the
// API host it reaches, and the catalog's record for a stored region id. A provider with
// fewer than two documented regions is never labelled with one; an id the catalog does not
// document reads "Unknown region" and is never shown as another region. Pure.
struct ProviderRegionChoice {
    ProviderRegionChoice() = delete;

    static constexpr std::string_view unknownRegion = "Unknown region";

    // The connection's region label, from the program's catalog; none when the catalog has
    // no row for its provider.
    static std::optional<std::string> label(const Connection& connection);
    static std::optional<std::string> label(const std::optional<std::string>& regionID,
                                            const CatalogProvider& provider);
    // The label, " · " and the region's API host.
    static std::optional<std::string> hostLine(const std::optional<std::string>& regionID,
                                               const CatalogProvider& provider);
    // The provider's first region (its documented primary) for no id, otherwise the region
    // whose id is exactly `regionID`; none without regions or without a match.
    static std::optional<ProviderRegion> region(const std::optional<std::string>& regionID,
                                                const CatalogProvider& provider);
};

}  // namespace quorvane
