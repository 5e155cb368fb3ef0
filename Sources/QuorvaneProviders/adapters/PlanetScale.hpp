#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// PlanetScale with a service token stored as the owner pasted it, the token id and the
// token joined by a colon, and sent unchanged in a bare Authorization header: the
// organizations it sees, which is also the verification, the single one being the
// principal. Built once on first use; immutable.
struct PlanetScaleAdapter {
    PlanetScaleAdapter() = delete;

    // planetScaleListOrganizations.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

}  // namespace quorvane
