#include "QuorvaneProviders/adapters/QuorvaneProviderAdapters.hpp"
#include "QuorvaneProviders/adapters/TableDrivenProviderAdapter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProvidersTests/adapters/AdapterFixtures.hpp"

namespace quorvane {
namespace table_driven_provider_adapter_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kTenant = fixtures::kTenant;
const std::string kTemplateMessage(ApprovedRequest::mismatchMessage);

// A reply the cleaner lets through, carrying `text` in one row.
std::string row(const std::string& text) {
    return R"({"data":[{"note":")" + text + R"("}]})";
}

// One send of the Doppler fixture route answered by a scripted transport with `body`.
struct ServerlessRun {
    explicit ServerlessRun(std::string body)
        : transport([body = std::move(body)](const FixedHTTPRequest&) {
              return FixedHTTPResponse(200, platform::toBytes(body), std::nullopt, std::nullopt,
                                       std::nullopt);
          }) {}
    void send(const VaultSecret& credential) {
        const FixedHTTPResponse reply =
            TableDrivenProviderAdapter(transport, cache, table())
                .send(TableRoute::dopplerMe, credential, manifest(Provider::doppler), std::nullopt);
        received = platform::toString(reply.body);
    }
    ScriptedTransport transport;
    TokenExchangeCache cache;
    std::string received;
};

// Refusals that end a send before the route's request (or any request) is made.
TEST(TableDrivenProviderAdapterTest, RefusalsBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        TableRoute route;
        Provider manifestOf;
        VaultSecret credential;
        std::optional<ProviderConnectionContext> context;
        Kind kind;
        std::string message;
    };
    const VaultSecret empty = secret("");
    const VaultSecret token = secret("dp.st.canary-token-0123456789");
    const VaultSecret client = clientCredential("client-id", "client-secret-value");
    const std::vector<Case> cases = {
        {"empty credential, plain route", TableRoute::dopplerMe, Provider::doppler, empty,
         std::nullopt, Kind::invalidInput, "A provider token is required."},
        {"empty credential, signed route", TableRoute::awsGetCallerIdentity, Provider::aws, empty,
         std::nullopt, Kind::invalidInput, "A provider token is required."},
        {"empty credential, token route", TableRoute::azureOrganization, Provider::azure, empty,
         context(1, kTenant), Kind::invalidInput, "A provider token is required."},
        {"empty credential before an unknown route", TableRoute::slackTeamInfo, Provider::doppler,
         empty, std::nullopt, Kind::invalidInput, "A provider token is required."},
        {"route without a spec", TableRoute::slackTeamInfo, Provider::doppler, token, std::nullopt,
         Kind::transport, kTemplateMessage},
        {"route of another provider's manifest", TableRoute::githubRateLimit, Provider::doppler,
         token, std::nullopt, Kind::transport, kTemplateMessage},
        {"exchanged-token route without a context", TableRoute::azureOrganization, Provider::azure,
         client, std::nullopt, Kind::transport, kTemplateMessage},
        {"templated token route, context without a tenant", TableRoute::azureOrganization,
         Provider::azure, client, context(1), Kind::transport, kTemplateMessage},
        {"templated token route, undocumented tenant", TableRoute::azureOrganization,
         Provider::azure, client, context(1, "common"), Kind::invalidInput,
         "That route's URL variable was not filled with a documented value."},
        {"untemplated token route, context with a tenant", TableRoute::googleCloudProjects,
         Provider::googleCloud, client, context(1, kTenant), Kind::transport, kTemplateMessage},
    };
    for (const auto& c : cases) {
        ProviderServer server;
        const Outcome outcome = outcomeOf([&] {
            server.tableAdapter().send(c.route, c.credential, manifest(c.manifestOf), c.context);
        });
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        EXPECT_EQ(outcome.message, c.message) << c.name;
        EXPECT_EQ(server.connections(), 0u) << c.name;
    }
}

TEST(TableDrivenProviderAdapterTest, TemplatedRouteWithoutAContextIsRefused) {
    // A tenant-templated route of its own: the templated token route itself.
    ProviderServer server;
    const Outcome outcome = outcomeOf([&] {
        server.tableAdapter().send(TableRoute::azureToken, clientCredential("a", "b"),
                                   manifest(Provider::azure), std::nullopt);
    });
    EXPECT_EQ(outcome.kind, Kind::transport);
    EXPECT_EQ(outcome.message, kTemplateMessage);
    EXPECT_EQ(server.connections(), 0u);
}

