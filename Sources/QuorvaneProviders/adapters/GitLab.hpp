#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// GitLab's hosted service with a personal access token in the PRIVATE-TOKEN header: the
// user behind it and the groups they belong to. Built once on first use; immutable.
struct GitLabAdapter {
    GitLabAdapter() = delete;

    // gitlabCurrentUser, gitlabListGroups.
    static const AdapterSupport::Routes& routes();
    // "private", "internal", "public".
    static const ValueFree::Words& visibilities();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

}  // namespace quorvane
