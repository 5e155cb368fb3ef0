#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Postmark with a server token in its own header: the server the token belongs to, its
// name and whether it delivers live or sandboxed mail. The reply lists the server's API
// tokens, the stored one among them; the engine's reply cleaner removes that list before
// any rule here sees the reply. Built once on first use; immutable.
struct PostmarkAdapter {
    PostmarkAdapter() = delete;

    // postmarkServer.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();

    // "Live", "Sandbox".
    static const ValueFree::Words& deliveryTypes();
};

}  // namespace quorvane