TEST(TableDrivenProviderAdapterTest, PlacesTheStoredTokenAndReducesTheReply) {
    ProviderServer server;
    server.enqueue(json(200, R"({"login":"ops","client_secret":"zzz","nested":{"Password":"p"}})"));
    // A tenant in the context changes nothing for an untemplated stored-field route.
    const FixedHTTPResponse reply =
        server.tableAdapter().send(TableRoute::dopplerMe, secret("dp.st.canary-token-0123456789"),
                                   manifest(Provider::doppler), context(1, kTenant));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(platform::toString(reply.body), R"({"login":"ops","nested":{}})");
    EXPECT_FALSE(reply.secondSecretNeedle);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requestLine(requests[0]), "GET /v3/me HTTP/1.1");
    EXPECT_TRUE(hasHeader(requests[0], "Authorization: Bearer dp.st.canary-token-0123456789"));
}

TEST(TableDrivenProviderAdapterTest, StatusesMapThroughTheManifest) {
    struct Case {
        int status;
        std::optional<Kind> kind;
    };
    // 204 is a success; the override of 404 wins over the standard mapping.
    const std::vector<Case> cases = {{204, std::nullopt},
                                     {401, Kind::authenticationFailed},
                                     {404, Kind::permissionMissing},
                                     {418, Kind::providerResultInvalid},
                                     {503, Kind::upstreamUnavailable}};
    for (const auto& c : cases) {
        ProviderServer server;
        server.enqueue(ScriptedReply::http(c.status));
        const Outcome outcome = outcomeOf([&] {
            server.tableAdapter().send(TableRoute::dopplerMe, secret("dp.st.token"),
                                       manifest(Provider::doppler), std::nullopt);
        });
        EXPECT_EQ(outcome.kind, c.kind) << c.status;
    }
}

TEST(TableDrivenProviderAdapterTest, OneTokenExchangePerConnectionAndApprovedAction) {
    ProviderServer server;
    const std::string first = accessToken('A');
    const std::string second = accessToken('B');
    server.enqueue(json(200, tokenReply(first, kAzureScope)));
    server.enqueue(json(200, R"({"value":[]})"));
    server.enqueue(json(200, R"({"value":[]})"));
    server.enqueue(json(200, tokenReply(second, kAzureScope)));
    server.enqueue(json(200, R"({"value":[]})"));

    const auto adapter = server.tableAdapter();
    const VaultSecret credential =
        clientCredential("11111111-2222-3333-4444-555555555555", "client-secret-canary-value");
    for (int action : {1, 1, 2}) {
        adapter.send(TableRoute::azureOrganization, credential, manifest(Provider::azure),
                     context(action, kTenant));
    }

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requestLine(requests[0]), "POST /" + kTenant + "/oauth2/v2.0/token HTTP/1.1");
    EXPECT_EQ(
        requestBody(requests[0]),
        "client_id=11111111-2222-3333-4444-555555555555&scope=https%3A%2F%2Fmanagement.azure."
        "com%2F.default&client_secret=client-secret-canary-value&grant_type=client_credentials");
    for (int api : {1, 2}) {
        EXPECT_EQ(requestLine(requests[api]), "GET /tenants HTTP/1.1");
        EXPECT_TRUE(hasHeader(requests[api], "Authorization: Bearer " + first));
        EXPECT_EQ(requests[api].find("client-secret-canary-value"), std::string::npos);
    }
    EXPECT_EQ(requestLine(requests[3]), "POST /" + kTenant + "/oauth2/v2.0/token HTTP/1.1");
    EXPECT_TRUE(hasHeader(requests[4], "Authorization: Bearer " + second));
    EXPECT_EQ(server.tokenCache->liveCount(server.clock->now()), 2u);
}

TEST(TableDrivenProviderAdapterTest, TokenRequestFailuresEndTheSend) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        Kind kind;
    };
    const std::vector<Case> cases = {
        // The manifest's meaning of the status, not a refusal of the token reply.
        {"401 at the token endpoint", ScriptedReply::http(401), Kind::permissionMissing},
        {"500 at the token endpoint", ScriptedReply::http(500), Kind::upstreamUnavailable},
        {"a token of the wrong shape", json(200, tokenReply("short", kAzureScope)),
         Kind::providerResultInvalid},
        {"an unrequested scope",
         json(200, tokenReply(accessToken(), "https://graph.test/.default")),
         Kind::providerResultInvalid},
    };
    for (const auto& c : cases) {
        ProviderServer server;
        server.enqueue(c.reply);
        const Outcome outcome = outcomeOf([&] {
            server.tableAdapter().send(TableRoute::azureOrganization, clientCredential("id", "s"),
                                       manifest(Provider::azure), context(1, kTenant));
        });
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        EXPECT_EQ(server.requests().size(), 1u) << c.name << ": only the token request was made";
        EXPECT_EQ(server.tokenCache->liveCount(server.clock->now()), 0u) << c.name;
    }
}

