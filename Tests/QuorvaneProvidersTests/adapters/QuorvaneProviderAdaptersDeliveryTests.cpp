#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProviders/adapters/QuorvaneProviderAdapters.hpp"
#include "QuorvaneProvidersTests/adapters/AdapterFixtures.hpp"

namespace quorvane {
namespace quorvane_provider_adapters_delivery_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kAccount = "0123456789abcdef0123456789abcdef";
const std::string kScript = "edge-worker";
const std::string kSecretsPath =
    "/client/v4/accounts/" + kAccount + "/workers/scripts/" + kScript + "/secrets";
const std::string kToken = "cf-destination-token-canary";
const std::string kValue = "postgres://user:pa\"ss@db.internal/app";

CloudflareWorkerDestination destination(std::string account = kAccount,
                                        std::string script = kScript) {
    CloudflareWorkerDestination made;
    made.accountID = std::move(account);
    made.scriptName = std::move(script);
    return made;
}

std::string listing(const std::string& rows = "") {
    return R"({"success":true,"errors":[],"result":[)" + rows + "]}";
}

std::string written(const std::string& name = "DATABASE_URL", const std::string& extra = "") {
    return R"({"success":true,"result":{"name":")" + name + R"(","type":"secret_text")" + extra +
           "}}";
}

struct Delivery {
    CloudflareWorkerDestination to = destination();
    std::string variable = "DATABASE_URL";
    std::string value = kValue;
    std::string token = kToken;
};

Outcome deliver(ProviderServer& server, const Delivery& delivery,
                std::optional<ProviderReceipt>* receipt = nullptr) {
    return outcomeOf([&] {
        ProviderReceipt made = server.adapters().putCloudflareWorkerSecret(
            secret(delivery.token), secret(delivery.value), delivery.to, delivery.variable);
        if (receipt != nullptr) {
            *receipt = made;
        }
    });
}

TEST(WorkerSecretDeliveryTest, BadParametersAreRefusedBeforeAnyRequest) {
    const std::string parameters = "The bound Cloudflare Worker delivery parameters are invalid.";
    const std::string protectedValue = "The protected token or source value is not valid UTF-8.";
    auto with = [](auto change) {
        Delivery delivery;
        change(delivery);
        return delivery;
    };
    struct Case {
        const char* name;
        Delivery delivery;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"name starting with a digit", with([](Delivery& d) { d.variable = "1API"; }), parameters},
        {"name with a hyphen", with([](Delivery& d) { d.variable = "API-KEY"; }), parameters},
        {"name of 129 bytes", with([](Delivery& d) { d.variable = std::string(129, 'A'); }),
         parameters},
        {"empty name", with([](Delivery& d) { d.variable = ""; }), parameters},
        {"account ID with a hyphen", with([](Delivery& d) { d.to = destination("abc-def"); }),
         parameters},
        {"account ID of 33 letters",
         with([](Delivery& d) { d.to = destination(std::string(33, 'a')); }), parameters},
        {"script name with ..", with([](Delivery& d) { d.to = destination(kAccount, "a..b"); }),
         parameters},
        {"value of 5121 bytes", with([](Delivery& d) { d.value = std::string(5121, 'v'); }),
         parameters},
        {"empty value", with([](Delivery& d) { d.value = ""; }),
         "cloudflare.worker.secret.put needs the value the broker read from the vault."},
        {"empty token", with([](Delivery& d) { d.token = ""; }), protectedValue},
        {"value that is not UTF-8", with([](Delivery& d) { d.value = "\xC3\x28"; }),
         protectedValue},
    };
    for (const auto& c : cases) {
        ProviderServer server;
        const Outcome outcome = deliver(server, c.delivery);
        EXPECT_EQ(outcome.kind, Kind::invalidInput) << c.name;
        EXPECT_EQ(outcome.message, c.message) << c.name;
        EXPECT_EQ(server.connections(), 0u) << c.name;
    }
}

TEST(WorkerSecretDeliveryTest, NamesAndValuesAtTheirLimitsPass) {
    const std::vector<Delivery> deliveries = {
        [] {
            Delivery d;
            d.value = std::string(5120, 'v');
            return d;
        }(),
        [] {
            Delivery d;
            d.variable = "$_" + std::string(126, 'z');
            return d;
        }(),
    };
    for (const auto& delivery : deliveries) {
        ProviderServer server;
        server.enqueue(json(200, listing()));
        server.enqueue(json(200, written(delivery.variable)));
        const Outcome outcome = deliver(server, delivery);
        EXPECT_FALSE(outcome.threw) << outcome.message;
        EXPECT_EQ(server.requests().size(), 2u);
    }
}

TEST(WorkerSecretDeliveryTest, AValueWhoseEscapingOverflowsTheBodyIsRefusedBeforeTheWrite) {
    ProviderServer server;
    server.enqueue(json(200, listing()));
    Delivery delivery;
    // 1,100 control characters take six bytes each once escaped.
    delivery.value = std::string(1100, '\x01');
    const Outcome outcome = deliver(server, delivery);
    EXPECT_EQ(outcome.kind, Kind::invalidInput);
    EXPECT_EQ(outcome.message, "The provider request body exceeds its fixed capacity.");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requestLine(requests[0]), "GET " + kSecretsPath + " HTTP/1.1");
}

