#pragma once

#include <string>
#include <string_view>

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Doppler with a Service Account API token: the token's own record (which names its kind
// and its workplace) and the projects it can see, never a config or a value. Doppler is
// a secret manager; no route of this table reaches one of its secrets. Built once on
// first use; immutable.
struct DopplerAdapter {
    DopplerAdapter() = delete;

    // dopplerMe, dopplerListProjects.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();

    // The code of the refusal of any token but a service account's.
    static constexpr std::string_view credentialKindCode = "doppler.credential_kind";
    static const std::string& credentialKindMessage();
};

// The rule that tells a service-account token from Doppler's other kinds by the kind its
// record states.
struct DopplerTokenKind {
    DopplerTokenKind() = delete;

    // The folded spellings of a service account: "serviceaccount".
    static const ValueFree::Words& serviceAccountSpellings();
    // Lower-cased (full Unicode mapping), keeping only letters, marks and digits:
    // service_account, Service Account and SERVICE-ACCOUNT all fold to "serviceaccount".
    static std::string fold(std::string_view text);
};

}  // namespace quorvane