// A reply in which a secret of the request occurs is refused before it is cleaned; the
// same reply without it comes back reduced.
TEST(TableDrivenProviderAdapterTest, RepliesCarryingASecretAreRefused) {
    const std::string clientID = "11111111-2222-3333-4444-555555555555";
    const std::string clientSecret = "Qx8~client.secret-canary-0123456789ABCDEFGH";
    const std::string token = accessToken('T');
    struct Case {
        const char* name;
        std::string body;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"clean", R"({"value":[{"tenantId":")" + kTenant + R"("}]})", false},
        // The identifier is no secret: a reply may name the client it answers.
        {"names the client", row(clientID), false},
        {"echoes the exchanged token", row(token), true},
        {"echoes the client secret", row(clientSecret), true},
        {"echoes 32 bytes of the client secret", row(clientSecret.substr(5, 32)), true},
        {"echoes the client secret across a line break",
         row(clientSecret.substr(0, 20) + "\n " + clientSecret.substr(20)), true},
        {"echoes it in a reply that is not JSON", "<error>" + clientSecret + "</error>", true},
    };
    for (const auto& c : cases) {
        ProviderServer server;
        server.enqueue(json(200, tokenReply(token, kAzureScope)));
        server.enqueue(json(200, c.body));
        std::optional<FixedHTTPResponse> reply;
        const Outcome outcome = outcomeOf([&] {
            reply.emplace(server.tableAdapter().send(
                TableRoute::azureOrganization, clientCredential(clientID, clientSecret),
                manifest(Provider::azure), context(1, kTenant)));
        });
        if (c.refused) {
            EXPECT_EQ(outcome.kind, Kind::providerResultInvalid) << c.name;
            // The token stays cached: the failure happened after its exchange.
            EXPECT_EQ(server.tokenCache->liveCount(server.clock->now()), 1u) << c.name;
        } else {
            EXPECT_FALSE(outcome.threw) << c.name << ": " << outcome.message;
        }
    }
}

TEST(TableDrivenProviderAdapterTest, SingleValueCredentialEchoesAreRefused) {
    const std::string credential = "dp.st.canary-token-0123456789abcdefghijklmnop";
    const std::vector<std::pair<std::string, bool>> cases = {
        {row("ops"), false},
        {row(credential), true},
        {row(credential.substr(3, 32)), true},
        // 31 bytes of it are not enough to tell from chance.
        {row(credential.substr(3, 31)), false},
    };
    for (const auto& [body, refused] : cases) {
        ProviderServer server;
        server.enqueue(json(200, body));
        const Outcome outcome = outcomeOf([&] {
            server.tableAdapter().send(TableRoute::dopplerMe, secret(credential),
                                       manifest(Provider::doppler), std::nullopt);
        });
        EXPECT_EQ(outcome.kind == Kind::providerResultInvalid, refused) << body;
    }
}

