#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Supabase's management API with a personal access token: the organizations it sees, the
// single one of which is the principal (no route names the caller), and the projects
// with their refs and status. Built once on first use; immutable.
struct SupabaseAdapter {
    SupabaseAdapter() = delete;

    // supabaseListOrganizations, supabaseListProjects.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();

    // The 14 documented project statuses, "ACTIVE_HEALTHY" to "UPGRADING".
    static const ValueFree::Words& projectStatuses();
};

}  // namespace quorvane
