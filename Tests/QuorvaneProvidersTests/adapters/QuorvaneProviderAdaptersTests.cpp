#include "QuorvaneProviders/adapters/QuorvaneProviderAdapters.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProvidersTests/adapters/AdapterFixtures.hpp"

namespace quorvane {
namespace quorvane_provider_adapters_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kTenant = fixtures::kTenant;
const std::string kOpenAIKey = "sk-proj-canaryKEY0123456789";

// Every entry point refuses an empty credential before it looks at the region, the
// tenant or the operation, and sends nothing.
TEST(QuorvaneProviderAdaptersTest, EmptyCredentialIsRefusedFirstByEveryEntryPoint) {
    ProviderServer server;
    auto adapters = server.adapters();
    const VaultSecret empty = secret("");
    ProviderConnectionContext tenanted = context(1, "not-a-tenant");
    tenanted.region = "mars";
    const std::vector<std::function<void()>> calls = {
        [&] { adapters.execute(Operation::openAIListModels, empty); },
        [&] { adapters.execute(Operation::cloudflareWorkerSecretPut, empty); },
        [&] { adapters.execute(Operation::openAIListModels, std::string("mars"), empty); },
        [&] { adapters.execute(Operation::slackTeamInfo, std::string(""), empty); },
        [&] { adapters.execute(Operation::dopplerListProjects, tenanted, empty); },
        [&] { adapters.execute(Operation::azureGetOrganization, tenanted, empty); },
    };
    for (std::size_t index = 0; index < calls.size(); ++index) {
        const Outcome outcome = outcomeOf(calls[index]);
        EXPECT_EQ(outcome.kind, Kind::invalidInput) << index;
        EXPECT_EQ(outcome.message, "A provider token is required.") << index;
    }
    EXPECT_EQ(server.connections(), 0u);
}

TEST(QuorvaneProviderAdaptersTest, RefusalsOfRegionsTenantsAndOperations) {
    struct Case {
        const char* name;
        std::function<void(QuorvaneProviderAdapters&)> call;
        Kind kind;
        std::string message;
        bool sends = false;
    };
    const VaultSecret token = secret("token-canary-0123456789");
    const std::vector<Case> cases = {
        {"hard-wired read with a region",
         [&](auto& a) { a.execute(Operation::openAIListModels, std::string("eu"), token); },
         Kind::unsupported, "That provider has no compiled adapter."},
        {"operation outside the manifest, documented region",
         [&](auto& a) { a.execute(Operation::renderListProjects, std::string("eu"), token); },
         Kind::unsupported, "That provider documents one region only."},
        {"operation outside the manifest, undocumented region",
         [&](auto& a) { a.execute(Operation::renderListProjects, std::string("EU"), token); },
         Kind::invalidInput, "That region is not documented for this provider."},
        {"an empty region counts as one",
         [&](auto& a) { a.execute(Operation::renderListServices, std::string(""), token); },
         Kind::invalidInput, "That region is not documented for this provider."},
        {"operation without a compiled adapter",
         [&](auto& a) { a.execute(Operation::slackTeamInfo, token); }, Kind::unsupported,
         "That operation has no compiled adapter."},
        {"a resource operation of a hard-wired provider",
         [&](auto& a) { a.execute(Operation::cloudflareDNSRecordList, token); }, Kind::unsupported,
         "That operation has no compiled adapter."},
        {"Worker secret write outside delivery",
         [&](auto& a) { a.execute(Operation::cloudflareWorkerSecretPut, token); },
         Kind::unsupported, "Worker secret delivery requires an approved local source item."},
        {"tenant for a provider without tenants",
         [&](auto& a) { a.execute(Operation::dopplerListProjects, context(1, kTenant), token); },
         Kind::invalidInput, "That provider does not take a tenant."},
        {"an empty tenant counts as one",
         [&](auto& a) { a.execute(Operation::openAIListModels, context(1, ""), token); },
         Kind::invalidInput, "That provider does not take a tenant."},
        {"a projection that refuses the reply",
         [&](auto& a) { a.execute(Operation::githubListRepositories, context(1), token); },
         Kind::providerResultInvalid, "The provider returned an unexpected result.", true},
    };
    for (const auto& c : cases) {
        ProviderServer server;
        auto adapters = server.adapters();
        // Only the projection case reaches the server: GitHub's listed operation whose
        // projection refuses every reply.
        server.enqueue(json(200, R"({"rate":{}})"));
        const Outcome outcome = outcomeOf([&] { c.call(adapters); });
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        EXPECT_EQ(outcome.message, c.message) << c.name;
        EXPECT_EQ(server.connections(), c.sends ? 1u : 0u) << c.name;
    }
}

TEST(QuorvaneProviderAdaptersTest, TableReadsGoByTheOperationsRouteOrItsRegionalVariant) {
    ProviderServer server;
    auto adapters = server.adapters();
    server.enqueue(json(200, R"({"projects":[{"id":"backend","name":"Backend"},{"id":"web"}]})"));
    const ActionResult listed =
        adapters.execute(Operation::dopplerListProjects, context(1), secret("dp.st.token"));
    EXPECT_EQ(listed.summary, "Doppler projects listed.");
    EXPECT_EQ(
        listed.fields,
        (std::map<std::string, std::string>{
            {"count", "2"}, {"projects", "backend, web"}, {"names", "Backend, \xE2\x80\x94"}}));

    server.enqueue(json(200, "[]"));
    ProviderConnectionContext european = context(2);
    european.region = "eu";
    const ActionResult regional =
        adapters.execute(Operation::renderListServices, european, secret("rnd_token"));
    EXPECT_EQ(regional.summary, "Render owners listed.");
    EXPECT_EQ(regional.fields.at("count"), "2");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requestLine(requests[0]), "GET /v3/projects HTTP/1.1");
    EXPECT_TRUE(hasHeader(requests[1], "Host: eu.api.render.com"));
}

