#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "QuorvaneCore/exchange/ExchangeBodySpec.hpp"
#include "QuorvaneCore/exchange/TokenExchangeReader.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Microsoft Azure through an Entra app registration's client id and secret, which are
// exchanged at the tenant's token endpoint and never sent on: the tenant's organization
// object from Microsoft Graph, read with the short-lived token. Both routes carry the
// connection's tenant in their path. Built once on first use; immutable.
struct AzureAdapter {
    AzureAdapter() = delete;

    // client_id, scope (the Graph default scope), client_secret, grant_type, in that order.
    static const ExchangeBodySpec& tokenBody();
    // Bearer, a JWT, exactly the Graph default scope.
    static const TokenExchangeSpec& tokenReply();
    // azureToken, azureOrganization.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();

    // What the organization reader keeps.
    struct Organization {
        std::optional<std::string> id;
        std::optional<std::string> displayName;
        std::size_t verifiedDomains = 0;

        friend bool operator==(const Organization&, const Organization&) = default;
    };

    // The reader of Graph's organization reply: one object, never a collection (a
    // top-level "value", not even with one member). The id and display name pass the
    // value-free rules or are nothing; the verified domains are counted, never read, and
    // more than 25 refuse the reply. With an expected tenant, an id that differs from it
    // (ignoring letter case) refuses the reply. Refusals are providerResultInvalid.
    struct GraphOrganizationReader {
        GraphOrganizationReader() = delete;

        static constexpr std::size_t maximumVerifiedDomains = 25;

        static Organization read(platform::ByteView body, const VaultSecret& credential,
                                 const std::optional<std::string>& tenant);
    };
};

// The adapter's fixed values and its reader, for other code and the tests.
struct AzureProbe {
    AzureProbe() = delete;

    static const std::string& tokenURLTemplate();
    static const std::string& graphScope();
    static const ExchangeBodySpec& tokenBody() { return AzureAdapter::tokenBody(); }
    static const TokenExchangeSpec& tokenReply() { return AzureAdapter::tokenReply(); }
    // Id, display name and verified-domain count.
    static std::tuple<std::optional<std::string>, std::optional<std::string>, std::size_t>
    readOrganization(platform::ByteView body, const VaultSecret& credential,
                     const std::optional<std::string>& tenant);
};

}  // namespace quorvane
