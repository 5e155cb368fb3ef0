#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Bitbucket Cloud with an API token sent as a bearer token: the workspaces it can see,
// which is also its verification. Built once on first use; immutable.
struct BitbucketAdapter {
    BitbucketAdapter() = delete;

    // bitbucketListWorkspaces.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

}  // namespace quorvane
