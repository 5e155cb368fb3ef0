#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// v0's Platform API with an account key: the scopes (personal workspaces and teams) it
// reaches, and the scope itself when there is exactly one. Built once on first use;
// immutable.
struct V0Adapter {
    V0Adapter() = delete;

    // v0ListScopes.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

}  // namespace quorvane
