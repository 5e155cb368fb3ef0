#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/JSONLibrary.hpp"
#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// GitHub with a fine-grained personal access token: the user behind it, its rate limit
// and the repositories it can see, on GitHub's hosted API. The Actions secret operations
// are the engine's GitHub mutations; only their catalog rows join this entry.
//
// Every member is built once, on first use, and never changes; any thread may read it.
struct GitHubAdapter {
    GitHubAdapter() = delete;

    // "Accept" and the pinned "X-GitHub-Api-Version", on every route.
    static const AdapterSupport::Headers& staticHeaders();
    // githubUser, githubRateLimit, githubListRepositories.
    static const AdapterSupport::Routes& routes();
    // "public", "private", "internal".
    static const ValueFree::Words& visibilities();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();

    // A login: an identifier of at most 39 bytes made only of letters, digits and
    // hyphens, in which no secret field of the credential occurs; otherwise nothing.
    static std::optional<std::string> login(const nlohmann::json* value,
                                            const VaultSecret& credential);
    // A JSON integer of 0 or more; nothing for a boolean, a negative or fractional
    // number, a text or nothing.
    static std::optional<std::uint64_t> count(const nlohmann::json* value);
};

}  // namespace quorvane
