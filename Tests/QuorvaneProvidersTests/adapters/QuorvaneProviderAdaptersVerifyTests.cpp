#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvaneProviders/adapters/QuorvaneProviderAdapters.hpp"
#include "QuorvaneProvidersTests/adapters/AdapterFixtures.hpp"

namespace quorvane {
namespace quorvane_provider_adapters_verify_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const UUID kVersion = *UUID::parse("00000000-0000-4000-8000-0000000000a1");

Connection connectionOf(Provider provider, std::optional<std::string> region = std::nullopt,
                        std::optional<std::string> tenant = std::nullopt) {
    Connection connection;
    connection.id = *UUID::parse("00000000-0000-4000-8000-0000000000c1");
    connection.provider = provider;
    connection.label = "ops";
    connection.region = std::move(region);
    connection.tenant = std::move(tenant);
    return connection;
}

VaultItem itemOf(std::optional<Provider> provider, std::optional<UUID> version = kVersion) {
    VaultItem item;
    item.id = *UUID::parse("00000000-0000-4000-8000-0000000000d1");
    item.provider = provider;
    item.keychainAccount = "quorvane.item.verify";
    item.credentialVersion = version;
    return item;
}

std::string cloudflareCheck(const std::string& status, const std::string& id,
                            std::optional<std::string> expiresOn = std::nullopt) {
    std::string result = R"({"id":")" + id + R"(","status":")" + status + R"(")";
    if (expiresOn) {
        result += R"(,"expires_on":")" + *expiresOn + R"(")";
    }
    return R"({"success":true,"result":)" + result + "}}";
}

TEST(ConnectionVerificationTest, TheItemMustBelongToTheConnection) {
    const std::vector<VaultItem> items = {itemOf(std::nullopt), itemOf(Provider::github),
                                          itemOf(Provider::cloudflare, std::nullopt)};
    for (const auto& item : items) {
        ProviderServer server;
        const Outcome outcome = outcomeOf([&] {
            server.adapters().verify(connectionOf(Provider::cloudflare), item, secret("cf-token"));
        });
        EXPECT_EQ(outcome.kind, Kind::invalidInput);
        EXPECT_EQ(outcome.message, "The selected vault item cannot verify this connection.");
        EXPECT_EQ(server.connections(), 0u);
    }
}

TEST(ConnectionVerificationTest, CloudflareCheck) {
    const std::string now = "2026-09-10T12:00:00Z";
    struct Case {
        const char* name;
        std::string body;
        std::optional<Kind> kind;
        std::optional<std::string> expiry;
    };
    const std::vector<Case> cases = {
        {"active", cloudflareCheck("active", "f3b1c2d4e5"), std::nullopt, std::nullopt},
        {"active with a later expiry", cloudflareCheck("active", "f3b1", "2026-09-10T12:00:01Z"),
         std::nullopt, "2026-09-10T12:00:01Z"},
        // An expiry that does not parse is no expiry at all.
        {"unparsable expiry", cloudflareCheck("active", "f3b1", "2026-09-10T12:00:01.5Z"),
         std::nullopt, std::nullopt},
        {"expiry at this second", cloudflareCheck("active", "f3b1", now),
         Kind::authenticationFailed, std::nullopt},
        {"revoked", cloudflareCheck("revoked", "f3b1"), Kind::providerResultInvalid, std::nullopt},
        {"no id", R"({"result":{"status":"active"}})", Kind::providerResultInvalid, std::nullopt},
        {"no result", R"({"success":true})", Kind::providerResultInvalid, std::nullopt},
        {"principal of another shape", cloudflareCheck("active", "f3b1.x"),
         Kind::providerResultInvalid, std::nullopt},
        {"principal carrying the token", cloudflareCheck("active", "id_cf-token_x"),
         Kind::providerResultInvalid, std::nullopt},
        {"principal of 129 bytes", cloudflareCheck("active", std::string(129, 'a')),
         Kind::providerResultInvalid, std::nullopt},
    };
    for (const auto& c : cases) {
        ProviderServer server;
        server.enqueue(json(200, c.body));
        std::optional<ConnectionVerification> verification;
        const Outcome outcome = outcomeOf([&] {
            verification =
                server.adapters().verify(connectionOf(Provider::cloudflare),
                                         itemOf(Provider::cloudflare), secret("cf-token"));
        });
        EXPECT_EQ(outcome.kind, c.kind) << c.name << ": " << outcome.message;
        if (c.kind) {
            continue;
        }
        ASSERT_TRUE(verification) << c.name;
        EXPECT_EQ(verification->credentialVersion, kVersion);
        EXPECT_EQ(verification->keychainAccount, "quorvane.item.verify");
        EXPECT_EQ(verification->providerContractRevision,
                  ConnectionVerification::contractRevision(Provider::cloudflare));
        EXPECT_EQ(verification->verifiedAt, server.clock->now());
        EXPECT_EQ(verification->providerExpiresAt,
                  c.expiry ? platform::parseISO8601(*c.expiry) : std::nullopt)
            << c.name;
        EXPECT_TRUE(verification->principalID.has_value());
        EXPECT_FALSE(verification->principalLabel);
        EXPECT_EQ(verification->scopeStatus, ScopeStatus::unknown);
        EXPECT_EQ(verification->capabilities,
                  std::set<Operation>{Operation::cloudflareVerifyToken});
    }
}

TEST(ConnectionVerificationTest, OpenAICheckReadsTheOrganizationHeader) {
    struct Case {
        std::optional<std::string> header;
        std::optional<Kind> kind;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {"org-AbC_12-x", std::nullopt},
        {"acme", Kind::providerResultInvalid},
        {"org-", Kind::providerResultInvalid},
        {"org-" + std::string(125, 'a'), Kind::providerResultInvalid},
        {"org-sk-proj-canary", Kind::providerResultInvalid},
    };
    for (const auto& c : cases) {
        ProviderServer server;
        ScriptedReply::Headers headers;
        if (c.header) {
            headers.emplace_back("OpenAI-Organization", *c.header);
        }
        server.enqueue(json(200, "not even JSON: the body is not read", headers));
        std::optional<ConnectionVerification> verification;
        const Outcome outcome = outcomeOf([&] {
            verification = server.adapters().verify(
                connectionOf(Provider::openAI), itemOf(Provider::openAI), secret("sk-proj-canary"));
        });
        EXPECT_EQ(outcome.kind, c.kind) << c.header.value_or("(none)");
        if (!c.kind) {
            ASSERT_TRUE(verification);
            EXPECT_EQ(verification->principalID, c.header);
            EXPECT_EQ(verification->principalLabel, c.header);
            EXPECT_EQ(verification->capabilities, std::set<Operation>{Operation::openAIListModels});
            EXPECT_FALSE(verification->providerExpiresAt);
        }
    }
}

TEST(ConnectionVerificationTest, TableVerificationReadsThePrincipalAndWhatTheReplyAttests) {
    ProviderServer server;
    // GitHub: two operations on the verify route, of which one projection accepts.
    server.enqueue(json(200, R"({"rate":{"remaining":4999}})"));
    const ConnectionVerification github = server.adapters().verify(
        connectionOf(Provider::github), itemOf(Provider::github), secret("ghp_token"));
    EXPECT_EQ(github.capabilities, std::set<Operation>{Operation::githubRateLimit});
    EXPECT_EQ(github.providerContractRevision,
              ConnectionVerification::contractRevision(Provider::github));
    EXPECT_FALSE(github.principalID);

    // Doppler: the principal, and a verify route that performs no listed operation.
    server.enqueue(json(200, R"({"login":"ops-team","name":"Ops Team","workplace":{}})"));
    const ConnectionVerification doppler = server.adapters().verify(
        connectionOf(Provider::doppler), itemOf(Provider::doppler), secret("dp.st.token"));
    EXPECT_EQ(doppler.principalID, "ops-team");
    EXPECT_EQ(doppler.principalLabel, "Ops Team");
    EXPECT_TRUE(doppler.capabilities.empty());
    EXPECT_EQ(doppler.scopeStatus, ScopeStatus::unknown);

    // A regional connection verifies through its region's route.
    server.enqueue(json(200, "[]"));
    const ConnectionVerification render = server.adapters().verify(
        connectionOf(Provider::render, "eu"), itemOf(Provider::render), secret("rnd_token"));
    EXPECT_EQ(render.capabilities, std::set<Operation>{Operation::renderListServices});

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requestLine(requests[0]), "GET /rate_limit HTTP/1.1");
    EXPECT_EQ(requestLine(requests[1]), "GET /v3/me HTTP/1.1");
    EXPECT_TRUE(hasHeader(requests[2], "Host: eu.api.render.com"));
}

