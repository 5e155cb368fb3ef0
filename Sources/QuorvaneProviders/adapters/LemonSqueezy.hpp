#pragma once

#include <utility>

#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Lemon Squeezy with an API key: the stores it can see, which is also its verification;
// one visible store is the principal. Built once on first use; immutable.
struct LemonSqueezyAdapter {
    LemonSqueezyAdapter() = delete;

    // lemonSqueezyListStores.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();

    // The store resources of a reply as flat rows holding at most "id" (the resource's,
    // unchanged) and "name" (its attributes'), with the decoded top-level object. Refused
    // when the reply is not an object, "data" is not an array of objects or any resource
    // has no "attributes" object: nothing else of a resource enters a row.
    static std::pair<ValueFree::Rows, nlohmann::json> storeRows(platform::ByteView body);
};

}  // namespace quorvane
