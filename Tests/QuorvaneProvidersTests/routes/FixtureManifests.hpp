#pragma once

#include <map>
#include <stdexcept>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/exchange/ExchangeBodySpec.hpp"
#include "QuorvaneCore/exchange/TokenExchangeReader.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneCore/secrets/CredentialClass.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"
#include "QuorvaneProviders/routes/ProviderRouteSpec.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"

// Small manifests standing in for the provider catalog's: one provider for each way a
// route can carry its credential and body. Hosts end in ".test" and the regions are
// invented; only the shapes matter.
namespace quorvane::fixtures {

inline URL url(std::string_view text) {
    std::optional<URL> parsed = URL::parse(text);
    if (!parsed) {
        throw std::invalid_argument("fixture URL does not parse");
    }
    return *parsed;
}

inline VaultSecret secret(std::string_view text) {
    return VaultSecret(platform::asBytes(text));
}

inline SecretPayload payload(std::string_view text) {
    return SecretPayload(platform::asBytes(text));
}

// A GUID the tenant directory documents.
inline const std::string kTenant = "72f988bf-86f1-41af-91ab-2d7cd011db47";

// A plain route: bearer token, GET, no body.
inline ProviderRouteSpec bearerGet(Provider provider, std::string_view address) {
    return ProviderRouteSpec{
        .provider = provider,
        .url = url(address),
        .credentialHeader = ProviderCredentialHeader::bearer(),
        .credentialSource = CredentialSource::storedField(CompositeCredentialField::token),
    };
}

// A projection that accepts any reply and names its byte count.
inline ProviderOperationSpec countingOperation(TableRoute route, std::string summary) {
    return {route, std::move(summary),
            [](platform::ByteView body, const VaultSecret&) {
                return std::map<std::string, std::string>{{"count", std::to_string(body.size())}};
            }};
}

// A projection that refuses every reply.
inline ProviderOperationSpec refusingOperation(TableRoute route, std::string summary) {
    return {route, std::move(summary),
            [](platform::ByteView, const VaultSecret&) -> std::map<std::string, std::string> {
                throw QuorvaneError::providerResultInvalid();
            }};
}

inline ProviderAdapterManifest::PrincipalReader noPrincipal() {
    return [](const FixedHTTPResponse&, const VaultSecret&) { return ProviderPrincipal{}; };
}

inline ExchangeBodySpec clientCredentialsBody() {
    return ExchangeBodySpec{
        .fields = {ExchangeBodyField::credentialField("client_id", CompositeCredentialField::identifier),
                   ExchangeBodyField::literal("scope", "https://management.azure.test/.default"),
                   ExchangeBodyField::credentialField("client_secret", CompositeCredentialField::secret),
                   ExchangeBodyField::literal("grant_type", "client_credentials")},
        .assertion = std::nullopt,
    };
}

inline std::vector<ProviderAdapterManifest> manifests() {
    std::vector<ProviderAdapterManifest> all;

    // Doppler: a fixed token; its verify route also performs no listed operation.
    all.push_back(ProviderAdapterManifest{
        .provider = Provider::doppler,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::dopplerMe,
        .principal = noPrincipal(),
        .operations = {{Operation::dopplerListProjects,
                        countingOperation(TableRoute::dopplerListProjects, "Doppler projects listed.")}},
        .statusOverrides = {{404, QuorvaneError::permissionMissing()}},
        .routes = {{TableRoute::dopplerListProjects,
                    bearerGet(Provider::doppler, "https://api.doppler.test/v3/projects")},
                   {TableRoute::dopplerMe, bearerGet(Provider::doppler, "https://api.doppler.test/v3/me")}},
        .regionRoutes = {},
    });

    // Render: two invented regions; one operation on the verify route, one elsewhere.
    all.push_back(ProviderAdapterManifest{
        .provider = Provider::render,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::renderListOwners,
        .principal = noPrincipal(),
        .operations = {{Operation::renderListServices,
                        countingOperation(TableRoute::renderListServices, "Render services listed.")},
                       {Operation::renderListProjects,
                        countingOperation(TableRoute::renderListOwners, "Render owners listed.")}},
        .statusOverrides = {},
        .routes = {{TableRoute::renderListOwners,
                    bearerGet(Provider::render, "https://api.render.test/v1/owners")},
                   {TableRoute::renderListProjects,
                    bearerGet(Provider::render, "https://api-eu.render.test/v1/owners")},
                   {TableRoute::renderListServices,
                    bearerGet(Provider::render, "https://api.render.test/v1/services")}},
        .regionRoutes = {{"us", TableRoute::renderListOwners}, {"eu", TableRoute::renderListProjects}},
    });

    // GitHub: static headers and a projected reply header.
    ProviderRouteSpec githubUser = bearerGet(Provider::github, "https://api.github.test/user");
    githubUser.staticHeaders = {{"Accept", "application/vnd.github+json"},
                                {"X-GitHub-Api-Version", "2026-03-10"}};
    githubUser.projectedResponseHeader = "x-oauth-scopes";
    all.push_back(ProviderAdapterManifest{
        .provider = Provider::github,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::githubUser,
        .principal = noPrincipal(),
        .operations = {{Operation::githubRateLimit,
                        countingOperation(TableRoute::githubUser, "GitHub user read.")},
                       {Operation::githubListRepositories,
                        refusingOperation(TableRoute::githubUser, "GitHub repositories listed.")}},
        .statusOverrides = {},
        .routes = {{TableRoute::githubUser, githubUser}},
        .regionRoutes = {},
    });

    // Railway: a read-only GraphQL document.
    ProviderRouteSpec railwayMe = bearerGet(Provider::railway, "https://backboard.railway.test/graphql/v2");
    railwayMe.readOnlyDocument = "query { me { id name } }";
    all.push_back(ProviderAdapterManifest{
        .provider = Provider::railway,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::railwayMe,
        .principal = noPrincipal(),
        .operations = {},
        .statusOverrides = {},
        .routes = {{TableRoute::railwayMe, railwayMe}},
        .regionRoutes = {},
    });

    // Twilio: Basic of the identifier and secret fields.
    all.push_back(ProviderAdapterManifest{
        .provider = Provider::twilio,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::twilioListAccounts,
        .principal = noPrincipal(),
        .operations = {},
        .statusOverrides = {},
        .routes = {{TableRoute::twilioListAccounts,
                    ProviderRouteSpec{
                        .provider = Provider::twilio,
                        .url = url("https://api.twilio.test/2010-04-01/Accounts.json"),
                        .credentialHeader = ProviderCredentialHeader::basicComposite(),
                        .credentialSource = CredentialSource::storedField(CompositeCredentialField::secret),
                    }}},
        .regionRoutes = {},
    });

    // Mailgun: Basic of a literal user name and the token.
    all.push_back(ProviderAdapterManifest{
        .provider = Provider::mailgun,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::mailgunListDomains,
        .principal = noPrincipal(),
        .operations = {},
        .statusOverrides = {},
        .routes = {{TableRoute::mailgunListDomains,
                    ProviderRouteSpec{
                        .provider = Provider::mailgun,
                        .url = url("https://api.mailgun.test/v4/domains"),
                        .credentialHeader = ProviderCredentialHeader::basic("api"),
                        .credentialSource = CredentialSource::storedField(CompositeCredentialField::token),
                    }}},
        .regionRoutes = {},
    });

    // Postmark: the bare token in a header of its own, beside a static header that a
    // careless row named like the credential header.
    all.push_back(ProviderAdapterManifest{
        .provider = Provider::postmark,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::postmarkServer,
        .principal = noPrincipal(),
        .operations = {},
        .statusOverrides = {},
        .routes = {{TableRoute::postmarkServer,
                    ProviderRouteSpec{
                        .provider = Provider::postmark,
                        .url = url("https://api.postmarkapp.test/server"),
                        .credentialHeader = ProviderCredentialHeader::bare("X-Postmark-Server-Token"),
                        .staticHeaders = {{"Accept", "application/json"},
                                          {"x-postmark-server-token", "placeholder"}},
                        .credentialSource = CredentialSource::storedField(CompositeCredentialField::token),
                    }}},
        .regionRoutes = {},
    });

    // AWS: a signed POST with a literal body.
    all.push_back(ProviderAdapterManifest{
        .provider = Provider::aws,
        .credentialClass = CredentialClass::signedRequest(RequestSigningScheme::sigV4),
        .verifyRoute = TableRoute::awsGetCallerIdentity,
        .principal = noPrincipal(),
        .operations = {{Operation::awsGetCallerIdentity,
                        countingOperation(TableRoute::awsGetCallerIdentity, "AWS caller identity read.")}},
        .statusOverrides = {},
        .routes = {{TableRoute::awsGetCallerIdentity,
                    ProviderRouteSpec{
                        .provider = Provider::aws,
                        .url = url("https://sts.amazonaws.test/"),
                        .credentialHeader = ProviderCredentialHeader::nowhere(),
                        .literalBody = "Action=GetCallerIdentity&Version=2011-06-15",
                        .contentType = "application/x-www-form-urlencoded; charset=utf-8",
                        .credentialSource = CredentialSource::computedSignature(),
                        .signedHeaders = {SignedRequestHeader::contentType, SignedRequestHeader::host,
                                          SignedRequestHeader::xAmzDate},
                        .signingScope = SigV4Scope{"us-east-1", "sts"},
                    }}},
        .regionRoutes = {},
    });

    // Azure: a client-credentials exchange at a tenant's token endpoint, then the API
    // with the exchanged token.
    const std::string tokenTemplate = "https://login.microsoftonline.test/{tenantID}/oauth2/v2.0/token";
    all.push_back(ProviderAdapterManifest{
        .provider = Provider::azure,
        .credentialClass = CredentialClass::tokenExchange(TokenExchangeGrant::clientCredentials),
        .verifyRoute = TableRoute::azureOrganization,
        .principal = noPrincipal(),
        .operations = {{Operation::azureGetOrganization,
                        countingOperation(TableRoute::azureOrganization, "Azure organization read.")}},
        .statusOverrides = {},
        .routes = {{TableRoute::azureToken,
                    ProviderRouteSpec{
                        .provider = Provider::azure,
                        .url = *ProviderRouteSpec::templateURL(tokenTemplate),
                        .credentialHeader = ProviderCredentialHeader::nowhere(),
                        .contentType = "application/x-www-form-urlencoded",
                        .credentialSource = CredentialSource::none(),
                        .exchangeBody = clientCredentialsBody(),
                        .urlTemplate = tokenTemplate,
                        .variable = ProviderURLVariable::tenantID,
                        .tokenReply = TokenExchangeSpec{"Bearer", TokenExchangeAlphabet::jsonWebToken(),
                                                        {"https://management.azure.test/.default"}},
                    }},
                   {TableRoute::azureOrganization,
                    ProviderRouteSpec{
                        .provider = Provider::azure,
                        .url = url("https://management.azure.test/tenants"),
                        .credentialHeader = ProviderCredentialHeader::bearer(),
                        .credentialSource = CredentialSource::exchangedToken(),
                        .tokenRoute = TableRoute::azureToken,
                    }}},
        .regionRoutes = {},
    });

    return all;
}

inline const ProviderRouteTable& table() {
    static const ProviderRouteTable built(manifests());
    return built;
}

}  // namespace quorvane::fixtures
