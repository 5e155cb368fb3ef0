#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Google's Generative Language API with an API key sent in its own header, never in a
// URL: the model names the key can see. The API names no account behind a key, so no
// principal is recorded. Built once on first use; immutable.
struct GoogleGeminiAdapter {
    GoogleGeminiAdapter() = delete;

    // geminiListModels.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

}  // namespace quorvane
