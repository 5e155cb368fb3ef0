#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// WorkOS with an environment's secret API key: the organizations of that environment,
// which is also its verification. They are the owner's customers, so none of them is ever
// recorded as the connection's principal. Built once on first use; immutable.
struct WorkOSAdapter {
    WorkOSAdapter() = delete;

    // workosListOrganizations.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

}  // namespace quorvane
