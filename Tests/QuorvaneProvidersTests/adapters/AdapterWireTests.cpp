// Each adapter family's verification sent through the production transport and the shared
// route table to the local TLS server, which answers for the providers' real host names:
// the bytes the server receives are exactly the compiled request.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/exchange/ServiceAccountKey.hpp"
#include "QuorvaneCore/exchange/TokenExchangeCache.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneCoreTests/exchange/ServiceAccountFixture.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvaneProviders/adapters/QuorvaneProviderAdapters.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"
#include "QuorvaneProviders/signing/SigV4Signer.hpp"
#include "QuorvaneProviders/transport/URLSessionFixedTransport.hpp"
#include "QuorvaneProvidersTests/adapters/AdapterWireFixture.hpp"
#include "Support/TLSTestServer.hpp"

namespace quorvane {
namespace adapter_wire_tests {

using adaptertest::AdapterWire;
using adaptertest::expectWire;
using adaptertest::get;
using adaptertest::secret;
using testing::requestHead;

TEST(AdapterWire, SecretManagerAndHostingVerificationsSendExactlyTheirRoute) {
    expectWire({
        {Provider::doppler, "dp.sa.wire-canary-0123456789", std::nullopt,
         R"({"type":"service_account","workplace":{"slug":"acme","name":"Acme"}})",
         get("/v3/me", "api.doppler.com",
             "Accept: application/json\r\nAuthorization: Bearer dp.sa.wire-canary-0123456789\r\n"),
         "acme"},
        {Provider::digitalOcean, "dop_v1_wirecanary0123456789", std::nullopt,
         R"({"account":{"uuid":"b6fc","name":"Sammy"}})",
         get("/v2/account", "api.digitalocean.com",
             "Authorization: Bearer dop_v1_wirecanary0123456789\r\n"),
         "b6fc"},
    });
}

TEST(AdapterWire, AutomationVerificationsSendExactlyTheirRoute) {
    expectWire({
        // The connection's zone picks the host.
        {Provider::make, "make-wire-canary-0123456789", "us2",
         R"({"organizations":[{"id":42,"name":"Acme"}]})",
         get("/api/v2/organizations", "us2.make.com",
             "Authorization: Token make-wire-canary-0123456789\r\n"),
         "42"},
        {Provider::make, "make-wire-canary-0123456789", std::nullopt,
         R"({"organizations":[{"id":42,"name":"Acme"}]})",
         get("/api/v2/organizations", "eu1.make.com",
             "Authorization: Token make-wire-canary-0123456789\r\n"),
         "42"},
        {Provider::apify, "apify_api_wirecanary0123456789", std::nullopt,
         R"({"data":{"id":"HG7ML7M8z78YcAPEB","username":"paper-moon"}})",
         get("/v2/users/me", "api.apify.com",
             "Authorization: Bearer apify_api_wirecanary0123456789\r\n"),
         "HG7ML7M8z78YcAPEB"},
    });
}

TEST(AdapterWire, SourceHostingVerificationsSendExactlyTheirRoute) {
    expectWire({
        {Provider::github, "github_pat_wirecanary0123456789", std::nullopt,
         R"({"id":12,"login":"octo-cat"})",
         get("/user", "api.github.com",
             "Accept: application/vnd.github+json\r\nX-GitHub-Api-Version: 2026-03-10\r\n"
             "Authorization: Bearer github_pat_wirecanary0123456789\r\n"),
         "12"},
        {Provider::gitlab, "glpat-wirecanary0123456789", std::nullopt,
         R"({"id":1234,"username":"ops"})",
         get("/api/v4/user", "gitlab.com", "PRIVATE-TOKEN: glpat-wirecanary0123456789\r\n"),
         "1234"},
        {Provider::bitbucket, "ATATT3wirecanary0123456789", std::nullopt,
         R"({"values":[{"workspace":{"slug":"acme"}}]})",
         get("/2.0/user/workspaces", "api.bitbucket.org",
             "Accept: application/json\r\nAuthorization: Bearer ATATT3wirecanary0123456789\r\n"),
         "acme"},
    });
}

// GitHub refuses a request that names no agent with 403, which would read as a token
// without permission; the stand-in answers as GitHub does, and the verification passes it.
TEST(AdapterWire, TheGitHubVerificationNamesTheAgentGitHubRequires) {
    AdapterWire wire;
    wire.answer(testing::refusingRequestsWithoutUserAgent(testing::ScriptedReply::http(
        200, {{"Content-Type", "application/json"}}, R"({"id":12,"login":"octo-cat"})")));
    const platform::HTTPSOutcome bare = wire.bareGet("https://api.github.com/user");
    ASSERT_TRUE(bare.reply) << bare.description;
    EXPECT_EQ(bare.reply->status, 403);
    wire.settle();

    const ConnectionVerification verification =
        wire.verify(Provider::github, secret("github_pat_wirecanary0123456789"));
    EXPECT_EQ(verification.principalID, "12");
    const auto requests = wire.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(testing::namesUserAgent(requests[0]));
    EXPECT_TRUE(requests[1].starts_with(requestHead("GET", "/user", "api.github.com")))
        << requests[1];
}

TEST(AdapterWire, PaymentVerificationsSendExactlyTheirRoute) {
    expectWire({
        {Provider::stripe, "rk_live_wirecanary0123456789", std::nullopt,
         R"({"object":"balance","livemode":true,"available":[],"pending":[]})",
         get("/v1/balance", "api.stripe.com",
             "Authorization: Bearer rk_live_wirecanary0123456789\r\n"),
         std::nullopt},
        {Provider::paddle, "pdl_live_apikey_wirecanary0123456789", std::nullopt, R"({"data":[]})",
         get("/event-types", "api.paddle.com",
             "Authorization: Bearer pdl_live_apikey_wirecanary0123456789\r\n"),
         std::nullopt},
        // Lemon Squeezy requires its content type on a request without a body as well.
        {Provider::lemonSqueezy, "lemon-wirecanary0123456789", std::nullopt,
         R"({"meta":{"page":{"total":1}},"data":[{"id":"1","attributes":{"name":"Shop"}}]})",
         get("/v1/stores", "api.lemonsqueezy.com",
             "Accept: application/vnd.api+json\r\nContent-Type: application/vnd.api+json\r\n"
             "Authorization: Bearer lemon-wirecanary0123456789\r\n"),
         "1"},
    });
}

TEST(AdapterWire, AuthProviderVerificationsSendExactlyTheirRoute) {
    expectWire({
        {Provider::clerk, "sk_live_wirecanary0123456789", std::nullopt, R"({"id":"ins_2abc"})",
         get("/v1/instance", "api.clerk.com",
             "Authorization: Bearer sk_live_wirecanary0123456789\r\n"),
         "ins_2abc"},
        {Provider::workos, "sk_test_wirecanary0123456789", std::nullopt, R"({"data":[]})",
         get("/organizations", "api.workos.com",
             "Authorization: Bearer sk_test_wirecanary0123456789\r\n"),
         std::nullopt},
    });
}

TEST(AdapterWire, TheAWSVerificationSendsTheSignatureAndNeverTheKey) {
    AdapterWire wire;
    const std::string secretKey = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
    const VaultSecret keyPair = CompositeCredential::envelope(
        CompositeCredentialKind::accessKeyPair,
        {{CompositeCredentialField::identifier, secret("AKIAIOSFODNN7EXAMPLE")},
         {CompositeCredentialField::secret, secret(secretKey)}});
    wire.reply(
        "<GetCallerIdentityResponse><GetCallerIdentityResult><Arn>arn:aws:iam::123456789012:"
        "user/q</Arn><UserId>AIDA1</UserId><Account>123456789012</Account>"
        "</GetCallerIdentityResult></GetCallerIdentityResponse>");
    const ConnectionVerification verification = wire.verify(Provider::aws, keyPair);
    EXPECT_EQ(verification.principalID, "123456789012");

    const std::string body = "Action=GetCallerIdentity&Version=2011-06-15";
    const std::string contentType = "application/x-www-form-urlencoded";
    const auto expected =
        SigV4Signer::authorization(HTTPMethod::post, *URL::parse("https://sts.amazonaws.com/"),
                                   platform::asBytes(body), contentType,
                                   {SignedRequestHeader::contentType, SignedRequestHeader::host,
                                    SignedRequestHeader::xAmzDate},
                                   SigV4Scope{"us-east-1", "sts"}, wire.now(), keyPair);
    EXPECT_TRUE(expected.authorization.starts_with(
        "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20260910/us-east-1/sts/aws4_request, "
        "SignedHeaders=content-type;host;x-amz-date, Signature="));
    const auto requests = wire.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              requestHead("POST", "/", "sts.amazonaws.com") + "Content-Type: " + contentType +
                  "\r\nX-Amz-Date: 20260910T120000Z\r\nAuthorization: " + expected.authorization +
                  "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(requests[0].find(secretKey), std::string::npos);
}

TEST(AdapterWire, TheAzureVerificationExchangesAtTheTenantAndReadsGraphWithTheToken) {
    AdapterWire wire;
    const std::string tenant = "72f988bf-86f1-41af-91ab-2d7cd011db47";
    const std::string clientSecret = "Qx8~client.secret-wire-0123456789ABCDEF";
    const std::string token = "eyJ0eXAiOiJKV1QifQ." + std::string(60, 'W') + ".c2ln";
    const VaultSecret client = CompositeCredential::envelope(
        CompositeCredentialKind::clientIDAndSecret,
        {{CompositeCredentialField::identifier, secret("11111111-2222-3333-4444-555555555555")},
         {CompositeCredentialField::secret, secret(clientSecret)}});
    wire.reply(
        R"({"token_type":"Bearer","expires_in":3599,"ext_expires_in":3599,"access_token":")" +
        token + "\"}");
    wire.reply(R"({"id":")" + tenant + R"(","displayName":"Contoso"})");
    const ConnectionVerification verification =
        wire.verify(Provider::azure, client, std::nullopt, tenant);
    EXPECT_EQ(verification.principalID, tenant);
    EXPECT_EQ(verification.principalLabel, "Contoso");

