/*
 * Connects a saved Vercel token to two GET requests and supplies the text the catalog shows for
 * the service. The manifest is the centre: its verify route fetches the account, principal() reads
 * the id and label from that reply, and the project list operation pairs its own route with
 * projects(). Routes and manifest meet through TableRoute values, so a new read needs an entry in
 * both. The catalog entry is built apart from them as hand-written text, which has to change along
 * with the requests and fields it describes.
 */
#include "QuorvaneProviders/adapters/Vercel.hpp"

#include <string_view>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"
#include "QuorvaneProviders/routes/ProviderAPIHosts.hpp"
#include "QuorvaneProviders/routes/VercelMutations.hpp"

namespace quorvane {

namespace vercel {

using nlohmann::json;
using Parts = CatalogEntryParts;

namespace links {
// These view string literals, which live as long as the program, so they can be passed on without
// a lifetime concern. The tokens page is both the first connection step's link and tokenSourceURL.
constexpr std::string_view restAPI = "https://vercel.com/docs/rest-api";
constexpr std::string_view getUser =
    "https://vercel.com/docs/rest-api/reference/endpoints/user/get-the-user";
constexpr std::string_view listProjects =
    "https://vercel.com/docs/rest-api/reference/endpoints/projects/retrieve-a-list-of-projects";
constexpr std::string_view accessToken =
    "https://vercel.com/guides/how-do-i-use-a-vercel-api-access-token";
constexpr std::string_view limits = "https://vercel.com/docs/limits";
constexpr std::string_view tokens = "https://vercel.com/account/settings/tokens";
}  // namespace links

// The account id is required and its username is the label; the e-mail address beside
// them is never read.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    // Holding user by value keeps whatever find points to alive until the principal is built. A
    // reply of {"user":{"id":"u1","username":"ada"}} gives the id u1 and the label ada.
    const json user = AdapterSupport::objectUnder(ValueFree::object(reply.body), "user");
    // A braced list is evaluated left to right, so the id is dealt with before the label. The
    // label takes a different path: whatever find yields for username, a missing one included,
    // goes to identifier under a byte limit.
    return {AdapterSupport::requiredIdentifier(user, "id", credential),
            ValueFree::identifier(ValueFree::find(user, "username"),
                                  ValueFree::maximumIdentifierBytes, credential)};
}

// Vercel documents the list both bare and in an envelope with pagination. Only id and name
// are read, so a project's environment entries never reach a result.
ValueFree::Projection projects(platform::ByteView body, const VaultSecret& credential) {
    // Both shapes end up in keyed.rows, so one list call serves them. The envelope is present when
    // the rows came wrapped in an object, which is the one case where pagination can be read.
    const ValueFree::KeyedRows keyed = ValueFree::arrayOrKeyed(body, "projects");
    ValueFree::Projection result =
        ValueFree::list(keyed.rows, credential, "id", "name", "projects", "names");
    bool hasMore = false;
    if (keyed.envelope) {
        const json* pagination = ValueFree::find(*keyed.envelope, "pagination");
        if (pagination != nullptr && pagination->is_object()) {
            // A next that is present and not null means more pages: {"next":null} and {} leave
            // hasMore false, {"next":1700} makes it true. The cursor is neither followed nor
            // copied into the result.
            const json* next = ValueFree::find(*pagination, "next");
            hasMore = next != nullptr && !next->is_null();
        }
    }
    // Written for both shapes, so the key is in the result even when the reply had no pagination.
    // False therefore means that no further page was announced, which for a bare array is not
    // proof of a complete list.
    result["has_more"] = hasMore ? ValueFree::trueWord : ValueFree::falseWord;
    return result;
}

CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "vercel";
    made.name = "Vercel";
    made.shortName = "VC";
    made.summary = "Identify the Vercel account behind a token and list its project IDs and names.";
    made.category = CatalogCategoryID::deploy;
    made.serviceType = "Deployment and hosting";
    made.authModes = {"API token"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved token", "Vercel billing", "Project inventory");
    made.implemented = Provider::vercel;
    made.connectionSteps = {
        Parts::step("Open Account Settings → Tokens in Vercel and create a token.", links::tokens),
        Parts::step("Scope the token to the team whose projects you want to bind, and give it an "
                    "expiration.",
                    links::accessToken),
        Parts::step("Copy the token before you leave the page — Vercel does not show it again — "
                    "and paste it here."),
    };
    // Adjacent literals join with nothing between them, so each piece carries its own trailing
    // space. The statement about team identifiers holds because the project route is built without
    // a query; adding a team parameter there would make it false.
    made.providerCallout =
        "Scope the token to one team, preferably one that holds only this project: a token "
        "reaches every project in its scope. A token scoped to a personal account cannot see a "
        "team's projects, and Quorvane never sends a team identifier. Of the two account-wide "
        "credentials the project templates accept, this is the worse exposure, because Vercel's "
        "environment store is readable by default: the token can also read back every variable "
        "not marked sensitive in every project it reaches.";
    made.minimumPermission =
        "A token that can read the account and its projects. Vercel scopes a token to a personal "
        "account or to one team and has no project-level scope, so even the narrowest token "
        "reaches every project in that scope. The resource operations also need project, "
        "environment-variable and domain write permission on the bound project; a token without "
        "them is refused by Vercel, not by Quorvane.";
    // This assignment replaces the whole list, so it has to come before the insert below. The 25
    // is plain text and does not follow a change to the limit.
    made.operationDetails = {Parts::read(
        Operation::vercelListProjects, "List projects", "Projects",
        "Lists up to 25 project IDs and names. Environment variables, deployments, domains and "
        "firewall settings are never read, and a project's environment values have no path into "
        "a result.")};
    // One reference supplies both iterators, so begin and end are sure to belong to the same
    // container. Appending keeps the read operation first and the write operations after it in
    // their own order.
    const auto& mutations = VercelMutations::catalogOperations();
    made.operationDetails.insert(made.operationDetails.end(), mutations.begin(), mutations.end());
    made.rateLimitNote =
        "Vercel rate-limits per action, each with its own limit, a duration in seconds, and a "
        "scope of owner, user, team or project.";
    made.tokenLifetimeNote =
        "A token is shown once at creation and never again. Expiration is chosen when it is "
        "created; replace the saved token here after rotating it.";
    made.valueLine = "Your Vercel projects, without opening Vercel.";
    made.capabilityVerbs = {{"folder", "List your projects"},
                            {"person.crop.circle", "See the account behind it"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Account or team scope; nothing narrower";
    made.tokenSource = "Create a token under Account Settings → Tokens in Vercel.";
    made.tokenSourceURL = catalogURL(links::tokens);
    // The values are matched by position. The first three are all strings (the API, what it
    // covers, the routes used), so two of them swapped would still compile. oneTime has to agree
    // with tokenLifetimeNote above, which says the token is shown once.
    made.research = ResearchManifest{
        "Vercel REST API",
        "The authenticated account and its projects",
        "GET /v2/user for the principal, GET /v10/projects for the binding inventory",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"REST API reference", links::restAPI},
                     {"Get the User", links::getUser},
                     {"Retrieve a list of projects", links::listProjects},
                     {"Using an access token", links::accessToken},
                     {"Limits", links::limits}}),
        Parts::texts({
            "Read 2026-09-11. A bearer token on the API host; every query parameter of both "
            "routes is optional, so both are called without a query.",
            "The user route returns id, username and email; id and username are recorded as the "
            "principal, and the e-mail address is never projected.",
            "A project object can carry environment entries with value, decrypted and "
            "vault-managed value fields; the projection reads only id and name, so no "
            "environment value can reach a result or a receipt.",
            "The project list is documented either as a bare array or as an envelope of projects "
            "and pagination; both shapes are accepted and anything else is refused.",
            "Projects can be created, listed, read, changed and deleted (create under /v11, list "
            "under /v10, the rest under /v9); production-affecting; create is not idempotent, and "
            "delete takes the deployments with it.",
            "Deployments can be created, listed, read and deleted, with cancel and promote as "
            "routes of their own; production-affecting and irreversible in effect, since a "
            "promote changes what production serves.",
            "Domains are managed per project and at account level; production-affecting; "
            "removing a domain takes live traffic with it.",
            "Custom environments are managed per project; production-affecting, since a custom "
            "environment is a deploy target.",
            "Auth tokens can be created, listed, read and deleted; admin and credential-minting.",
            "Secret store: project environment variables per target (production, preview, "
            "development; a git branch narrows a preview variable, and custom-environment ids "
            "name a custom target), with create, a list of names and metadata, update, delete "
            "and batch delete.",
            "Values are returned after write: the decrypt option of the list and the "
            "single-variable read return decrypted values. A variable's type is encrypted, "
            "plain, secret, sensitive or system, and Vercel itself flags a readable secret. A "
            "read of this store must be treated as a reveal with its own approval, never as a "
            "metadata read; the list-projects projection never touches the environment array.",
            "Team-shared variables form a second store with its own create, read, change, delete "
            "and unlink routes, including a read of one shared variable's decrypted value.",
        }),
    };
    return made;
}

