#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Stripe with a restricted key holding Balance: Read: whether the key is live or sandbox
// and which settlement currencies exist, never an amount. The balance names no account,
// so no principal is recorded. Built once on first use; immutable.
struct StripeAdapter {
    StripeAdapter() = delete;

    // stripeRetrieveBalance.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

}  // namespace quorvane
