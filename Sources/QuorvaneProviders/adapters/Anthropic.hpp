#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Anthropic's API with a workspace-scoped key: the model IDs its workspace can see, and
// the organisation every reply names in a header. Built once on first use; immutable.
struct AnthropicAdapter {
    AnthropicAdapter() = delete;

    // anthropicListModels.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

}  // namespace quorvane