// The stored credential is looked for in the reply as cleaned: a documented reply that
// carries it under a forbidden key (a server's token list, an account row's auth token)
// passes without it, while anywhere else, however the JSON spells it, it refuses the
// reply. The request's own secrets refuse the reply wherever they stand.
TEST(TableDrivenProviderAdapterTest, TheEchoCheckJudgesTheCleanedReply) {
    const std::string token = "pscale_tkn_canary0123456789abcdefghij";
    const std::string joined = "w4mp1kz9:" + token;
    // A JSON escape spells the same text with other bytes.
    std::string escaped = token;
    escaped.replace(0, 1, "\\u0070");
    struct Case {
        const char* name;
        std::string credential;
        std::string body;
        std::optional<std::string> cleaned;
    };
    const std::vector<Case> cases = {
        {"under a server's token list", token,
         R"({"ID":7,"ApiTokens":[")" + token + R"("],"Name":"ops"})", R"({"ID":7,"Name":"ops"})"},
        {"as an account row's auth token", token,
         R"({"accounts":[{"sid":"AC1","auth_token":")" + token + R"("}]})",
         R"({"accounts":[{"sid":"AC1"}]})"},
        {"under an undocumented key", token, R"({"id":"a","note":")" + token + R"("})",
         std::nullopt},
        {"written with a JSON escape", token, R"({"id":"a","note":")" + escaped + R"("})",
         std::nullopt},
        {"the token half of an identifier:token value", joined,
         R"({"id":"a","note":")" + token + R"("})", std::nullopt},
        {"the identifier half alone", joined, R"({"id":"w4mp1kz9"})", R"({"id":"w4mp1kz9"})"},
        // Eight bytes after the colon are searched alone; seven are too few to tell from
        // chance, and only the whole value is looked for then.
        {"the shortest token half searched alone", "w4mp1kz9:k7Qx2pLm",
         R"({"id":"a","note":"k7Qx2pLm"})", std::nullopt},
        {"a part after the colon too short to search alone", "w4mp1kz9:k7Qx2pL",
         R"({"id":"a","note":"k7Qx2pL"})", R"({"id":"a","note":"k7Qx2pL"})"},
        {"a short half's whole value", "w4mp1kz9:k7Qx2pL",
         R"({"id":"a","note":"w4mp1kz9:k7Qx2pL"})", std::nullopt},
    };
    for (const auto& c : cases) {
        ServerlessRun run(c.body);
        const Outcome outcome = outcomeOf([&] { run.send(secret(c.credential)); });
        if (c.cleaned) {
            EXPECT_FALSE(outcome.threw) << c.name << ": " << outcome.message;
            EXPECT_EQ(run.received, *c.cleaned) << c.name;
        } else {
            EXPECT_EQ(outcome.kind, Kind::providerResultInvalid) << c.name;
        }
    }

    // The exchanged token refuses the reply even under a key the cleaner removes.
    ProviderServer server;
    const std::string exchanged = accessToken('X');
    server.enqueue(json(200, tokenReply(exchanged, kAzureScope)));
    server.enqueue(json(200, R"({"access_token":")" + exchanged + R"("})"));
    const Outcome outcome = outcomeOf([&] {
        server.tableAdapter().send(TableRoute::azureOrganization, clientCredential("id", "s"),
                                   manifest(Provider::azure), context(1, kTenant));
    });
    EXPECT_EQ(outcome.kind, Kind::providerResultInvalid);
}

TEST(TableDrivenProviderAdapterTest, ServiceAccountKeyMaterialInAReplyIsRefused) {
    const std::string keyBody = "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7";
    const std::string pem =
        "-----BEGIN PRIVATE KEY-----\n" + keyBody + "\n-----END PRIVATE KEY-----\n";
    const VaultSecret credential = CompositeCredential::envelope(
        CompositeCredentialKind::serviceAccountKey,
        {{CompositeCredentialField::identifier, secret("robot@project.iam.gserviceaccount.com")},
         {CompositeCredentialField::privateKey, secret(pem)}});
    // The reply alone matters here, so no header needs to be made of the key.
    ScriptedTransport transport([&](const FixedHTTPRequest&) {
        return FixedHTTPResponse(200, platform::toBytes(row(keyBody)), std::nullopt, std::nullopt,
                                 std::nullopt);
    });
    TokenExchangeCache cache;
    const Outcome outcome = outcomeOf([&] {
        TableDrivenProviderAdapter(transport, cache, table())
            .send(TableRoute::dopplerMe, credential, manifest(Provider::doppler), std::nullopt);
    });
    EXPECT_EQ(outcome.kind, Kind::providerResultInvalid);
    EXPECT_EQ(transport.sends(), 1);
}

TEST(TableDrivenProviderAdapterTest, AReplyEchoingTheRequestSignatureIsRefused) {
    const std::string signature =
        "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31";
    auto transport = std::make_shared<ScriptedTransport>([&](const FixedHTTPRequest& request) {
        EXPECT_TRUE(request.signingKey);
        EXPECT_FALSE(request.credential);
        return FixedHTTPResponse(200, platform::toBytes("<Sig>" + signature + "</Sig>"),
                                 std::nullopt, std::nullopt, signature);
    });
    TokenExchangeCache cache;
    TableDrivenProviderAdapter adapter(*transport, cache, table());
    const VaultSecret keyPair = CompositeCredential::envelope(
        CompositeCredentialKind::accessKeyPair,
        {{CompositeCredentialField::identifier, secret("AKIAIOSFODNN7EXAMPLE")},
         {CompositeCredentialField::secret, secret("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY")}});
    const Outcome outcome = outcomeOf([&] {
        adapter.send(TableRoute::awsGetCallerIdentity, keyPair, manifest(Provider::aws),
                     std::nullopt);
    });
    EXPECT_EQ(outcome.kind, Kind::providerResultInvalid);
}

