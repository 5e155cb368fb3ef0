#pragma once

#include <string_view>

namespace quorvane {

// The API hosts of the providers whose routes are written here rather than in a
// manifest: the hard-wired OpenAI and Cloudflare reads and the write routes of
// Cloudflare, Vercel and GitHub. Settings of this build; every path, method, header and
// body on them is fixed. A test that needs another server redirects the connection to
// these hosts (the transport's connection overrides), never the request itself.
struct ProviderAPIHosts {
    ProviderAPIHosts() = delete;

    static constexpr std::string_view openAI = "api.openai.com";
    static constexpr std::string_view cloudflare = "api.cloudflare.com";
    static constexpr std::string_view vercel = "api.vercel.com";
    static constexpr std::string_view github = "api.github.com";
};

}  // namespace quorvane
