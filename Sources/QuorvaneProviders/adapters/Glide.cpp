/*
 * Supplies the engine with what it needs to use Glide's API under a bearer token: one GET route,
 * the reader for its reply, a manifest and a descriptive catalog entry. The table list does double
 * duty, as the check that a token is accepted and as the one operation offered. No identity is
 * read from it, so a connection proves only that Glide answered the token. The manifest takes its
 * table from routes() and turns a 404 into a refused credential. Nothing here sends a request, and
 * the catalog wording must be kept in step with the route by hand.
 */
#include "QuorvaneProviders/adapters/Glide.hpp"

#include <string_view>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace glide {

using Parts = CatalogEntryParts;

namespace links {
// Reading material for the connection steps, the token source and the research list; the request
// address is made separately in routes(). The views refer to string literals and so stay valid for
// the whole run.
constexpr std::string_view introduction = "https://apidocs.glideapps.com/api-reference/v2";
constexpr std::string_view authentication =
    "https://apidocs.glideapps.com/api-reference/v2/general/authentication";
constexpr std::string_view listTables =
    "https://apidocs.glideapps.com/api-reference/v2/tables/get-tables";
// The documentation behind the 404 override in the manifest, listed among the research sources.
constexpr std::string_view errors = "https://apidocs.glideapps.com/api-reference/v2/general/errors";
constexpr std::string_view gettingStarted =
    "https://www.glideapps.com/docs/getting-started-with-the-glide-api";
}  // namespace links

// Reader for the table list reply. It is reached through the list operation; verification uses the
// same route but takes no principal from the reply.
ValueFree::Projection tables(platform::ByteView body, const VaultSecret& credential) {
    // Glide wraps its rows in an object, as in {"data": [{"id": "t1", "name": "Orders"}]}, so they
    // are taken from under data and not from the top level.
    const ValueFree::Rows rows = AdapterSupport::rowsUnder(body, "data");
    // The id and name keys of each row feed the lists called tables and names. For the row above
    // that means t1 and Orders. No further column is passed, because Glide documents a table as
    // just these two fields.
    return ValueFree::list(rows, credential, "id", "name", "tables", "names");
}

