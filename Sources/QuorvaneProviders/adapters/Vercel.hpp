#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Vercel's REST API with an account or team token: the account behind it and its
// projects, on the same host as Vercel's write routes. The write operations are the
// engine's (VercelMutations); their catalog rows follow this adapter's own. Built once on
// first use; immutable.
struct VercelAdapter {
    VercelAdapter() = delete;

    // vercelUser, vercelListProjects.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

}  // namespace quorvane
