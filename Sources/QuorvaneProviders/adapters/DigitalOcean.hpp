#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// DigitalOcean with a personal access token scoped to account:read and project:read: the
// account behind it and its projects, counted by DigitalOcean's own total. Built once on
// first use; immutable.
struct DigitalOceanAdapter {
    DigitalOceanAdapter() = delete;

    // digitalOceanAccount, digitalOceanListProjects.
    static const AdapterSupport::Routes& routes();
    // "Development", "Staging", "Production".
    static const ValueFree::Words& environments();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

}  // namespace quorvane
