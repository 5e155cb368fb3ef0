/*
 * Supplies the provider manifests and the two ways to answer them: a local TLS server behind the
 * production transport, or a script called in process. manifests() builds one entry for each
 * credential and routing shape, and table() turns them into a single shared route table.
 * ProviderServer joins that table to a server, transport, token cache and manual clock; a test
 * queues replies, calls an adapter, then reads the recorded requests. The small string helpers
 * take those raw requests apart, and outcomeOf turns exceptions into values that can be compared.
 */
#pragma once

// Provider manifests written for the adapter tests, on the providers' real host names,
// and a harness that sends through the production transport to the local TLS server:
// every host's connection goes to the server, which trusts the test's own authority.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/exchange/TokenExchangeCache.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvaneProviders/adapters/QuorvaneProviderAdapters.hpp"
#include "QuorvaneProviders/adapters/TableDrivenProviderAdapter.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"
#include "QuorvaneProviders/transport/URLSessionFixedTransport.hpp"
#include "QuorvaneProvidersTests/routes/FixtureManifests.hpp"
#include "Support/TLSTestServer.hpp"

namespace quorvane::adaptertest {

using fixtures::secret;
using fixtures::url;
using testing::ScriptedReply;

// The same constant goes into the token request body and into the route's expected scopes, so the
// two cannot drift apart. A test's token reply has to name it as well.
inline const std::string kAzureScope = "https://management.azure.com/.default";
inline const std::string kGoogleScope = "https://www.googleapis.com/auth/cloud-platform";

// An access token of the JWT alphabet, as a token endpoint would return it.
inline std::string accessToken(char fill = 'A') {
    // Only the middle segment depends on fill, so accessToken('A') and accessToken('B') are two
    // distinct tokens of equal length and shape. That lets a test tell which of two tokens a
    // request carried.
    return "eyJ0eXAiOiJKV1QifQ." + std::string(60, fill) + ".c2lnbmF0dXJl";
}

inline std::string tokenReply(const std::string& token, const std::string& scope) {
    // The values are spliced in without JSON escaping, so neither may contain a quotation mark, a
    // backslash or a control character.
    return R"({"access_token":")" + token +
           R"(","token_type":"Bearer","expires_in":3600,"scope":")" + scope + R"("})";
}

inline ScriptedReply json(int status, std::string body, ScriptedReply::Headers headers = {}) {
    // Appended after the caller's headers and not merged with them; a Content-Type passed in would
    // stay beside this one.
    headers.emplace_back("Content-Type", "application/json");
    return ScriptedReply::http(status, std::move(headers), std::move(body));
}

// The principal a verification reply names under "login", value-free.
inline ProviderAdapterManifest::PrincipalReader loginPrincipal() {
    return [](const FixedHTTPResponse& reply, const VaultSecret& credential) {
        // Kept in a local so that the parsed document is still alive while both lookups into it
        // are used.
        const nlohmann::json object = ValueFree::object(reply.body);
        return ProviderPrincipal{
            ValueFree::identifier(ValueFree::find(object, "login"), 128, credential),
            ValueFree::displayText(ValueFree::find(object, "name"), 96, credential)};
    };
}

// Mixes literals with fields read from the stored credential. The identifier and secret named here
// are the two that clientCredential puts in its envelope, so a credential of another shape does
// not fit this body.
inline ExchangeBodySpec clientCredentials(const std::string& scope) {
    return ExchangeBodySpec{
        .fields = {ExchangeBodyField::credentialField("client_id",
                                                      CompositeCredentialField::identifier),
                   ExchangeBodyField::literal("scope", scope),
                   ExchangeBodyField::credentialField("client_secret",
                                                      CompositeCredentialField::secret),
                   ExchangeBodyField::literal("grant_type", "client_credentials")},
        .assertion = std::nullopt,
    };
}

