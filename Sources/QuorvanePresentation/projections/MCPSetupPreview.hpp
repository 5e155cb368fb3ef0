#pragma once

#include <string>
#include <string_view>

#include "QuorvaneCore/agents/MCPInstallSnippets.hpp"

namespace quorvane {

// What the MCP setup sheet previews: a host's configuration with a notice where the
// client credential will go. The credential used to build it never leaves the call.
namespace MCPSetupPreview {
inline constexpr std::string_view credentialNotice =
    "this line is completed once, by Settings \u203a Enrolled clients";
std::string body(MCPInstallSnippet::Host host, std::string_view executablePath);
std::string configPath(MCPInstallSnippet::Host host);
}  // namespace MCPSetupPreview

}  // namespace quorvane
