/*
 * Defines the PlanetScale adapter around a single route, the organization list, which serves both
 * as the acceptance check and as the inventory. The same reply shape is therefore read in two
 * ways: principal() names an account only if there is exactly one organization, and
 * organizations() projects the ids and names of the rows. The credential is one pasted text, token
 * ID and token joined by a colon, and it travels as the entire Authorization value without a
 * scheme. The manifest ties route, principal and projection together, and the catalog entry
 * explains to the user how to form that text and why the token needs no permissions.
 */
#include "QuorvaneProviders/adapters/PlanetScale.hpp"

#include <string_view>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace planetscale {

using nlohmann::json;
using Parts = CatalogEntryParts;

namespace links {
// The most used address here: the first and last connection steps, tokenSourceURL and the research
// sources all take it, so a change shows in four places.
constexpr std::string_view serviceTokensAPI =
    "https://planetscale.com/docs/api/reference/service-tokens";
// Supports the step that tells the user to tick no permission, and is cited again in the research
// sources.
constexpr std::string_view listOrganizations =
    "https://planetscale.com/docs/api/reference/list_organizations";
// This page and the next one are cited only in the research sources. The rate-limit text in
// entry() repeats its figure as prose and does not follow from this address.
constexpr std::string_view rateLimits = "https://planetscale.com/docs/api/reference/rate-limits";
// The concepts page, kept apart from the API reference above although both are about service
// tokens; the steps link to the reference.
constexpr std::string_view serviceTokens = "https://planetscale.com/docs/concepts/service-tokens";
}  // namespace links

// The one organisation the token sees stands for it; with none or several nobody is
// chosen. A single organisation without an acceptable id is no PlanetScale reply.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    // Rows sit under data, the same key that organizations() reads, because both functions receive
    // replies from the same route.
    const ValueFree::Rows organizations = AdapterSupport::rowsUnder(reply.body, "data");
    // An empty list and a list of several both end here with a default principal and no error.
    // With {"data":[]} the size is 0, and with two organizations it is 2; picking the first of the
    // two would tie the connection to an account by mere list order.
    if (organizations.size() != 1) {
        return {};
    }
    // The size check has to come first, since front() needs an element to refer to. The reference
    // points into the local rows, so it must not outlive this function.
    const json& only = organizations.front();
    // For {"data":[{"id":"o1","name":"acme"}]} this gives identifier o1 and display name acme. The
    // id goes through requiredIdentifier and the name through displayName, so the two are not held
    // to the same demands.
    return {AdapterSupport::requiredIdentifier(only, "id", credential),
            AdapterSupport::displayName(only, "name", credential)};
}

// The page's numbers and addresses are not read: PlanetScale states no total.
ValueFree::Projection organizations(platform::ByteView body, const VaultSecret& credential) {
    // Unlike principal(), this puts no condition on the number of rows: a token that sees several
    // organizations has no principal but can still have them listed.
    const ValueFree::Rows rows = AdapterSupport::rowsUnder(body, "data");
    // Only id and name are asked for. Rows also hold billing details and settings, and naming
    // another field here would contradict what the catalog entry promises about them.
    return ValueFree::list(rows, credential, "id", "name", "organizations", "names");
}