// The order of the entries carries no meaning, since lookups go by provider. Each route an
// operation, a region or a tokenRoute names must also appear in the same manifest's routes.
inline std::vector<ProviderAdapterManifest> manifests() {
    using fixtures::bearerGet;
    using fixtures::countingOperation;
    using fixtures::refusingOperation;
    std::vector<ProviderAdapterManifest> all;

    // A fixed token; its verify route performs no operation it lists; 404 means a scope.
    all.push_back(ProviderAdapterManifest{
        .provider = Provider::doppler,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::dopplerMe,
        .principal = loginPrincipal(),
        .operations = {{Operation::dopplerListProjects,
                        {TableRoute::dopplerListProjects, "Doppler projects listed.",
                         [](platform::ByteView body, const VaultSecret& credential) {
                             // The reply is an object whose "projects" member holds the rows; each
                             // row is read through its "id" and "name".
                             const auto rows = ValueFree::rows(ValueFree::object(body), "projects");
                             return ValueFree::list(rows, credential, "id", "name", "projects",
                                                    "names");
                         }}}},
        .statusOverrides = {{404, QuorvaneError::permissionMissing()}},
        .routes = {{TableRoute::dopplerListProjects,
                    bearerGet(Provider::doppler, "https://api.doppler.com/v3/projects")},
                   {TableRoute::dopplerMe,
                    bearerGet(Provider::doppler, "https://api.doppler.com/v3/me")}},
        .regionRoutes = {},
    });

    // Two regions; the one listed operation runs on the verify route, the other route is
    // the verify route's European variant.
    all.push_back(ProviderAdapterManifest{
        .provider = Provider::render,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::renderListOwners,
        .principal = fixtures::noPrincipal(),
        .operations = {{Operation::renderListServices,
                        countingOperation(TableRoute::renderListOwners, "Render owners listed.")}},
        .statusOverrides = {},
        .routes = {{TableRoute::renderListOwners,
                    bearerGet(Provider::render, "https://api.render.com/v1/owners")},
                   {TableRoute::renderListProjects,
                    bearerGet(Provider::render, "https://eu.api.render.com/v1/owners")}},
        .regionRoutes = {{"us", TableRoute::renderListOwners},
                         {"eu", TableRoute::renderListProjects}},
    });

    // The rate-limit read of the broker's own fixtures, with GitHub's fixed headers; one
    // operation whose projection refuses every reply.
    ProviderRouteSpec rateLimit = bearerGet(Provider::github, "https://api.github.com/rate_limit");
    // Set on a named spec because bearerGet returns a finished one without these headers. Both
    // operations below use this route, so one and the same reply can be projected by the first and
    // refused by the second.
    rateLimit.staticHeaders = {{"Accept", "application/vnd.github+json"},
                               {"X-GitHub-Api-Version", "2026-03-10"}};
    all.push_back(ProviderAdapterManifest{
        .provider = Provider::github,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::githubRateLimit,
        .principal = fixtures::noPrincipal(),
        .operations =
            {{Operation::githubRateLimit,
              {TableRoute::githubRateLimit, "GitHub rate limit read.",
               [](platform::ByteView body, const VaultSecret&) {
                   const nlohmann::json object = ValueFree::object(body);
                   // Null when the reply has no "rate" member, hence the test before the nested
                   // lookup.
                   const auto* rate = ValueFree::find(object, "rate");
                   auto remaining = ValueFree::integerIdentifier(
                       rate ? ValueFree::find(*rate, "remaining") : nullptr);
                   // The projection holds its one field even when no integer could be read; the
                   // text is then "unknown".
                   return ValueFree::Projection{{"remaining", remaining.value_or("unknown")}};
               }}},
             {Operation::githubListRepositories,
              refusingOperation(TableRoute::githubRateLimit, "GitHub repositories listed.")}},
        .statusOverrides = {},
        .routes = {{TableRoute::githubRateLimit, rateLimit}},
        .regionRoutes = {},
    });

    // A signed POST.
    all.push_back(ProviderAdapterManifest{
        .provider = Provider::aws,
        .credentialClass = CredentialClass::signedRequest(RequestSigningScheme::sigV4),
        .verifyRoute = TableRoute::awsGetCallerIdentity,
        .principal = fixtures::noPrincipal(),
        .operations = {{Operation::awsGetCallerIdentity,
                        countingOperation(TableRoute::awsGetCallerIdentity,
                                          "AWS caller identity read.")}},
        .statusOverrides = {},
        .routes = {{TableRoute::awsGetCallerIdentity,
                    ProviderRouteSpec{
                        .provider = Provider::aws,
                        .url = url("https://sts.amazonaws.com/"),
                        .credentialHeader = ProviderCredentialHeader::nowhere(),
                        .literalBody = "Action=GetCallerIdentity&Version=2011-06-15",
                        .contentType = "application/x-www-form-urlencoded; charset=utf-8",
                        .credentialSource = CredentialSource::computedSignature(),
                        .signedHeaders = {SignedRequestHeader::contentType,
                                          SignedRequestHeader::host, SignedRequestHeader::xAmzDate},
                        .signingScope = SigV4Scope{"us-east-1", "sts"},
                    }}},
        .regionRoutes = {},
    });

    // A client-credentials exchange at a tenant's token endpoint; a 401 there means a
    // missing consent.
    const std::string azureTokenTemplate =
        "https://login.microsoftonline.com/{tenantID}/oauth2/v2.0/token";
    // The organization route names azureToken as its tokenRoute, so a call without a cached token
    // sends two requests: first the form to the token endpoint, then the GET with the token as
    // bearer. One template string feeds both url and urlTemplate, which keeps them in agreement.
    // The override covers the whole manifest and so changes what a 401 means for this provider.
    all.push_back(ProviderAdapterManifest{
        .provider = Provider::azure,
        .credentialClass = CredentialClass::tokenExchange(TokenExchangeGrant::clientCredentials),
        .verifyRoute = TableRoute::azureOrganization,
        .principal = fixtures::noPrincipal(),
        .operations = {{Operation::azureGetOrganization,
                        countingOperation(TableRoute::azureOrganization,
                                          "Azure organization read.")}},
        .statusOverrides = {{401, QuorvaneError::permissionMissing()}},
        .routes = {{TableRoute::azureToken,
                    ProviderRouteSpec{
                        .provider = Provider::azure,
                        .url = *ProviderRouteSpec::templateURL(azureTokenTemplate),
                        .credentialHeader = ProviderCredentialHeader::nowhere(),
                        .contentType = "application/x-www-form-urlencoded",
                        .credentialSource = CredentialSource::none(),
                        .exchangeBody = clientCredentials(kAzureScope),
                        .urlTemplate = azureTokenTemplate,
                        .variable = ProviderURLVariable::tenantID,
                        .tokenReply =
                            TokenExchangeSpec{
                                "Bearer", TokenExchangeAlphabet::jsonWebToken(), {kAzureScope}},
                    }},
                   {TableRoute::azureOrganization,
                    ProviderRouteSpec{
                        .provider = Provider::azure,
                        .url = url("https://management.azure.com/tenants"),
                        .credentialHeader = ProviderCredentialHeader::bearer(),
                        .credentialSource = CredentialSource::exchangedToken(),
                        .tokenRoute = TableRoute::azureToken,
                    }}},
        .regionRoutes = {},
    });

    // An exchange at one fixed token endpoint (the shape alone matters here).
    all.push_back(ProviderAdapterManifest{
        .provider = Provider::googleCloud,
        .credentialClass = CredentialClass::tokenExchange(TokenExchangeGrant::clientCredentials),
        .verifyRoute = TableRoute::googleCloudProjects,
        .principal = fixtures::noPrincipal(),
        .operations = {{Operation::googleCloudListProjects,
                        countingOperation(TableRoute::googleCloudProjects,
                                          "Google Cloud projects listed.")}},
        .statusOverrides = {},
        .routes = {{TableRoute::googleCloudToken,
                    ProviderRouteSpec{
                        .provider = Provider::googleCloud,
                        .url = url("https://oauth2.googleapis.com/token"),
                        .credentialHeader = ProviderCredentialHeader::nowhere(),
                        .contentType = "application/x-www-form-urlencoded",
                        .credentialSource = CredentialSource::none(),
                        .exchangeBody = clientCredentials(kGoogleScope),
                        .tokenReply = TokenExchangeSpec{"Bearer",
                                                        TokenExchangeAlphabet::googleAccessToken(),
                                                        {kGoogleScope}},
                    }},
                   {TableRoute::googleCloudProjects,
                    ProviderRouteSpec{
                        .provider = Provider::googleCloud,
                        .url = url("https://cloudresourcemanager.googleapis.com/v1/projects"),
                        .credentialHeader = ProviderCredentialHeader::bearer(),
                        .credentialSource = CredentialSource::exchangedToken(),
                        .tokenRoute = TableRoute::googleCloudToken,
                    }}},
        .regionRoutes = {},
    });
    return all;
}