// Fills in the catalog text and returns it by value for catalogEntry() to keep. None of it steers
// a request, so a changed route or error rule needs a matching change of wording here.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "glide";
    made.name = "Glide";
    // GitLab's entry uses the same two letters, so this cannot serve as a unique key; the id can.
    made.shortName = "GL";
    made.summary =
        "Confirm a Glide API token is accepted and list the Big Table IDs and names in its team.";
    made.category = CatalogCategoryID::build;
    made.serviceType = "App builder and vibe-coding platform";
    made.authModes = {"API token"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved token", "Glide billing", "Big Table inventory");
    // Must be the same Provider value that the route and the manifest carry, or the entry would
    // describe a different adapter.
    made.implemented = Provider::glide;
    // Listed in the order the user follows. The last step is a condition rather than an action: it
    // explains why an accepted token may still show an empty list.
    made.connectionSteps = {
        Parts::step("In Glide, open the Data Editor and select a Glide Table. At the bottom of the "
                    "table click Show API, or right-click the table icon and choose Show API.",
                    links::gettingStarted),
        Parts::step("Copy the API key the instructions screen shows (Glide also calls it a bearer "
                    "token). It is stored in this computer's keychain and sent only to Glide's API "
                    "host, in the Authorization header, never in an address.",
                    links::authentication),
        Parts::step("Glide's API is available on its Business and Enterprise plans, and this "
                    "connection reads Big Tables only: a team on another plan, or with no Big "
                    "Tables, connects and lists nothing.",
                    links::introduction),
    };
    // The sentences on 404 describe the effect of statusOverrides in the manifest. If that mapping
    // changes, this text has to change with it.
    made.providerCallout =
        "Glide issues one kind of token and it cannot be narrowed: it is unique to a user and "
        "scoped to that user's team, with access to all its apps and data. There is no read-only "
        "or per-table key. Quorvane sends it to one route, the table list, the only call that "
        "reads no row; a user who belongs only to the bound team limits what the token carries. A "
        "wrong key comes back as 404 rather than 401, as Glide documents, and is reported as a "
        "refused credential. Because the API is in public beta, a withdrawn or moved route, or a "
        "network answering 404 in between, is reported the same way, so check that Glide is up "
        "before revoking a key on that message alone.";
    // The token itself cannot be narrowed, so the limit described here comes from routes() having
    // a single row. Adding a route would widen what the connection reads without any change to the
    // token.
    made.minimumPermission =
        "A token from the Data Editor's Show API screen on a Business or Enterprise plan. No "
        "scopes, no read-only variant and no per-app key exist, so this entry implies none: the "
        "token reaches all apps and data of the team. What Quorvane does is bounded to one route "
        "that returns each Big Table's ID and name and nothing else. No row, cell, column value, "
        "stash, app, user, member or billing figure is read, and no row can be added, changed or "
        "deleted from this connection.";
    // Names the same operation as the manifest. By this wording the listing stops at 25 while the
    // count covers the whole reply, so a team with 40 tables would have 25 listed and a count of
    // 40.
    made.operationDetails = {Parts::read(
        Operation::glideListTables, "List Big Tables", "Big Tables",
        "Lists up to 25 Big Table IDs and names in the token's team; Glide's API description "
        "declares a table to be exactly an ID and a name. The route publishes no total and no "
        "pagination, so the count is the collection returned, and listing tables uses none of "
        "Glide's update quota.")};
    made.rateLimitNote =
        "Glide documents no request-rate limit and no 429 behaviour for this API version, only a "
        "quota of updates that row reads consume and table listing does not, so the one route "
        "costs nothing against it. A 429, should one come, is reported as a rate limit and "
        "nothing retries automatically.";
    // Since no expiry is documented, a stored key gives no date to warn about. The text therefore
    // sends the user first to the state of the API and only then to the token.
    made.tokenLifetimeNote =
        "A Glide key has no documented expiry and no revoke control; it stays valid in the Show "
        "API screen. To rotate, ask for a new key there and replace the saved one; removing the "
        "token's user from the team is the documented way to end its access. The API is in public "
        "beta, so suspect a new failure in the API before the token.";
    made.valueLine = "Your Glide Big Tables, without the builder.";
    made.capabilityVerbs = {{"tablecells", "List your Big Tables"},
                            {"checkmark.seal", "Confirm a token is live"},
                            {"link", "Bind one to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Team API token, no scopes exist";
    made.tokenSource = "Open a Glide Table in the Data Editor and click Show API.";
    // Uses the same page as the first connection step, so both lead the user to the Show API
    // instructions.
    made.tokenSourceURL = catalogURL(links::gettingStarted);
    // The values are matched by position, and the leading texts would compile in any order.
    // Retrievability is yes because the key stays visible in the Show API screen, unlike a GitLab
    // token, which is shown once. The third text names one route for two purposes, as the manifest
    // does.
    made.research = ResearchManifest{
        "Glide API v2.0",
        "The Big Tables in the token's Glide team",
        "GET /tables for both the acceptance check and the binding inventory",
        SecretValueRetrievability::yes,
        Parts::docs({{"Glide API v2.0", links::introduction},
                     {"Authentication", links::authentication},
                     {"List Tables", links::listTables},
                     {"Errors", links::errors},
                     {"Getting Started with the Glide API", links::gettingStarted}}),
        Parts::texts({
            "Read 2026-09-13. An earlier survey deferred Glide because its API needed a host or "
            "path the customer owns; API version 2 removed that (no app id scoping). Nothing else "
            "changed and no constraint was widened.",
            "API version 2 lives on one exact host with no region and no tenant, so the entry has "
            "no regions; bearer authorisation is the only documented placement.",
            "The table list is documented as all Big Tables of the current team and declares no "
            "parameters, so it has no query. The reply is {\"data\": [{\"id\", \"name\"}]} with "
            "no additional properties allowed on envelope or row, so the projection reads the "
            "whole documented object; the engine's scan of the reply for a second secret still "
            "runs first.",
            "The token is unique to a user and scoped to the user's team with access to all apps "
            "and data. No narrower credential exists, so the entry says so instead of naming one, "
            "and the minimum-permission line answers with the route: the table list is the only "
            "call that reads no row.",
            "The API has no principal endpoint, and a table is not an identity, so no principal "
            "is recorded rather than promoting the first table into one.",
            "Failures are HTTP statuses with a top-level error object and a 4xx status, never "
            "in-body. The one override is 404, which Glide documents for a token that does not "
            "exist or is wrong, with this very route as its example; the other documented 404, "
            "row not found, cannot arrive on a route without a path id.",
            "Access is gated by plan (Business and Enterprise); the API is in public beta and "
            "works only with Big Tables, so a team whose data lives in spreadsheets or external "
            "databases connects and lists nothing, and the connection steps say both.",
            "Big Tables: list (compiled), create and overwrite. Both writes are "
            "production-affecting (an overwrite replaces a live app's data source and is priced "
            "per changed row); neither is compiled.",
            "Rows: list, read, change, add, delete and version checks, all carrying the "
            "customer's cell values and all needing a table id; production-affecting to write; "
            "none compiled. A row read is not a metadata read and must be weighed on its own.",
            "Stashes, the staging area for large ingests: write-side only and row-bearing; not "
            "compiled.",
            "Jobs and uploads: not compiled; the upload routes are the only ones whose path still "
            "names apps.",
            "No name/value secret store of its own, so Glide is not a delivery destination; keys "
            "for other services held in its integration settings are not exposed by its API in "
            "either direction. The API token itself is a credential source.",
            "Quorvane reads no row, cell, column, stash, job, upload, app, screen, user, team "
            "member, integration setting or billing figure; the one route is the whole egress "
            "surface.",
        }),
    };
    return made;
}

}  // namespace glide

// Holds the single request this adapter describes; both verifyRoute and the list operation point
// at its row.
const AdapterSupport::Routes& GlideAdapter::routes() {
    // The path is only /tables, with no version in it, so whatever comes before it depends on what
    // roleURL makes of the glide role. The token travels in the Authorization header, and Accept
    // asks for JSON.
    static const AdapterSupport::Routes table = {
        {TableRoute::glideListTables,
         AdapterSupport::bearerGet(Provider::glide, AdapterSupport::roleURL("glide", "/tables"),
                                   {{"Accept", "application/json"}})},
    };
    return table;
}

// Calls routes() while its own static is being built, so the table is complete first and is
// destroyed later. routes() must not call back into manifest(), because re-entering a static's
// initialisation is undefined.
const ProviderAdapterManifest& GlideAdapter::manifest() {
    // The 404 override holds for the whole provider, which works because the one route has no id
    // in its path: a 404 cannot mean a missing table or row. With a route that takes a table id, a
    // mistyped id would also be reported as a refused credential. Designated initialisers must
    // keep the member order of the type.
    static const ProviderAdapterManifest value{
        .provider = Provider::glide,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::glideListTables,
        // Glide has no route that names the token's owner: an accepted listing is the proof.
        .principal = AdapterSupport::noPrincipal(),
        .operations = {{Operation::glideListTables,
                        {TableRoute::glideListTables, "Glide Big Table list retrieved.", glide::tables}}},
        // Glide documents 404 as its answer to a token that does not exist or is wrong.
        .statusOverrides = {{404, QuorvaneError::authenticationFailed()}},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

const CatalogData::SupportEntry& GlideAdapter::catalogEntry() {
    // Initialisation of a local static is synchronised by the language, so when two threads arrive
    // together one builds the entry and the other waits for it.
    static const CatalogData::SupportEntry value = glide::entry();
    return value;
}

}  // namespace quorvane
