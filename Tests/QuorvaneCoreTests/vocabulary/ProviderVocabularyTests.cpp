/*
 * Holds the provider and operation vocabularies to two hand-written tables and checks how their
 * texts are parsed, printed and carried through JSON. kProviders and kOperations list each case
 * with its expected text; the table tests first compare lengths, then walk the rows alongside
 * allCases(), so both tables depend on declaration order. The remaining tests look at the edges:
 * inexact text, duplicate or malformed slugs, the set of resource operations, JSON of the wrong
 * type, and bare enumerators given to nlohmann::json.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/AuditEvent.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/metadata/Projects.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"

namespace quorvane {
namespace provider_vocabulary_tests {

struct ProviderCase {
    Provider provider;
    const char* slug;
    // Kept apart from the slug because it cannot be derived from it: aws has "Amazon Web
    // Services", and v0 keeps its lower case.
    const char* title;
};

// Every row of the provider table, in declaration order.
const ProviderCase kProviders[] = {
    {Provider::github, "github", "GitHub"},
    {Provider::openAI, "openai", "OpenAI"},
    {Provider::cloudflare, "cloudflare", "Cloudflare"},
    {Provider::anthropic, "anthropic", "Anthropic"},
    {Provider::googleGemini, "google-gemini", "Google Gemini"},
    {Provider::vercel, "vercel", "Vercel"},
    {Provider::netlify, "netlify", "Netlify"},
    {Provider::supabase, "supabase", "Supabase"},
    {Provider::neon, "neon", "Neon"},
    {Provider::resend, "resend", "Resend"},
    {Provider::stripe, "stripe", "Stripe"},
    {Provider::sentry, "sentry", "Sentry"},
    {Provider::railway, "railway", "Railway"},
    {Provider::render, "render", "Render"},
    {Provider::clerk, "clerk", "Clerk"},
    {Provider::posthog, "posthog", "PostHog"},
    {Provider::slack, "slack", "Slack"},
    {Provider::discord, "discord", "Discord"},
    {Provider::sendGrid, "sendgrid", "SendGrid"},
    {Provider::twilio, "twilio", "Twilio"},
    {Provider::mailgun, "mailgun", "Mailgun"},
    {Provider::postmark, "postmark", "Postmark"},
    {Provider::xai, "xai", "xAI"},
    {Provider::mistral, "mistral", "Mistral AI"},
    {Provider::deepSeek, "deepseek", "DeepSeek"},
    {Provider::cohere, "cohere", "Cohere"},
    {Provider::digitalOcean, "digitalocean", "DigitalOcean"},
    {Provider::apify, "apify", "Apify"},
    {Provider::gitlab, "gitlab", "GitLab"},
    {Provider::make, "make", "Make"},
    {Provider::paddle, "paddle", "Paddle"},
    {Provider::segment, "segment", "Segment"},
    {Provider::workos, "workos", "WorkOS"},
    {Provider::bitbucket, "bitbucket", "Bitbucket"},
    {Provider::lemonSqueezy, "lemon-squeezy", "Lemon Squeezy"},
    {Provider::planetScale, "planetscale", "PlanetScale"},
    {Provider::glide, "glide", "Glide"},
    {Provider::hostingerHorizons, "hostinger-horizons", "Hostinger Horizons"},
    {Provider::v0, "v0", "v0"},
    {Provider::doppler, "doppler", "Doppler"},
    {Provider::aws, "aws", "Amazon Web Services"},
    {Provider::azure, "azure", "Microsoft Azure"},
    {Provider::googleCloud, "google-cloud", "Google Cloud"},
};

struct OperationCase {
    Operation operation;
    // The enumerator's name does not yield this text by rule: geminiListModels is
    // "google-gemini.list_models", and githubActionsSecretNameList ends in "secret.list".
    const char* wireName;
    // Spelled out although the start of wireName implies it, so that provider() is checked against
    // a value that does not come from the text.
    Provider provider;
};

// Every row of the operation list, in declaration order.
const OperationCase kOperations[] = {
    {Operation::githubRateLimit, "github.rate_limit", Provider::github},
    {Operation::githubListRepositories, "github.list_repositories", Provider::github},
    {Operation::githubActionsSecretNameList, "github.actions.secret.list", Provider::github},
    {Operation::githubActionsSecretPut, "github.actions.secret.put", Provider::github},
    {Operation::openAIListModels, "openai.list_models", Provider::openAI},
    {Operation::cloudflareVerifyToken, "cloudflare.verify_token", Provider::cloudflare},
    {Operation::cloudflareWorkerSecretPut, "cloudflare.worker.secret.put", Provider::cloudflare},
    {Operation::anthropicListModels, "anthropic.list_models", Provider::anthropic},
    {Operation::geminiListModels, "google-gemini.list_models", Provider::googleGemini},
    {Operation::vercelListProjects, "vercel.list_projects", Provider::vercel},
    {Operation::netlifyListSites, "netlify.list_sites", Provider::netlify},
    {Operation::supabaseListProjects, "supabase.list_projects", Provider::supabase},
    {Operation::neonListProjects, "neon.list_projects", Provider::neon},
    {Operation::resendListDomains, "resend.list_domains", Provider::resend},
    {Operation::stripeRetrieveBalance, "stripe.retrieve_balance", Provider::stripe},
    {Operation::sentryListOrganizations, "sentry.list_organizations", Provider::sentry},
    {Operation::railwayListProjects, "railway.list_projects", Provider::railway},
    {Operation::renderListServices, "render.list_services", Provider::render},
    {Operation::renderListProjects, "render.list_projects", Provider::render},
    {Operation::clerkListDomains, "clerk.list_domains", Provider::clerk},
    {Operation::posthogListOrganizations, "posthog.list_organizations", Provider::posthog},
    {Operation::slackTeamInfo, "slack.team_info", Provider::slack},
    {Operation::discordListGuilds, "discord.list_guilds", Provider::discord},
    {Operation::sendGridListScopes, "sendgrid.list_scopes", Provider::sendGrid},
    {Operation::twilioListAccounts, "twilio.list_accounts", Provider::twilio},
    {Operation::mailgunListDomains, "mailgun.list_domains", Provider::mailgun},
    {Operation::postmarkGetServer, "postmark.get_server", Provider::postmark},
    {Operation::xaiListModels, "xai.list_models", Provider::xai},
    {Operation::mistralListModels, "mistral.list_models", Provider::mistral},
    {Operation::deepSeekListModels, "deepseek.list_models", Provider::deepSeek},
    {Operation::cohereListModels, "cohere.list_models", Provider::cohere},
    {Operation::digitalOceanListProjects, "digitalocean.list_projects", Provider::digitalOcean},
    {Operation::apifyListActors, "apify.list_actors", Provider::apify},
    {Operation::gitlabListGroups, "gitlab.list_groups", Provider::gitlab},
    {Operation::makeListOrganizations, "make.list_organizations", Provider::make},
    {Operation::paddleListProducts, "paddle.list_products", Provider::paddle},
    {Operation::segmentGetWorkspace, "segment.get_workspace", Provider::segment},
    {Operation::workosListOrganizations, "workos.list_organizations", Provider::workos},
    {Operation::bitbucketListWorkspaces, "bitbucket.list_workspaces", Provider::bitbucket},
    {Operation::lemonSqueezyListStores, "lemon-squeezy.list_stores", Provider::lemonSqueezy},
    {Operation::planetScaleListOrganizations, "planetscale.list_organizations",
     Provider::planetScale},
    {Operation::glideListTables, "glide.list_tables", Provider::glide},
    {Operation::hostingerHorizonsListWebsites, "hostinger-horizons.list_websites",
     Provider::hostingerHorizons},
    {Operation::v0ListScopes, "v0.list_scopes", Provider::v0},
    {Operation::dopplerListProjects, "doppler.list_projects", Provider::doppler},
    {Operation::awsGetCallerIdentity, "aws.get_caller_identity", Provider::aws},
    {Operation::azureGetOrganization, "azure.get_organization", Provider::azure},
    {Operation::googleCloudListProjects, "google-cloud.list_projects", Provider::googleCloud},
    {Operation::cloudflareDNSRecordList, "cloudflare.dns_record.list", Provider::cloudflare},
    {Operation::cloudflareDNSRecordCreate, "cloudflare.dns_record.create", Provider::cloudflare},
    {Operation::cloudflareDNSRecordUpdate, "cloudflare.dns_record.update", Provider::cloudflare},
    {Operation::cloudflareDNSRecordDelete, "cloudflare.dns_record.delete", Provider::cloudflare},
    {Operation::cloudflareWorkerScriptList, "cloudflare.worker.script.list", Provider::cloudflare},
    {Operation::cloudflareWorkerSecretNameList, "cloudflare.worker.secret.list",
     Provider::cloudflare},
    {Operation::vercelProjectCreate, "vercel.project.create", Provider::vercel},
    {Operation::vercelEnvList, "vercel.env.list", Provider::vercel},
    {Operation::vercelEnvCreate, "vercel.env.create", Provider::vercel},
    {Operation::vercelEnvUpdate, "vercel.env.update", Provider::vercel},
    {Operation::vercelEnvDelete, "vercel.env.delete", Provider::vercel},
    {Operation::vercelDomainList, "vercel.domain.list", Provider::vercel},
    {Operation::vercelDomainAdd, "vercel.domain.add", Provider::vercel},
    {Operation::vercelDomainRemove, "vercel.domain.remove", Provider::vercel},
};
TEST(ProviderVocabularyTests, EveryProviderRowMatchesTheTable) {
    // Fatal because the loop indexes both sequences with the same i; with unequal lengths it would
    // run past the end of allCases() or leave cases unchecked.
    ASSERT_EQ(Provider::allCases().size(), std::size(kProviders));
    for (std::size_t i = 0; i < std::size(kProviders); ++i) {
        const auto& row = kProviders[i];
        SCOPED_TRACE(row.slug);
        EXPECT_EQ(Provider::allCases()[i], row.provider);
        EXPECT_EQ(row.provider.rawValue(), row.slug);
        EXPECT_EQ(row.provider.id(), row.slug);
        EXPECT_EQ(row.provider.title(), row.title);
        EXPECT_EQ(Provider::from(row.slug), row.provider);
        // Writing and reading are each checked against the table and not as a round trip, which
        // would also succeed if both used the same wrong text.
        EXPECT_EQ(nlohmann::json(row.provider), nlohmann::json(row.slug));
        EXPECT_EQ(nlohmann::json(row.slug).get<Provider>(), row.provider);
    }
    EXPECT_EQ(Provider::allCases().front(), Provider::github);
    EXPECT_EQ(Provider::allCases().back(), Provider::googleCloud);
}

TEST(ProviderVocabularyTests, EveryOperationRowMatchesTheList) {
    ASSERT_EQ(Operation::allCases().size(), std::size(kOperations));
    for (std::size_t i = 0; i < std::size(kOperations); ++i) {
        const auto& row = kOperations[i];
        SCOPED_TRACE(row.wireName);
        EXPECT_EQ(Operation::allCases()[i], row.operation);
        EXPECT_EQ(row.operation.rawValue(), row.wireName);
        EXPECT_EQ(Operation::from(row.wireName), row.operation);
        EXPECT_EQ(row.operation.provider(), row.provider);
        std::string wire = row.wireName;
        // find('.') stops at the first dot, so "github.actions.secret.list" gives "github" and
        // "google-gemini.list_models" gives "google-gemini". The split works because slugs contain
        // no dot, which a later test ensures by allowing only lower-case letters, digits and
        // hyphens.
        EXPECT_EQ(wire.substr(0, wire.find('.')), row.operation.provider().rawValue());
        EXPECT_TRUE(row.operation.isSensitive());
        EXPECT_EQ(nlohmann::json(row.operation), nlohmann::json(row.wireName));
        EXPECT_EQ(nlohmann::json(row.wireName).get<Operation>(), row.operation);
    }
    EXPECT_EQ(Operation::allCases().front(), Operation::githubRateLimit);
    // The last position matters beyond this test: ResourceOperationsAreTheSixteenNamed uses
    // vercelDomainRemove as the end of its range.
    EXPECT_EQ(Operation::allCases().back(), Operation::vercelDomainRemove);
}

// No trimming, case folding or swapping of separators takes place on the way in. In the last check
// the string_view is given its length, 8: six letters, the NUL and the x. Without the length the
// literal would end at the NUL and read as plain "github", which is valid.
TEST(ProviderVocabularyTests, TextsAreMatchedExactly) {
    for (const char* text : {"GitHub", "openAI", " github", "github ", "GITHUB", "Github", "",
                             "google_gemini", "googleGemini"}) {
        EXPECT_FALSE(Provider::from(text).has_value()) << text;
    }
    EXPECT_EQ(Provider::from("github"), Provider::github);
    EXPECT_EQ(Provider::from("openai"), Provider::openAI);
    // A bare provider slug is refused as well, so an operation is not found from a part of its
    // name, and "github.rate-limit" fails on one hyphen in place of the underscore.
    for (const char* text : {"githubRateLimit", "GITHUB.RATE_LIMIT", " github.rate_limit",
                             "github.rate_limit ", "github.rate-limit", "github", ""}) {
        EXPECT_FALSE(Operation::from(text).has_value()) << text;
    }
    // A text with an embedded NUL is not a prefix match.
    EXPECT_FALSE(Provider::from(std::string_view("github\0x", 8)).has_value());
}

TEST(ProviderVocabularyTests, SlugsAndWireNamesAreDistinctAndWellFormed) {
    std::set<std::string> slugs;
    for (auto provider : Provider::allCases()) {
        const auto& slug = provider.rawValue();
        EXPECT_TRUE(slugs.insert(slug).second) << slug;
        for (char c : slug) {
            // Explicit ranges avoid std::islower and its dependence on the locale. An underscore
            // is refused, though wire names use it after the dot.
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') << slug;
        }
    }
    // Counts distinct Operation values: two cases that compared equal would leave the set smaller
    // than caseCount.
    std::unordered_set<Operation> operations(Operation::allCases().begin(),
                                             Operation::allCases().end());
    EXPECT_EQ(operations.size(), Operation::caseCount);
}

TEST(ProviderVocabularyTests, ResourceOperationsAreTheSixteenNamed) {
    // The two GitHub operations stand early in the enumeration and are named one by one; the other
    // fourteen form its tail and are added as a range.
    std::set<Operation::Value> expected = {Operation::githubActionsSecretNameList,
                                           Operation::githubActionsSecretPut};
    // Relies on the enumerators in this range being consecutive: 6 for Cloudflare and 8 for
    // Vercel. cloudflareWorkerSecretPut is declared earlier and so stays outside, although it
    // concerns a Worker secret too.
    for (int i = Operation::cloudflareDNSRecordList; i <= Operation::vercelDomainRemove; ++i) {
        expected.insert(static_cast<Operation::Value>(i));
    }
    // 2 + 14 = 16. An operation inserted anywhere in the range changes the size and stops the test
    // here, before it would silently be expected to be a resource operation.
    ASSERT_EQ(expected.size(), 16u);
    for (auto operation : Operation::allCases()) {
        EXPECT_EQ(operation.isResourceOperation(), expected.count(operation) == 1)
            << operation.rawValue();
    }
}

TEST(ProviderVocabularyTests, ReadingOtherJSONFails) {
    // Each value is wrong in its own way: text in the wrong case, a number, null, and an array
    // around a valid slug. The 0 matters because enumerators have numeric values, and a number
    // must not be taken for one.
    for (const auto& json : {nlohmann::json("GitHub"), nlohmann::json(0), nlohmann::json(nullptr),
                             nlohmann::json::array({"github"})}) {
        // DecodingError is expected for the wrong JSON type too, where nlohmann::json's own
        // conversion to a string would throw its type_error.
        EXPECT_THROW(json.get<Provider>(), DecodingError) << json.dump();
        EXPECT_THROW(json.get<Operation>(), DecodingError) << json.dump();
    }
}

// By default nlohmann::json turns a plain enum into its number unless a conversion is supplied for
// it. These checks fail if that default takes over for a bare enumerator, as
// Provider::googleGemini would then be written as a number and not as "google-gemini".
TEST(ProviderVocabularyTests, BareCaseNamesConvertAsText) {
    EXPECT_EQ(nlohmann::json(Provider::googleGemini), "google-gemini");
    EXPECT_EQ(nlohmann::json(Operation::geminiListModels), "google-gemini.list_models");
    EXPECT_EQ(nlohmann::json({{"provider", Provider::aws}}).dump(), R"({"provider":"aws"})");
    // Reading has the same default, a cast from a number, so text must be handled for
    // Provider::Value itself and not only for Provider.
    EXPECT_EQ(nlohmann::json("v0").get<Provider::Value>(), Provider::v0);
    EXPECT_EQ(nlohmann::json(EnvironmentKind::local), "local");
    EXPECT_EQ(nlohmann::json(AuditDecision::resultUnknown), "resultUnknown");
    EXPECT_EQ(nlohmann::json("known").get<ScopeStatus>(), ScopeStatus::known);
    // Under the library's default this 0 would be cast to an enumerator without complaint.
    EXPECT_THROW(nlohmann::json(0).get<ScopeStatus>(), DecodingError);
}

}  // namespace provider_vocabulary_tests
}  // namespace quorvane