    const std::string form =
        "client_id=11111111-2222-3333-4444-555555555555&scope=https%3A%2F%2Fgraph.microsoft.com%2F."
        "default&client_secret=Qx8~client.secret-wire-0123456789ABCDEF&grant_type=client_"
        "credentials";
    const auto requests = wire.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0],
              requestHead("POST", "/" + tenant + "/oauth2/v2.0/token", "login.microsoftonline.com") +
                  "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                  std::to_string(form.size()) + "\r\n\r\n" + form);
    EXPECT_EQ(requests[1], get("/v1.0/organization/" + tenant, "graph.microsoft.com",
                               "Authorization: Bearer " + token + "\r\n"));
}

// The assertion's header and claims, read back, and its signature checked with the key's
// public half.
void expectAssertion(const std::string& assertion, platform::Date now) {
    const auto firstDot = assertion.find('.');
    const auto secondDot = assertion.find('.', firstDot + 1);
    ASSERT_NE(secondDot, std::string::npos);
    const auto part = [&](std::size_t from, std::size_t to) {
        return platform::toString(
            *platform::crypto::base64URLDecode(assertion.substr(from, to - from)));
    };
    EXPECT_EQ(
        nlohmann::json::parse(part(0, firstDot)),
        (nlohmann::json{{"alg", "RS256"}, {"typ", "JWT"}, {"kid", testing::serviceAccountKeyID}}));
    const auto issuedAt =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    EXPECT_EQ(nlohmann::json::parse(part(firstDot + 1, secondDot)),
              (nlohmann::json{{"iss", testing::serviceAccountEmail},
                              {"scope", "https://www.googleapis.com/auth/cloud-platform.read-only"},
                              {"aud", "https://oauth2.googleapis.com/token"},
                              {"iat", issuedAt},
                              {"exp", issuedAt + 3600}}));
    const auto signature = platform::crypto::base64URLDecode(assertion.substr(secondDot + 1));
    ASSERT_TRUE(signature);
    EXPECT_TRUE(testing::verifyRS256(testing::serviceAccountRSAKey(),
                                     assertion.substr(0, secondDot), *signature));
}

