#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Mistral's API with a bearer key: the model IDs it reaches and whether one of them is
// the account's own fine-tune. No endpoint names the key's account, so no principal is
// recorded. Built once on first use; immutable.
struct MistralAdapter {
    MistralAdapter() = delete;

    // mistralListModels.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

}  // namespace quorvane
