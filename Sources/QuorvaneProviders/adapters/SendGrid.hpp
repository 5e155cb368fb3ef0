#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// SendGrid with any API key: the permission scopes the key carries, which every key may
// read, on the global host or the EU regional subuser host the connection's region names.
// No principal is recorded: reading the account needs more than a mail-send key holds.
// Built once on first use; immutable.
struct SendGridAdapter {
    SendGridAdapter() = delete;

    // sendGridListScopes (global, the default), sendGridListScopesEU.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

}  // namespace quorvane
