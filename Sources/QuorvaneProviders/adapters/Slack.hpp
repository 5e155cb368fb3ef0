#pragma once

#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/JSONLibrary.hpp"
#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Slack with a bot (or user) token holding team:read: the workspace the token belongs to,
// read with team.info, which is both the verification and the one operation. Slack
// reports refusals inside an HTTP 200 reply, so every reply passes `payload` first.
// Built once on first use; immutable.
struct SlackAdapter {
    SlackAdapter() = delete;

    // slackTeamInfo.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();

    // The 16 documented error codes of a refused reply and what each means.
    static const ValueFree::DocumentedFailures& documentedFailures();

    // The reply's top-level object when its "ok" is true. "ok" false throws the documented
    // failure of its "error" code, and an undocumented or missing code, a missing or
    // non-boolean "ok" or a reply that is no object throws providerResultInvalid.
    static nlohmann::json payload(platform::ByteView body);
};

}  // namespace quorvane
