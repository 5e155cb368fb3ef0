/*
 * Describes two Discord reads made with a bot token, the bot's own user and the servers it is in,
 * as routes, a manifest and a catalogue entry. Both routes come from botGet(), which adds the Bot
 * scheme and the user agent that Discord expects. The user route verifies a token and feeds
 * principal(); the guild route serves the one operation and feeds guilds(). The agent text is
 * rebuilt on each call to agent(), but the routes ask for it only while their static table is
 * being built.
 */
#include "QuorvaneProviders/adapters/Discord.hpp"

#include <string_view>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace discord {

using nlohmann::json;
using Parts = CatalogEntryParts;

namespace links {
// Constant views of literals. The first backs two connection steps, the token source and the
// research list; the second is used for research alone.
constexpr std::string_view reference = "https://discord.com/developers/docs/reference";
constexpr std::string_view userResource = "https://discord.com/developers/docs/resources/user";
}  // namespace links

// The username is held to the identifier rule, not the display one.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    // The user object is the whole reply body, so no inner object has to be taken out first, as
    // DigitalOcean's account does.
    const json user = ValueFree::object(reply.body);
    // The id is the identity and must be present, so it is read by key under the required rule.
    // The username is looked up first and then checked with an explicit byte limit. A body of
    // {"id":"42","username":"helper"} gives the principal 42 with the label helper.
    return {AdapterSupport::requiredIdentifier(user, "id", credential),
            ValueFree::identifier(ValueFree::find(user, "username"),
                                  ValueFree::maximumIdentifierBytes, credential)};
}

// Projects the servers the bot belongs to as ids and names.
ValueFree::Projection guilds(platform::ByteView body, const VaultSecret& credential) {
    // Discord answers this route with a bare array, as in [{"id":"1","name":"A"}], so there is no
    // wrapper key to name. Reading it as an object with a rows key, as the DeepSeek and
    // DigitalOcean adapters do, would not fit this shape.
    const ValueFree::Rows rows = ValueFree::array(body);
    // No further column is requested, so the permissions and features a guild row may carry are
    // not named here. The reply states no overall total either, so the count is left as list()
    // sets it.
    return ValueFree::list(rows, credential, "id", "name", "guilds", "names");
}

// The one place where a Discord request is shaped; a new route should go through it so that scheme
// and agent cannot differ between routes.
ProviderRouteSpec botGet(std::string_view path) {
    // Discord accepts a bot token only behind the word Bot, so the general bearerGet used by the
    // DeepSeek and DigitalOcean adapters would have the token refused. The path is passed with its
    // version, for example /api/v10/users/@me, because an unversioned path falls back to an older
    // API version.
    return AdapterSupport::tokenGet(Provider::discord, AdapterSupport::roleURL("discord", path),
                                    ProviderCredentialHeader::authorization("Bot"),
                                    {{"User-Agent", DiscordAdapter::agent()}});
}

