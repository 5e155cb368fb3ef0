#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvaneProviders/routes/ApprovedRequest.hpp"
#include "QuorvaneProviders/routes/GitHubMutations.hpp"
#include "QuorvaneProviders/routes/VercelMutations.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvaneProviders/transport/URLSessionFixedTransport.hpp"
#include "QuorvaneProvidersTests/routes/FixtureManifests.hpp"
#include "Support/TLSTestServer.hpp"

namespace quorvane {

void PrintTo(const ApprovedRequest::WireHeader& header, std::ostream* out) {
    *out << header.name << ": " << header.value;
}

namespace approved_request_tests {

using fixtures::kTenant;
using fixtures::payload;
using fixtures::secret;
using testing::errorOf;
using Placement = ApprovedRequest::CredentialPlacement;
using WireHeader = ApprovedRequest::WireHeader;

const std::string kAccount = "01a7362d577a6c3019a474fd6f485823";
const std::string kScript = "edge-worker";
const std::string kTokenID = "ed17574386854bf78a67040be0a770b0";
const std::string kRepository = "octo/hello-world";
const std::string kProject = "prj_fixture1";
const std::string kZone = "023e105f4ecef8ad9ca31a8372d0c353";

const ProviderRouteTable& table() {
    return fixtures::table();
}

std::string sized(std::size_t bytes) {
    return std::string(bytes, 'x');
}

FixedHTTPRequest request(Provider provider, ProviderRoute route, std::string_view url, HTTPMethod method) {
    return FixedHTTPRequest(provider, std::move(route), fixtures::url(url), method, std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt);
}

FixedHTTPRequest withCredential(FixedHTTPRequest base, std::string_view credential = "stored-token") {
    base.credential = secret(credential);
    return base;
}

FixedHTTPRequest withBody(FixedHTTPRequest base, std::string_view body) {
    base.body = payload(body);
    return base;
}

// --- Well-formed requests of every kind of route -------------------------------------------

std::string workerSecretsURL() {
    return "https://api.cloudflare.com/client/v4/accounts/" + kAccount + "/workers/scripts/" + kScript +
           "/secrets";
}

FixedHTTPRequest workerSecretPut() {
    return withBody(withCredential(request(Provider::cloudflare,
                                           ProviderRoute::cloudflareWorkerSecretPut(kAccount, kScript),
                                           workerSecretsURL(), HTTPMethod::put)),
                    R"({"name":"API_KEY","text":"v","type":"secret_text"})");
}

FixedHTTPRequest workerSecretList() {
    return withCredential(request(Provider::cloudflare, ProviderRoute::cloudflareWorkerSecretList(kAccount, kScript),
                                  workerSecretsURL(), HTTPMethod::get));
}

FixedHTTPRequest tokenCreate(std::size_t bodyBytes) {
    return withBody(withCredential(request(Provider::cloudflare, ProviderRoute::cloudflareTokenCreate(),
                                           "https://api.cloudflare.com/client/v4/user/tokens", HTTPMethod::post)),
                    sized(bodyBytes));
}

FixedHTTPRequest githubSecretPut(std::size_t bodyBytes) {
    return withBody(
        withCredential(request(Provider::github,
                               ProviderRoute::mutation(MutationRoute::githubActionsSecret(kRepository, "API_TOKEN"),
                                                       HTTPMethod::put),
                               "https://api.github.com/repos/" + kRepository + "/actions/secrets/API_TOKEN",
                               HTTPMethod::put)),
        sized(bodyBytes));
}

FixedHTTPRequest vercelEnvironment(HTTPMethod method, std::size_t bodyBytes) {
    MutationRoute route = method == HTTPMethod::post
                              ? MutationRoute::vercelProjectEnvironment(kProject)
                              : MutationRoute::vercelProjectEnvironmentVariable(kProject, "env_1");
    std::string url = method == HTTPMethod::post ? "https://api.vercel.com/v10/projects/" + kProject + "/env"
                                                 : "https://api.vercel.com/v9/projects/" + kProject + "/env/env_1";
    return withBody(withCredential(request(Provider::vercel, ProviderRoute::mutation(route, method), url, method)),
                    sized(bodyBytes));
}

FixedHTTPRequest dnsRecordCreate(std::size_t bodyBytes) {
    return withBody(withCredential(request(Provider::cloudflare,
                                           ProviderRoute::mutation(MutationRoute::cloudflareDNSRecords(kZone),
                                                                   HTTPMethod::post),
                                           "https://api.cloudflare.com/client/v4/zones/" + kZone + "/dns_records",
                                           HTTPMethod::post)),
                    sized(bodyBytes));
}

FixedHTTPRequest githubUser() {
    return withCredential(request(Provider::github, ProviderRoute::table(TableRoute::githubUser),
                                  "https://api.github.test/user", HTTPMethod::get));
}

FixedHTTPRequest railwayMe() {
    return withBody(withCredential(request(Provider::railway, ProviderRoute::table(TableRoute::railwayMe),
                                           "https://backboard.railway.test/graphql/v2", HTTPMethod::post)),
                    R"({"query":"query { me { id name } }"})");
}

FixedHTTPRequest awsCallerIdentity() {
    FixedHTTPRequest base = withBody(request(Provider::aws, ProviderRoute::table(TableRoute::awsGetCallerIdentity),
                                             "https://sts.amazonaws.test/", HTTPMethod::post),
                                     "Action=GetCallerIdentity&Version=2011-06-15");
    base.signingKey = secret("access-key-pair");
    return base;
}

FixedHTTPRequest azureToken() {
    return withBody(request(Provider::azure, ProviderRoute::tenantTable(TableRoute::azureToken, kTenant),
                            "https://login.microsoftonline.test/" + kTenant + "/oauth2/v2.0/token", HTTPMethod::post),
                    "client_id=a&scope=b&client_secret=c&grant_type=client_credentials");
}

FixedHTTPRequest azureOrganization() {
    FixedHTTPRequest base = request(Provider::azure, ProviderRoute::table(TableRoute::azureOrganization),
                                    "https://management.azure.test/tenants", HTTPMethod::get);
    base.exchangedToken = secret("exchanged-access-token");
    return base;
}

bool approved(const FixedHTTPRequest& candidate) {
    std::optional<ApprovedRequest> found = ApprovedRequest::derive(candidate, table());
    return found && found->matchesExactly(candidate);
}

// --- Canonical Cloudflare identifiers ------------------------------------------------------

TEST(ApprovedRequest, CanonicalCloudflareIdentifiers) {
    struct Case {
        std::string text;
        bool account, script, token;
    };
    const Case cases[] = {
        {kTokenID, true, true, true},
        {std::string(32, 'a'), true, true, true},
        {std::string(33, 'a'), false, true, false},
        {std::string(31, 'a'), true, true, false},
        {"ED17574386854BF78A67040BE0A770B0", true, true, false},
        {"ed17574386854bf78a67040be0a770bg", true, true, false},
        {"acc-1", false, true, false},
        {"my_worker.v2-x", false, true, false},
        {"a..b", false, false, false},
        {"..", false, false, false},
        {"a.b.c", false, true, false},
        {std::string(128, 's'), false, true, false},
        {std::string(129, 's'), false, false, false},
        {"", false, false, false},
        {"a/b", false, false, false},
        {"a b", false, false, false},
        {"\xC3\xA9", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ApprovedRequest::canonicalAccountID(c.text), c.account) << c.text;
        EXPECT_EQ(ApprovedRequest::canonicalScriptName(c.text), c.script) << c.text;
        EXPECT_EQ(ApprovedRequest::canonicalTokenID(c.text), c.token) << c.text;
    }
}

TEST(ApprovedRequest, DerivesNoTemplateForANonCanonicalCloudflareIdentifier) {
    auto derives = [](ProviderRoute route) {
        return ApprovedRequest::derive(
                   request(Provider::cloudflare, std::move(route), "https://api.cloudflare.com/", HTTPMethod::get),
                   table())
            .has_value();
    };
    EXPECT_TRUE(derives(ProviderRoute::cloudflareWorkerSecretPut(kAccount, std::string(128, 's'))));
    EXPECT_FALSE(derives(ProviderRoute::cloudflareWorkerSecretPut(std::string(33, 'a'), kScript)));
    EXPECT_FALSE(derives(ProviderRoute::cloudflareWorkerSecretPut("acc-1", kScript)));
    EXPECT_FALSE(derives(ProviderRoute::cloudflareWorkerSecretList(kAccount, "edge..worker")));
    EXPECT_FALSE(derives(ProviderRoute::cloudflareWorkerSecretList(kAccount, std::string(129, 's'))));
    EXPECT_FALSE(derives(ProviderRoute::cloudflareWorkerSecretList(kAccount, "")));
    EXPECT_TRUE(derives(ProviderRoute::cloudflareTokenRevoke(kTokenID)));
    EXPECT_FALSE(derives(ProviderRoute::cloudflareTokenRevoke("ED17574386854BF78A67040BE0A770B0")));
    EXPECT_FALSE(derives(ProviderRoute::cloudflareTokenRevoke(kTokenID.substr(1))));
}

// --- Hard-wired templates ------------------------------------------------------------------

TEST(ApprovedRequest, HardWiredTemplatesHaveTheirFixedValues) {
    struct Case {
        ProviderRoute route;
        Provider provider;
        HTTPMethod method;
        std::string url;
        std::optional<std::string> contentType;
    };
    const std::string cf = "https://api.cloudflare.com/client/v4";
    const std::optional<std::string> json = "application/json";
    const Case cases[] = {
        {ProviderRoute::openAIListModels(), Provider::openAI, HTTPMethod::get, "https://api.openai.com/v1/models",
         std::nullopt},
        {ProviderRoute::cloudflareVerifyToken(), Provider::cloudflare, HTTPMethod::get, cf + "/user/tokens/verify",
         std::nullopt},
        {ProviderRoute::cloudflareWorkerSecretPut(kAccount, kScript), Provider::cloudflare, HTTPMethod::put,
         workerSecretsURL(), json},
        {ProviderRoute::cloudflareWorkerSecretList(kAccount, kScript), Provider::cloudflare, HTTPMethod::get,
         workerSecretsURL(), std::nullopt},
        {ProviderRoute::cloudflarePermissionGroups(), Provider::cloudflare, HTTPMethod::get,
         cf + "/user/tokens/permission_groups", std::nullopt},
        {ProviderRoute::cloudflareTokenCreate(), Provider::cloudflare, HTTPMethod::post, cf + "/user/tokens", json},
        {ProviderRoute::cloudflareTokenRevoke(kTokenID), Provider::cloudflare, HTTPMethod::delete_,
         cf + "/user/tokens/" + kTokenID, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<ApprovedRequest> made =
            ApprovedRequest::derive(request(c.provider, c.route, c.url, c.method), table());
        ASSERT_TRUE(made) << c.url;
        EXPECT_EQ(made->route(), c.route);
        EXPECT_EQ(made->provider(), c.provider);
        EXPECT_EQ(made->method(), c.method) << c.url;
        EXPECT_EQ(made->expectedURL().absoluteString(), c.url);
        EXPECT_EQ(made->sentContentType(), c.contentType) << c.url;
        EXPECT_EQ(made->credentialSource(), CredentialSource::storedField(CompositeCredentialField::token));
        EXPECT_EQ(made->credentialHeader(), ProviderCredentialHeader::bearer());
        EXPECT_TRUE(made->staticHeaders().empty());
        EXPECT_FALSE(made->projectedResponseHeader());
        EXPECT_FALSE(made->signingScope());
        EXPECT_FALSE(made->signingScheme());
        EXPECT_TRUE(made->signedHeaders().empty());
        EXPECT_EQ(made->credentialClass(), CredentialClass::fixedToken());
        EXPECT_EQ(made->credentialPlacement(), Placement::header);
    }
}

TEST(ApprovedRequest, TheWorkerSecretRoutesShareOneURLAndDifferByMethod) {
    EXPECT_TRUE(approved(workerSecretPut()));
    EXPECT_TRUE(approved(workerSecretList()));
    FixedHTTPRequest getOnPut = workerSecretPut();
    getOnPut.method = HTTPMethod::get;
    getOnPut.body.reset();
    EXPECT_FALSE(approved(getOnPut));
    FixedHTTPRequest putOnList = withBody(workerSecretList(), "{}");
    putOnList.method = HTTPMethod::put;
    EXPECT_FALSE(approved(putOnList));
}

TEST(ApprovedRequest, TheRevocationRequestMatchesItsTemplate) {
    FixedHTTPRequest revoke = ApprovedRequest::cloudflareTokenRevoke(secret("managing-token"), kTokenID);
    EXPECT_EQ(revoke.provider, Provider::cloudflare);
    EXPECT_EQ(revoke.route, ProviderRoute::cloudflareTokenRevoke(kTokenID));
    EXPECT_EQ(revoke.url.absoluteString(), "https://api.cloudflare.com/client/v4/user/tokens/" + kTokenID);
    EXPECT_EQ(revoke.method, HTTPMethod::delete_);
    EXPECT_FALSE(revoke.hasBody());
    EXPECT_FALSE(revoke.signingKey);
    EXPECT_FALSE(revoke.exchangedToken);
    EXPECT_TRUE(approved(revoke));
    EXPECT_EQ(ApprovedRequest::cloudflareURL(kAccount, kScript).absoluteString(), workerSecretsURL());
}

// --- Near misses ----------------------------------------------------------------------------

// The URL text with `replacement` in place of the first `part`.
std::string replaced(const std::string& text, std::string_view part, std::string_view replacement) {
    std::string result = text;
    std::size_t at = result.find(part);
    if (at == std::string::npos) {
        throw std::logic_error("part not in URL");
    }
    result.replace(at, part.size(), replacement);
    return result;
}

std::string percentEncoded(char c) {
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, "%%%02X", static_cast<unsigned char>(c));
    return buffer;
}

struct NearMiss {
    std::string name;
    std::function<void(FixedHTTPRequest&)> change;
};

// Every way a request can differ from its template in exactly one respect.
std::vector<NearMiss> nearMisses(const FixedHTTPRequest& base) {
    const std::string text = base.url.absoluteString();
    const std::string host = *base.url.host();
    const std::string path = base.url.path();
    auto url = [](std::string changed) {
        return [changed](FixedHTTPRequest& r) { r.url = fixtures::url(changed); };
    };
    std::string upperHost = host;
    upperHost[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upperHost[0])));
    std::vector<NearMiss> misses = {
        {"other host", url(replaced(text, host, "evil.test"))},
        {"host with a suffix", url(replaced(text, host, host + ".evil.test"))},
        {"host in another case", url(replaced(text, host, upperHost))},
        {"explicit default port", url(replaced(text, host, host + ":443"))},
        {"other port", url(replaced(text, host, host + ":8443"))},
        {"user", url(replaced(text, host, "user@" + host))},
        {"user and password", url(replaced(text, host, "user:pw@" + host))},
        {"scheme in capitals", url(replaced(text, "https", "HTTPS"))},
        {"plain http", url(replaced(text, "https", "http"))},
        {"trailing slash", url(text + "/")},
        {"dot segment", url(replaced(text, host + "/", host + "/./"))},
        {"doubled slash", url(replaced(text, host + "/", host + "//"))},
        {"last path character percent-encoded", url(text.substr(0, text.size() - 1) + percentEncoded(text.back()))},
        {"empty query", url(text + "?")},
        {"query", url(text + "?a=1")},
        {"empty fragment", url(text + "#")},
        {"fragment", url(text + "#f")},
        {"other provider", [](FixedHTTPRequest& r) {
             r.provider = r.provider == Provider::doppler ? Provider::render : Provider::doppler;
         }},
    };
    if (path.size() > 1) {
        std::string upperPath = path;
        for (char& c : upperPath) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (upperPath != path) {
            misses.push_back({"path in another case", url(replaced(text, path, upperPath))});
        }
        misses.push_back({"path one segment short", url(replaced(text, path, path.substr(0, path.rfind('/') + 1)))});
    }
    for (HTTPMethod method : allHTTPMethods) {
        if (method != base.method) {
            misses.push_back({"method " + rawValue(method), [method](FixedHTTPRequest& r) { r.method = method; }});
        }
    }
    // Every secret field: the one the template needs taken away or emptied, any other
    // one added.
    struct Field {
        const char* name;
        std::optional<VaultSecret> FixedHTTPRequest::*member;
    };
    const Field fields[] = {{"credential", &FixedHTTPRequest::credential},
                            {"signing key", &FixedHTTPRequest::signingKey},
                            {"exchanged token", &FixedHTTPRequest::exchangedToken}};
    for (const Field& field : fields) {
        auto member = field.member;
        if ((base.*member).has_value()) {
            misses.push_back({std::string("no ") + field.name, [member](FixedHTTPRequest& r) { (r.*member).reset(); }});
            misses.push_back({std::string("empty ") + field.name,
                              [member](FixedHTTPRequest& r) { r.*member = VaultSecret(platform::ByteView{}); }});
        } else {
            misses.push_back({std::string("extra ") + field.name,
                              [member](FixedHTTPRequest& r) { r.*member = secret("another-secret"); }});
        }
    }
    // The body: taken away, emptied, given where there is none, or grown by one byte.
    if (base.body) {
        std::string body = base.body->withBytes([](platform::ByteView bytes) { return platform::toString(bytes); });
        misses.push_back({"no body", [](FixedHTTPRequest& r) { r.body.reset(); }});
        misses.push_back({"empty body", [](FixedHTTPRequest& r) { r.body = payload(""); }});
        misses.push_back({"body past every limit", [body](FixedHTTPRequest& r) {
                              r.body = payload(body + sized(VercelMutations::environmentBodyCapacity()));
                          }});
    } else {
        misses.push_back({"empty body", [](FixedHTTPRequest& r) { r.body = payload(""); }});
        misses.push_back({"a body", [](FixedHTTPRequest& r) { r.body = payload("{}"); }});
    }
    return misses;
}

