#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvaneProviders/adapters/QuorvaneProviderAdapters.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"
#include "QuorvaneProvidersTests/adapters/AdapterFixtures.hpp"

// GitHub's refusals from the owner's door to the wire: the broker over the production
// provider engine and transport, and a local TLS server answering as api.github.com. A
// verification and an agent's read each end with the sentence the owner reads, and neither
// moves the connection: a spent rate limit is no verdict on the token, nor is a 403.
namespace quorvane {
namespace broker_rate_limit_over_the_wire_tests {

using testing::ScriptedReply;

std::string epochOf(platform::Date at) {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count());
}

TEST(BrokerRateLimitOverTheWire, GitHubsVerificationAndAnExecuteSayWhatTheRefusalWas) {
    struct Row {
        const char* name;
        int status;
        const char* remaining;
        std::string body;
        bool spent;
    };
    const std::string exceeded = R"({"message":"API rate limit exceeded for user ID 583231."})";
    const Row rows[] = {
        {"403 at remaining 0", 403, "0", exceeded, true},
        {"403 with remaining left", 403, "4999",
         R"({"message":"Resource not accessible by personal access token"})", false},
        {"429 at remaining 0", 429, "0", exceeded, true},
    };
    for (const Row& row : rows) {
        for (const bool verifying : {true, false}) {
            SCOPED_TRACE(std::string(verifying ? "verification: " : "execute: ") + row.name);
            adaptertest::ProviderServer server(ProviderRouteTable::shared());
            brokertest::BrokerWorld world;
            auto engine = std::make_shared<QuorvaneProviderAdapters>(server.adapters());
            world.compose = [engine](QuorvaneBroker::Collaborators& parts) {
                parts.verifier = engine;
                parts.executor = engine;
                parts.verificationProbe = [](Provider provider) {
                    return ServiceCatalog::current().verificationProbe(provider);
                };
            };
            const platform::Date reset = server.clock->now() + std::chrono::minutes(41);
            server.server.setHandler([&](const std::string&) {
                return ScriptedReply::http(row.status,
                                           {{"Content-Type", "application/json"},
                                            {"X-RateLimit-Limit", "5000"},
                                            {"X-RateLimit-Remaining", row.remaining},
                                            {"X-RateLimit-Reset", epochOf(reset)}},
                                           row.body);
            });
            auto broker = world.broker();
            const Connection before = world.store->load().connections.at(0);
            std::string told;
            try {
                if (verifying) {
                    broker->verifyConnection(world.connectionID);
                } else {
                    broker->execute(world.request());
                }
                ADD_FAILURE() << "the refusal passed";
            } catch (const QuorvaneError& error) {
                told = error.errorDescription();
                EXPECT_EQ(error.kind(), row.spent ? QuorvaneError::Kind::rateLimited
                                                  : QuorvaneError::Kind::permissionMissing);
            }
            EXPECT_EQ(told, row.spent ? "GitHub's rate limit for this token is spent until " +
                                            platform::localMomentWithPattern(reset, "HH:mm",
                                                                             "en_GB") +
                                            ". Nothing was changed."
                                      : "The provider token does not have the required "
                                        "permission.");
            ASSERT_EQ(server.requests().size(), 1u) << "nothing is retried";
            EXPECT_EQ(server.requests()[0].rfind(verifying ? "GET /user " : "GET /rate_limit ", 0),
                      0u)
                << server.requests()[0];
            // The connection stands as it did: verified, its evidence kept.
            EXPECT_EQ(world.store->load().connections.at(0), before);
        }
    }
}

}  // namespace broker_rate_limit_over_the_wire_tests
}  // namespace quorvane
