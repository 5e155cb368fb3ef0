#pragma once

#include <vector>

namespace quorvane {

// Defined with the catalog's types (QuorvaneProviders/catalog/ServiceCatalog.hpp).
struct CatalogOperation;

// What is specific to Cloudflare's hard-wired operations beside their routes. Here: how the
// catalog presents them. Cloudflare has no adapter, so its catalog entry takes these rows.
struct CloudflareMutations {
    CloudflareMutations() = delete;

    // The eight rows in their fixed order: the DNS record list, create, update and delete,
    // the Worker script list, the Worker secret name list, the Worker secret delivery and the
    // token verification. Whether a row changes anything, its trust class and whether it
    // starts allowed follow the operation's fixed class. Built once; defined with the
    // catalog (catalog/CloudflareMutations.cpp).
    static const std::vector<CatalogOperation>& catalogOperations();
};

}  // namespace quorvane
