#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// xAI's API with a bearer key: the key's own record, which names its team, and the model
// IDs it reaches. Built once on first use; immutable.
struct XAIAdapter {
    XAIAdapter() = delete;

    // xaiAPIKey, xaiListModels.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

}  // namespace quorvane