// Puts together the user-facing description from constants. What it says about the header, the
// missing permissions and the fields read mirrors the route table and organizations(), and only a
// reader can notice when they drift apart.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "planetscale";
    made.name = "PlanetScale";
    made.shortName = "PS";
    made.summary =
        "Confirm a PlanetScale service token is accepted and list the organization IDs and names "
        "it can see.";
    made.category = CatalogCategoryID::backend;
    made.serviceType = "Backend and database service";
    made.authModes = {"Service token"};
    made.capabilities = Parts::adapterTracks("Replace the saved token", "PlanetScale billing",
                                             "Organization inventory");
    made.implemented = Provider::planetScale;
    // The order matters for the user: permissions are left unticked while the token is being made,
    // and the two values exist only after that. The last step has to give the colon form exactly,
    // because the route sends the pasted text as it is and no code here joins or reorders the
    // halves.
    made.connectionSteps = {
        Parts::step("In PlanetScale, open Settings then Service tokens and choose New service "
                    "token. Give it a descriptive name.",
                    links::serviceTokensAPI),
        Parts::step("Leave every access permission unticked. The organization list needs no "
                    "service-token access, so a token with none works here and can do nothing "
                    "else.",
                    links::listOrganizations),
        Parts::step("PlanetScale shows two values, a service token ID and the token. Paste them "
                    "joined by a colon, token ID first, which is the documented Authorization "
                    "header value. It is stored in this computer's keychain and sent only to "
                    "PlanetScale's API host in that header, never in an address.",
                    links::serviceTokensAPI),
    };
    // Explains a failure the adapter cannot prevent: the credential is passed on as one opaque
    // text, so a token pasted without its ID is noticed only when PlanetScale answers 401.
    made.providerCallout =
        "PlanetScale's credential is two values, and its documented header carries the service "
        "token ID and the token joined by a colon. Paste both halves joined that way; Quorvane "
        "stores and sends that exact text without splitting it or adding a scheme. A token pasted "
        "alone is answered with 401, since nothing can tell a half credential from a wrong one "
        "before it is sent. Copy the token when you create it: it cannot be retrieved later.";
    // Holds only as long as the organization list is the sole route. A route for databases or
    // branches would need a granted access, and this text, the second step and accessChip would
    // all have to change.
    made.minimumPermission =
        "A service token with no access permission ticked at all. Each PlanetScale endpoint "
        "documents the service-token accesses it needs, and the organization list names only an "
        "OAuth scope and no service-token access, so the narrowest token is one with nothing "
        "granted: not the organization read, database read or database create accesses, and no "
        "database-level access. Quorvane reads organization IDs and names only: no database, "
        "branch, backup, deploy request, password, invoice, audit log entry, team, member or "
        "billing e-mail.";
    // The count described here is that of the returned page, since organizations() reads only the
    // rows and no total. The limit of 25 is not set in this adapter's code, so the number has to
    // be maintained as text.
    made.operationDetails = {Parts::read(
        Operation::planetScaleListOrganizations, "List organizations", "Organizations",
        "Lists up to 25 organization IDs and names the service token can see. PlanetScale pages "
        "by page number and publishes no total, so the count is the page returned. The billing "
        "e-mail, plan, card status, invoice budget and database count on the same row are not "
        "read.")};
    // The manifest leaves statusOverrides empty, so this adapter brings no handling of its own for
    // a 429.
    made.rateLimitNote =
        "PlanetScale documents 600 requests a minute, a 429 when the limit is hit, and that the "
        "limit may change. Quorvane stops the operation and reports the 429; nothing retries "
        "automatically.";
    made.tokenLifetimeNote =
        "A service token has no documented expiry and lives until it is deleted. Its value is "
        "shown once while its ID stays visible on the token's page. To rotate, create a new "
        "token, join its halves the same way, paste it here and delete the old one under "
        "Settings → Service tokens.";
    made.valueLine = "Your PlanetScale organizations, without the dashboard.";
    made.capabilityVerbs = {{"building.2", "List your organizations"},
                            {"checkmark.seal", "Confirm a token is live"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    // A short form of minimumPermission, to be changed together with it.
    made.accessChip = "Service token, no permissions ticked";
    made.tokenSource = "Create a service token under Settings → Service tokens in PlanetScale.";
    made.tokenSourceURL = catalogURL(links::serviceTokensAPI);
    // Its members are positional. The third string says that one call does both jobs, which
    // matches the manifest, where verifyRoute and the operation name the same TableRoute. Each
    // note ends at a comma, so when adding one, check that the literal before it has its comma, or
    // the two silently become one.
    made.research = ResearchManifest{
        "PlanetScale API v1",
        "The organizations a service token can see",
        "GET /v1/organizations for both the acceptance check and the binding inventory",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"Service tokens (API)", links::serviceTokensAPI},
                     {"List organizations", links::listOrganizations},
                     {"Rate limits", links::rateLimits},
                     {"Service tokens (concepts)", links::serviceTokens}}),
        Parts::texts({
            "Read 2026-09-12 from PlanetScale's main documentation site. An earlier survey "
            "deferred PlanetScale because its former documentation host did not resolve; nothing "
            "else changed.",
            "The credential goes in a bare Authorization header on the exact API host. The "
            "documented form is the service token id and the token joined by a colon, with no "
            "scheme and no base64; the stored credential is that joined text, sent unchanged. No "
            "new credential placement was added: a colon-joined plain header is not the composite "
            "basic placement.",
            "For a service token the organization list returns the organizations the token can "
            "access. Its authorization section names an OAuth scope and no service-token access, "
            "and each endpoint documents the accesses it needs, so the documented minimum is a "
            "service token with nothing granted, which the connection steps ask for.",
            "page (default 1) and per_page (default 25) are the only query parameters, both "
            "optional, so the route is called without a query. The reply is an object of type "
            "list with current, previous and next page numbers and addresses and a data array, "
            "with no total, so no total is read and the receipt reports the page.",
            "An organization row carries, beside id and name, billing e-mail, plan, billing "
            "validity, SSO settings, tenancy flags, past-due and card flags, database count, an "
            "SSO portal address, a free-form features object, role settings, invoice budget and "
            "shard limit. None is projected, and the engine's scan for forbidden names runs over "
            "every parsed reply before the projection.",
            "Failures are HTTP statuses (429 for the rate limit; a missing resource answers a "
            "not_found code and message alongside a 404), so the standard table applies "
            "unchanged, with no override and no in-body failure.",
            "A service token is created under the settings' service tokens; its value is shown "
            "once while its id stays visible; deletion is on the token's own page; no expiry is "
            "documented.",
            "Organizations can be listed, read and updated; the detail read needs an "
            "organization-read access, the list none; admin for the update, which edits billing "
            "and SSO settings. Only the list is compiled.",
            "Databases can be listed, read, created, changed and deleted per organization; "
            "production-affecting, and a delete is terminal (branches, backups and passwords go "
            "with it). Not compiled, and the route needs the customer's organization name in its "
            "path.",
            "Branches, deploy requests and backups beneath a database, with their create, read, "
            "delete, approve and restore accesses: production-affecting to write and admin to "
            "approve a deploy request, which changes a live schema; none compiled.",
            "Branch passwords are database credentials PlanetScale mints; nothing here is "
            "compiled and none may be read into an inventory.",
            "Service tokens themselves can be listed, created and deleted with their own "
            "accesses: the credential-minting class, and a token this connection holds must never "
            "be able to mint another. None compiled; the connection steps ask for a token with no "
            "access, which cannot reach them.",
            "No general-purpose name/value secret store exists, so PlanetScale is not a delivery "
            "destination; its service tokens and minted branch passwords are credential sources "
            "whose destinations lie elsewhere.",
            "Quorvane reads no database, branch, backup, deploy request, deployment, branch "
            "password, invoice, audit log entry, OAuth application or token, service token, team, "
            "member, region or billing e-mail; the one route is the whole egress surface.",
        }),
    };
    return made;
}

}  // namespace planetscale