TEST(AdapterWire, TheGoogleCloudVerificationSendsASignedAssertionAndNeverTheKey) {
    AdapterWire wire;
    const VaultSecret key =
        ServiceAccountKey::envelope(platform::asBytes(testing::KeyFile::standard().text()));
    const std::string token = "ya29." + std::string(60, 'g');
    wire.reply(
        R"({"access_token":")" + token +
        R"(","token_type":"Bearer","expires_in":3599,"scope":"https://www.googleapis.com/auth/cloud-platform.read-only"})");
    wire.reply(R"({"projects":[{"projectId":"p-1","name":"One"}]})");
    const ConnectionVerification verification = wire.verify(Provider::googleCloud, key);
    EXPECT_EQ(verification.principalID, std::string(testing::serviceAccountEmail));
    EXPECT_EQ(verification.capabilities, std::set<Operation>{Operation::googleCloudListProjects});

    const auto requests = wire.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string prefix =
        "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=";
    const std::string& exchange = requests[0];
    const auto bodyStart = exchange.find("\r\n\r\n") + 4;
    const std::string body = exchange.substr(bodyStart);
    EXPECT_EQ(exchange.substr(0, bodyStart),
              requestHead("POST", "/token", "oauth2.googleapis.com") +
                  "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n");
    ASSERT_TRUE(body.starts_with(prefix));
    // The assertion's alphabet needs no form encoding, so it travels as signed.
    expectAssertion(body.substr(prefix.size()), wire.now());
    const std::string pem = testing::serviceAccountPEM();
    const std::string keyLine = pem.substr(pem.find('\n') + 1, 64);
    EXPECT_EQ(exchange.find(keyLine), std::string::npos);
    EXPECT_EQ(requests[1], get("/v1/projects", "cloudresourcemanager.googleapis.com",
                               "Authorization: Bearer " + token + "\r\n"));
}

