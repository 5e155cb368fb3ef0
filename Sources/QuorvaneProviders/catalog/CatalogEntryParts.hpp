#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane {

// The small builders the catalog's entries are written with, by the donor table and by
// every adapter's entry alike. Addresses are literals of the build: one that does not
// parse throws std::logic_error when its table is first built (catalogURL).
struct CatalogEntryParts {
    CatalogEntryParts() = delete;

    // One capability cell: a status and its label, an empty label meaning none.
    struct Cell {
        CapabilityStatus status;
        std::string_view label;
    };

    // The four capabilities of an entry, in track order.
    static std::vector<CatalogCapability> tracks(Cell secrets, Cell rotation, Cell billing,
                                                 Cell usage);
    // The four capabilities most adapters share: local custody and a guided replacement,
    // billing at the provider, and what the connection reads as its usage.
    static std::vector<CatalogCapability> adapterTracks(std::string_view rotation,
                                                        std::string_view billing,
                                                        std::string_view usage);

    static CatalogDoc doc(std::string label, std::string_view address);
    static std::vector<CatalogDoc> docs(
        std::initializer_list<std::pair<std::string_view, std::string_view>> labelsAndAddresses);
    // A connection step, with its documentation link when one is given.
    static CatalogConnectionStep step(std::string text,
                                      std::optional<std::string_view> address = std::nullopt);

    // The row of a read an adapter offers: no mutation, enabled when the service is
    // connected.
    static CatalogOperation read(Operation operation, std::string verbLabel, std::string resource,
                                 std::string detail,
                                 CatalogTrustClass trustClass = CatalogTrustClass::ordinary);

    static std::vector<std::string> texts(std::initializer_list<std::string_view> texts);
};

}  // namespace quorvane
