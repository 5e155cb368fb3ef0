#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Twilio with an Account SID and Auth Token (or a main API key's SID and secret), stored
// together and sent as HTTP Basic: every account the credential sees, the owning account
// and its subaccounts. Each account row carries the account's auth token; the engine's
// reply cleaner removes that member before any rule here sees the reply, and no rule
// names it. Built once on first use; immutable.
struct TwilioAdapter {
    TwilioAdapter() = delete;

    // twilioListAccounts.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();

    // "active", "suspended", "closed".
    static const ValueFree::Words& statuses();

    // The rows that are their own owner (a text "sid" equal to a text "owner_account_sid"),
    // in order: the parent accounts of a list, which Twilio documents as owning themselves.
    static ValueFree::Rows ownerRows(const ValueFree::Rows& rows);
};

}  // namespace quorvane
