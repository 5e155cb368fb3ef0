#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// PostHog Cloud with a personal API key holding organization:read: the organizations it
// reaches, on the host of the region the connection chose (Cloud US without one). A key
// is never redirected to the other region. Built once on first use; immutable.
struct PostHogAdapter {
    PostHogAdapter() = delete;

    // posthogListOrganizations, posthogListOrganizationsEU.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

}  // namespace quorvane
