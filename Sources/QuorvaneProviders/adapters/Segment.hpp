#pragma once

#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/JSONLibrary.hpp"
#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Segment's Public API with a workspace token: the one workspace the token belongs to,
// on the host of the region the connection chose (US without one). Built once on first
// use; immutable.
struct SegmentAdapter {
    SegmentAdapter() = delete;

    // segmentGetWorkspace, segmentGetWorkspaceEU.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();

    // The "workspace" object under the "data" object of the reply; any other shape is
    // refused with providerResultInvalid.
    static nlohmann::json workspace(platform::ByteView body);
};

}  // namespace quorvane