TEST(ConnectionVerificationTest, VerificationRefusals) {
    struct Case {
        const char* name;
        Connection connection;
        Kind kind;
        std::string message;
        VaultSecret credential = secret("token");
    };
    const std::vector<Case> cases = {
        {"provider without a manifest", connectionOf(Provider::slack), Kind::unsupported,
         "That provider has no compiled adapter."},
        {"hard-wired provider with a region", connectionOf(Provider::cloudflare, "eu"),
         Kind::unsupported, "That provider has no compiled adapter."},
        {"undocumented region", connectionOf(Provider::render, "ap"), Kind::invalidInput,
         "That region is not documented for this provider."},
        {"empty credential on a table provider", connectionOf(Provider::doppler),
         Kind::invalidInput, "A provider token is required.", secret("")},
        // The hard-wired checks leave the empty credential to the template match.
        {"empty credential on a hard-wired check", connectionOf(Provider::openAI), Kind::transport,
         std::string(ApprovedRequest::mismatchMessage), secret("")},
    };
    for (const auto& c : cases) {
        ProviderServer server;
        const Outcome outcome = outcomeOf([&] {
            server.adapters().verify(c.connection, itemOf(c.connection.provider), c.credential);
        });
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        EXPECT_EQ(outcome.message, c.message) << c.name;
        EXPECT_EQ(server.connections(), 0u) << c.name;
    }
}

// A verification's own action is settled by nobody: its exchanged token goes as soon as
// the verification returns, whichever way it ends.
TEST(ConnectionVerificationTest, AVerificationLeavesNoExchangedTokenBehind) {
    struct Case {
        const char* name;
        std::string apiReply;
        bool succeeds;
    };
    const std::vector<Case> cases = {
        {"verified", R"({"value":[]})", true},
        {"refused reply", R"({"data":[{"note":"client-secret-canary-0123456789abcdef"}]})", false},
    };
    for (const auto& c : cases) {
        ProviderServer server;
        server.enqueue(json(200, tokenReply(accessToken(), kAzureScope)));
        server.enqueue(json(200, c.apiReply));
        const Outcome outcome = outcomeOf([&] {
            server.adapters().verify(
                connectionOf(Provider::azure, std::nullopt, fixtures::kTenant),
                itemOf(Provider::azure),
                clientCredential("client-id", "client-secret-canary-0123456789abcdef"));
        });
        EXPECT_EQ(outcome.threw, !c.succeeds) << c.name << ": " << outcome.message;
        EXPECT_EQ(server.requests().size(), 2u) << c.name;
        EXPECT_EQ(server.tokenCache->liveCount(server.clock->now()), 0u) << c.name;
    }
}

}  // namespace quorvane_provider_adapters_verify_tests
}  // namespace quorvane
