// The app-builder, database and messaging adapters' routes, manifests and catalog entries,
// row for row, and their place in the shared route table and the catalog.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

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
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"
#include "QuorvaneProviders/routes/ProviderSecretStoreRoutes.hpp"
#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"
#include "QuorvaneProvidersTests/adapters/AdapterTableRows.hpp"

namespace quorvane {
namespace backend_and_messaging_adapter_tables_tests {

using enum Operation::Value;
using adaptertest::Adapter;
using adaptertest::Headers;
using adaptertest::ManifestRow;
using adaptertest::RouteRow;
using adaptertest::verbs;
using Texts = std::vector<std::string>;

// Pairs each adapter's manifest with its catalog entry. The order matters: the manifest table and
// the catalog table below are matched to this list by position, so a new adapter needs its row at
// the same place in both.
const std::vector<Adapter>& adapters() {
    // Being local to the function, the list is built on the first call and not during static
    // initialization. It then lives to the end of the program, so references taken into it by the
    // tests stay valid.
    static const std::vector<Adapter> all = {
        {HostingerHorizonsAdapter::manifest(), HostingerHorizonsAdapter::catalogEntry()},
        {GlideAdapter::manifest(), GlideAdapter::catalogEntry()},
        {SupabaseAdapter::manifest(), SupabaseAdapter::catalogEntry()},
        {NeonAdapter::manifest(), NeonAdapter::catalogEntry()},
        {PlanetScaleAdapter::manifest(), PlanetScaleAdapter::catalogEntry()},
        {ResendAdapter::manifest(), ResendAdapter::catalogEntry()},
        {PostmarkAdapter::manifest(), PostmarkAdapter::catalogEntry()},
        {TwilioAdapter::manifest(), TwilioAdapter::catalogEntry()},
        {SlackAdapter::manifest(), SlackAdapter::catalogEntry()},
        {DiscordAdapter::manifest(), DiscordAdapter::catalogEntry()},
        {SendGridAdapter::manifest(), SendGridAdapter::catalogEntry()},
        {MailgunAdapter::manifest(), MailgunAdapter::catalogEntry()},
    };
    return all;
}

// --- Routes ---------------------------------------------------------------------------

TEST(BackendAndMessagingAdapterTables, TheRoutesMatchRowForRow) {
    // Shared by the rows that send the credential as a plain bearer token. The others spell out
    // their own form: a bare header value, a named scheme, or HTTP basic.
    const auto bearer = ProviderCredentialHeader::bearer();
    const Headers json = {{"Accept", "application/json"}};
    // Discord asks API clients to identify themselves with a User-Agent of this DiscordBot form,
    // so both Discord routes must carry it.
    const Headers discordAgent = {{"User-Agent", "DiscordBot (https://quorvane.com, 2.0)"}};
    // The columns are the route, its provider, the full URL, the credential header and the fixed
    // headers, where empty braces mean that no fixed header is expected. Twilio's row has one more
    // value, which says that the credential comes from the stored secret field. SendGrid and
    // Mailgun have two rows each, alike except for the route and the regional host.
    const std::vector<RouteRow> rows = {
        {TableRoute::hostingerHorizonsListWebsites, Provider::hostingerHorizons,
         "https://developers.hostinger.com/api/horizons/v1/websites", bearer, json},
        {TableRoute::glideListTables, Provider::glide, "https://api.glideapps.com/tables", bearer,
         json},
        {TableRoute::supabaseListOrganizations,
         Provider::supabase,
         "https://api.supabase.com/v1/organizations",
         bearer,
         {}},
        {TableRoute::supabaseListProjects,
         Provider::supabase,
         "https://api.supabase.com/v1/projects",
         bearer,
         {}},
        {TableRoute::neonUser,
         Provider::neon,
         "https://console.neon.tech/api/v2/users/me",
         bearer,
         {}},
        {TableRoute::neonListProjects,
         Provider::neon,
         "https://console.neon.tech/api/v2/projects",
         bearer,
         {}},
        // The pasted "id:token" value is the whole header value.
        {TableRoute::planetScaleListOrganizations, Provider::planetScale,
         "https://api.planetscale.com/v1/organizations",
         ProviderCredentialHeader::bare("Authorization"), json},
        {TableRoute::resendListDomains,
         Provider::resend,
         "https://api.resend.com/domains",
         bearer,
         {{"User-Agent", "Quorvane/2 (+https://quorvane.com)"}}},
        {TableRoute::postmarkServer, Provider::postmark, "https://api.postmarkapp.com/server",
         ProviderCredentialHeader::bare("X-Postmark-Server-Token"), json},
        {TableRoute::twilioListAccounts,
         Provider::twilio,
         "https://api.twilio.com/2010-04-01/Accounts.json",
         ProviderCredentialHeader::basicComposite(),
         {},
         CredentialSource::storedField(CompositeCredentialField::secret)},
        {TableRoute::slackTeamInfo, Provider::slack, "https://slack.com/api/team.info", bearer, {}},
        {TableRoute::discordCurrentUser, Provider::discord, "https://discord.com/api/v10/users/@me",
         ProviderCredentialHeader::authorization("Bot"), discordAgent},
        {TableRoute::discordListGuilds, Provider::discord,
         "https://discord.com/api/v10/users/@me/guilds",
         ProviderCredentialHeader::authorization("Bot"), discordAgent},
        {TableRoute::sendGridListScopes,
         Provider::sendGrid,
         "https://api.sendgrid.com/v3/scopes",
         bearer,
         {}},
        {TableRoute::sendGridListScopesEU,
         Provider::sendGrid,
         "https://api.eu.sendgrid.com/v3/scopes",
         bearer,
         {}},
        {TableRoute::mailgunListDomains,
         Provider::mailgun,
         "https://api.mailgun.net/v4/domains",
         ProviderCredentialHeader::basic("api"),
         {}},
        {TableRoute::mailgunListDomainsEU,
         Provider::mailgun,
         "https://api.eu.mailgun.net/v4/domains",
         ProviderCredentialHeader::basic("api"),
         {}},
    };
    // Seven adapters have one row and five have two, which makes 17. The row check below is given
    // only the rows and not the adapters, so this count is what notices a route that an adapter
    // uses but no row describes.
    EXPECT_EQ(adaptertest::routeCount(adapters()), rows.size());
    adaptertest::expectRoutes(rows);
}

// --- Manifests --------------------------------------------------------------------------

TEST(BackendAndMessagingAdapterTables, TheManifestsMatchRowForRow) {
    // The columns are the provider, the route that verifies a connection, the operation with its
    // route and success message, a list of operations, and the region routes where there are some.
    // The list names the operation when it shares its route with verification. It is empty for
    // Supabase, Neon and Discord, where verification reads an organization list or a user and the
    // operation reads something else.
    const std::vector<ManifestRow> rows = {
        {Provider::hostingerHorizons,
         TableRoute::hostingerHorizonsListWebsites,
         {{hostingerHorizonsListWebsites,
           {TableRoute::hostingerHorizonsListWebsites,
            "Hostinger Horizons website list retrieved."}}},
         {hostingerHorizonsListWebsites}},
        {Provider::glide,
         TableRoute::glideListTables,
         {{glideListTables, {TableRoute::glideListTables, "Glide Big Table list retrieved."}}},
         {glideListTables}},
        {Provider::supabase,
         TableRoute::supabaseListOrganizations,
         {{supabaseListProjects,
           {TableRoute::supabaseListProjects, "Supabase project list retrieved."}}},
         {}},
        {Provider::neon,
         TableRoute::neonUser,
         {{neonListProjects, {TableRoute::neonListProjects, "Neon project list retrieved."}}},
         {}},
        {Provider::planetScale,
         TableRoute::planetScaleListOrganizations,
         {{planetScaleListOrganizations,
           {TableRoute::planetScaleListOrganizations, "PlanetScale organization list retrieved."}}},
         {planetScaleListOrganizations}},
        {Provider::resend,
         TableRoute::resendListDomains,
         {{resendListDomains, {TableRoute::resendListDomains, "Resend domain list retrieved."}}},
         {resendListDomains}},
        {Provider::postmark,
         TableRoute::postmarkServer,
         {{postmarkGetServer, {TableRoute::postmarkServer, "Postmark server details retrieved."}}},
         {postmarkGetServer}},
        {Provider::twilio,
         TableRoute::twilioListAccounts,
         {{twilioListAccounts, {TableRoute::twilioListAccounts, "Twilio account list retrieved."}}},
         {twilioListAccounts}},
        {Provider::slack,
         TableRoute::slackTeamInfo,
         {{slackTeamInfo, {TableRoute::slackTeamInfo, "Slack workspace details retrieved."}}},
         {slackTeamInfo}},
        {Provider::discord,
         TableRoute::discordCurrentUser,
         {{discordListGuilds, {TableRoute::discordListGuilds, "Discord server list retrieved."}}},
         {}},
        {Provider::sendGrid,
         TableRoute::sendGridListScopes,
         {{sendGridListScopes,
           {TableRoute::sendGridListScopes, "SendGrid API key permissions retrieved."}}},
         {sendGridListScopes},
         {{"global", TableRoute::sendGridListScopes}, {"eu", TableRoute::sendGridListScopesEU}}},
        {Provider::mailgun,
         TableRoute::mailgunListDomains,
         {{mailgunListDomains, {TableRoute::mailgunListDomains, "Mailgun domain list retrieved."}}},
         {mailgunListDomains},
         {{"us", TableRoute::mailgunListDomains}, {"eu", TableRoute::mailgunListDomainsEU}}},
    };
    // Fatal on purpose, because the loop uses one index for both lists and would read past the end
    // of the shorter one.
    ASSERT_EQ(rows.size(), adapters().size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ManifestRow& row = rows[i];
        const ProviderAdapterManifest& manifest = adapters()[i].manifest;
        // Names the provider in any failure below, including those raised inside the shared
        // helpers, which otherwise would not show which row was at work.
        SCOPED_TRACE(row.provider.rawValue());
        adaptertest::expectManifest(manifest, row);
        // Glide alone reads a status its own way: 404 is its answer to a wrong key.
        if (row.provider == Provider::glide) {
            // Fixes the number of overrides as well as the effect of the one tested next, so a
            // second override for Glide cannot slip in unnoticed.
            ASSERT_EQ(manifest.statusOverrides.size(), 1u);
            // Asks the manifest to translate the status instead of looking at the stored override,
            // so the test covers the result a caller would get.
            EXPECT_EQ(manifest.error(404).kind(), QuorvaneError::Kind::authenticationFailed);
        } else {
            // An adapter that gains a status override of its own fails here until it gets a branch
            // like Glide's.
            EXPECT_TRUE(manifest.statusOverrides.empty());
        }

        // A fatal failure inside a helper function returns only from that helper. The wrapper
        // makes it end this test too, so the remaining rows are not checked after one has failed
        // this way.
        ASSERT_NO_FATAL_FAILURE(adaptertest::expectRegisteredAsWritten(row.provider, manifest));
    }
    // Runs once after the loop because it takes the whole list of adapters and not a single row.
    adaptertest::expectNoSecretStoreAndOnlyKnownHosts(adapters());
}

// A connection that names a region is refused by every adapter here without regions,
// before anything is sent.
TEST(BackendAndMessagingAdapterTables, AdaptersWithoutRegionsRefuseARegion) {
    for (const Adapter& adapter : adapters()) {
        // SendGrid and Mailgun are passed over, since "eu" is one of their regions and the refusal
        // expected below would not apply to them.
        if (!adapter.manifest.regionRoutes.empty()) {
            continue;
        }
        SCOPED_TRACE(adapter.manifest.provider.rawValue());
        // Twilio authenticates with an identifier and a secret, so it gets an envelope with both
        // fields, while the others take a single text. With a credential of the right shape, the
        // region is left as the reason for the refusal.
        const VaultSecret credential =
            adapter.manifest.provider == Provider::twilio
                ? CompositeCredential::envelope(
                      CompositeCredentialKind::identifierAndSecret,
                      {{CompositeCredentialField::identifier, adaptertest::secret("AC1")},
                       {CompositeCredentialField::secret, adaptertest::secret("auth-secret")}})
                : adaptertest::secret("token-0123456789");
        // A new runner is made for each adapter because the manifest and the credential both
        // change. The empty sending list is the heart of the case: the region has to be refused
        // before a request goes out, so the "{}" reply plays no part in the result.
        adaptertest::AdapterFixtureRunner(adapter.manifest, credential)
            .check(adaptertest::verifying("with a region", "{}")
                       .inRegion("eu")
                       .sending({})
                       .failsWith(QuorvaneError::Kind::invalidInput,
                                  "That region is not documented for this provider."));
    }
}

// --- Catalog entries ----------------------------------------------------------------------

struct EntryRow {
    // Compared with the entry's id and also used as the trace label, so a failed comparison names
    // its row.
    std::string id;
    std::string name;
    std::string shortName;
    std::string summary;
    // The rows use three of the categories: build for Hostinger Horizons and Glide, backend for
    // Supabase, Neon and PlanetScale, and connect for the messaging services.
    CatalogCategoryID category;
    std::string serviceType;
    // Compared as an ordered list. Twilio and Slack accept two kinds of credential and therefore
    // have two labels; the other rows have one.
    Texts authModes;
    // The rotation, billing and usage labels.
    Texts trackLabels;
    std::string valueLine;
    // Filled through the verbs helper from pairs of a symbol name and a label. The comparison
    // covers their order too.
    std::vector<CatalogCapabilityVerb> verbs;
    // A short statement of the access a credential needs. Its claim often returns in longer texts
    // checked further down, such as full_access for Resend or team:read for Slack, so the wordings
    // have to change together.
    std::string accessChip;
    std::string tokenSource;
    // singleToken in eleven rows. Twilio differs with identifierAndSecret, which matches the
    // two-field envelope used for it in the region test above.
    CompositeCredentialKind custody;
    // This field and the two after it are compared with the entry's research manifest, not with
    // the entry itself.
    std::string service;
    std::string resource;
    // Describes in words which requests the adapter makes. The routes themselves are fixed in the
    // route table above, so a change of route has to be carried into this text by hand.
    std::string firstSlice;
    // Says whether the provider lets a credential's value be read again later. Ten rows say
    // oneTime; Glide has yes and Supabase has mixed.
    SecretValueRetrievability retrievable;
    // The labels of the research links, in order. Their addresses are not listed here; the test
    // only requires them to differ from one another.
    Texts docLabels;
    // Only the number of research notes, not their wording. Adding or removing a note in an
    // adapter therefore means changing this figure as well.
    std::size_t notes;
    // Which connection steps carry a link, in order.
    std::vector<bool> stepLinks;
    // The operation row's verb label and resource.
    std::string verbLabel;
    // Kept apart from resource above, which is the longer research text. For Hostinger Horizons
    // this one is just "Websites".
    std::string operationResource;
    // The regions' ids and labels, in order.
    std::vector<std::pair<std::string, std::string>> regions = {};
};

// Walks the rows and the adapters side by side and compares the catalog entry with its row field
// by field. Long texts such as connection steps, notes and the operation's detail are checked here
// only for being present or for their number; selected wordings are pinned in the next test.
TEST(BackendAndMessagingAdapterTables, TheCatalogEntriesMatchRowForRow) {
    using enum CatalogCategoryID;
    using Custody = CompositeCredentialKind;
    using Retrievable = SecretValueRetrievability;
    // The values are matched to the fields of EntryRow by position. Many neighbours are plain
    // strings, so two swapped texts still compile and show up only as failed comparisons. regions
    // has a default and is left out by the ten rows whose adapter has no regions.
    const std::vector<EntryRow> rows = {
        {"hostinger-horizons",
         "Hostinger Horizons",
         "HH",
         "Confirm a Hostinger API token is accepted and list the Horizons website IDs, statuses "
         "and "
         "domains.",
         build,
         "App builder and vibe-coding platform",
         {"API token"},
         {"Replace the saved token", "Hostinger billing", "Website inventory"},
         "Your Horizons sites, without hPanel.",
         verbs({{"globe", "List your Horizons sites"},
                {"checkmark.seal", "Confirm a token is live"},
                {"link", "Bind one to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "Account API token, set an expiry",
         "Generate a token on the API page in Hostinger's hPanel.",
         Custody::singleToken,
         "Hostinger API, Horizons v1",
         "The Hostinger Horizons websites the token's user owns",
         "GET /api/horizons/v1/websites for both the acceptance check and the binding inventory",
         Retrievable::oneTime,
         {"API Reference", "Errors", "Security & Access", "Horizons: Websites",
          "OpenAPI description"},
         13,
         {true, true, true},
         "List Horizons websites",
         "Websites"},
        {"glide",
         "Glide",
         "GL",
         "Confirm a Glide API token is accepted and list the Big Table IDs and names in its team.",
         build,
         "App builder and vibe-coding platform",
         {"API token"},
         {"Replace the saved token", "Glide billing", "Big Table inventory"},
         "Your Glide Big Tables, without the builder.",
         verbs({{"tablecells", "List your Big Tables"},
                {"checkmark.seal", "Confirm a token is live"},
                {"link", "Bind one to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "Team API token, no scopes exist",
         "Open a Glide Table in the Data Editor and click Show API.",
         Custody::singleToken,
         "Glide API v2.0",
         "The Big Tables in the token's Glide team",
         "GET /tables for both the acceptance check and the binding inventory",
         Retrievable::yes,
         {"Glide API v2.0", "Authentication", "List Tables", "Errors",
          "Getting Started with the Glide API"},
         13,
         {true, true, true},
         "List Big Tables",
         "Big Tables"},
        {"supabase",
         "Supabase",
         "SB",
         "List the Supabase projects a personal access token can see, with their refs and status.",
         backend,
         "Backend and database service",
         {"Personal access token"},
         {"Replace the saved token", "Supabase billing", "Project inventory"},
         "Your Supabase projects, refs and status.",
         verbs({{"cylinder.split.1x2", "List your projects"},
                {"checkmark.seal", "Read each project's status"},
                {"link", "Bind it to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "Personal token; Supabase has no narrower",
         "Generate a token under Account → Access tokens in the Supabase dashboard.",
         Custody::singleToken,
         "Supabase Management API",
         "Organizations and projects visible to a personal access token",
         "GET /v1/organizations for the principal, GET /v1/projects for the binding inventory",
         Retrievable::mixed,
         {"Management API introduction", "List all projects", "List all organizations", "API keys"},
         15,
         {true, true, false},
         "List projects",
         "Projects"},
        {"neon",
         "Neon",
         "NE",
         "Identify the Neon account behind an API key and list its project IDs and names.",
         backend,
         "Backend and database service",
         {"API key"},
         {"Replace the saved key", "Neon billing", "Project inventory"},
         "Your Neon projects, without opening the console.",
         verbs({{"cylinder.split.1x2", "List your projects"},
                {"person.crop.circle", "See the account behind it"},
                {"link", "Bind it to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "Account-level key, not project-scoped",
         "Create a personal key under Account settings → API keys in the Neon Console.",
         Custody::singleToken,
         "Neon API v2",
         "The authenticated account and its projects",
         "GET /users/me for the principal, GET /projects for the binding inventory",
         Retrievable::oneTime,
         {"API reference", "Manage API keys"},
         12,
         {true, true, false},
         "List projects",
         "Projects"},
        {"planetscale",
         "PlanetScale",
         "PS",
         "Confirm a PlanetScale service token is accepted and list the organization IDs and names "
         "it can see.",
         backend,
         "Backend and database service",
         {"Service token"},
         {"Replace the saved token", "PlanetScale billing", "Organization inventory"},
         "Your PlanetScale organizations, without the dashboard.",
         verbs({{"building.2", "List your organizations"},
                {"checkmark.seal", "Confirm a token is live"},
                {"link", "Bind it to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "Service token, no permissions ticked",
         "Create a service token under Settings → Service tokens in PlanetScale.",
         Custody::singleToken,
         "PlanetScale API v1",
         "The organizations a service token can see",
         "GET /v1/organizations for both the acceptance check and the binding inventory",
         Retrievable::oneTime,
         {"Service tokens (API)", "List organizations", "Rate limits", "Service tokens (concepts)"},
         14,
         {true, true, true},
         "List organizations",
         "Organizations"},
        {"resend",
         "Resend",
         "RS",
         "List the sending domains a Resend API key can see, with their verification status.",
         connect,
         "Messaging and collaboration",
         {"API key"},
         {"Replace the saved key", "Resend billing", "Domain inventory"},
         "Your Resend domains and their verification state.",
         verbs({{"envelope", "List sending domains"},
                {"checkmark.seal", "Read each domain's status"},
                {"link", "Bind it to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "full_access, not sending_access",
         "Create a key on the API Keys page in Resend; it is shown once.",
         Custody::singleToken,
         "Resend API",
         "Sending domains visible to an API key",
         "GET /domains with a full_access API key",
         Retrievable::oneTime,
         {"API introduction", "List domains", "Create an API key", "API keys dashboard"},
         14,
         {true, true, false},
         "List domains",
         "Domains"},
        {"postmark",
         "Postmark",
         "PM",
         "Identify the Postmark server a token belongs to and read whether it sends live or "
         "sandboxed mail.",
         connect,
         "Messaging and collaboration",
         {"Server API token"},
         {"Replace the saved token", "Postmark billing", "Server identity"},
         "Your Postmark server, and whether it sends live.",
         verbs({{"envelope", "Read the server's details"},
                {"flask", "See live or sandbox mode"},
                {"link", "Bind it to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "Server token, never the account token",
         "Copy a server token from that server's API Tokens tab in Postmark.",
         Custody::singleToken,
         "Postmark API",
         "The server a token belongs to",
         "GET /server, which takes no parameters",
         Retrievable::oneTime,
         {"API overview", "Server API"},
         10,
         {true, true, false},
         "Read server",
         "Server"},
        {"twilio",
         "Twilio",
         "TW",
         "Identify the Twilio account behind a SID and token and list its account and subaccount "
         "IDs.",
         connect,
         "Messaging and collaboration",
         {"Account SID and Auth Token", "Main API Key SID and Secret"},
         {"Replace both fields", "Twilio billing", "Account inventory"},
         "Your Twilio account and its subaccounts.",
         verbs({{"phone", "List account and subaccounts"},
                {"person.crop.circle", "See the account behind it"},
                {"link", "Bind it to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "Account SID with Auth Token",
         "Copy the Account SID and Auth Token from Account Info in the Twilio Console.",
         Custody::identifierAndSecret,
         "Twilio API (2010-04-01)",
         "The account a credential belongs to, and its subaccounts",
         "GET /2010-04-01/Accounts.json for the principal and the inventory",
         Retrievable::oneTime,
         {"Account resource", "Make requests to the Twilio APIs"},
         11,
         {true, true, false},
         "List accounts",
         "Accounts"},
        {"slack",
         "Slack",
         "SL",
         "Identify the Slack workspace a bot token belongs to and read its ID, name and domain.",
         connect,
         "Messaging and collaboration",
         {"Bot user OAuth token", "User OAuth token"},
         {"Reinstall to replace", "Slack billing", "Workspace identity"},
         "Your Slack workspace, named and identified.",
         verbs({{"bubble.left.and.bubble.right", "Read the workspace record"},
                {"tag", "See its name and domain"},
                {"link", "Bind it to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "One scope: team:read",
         "Add the team:read bot scope to a Slack app, then install it.",
         Custody::singleToken,
         "Slack Web API",
         "The workspace a token belongs to",
         "GET team.info with the team:read scope, for the principal and the inventory",
         Retrievable::oneTime,
         {"Web API basics", "team.info", "auth.test", "Rate limits"},
         10,
         {true, true, false},
         "Read workspace",
         "Workspace"},
        {"discord",
         "Discord",
         "DC",
         "Identify the Discord bot a token belongs to and list the server IDs and names it is in.",
         connect,
         "Messaging and collaboration",
         {"Bot token"},
         {"Reset the bot token", "Discord billing", "Server inventory"},
         "The Discord servers your bot is in.",
         verbs({{"bubble.left.and.bubble.right", "List the bot's servers"},
                {"person.crop.circle", "See which bot it is"},
                {"link", "Bind it to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "Bot token; Discord scopes by intents",
         "Reveal the bot token on your application's Bot page in the Developer Portal.",
         Custody::singleToken,
         "Discord HTTP API v10",
         "The bot user a token belongs to and the servers it is in",
         "GET /api/v10/users/@me for the principal, GET /api/v10/users/@me/guilds for the "
         "binding inventory",
         Retrievable::oneTime,
         {"API reference", "User resource"},
         10,
         {true, true, false},
         "List servers",
         "Servers"},
        {"sendgrid",
         "SendGrid",
         "SG",
         "Confirm a SendGrid API key is accepted and list the permission scopes it actually "
         "carries.",
         connect,
         "Messaging and collaboration",
         {"API key"},
         {"Replace the saved key", "SendGrid billing", "Key permissions"},
         "What your SendGrid key is actually allowed to do.",
         verbs({{"list.bullet", "List the key's own scopes"},
                {"mappin.and.ellipse", "Pick Global or EU"},
                {"link", "Bind it to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "Any key; scopes read is universal",
         "Create a key under Settings → API Keys in SendGrid.",
         Custody::singleToken,
         "Twilio SendGrid v3 API",
         "The permission scopes an API key carries",
         "GET /v3/scopes, which every valid key may call",
         Retrievable::oneTime,
         {"Authentication", "Retrieve scopes", "Retrieve your username", "Rate limits",
          "Data residency FAQ (EU endpoint)"},
         11,
         {true, true, false, false},
         "List key permissions",
         "API key permissions",
         {{"global", "Global"}, {"eu", "EU regional subuser"}}},
        {"mailgun",
         "Mailgun",
         "MG",
         "List the sending domain IDs, names and states a Mailgun API key can reach.",
         connect,
         "Messaging and collaboration",
         {"API key (HTTP basic, username api)"},
         {"Replace the saved key", "Mailgun billing", "Domain inventory"},
         "Your Mailgun sending domains and their states.",
         verbs({{"envelope", "List sending domains"},
                {"mappin.and.ellipse", "Pick US or EU"},
                {"link", "Bind it to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "Primary account key, not domain key",
         "Copy the primary account API key from the Mailgun control panel's API keys page.",
         Custody::singleToken,
         "Mailgun API (US region)",
         "The sending domains an API key can reach",
         "GET /v4/domains, which needs no parameter",
         Retrievable::oneTime,
         {"Authentication", "Get domains", "Domains API"},
         13,
         {true, true, false, false},
         "List domains",
         "Sending domains",
         {{"us", "US region"}, {"eu", "EU region"}}},
    };
    // Checked before the loop for the same reason as in the manifest test: a missing row must stop
    // the test before the lists are indexed together.
    ASSERT_EQ(rows.size(), adapters().size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const EntryRow& row = rows[i];
        const Adapter& adapter = adapters()[i];
        // A reference into the static list, so nothing is copied and the entry outlives the loop.
        const CatalogData::SupportEntry& entry = adapter.entry;
        SCOPED_TRACE(row.id);
        EXPECT_EQ(entry.id, row.id);
        EXPECT_EQ(entry.name, row.name);
        EXPECT_EQ(entry.shortName, row.shortName);
        EXPECT_EQ(entry.summary, row.summary);
        EXPECT_EQ(entry.category, row.category);
        EXPECT_EQ(entry.serviceType, row.serviceType);
        EXPECT_EQ(entry.authModes, row.authModes);
        // Statuses and the custody label are the same for all adapters here, and only three labels
        // come from the row, taken in the order rotation, billing, usage. For Neon these are
        // "Replace the saved key", "Neon billing" and "Project inventory". A row must supply all
        // three, because the positions are read without a bounds check.
        EXPECT_EQ(entry.capabilities,
                  (std::vector<CatalogCapability>{
                      {CapabilityTrack::secrets, CapabilityStatus::guided, "Local custody"},
                      {CapabilityTrack::rotation, CapabilityStatus::guided, row.trackLabels[0]},
                      {CapabilityTrack::billing, CapabilityStatus::external, row.trackLabels[1]},
                      {CapabilityTrack::usage, CapabilityStatus::available, row.trackLabels[2]}}));
        // Ties the entry to the manifest it is paired with, so an entry placed beside the wrong
        // manifest in adapters() fails here.
        EXPECT_EQ(entry.implemented, adapter.manifest.provider);
        EXPECT_FALSE(entry.isSecretManager);
        EXPECT_EQ(entry.valueLine, row.valueLine);
        EXPECT_EQ(entry.capabilityVerbs, row.verbs);
        EXPECT_EQ(entry.accessChip, row.accessChip);
        EXPECT_EQ(entry.tokenSource, row.tokenSource);
        // Only the presence of a link is required; its address is not compared.
        EXPECT_TRUE(entry.tokenSourceURL);
        EXPECT_EQ(entry.custodyKind, row.custody);
        // Applies to Twilio as well: its credential has two fields but still counts as a fixed
        // token.
        EXPECT_EQ(entry.credentialClass, CredentialClass::fixedToken());
        EXPECT_FALSE(entry.managedApp);
        adaptertest::expectNotesWritten(entry);
        // Fatal because the loop below uses positions from stepLinks to index the steps. SendGrid
        // and Mailgun have four steps and the other entries three.
        ASSERT_EQ(entry.connectionSteps.size(), row.stepLinks.size());
        for (std::size_t step = 0; step < row.stepLinks.size(); ++step) {
            EXPECT_FALSE(entry.connectionSteps[step].text.empty());
            // The row records whether a step has a link, not where it leads. For Neon the pattern
            // is true, true, false: the last step, about copying and pasting the key, has none.
            // Failures number the steps from 1, as a reader of the entry would count them.
            EXPECT_EQ(entry.connectionSteps[step].url.has_value(), row.stepLinks[step])
                << "step " << step + 1;
        }

        // The regions are the manifest's, each on the host of its route.
        ASSERT_NO_FATAL_FAILURE(adaptertest::expectRegions(adapter, row.regions));
        // Entries without regions must skip this, because front() on an empty vector is undefined
        // behaviour.
        if (!row.regions.empty()) {
            // The first region is the default: its route is the one sent without a region.
            EXPECT_EQ(adapter.manifest.regionRoutes.at(row.regions.front().first),
                      adapter.manifest.verifyRoute);
        }

        // Reading through an empty optional is undefined, so a missing research manifest has to
        // end the test before the next line.
        ASSERT_TRUE(entry.research);
        const ResearchManifest& research = *entry.research;
        EXPECT_EQ(research.service, row.service);
        EXPECT_EQ(research.resource, row.resource);
        EXPECT_EQ(research.firstSlice, row.firstSlice);
        EXPECT_EQ(research.valueRetrievable, row.retrievable);
        // A set keeps one copy of equal addresses. Five links of which two share a page would
        // leave four addresses against five docs, and the size comparison below would fail.
        std::set<std::string> addresses;
        for (const CatalogDoc& doc : research.docs) {
            addresses.insert(doc.url.absoluteString());
        }
        EXPECT_EQ(adaptertest::docLabels(research), row.docLabels);
        EXPECT_EQ(addresses.size(), research.docs.size()) << "each link has its own page";
        EXPECT_EQ(research.notes.size(), row.notes);
        // The count comparison above does not stop the test when it fails, so emptiness is checked
        // fatally before front() is called on the notes.
        ASSERT_FALSE(research.notes.empty());
        // Only the opening of the first note is fixed. The final digit of the day and the text
        // after it may differ from entry to entry.
        EXPECT_TRUE(research.notes.front().starts_with("Read 2026-09-1"));

        // One row: the adapter's one operation, a read enabled when connected.
        ASSERT_EQ(entry.operationDetails.size(), 1u);
        // Relies on the size check just above; front() on an empty list would be undefined.
        const CatalogOperation& operation = entry.operationDetails.front();
        // The manifest's operations are keyed by operation, and each manifest in this group has a
        // single one, so the first key is the operation that the catalog row has to describe.
        EXPECT_EQ(operation.operation, adapter.manifest.operations.begin()->first);
        EXPECT_EQ(operation.verbLabel, row.verbLabel);
        EXPECT_EQ(operation.resource, row.operationResource);
        // Together with the trust class and the default below, this fixes the operation as a plain
        // read. An adapter in this group that gained a writing operation could not meet these
        // three expectations.
        EXPECT_FALSE(operation.isMutation);
        EXPECT_EQ(operation.trustClass, CatalogTrustClass::ordinary);
        EXPECT_TRUE(operation.defaultEnabled);
        // The wording is left open here; the next test pins it for seven of the entries.
        EXPECT_FALSE(operation.detail.empty());
    }
}

// Compares selected texts word for word. They tell the user which credential to create and what
// will be read with it, so a change in an adapter's wording is meant to fail here until the
// expected text is changed with it.
TEST(BackendAndMessagingAdapterTables, TheExactTextsOfTheEntriesStandAsWritten) {
    // Collects the step texts in order so they can be compared by position or as a whole list. The
    // positions used below are covered by the step counts that the table test fixes.
    const auto steps = [](const CatalogData::SupportEntry& entry) {
        Texts texts;
        for (const CatalogConnectionStep& step : entry.connectionSteps) {
            texts.push_back(step.text);
        }
        return texts;
    };
    // Takes the first operation, which is the only one: the table test requires exactly one for
    // each entry.
    const auto detail = [](const CatalogData::SupportEntry& entry) {
        return entry.operationDetails.front().detail;
    };

    // Stored in a variable because two of its texts are compared; where a single step matters, the
    // list is built and indexed in place.
    const Texts hostinger = steps(HostingerHorizonsAdapter::catalogEntry());
    EXPECT_EQ(hostinger[0],
              "In hPanel, open the API page and click Generate new token. Name it for this computer so "
              "you can tell it apart later.");
    // The step recommends an expiry because the token has no scopes to narrow. The entry's access
    // chip, "Account API token, set an expiry", gives the same advice and should stay in line with
    // it.
    EXPECT_EQ(hostinger[1],
              "Set an expiry on the token. Hostinger lets a token expire, and a token that expires "
              "is the narrowest thing Hostinger offers — it has no scopes.");
    EXPECT_EQ(steps(GlideAdapter::catalogEntry())[0],
              "In Glide, open the Data Editor and select a Glide Table. At the bottom of the table "
              "click Show API, or right-click the table icon and choose Show API.");

    // A const reference works whether catalogEntry hands back a reference or a value, because
    // binding a temporary to it extends the temporary's life to the end of the test.
    const CatalogData::SupportEntry& supabase = SupabaseAdapter::catalogEntry();
    EXPECT_EQ(steps(supabase)[0],
              "Open Account → Access tokens in the Supabase dashboard and generate a new token.");
    EXPECT_EQ(supabase.rateLimitNote,
              "The Management API allows 120 requests a minute per user and scope, with stricter "
              "limits on analytics and database endpoints.");
    // Pins two facts at once: the value is shown a single time, and the token lasts until it is
    // revoked. The next entries make similar statements in their own words, so they are compared
    // separately and not through one shared text.
    EXPECT_EQ(supabase.tokenLifetimeNote,
              "A personal access token is shown once at creation and does not expire on its own; "
              "revoke it from Account → Access tokens.");
    // The detail tells the user what is left unread as well as what is listed. If the Supabase
    // operation ever returns more than refs, names and statuses, this text has to change along
    // with it.
    EXPECT_EQ(detail(supabase),
              "Lists up to 25 project refs, names and statuses. Project API keys, Edge Function "
              "secrets, database credentials and the database host are never read.");

    const CatalogData::SupportEntry& neon = NeonAdapter::catalogEntry();
    EXPECT_EQ(steps(neon)[0],
              "In the Neon Console, open Account settings → API keys and create a personal key.");
    // Position 2 is the last of Neon's three steps, the one that the row table expects to have no
    // link.
    EXPECT_EQ(steps(neon)[2],
              "Copy the key immediately — Neon shows the token once — and paste it here.");
    // The closing words state a rule for callers as well as a limit: a 429 is to be reported, not
    // retried automatically.
    EXPECT_EQ(neon.rateLimitNote,
              "Neon documents per-endpoint limits on the API reference; a limited request returns "
              "429 and should not be retried automatically.");
    EXPECT_EQ(neon.tokenLifetimeNote,
              "An API key's token is shown only once at creation and cannot be retrieved later. "
              "Revoke it from the Console or with the API keys endpoint.");
    // Shares the limit of 25 with the other inventories pinned here, but names its own list of
    // what stays unread, so the texts cannot be merged into one.
    EXPECT_EQ(detail(neon),
              "Lists up to 25 project IDs and names. Branches, roles, databases, computes and "
              "connection strings are never read.");

    EXPECT_EQ(steps(PlanetScaleAdapter::catalogEntry())[0],
              "In PlanetScale, open Settings then Service tokens and choose New service token. "
              "Give it a descriptive name.");

    const CatalogData::SupportEntry& resend = ResendAdapter::catalogEntry();
    // Compares the whole list, so adding, dropping or reordering a Resend step fails as well. For
    // the other entries only chosen positions are pinned.
    EXPECT_EQ(steps(resend),
              (Texts{"In Resend, open API Keys and create a key.",
                     "Reading domains needs full_access; a sending_access key can only send email "
                     "and will be refused here.",
                     "Copy the key — Resend shows it once — and paste it here. It is stored in "
                     "this computer's keychain."}));
    // Explains the access chip "full_access, not sending_access" from the row table. The route
    // that verifies a Resend connection is the domain list itself, so a key that cannot read
    // domains cannot connect.
    EXPECT_EQ(resend.minimumPermission,
              "full_access, because Resend's sending_access level cannot read domains. Quorvane "
              "sends no email, creates no key and touches no webhook.");
    EXPECT_EQ(resend.rateLimitNote,
              "Resend allows 10 requests a second per team across all of that team's API keys, "
              "and answers 429 when the limit is hit.");
    EXPECT_EQ(resend.tokenLifetimeNote,
              "An API key's value is shown once at creation and does not expire on its own; "
              "delete it from the API Keys page to revoke it.");
    // Matches the entry's summary, which also promises domains with their verification status; the
    // documented status words are pinned near the end of this test.
    EXPECT_EQ(detail(resend),
              "Lists up to 25 sending domain IDs, names and verification statuses. No email is "
              "sent or read, no API key is listed, and no webhook signing secret is touched.");
    // The same text appears as the User-Agent in the Resend row of the route table. Changing the
    // agent means changing both places.
    EXPECT_EQ(ResendAdapter::agent(), "Quorvane/2 (+https://quorvane.com)");

    const CatalogData::SupportEntry& postmark = PostmarkAdapter::catalogEntry();
    EXPECT_EQ(steps(postmark)[0],
              "In Postmark, open the server you want to connect and go to its API Tokens tab.");
    // Postmark has two kinds of token, and this step steers the user to the narrower one. The
    // route sends the value in the X-Postmark-Server-Token header, and the access chip repeats the
    // choice.
    EXPECT_EQ(steps(postmark)[1],
              "Copy a server token — not the account token, which is account-wide and only "
              "Account Owners and Admins hold.");
    // One token stands for one server, so a connection cannot be reused for a second server, and
    // the callout has to say so before the user pastes a token.
    EXPECT_EQ(postmark.providerCallout,
              "A server token, and it identifies one server. Connect the server this project "
              "sends from; a different server needs its own connection.");
    EXPECT_EQ(postmark.minimumPermission,
              "A server-level API token. Quorvane never uses the account token, never sends or "
              "reads a message, and never reads a bounce, an open, a click or an inbound "
              "payload.");

    // Describes how a 429 reaches the user: it is surfaced and the request is not repeated. A
    // retry added for Twilio would make this text untrue.
    EXPECT_EQ(TwilioAdapter::catalogEntry().rateLimitNote,
              "Twilio applies per-resource concurrency and request limits and answers an exceeded "
              "limit with HTTP 429, which Quorvane surfaces without retrying.");

    const CatalogData::SupportEntry& slack = SlackAdapter::catalogEntry();
    // The scope is named here, in the callout below, in the access chip and in the research text.
    // If the Slack route ever needed another scope, all of these would have to follow.
    EXPECT_EQ(steps(slack)[1],
              "Add the team:read bot token scope — and nothing else — then install the app to the "
              "workspace.");
    // Rests on the route table, where team.info is the only Slack route. Adding a second Slack
    // route would call for a new look at this wording.
    EXPECT_EQ(slack.providerCallout,
              "team:read is the only scope this connection needs. Quorvane cannot post, read a "
              "message, list a channel or invite anyone, because no such route is compiled.");

    const CatalogData::SupportEntry& discord = DiscordAdapter::catalogEntry();
    EXPECT_EQ(steps(discord)[0],
              "In the Discord Developer Portal, open your application's Bot page.");
    // Warns about a side effect for the user: revealing a new token cuts off whatever still uses
    // the old one.
    EXPECT_EQ(steps(discord)[1],
              "Choose Reset Token to reveal a bot token. Discord shows it once and resetting "
              "invalidates the previous one immediately.");
    // The Bot scheme named here is the one in both Discord rows of the route table, which do not
    // use the shared bearer header.
    EXPECT_EQ(discord.providerCallout,
              "A bot token, not an OAuth2 bearer token and not the application's client secret. "
              "Discord sends it with the Bot scheme, which is what Quorvane compiles.");
    // The same limit of 25 applies to servers. Member and presence counts are described as not
    // requested, so a change to the guild request that asked for them would contradict this text.
    EXPECT_EQ(detail(discord),
              "Lists up to 25 server IDs and names the bot is a member of. No channel, message, "
              "member, role or invite is read, and member and presence counts are not "
              "requested.");

    const CatalogData::SupportEntry& sendGrid = SendGridAdapter::catalogEntry();
    EXPECT_EQ(steps(sendGrid)[0], "In SendGrid, open Settings → API Keys and create a key.");
    // Advises a narrow key because the key's permissions do not affect the connection; the minimum
    // permission below gives the reason.
    EXPECT_EQ(steps(sendGrid)[1],
              "Choose Restricted Access and grant only what the project needs — Quorvane itself "
              "needs no permission beyond a valid key.");
    // The adapter both verifies and lists through the scopes route, so any valid key will do,
    // however few permissions it has. The access chip "Any key; scopes read is universal" says the
    // same in short form.
    EXPECT_EQ(sendGrid.minimumPermission,
              "Any valid SendGrid API key. GET /v3/scopes is callable by every key, so a "
              "Restricted Access key with only the permissions your project needs will connect.");
    // The listed scopes and the total are separate figures. By this wording a key with 40 scopes
    // shows 25 of them beside a total of 40.
    EXPECT_EQ(detail(sendGrid),
              "Lists up to 25 of the permission scopes this API key carries, and SendGrid's own "
              "total. No message, contact, template, statistic or account detail is read.");

    const CatalogData::SupportEntry& mailgun = MailgunAdapter::catalogEntry();
    EXPECT_EQ(steps(mailgun)[0],
              "In the Mailgun control panel, open API keys and copy your primary account API "
              "key.");
    // Verification itself goes through the domain list, so a domain sending key would fail at
    // connection time and not merely return an empty inventory.
    EXPECT_EQ(steps(mailgun)[1],
              "Do not use a domain sending key: Mailgun restricts those to POST /messages for one "
              "domain, so they cannot list domains.");
    // Names the four values shown for a domain: ID, name, state and disabled flag. The possible
    // states are pinned at the end of this test.
    EXPECT_EQ(detail(mailgun),
              "Lists up to 25 sending-domain IDs, names, states and disabled flags, and Mailgun's "
              "own total. No message, event, log, SMTP credential or DNS record is read.");

    // The documented value sets.
    EXPECT_EQ(HostingerHorizonsAdapter::websiteStatuses(),
              (ValueFree::Words{"active", "suspended", "deleting", "deleted"}));
    // The words are the raw values with underscores, as they appear in a reply, not labels for
    // display.
    EXPECT_EQ(
        ResendAdapter::domainStatuses(),
        (ValueFree::Words{"not_started", "pending", "verified", "failed", "temporary_failure"}));
    // These two are capitalized, unlike the lower-case words of the other sets, and the spelling
    // is compared exactly.
    EXPECT_EQ(PostmarkAdapter::deliveryTypes(), (ValueFree::Words{"Live", "Sandbox"}));
    // Has "suspended" in common with the Hostinger Horizons set, but the sets are kept per
    // adapter, so a change for one provider leaves the other alone.
    EXPECT_EQ(TwilioAdapter::statuses(), (ValueFree::Words{"active", "suspended", "closed"}));
    // "disabled" is a state in its own right here, even though the Mailgun detail also mentions a
    // separate disabled flag.
    EXPECT_EQ(MailgunAdapter::states(), (ValueFree::Words{"active", "unverified", "disabled"}));
}

// Moves from the adapters' own entries to the assembled catalog and checks that each entry arrives
// there intact and is marked as available.
TEST(BackendAndMessagingAdapterTables, TheCatalogListsEachEntryOnceAsAnAvailableRow) {
    adaptertest::expectEachEntryListedOnce(adapters());
    for (const Adapter& adapter : adapters()) {
        SCOPED_TRACE(adapter.entry.id);
        // Looked up by id in the catalog the program uses, so a mismatch below means that the
        // assembled row differs from what the adapter supplied.
        const auto row = ServiceCatalog::current().provider(adapter.entry.id);
        // The lookup may find nothing, and the following lines read through the result, so a
        // missing row has to end the test.
        ASSERT_TRUE(row);
        EXPECT_EQ(row->availability, CatalogAvailability::available);
        // Links the row back to the provider whose manifest serves it; without this link the
        // catalog would list a service that no adapter here stands behind.
        EXPECT_EQ(row->implemented, adapter.manifest.provider);
        // The adapter's entry replaces a donor entry of the same id, research included.
        EXPECT_EQ(row->research, adapter.entry.research);
        // Compared along with the research because a row with the right id could still carry the
        // texts of the entry it replaces.
        EXPECT_EQ(row->summary, adapter.entry.summary);
    }
}

}  // namespace backend_and_messaging_adapter_tables_tests
}  // namespace quorvane
