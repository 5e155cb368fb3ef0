#include "QuorvaneProviders/adapters/ProviderResourceAdapter.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvaneProviders/routes/ApprovedRequest.hpp"
#include "QuorvaneProviders/routes/GitHubMutations.hpp"
#include "QuorvaneProviders/routes/VercelMutations.hpp"
#include "QuorvaneProviders/signing/GitHubSealedBox.hpp"
#include "QuorvaneProviders/transport/FixedTransportError.hpp"
#include "QuorvaneProvidersTests/adapters/ProviderServerFixture.hpp"

namespace quorvane {
namespace provider_resource_adapter_tests {

using testing::argumentsOf;
using testing::errorOf;
using testing::kAccountID;
using testing::kProjectID;
using testing::kRecordID;
using testing::kRepository;
using testing::kZoneID;
using testing::ProviderServerTest;
using testing::scopeOf;
using testing::ScriptedReply;
using testing::ScriptedTransport;
using testing::secretOf;
using Key = ResourceFieldKey;
using Kind = QuorvaneError::Kind;
using ScopeKind = ProviderResourceScopeKind;

const std::string kTokenText = "provider-token-canary-0123456789";
const VaultSecret kToken = secretOf(kTokenText);

// One resource operation as the broker hands it over.
struct Call {
    Operation operation;
    ScopeKind scope;
    ResourceMutationArguments arguments;
    std::optional<VaultSecret> source = std::nullopt;
};

Call dnsCreate() {
    return {Operation::cloudflareDNSRecordCreate, ScopeKind::cloudflareZone,
            argumentsOf({{Key::recordType, "A"}, {Key::name, "www"}, {Key::content, "192.0.2.1"}})};
}
Call dnsUpdate() {
    return {Operation::cloudflareDNSRecordUpdate, ScopeKind::cloudflareZone,
            argumentsOf({{Key::recordType, "A"}, {Key::name, "www"}, {Key::content, "192.0.2.9"}},
                        kRecordID)};
}
Call dnsDelete() {
    return {Operation::cloudflareDNSRecordDelete, ScopeKind::cloudflareZone,
            argumentsOf({}, kRecordID, true)};
}
Call dnsList() {
    return {Operation::cloudflareDNSRecordList, ScopeKind::cloudflareZone, argumentsOf()};
}
Call envCreate() {
    return {
        Operation::vercelEnvCreate, ScopeKind::vercelProject,
        argumentsOf(
            {{Key::name, "API_URL"}, {Key::variableType, "encrypted"}, {Key::target, "production"}},
            std::nullopt, false, true),
        secretOf("https://api.example.com")};
}
Call envList() {
    return {Operation::vercelEnvList, ScopeKind::vercelProject, argumentsOf()};
}
Call secretPut() {
    return {Operation::githubActionsSecretPut, ScopeKind::githubRepository,
            argumentsOf({{Key::name, "DEPLOY_KEY"}}, std::nullopt, false, true),
            secretOf("s3cret")};
}
Call secretList() {
    return {Operation::githubActionsSecretNameList, ScopeKind::githubRepository, argumentsOf()};
}

ResourceOperationResult perform(FixedHTTPTransport& transport, const Call& call,
                                const VaultSecret& credential = kToken) {
    return ProviderResourceAdapter(transport).perform(
        call.operation, credential, scopeOf(call.scope), call.arguments, call.source);
}

std::string publicKeyReply(const std::string& publicKey) {
    return R"({"key_id":"568250167242549743","key":")" + publicKey + R"("})";
}

class ProviderResourceAdapterTest : public ProviderServerTest {};

TEST_F(ProviderResourceAdapterTest, EachOperationSendsItsOneRequestAndReducesTheReply) {
    struct Case {
        const char* name;
        Call call;
        std::string reply;
        std::string requestLine;
        std::string body;
        std::string effect;
    };
    const std::vector<Case> cases = {
        {"DNS record create", dnsCreate(),
         R"({"success":true,"result":{"id":"r1","name":"www.example.com","type":"A"}})",
         "POST /client/v4/zones/" + kZoneID + "/dns_records HTTP/1.1",
         R"({"content":"192.0.2.1","name":"www","ttl":1,"type":"A"})",
         "Created the A record www.example.com on zone Fixture. Its id is r1."},
        {"DNS record delete", dnsDelete(),
         R"({"success":true,"result":{"id":")" + kRecordID + R"("}})",
         "DELETE /client/v4/zones/" + kZoneID + "/dns_records/" + kRecordID + " HTTP/1.1", "",
         "Deleted the DNS record " + kRecordID +
             " from zone Fixture. This is not reversible from Quorvane."},
        {"Worker secret names",
         {Operation::cloudflareWorkerSecretNameList, ScopeKind::cloudflareWorkerScript,
          argumentsOf()},
         R"({"success":true,"result":[{"name":"API_KEY","type":"secret_text"}]})",
         "GET /client/v4/accounts/" + kAccountID + "/workers/scripts/edge-worker/secrets HTTP/1.1",
         "",
         "Listed 1 Worker secret names on Worker edge-worker. Cloudflare does not return a "
         "secret's value on this route, and Quorvane never asks for one."},
        {"Vercel variable create", envCreate(), R"({"created":{"id":"env_1","key":"API_URL"}})",
         "POST /v10/projects/" + kProjectID + "/env HTTP/1.1",
         R"({"key":"API_URL","type":"encrypted","target":["production"],"value":"https://api.example.com"})",
         "Created the production environment variable API_URL on Vercel project Fixture from the "
         "named vault item. The value went from this computer to Vercel and nowhere else. A new "
         "deployment is needed before a running deployment sees it."},
        {"Vercel project create",
         {Operation::vercelProjectCreate, ScopeKind::vercelAccount,
          argumentsOf({{Key::name, "my-app"}})},
         R"({"id":"prj_new","name":"my-app"})",
         "POST /v11/projects HTTP/1.1",
         R"({"name":"my-app"})",
         "Created the Vercel project my-app. Its id is prj_new. Nothing is deployed to it yet."},
        {"Vercel domain removal",
         {Operation::vercelDomainRemove, ScopeKind::vercelProject,
          argumentsOf({}, "app.example.com", true)},
         "",
         "DELETE /v9/projects/" + kProjectID + "/domains/app.example.com HTTP/1.1",
         "",
         "Removed the domain app.example.com from Vercel project Fixture. Traffic to that "
         "hostname stops reaching this project."},
        {"Actions secret names", secretList(),
         R"({"total_count":1,"secrets":[{"name":"DEPLOY_KEY"}]})",
         "GET /repos/" + kRepository + "/actions/secrets HTTP/1.1", "",
         "Listed 1 of 1 Actions secret names on GitHub repository octo/hello-world. GitHub never "
         "returns a secret's value, and Quorvane never asks for one."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = requests().size();
        reply(200, c.reply);
        const auto result = perform(transport_, c.call);
        EXPECT_EQ(result.effect, c.effect);
        EXPECT_EQ(result.operation, c.call.operation.rawValue());
        ASSERT_EQ(requests().size(), before + 1);
        const std::string request = requests().back();
        EXPECT_EQ(requestLine(request), c.requestLine);
        EXPECT_TRUE(hasHeader(request, "Authorization: Bearer " + kTokenText));
        EXPECT_EQ(bodyOf(request), c.body);
        settle();
    }
}

// The value is sealed to the key the repository just gave, and only the box leaves.
TEST_F(ProviderResourceAdapterTest, AnActionsSecretWriteReadsTheKeyThenSendsTheSealedValue) {
    const GitHubSealedBox::TestRecipient repository;
    reply(200, publicKeyReply(repository.publicKeyBase64()));
    reply(201, "");
    const auto result = perform(transport_, secretPut());
    EXPECT_EQ(result.effect,
              "Wrote the Actions secret DEPLOY_KEY on GitHub repository octo/hello-world, sealed "
              "on this computer to the repository's public key. GitHub never shows it back.");
    ASSERT_EQ(requests().size(), 2u);
    EXPECT_EQ(requestLine(requests()[0]),
              "GET /repos/octo/hello-world/actions/secrets/public-key HTTP/1.1");
    const std::string put = requests()[1];
    EXPECT_EQ(requestLine(put), "PUT /repos/octo/hello-world/actions/secrets/DEPLOY_KEY HTTP/1.1");
    EXPECT_TRUE(hasHeader(put, "Accept: application/vnd.github+json"));
    const auto body = platform::parseJSON(bodyOf(put));
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["key_id"], "568250167242549743");
    const auto opened = repository.open((*body)["encrypted_value"].get<std::string>());
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->matches("s3cret"));
    EXPECT_EQ(put.find("s3cret"), std::string::npos);
}

TEST_F(ProviderResourceAdapterTest, AFailedKeyReadSendsNoWrite) {
    reply(200, R"({"key_id":"k1","key":"AAAA","encrypted_value":"x"})");
    EXPECT_EQ(errorOf([&] { perform(transport_, secretPut()); }).kind(),
              Kind::providerResultInvalid);
    settle();
    reply(404, "{}");
    EXPECT_EQ(errorOf([&] { perform(transport_, secretPut()); }),
              QuorvaneError::destinationNotFound());
    ASSERT_EQ(requests().size(), 2u);
    for (const auto& request : requests()) {
        EXPECT_TRUE(requestLine(request).starts_with("GET "));
    }
}

TEST_F(ProviderResourceAdapterTest, RefusalsComeBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        Call call;
        VaultSecret credential;
        QuorvaneError error;
    };
    auto invalidTarget = envCreate();
    invalidTarget.arguments.fields[Key::target] = "staging";
    auto unconfirmed = dnsDelete();
    unconfirmed.arguments.confirmDelete = false;
    auto withoutValue = envCreate();
    withoutValue.source = std::nullopt;
    auto emptyValue = envCreate();
    emptyValue.source = secretOf("");
    auto handedValue = dnsCreate();
    handedValue.source = secretOf("v");
    // A quote in a comment would end its JSON string; the field rules stop it first.
    auto quoted = envCreate();
    quoted.arguments.fields[Key::comment] = R"(x","value":"y)";
    auto tooLarge = secretPut();
    tooLarge.source = VaultSecret(platform::Bytes(49'153, 'a'));
    auto selfRedirect =
        Call{Operation::vercelDomainAdd, ScopeKind::vercelProject,
             argumentsOf({{Key::domain, "app.example.com"}, {Key::redirect, "true"}})};
    const std::vector<Case> cases = {
        {"an empty credential, before invalid arguments", invalidTarget, secretOf(""),
         QuorvaneError::invalidInput("A provider token is required.")},
        {"invalid arguments", invalidTarget, kToken,
         QuorvaneError::invalidInput("target must be one of development, preview, production.")},
        {"an unconfirmed delete", unconfirmed, kToken,
         QuorvaneError::invalidInput("A delete reaches the adapter only after confirmation.")},
        {"no value", withoutValue, kToken,
         QuorvaneError::invalidInput(
             "vercel.env.create needs the value the broker read from the vault.")},
        {"an empty value", emptyValue, kToken,
         QuorvaneError::invalidInput(
             "vercel.env.create needs the value the broker read from the vault.")},
        {"a value where none belongs", handedValue, kToken,
         QuorvaneError::invalidInput(
             "cloudflare.dns_record.create must not be handed a secret value.")},
        {"a quote in a field", quoted, kToken,
         QuorvaneError::invalidInput("comment must be short plain text.")},
        {"a scope of another kind",
         {Operation::vercelEnvList, ScopeKind::cloudflareZone, argumentsOf()},
         kToken,
         QuorvaneError::policyDenied("The bound resource scope does not fit vercel.env.list.")},
        {"a value over GitHub's limit", tooLarge, kToken,
         QuorvaneError::invalidInput(
             "The selected value exceeds GitHub's 48 KB limit for an Actions secret.")},
        {"a domain redirecting to itself", selfRedirect, kToken,
         QuorvaneError::invalidInput(std::string(VercelMutations::selfRedirectRefusal))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { perform(transport_, c.call, c.credential); }), c.error);
    }
    EXPECT_EQ(server_.connectionCount(), 0u);
}

// Identifiers reach a URL only from the bound scope, and only in canonical form: a scope
// whose project identifier is not canonical is refused before any request exists.
TEST(ProviderResourceAdapter, AScopeWithANonCanonicalIdentifierIsNeverSent) {
    ScriptedTransport transport({});
    auto scope = scopeOf(ScopeKind::vercelProject);
    scope.projectID = "prj/../admin";
    EXPECT_EQ(
        errorOf([&] {
            ProviderResourceAdapter(transport).perform(Operation::vercelEnvList, kToken, scope,
                                                       argumentsOf(), std::nullopt);
        }),
        QuorvaneError::policyDenied("The bound resource scope does not fit vercel.env.list."));
    EXPECT_EQ(transport.sends(), 0u);
}

TEST_F(ProviderResourceAdapterTest, StatusesMapByReadOrWrite) {
    struct Case {
        const char* name;
        Call call;
        int status;
        QuorvaneError error;
    };
    const std::vector<Case> cases = {
        {"503 on a write", envCreate(), 503, QuorvaneError::resultUnknown()},
        {"503 on a read", envList(), 503, QuorvaneError::upstreamUnavailable()},
        {"404 on a delete", dnsDelete(), 404, QuorvaneError::destinationNotFound()},
        {"429 on a write", dnsCreate(), 429, QuorvaneError::rateLimited()},
        {"429 on a read", dnsList(), 429, QuorvaneError::rateLimited()},
        {"401", envList(), 401, QuorvaneError::authenticationFailed()},
        {"403 on a write", dnsUpdate(), 403, QuorvaneError::permissionMissing()},
        {"400 on a write", dnsCreate(), 400, QuorvaneError::providerResultInvalid()},
        {"400 on a read", dnsList(), 400, QuorvaneError::providerResultInvalid()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reply(c.status, R"({"error":"scripted"})");
        EXPECT_EQ(errorOf([&] { perform(transport_, c.call); }), c.error);
        settle();
    }
}

// A write the provider accepted may have taken effect even when its reply cannot be
// reduced; a read's unusable reply is simply invalid.
TEST_F(ProviderResourceAdapterTest, AnUnusableSuccessfulReplyToAWriteIsOfUnknownResult) {
    struct Case {
        const char* name;
        Call call;
        std::string reply;
        QuorvaneError error;
    };
    const std::vector<Case> cases = {
        {"Vercel create, not JSON", envCreate(), "<html>", QuorvaneError::resultUnknown()},
        {"DNS update of another record", dnsUpdate(), R"({"success":true,"result":{"id":"other"}})",
         QuorvaneError::resultUnknown()},
        {"DNS create with a value", dnsCreate(),
         R"({"success":true,"result":{"id":"r1","value":"x"}})", QuorvaneError::resultUnknown()},
        {"DNS list, not successful", dnsList(), R"({"success":false})",
         QuorvaneError::providerResultInvalid()},
        {"Vercel list, not JSON", envList(), "<html>", QuorvaneError::providerResultInvalid()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reply(200, c.reply);
        EXPECT_EQ(errorOf([&] { perform(transport_, c.call); }), c.error);
        settle();
    }
}

TEST_F(ProviderResourceAdapterTest, ALostConnectionEndsAWriteAsUnknownAndAReadAsUnavailable) {
    server_.enqueue(ScriptedReply::drop());
    EXPECT_EQ(errorOf([&] { perform(transport_, dnsUpdate()); }), QuorvaneError::resultUnknown());
    settle();
    server_.enqueue(ScriptedReply::drop());
    EXPECT_EQ(errorOf([&] { perform(transport_, dnsList()); }),
              QuorvaneError::upstreamUnavailable());
}

// Only a 4xx says for certain that a write changed nothing.
TEST(ProviderResourceAdapter, AStatusOutsideTheDocumentedRangesLeavesAWriteUnknown) {
    for (int status : {302, 600}) {
        SCOPED_TRACE(status);
        ScriptedTransport write({ScriptedTransport::reply(status, "{}")});
        EXPECT_EQ(errorOf([&] { perform(write, dnsUpdate()); }), QuorvaneError::resultUnknown());
        ScriptedTransport read({ScriptedTransport::reply(status, "{}")});
        EXPECT_EQ(errorOf([&] { perform(read, dnsList()); }),
                  QuorvaneError::providerResultInvalid());
    }
}

TEST(ProviderResourceAdapter, SendFailuresMapByReadOrWrite) {
    const GitHubSealedBox::TestRecipient repository;
    const auto keyRead =
        ScriptedTransport::reply(200, publicKeyReply(repository.publicKeyBase64()));
    const QuorvaneError redirect =
        QuorvaneError::transport(std::string(URLSessionFixedTransport::redirectMessage));
    struct Case {
        const char* name;
        Call call;
        std::vector<ScriptedTransport::Step> steps;
        QuorvaneError error;
    };
    const std::vector<Case> cases = {
        {"unavailable while writing",
         secretPut(),
         {keyRead, ScriptedTransport::raise(QuorvaneError::upstreamUnavailable())},
         QuorvaneError::resultUnknown()},
        {"unknown while reading",
         secretList(),
         {ScriptedTransport::raise(QuorvaneError::resultUnknown())},
         QuorvaneError::upstreamUnavailable()},
        {"a foreign error while writing",
         dnsUpdate(),
         {ScriptedTransport::raise(std::runtime_error("socket"))},
         QuorvaneError::resultUnknown()},
        {"a foreign error while reading",
         dnsList(),
         {ScriptedTransport::raise(std::runtime_error("socket"))},
         QuorvaneError::upstreamUnavailable()},
        {"a refusal after a write left",
         dnsCreate(),
         {ScriptedTransport::raise(
             FixedTransportError(redirect, FixedTransportFailure::redirected, true))},
         QuorvaneError::resultUnknown()},
        {"a refusal after a read left",
         dnsList(),
         {ScriptedTransport::raise(
             FixedTransportError(redirect, FixedTransportFailure::redirected, true))},
         redirect},
        {"a write refused before it left",
         dnsCreate(),
         {ScriptedTransport::raise(FixedTransportError(ApprovedRequest::mismatch(),
                                                       FixedTransportFailure::notApproved, false))},
         ApprovedRequest::mismatch()},
        {"the key read unavailable",
         secretPut(),
         {ScriptedTransport::raise(QuorvaneError::resultUnknown())},
         QuorvaneError::upstreamUnavailable()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTransport transport(c.steps);
        EXPECT_EQ(errorOf([&] { perform(transport, c.call); }), c.error);
        EXPECT_EQ(transport.sends(), c.steps.size());
    }
}

TEST_F(ProviderResourceAdapterTest, DeliveredEntriesAreCheckedOnlyWhereTheStoreCanTell) {
    const ProviderResourceAdapter adapter(transport_);
    const auto repository = scopeOf(ScopeKind::githubRepository);
    const DeliveryDestination vercel{SecretStore::vercelEnvironmentVariable, "API_URL",
                                     std::nullopt, kProjectID, "Fixture"};
    const DeliveryDestination worker{SecretStore::cloudflareWorkerSecret, "API_KEY", std::nullopt,
                                     "edge-worker", "Fixture"};
    EXPECT_EQ(adapter.deliveredEntryExists(vercel, kToken, scopeOf(ScopeKind::vercelProject)),
              std::nullopt);
    EXPECT_EQ(
        adapter.deliveredEntryExists(worker, kToken, scopeOf(ScopeKind::cloudflareWorkerScript)),
        std::nullopt);

    const DeliveryDestination github{SecretStore::githubActionsSecret, "DEPLOY_KEY", std::nullopt,
                                     kRepository, kRepository};
    auto elsewhere = repository;
    elsewhere.repository = "octo/other";
    const auto refusal =
        QuorvaneError::policyDenied("The destination does not belong to the bound repository.");
    EXPECT_EQ(errorOf([&] { adapter.deliveredEntryExists(github, kToken, elsewhere); }), refusal);
    EXPECT_EQ(errorOf([&] {
                  adapter.deliveredEntryExists(github, kToken, scopeOf(ScopeKind::vercelProject));
              }),
              refusal);
    EXPECT_EQ(server_.connectionCount(), 0u);

    reply(200, R"({"name":"DEPLOY_KEY"})");
    EXPECT_EQ(adapter.deliveredEntryExists(github, kToken, repository), true);
    settle();
    reply(404, "{}");
    EXPECT_EQ(adapter.deliveredEntryExists(github, kToken, repository), false);

    // A read: one that could not complete changed nothing and is unavailable.
    for (auto step : {ScriptedTransport::raise(QuorvaneError::resultUnknown()),
                      ScriptedTransport::raise(std::runtime_error("lost"))}) {
        ScriptedTransport lost({step});
        EXPECT_EQ(errorOf([&] {
                      ProviderResourceAdapter(lost).deliveredEntryExists(github, kToken,
                                                                         repository);
                  }),
                  QuorvaneError::upstreamUnavailable());
    }
}

TEST(ProviderMutationRouteTableProbe, AnswersAsTheTableAndTheTransportWould) {
    EXPECT_EQ(ProviderMutationRouteTableProbe::githubSecretPutBodyCapacity(), 65'698u);
    EXPECT_EQ(ProviderMutationRouteTableProbe::vercelEnvironmentBodyCapacity(), 369'089u);
    EXPECT_EQ(ProviderMutationRouteTableProbe::hosts(),
              (std::set<std::string>{"api.cloudflare.com", "api.github.com", "api.vercel.com"}));
    const auto [chosenRoute, method] = ProviderMutationRouteTableProbe::route(
        Operation::vercelEnvList, scopeOf(ScopeKind::vercelProject), argumentsOf());
    const MutationRoute route = chosenRoute;
    const auto spec = ProviderMutationRouteTableProbe::spec(route);
    ASSERT_TRUE(spec);
    auto request = [&](HTTPMethod sent, std::optional<SecretPayload> body) {
        return FixedHTTPRequest(Provider::vercel, ProviderRoute::mutation(route, sent), spec->url,
                                sent, kToken, std::move(body), std::nullopt, std::nullopt);
    };
    EXPECT_TRUE(ProviderMutationRouteTableProbe::transportWouldSend(request(method, std::nullopt)));
    EXPECT_FALSE(ProviderMutationRouteTableProbe::transportWouldSend(
        request(method, SecretPayload(platform::asBytes("{}")))));
    EXPECT_FALSE(ProviderMutationRouteTableProbe::transportWouldSend(
        request(HTTPMethod::put, std::nullopt)));
}

}  // namespace provider_resource_adapter_tests
}  // namespace quorvane
