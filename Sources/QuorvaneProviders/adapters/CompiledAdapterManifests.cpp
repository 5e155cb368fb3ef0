/*
 * Gathers the manifests of 41 adapters into one vector, so the route table learns of a provider
 * without including an adapter header. In the DeepSeek, DigitalOcean and Discord adapters,
 * manifest() builds a function-local static on first use and calls the adapter's own routes() on
 * the way, so running this function can be what triggers that construction. Adding a provider
 * takes two edits here, the include and the list entry: an include without an entry still
 * compiles, but the provider stays out of the returned vector.
 */
#include "QuorvaneProviders/adapters/AWS.hpp"
#include "QuorvaneProviders/adapters/Anthropic.hpp"
#include "QuorvaneProviders/adapters/Apify.hpp"
#include "QuorvaneProviders/adapters/Azure.hpp"
#include "QuorvaneProviders/adapters/Bitbucket.hpp"
#include "QuorvaneProviders/adapters/Clerk.hpp"
#include "QuorvaneProviders/adapters/Cohere.hpp"
#include "QuorvaneProviders/adapters/DeepSeek.hpp"
#include "QuorvaneProviders/adapters/DigitalOcean.hpp"
#include "QuorvaneProviders/adapters/Doppler.hpp"
#include "QuorvaneProviders/adapters/GitHub.hpp"
#include "QuorvaneProviders/adapters/GitLab.hpp"
#include "QuorvaneProviders/adapters/GoogleCloud.hpp"
#include "QuorvaneProviders/adapters/GoogleGemini.hpp"
#include "QuorvaneProviders/adapters/LemonSqueezy.hpp"
#include "QuorvaneProviders/adapters/Make.hpp"
#include "QuorvaneProviders/adapters/Mistral.hpp"
#include "QuorvaneProviders/adapters/Netlify.hpp"
#include "QuorvaneProviders/adapters/Paddle.hpp"
#include "QuorvaneProviders/adapters/PostHog.hpp"
#include "QuorvaneProviders/adapters/Railway.hpp"
#include "QuorvaneProviders/adapters/Render.hpp"
#include "QuorvaneProviders/adapters/Segment.hpp"
#include "QuorvaneProviders/adapters/Sentry.hpp"
#include "QuorvaneProviders/adapters/Stripe.hpp"
#include "QuorvaneProviders/adapters/V0.hpp"
#include "QuorvaneProviders/adapters/Vercel.hpp"
#include "QuorvaneProviders/adapters/WorkOS.hpp"
#include "QuorvaneProviders/adapters/Discord.hpp"
#include "QuorvaneProviders/adapters/Glide.hpp"
#include "QuorvaneProviders/adapters/HostingerHorizons.hpp"
#include "QuorvaneProviders/adapters/Mailgun.hpp"
#include "QuorvaneProviders/adapters/Neon.hpp"
#include "QuorvaneProviders/adapters/PlanetScale.hpp"
#include "QuorvaneProviders/adapters/Postmark.hpp"
#include "QuorvaneProviders/adapters/Resend.hpp"
#include "QuorvaneProviders/adapters/SendGrid.hpp"
#include "QuorvaneProviders/adapters/Slack.hpp"
#include "QuorvaneProviders/adapters/Supabase.hpp"
#include "QuorvaneProviders/adapters/Twilio.hpp"
#include "QuorvaneProviders/adapters/XAI.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"

namespace quorvane {

// Each table-driven provider's adapter contributes its manifest here, and the shared
// route table is built from this list once. Declared with the route table; defined beside
// the adapters, which the route area may not see.
std::vector<ProviderAdapterManifest> compiledAdapterManifests() {
    // The vector owns copies of what the manifest() calls return, so a caller can change or drop
    // the result without touching the statics inside the adapters. A second call would copy the
    // whole list again. The braced list is evaluated left to right, which puts AWS first and
    // Mailgun last. Nothing here looks for duplicates: naming an adapter twice would put two
    // manifests for one provider into the vector, and the compiler would not object.
    return {
        AWSAdapter::manifest(),          ApifyAdapter::manifest(),
        AzureAdapter::manifest(),        BitbucketAdapter::manifest(),
        ClerkAdapter::manifest(),        DigitalOceanAdapter::manifest(),
        DopplerAdapter::manifest(),      GitHubAdapter::manifest(),
        GitLabAdapter::manifest(),       GoogleCloudAdapter::manifest(),
        LemonSqueezyAdapter::manifest(), MakeAdapter::manifest(),
        PaddleAdapter::manifest(),       StripeAdapter::manifest(),
        WorkOSAdapter::manifest(),       GoogleGeminiAdapter::manifest(),
        MistralAdapter::manifest(),      DeepSeekAdapter::manifest(),
        CohereAdapter::manifest(),       AnthropicAdapter::manifest(),
        XAIAdapter::manifest(),          V0Adapter::manifest(),
        SentryAdapter::manifest(),       PostHogAdapter::manifest(),
        SegmentAdapter::manifest(),      VercelAdapter::manifest(),
        NetlifyAdapter::manifest(),      RenderAdapter::manifest(),
        RailwayAdapter::manifest(),
        // App builders, databases and messaging.
        HostingerHorizonsAdapter::manifest(),
        GlideAdapter::manifest(),
        SupabaseAdapter::manifest(),
        NeonAdapter::manifest(),
        PlanetScaleAdapter::manifest(),
        ResendAdapter::manifest(),
        PostmarkAdapter::manifest(),
        TwilioAdapter::manifest(),
        SlackAdapter::manifest(),
        DiscordAdapter::manifest(),
        SendGridAdapter::manifest(),
        MailgunAdapter::manifest(),
    };
}

}  // namespace quorvane
