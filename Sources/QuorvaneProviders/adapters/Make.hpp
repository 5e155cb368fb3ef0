#pragma once

#include <array>
#include <string_view>

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Make with an API token holding organizations:read, in Make's own "Authorization: Token"
// form: the organizations it reaches, on the host of the zone the connection chose. Make
// has six zone hosts and no neutral one, so the one request is compiled once per zone and
// the connection's region picks it. Built once on first use; immutable.
struct MakeAdapter {
    MakeAdapter() = delete;

    // One of Make's zones: the region id a connection records, its label, its route and
    // the role of its host.
    struct Zone {
        std::string_view region;
        std::string_view label;
        TableRoute route;
        std::string_view hostRole;
    };
    // In the catalog's order; EU zone 1 first, the route of a connection without a region.
    static constexpr std::array<Zone, 6> zones = {{
        {"eu1", "EU zone 1", TableRoute::makeListOrganizationsEU1, "make-eu1"},
        {"eu2", "EU zone 2", TableRoute::makeListOrganizationsEU2, "make-eu2"},
        {"us1", "US zone 1", TableRoute::makeListOrganizationsUS1, "make-us1"},
        {"us2", "US zone 2", TableRoute::makeListOrganizationsUS2, "make-us2"},
        {"eu1-celonis", "EU zone 1 (Celonis)", TableRoute::makeListOrganizationsEU1Celonis,
         "make-eu1-celonis"},
        {"us1-celonis", "US zone 1 (Celonis)", TableRoute::makeListOrganizationsUS1Celonis,
         "make-us1-celonis"},
    }};

    // The six zone routes.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();

    // The rows with each "id" that is an integer of 0 or more written as its decimal text
    // and every other "id" (a boolean, a text, a fraction, a negative number) removed;
    // same length and order, nothing else changed.
    static ValueFree::Rows renderingIntegerIDs(ValueFree::Rows rows);
};

}  // namespace quorvane