// --- Model vendors, analytics and deployment hosts ---------------------------------------

TEST(AdapterWire, ModelVendorVerificationsSendExactlyTheirRoute) {
    expectWire({
        // Google's own header carries the bare key; no key ever reaches the URL.
        {Provider::googleGemini, "AIzaSyWireCanary0123456789", std::nullopt,
         R"({"models":[{"name":"models/gemini-2.5-pro"}]})",
         get("/v1beta/models", "generativelanguage.googleapis.com",
             "x-goog-api-key: AIzaSyWireCanary0123456789\r\n"),
         std::nullopt},
        {Provider::mistral, "mistral-wire-canary-0123456789", std::nullopt, R"({"data":[]})",
         get("/v1/models", "api.mistral.ai",
             "Authorization: Bearer mistral-wire-canary-0123456789\r\n"),
         std::nullopt},
        {Provider::deepSeek, "sk-wirecanary0123456789", std::nullopt, R"({"data":[]})",
         get("/models", "api.deepseek.com", "Authorization: Bearer sk-wirecanary0123456789\r\n"),
         std::nullopt},
        {Provider::cohere, "co-wire-canary-0123456789", std::nullopt, R"({"models":[]})",
         get("/v1/models", "api.cohere.com", "Authorization: Bearer co-wire-canary-0123456789\r\n"),
         std::nullopt},
        {Provider::xai, "xai-wirecanary0123456789", std::nullopt,
         R"({"team_id":"team-1","name":"Laptop","redacted_api_key":"xai-****6789"})",
         get("/v1/api-key", "api.x.ai", "Authorization: Bearer xai-wirecanary0123456789\r\n"),
         "team-1"},
        {Provider::v0, "v0-wire-canary-0123456789", std::nullopt,
         R"({"object":"list","data":[{"id":"scope_1","object":"scope","name":"Ada"}]})",
         get("/v1/user/scopes", "api.v0.dev",
             "Accept: application/json\r\nAuthorization: Bearer v0-wire-canary-0123456789\r\n"),
         "scope_1"},
    });
}

