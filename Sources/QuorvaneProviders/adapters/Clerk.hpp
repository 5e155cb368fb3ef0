#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Clerk's Backend API with an instance's secret key: the instance behind it and its
// domains. Built once on first use; immutable.
struct ClerkAdapter {
    ClerkAdapter() = delete;

    // clerkInstance, clerkListDomains.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

}  // namespace quorvane