TEST(ApprovedRequest, EveryRequestThatDiffersFromItsTemplateInOneRespectIsRefused) {
    struct Base {
        const char* name;
        FixedHTTPRequest request;
    };
    const Base bases[] = {
        {"Worker secret put", workerSecretPut()},
        {"Worker secret list", workerSecretList()},
        {"token revocation", ApprovedRequest::cloudflareTokenRevoke(secret("managing-token"), kTokenID)},
        {"GitHub secret write", githubSecretPut(100)},
        {"Vercel variable update", vercelEnvironment(HTTPMethod::patch, 100)},
        {"table route with static headers", githubUser()},
        {"table route with a document body", railwayMe()},
        {"signed table route", awsCallerIdentity()},
        {"tenant token route", azureToken()},
        {"exchanged-token route", azureOrganization()},
    };
    // The same misses through the real transport: a local server answers for every host
    // of the bases, and it must see no connection at all.
    std::vector<std::string> hosts;
    for (const Base& base : bases) {
        const std::string host = *base.request.url.host();
        if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) {
            hosts.push_back(host);
        }
    }
    const testing::TestCertificateAuthority authority;
    const testing::TLSTestServer server(authority, hosts);
    FixedTransportConfiguration configuration;
    for (const std::string& host : hosts) {
        configuration.connectionOverrides.push_back({host, "127.0.0.1", server.port()});
    }
    configuration.certificateAuthorityFile = authority.certificateFile();
    const auto settings = platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}});
    URLSessionFixedTransport transport(configuration, settings, platform::SystemClock::shared(), table());

    for (const Base& base : bases) {
        SCOPED_TRACE(base.name);
        ASSERT_TRUE(approved(base.request));
        EXPECT_NO_THROW(ApprovedRequest::approve(base.request, table()));
        for (const NearMiss& miss : nearMisses(base.request)) {
            FixedHTTPRequest changed = base.request;
            miss.change(changed);
            EXPECT_FALSE(approved(changed)) << miss.name;
            EXPECT_EQ(errorOf([&] { ApprovedRequest::approve(changed, table()); }), ApprovedRequest::mismatch())
                << miss.name;
            EXPECT_EQ(errorOf([&] { transport.send(changed); }), ApprovedRequest::mismatch()) << miss.name;
        }
    }
    EXPECT_EQ(server.connectionCount(), 0u);
}

