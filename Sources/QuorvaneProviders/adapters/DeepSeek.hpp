#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// DeepSeek's API with a bearer key: the model IDs it reaches. No endpoint names the
// key's account, so no principal is recorded. Built once on first use; immutable.
struct DeepSeekAdapter {
    DeepSeekAdapter() = delete;

    // deepSeekListModels.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

}  // namespace quorvane
