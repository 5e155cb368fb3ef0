/*
 * Describes the v0 connection as one bearer-authenticated read of the scope list, together with
 * the two functions that interpret its reply and the catalog text that explains it. The manifest
 * uses the same route for verification and for the list operation; `principal` looks for a single
 * scope to stand for the key, while `scopeList` projects the collection, and both get their rows
 * through `scopes`. Routes, manifest and entry are created on first call and shared from then on,
 * and building the manifest pulls in the routes, so they may be requested in any order.
 */
#include "QuorvaneProviders/adapters/V0.hpp"

#include <string_view>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace v0 {

using nlohmann::json;
using Parts = CatalogEntryParts;

namespace links {
// `getUser` is cited only as a research source, for a route this connection does not call. `keys`
// serves the first connection step, the token source and the research sources, so those places
// change together.
constexpr std::string_view platformAPI = "https://v0.dev/docs/api/platform";
constexpr std::string_view getUser = "https://v0.dev/docs/api/platform/reference/user/get";
constexpr std::string_view documentationIndex = "https://v0.dev/docs/llms.txt";
constexpr std::string_view keys = "https://v0.dev/chat/settings/keys";
}  // namespace links

// Both readers go through here, so they agree on where the rows sit in the reply. "data" is the
// reply's own member name; the word "scopes" in `scopeList` is a label for the projected side.
ValueFree::Rows scopes(platform::ByteView body) {
    return AdapterSupport::rowsUnder(body, "data");
}

// The scope itself when the key reaches exactly one. None means the key sees nothing, and
// several (a personal workspace and teams) name no single principal; choosing one would be
// an invention.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    const ValueFree::Rows rows = scopes(reply.body);
    // The test also protects `front()`, which is undefined on an empty container. One row gives
    // that row's id and name. A personal workspace plus two teams makes three rows and an empty
    // principal, and `scopeList` can still project those rows, since it does not depend on this
    // result.
    if (rows.size() != 1) {
        return {};
    }
    // Nothing in a scope row is consulted to decide whether it is the right one: being the only
    // row is the whole test. Any change that lets more than one row through needs a rule for
    // choosing between them.
    return {AdapterSupport::requiredIdentifier(rows.front(), "id", credential),
            AdapterSupport::displayName(rows.front(), "name", credential)};
}

// Works from the reply body alone, without knowing whether a principal was found. An id and a name
// are the only members requested from a row, so projecting another one means adding a column here
// and mentioning it in the catalog text.
ValueFree::Projection scopeList(platform::ByteView body, const VaultSecret& credential) {
    return ValueFree::list(scopes(body), credential, "id", "name", "scopes", "names");
}