// Built once, on first use, and alive until the program ends. Initialization of a local static is
// thread-safe, and an inline function has one such static in the whole program, so references and
// pointers to the table stay valid across test files.
inline const ProviderRouteTable& table() {
    static const ProviderRouteTable built(manifests());
    return built;
}

// Valid only for a provider that manifests() lists, because the lookup's result is dereferenced
// without a test.
inline const ProviderAdapterManifest& manifest(Provider provider) {
    return *table().manifest(provider);
}

// A client identifier and secret as one stored credential.
inline VaultSecret clientCredential(std::string_view id, std::string_view clientSecret) {
    // The fields are tagged by role, and clientCredentials picks them by the same tags, not by
    // position.
    return CompositeCredential::envelope(
        CompositeCredentialKind::clientIDAndSecret,
        {{CompositeCredentialField::identifier, secret(id)},
         {CompositeCredentialField::secret, secret(clientSecret)}});
}

// The connection id is constant while the action number becomes the last group of the approved
// action's id, so two numbers mean two approvals on one connection. Pass a tenant for the Azure
// manifest, whose token URL has a tenantID variable.
inline ProviderConnectionContext context(int action,
                                         std::optional<std::string> tenant = std::nullopt) {
    ProviderConnectionContext made;
    made.connectionID = *UUID::parse("00000000-0000-4000-8000-00000000c0c0");
    // Room for the 36 characters of a UUID and the terminating null.
    char text[37];
    // Pads to twelve digits: 7 gives 000000000007. The number must not be negative, since a minus
    // sign is no hexadecimal digit.
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", action);
    made.approvedActionID = *UUID::parse(text);
    made.tenant = std::move(tenant);
    return made;
}

