#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Mailgun with a primary account API key, sent as HTTP Basic with the user name "api":
// the sending domains, their states and disabled flags with Mailgun's own total, on the
// US or EU host the connection's region names. Mailgun names no account behind a key.
// Built once on first use; immutable.
struct MailgunAdapter {
    MailgunAdapter() = delete;

    // mailgunListDomains (US, the default), mailgunListDomainsEU.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();

    // "active", "unverified", "disabled".
    static const ValueFree::Words& states();
};

}  // namespace quorvane
