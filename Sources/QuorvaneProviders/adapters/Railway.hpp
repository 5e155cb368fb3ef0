#pragma once

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Railway's GraphQL API with an account token: the account behind it and its projects,
// each a fixed query document without variables. Railway reports failures, refused
// tokens included, inside a 200 reply, so each reply is read for its errors first. Built
// once on first use; immutable.
struct RailwayAdapter {
    RailwayAdapter() = delete;

    // railwayMe, railwayListProjects.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();

    // The GraphQL error codes Railway documents, with what each one means here.
    static const ValueFree::DocumentedFailures& documentedFailures();
};

}  // namespace quorvane
