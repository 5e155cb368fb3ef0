#include "QuorvaneProviders/adapters/AWS.hpp"
#include "QuorvaneProviders/adapters/Apify.hpp"
#include "QuorvaneProviders/adapters/Azure.hpp"
#include "QuorvaneProviders/adapters/Bitbucket.hpp"
#include "QuorvaneProviders/adapters/Clerk.hpp"
#include "QuorvaneProviders/adapters/DigitalOcean.hpp"
#include "QuorvaneProviders/adapters/Doppler.hpp"
#include "QuorvaneProviders/adapters/GitHub.hpp"
#include "QuorvaneProviders/adapters/GitLab.hpp"
#include "QuorvaneProviders/adapters/GoogleCloud.hpp"
#include "QuorvaneProviders/adapters/LemonSqueezy.hpp"
#include "QuorvaneProviders/adapters/Make.hpp"
#include "QuorvaneProviders/adapters/Paddle.hpp"
#include "QuorvaneProviders/adapters/Stripe.hpp"
#include "QuorvaneProviders/adapters/WorkOS.hpp"
// App builders, databases and messaging.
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
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"

namespace quorvane {

// Each table-driven provider's adapter contributes its manifest here, and the shared
// route table is built from this list once. Declared with the route table; defined beside
// the adapters, which the route area may not see.
std::vector<ProviderAdapterManifest> compiledAdapterManifests() {
    return {
        AWSAdapter::manifest(),          ApifyAdapter::manifest(),
        AzureAdapter::manifest(),        BitbucketAdapter::manifest(),
        ClerkAdapter::manifest(),        DigitalOceanAdapter::manifest(),
        DopplerAdapter::manifest(),      GitHubAdapter::manifest(),
        GitLabAdapter::manifest(),       GoogleCloudAdapter::manifest(),
        LemonSqueezyAdapter::manifest(), MakeAdapter::manifest(),
        PaddleAdapter::manifest(),       StripeAdapter::manifest(),
        WorkOSAdapter::manifest(),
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