// Every error a call throws, as the kind and the owner-facing text.
struct Outcome {
    // Set only for a QuorvaneError. With threw true and no kind, the exception was of another type
    // and message holds its what().
    std::optional<QuorvaneError::Kind> kind;
    std::string message;
    bool threw = false;
};

// Runs the action once and discards its return value. Without an exception the outcome keeps its
// defaults: no kind, an empty message and threw false. Something thrown that does not derive from
// std::exception passes through to the caller.
template <class Action>
Outcome outcomeOf(Action&& action) {
    Outcome outcome;
    try {
        action();
    } catch (const QuorvaneError& error) {
        // This handler stands before the general one so that the kind is kept along with the text.
        outcome.threw = true;
        outcome.kind = error.kind();
        outcome.message = error.errorDescription();
    } catch (const std::exception& error) {
        outcome.threw = true;
        outcome.message = error.what();
    }
    return outcome;
}

// The local TLS server standing in for every provider host of the fixtures and of the
// hard-wired routes, the production transport pointed at it with short time-outs, a token
// cache and a manual clock.
class ProviderServer {
  public:
    // Used twice, for the list handed to the TLS server and for the connection overrides. A host
    // added to a manifest must be added here too, or its requests are not redirected to the local
    // server.
    static inline const std::vector<std::string> hosts = {
        "api.openai.com",
        "api.cloudflare.com",
        "api.doppler.com",
        "api.render.com",
        "eu.api.render.com",
        "api.github.com",
        "sts.amazonaws.com",
        "login.microsoftonline.com",
        "management.azure.com",
        "oauth2.googleapis.com",
        "cloudresourcemanager.googleapis.com",
    };

