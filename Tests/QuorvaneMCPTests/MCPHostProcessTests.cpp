#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneMCP/MCPConnection.hpp"
#include "QuorvaneMCPTests/MCPTestHost.hpp"
#include "QuorvaneMCPTests/ToolTableGolden.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {
namespace mcp_host_process_tests {

using json = nlohmann::json;

// The server as an agent host meets it: a separate program whose standard input and
// output are pipes, one message per line each way.
TEST(MCPHostProcess, ServesAHostOverItsStandardInputAndOutput) {
    testing::ChildMCPHost host(QUORVANE_MCP_SCRIPTED_SERVER, {"--print-while-serving"});

    const json initialized = host.initialize("2025-03-26");
    EXPECT_EQ(initialized.at("result").at("protocolVersion"), "2025-03-26");
    EXPECT_EQ(initialized.at("result").at("serverInfo").at("name"), "quorvane");

    host.sendLine(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    EXPECT_EQ(host.readLine(), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"tools\":" +
                                   platform::parseJSON(testing::toolTableGolden)->dump() + "}}");

    const json status =
        host.callTool(2, "quorvane_status",
                      json{{"include_bindings", true},
                           {"environment_id", "22222222-0000-4000-8000-000000000001"}});
    const json& result = status.at("result");
    EXPECT_EQ(result.at("isError"), false);
    EXPECT_EQ(result.at("structuredContent").at("projects"),
              json::parse(R"([{"id":"22222222-2222-4222-8222-222222222222","name":"api"}])"));
    EXPECT_EQ(result.at("structuredContent").at("deployments").size(), 1u);
    EXPECT_EQ(platform::parseJSON(result.at("content").at(0).at("text").get<std::string>())
                  ->at("bindings")
                  .size(),
              1u);

    const json refused =
        host.callTool(3, "quorvane_execute",
                      json{{"project_id", "22222222-2222-4222-8222-222222222222"},
                           {"environment_id", "22222222-0000-4000-8000-000000000001"},
                           {"binding_id", "aaaaaaaa-0000-4000-8000-000000000003"},
                           {"operation", "github.list_repositories"}});
    EXPECT_EQ(refused.at("result"),
              json({{"content",
                     {{{"type", "text"},
                       {"text", "Quorvane refused the request: " +
                                    QuorvaneError::approvalDenied().errorDescription()}}}},
                    {"isError", true}}));

    host.sendLine("{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":");
    const json malformed = host.receive();
    EXPECT_EQ(malformed.at("id"), nullptr);
    EXPECT_EQ(malformed.at("error").at("code"), MCPConnection::parseError);

    EXPECT_EQ(host.call(5, "ping").at("id"), 5);

    // What the broker printed on the program's standard output while it served never
    // reached the host, and closing standard input ends the program normally.
    host.closeInput();
    EXPECT_TRUE(host.outputEnds());
    EXPECT_EQ(host.exitStatus(), 0);
}

}  // namespace mcp_host_process_tests
}  // namespace quorvane
