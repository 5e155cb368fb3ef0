#pragma once

#include <string>

namespace quorvane {

namespace platform {
class BundleSettings;
}

// The API hosts of the providers whose routes are written here rather than in a
// manifest: the hard-wired OpenAI and Cloudflare reads and the write routes of
// Cloudflare, Vercel and GitHub. They are settings of the build (the bundle settings'
// "QuorvaneProviderAPIHosts", keyed by "openai", "cloudflare", "vercel" and "github"),
// read once; a missing or malformed entry keeps the provider's real host. Every path,
// method, header and body on them is fixed. A test that needs another server redirects
// the connection to these hosts (the transport's connection overrides), never the
// request itself.
struct ProviderAPIHosts {
    ProviderAPIHosts() = delete;

    static const std::string& openAI();
    static const std::string& cloudflare();
    static const std::string& vercel();
    static const std::string& github();

    // The hosts `settings` names, each falling back to its default; what the functions
    // above answer for the program's own settings.
    struct Hosts {
        std::string openAI = "api.openai.com";
        std::string cloudflare = "api.cloudflare.com";
        std::string vercel = "api.vercel.com";
        std::string github = "api.github.com";
    };
    static Hosts from(const platform::BundleSettings& settings);
};

}  // namespace quorvane
