#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace quorvane {

namespace platform {
class BundleSettings;
}

// The API hosts of every provider this build reaches, as settings of the build: the
// bundle settings' "QuorvaneProviderAPIHosts" object, keyed by role, read once; a missing
// or malformed entry keeps the provider's real host. Every path, method, header and body
// on them is fixed. A test that needs another server redirects the connection to these
// hosts (the transport's connection overrides), never the request itself.
//
// Two groups: the hosts of the routes written here rather than in a manifest (the
// hard-wired OpenAI and Cloudflare reads and the write routes of Cloudflare, Vercel and
// GitHub), keyed "openai", "cloudflare", "vercel" and "github"; and the hosts the
// provider adapters' route tables and catalog regions name, each under its role in
// `adapterRoles`. An adapter reaching a host of the first group (GitHub's) reads it
// there, so its reads and the write routes always go to the same host.
struct ProviderAPIHosts {
    ProviderAPIHosts() = delete;

    static const std::string& openAI();
    static const std::string& cloudflare();
    static const std::string& vercel();
    static const std::string& github();

    // One host role of the adapters: the settings key and the real host.
    struct Role {
        std::string_view key;
        std::string_view defaultHost;
    };
    // Adding a provider's host is one row here.
    static constexpr auto adapterRoles = std::to_array<Role>({
        {"aws-sts", "sts.amazonaws.com"},
        {"azure-login", "login.microsoftonline.com"},
        {"azure-graph", "graph.microsoft.com"},
        // The origin Google's OAuth scopes are named under; no request goes there.
        {"google-auth-scopes", "www.googleapis.com"},
        {"google-resource-manager", "cloudresourcemanager.googleapis.com"},
        {"doppler", "api.doppler.com"},
        {"make-eu1", "eu1.make.com"},
        {"make-eu2", "eu2.make.com"},
        {"make-us1", "us1.make.com"},
        {"make-us2", "us2.make.com"},
        {"make-eu1-celonis", "eu1.make.celonis.com"},
        {"make-us1-celonis", "us1.make.celonis.com"},
        {"digitalocean", "api.digitalocean.com"},
        {"apify", "api.apify.com"},
        {"gitlab", "gitlab.com"},
        {"bitbucket", "api.bitbucket.org"},
        {"stripe", "api.stripe.com"},
        {"paddle", "api.paddle.com"},
        {"lemon-squeezy", "api.lemonsqueezy.com"},
        {"clerk", "api.clerk.com"},
        {"workos", "api.workos.com"},
        {"google-gemini", "generativelanguage.googleapis.com"},
        {"mistral", "api.mistral.ai"},
        {"deepseek", "api.deepseek.com"},
        {"cohere", "api.cohere.com"},
        {"anthropic", "api.anthropic.com"},
        {"xai", "api.x.ai"},
        {"v0", "api.v0.dev"},
        {"sentry", "sentry.io"},
        {"posthog-us", "us.posthog.com"},
        {"posthog-eu", "eu.posthog.com"},
        {"segment-us", "api.segmentapis.com"},
        {"segment-eu", "eu1.api.segmentapis.com"},
        {"netlify", "api.netlify.com"},
        {"render", "api.render.com"},
        {"railway", "backboard.railway.com"},
        // App builders, databases and messaging.
        {"hostinger", "developers.hostinger.com"},
        {"glide", "api.glideapps.com"},
        {"supabase", "api.supabase.com"},
        {"neon", "console.neon.tech"},
        {"planetscale", "api.planetscale.com"},
        {"resend", "api.resend.com"},
        {"postmark", "api.postmarkapp.com"},
        {"twilio", "api.twilio.com"},
        {"slack", "slack.com"},
        {"discord", "discord.com"},
        {"sendgrid", "api.sendgrid.com"},
        {"sendgrid-eu", "api.eu.sendgrid.com"},
        {"mailgun-us", "api.mailgun.net"},
        {"mailgun-eu", "api.eu.mailgun.net"},
    });
    // The host of an adapter role for the program's own settings. An unknown role is a
    // fault of the build: std::logic_error.
    static const std::string& adapter(std::string_view role);

    // The hosts `settings` names, each falling back to its default; what the functions
    // above answer for the program's own settings.
    struct Hosts {
        std::string openAI = "api.openai.com";
        std::string cloudflare = "api.cloudflare.com";
        std::string vercel = "api.vercel.com";
        std::string github = "api.github.com";
        // Every role of `adapterRoles`.
        std::map<std::string, std::string, std::less<>> adapters;

        // std::logic_error for an unknown role.
        const std::string& adapter(std::string_view role) const;
    };
    static Hosts from(const platform::BundleSettings& settings);
};

}  // namespace quorvane
