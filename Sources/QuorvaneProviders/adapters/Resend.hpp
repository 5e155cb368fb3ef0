#pragma once

#include <string>

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Resend with a full_access API key: the sending domains and their verification status,
// which is also the verification; Resend names no account behind a key. Resend refuses a
// request without a user agent, so the route always sends the product's own. Built once
// on first use; immutable.
struct ResendAdapter {
    ResendAdapter() = delete;

    // resendListDomains.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();

    // "not_started", "pending", "verified", "failed", "temporary_failure".
    static const ValueFree::Words& domainStatuses();
    // "Quorvane/2 (+" the makers' site ")": nothing secret.
    static std::string agent();
};

}  // namespace quorvane