TEST(TableDrivenProviderAdapterTest, TransportErrorsMap) {
    // Any conformer may throw something that is not a QuorvaneError, or call a read that
    // did not complete an unknown result: both are a provider out of reach. Its other
    // errors pass as they are.
    struct Thrown {
        const char* name;
        std::function<void()> raise;
        Kind kind;
    };
    const std::vector<Thrown> thrown = {
        {"foreign error", [] { throw std::runtime_error("socket closed"); },
         Kind::upstreamUnavailable},
        {"result unknown", [] { throw QuorvaneError::resultUnknown(); }, Kind::upstreamUnavailable},
        {"rate limited", [] { throw QuorvaneError::rateLimited(); }, Kind::rateLimited},
    };
    for (const auto& t : thrown) {
        ScriptedTransport failing([&](const FixedHTTPRequest&) -> FixedHTTPResponse {
            t.raise();
            throw std::logic_error("unreachable");
        });
        TokenExchangeCache cache;
        const Outcome mapped = outcomeOf([&] {
            TableDrivenProviderAdapter(failing, cache, table())
                .send(TableRoute::dopplerMe, secret("t"), manifest(Provider::doppler),
                      std::nullopt);
        });
        EXPECT_EQ(mapped.kind, t.kind) << t.name;
        // The hard-wired reads map the same way.
        const Outcome hardWired = outcomeOf([&] {
            QuorvaneProviderAdapters(std::shared_ptr<FixedHTTPTransport>(&failing, [](auto*) {}),
                                     std::make_shared<TokenExchangeCache>(), table())
                .execute(Operation::openAIListModels, secret("t"));
        });
        EXPECT_EQ(hardWired.kind, t.kind) << t.name;
    }

    // The production transport's own errors pass unchanged: a read that timed out is a
    // provider that could not be reached, never a result that is unknown.
    ProviderServer server;
    server.enqueue(ScriptedReply::stall());
    const Outcome stalled = outcomeOf([&] {
        server.tableAdapter().send(TableRoute::dopplerMe, secret("t"), manifest(Provider::doppler),
                                   std::nullopt);
    });
    EXPECT_EQ(stalled.kind, Kind::upstreamUnavailable);

    server.enqueue(ScriptedReply::redirect(302, "https://api.doppler.com/v3/elsewhere"));
    const Outcome redirected = outcomeOf([&] {
        server.tableAdapter().send(TableRoute::dopplerMe, secret("t"), manifest(Provider::doppler),
                                   std::nullopt);
    });
    EXPECT_EQ(redirected.kind, Kind::transport);
    EXPECT_EQ(redirected.message, "Provider redirects are not allowed.");
}

TEST(TableDrivenProviderAdapterTest, WhichOperationsAndProvidersTheTableServes) {
    for (Operation operation : Operation::allCases()) {
        if (operation.provider() == Provider::openAI ||
            operation.provider() == Provider::cloudflare) {
            EXPECT_FALSE(TableDrivenProviderAdapter::handles(operation, table()))
                << operation.rawValue();
        }
    }
    EXPECT_TRUE(TableDrivenProviderAdapter::handles(Operation::dopplerListProjects, table()));
    // Render's manifest does not list this operation.
    EXPECT_FALSE(TableDrivenProviderAdapter::handles(Operation::renderListProjects, table()));
    // No manifest at all.
    EXPECT_FALSE(TableDrivenProviderAdapter::handles(Operation::slackTeamInfo, table()));

    EXPECT_TRUE(TableDrivenProviderAdapter::requiresConnectionContext(Provider::azure, table()));
    EXPECT_TRUE(
        TableDrivenProviderAdapter::requiresConnectionContext(Provider::googleCloud, table()));
    EXPECT_FALSE(TableDrivenProviderAdapter::requiresConnectionContext(Provider::aws, table()));
    EXPECT_FALSE(TableDrivenProviderAdapter::requiresConnectionContext(Provider::doppler, table()));
    EXPECT_FALSE(TableDrivenProviderAdapter::requiresConnectionContext(Provider::openAI, table()));
}

}  // namespace table_driven_provider_adapter_tests
}  // namespace quorvane
