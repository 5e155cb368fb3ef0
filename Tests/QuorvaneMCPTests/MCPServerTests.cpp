#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneMCP/MCPConnection.hpp"
#include "QuorvaneMCP/QuorvaneMCPServer.hpp"
#include "QuorvaneMCPTests/MCPTestHost.hpp"
#include "QuorvaneMCPTests/ScriptedBroker.hpp"
#include "QuorvaneMCPTests/ToolTableGolden.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {
namespace mcp_server_tests {

using json = nlohmann::json;
using testing::InProcessMCPHost;
using testing::ScriptedBroker;

const std::string inFlightRefusal =
    "Quorvane refused the request: 8 tool calls are already in flight; wait for one to finish.";

json errorOf(const json& answer) {
    return answer.is_object() && answer.contains("error") ? answer.at("error").at("code")
                                                          : json(nullptr);
}

std::string refusalText(const json& answer) {
    const json& result = answer.at("result");
    EXPECT_EQ(result.at("isError"), true);
    EXPECT_FALSE(result.contains("structuredContent"));
    EXPECT_EQ(result.at("content").size(), 1u);
    return result.at("content").at(0).at("text").get<std::string>();
}

std::string toolsListLine(const std::string& id) {
    return "{\"id\":" + id + ",\"jsonrpc\":\"2.0\",\"result\":{\"tools\":" +
           platform::parseJSON(testing::toolTableGolden)->dump() + "}}";
}

class MCPServer : public ::testing::Test {
  protected:
    std::shared_ptr<ScriptedBroker> broker = [] {
        auto scripted = std::make_shared<ScriptedBroker>();
        scripted->fullStatus = testing::fixtureStatus();
        return scripted;
    }();
};

// --- Initialisation ------------------------------------------------------------------

struct Negotiation {
    std::string requested;
    std::string answered;
};

class MCPVersionNegotiation : public ::testing::TestWithParam<Negotiation> {};

TEST_P(MCPVersionNegotiation, AnswersTheClientsVersionWhenSpokenElseTheNewest) {
    InProcessMCPHost host(std::make_shared<ScriptedBroker>());
    const json answer = host.initialize(GetParam().requested);
    const json expected = {
        {"jsonrpc", "2.0"},
        {"id", 0},
        {"result",
         {{"protocolVersion", GetParam().answered},
          {"capabilities", {{"tools", json::object()}}},
          {"serverInfo", {{"name", "quorvane"}, {"title", "Quorvane"}, {"version", "0.1.0"}}},
          {"instructions",
           "Quorvane exposes approved local credential actions. It never returns credentials."}}}};
    EXPECT_EQ(answer, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, MCPVersionNegotiation,
                         ::testing::Values(Negotiation{"2024-11-05", "2024-11-05"},
                                           Negotiation{"2025-03-26", "2025-03-26"},
                                           Negotiation{"2025-06-18", "2025-06-18"},
                                           Negotiation{"2025-11-25", "2025-11-25"},
                                           Negotiation{"2023-01-01", "2025-11-25"},
                                           Negotiation{"", "2025-11-25"}));

TEST_F(MCPServer, RefusesRequestsBeforeInitialisationButAnswersPing) {
    InProcessMCPHost host(broker);
    EXPECT_EQ(host.call(1, "ping"),
              json({{"jsonrpc", "2.0"}, {"id", 1}, {"result", json::object()}}));
    EXPECT_EQ(errorOf(host.call(2, "tools/list")), MCPConnection::invalidRequest);
    EXPECT_EQ(errorOf(host.callTool(3, "quorvane_status", json{{"include_bindings", false}})),
              MCPConnection::invalidRequest);
    EXPECT_TRUE(broker->calls().empty());
    EXPECT_EQ(errorOf(host.call(4, "initialize", json::object())), MCPConnection::invalidParams);

    host.initialize();
    EXPECT_EQ(errorOf(host.call(5, "initialize", {{"protocolVersion", "2025-06-18"}})),
              MCPConnection::invalidRequest);
    EXPECT_EQ(host.call(6, "tools/list").at("result").at("tools").size(), 6u);
}

TEST_F(MCPServer, ListsTheToolTableByteForByte) {
    InProcessMCPHost host(broker);
    host.initialize();
    host.sendLine(
        R"({"jsonrpc":"2.0","id":"list-1","method":"tools/list","params":{"cursor":"x"}})");
    EXPECT_EQ(host.readLine(), toolsListLine("\"list-1\""));
}

// --- Malformed messages --------------------------------------------------------------

struct Malformed {
    std::string label;
    std::string line;
    int code;
    json id;
};

void PrintTo(const Malformed& row, std::ostream* out) {
    *out << row.label;
}

class MCPMalformedMessages : public ::testing::TestWithParam<Malformed> {};

// Each bad line gets its JSON-RPC error and the connection goes on.
TEST_P(MCPMalformedMessages, GetTheirErrorAndTheConnectionGoesOn) {
    const Malformed& row = GetParam();
    InProcessMCPHost host(std::make_shared<ScriptedBroker>());
    host.initialize();
    host.sendLine(row.line);
    const json answer = host.receive();
    EXPECT_EQ(answer.at("jsonrpc"), "2.0");
    EXPECT_EQ(answer.at("id"), row.id);
    EXPECT_EQ(errorOf(answer), row.code);
    EXPECT_TRUE(answer.at("error").at("message").is_string());
    EXPECT_EQ(host.call(99, "ping").at("id"), 99);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MCPMalformedMessages,
    ::testing::Values(
        Malformed{"not JSON", "{\"jsonrpc\":\"2.0\",\"id\":1,", MCPConnection::parseError, nullptr},
        Malformed{"not UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"p\xffng\"}",
                  MCPConnection::parseError, nullptr},
        Malformed{"two values", "{} {}", MCPConnection::parseError, nullptr},
        Malformed{"nested too deep", std::string(600, '[') + std::string(600, ']'),
                  MCPConnection::parseError, nullptr},
        Malformed{"a number", "42", MCPConnection::invalidRequest, nullptr},
        Malformed{"an empty batch", "[]", MCPConnection::invalidRequest, nullptr},
        Malformed{"no method", R"({"jsonrpc":"2.0","id":4})", MCPConnection::invalidRequest, 4},
        Malformed{"another JSON-RPC version", R"({"jsonrpc":"1.0","id":5,"method":"ping"})",
                  MCPConnection::invalidRequest, 5},
        Malformed{"a method that is not text", R"({"jsonrpc":"2.0","id":6,"method":7})",
                  MCPConnection::invalidRequest, 6},
        Malformed{"an identifier that is an object",
                  R"({"jsonrpc":"2.0","id":{"n":1},"method":"ping"})",
                  MCPConnection::invalidRequest, nullptr},
        Malformed{"params that are text",
                  R"({"jsonrpc":"2.0","id":8,"method":"ping","params":"x"})",
                  MCPConnection::invalidRequest, 8},
        Malformed{"an unknown method", R"({"jsonrpc":"2.0","id":"r-9","method":"resources/list"})",
                  MCPConnection::methodNotFound, "r-9"},
        Malformed{"a call naming no tool",
                  R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{}})",
                  MCPConnection::invalidParams, 10},
        Malformed{"a call with arguments in a list",
                  R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":)"
                  R"({"name":"quorvane_status","arguments":[true]}})",
                  MCPConnection::invalidParams, 11},
        Malformed{"a line over the size limit",
                  "{\"jsonrpc\":\"2.0\",\"id\":12,\"method\":\"ping\",\"params\":{\"pad\":\"" +
                      std::string(MCPConnection::maximumMessageBytes, 'x') + "\"}}",
                  MCPConnection::invalidRequest, nullptr}));

