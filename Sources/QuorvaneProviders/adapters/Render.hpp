#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Render's REST API with a personal key: the workspaces it reaches and the first page of
// its projects and services, every collection row wrapped in an envelope. Built once on
// first use; immutable.
struct RenderAdapter {
    RenderAdapter() = delete;

    // renderListOwners, renderListProjects, renderListServices.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();

    // The service types Render documents.
    static const ValueFree::Words& serviceTypes();
};

}  // namespace quorvane