// Plain descriptive data, built once through catalogEntry(). Its statements about what is not read
// hold only while the table below keeps to its two GET routes.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "discord";
    made.name = "Discord";
    made.shortName = "DC";
    made.summary =
        "Identify the Discord bot a token belongs to and list the server IDs and names it is in.";
    made.category = CatalogCategoryID::connect;
    made.serviceType = "Messaging and collaboration";
    made.authModes = {"Bot token"};
    made.capabilities =
        Parts::adapterTracks("Reset the bot token", "Discord billing", "Server inventory");
    // The same Provider value appears in botGet() and in the manifest; all three have to agree.
    made.implemented = Provider::discord;
    made.connectionSteps = {
        Parts::step("In the Discord Developer Portal, open your application's Bot page.",
                    links::reference),
        Parts::step("Choose Reset Token to reveal a bot token. Discord shows it once and "
                    "resetting invalidates the previous one immediately.",
                    links::reference),
        Parts::step("Paste the bot token here. It is stored in this computer's keychain and sent only "
                    "to Discord's host, with the Bot authorization scheme."),
    };
    made.providerCallout =
        "A bot token, not an OAuth2 bearer token and not the application's client secret. "
        "Discord sends it with the Bot scheme, which is what Quorvane compiles.";
    made.minimumPermission =
        "A bot token for the application. Discord scopes a bot by gateway intents and per-server "
        "permissions rather than by token scope, so there is no narrower token to ask for; "
        "Quorvane compiles only the two account reads.";
    // This operation value is also the key in the manifest's operations, which is how the
    // described read and the compiled one correspond.
    made.operationDetails = {
        Parts::read(Operation::discordListGuilds, "List servers", "Servers",
                    "Lists up to 25 server IDs and names the bot is a member of. No channel, "
                    "message, member, role or invite is read, and member and presence counts are "
                    "not requested.")};
    made.rateLimitNote =
        "Discord answers an exceeded limit with HTTP 429, a retry_after value in the body and "
        "X-RateLimit headers, and documents that clients which ignore limits can have their "
        "credentials revoked. Quorvane never retries automatically.";
    made.tokenLifetimeNote =
        "A bot token does not expire. It is shown once when it is reset in the Developer Portal, "
        "and resetting invalidates the old value at once, so replace the saved token here right "
        "after resetting it.";
    made.valueLine = "The Discord servers your bot is in.";
    made.capabilityVerbs = {{"bubble.left.and.bubble.right", "List the bot's servers"},
                            {"person.crop.circle", "See which bot it is"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Bot token; Discord scopes by intents";
    made.tokenSource =
        "Reveal the bot token on your application's Bot page in the Developer Portal.";
    made.tokenSourceURL = catalogURL(links::reference);
    // The version named in these strings is the one written into both route paths; moving to
    // another version means editing the paths and this text together.
    made.research = ResearchManifest{
        "Discord HTTP API v10",
        "The bot user a token belongs to and the servers it is in",
        "GET /api/v10/users/@me for the principal, GET /api/v10/users/@me/guilds for the binding "
        "inventory",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"API reference", links::reference}, {"User resource", links::userResource}}),
        Parts::texts({
            "Read 2026-09-11. The API is versioned as /api/v{n}; the routes pin v10 because "
            "Discord documents v6 as the default of an unversioned path, and a projection must "
            "not read a deprecated version's fields.",
            "A bot token is sent with the Bot scheme, not Bearer. Discord also requires a user "
            "agent of the form DiscordBot (url, version) and warns that a client without one "
            "risks being blocked; it is a fixed static header with nothing secret in it.",
            "GET /users/@me takes no parameters and GET /users/@me/guilds only the optional "
            "before, after, limit and with_counts, so both are called without a query; "
            "with_counts is not requested.",
            "The user object can carry e-mail, locale, mfa_enabled and flags, and a partial guild "
            "carries permissions and features; only the user's id and username and a guild's id "
            "and name are projected.",
            "Guilds can be created (only by bots in fewer than 10 servers), read, changed and "
            "deleted; admin; deleting destroys a community and cannot be undone.",
            "Channels can be created, read, changed and deleted; production-affecting for a live "
            "community.",
            "Messages can be posted, listed, changed and deleted; production-affecting and "
            "irreversible in practice.",
            "Roles and members: roles can be created, changed and deleted, members changed and "
            "member roles added and removed; admin, since a role change is a permission grant.",
            "Webhooks can be created, read, changed and deleted; admin and credential-minting, "
            "since the create and read replies carry the webhook token, and neither reply may be "
            "projected.",
            "Secret store: none. Webhook and bot tokens are Discord's own credentials, so it is a "
            "credential source, never a delivery destination.",
        }),
    };
    return made;
}

}  // namespace discord

// Each entry is made by botGet() on the first call and is not rebuilt afterwards, so the agent
// text is fixed from then on for both routes.
const AdapterSupport::Routes& DiscordAdapter::routes() {
    static const AdapterSupport::Routes table = {
        {TableRoute::discordCurrentUser, discord::botGet("/api/v10/users/@me")},
        {TableRoute::discordListGuilds, discord::botGet("/api/v10/users/@me/guilds")},
    };
    return table;
}

// The user route does the verifying because its reply names the bot, which a guild list does not.
// An empty guild list would say nothing about whose token was used. The function-local static is
// initialised once even if several threads arrive together.
const ProviderAdapterManifest& DiscordAdapter::manifest() {
    static const ProviderAdapterManifest value{
        .provider = Provider::discord,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::discordCurrentUser,
        .principal = discord::principal,
        .operations = {{Operation::discordListGuilds,
                        {TableRoute::discordListGuilds, "Discord server list retrieved.", discord::guilds}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

// Returns the same entry on each call, so callers may keep the reference.
const CatalogData::SupportEntry& DiscordAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = discord::entry();
    return value;
}

// Returns a new string by value, so a caller owns its copy and no static is involved; that makes
// it usable while the route table is still being initialised.
std::string DiscordAdapter::agent() {
    // Discord asks for the form DiscordBot (url, version), so the parentheses and the comma are
    // part of the format. The site is converted to std::string first because a literal cannot be
    // joined to a string_view with +. The 2.0 is typed in and does not follow any constant.
    return "DiscordBot (" + std::string(AdapterSupport::makersSite) + ", 2.0)";
}

}  // namespace quorvane