// A table-route template refers to its spec inside the table, so a template can only
// be derived from a table that outlives the call.
template <class Table>
concept DerivesFrom = requires(const FixedHTTPRequest& candidate, Table&& routes) {
    ApprovedRequest::derive(candidate, std::forward<Table>(routes));
    ApprovedRequest::approve(candidate, std::forward<Table>(routes));
};
static_assert(DerivesFrom<const ProviderRouteTable&>);
static_assert(!DerivesFrom<ProviderRouteTable>);

TEST(ApprovedRequest, TheMismatchIsTheOneTransportRefusal) {
    EXPECT_EQ(ApprovedRequest::mismatch(),
              QuorvaneError::transport("Provider request does not match an approved operation template."));
}

TEST(ApprovedRequest, ABodyWithDifferentContentIsRefusedOnTableRoutesOnly) {
    FixedHTTPRequest document = railwayMe();
    document.body = payload(R"({"query":"query { me { id name } }" })");
    EXPECT_FALSE(approved(document));
    FixedHTTPRequest signedBody = awsCallerIdentity();
    signedBody.body = payload("Action=GetCallerIdentity&Version=2011-06-16");
    EXPECT_FALSE(approved(signedBody));
    FixedHTTPRequest exchange = azureToken();
    exchange.body = payload("client_id=a&scope=b&grant_type=client_credentials&client_secret=c");
    EXPECT_FALSE(approved(exchange));
    // The content of hard-wired and write bodies is their builders' business; only size counts.
    FixedHTTPRequest put = workerSecretPut();
    put.body = payload("anything at all");
    EXPECT_TRUE(approved(put));
}

