#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Paddle Billing's live API with an API key: verified on the event-type list, which needs
// no permission, and reading the product catalogue. Paddle documents no route naming the
// account, so no principal is recorded. Built once on first use; immutable.
struct PaddleAdapter {
    PaddleAdapter() = delete;

    // paddleListEventTypes, paddleListProducts.
    static const AdapterSupport::Routes& routes();
    // "active", "archived".
    static const ValueFree::Words& statuses();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

}  // namespace quorvane
