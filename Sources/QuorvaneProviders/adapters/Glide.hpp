#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Glide with a team API token: the team's Big Tables, which is also the verification,
// since Glide has no route that names the token's owner. Glide answers a wrong token with
// 404, so that status means a refused credential here. Built once on first use; immutable.
struct GlideAdapter {
    GlideAdapter() = delete;

    // glideListTables.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

}  // namespace quorvane
