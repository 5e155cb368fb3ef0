#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneMCP/QuorvaneMCPServer.hpp"
#include "QuorvaneMCPTests/ToolTableGolden.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {
namespace mcp_tool_table_tests {

// Every name, title, description, schema, hint and enumeration value, in the order the
// host sees them; member order inside objects carries no meaning, order inside arrays
// does, so the comparison is of the written text with sorted members.
TEST(MCPToolTable, IsTheAdvertisedTableExactly) {
    const auto expected = platform::parseJSON(testing::toolTableGolden);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(QuorvaneMCPServer::tools().dump(), expected->dump());
}

}  // namespace mcp_tool_table_tests
}  // namespace quorvane