URL vercelURL(std::string_view path) {
    return AdapterSupport::hostURL(ProviderAPIHosts::vercel(), path);
}

}  // namespace vercel

// The paths carry different API numbers, /v2 and /v10, because Vercel numbers its endpoints one by
// one; they are not meant to be brought into line. Both go through vercelURL and so share one
// host.
const AdapterSupport::Routes& VercelAdapter::routes() {
    static const AdapterSupport::Routes table = {
        {TableRoute::vercelUser,
         AdapterSupport::bearerGet(Provider::vercel, vercel::vercelURL("/v2/user"))},
        {TableRoute::vercelListProjects,
         AdapterSupport::bearerGet(Provider::vercel, vercel::vercelURL("/v10/projects"))},
    };
    return table;
}

// Operation::vercelListProjects leads to the route of the same name, then to /v10/projects, and
// its reply goes to vercel::projects. Verification runs the same way through vercelUser and
// vercel::principal. Designated initializers must follow the order in which the fields are
// declared, so moving one breaks the build.
const ProviderAdapterManifest& VercelAdapter::manifest() {
    static const ProviderAdapterManifest value{
        .provider = Provider::vercel,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::vercelUser,
        .principal = vercel::principal,
        .operations = {{Operation::vercelListProjects,
                        {TableRoute::vercelListProjects, "Vercel project list retrieved.",
                         vercel::projects}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

const CatalogData::SupportEntry& VercelAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = vercel::entry();
    return value;
}

}  // namespace quorvane
