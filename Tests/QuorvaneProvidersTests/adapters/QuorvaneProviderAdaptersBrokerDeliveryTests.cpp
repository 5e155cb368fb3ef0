#include <gtest/gtest.h>
#include <sodium.h>

#include <memory>
#include <optional>
#include <string>

#include "QuorvaneCoreTests/broker/BrokerDeliveryFixtures.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvaneProviders/adapters/QuorvaneProviderAdapters.hpp"
#include "QuorvaneProvidersTests/adapters/AdapterFixtures.hpp"

// A delivery from the owner's door all the way to the wire: the broker, the production
// provider engine and transport, and a local TLS server answering as api.github.com with
// a repository key pair made for the test. The sealed value must open with that key pair,
// and nothing else the server sees may carry it.
namespace quorvane {
namespace quorvane_provider_adapters_broker_delivery_tests {

using brokertest::DeliveryWorld;
using platform::Bytes;
using testing::ScriptedReply;

// The repository's key pair, made directly with libsodium.
struct RepositoryKey {
    Bytes publicKey = Bytes(crypto_box_PUBLICKEYBYTES);
    platform::SecureBytes secretKey{crypto_box_SECRETKEYBYTES};

    RepositoryKey() {
        EXPECT_GE(sodium_init(), 0);
        EXPECT_EQ(crypto_box_keypair(publicKey.data(), secretKey.data()), 0);
    }

    std::optional<std::string> open(const std::string& sealedBase64) const {
        const std::optional<Bytes> box = platform::crypto::base64Decode(sealedBase64);
        if (!box || box->size() < crypto_box_SEALBYTES) {
            return std::nullopt;
        }
        Bytes plaintext(box->size() - crypto_box_SEALBYTES);
        if (crypto_box_seal_open(plaintext.data(), box->data(), box->size(), publicKey.data(),
                                 secretKey.data()) != 0) {
            return std::nullopt;
        }
        return std::string(plaintext.begin(), plaintext.end());
    }
};

ScriptedReply jsonReply(int status, std::string body) {
    return ScriptedReply::http(status, {{"Content-Type", "application/json"}}, std::move(body));
}

std::string requestLine(const std::string& request) {
    return request.substr(0, request.find("\r\n"));
}

std::string bodyOf(const std::string& request) {
    const auto end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

TEST(BrokerDeliveryOverTheWireTest, AnActionsSecretIsSealedToTheRepositorysKeyAndListedAfter) {
    adaptertest::ProviderServer server;
    DeliveryWorld world;
    auto engine = std::make_shared<QuorvaneProviderAdapters>(server.adapters());
    world.compose = [&](QuorvaneBroker::Collaborators& parts) {
        parts.resourceExecutor = engine;
        parts.runtimeExecutor = engine;
    };
    const RepositoryKey key;
    server.enqueue(jsonReply(200, R"({"total_count":1,"secrets":[{"name":"OTHER_KEY"}]})"));
    server.enqueue(jsonReply(200, R"({"key_id":"568250167242549743","key":")" +
                                      platform::crypto::base64Encode(key.publicKey) + R"("})"));
    server.enqueue(ScriptedReply::http(201));
    server.enqueue(jsonReply(
        200, R"({"total_count":2,"secrets":[{"name":"OTHER_KEY"},{"name":"STRIPE_KEY"}]})"));

    auto broker = world.broker();
    const CredentialDeliveryOutcome outcome = broker->deliverCredential(world.githubRequest());

    EXPECT_TRUE(outcome.verified);
    EXPECT_FALSE(outcome.replacedExistingEntry);
    EXPECT_EQ(outcome.operation, "github.actions.secret.put");
    EXPECT_EQ(outcome.entryCountAfter, 2);
    EXPECT_EQ(outcome.effect,
              "Delivered Actions secret STRIPE_KEY on octo/site (Site repository) from the vault "
              "item \"Stripe live key\". " +
                  std::string(CredentialDeliveryDisclosure::nextWorkflowRunSentence) +
                  " Verified by listing the destination's names.");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requestLine(requests[0]), "GET /repos/octo/site/actions/secrets HTTP/1.1");
    EXPECT_EQ(requestLine(requests[1]), "GET /repos/octo/site/actions/secrets/public-key HTTP/1.1");
    EXPECT_EQ(requestLine(requests[2]), "PUT /repos/octo/site/actions/secrets/STRIPE_KEY HTTP/1.1");
    EXPECT_EQ(requestLine(requests[3]), "GET /repos/octo/site/actions/secrets HTTP/1.1");
    for (const auto& request : requests) {
        EXPECT_NE(request.find("Authorization: Bearer " +
                               std::string(brokertest::BrokerWorld::credential)),
                  std::string::npos);
        // Only the sealed box leaves: never the value itself.
        EXPECT_EQ(request.find(DeliveryWorld::sourceValue), std::string::npos);
    }
    const auto body = platform::parseJSON(bodyOf(requests[2]));
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["key_id"], "568250167242549743");
    EXPECT_EQ(key.open((*body)["encrypted_value"].get<std::string>()),
              std::string(DeliveryWorld::sourceValue));

    const auto ledger = world.ledger();
    ASSERT_EQ(ledger.size(), 1u);
    EXPECT_EQ(ledger.front().status, DeployedCredentialStatus::delivered);
    EXPECT_EQ(world.receipts->lines().back().decision, AuditDecision::executed);
}

}  // namespace quorvane_provider_adapters_broker_delivery_tests
}  // namespace quorvane