// --- Body limits ------------------------------------------------------------------------------

TEST(ApprovedRequest, BodiesOfHardWiredAndWriteRoutesAreBoundedByMethod) {
    struct Case {
        const char* name;
        FixedHTTPRequest request;
        bool admitted;
    };
    const std::size_t vercel = VercelMutations::environmentBodyCapacity();
    const std::size_t github = GitHubMutations::putBodyCapacity();
    FixedHTTPRequest putAtLimit = workerSecretPut();
    putAtLimit.body = payload(sized(6144));
    FixedHTTPRequest putOverLimit = workerSecretPut();
    putOverLimit.body = payload(sized(6145));
    const Case cases[] = {
        {"post of 1 byte", tokenCreate(1), true},
        {"post of 4,096 bytes", tokenCreate(4096), true},
        {"post of 4,097 bytes", tokenCreate(4097), false},
        {"post of 0 bytes", tokenCreate(0), false},
        {"put of 6,144 bytes", putAtLimit, true},
        {"put of 6,145 bytes", putOverLimit, false},
        {"write post of 4,096 bytes", dnsRecordCreate(4096), true},
        {"write post of 4,097 bytes", dnsRecordCreate(4097), false},
        {"Vercel post at capacity", vercelEnvironment(HTTPMethod::post, vercel), true},
        {"Vercel post over capacity", vercelEnvironment(HTTPMethod::post, vercel + 1), false},
        {"Vercel patch at capacity", vercelEnvironment(HTTPMethod::patch, vercel), true},
        {"Vercel patch over capacity", vercelEnvironment(HTTPMethod::patch, vercel + 1), false},
        {"GitHub put at capacity", githubSecretPut(github), true},
        {"GitHub put over capacity", githubSecretPut(github + 1), false},
        {"GitHub put of 0 bytes", githubSecretPut(0), false},
        {"get with an empty body", withBody(workerSecretList(), ""), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(approved(c.request), c.admitted) << c.name;
    }
}

// --- Secrets ----------------------------------------------------------------------------------

TEST(ApprovedRequest, AZeroByteSecretCountsAsNone) {
    FixedHTTPRequest empty = workerSecretList();
    empty.credential = VaultSecret(platform::ByteView{});
    EXPECT_FALSE(approved(empty));
    // Beside the secret a route needs, an empty one is no second secret.
    FixedHTTPRequest extra = workerSecretList();
    extra.signingKey = VaultSecret(platform::ByteView{});
    extra.exchangedToken = VaultSecret(platform::ByteView{});
    EXPECT_TRUE(approved(extra));
    FixedHTTPRequest token = azureToken();
    token.credential = VaultSecret(platform::ByteView{});
    EXPECT_TRUE(approved(token));
}

// A copy of the fixtures with one manifest changed.
ProviderRouteTable changedTable(Provider provider, const std::function<void(ProviderAdapterManifest&)>& change) {
    std::vector<ProviderAdapterManifest> all = fixtures::manifests();
    for (ProviderAdapterManifest& manifest : all) {
        if (manifest.provider == provider) {
            change(manifest);
        }
    }
    return ProviderRouteTable(std::move(all));
}

TEST(ApprovedRequest, ASignedRouteNeedsASigningClass) {
    // The route table already refuses a signed route under a token-exchange class; under a
    // fixed-token class it builds, and the match refuses.
    FixedHTTPRequest signedRequest = awsCallerIdentity();
    ProviderRouteTable fixed = changedTable(
        Provider::aws, [](ProviderAdapterManifest& m) { m.credentialClass = CredentialClass::fixedToken(); });
    std::optional<ApprovedRequest> made = ApprovedRequest::derive(signedRequest, fixed);
    ASSERT_TRUE(made);
    EXPECT_FALSE(made->signingScheme());
    EXPECT_FALSE(made->matchesExactly(signedRequest));
    EXPECT_EQ(errorOf([&] { made->signingKey(signedRequest); }), ApprovedRequest::mismatch());

    // A scheme this build cannot sign with still matches, but yields no signing key.
    ProviderRouteTable oci = changedTable(Provider::aws, [](ProviderAdapterManifest& m) {
        m.credentialClass = CredentialClass::signedRequest(RequestSigningScheme::ociRequestSignature);
    });
    ApprovedRequest ociTemplate = ApprovedRequest::approve(signedRequest, oci);
    EXPECT_EQ(errorOf([&] { ociTemplate.signingKey(signedRequest); }), ApprovedRequest::mismatch());
}

TEST(ApprovedRequest, AnExchangedTokenNeedsATokenExchangeClass) {
    ProviderRouteTable other = changedTable(
        Provider::azure, [](ProviderAdapterManifest& m) { m.credentialClass = CredentialClass::fixedToken(); });
    EXPECT_FALSE(ApprovedRequest::derive(azureOrganization(), other)->matchesExactly(azureOrganization()));
    // With no credential class that needs none, a route placing nothing cannot match either.
    EXPECT_FALSE(ApprovedRequest::derive(azureToken(), other)->matchesExactly(azureToken()));
}

// --- Table and write route derivation ----------------------------------------------------------

TEST(ApprovedRequest, ATemplatedRouteIsAdmittedOnlyWithAFillingTenant) {
    FixedHTTPRequest plain = azureToken();
    plain.route = ProviderRoute::table(TableRoute::azureToken);
    EXPECT_FALSE(ApprovedRequest::derive(plain, table()));

    FixedHTTPRequest common = azureToken();
    common.route = ProviderRoute::tenantTable(TableRoute::azureToken, "common");
    common.url = fixtures::url("https://login.microsoftonline.test/common/oauth2/v2.0/token");
    EXPECT_FALSE(ApprovedRequest::derive(common, table()));

    std::optional<ApprovedRequest> tenant = ApprovedRequest::derive(azureToken(), table());
    ASSERT_TRUE(tenant);
    EXPECT_EQ(tenant->expectedURL().absoluteString(),
              "https://login.microsoftonline.test/" + kTenant + "/oauth2/v2.0/token");

    // Another documented tenant than the URL's is another template.
    FixedHTTPRequest otherTenant = azureToken();
    otherTenant.route = ProviderRoute::tenantTable(TableRoute::azureToken, "00000000-0000-0000-0000-000000000000");
    EXPECT_FALSE(approved(otherTenant));

    // An untemplated route takes no tenant.
    FixedHTTPRequest tenanted = githubUser();
    tenanted.route = ProviderRoute::tenantTable(TableRoute::githubUser, kTenant);
    EXPECT_FALSE(ApprovedRequest::derive(tenanted, table()));
}

TEST(ApprovedRequest, ARouteWithoutSpecDerivesNoTemplate) {
    FixedHTTPRequest unknown = withCredential(request(
        Provider::anthropic, ProviderRoute::table(TableRoute::anthropicListModels), "https://api.anthropic.test/v1/models",
        HTTPMethod::get));
    EXPECT_FALSE(ApprovedRequest::derive(unknown, table()));
    // Without a table the shared one is consulted: its GitHub route is the adapter's, on
    // GitHub's own host, which the fixture request's host does not match.
    const std::optional<ApprovedRequest> shared = ApprovedRequest::derive(githubUser());
    ASSERT_TRUE(shared);
    EXPECT_FALSE(shared->matchesExactly(githubUser()));
}

TEST(ApprovedRequest, AWriteRouteAdmitsOnlyItsSpecsMethods) {
    FixedHTTPRequest del = githubSecretPut(0);
    del.route = ProviderRoute::mutation(MutationRoute::githubActionsSecret(kRepository, "API_TOKEN"), HTTPMethod::delete_);
    del.method = HTTPMethod::delete_;
    del.body.reset();
    EXPECT_FALSE(ApprovedRequest::derive(del, table()));

    FixedHTTPRequest get = githubSecretPut(0);
    get.route = ProviderRoute::mutation(MutationRoute::githubActionsSecret(kRepository, "API_TOKEN"), HTTPMethod::get);
    get.method = HTTPMethod::get;
    get.body.reset();
    std::optional<ApprovedRequest> made = ApprovedRequest::derive(get, table());
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->matchesExactly(get));
    EXPECT_FALSE(made->sentContentType());
    EXPECT_EQ(made->staticHeaders().at("X-GitHub-Api-Version"), "2026-03-10");
    EXPECT_EQ(made->credentialClass(), CredentialClass::fixedToken());

    FixedHTTPRequest nonCanonical = githubSecretPut(10);
    nonCanonical.route = ProviderRoute::mutation(MutationRoute::githubActionsSecret(kRepository, "api_token"),
                                                 HTTPMethod::put);
    EXPECT_FALSE(ApprovedRequest::derive(nonCanonical, table()));

    std::optional<ApprovedRequest> vercel = ApprovedRequest::derive(vercelEnvironment(HTTPMethod::patch, 10), table());
    ASSERT_TRUE(vercel);
    EXPECT_EQ(vercel->sentContentType(), "application/json");
}

