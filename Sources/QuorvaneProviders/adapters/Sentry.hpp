#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Sentry's API with an auth token holding org:read: the organizations it can see, and
// the organization itself when it sees exactly one. Built once on first use; immutable.
struct SentryAdapter {
    SentryAdapter() = delete;

    // sentryListOrganizations.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

}  // namespace quorvane