TEST_F(MCPServer, NotificationsAndBlankLinesGetNoAnswer) {
    InProcessMCPHost host(broker);
    host.initialize();
    host.sendLine(R"({"jsonrpc":"2.0","method":"notifications/roots/list_changed"})");
    host.sendLine("");
    host.sendLine("   \r");
    host.sendLine(R"({"jsonrpc":"2.0","method":"tools/list"})");
    host.sendLine(R"({"jsonrpc":"2.0","id":3,"result":{}})");
    EXPECT_EQ(host.call(7, "ping").at("id"), 7);
}

TEST_F(MCPServer, AnswersABatchInOneLineOnceItsCallsHaveAnswered) {
    InProcessMCPHost host(broker);
    host.initialize();
    host.sendLine(
        R"([{"jsonrpc":"2.0","id":1,"method":"ping"},)"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"},)"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"quorvane_status",)"
        R"("arguments":{"include_bindings":false}}},)"
        R"({"jsonrpc":"2.0","id":3,"method":"nope"}])");
    const json answers = host.receive();
    ASSERT_TRUE(answers.is_array()) << answers;
    ASSERT_EQ(answers.size(), 3u);
    std::set<int> ids;
    for (const json& answer : answers) {
        ids.insert(answer.at("id").get<int>());
        if (answer.at("id") == 2) {
            EXPECT_EQ(answer.at("result").at("isError"), false);
        }
        if (answer.at("id") == 3) {
            EXPECT_EQ(errorOf(answer), MCPConnection::methodNotFound);
        }
    }
    EXPECT_EQ(ids, (std::set<int>{1, 2, 3}));
}

// --- Tool calls in flight ------------------------------------------------------------