TEST(AdapterWire, TheAnthropicVerificationReadsTheOrganisationFromItsReplyHeader) {
    AdapterWire wire;
    wire.reply(R"({"data":[{"id":"claude-opus-4"}],"has_more":false})", "Anthropic-Organization-Id",
               "c3a1f0e2-5b7d-4e0a-9f61-2d4c8b9a7e10");
    const ConnectionVerification verification =
        wire.verify(Provider::anthropic, secret("sk-ant-wirecanary0123456789"));
    EXPECT_EQ(verification.principalID, "c3a1f0e2-5b7d-4e0a-9f61-2d4c8b9a7e10");
    EXPECT_EQ(verification.capabilities, std::set<Operation>{Operation::anthropicListModels});
    const auto requests = wire.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], get("/v1/models", "api.anthropic.com",
                               "anthropic-version: 2023-06-01\r\n"
                               "Authorization: Bearer sk-ant-wirecanary0123456789\r\n"));
}

TEST(AdapterWire, AnalyticsVerificationsSendExactlyTheirRoute) {
    const std::string posthog =
        R"({"count":1,"results":[{"id":"o1","name":"Acme","slug":"acme"}]})";
    const std::string segment =
        R"({"data":{"workspace":{"id":"ws1","name":"Acme","slug":"acme"}}})";
    expectWire({
        {Provider::sentry, "sntrys_wirecanary0123456789", std::nullopt,
         R"([{"id":"100","slug":"acme"}])",
         get("/api/0/organizations/", "sentry.io",
             "Authorization: Bearer sntrys_wirecanary0123456789\r\n"),
         "100"},
        // The connection's region picks the host; without one, the US host.
        {Provider::posthog, "phx_wirecanary0123456789", std::nullopt, posthog,
         get("/api/organizations/", "us.posthog.com",
             "Authorization: Bearer phx_wirecanary0123456789\r\n"),
         "o1"},
        {Provider::posthog, "phx_wirecanary0123456789", "eu", posthog,
         get("/api/organizations/", "eu.posthog.com",
             "Authorization: Bearer phx_wirecanary0123456789\r\n"),
         "o1"},
        {Provider::segment, "sgp_wirecanary0123456789", std::nullopt, segment,
         get("/workspaces", "api.segmentapis.com",
             "Authorization: Bearer sgp_wirecanary0123456789\r\n"),
         "ws1"},
        {Provider::segment, "sgp_wirecanary0123456789", "eu", segment,
         get("/workspaces", "eu1.api.segmentapis.com",
             "Authorization: Bearer sgp_wirecanary0123456789\r\n"),
         "ws1"},
    });
}

TEST(AdapterWire, DeploymentHostVerificationsSendExactlyTheirRoute) {
    expectWire({
        {Provider::vercel, "vcp_wirecanary0123456789", std::nullopt,
         R"({"user":{"id":"AEIID","username":"ada","email":"a@x.io"}})",
         get("/v2/user", "api.vercel.com", "Authorization: Bearer vcp_wirecanary0123456789\r\n"),
         "AEIID"},
        {Provider::netlify, "nfp_wirecanary0123456789", std::nullopt,
         R"({"id":"5c1f","full_name":"Ada"})",
         get("/api/v1/user", "api.netlify.com",
             "Authorization: Bearer nfp_wirecanary0123456789\r\n"),
         "5c1f"},
        {Provider::render, "rnd_wirecanary0123456789", std::nullopt,
         R"([{"owner":{"id":"tea-1","name":"Acme","type":"team"},"cursor":"c"}])",
         get("/v1/owners", "api.render.com", "Authorization: Bearer rnd_wirecanary0123456789\r\n"),
         "tea-1"},
    });
}

TEST(AdapterWire, TheRailwayVerificationPostsItsFixedQuery) {
    AdapterWire wire;
    wire.reply(R"({"data":{"me":{"id":"usr-1","name":"Ada"}}})");
    const ConnectionVerification verification =
        wire.verify(Provider::railway, secret("3f6c1a2b-wire-canary-0123456789"));
    EXPECT_EQ(verification.principalID, "usr-1");
    EXPECT_EQ(verification.principalLabel, "Ada");
    const std::string body = R"({"query":"query { me { id name } }"})";
    const auto requests = wire.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              requestHead("POST", "/graphql/v2", "backboard.railway.com") +
                  "Content-Type: application/json\r\n"
              "Authorization: Bearer 3f6c1a2b-wire-canary-0123456789\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
}

}  // namespace adapter_wire_tests
}  // namespace quorvane