    // Takes the table by reference and keeps its address, so a table passed in must outlive this
    // object; the default, table(), does.
    explicit ProviderServer(const ProviderRouteTable& routes = table())
        : server(authority, hosts),
          clock(std::make_shared<platform::ManualClock>(
              *platform::parseISO8601("2026-09-10T12:00:00Z"))),
          tokenCache(std::make_shared<TokenExchangeCache>()),
          table_(&routes) {
        for (const auto& host : hosts) {
            // The port is known only once the server member exists, which is why the overrides are
            // filled in the body and not in an initializer.
            configuration.connectionOverrides.push_back({host, "127.0.0.1", server.port()});
        }
        configuration.certificateAuthorityFile = authority.certificateFile();
        configuration.requestTimeout = std::chrono::milliseconds(1000);
        configuration.resourceTimeout = std::chrono::milliseconds(1500);
        // Created last, when the overrides, the authority file and the time-outs are all in the
        // configuration. It shares the clock with the adapters, so both see the same time.
        transport =
            std::make_shared<URLSessionFixedTransport>(configuration, settings, *clock, routes);
    }

    // Each call makes a new object over the same transport, cache and clock. A token stored
    // through one is therefore there for the next; a test that needs an empty cache needs a new
    // ProviderServer.
    QuorvaneProviderAdapters adapters() const {
        return QuorvaneProviderAdapters(transport, tokenCache, *table_, *clock);
    }
    // Gives direct access to the table adapter, without QuorvaneProviderAdapters around it. It is
    // handed the objects themselves and not the shared pointers, so keep this server alive while
    // the adapter is in use.
    TableDrivenProviderAdapter tableAdapter() const {
        return TableDrivenProviderAdapter(*transport, *tokenCache, *table_, *clock);
    }

    // Queue replies before the call that consumes them. An exchange with no cached token needs
    // two, the token reply first and the provider's reply second.
    void enqueue(ScriptedReply reply) { server.enqueue(std::move(reply)); }
    std::vector<std::string> requests() const { return server.requests(); }
    // Counted apart from the requests, so a test can check how often a connection was opened as
    // well as what was sent.
    std::size_t connections() const { return server.connectionCount(); }

    // Members are built in the order declared here, whatever the constructor's list says. The
    // server's constructor takes the authority, so authority has to stay above it. Destruction
    // runs backwards, so this object lets go of the transport before the server stops.
    testing::TestCertificateAuthority authority;
    testing::TLSTestServer server;
    platform::BundleSettings settings =
        platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}});
    // Public so that a test can set the time the transport and adapters see without waiting.
    std::shared_ptr<platform::ManualClock> clock;
    std::shared_ptr<TokenExchangeCache> tokenCache;
    FixedTransportConfiguration configuration;
    std::shared_ptr<URLSessionFixedTransport> transport;

  private:
    const ProviderRouteTable* table_;
};

// The request line and the body of one recorded request.
inline std::string requestLine(const std::string& request) {
    // Without a line break find returns npos, and substr then yields the whole text.
    return request.substr(0, request.find("\r\n"));
}
inline std::string requestBody(const std::string& request) {
    // The first blank line ends the headers; the 4 below skips its "\r\n\r\n". With "POST /token
    // HTTP/1.1\r\nHost: h\r\n\r\na=b" the body is "a=b". A request with no blank line gives the
    // same empty string as one with an empty body.
    const auto end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}
inline bool hasHeader(const std::string& request, const std::string& line) {
    // The line breaks on both sides force a whole-line match: "Accept: a" is not found in "Accept:
    // ab", and the request line never matches because no break precedes it. The comparison is
    // exact, including the case of the header name.
    return request.find("\r\n" + line + "\r\n") != std::string::npos;
}

// A transport of the test's own: answers from a script and counts the sends.
class ScriptedTransport final : public FixedHTTPTransport {
  public:
    using Script = std::function<FixedHTTPResponse(const FixedHTTPRequest&)>;
    explicit ScriptedTransport(Script script) : script_(std::move(script)) {}
    FixedHTTPResponse send(const FixedHTTPRequest& request) override {
        {
            std::lock_guard guard(mutex_);
            // Counted before the script runs, so a send whose script throws is counted too.
            ++sends_;
        }
        // Called with the mutex released. The script may therefore read sends() without a
        // deadlock, and parallel sends can overlap inside it, so a script with state of its own
        // must guard that state.
        return script_(request);
    }
    int sends() const {
        std::lock_guard guard(mutex_);
        return sends_;
    }

  private:
    Script script_;
    // Mutable because sends() is const and still has to lock.
    mutable std::mutex mutex_;
    int sends_ = 0;
};

}  // namespace quorvane::adaptertest