TEST_F(MCPServer, WithEightCallsWaitingOnTheOwnerANinthIsRefusedAtOnceAndListingGoesOn) {
    InProcessMCPHost host(broker);
    host.initialize();
    broker->gate.close();
    for (int id = 1; id <= 8; ++id) {
        host.send({{"jsonrpc", "2.0"},
                   {"id", id},
                   {"method", "tools/call"},
                   {"params",
                    {{"name", "quorvane_status"}, {"arguments", {{"include_bindings", true}}}}}});
    }
    ASSERT_TRUE(broker->gate.awaitWaiting(8));

    const auto started = std::chrono::steady_clock::now();
    const json ninth = host.callTool(9, "quorvane_status", json{{"include_bindings", true}});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(ninth.at("id"), 9);
    EXPECT_EQ(refusalText(ninth), inFlightRefusal);
    // At the limit a call naming no known tool needs a slot like any other.
    EXPECT_EQ(refusalText(host.callTool(10, "no_such_tool")), inFlightRefusal);
    host.sendLine(R"({"jsonrpc":"2.0","id":11,"method":"tools/list"})");
    EXPECT_EQ(host.readLine(), toolsListLine("11"));
    EXPECT_EQ(host.call(12, "ping").at("id"), 12);

    broker->gate.open();
    std::set<int> answered;
    for (int i = 0; i < 8; ++i) {
        const json answer = host.receive();
        ASSERT_TRUE(answer.is_object()) << "answer " << i << " did not come";
        EXPECT_EQ(answer.at("result").at("isError"), false);
        answered.insert(answer.at("id").get<int>());
    }
    EXPECT_EQ(answered.size(), 8u);
    EXPECT_EQ(host.callTool(13, "quorvane_status", json{{"include_bindings", true}})
                  .at("result")
                  .at("isError"),
              false);
    EXPECT_EQ(broker->calls().size(), 9u);
}

TEST_F(MCPServer, AnswersCallsInTheOrderTheyFinish) {
    InProcessMCPHost host(broker);
    host.initialize();
    broker->gate.close();
    host.send(
        {{"jsonrpc", "2.0"},
         {"id", "slow"},
         {"method", "tools/call"},
         {"params", {{"name", "quorvane_status"}, {"arguments", {{"include_bindings", true}}}}}});
    ASSERT_TRUE(broker->gate.awaitWaiting(1));
    // Refused before the broker, so it finishes first.
    EXPECT_EQ(host.callTool("fast", "quorvane_pair", json::object()).at("id"), "fast");
    broker->gate.open();
    EXPECT_EQ(host.receive().at("id"), "slow");
}

TEST_F(MCPServer, ACancelledCallIsNotAnswered) {
    InProcessMCPHost host(broker);
    host.initialize();
    broker->gate.close();
    host.send(
        {{"jsonrpc", "2.0"},
         {"id", 7},
         {"method", "tools/call"},
         {"params", {{"name", "quorvane_status"}, {"arguments", {{"include_bindings", true}}}}}});
    ASSERT_TRUE(broker->gate.awaitWaiting(1));
    host.send({{"jsonrpc", "2.0"},
               {"method", "notifications/cancelled"},
               {"params", {{"requestId", 7}, {"reason", "The user stopped it."}}}});
    EXPECT_EQ(host.call(8, "ping").at("id"), 8);
    broker->gate.open();
    host.closeInput();
    EXPECT_TRUE(host.outputEnds());
    EXPECT_EQ(broker->calls(), std::vector<std::string>{"status(true)"});
}

TEST_F(MCPServer, ClosingInputEndsTheConnectionOnceCallsInFlightHaveAnswered) {
    auto host = std::make_unique<InProcessMCPHost>(broker);
    host->initialize();
    broker->gate.close();
    for (int id = 1; id <= 2; ++id) {
        host->send({{"jsonrpc", "2.0"},
                    {"id", id},
                    {"method", "tools/call"},
                    {"params",
                     {{"name", "quorvane_status"}, {"arguments", {{"include_bindings", true}}}}}});
    }
    ASSERT_TRUE(broker->gate.awaitWaiting(2));
    host->closeInput();
    // The connection waits for the owner.
    EXPECT_FALSE(host->readLine(std::chrono::milliseconds(200)).has_value());
    broker->gate.open();
    std::set<int> answered;
    for (int i = 0; i < 2; ++i) {
        answered.insert(host->receive().at("id").get<int>());
    }
    EXPECT_EQ(answered, (std::set<int>{1, 2}));
    EXPECT_TRUE(host->outputEnds());
    host.reset();  // the serving thread has returned
}

TEST_F(MCPServer, AMessageWithoutItsLastLineFeedIsStillAnswered) {
    InProcessMCPHost host(broker);
    host.initialize();
    host.sendBytes(R"({"jsonrpc":"2.0","id":5,"method":"ping"})");
    host.closeInput();
    EXPECT_EQ(host.receive().at("id"), 5);
    EXPECT_TRUE(host.outputEnds());
}

TEST(MCPInFlightLimit, NeverCountsPastItsLimitOrBelowZero) {
    QuorvaneMCPServer::InFlightLimit limit;
    EXPECT_EQ(limit.limit(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(limit.tryAcquire());
    }
    EXPECT_FALSE(limit.tryAcquire());
    EXPECT_EQ(limit.count(), 8);
    for (int i = 0; i < 9; ++i) {
        limit.release();
    }
    EXPECT_EQ(limit.count(), 0);
    EXPECT_TRUE(limit.tryAcquire());
}

}  // namespace mcp_server_tests
}  // namespace quorvane
