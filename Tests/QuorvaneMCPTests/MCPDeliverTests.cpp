#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneCoreTests/broker/BrokerDeliveryFixtures.hpp"
#include "QuorvaneMCP/QuorvaneMCPServer.hpp"
#include "QuorvaneMCPTests/MCPTestHost.hpp"

// An agent's quorvane_deliver call answered by a real broker: the owner approves on the
// Mac, the value goes from the keychain to the provider, and the agent gets the
// value-free outcome, or the broker's refusal as the tool's error text.
namespace quorvane {
namespace mcp_deliver_tests {

using json = nlohmann::json;
using brokertest::DeliveryWorld;
using testing::InProcessMCPHost;

json deliveryArguments(const DeliveryWorld& world) {
    return {{"project_id", world.projectID.toString()},
            {"environment_id", world.environmentID.toString()},
            {"binding_id", world.vercelBindingID.toString()},
            {"source_secret_id", world.sourceID.toString()},
            {"destination_name", "STRIPE_KEY"},
            {"target", "production"}};
}

TEST(MCPDeliverTest, TheToolDeliversThroughTheBrokerAndAnswersWithTheOutcome) {
    DeliveryWorld world;
    world.allowForAgents(world.vercelBindingID);
    std::shared_ptr<QuorvaneBroker> broker = world.broker();
    InProcessMCPHost host(broker);
    host.initialize();
    const json answer = host.callTool(1, "quorvane_deliver", deliveryArguments(world));
    const json& result = answer.at("result");
    ASSERT_EQ(result.at("isError"), false) << answer.dump();
    const json& outcome = result.at("structuredContent");
    EXPECT_EQ(outcome.at("operation"), "vercel.env.create");
    EXPECT_EQ(outcome.at("verified"), true);
    EXPECT_EQ(outcome.at("status"), "delivered");
    EXPECT_EQ(outcome.at("replacedExistingEntry"), false);
    EXPECT_EQ(outcome.at("providerResourceID"), "env_1");
    EXPECT_EQ(outcome.at("entryCountAfter"), 1);
    EXPECT_EQ(outcome.at("destination").at("name"), "STRIPE_KEY");
    const std::string effect = outcome.at("effect");
    EXPECT_NE(effect.find(" Asked by an agent (Client: unenrolled) and approved on this computer."),
              std::string::npos);
    // The text item is the same record, and nothing in the answer carries the value.
    const json text = json::parse(result.at("content").back().at("text").get<std::string>());
    EXPECT_EQ(text.at("ledgerRowID"), outcome.at("ledgerRowID"));
    EXPECT_EQ(answer.dump().find(DeliveryWorld::sourceValue), std::string::npos);
    EXPECT_EQ(answer.dump().find(DeliveryWorld::vercelToken), std::string::npos);

    // The owner saw the agent's request on the sheet; the provider got the value.
    ASSERT_EQ(world.approvals.size(), 1u);
    EXPECT_TRUE(world.approvals.front().credentialDelivery()->requesterNote);
    EXPECT_EQ(world.stores->sentValues(), std::vector<std::string>{DeliveryWorld::sourceValue});
    const auto row = world.ledger().front();
    EXPECT_EQ(row.requestedBy, DeliveryDoor::agent);
    EXPECT_EQ(row.id.toString(), outcome.at("ledgerRowID").get<std::string>());
}

TEST(MCPDeliverTest, TheBrokersRefusalIsTheToolsErrorText) {
    DeliveryWorld world;  // the owner has allowed no source for agents
    std::shared_ptr<QuorvaneBroker> broker = world.broker();
    InProcessMCPHost host(broker);
    host.initialize();
    const json answer = host.callTool(1, "quorvane_deliver", deliveryArguments(world));
    const json& result = answer.at("result");
    EXPECT_EQ(result.at("isError"), true);
    EXPECT_EQ(result.at("content").at(0).at("text"),
              std::string(QuorvaneMCPServer::refusalPrefix) +
                  "The owner has not allowed that vault item as a source for this binding. Ask "
                  "them to allow it in Quorvane (the binding's Sources), then try again.");
    EXPECT_TRUE(world.approvals.empty());
    EXPECT_TRUE(world.stores->calls().empty());

    // Allowed, but declined on the Mac.
    world.allowForAgents(world.vercelBindingID);
    world.answer = [](const ApprovalDetails&) { return false; };
    const json declined = host.callTool(2, "quorvane_deliver", deliveryArguments(world));
    EXPECT_EQ(declined.at("result").at("content").at(0).at("text"),
              std::string(QuorvaneMCPServer::refusalPrefix) + "The action was not approved.");
    EXPECT_TRUE(world.stores->sentValues().empty());
}

}  // namespace mcp_deliver_tests
}  // namespace quorvane
