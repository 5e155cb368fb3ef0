#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Cohere's API with a bearer key: the model names it reaches with their fine-tuned and
// deprecated flags. The one call that names a key's owner is a POST, so no principal is
// recorded. Built once on first use; immutable.
struct CohereAdapter {
    CohereAdapter() = delete;

    // cohereListModels.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

}  // namespace quorvane
