#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Hostinger Horizons with an account API token: the Horizons website list, which is also
// the verification, since no Hostinger route names the token's owner. The token has no
// scopes and reaches the whole account, so this one route is everything it is sent to.
// Built once on first use; immutable.
struct HostingerHorizonsAdapter {
    HostingerHorizonsAdapter() = delete;

    // hostingerHorizonsListWebsites.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();

    // "active", "suspended", "deleting", "deleted".
    static const ValueFree::Words& websiteStatuses();
};

}  // namespace quorvane
