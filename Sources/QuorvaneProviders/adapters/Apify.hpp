#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Apify with an API token: the account behind it (its id and username, nothing of the
// rest of that reply) and the Actors it can see, counted by Apify's own total. Built once
// on first use; immutable.
struct ApifyAdapter {
    ApifyAdapter() = delete;

    // apifyUserMe, apifyListActors.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

}  // namespace quorvane