TEST(WorkerSecretDeliveryTest, AcceptedWrite) {
    ProviderServer server;
    server.enqueue(json(200, listing(R"({"name":"OTHER","type":"secret_text"})")));
    server.enqueue(json(200, written()));
    std::optional<ProviderReceipt> receipt;
    const Outcome outcome = deliver(server, Delivery{}, &receipt);
    ASSERT_FALSE(outcome.threw) << outcome.message;
    EXPECT_EQ(*receipt, (ProviderReceipt{"cloudflare", kAccount, kScript, "DATABASE_URL",
                                         "secret_text", "accepted_immediate_deployment", false}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requestLine(requests[0]), "GET " + kSecretsPath + " HTTP/1.1");
    EXPECT_TRUE(hasHeader(requests[0], "Authorization: Bearer " + kToken));
    EXPECT_EQ(requestLine(requests[1]), "PUT " + kSecretsPath + " HTTP/1.1");
    EXPECT_TRUE(hasHeader(requests[1], "Content-Type: application/json"));
    EXPECT_EQ(
        requestBody(requests[1]),
        R"({"name":"DATABASE_URL","text":"postgres://user:pa\"ss@db.internal/app","type":"secret_text"})");
}

TEST(WorkerSecretDeliveryTest, PreflightOutcomes) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"401", ScriptedReply::http(401), Kind::authenticationFailed},
        {"403", ScriptedReply::http(403), Kind::permissionMissing},
        {"404", ScriptedReply::http(404), Kind::destinationNotFound},
        {"429", ScriptedReply::http(429), Kind::rateLimited},
        {"503", ScriptedReply::http(503), Kind::upstreamUnavailable},
        {"418", ScriptedReply::http(418), Kind::providerResultInvalid},
        {"an entry of another type", json(200, listing(R"({"name":"A","type":"plain_text"})")),
         Kind::providerResultInvalid},
        {"an entry without a name", json(200, listing(R"({"name":"","type":"secret_text"})")),
         Kind::providerResultInvalid},
        {"success false", json(200, R"({"success":false,"result":[]})"),
         Kind::providerResultInvalid},
        {"not JSON", json(200, "<html/>"), Kind::providerResultInvalid},
        // Nothing was written: a listing that timed out is a provider out of reach.
        {"time-out", ScriptedReply::stall(), Kind::upstreamUnavailable},
    };
    for (const auto& c : cases) {
        ProviderServer server;
        server.enqueue(c.reply);
        const Outcome outcome = deliver(server, Delivery{});
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        EXPECT_EQ(server.requests().size(), 1u) << c.name << ": no write after a failed preflight";
    }
}

// Once the write was handed to the transport, anything but a clean acceptance is
// unknown, after exactly one more listing whatever that listing says.
TEST(WorkerSecretDeliveryTest, AnUncleanWriteIsUnknownAfterOneListing) {
    struct Case {
        const char* name;
        ScriptedReply write;
        ScriptedReply listingAfter;
    };
    const std::vector<Case> cases = {
        {"another name", json(200, written("OTHER")), json(200, listing())},
        {"another type",
         json(200, R"({"success":true,"result":{"name":"DATABASE_URL","type":"x"}})"),
         json(200, listing())},
        {"a text member deep inside",
         json(200, written("DATABASE_URL", R"(,"meta":[{"Text":"x"}])")),
         json(200, listing(R"({"name":"DATABASE_URL","type":"secret_text"})"))},
        {"the value echoed",
         json(200, written("DATABASE_URL", R"(,"note":"postgres://user:pa\"ss@db.internal/app")")),
         json(200, listing())},
        {"success false", json(200, R"({"success":false,"result":{}})"), ScriptedReply::http(500)},
        {"500", ScriptedReply::http(500), ScriptedReply::stall()},
        {"not JSON", json(200, "accepted"), json(200, "also not JSON")},
        {"time-out", ScriptedReply::stall(), json(200, listing())},
        {"connection dropped", ScriptedReply::drop(), json(200, listing())},
    };
    for (const auto& c : cases) {
        ProviderServer server;
        server.enqueue(json(200, listing()));
        server.enqueue(c.write);
        server.enqueue(c.listingAfter);
        const Outcome outcome = deliver(server, Delivery{});
        EXPECT_EQ(outcome.kind, Kind::resultUnknown) << c.name;
        EXPECT_EQ(outcome.message, "The provider result is unknown. Do not retry automatically.")
            << c.name;
        ASSERT_TRUE(server.server.waitForRequests(3)) << c.name;
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 3u) << c.name;
        EXPECT_EQ(requestLine(requests[1]), "PUT " + kSecretsPath + " HTTP/1.1") << c.name;
        EXPECT_EQ(requestLine(requests[2]), "GET " + kSecretsPath + " HTTP/1.1") << c.name;
    }
}

}  // namespace quorvane_provider_adapters_delivery_tests
}  // namespace quorvane