// Returns a table with one entry. Adding a route here is not enough to use it; the manifest must
// also name it as the verify route or under an operation.
const AdapterSupport::Routes& PlanetScaleAdapter::routes() {
    // Built with tokenGet and not with a bearer helper, because a bearer scheme would put a word
    // in front of the credential. With ID abc and token xyz the user pastes abc:xyz, and the
    // header reads Authorization: abc:xyz. Accept is passed explicitly to ask for JSON.
    static const AdapterSupport::Routes table = {
        // The pasted "id:token" text is the header's whole value: no scheme, no encoding.
        {TableRoute::planetScaleListOrganizations,
         AdapterSupport::tokenGet(
             Provider::planetScale, AdapterSupport::roleURL("planetscale", "/v1/organizations"),
             ProviderCredentialHeader::bare("Authorization"), {{"Accept", "application/json"}})},
    };
    return table;
}

// Both uses of the route meet here: as verifyRoute its reply goes to principal(), and under the
// list operation it goes to organizations().
const ProviderAdapterManifest& PlanetScaleAdapter::manifest() {
    // The two functions are stored uncalled and run only when a reply is at hand. Calling routes()
    // in the initialiser makes sure the table exists by the time the manifest does. The field
    // names must stay in declaration order to compile.
    static const ProviderAdapterManifest value{
        .provider = Provider::planetScale,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::planetScaleListOrganizations,
        .principal = planetscale::principal,
        .operations = {{Operation::planetScaleListOrganizations,
                        {TableRoute::planetScaleListOrganizations,
                         "PlanetScale organization list retrieved.", planetscale::organizations}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

// The entry is assembled on the first call and then shared as const, so callers read the same
// object and cannot alter it through this reference.
const CatalogData::SupportEntry& PlanetScaleAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = planetscale::entry();
    return value;
}

}  // namespace quorvane
