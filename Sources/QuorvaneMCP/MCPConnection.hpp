#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The MCP wire over a pair of descriptors, as an agent host speaks it to a child process:
// JSON-RPC 2.0, one UTF-8 message per line on each side, nothing else on the output.
// This layer owns the protocol (initialisation and version negotiation, ping, the
// JSON-RPC errors, cancellation, batches) and the scheduling of tool calls; what the
// tools are and do is the service's.
namespace quorvane {

struct MCPConnection {
    MCPConnection() = delete;

    // The protocol versions this server speaks, newest first. A client asking for one of
    // them gets it; any other request gets the newest.
    static constexpr std::array<std::string_view, 4> supportedProtocolVersions = {
        "2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
    // A longer line is answered with an error and never parsed.
    static constexpr std::size_t maximumMessageBytes = 1024 * 1024;

    // The JSON-RPC 2.0 error codes.
    static constexpr int parseError = -32700;
    static constexpr int invalidRequest = -32600;
    static constexpr int methodNotFound = -32601;
    static constexpr int invalidParams = -32602;
    static constexpr int internalError = -32603;

    static std::string_view negotiatedVersion(std::string_view requested) noexcept;
};

// What a connection serves.
struct MCPService {
    // The initialize answer besides the protocol version: the server's identity
    // ("name", "title", "version"), its capabilities and its instructions.
    nlohmann::json serverInfo;
    nlohmann::json capabilities;
    std::string instructions;
    // The tools/list result as JSON text, written as it is into every answer.
    std::string toolsListResult;
    // Runs on the reading thread for every tools/call before anything else: an answer
    // means the call is refused at once; none means it was admitted and goes to a worker.
    std::function<std::optional<nlohmann::json>()> admitToolCall;
    // Runs on a worker for an admitted call, with the tool name and its arguments object;
    // answers the tools/call result and never throws.
    std::function<nlohmann::json(const std::string& name, const nlohmann::json& arguments)>
        serveToolCall;
    // Workers at most; no more calls than this are ever admitted at once.
    std::size_t maximumConcurrentCalls = 1;
};

// Reads messages from `input` until it ends, answers each on `output` (one whole line per
// message, one writer at a time, in whatever order calls finish) and returns once every
// admitted call has been answered. Leaves both descriptors open. A line that cannot be
// read as a message gets its JSON-RPC error and the connection goes on.
void serveMCPConnection(int input, int output, const MCPService& service);

}  // namespace quorvane
