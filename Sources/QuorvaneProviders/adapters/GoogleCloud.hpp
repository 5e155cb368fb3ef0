#pragma once

#include <string>
#include <string_view>

#include "QuorvaneCore/exchange/ExchangeBodySpec.hpp"
#include "QuorvaneCore/exchange/TokenExchangeReader.hpp"
#include "QuorvaneCore/secrets/JWTAssertion.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Google Cloud through a service account's JSON key, whose private key signs a one-hour
// assertion and is never sent: the assertion is exchanged at Google's token endpoint for
// a short-lived token that lists the projects the account can see. Built once on first
// use; immutable.
struct GoogleCloudAdapter {
    GoogleCloudAdapter() = delete;

    // Google's token endpoint: the one a stored key may name (ServiceAccountKey::tokenURI).
    static const std::string& tokenURL();
    // RS256, addressed to the token endpoint, the read-only cloud-platform scope alone,
    // one hour, signed by the stored key with its key id in the header.
    static const JWTAssertionSpec& assertion();
    // grant_type (the jwt-bearer grant), then assertion.
    static const ExchangeBodySpec& tokenBody();
    // Bearer, Google's token alphabet, exactly the read-only scope.
    static const TokenExchangeSpec& tokenReply();
    // googleCloudToken, googleCloudProjects.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();
};

// The adapter's fixed values and its projection, for other code and the tests.
struct GoogleCloudProbe {
    GoogleCloudProbe() = delete;

    static const std::string& tokenURL() { return GoogleCloudAdapter::tokenURL(); }
    static const std::string& readOnlyScope();
    static const ExchangeBodySpec& tokenBody() { return GoogleCloudAdapter::tokenBody(); }
    static const TokenExchangeSpec& tokenReply() { return GoogleCloudAdapter::tokenReply(); }
    static const JWTAssertionSpec& assertion() { return GoogleCloudAdapter::assertion(); }
    static constexpr std::string_view projectsEnvelopeKey = "projects";
    // The project list's projection.
    static ValueFree::Projection readProjects(platform::ByteView body,
                                              const VaultSecret& credential);
};

}  // namespace quorvane