TEST(QuorvaneProviderAdaptersTest, TenantedAndExchangingProvidersGetTheWholeContext) {
    ProviderServer server;
    auto adapters = server.adapters();
    server.enqueue(json(200, tokenReply(accessToken(), kAzureScope)));
    server.enqueue(json(200, R"({"value":[]})"));
    const ProviderConnectionContext action = context(7, kTenant);
    const ActionResult result = adapters.execute(Operation::azureGetOrganization, action,
                                                 clientCredential("client-id", "client-secret"));
    EXPECT_EQ(result.summary, "Azure organization read.");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requestLine(requests[0]), "POST /" + kTenant + "/oauth2/v2.0/token HTTP/1.1");

    // The action's token lives until the action settles, and only that long.
    EXPECT_EQ(server.tokenCache->liveCount(server.clock->now()), 1u);
    adapters.actionSettled(context(8).approvedActionID);
    EXPECT_EQ(server.tokenCache->liveCount(server.clock->now()), 1u);
    adapters.actionSettled(action.approvedActionID);
    EXPECT_EQ(server.tokenCache->liveCount(server.clock->now()), 0u);
}

std::string modelList(const std::vector<std::string>& ids) {
    std::string body = R"({"object":"list","data":[)";
    for (std::size_t index = 0; index < ids.size(); ++index) {
        body += (index ? "," : "") + (R"({"id":")" + ids[index] + R"(","object":"model"})");
    }
    return body + "]}";
}

TEST(QuorvaneProviderAdaptersTest, OpenAIModelList) {
    std::vector<std::string> forty;
    for (int index = 0; index < 40; ++index) {
        forty.push_back("gpt-" + std::to_string(index));
    }
    struct Case {
        const char* name;
        std::string body;
        std::string count;
        std::string models;
    };
    const std::vector<Case> cases = {
        {"forty models", modelList(forty), "25", ""},
        {"ids that are dropped",
         modelList({"gpt-4o", "x-" + kOpenAIKey, "has space", std::string(129, 'a'),
                    std::string(128, 'b'), "o1:mini.2024_x"}),
         "3", "gpt-4o, " + std::string(128, 'b') + ", o1:mini.2024_x"},
        {"no data", R"({"object":"list"})", "0", ""},
        {"data with an element that is not an object", R"({"data":[{"id":"gpt-4o"},3]})", "0", ""},
        {"an array at the top", "[]", "0", ""},
    };
    for (const auto& c : cases) {
        ProviderServer server;
        server.enqueue(json(200, c.body));
        const ActionResult result =
            server.adapters().execute(Operation::openAIListModels, secret(kOpenAIKey));
        EXPECT_EQ(result.summary, "OpenAI model catalogue retrieved.") << c.name;
        EXPECT_EQ(result.fields.at("count"), c.count) << c.name;
        if (c.count != "25") {
            EXPECT_EQ(result.fields.at("models"), c.models) << c.name;
        } else {
            EXPECT_TRUE(result.fields.at("models").starts_with("gpt-0, gpt-1, ")) << c.name;
            EXPECT_TRUE(result.fields.at("models").ends_with(", gpt-24")) << c.name;
        }
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requestLine(requests[0]), "GET /v1/models HTTP/1.1");
        EXPECT_TRUE(hasHeader(requests[0], "Authorization: Bearer " + kOpenAIKey));
    }
}