// Assembles the text anew whenever it is called; `catalogEntry` holds the one shared copy. It sets
// no custody kind, so that member keeps its default, which suits a key that is one value with no
// separate identifier.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "v0";
    made.name = "v0";
    made.shortName = "V0";
    made.summary =
        "Confirm a v0 API key is accepted and list the scope IDs and names it can reach.";
    made.category = CatalogCategoryID::build;
    made.serviceType = "App builder and vibe-coding platform";
    made.authModes = {"API key"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved key", "v0 billing", "Scope inventory");
    // Names the same provider as the manifest and the route. The three are written separately, so
    // a copy of this adapter made for another provider has to change each of them.
    made.implemented = Provider::v0;
    // The first two steps are a sequence, since the key must exist before it can be copied. The
    // third asks for no action: it states a limit that follows from the route's fixed host, and it
    // would have to go if another host were ever supported.
    made.connectionSteps = {
        Parts::step("In v0, open Settings then Keys and create an API key. v0 documents keys as "
                    "scoped to your account, so create one for this computer rather than reusing a key "
                    "a deployment already holds.",
                    links::keys),
        Parts::step("Copy the key and paste it here. It is stored in this computer's keychain and sent "
                    "only to v0's API host, in the Authorization header — never in a URL.",
                    links::platformAPI),
        Parts::step("This connection reaches v0's API host only. A team on a v0 enterprise base "
                    "URL is served from a different host, which this connection cannot use.",
                    links::platformAPI),
    };
    // The promise of exactly one route holds because `routes` has a single row, used for
    // verification and listing alike. Adding a row there makes this text untrue, along with the
    // permission text and the research notes.
    made.providerCallout =
        "v0 issues one kind of API key, with no scopes: it reaches the whole account, and the "
        "same key that lists scopes can create chats, create and delete projects and deploy. "
        "Quorvane sends it to exactly one route, the scope list, which creates nothing and spends "
        "no message quota. Rotate the key in v0's settings rather than reusing one an app "
        "already holds. The connection never reads v0's user route, because its reply carries "
        "the account's e-mail address.";
    // Repeats the request path in prose. The path actually sent is the one given to `roleURL` in
    // `routes`, and nothing links the two, so they have to be edited together.
    made.minimumPermission =
        "A v0 API key created under Settings, Keys. v0 documents no scopes, no read-only key and "
        "no per-project key, so there is no narrower credential to ask for and none is implied. "
        "What Quorvane does with it is bounded instead: one compiled route, GET /v1/user/scopes, "
        "returning the ID and name of each workspace or team the key reaches. No chat, message, "
        "generated file, project, deployment, environment variable, hook, MCP server, usage "
        "report, billing figure or account e-mail address is ever read, and nothing on this "
        "connection can create a chat, a project or a deployment.";
    // The operation value is the one the manifest uses as a key. The text explains how to read the
    // count: with no total in the reply, it can speak only for the rows that came back, not for a
    // larger collection behind them.
    made.operationDetails = {Parts::read(
        Operation::v0ListScopes, "List scopes", "Scopes",
        "Lists up to 25 scope IDs and names; a scope is v0's word for a personal workspace or a "
        "shared team. The route documents no parameters, no pagination and no total, so the "
        "count is the collection v0 returned. The read creates nothing and spends none of the "
        "daily message quota.")};
    // These quotas are information for the reader. No code here counts requests or asks v0 what
    // remains, so reaching a limit shows up only as the status of a reply.
    made.rateLimitNote =
        "v0 documents daily quotas rather than a per-minute rate: 10,000 API requests, 1,000 chat "
        "messages, 100 deployments, 1 GB of file uploads and 50 GitHub imports a day, with GET "
        "/v1/rate-limits to read what remains. The one route sent here is an ordinary API "
        "request and spends no message, deployment or upload quota. A 429 stops the operation "
        "and is reported; nothing retries automatically.";
    made.tokenLifetimeNote =
        "A v0 key has no documented expiry and lives until it is rotated or deleted under "
        "Settings, Keys, and v0 advises rotating keys regularly. The key stays readable on that "
        "page after creation, so rotating means creating a new key, pasting it here and "
        "deleting the old one at v0.";
    made.valueLine = "Your v0 workspaces, without the browser.";
    // Each pair is an icon name followed by its caption. Both halves are text, so reversing them
    // would compile.
    made.capabilityVerbs = {{"person.2", "List your workspaces and teams"},
                            {"checkmark.seal", "Confirm a key is live"},
                            {"link", "Bind one to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Account API key, no scopes exist";
    made.tokenSource = "Create an API key under Settings then Keys in v0.";
    made.tokenSourceURL = catalogURL(links::keys);
    // The values are matched by position, and the first three are interchangeable to the compiler.
    // The retrievability value `yes` agrees with the lifetime note above, which says the key stays
    // readable after creation; if that changes at v0, both places need the change.
    made.research = ResearchManifest{
        "v0 Platform API v1",
        "The scopes — personal workspaces and shared teams — the API key can reach",
        "GET /v1/user/scopes for both the acceptance check and the binding inventory",
        SecretValueRetrievability::yes,
        Parts::docs({{"Platform API", links::platformAPI},
                     {"Get User (the declined route, and why)", links::getUser},
                     {"Documentation index (carried the reference pages at the 2026-09-13 read)",
                      links::documentationIndex},
                     {"API keys", links::keys}}),
        Parts::texts({
            "Read 2026-09-13. v0 was deferred earlier because its project list carries a "
            "deprecation notice pointing to the Vercel API. The project list stays uncompiled; "
            "the compiled route is the scope list, which carries no such notice and is a "
            "collection rather than a single account object.",
            "Read 2026-09-13 from v0's documentation index file, the fetch that worked: the "
            "per-endpoint pages answered 404 or redirected, while the index carried every "
            "reference page verbatim with its deprecation notices.",
            "Re-read 2026-09-15 by an independent pass: the index had turned into product guides "
            "without an API reference, while the per-endpoint pages now resolve. The get-user "
            "page documents id, object, name, email (required), avatar, createdAt and updatedAt, "
            "which confirms why the user route is declined. No transport property depends on "
            "this, since the URL is compiled, query-free and asserted; a first-hand read of the "
            "scopes reference page is still owed.",
            "Read 2026-09-13. One exact API host, with no region and no tenant, so there are no "
            "regions; the key travels in a bearer Authorization header as every documented "
            "example sends it. v0's SDK documents an enterprise base URL on a different host, "
            "which is not compiled, and the connection steps say it is out of reach.",
            "Read 2026-09-13. The scope list returns every scope the key can access (personal "
            "workspaces or shared teams), takes no path, query, pagination or total, and answers "
            "{object \"list\", data [{id, object \"scope\", name}]}; id and the optional name are "
            "projected, and object is a fixed text that carries nothing.",
            "The user route is declined rather than unavailable: it returns the account's e-mail "
            "address, which the projection rules drop outright, and the scope list already "
            "supplies a principal, the same judgement as for Lemon Squeezy's user route.",
            "The principal is the single scope when the key reaches exactly one and none "
            "otherwise: zero means the key sees nothing, and several mean a key spanning a "
            "personal workspace and teams, where choosing one would be an invention.",
            "v0 documents no scopes on a key (a key is scoped to the account and can be "
            "rotated); the same key reaches chat, project, deployment, hook and MCP-server "
            "routes. There is no narrower credential to ask for, unlike SendGrid, so the "
            "narrowing is on Quorvane's side: one route that creates nothing.",
            "Failure is an HTTP status with a JSON error object (code, type, message, "
            "userMessage). v0 publishes no status table, so the standard mapping applies, with no "
            "status override and no documented in-body failure; this was checked because two "
            "providers in sixteen answer a refused credential with HTTP 200.",
            "Quotas are daily (10,000 API requests, 1,000 chat messages, 100 deployments, 1 GB of "
            "uploads, 50 GitHub imports); GET /v1/rate-limits reads the remaining allowance; the "
            "compiled route spends none of the message, deployment or upload quota.",
            "Scopes: only the compiled list; no scope can be created, updated or deleted through "
            "the API.",
            "Chats (list; read with messages, versions, files and previews; create, send, restore "
            "a message, delete): ordinary to read, production-affecting to write. Chat rows carry "
            "user metadata and an author id, so a chat read carries customer content; none is "
            "compiled.",
            "Projects and their environment variables: all under v0's deprecation notice, and the "
            "variable routes are value-bearing; none is compiled. The Vercel adapter is the "
            "route v0 points to.",
            "Deployments (with errors and logs), hooks and MCP servers: production-affecting for "
            "a deployment create, admin for a hook or MCP-server change (a standing rule, or a "
            "tool an agent gains); none is compiled.",
            "Usage and billing reports, plan and billing reads: billing; none is compiled. The "
            "account e-mail address on the user route is why that identity route is declined.",
            "Secret store: the project-scoped variable store is not a delivery destination: it "
            "sits under the deprecated projects surface, and delivering would be a mutation on a "
            "credential-bearing route, which a connection may not add. The place a v0 app really "
            "runs from is Vercel.",
            "Quorvane reads no chat, message, generated file, version, preview, project, "
            "environment variable, deployment, log, hook, MCP server, usage report, billing "
            "figure or account e-mail address; the one compiled route is the whole egress "
            "surface.",
        }),
    };
    return made;
}

}  // namespace v0

const AdapterSupport::Routes& V0Adapter::routes() {
    // The helper fills in the bearer header and the method, so only the provider, URL and extra
    // header are given. The URL has no part that depends on a tenant, which is why the same
    // request serves every connection and no context has to be supplied.
    static const AdapterSupport::Routes table = {
        {TableRoute::v0ListScopes,
         AdapterSupport::bearerGet(Provider::v0, AdapterSupport::roleURL("v0", "/v1/user/scopes"),
                                   {{"Accept", "application/json"}})},
    };
    return table;
}

const ProviderAdapterManifest& V0Adapter::manifest() {
    // The designated members must stay in the order the struct declares them, or the code does not
    // compile. With no status overrides the standard mapping decides what a failed status means,
    // and with no region routes the one host is used throughout. The functions are stored here by
    // name and run later, once a reply has arrived.
    static const ProviderAdapterManifest value{
        .provider = Provider::v0,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::v0ListScopes,
        .principal = v0::principal,
        .operations = {{Operation::v0ListScopes,
                        {TableRoute::v0ListScopes, "v0 scope list retrieved.", v0::scopeList}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

const CatalogData::SupportEntry& V0Adapter::catalogEntry() {
    // Runs `entry` on the first call only. Later calls return the same object, so callers may keep
    // the reference instead of copying these long texts.
    static const CatalogData::SupportEntry value = v0::entry();
    return value;
}

}  // namespace quorvane