TEST(ApprovedRequest, TableTemplatesCarryTheirSpecsProperties) {
    ApprovedRequest github = ApprovedRequest::approve(githubUser(), table());
    EXPECT_EQ(github.projectedResponseHeader(), "x-oauth-scopes");
    EXPECT_EQ(github.credentialPlacement(), Placement::header);
    EXPECT_FALSE(github.sentContentType());

    ApprovedRequest aws = ApprovedRequest::approve(awsCallerIdentity(), table());
    EXPECT_EQ(aws.signingScheme(), RequestSigningScheme::sigV4);
    EXPECT_EQ(aws.signingScope(), (SigV4Scope{"us-east-1", "sts"}));
    EXPECT_EQ(aws.signedHeaders(), (std::set<SignedRequestHeader>{SignedRequestHeader::contentType,
                                                                  SignedRequestHeader::host,
                                                                  SignedRequestHeader::xAmzDate}));
    EXPECT_EQ(aws.sentContentType(), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(aws.credentialPlacement(), Placement::signature);
    EXPECT_EQ(aws.signingKey(awsCallerIdentity()).byteCount(), std::string("access-key-pair").size());

    ApprovedRequest token = ApprovedRequest::approve(azureToken(), table());
    EXPECT_EQ(token.credentialPlacement(), Placement::none);
    EXPECT_EQ(token.credentialClass(), CredentialClass::tokenExchange(TokenExchangeGrant::clientCredentials));
    EXPECT_FALSE(token.signingScheme());
    EXPECT_EQ(errorOf([&] { token.withCredentialHeader(azureToken(), [](auto, auto) {}); }),
              ApprovedRequest::mismatch());
    EXPECT_EQ(errorOf([&] { token.signingKey(azureToken()); }), ApprovedRequest::mismatch());
}

// A template URL with a part no request may carry can never be matched, so nothing on it
// is ever sent.
TEST(ApprovedRequest, ATemplateURLWithAForbiddenPartIsNeverMatched) {
    for (const char* address : {"https://api.doppler.test/v3/me?x=1", "https://api.doppler.test:8443/v3/me",
                                "https://u@api.doppler.test/v3/me", "https://api.doppler.test/v3/me#f"}) {
        ProviderRouteTable other = changedTable(Provider::doppler, [&](ProviderAdapterManifest& m) {
            m.routes.at(TableRoute::dopplerMe).url = fixtures::url(address);
        });
        FixedHTTPRequest exact =
            withCredential(request(Provider::doppler, ProviderRoute::table(TableRoute::dopplerMe), address, HTTPMethod::get));
        std::optional<ApprovedRequest> made = ApprovedRequest::derive(exact, other);
        ASSERT_TRUE(made) << address;
        EXPECT_FALSE(made->matchesExactly(exact)) << address;
    }
}

// --- Wire headers -------------------------------------------------------------------------------

TEST(ApprovedRequest, FixedHeadersAreTheAgentThenTheStaticHeadersThenTheContentType) {
    const WireHeader agent{"User-Agent", ApprovedRequest::productAgent()};
    EXPECT_EQ(ApprovedRequest::approve(workerSecretPut(), table()).fixedHeaders(),
              (std::vector<WireHeader>{agent, {"Content-Type", "application/json"}}));
    EXPECT_EQ(ApprovedRequest::approve(workerSecretList(), table()).fixedHeaders(),
              std::vector<WireHeader>{agent});
    EXPECT_EQ(ApprovedRequest::approve(githubUser(), table()).fixedHeaders(),
              (std::vector<WireHeader>{agent,
                                       {"Accept", "application/vnd.github+json"},
                                       {"X-GitHub-Api-Version", "2026-03-10"}}));
    EXPECT_EQ(ApprovedRequest::approve(githubSecretPut(10), table()).fixedHeaders(),
              (std::vector<WireHeader>{agent,
                                       {"Accept", "application/vnd.github+json"},
                                       {"X-GitHub-Api-Version", "2026-03-10"},
                                       {"Content-Type", "application/json"}}));

    // A static header named like the content type, in another case, is replaced by it in
    // its place (the map orders upper-case letters first).
    ProviderRouteTable other = changedTable(Provider::railway, [](ProviderAdapterManifest& m) {
        m.routes.at(TableRoute::railwayMe).staticHeaders = {{"content-TYPE", "text/plain"}, {"X-Client", "q"}};
    });
    EXPECT_EQ(ApprovedRequest::approve(railwayMe(), other).fixedHeaders(),
              (std::vector<WireHeader>{agent, {"X-Client", "q"}, {"Content-Type", "application/json"}}));

    // A route that names its own agent, in any case, sends that one alone, in its place.
    ProviderRouteTable ownAgent = changedTable(Provider::railway, [](ProviderAdapterManifest& m) {
        m.routes.at(TableRoute::railwayMe).staticHeaders = {{"X-Client", "q"}, {"user-AGENT", "Bot/1"}};
    });
    EXPECT_EQ(ApprovedRequest::approve(railwayMe(), ownAgent).fixedHeaders(),
              (std::vector<WireHeader>{{"X-Client", "q"}, {"user-AGENT", "Bot/1"},
                                       {"Content-Type", "application/json"}}));
}

TEST(ApprovedRequest, TheProductAgentCarriesTheBundleVersionAndNothingElse) {
    const auto agentFor = [](nlohmann::json version) {
        return ApprovedRequest::productAgent(
            platform::BundleSettings::fromJSON({{"CFBundleShortVersionString", version}}));
    };
    EXPECT_EQ(agentFor("0.1.0"), "Quorvane/0.1.0");
    EXPECT_EQ(agentFor("2.10.3-beta.1+7"), "Quorvane/2.10.3-beta.1+7");
    EXPECT_EQ(agentFor(std::string(32, '9')), "Quorvane/" + std::string(32, '9'));
    for (const nlohmann::json& version :
         {nlohmann::json(""), nlohmann::json(std::string(33, '9')), nlohmann::json("1.0\r\nX: y"),
          nlohmann::json("1.0 (Linux)"), nlohmann::json("1/0"), nlohmann::json(1), nlohmann::json()}) {
        EXPECT_EQ(agentFor(version), "Quorvane") << version.dump();
    }
    EXPECT_EQ(ApprovedRequest::productAgent(platform::BundleSettings::empty()), "Quorvane");
    // The program's own settings, written by the build beside the test.
    EXPECT_EQ(ApprovedRequest::productAgent(),
              ApprovedRequest::productAgent(platform::BundleSettings::main()));
    EXPECT_EQ(ApprovedRequest::productAgent(), std::string("Quorvane/") + QUORVANE_PROJECT_VERSION);
}

struct PlacedHeader {
    std::string name;
    std::string value;
    friend bool operator==(const PlacedHeader&, const PlacedHeader&) = default;
};

PlacedHeader placed(const ApprovedRequest& approvedTemplate, const FixedHTTPRequest& candidate) {
    PlacedHeader header;
    approvedTemplate.withCredentialHeader(candidate, [&](std::string_view name, std::string_view value) {
        header = {std::string(name), std::string(value)};
    });
    return header;
}

std::string basic(std::string_view user, std::string_view password) {
    return "Basic " + platform::crypto::base64Encode(platform::asBytes(std::string(user) + ":" + std::string(password)));
}

VaultSecret identifierAndSecret(std::string_view identifier, std::string_view password) {
    return CompositeCredential::envelope(CompositeCredentialKind::identifierAndSecret,
                                         {{CompositeCredentialField::identifier, secret(identifier)},
                                          {CompositeCredentialField::secret, secret(password)}});
}

TEST(ApprovedRequest, TheCredentialHeaderIsComposedAsTheTemplateSays) {
    EXPECT_EQ(placed(ApprovedRequest::approve(workerSecretList(), table()), workerSecretList()),
              (PlacedHeader{"Authorization", "Bearer stored-token"}));

    FixedHTTPRequest mailgun = withCredential(request(Provider::mailgun, ProviderRoute::table(TableRoute::mailgunListDomains),
                                                      "https://api.mailgun.test/v4/domains", HTTPMethod::get),
                                              "key-123");
    EXPECT_EQ(placed(ApprovedRequest::approve(mailgun, table()), mailgun),
              (PlacedHeader{"Authorization", basic("api", "key-123")}));

    FixedHTTPRequest twilio = request(Provider::twilio, ProviderRoute::table(TableRoute::twilioListAccounts),
                                      "https://api.twilio.test/2010-04-01/Accounts.json", HTTPMethod::get);
    twilio.credential = identifierAndSecret("AC123", "auth-secret");
    EXPECT_EQ(placed(ApprovedRequest::approve(twilio, table()), twilio),
              (PlacedHeader{"Authorization", basic("AC123", "auth-secret")}));

    FixedHTTPRequest postmark = withCredential(request(Provider::postmark, ProviderRoute::table(TableRoute::postmarkServer),
                                                       "https://api.postmarkapp.test/server", HTTPMethod::get),
                                               "server-token");
    EXPECT_EQ(placed(ApprovedRequest::approve(postmark, table()), postmark),
              (PlacedHeader{"X-Postmark-Server-Token", "server-token"}));

    // The exchanged token travels, never the stored credential.
    EXPECT_EQ(placed(ApprovedRequest::approve(azureOrganization(), table()), azureOrganization()),
              (PlacedHeader{"Authorization", "Bearer exchanged-access-token"}));
}

TEST(ApprovedRequest, AStoredFieldOfAMultiFieldCredentialTravelsAlone) {
    ProviderRouteTable other = changedTable(Provider::doppler, [](ProviderAdapterManifest& m) {
        m.routes.at(TableRoute::dopplerMe).credentialSource =
            CredentialSource::storedField(CompositeCredentialField::secret);
    });
    FixedHTTPRequest me = request(Provider::doppler, ProviderRoute::table(TableRoute::dopplerMe),
                                  "https://api.doppler.test/v3/me", HTTPMethod::get);
    me.credential = identifierAndSecret("client-id", "client-secret");
    EXPECT_EQ(placed(ApprovedRequest::approve(me, other), me), (PlacedHeader{"Authorization", "Bearer client-secret"}));
    // A single value holds the token field only.
    me.credential = secret("plain-token");
    EXPECT_EQ(errorOf([&] { placed(ApprovedRequest::approve(me, other), me); }).kind(),
              QuorvaneError::Kind::invalidInput);
}

TEST(ApprovedRequest, TheCredentialsOwnRefusalsPassUnchanged) {
    FixedHTTPRequest lineFeed = withCredential(workerSecretList(), "stored\ntoken");
    ApprovedRequest list = ApprovedRequest::approve(lineFeed, table());
    bool called = false;
    QuorvaneError error = errorOf([&] { list.withCredentialHeader(lineFeed, [&](auto, auto) { called = true; }); });
    EXPECT_EQ(error, QuorvaneError::invalidInput(
                         "The saved credential contains a control character, so it cannot be sent as a header. "
                         "Re-copy it without a line break or a tab."));
    EXPECT_FALSE(called);

    ProviderRouteTable other = changedTable(Provider::mailgun, [](ProviderAdapterManifest& m) {
        m.routes.at(TableRoute::mailgunListDomains).credentialHeader = ProviderCredentialHeader::basic("a:b");
    });
    FixedHTTPRequest mailgun = withCredential(request(Provider::mailgun, ProviderRoute::table(TableRoute::mailgunListDomains),
                                                      "https://api.mailgun.test/v4/domains", HTTPMethod::get));
    EXPECT_EQ(errorOf([&] { placed(ApprovedRequest::approve(mailgun, other), mailgun); }),
              QuorvaneError::invalidInput("A basic-auth username must be a short ASCII token."));

    // A missing secret at placing is the mismatch, however the request got there.
    FixedHTTPRequest missing = workerSecretList();
    missing.credential.reset();
    EXPECT_EQ(errorOf([&] { placed(list, missing); }), ApprovedRequest::mismatch());
}

}  // namespace approved_request_tests
}  // namespace quorvane