TEST(QuorvaneProviderAdaptersTest, HardWiredReadFailures) {
    struct Case {
        const char* name;
        Operation operation;
        ScriptedReply reply;
        Kind kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"401 is the status refusal, not an authentication failure", Operation::openAIListModels,
         ScriptedReply::http(401), Kind::transport, "Provider request failed (HTTP 401)."},
        {"503", Operation::cloudflareVerifyToken, ScriptedReply::http(503), Kind::transport,
         "Provider request failed (HTTP 503)."},
        {"a body that is not JSON", Operation::openAIListModels, json(200, "<html>"),
         Kind::providerResultInvalid, "The provider returned an unexpected result."},
        {"a bare JSON text", Operation::cloudflareVerifyToken, json(200, R"("active")"),
         Kind::providerResultInvalid, "The provider returned an unexpected result."},
    };
    for (const auto& c : cases) {
        ProviderServer server;
        server.enqueue(c.reply);
        const Outcome outcome =
            outcomeOf([&] { server.adapters().execute(c.operation, secret("cf-token")); });
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        EXPECT_EQ(outcome.message, c.message) << c.name;
    }
}

TEST(QuorvaneProviderAdaptersTest, CloudflareTokenCheckReportsTheStatus) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"success":true,"result":{"id":"abc","status":"active"}})", "active"},
        {R"({"result":{"status":"disabled"}})", "disabled"},
        {R"({"result":{"status":"expired"}})", "expired"},
        {R"({"result":{"status":"revoked"}})", "unknown"},
        {R"({"result":{"status":1}})", "unknown"},
        {R"({"result":[]})", "unknown"},
    };
    for (const auto& [body, status] : cases) {
        ProviderServer server;
        server.enqueue(json(200, body));
        const ActionResult result =
            server.adapters().execute(Operation::cloudflareVerifyToken, secret("cf-token"));
        EXPECT_EQ(result.summary, "Cloudflare token verification completed.");
        EXPECT_EQ(result.fields, (std::map<std::string, std::string>{{"status", status}})) << body;
        EXPECT_EQ(requestLine(server.requests().at(0)),
                  "GET /client/v4/user/tokens/verify HTTP/1.1");
    }
}

// The resource verbs of the one executor value reach the provider through its own
// transport, as its reads do.
TEST(QuorvaneProviderAdaptersTest, ResourceVerbsGoThroughTheValuesTransport) {
    const std::string account = "01a7362d577a6c3019a474fd6f485823";
    const std::string tokenID = "ed17574386854bf78a67040be0a770b0";
    ProviderServer server;
    auto adapters = server.adapters();

    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::cloudflareAccount;
    scope.accountID = account;
    scope.label = "Ops";
    server.enqueue(json(200, R"({"success":true,"result":[{"id":"edge-worker"}]})"));
    const ResourceOperationResult scripts = adapters.performResourceOperation(
        Operation::cloudflareWorkerScriptList, secret("cf-token"), scope,
        ResourceMutationArguments(std::nullopt, {}, false, std::nullopt, std::nullopt),
        std::nullopt);
    EXPECT_EQ(scripts.count, 1);

    server.enqueue(
        json(200, R"({"success":true,"errors":[],"result":{"id":")" + tokenID + R"("}})"));
    EXPECT_EQ(adapters.revokeCloudflareToken(secret("cf-token"), tokenID),
              (ProviderResourceRevocation{tokenID, true}));

    // A Worker secret offers no existence check: nothing is asked.
    DeliveryDestination worker;
    worker.store = SecretStore::cloudflareWorkerSecret;
    worker.name = "API_KEY";
    worker.scopeID = "edge-worker";
    EXPECT_EQ(adapters.deliveredEntryExists(worker, secret("cf-token"), scope), std::nullopt);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requestLine(requests[0]),
              "GET /client/v4/accounts/" + account + "/workers/scripts HTTP/1.1");
    EXPECT_EQ(requestLine(requests[1]), "DELETE /client/v4/user/tokens/" + tokenID + " HTTP/1.1");
}

}  // namespace quorvane_provider_adapters_tests
}  // namespace quorvane
