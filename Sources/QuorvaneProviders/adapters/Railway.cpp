/*
 * Describes one provider as data: two fixed GraphQL queries, the functions that read their
 * replies, and the catalog text shown for it. query turns each document into a route, routes
 * collects the two, and manifest ties one to principal for verification and the other to projects
 * for the listing. Both readers go through replyData, which applies documentedFailures before
 * either looks for its fields. catalogEntry stands apart from that path: it is descriptive text
 * and sends nothing.
 */
#include "QuorvaneProviders/adapters/Railway.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace railway {

using nlohmann::json;
using Parts = CatalogEntryParts;

// Shared by both routes, which differ in their document and not in their URL.
constexpr std::string_view path = "/graphql/v2";
// principal reads me, id and name from the reply, so removing or aliasing one of them here breaks
// verification.
constexpr std::string_view meDocument = "query { me { id name } }";
// connectionNodes is pointed at this projects field and its edges and node nesting. No page size
// or cursor is asked for, so the number of rows is left to the server.
constexpr std::string_view projectsDocument = "query { projects { edges { node { id name } } } }";

namespace links {
constexpr std::string_view apiReference = "https://docs.railway.com/reference/public-api";
constexpr std::string_view apiGuide = "https://docs.railway.com/guides/public-api";
constexpr std::string_view apiOverview = "https://docs.railway.com/reference/public-api#overview";
constexpr std::string_view graphQL = "https://docs.railway.com/guides/introduction-to-graphql";
constexpr std::string_view manageProjects = "https://docs.railway.com/guides/manage-projects";
constexpr std::string_view manageVariables = "https://docs.railway.com/guides/manage-variables";
constexpr std::string_view tokens = "https://railway.com/account/tokens";
}  // namespace links

// A 200 status alone proves nothing here, so a reader for a new query should start from this
// function too; parsing the body directly could take an errors reply for data.
json replyData(platform::ByteView body) {
    return ValueFree::graphQLData(body, RailwayAdapter::documentedFailures());
}

// The fields are held to different rules: the id identifies the account and goes through
// requiredIdentifier, while the name is a label and goes through displayName.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    const json me = AdapterSupport::objectUnder(replyData(reply.body), "me");
    return {AdapterSupport::requiredIdentifier(me, "id", credential),
            AdapterSupport::displayName(me, "name", credential)};
}

// The literal "projects" appears twice for different ends: first as the connection inside the
// reply, then, like "names", as a key of the resulting projection. "id" and "name" are the node
// fields the query asks for.
ValueFree::Projection projects(platform::ByteView body, const VaultSecret& credential) {
    return ValueFree::list(ValueFree::connectionNodes(replyData(body), "projects"), credential, "id",
                           "name", "projects", "names");
}

// Starts from the bearer GET spec and adds the document, so host and authorisation are set up as
// for a plain read. For railwayMe the result is the shared URL plus the me query. The view is
// copied into a string the spec owns.
ProviderRouteSpec query(std::string_view document) {
    ProviderRouteSpec spec =
        AdapterSupport::bearerGet(Provider::railway, AdapterSupport::roleURL("railway", path));
    spec.readOnlyDocument = std::string(document);
    return spec;
}

// Returns a fresh value, of which catalogEntry keeps one. The wording repeats facts fixed
// elsewhere, such as the queries and the operation list, and the compiler does not compare them,
// so both have to be changed together.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "railway";
    made.name = "Railway";
    made.shortName = "RW";
    made.summary =
        "Identify the Railway account behind a token and list its project IDs and names.";
    made.category = CatalogCategoryID::deploy;
    made.serviceType = "Deployment and hosting";
    made.authModes = {"Account API token"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved token", "Railway billing", "Project inventory");
    made.implemented = Provider::railway;
    made.connectionSteps = {
        Parts::step("In Railway, open Account settings → Tokens and create a token with No "
                    "workspace selected, which makes it an account token.",
                    links::tokens),
        Parts::step("Do not use a project token here: project tokens send a different header and "
                    "are scoped to one environment.",
                    links::apiReference),
        Parts::step("Copy the token and paste it here. It is stored in this computer's keychain and "
                    "sent only to Railway's GraphQL host."),
    };
    // Agrees with documentedFailures, where the code Railway uses for a denial becomes
    // authenticationFailed despite the 200 status.
    made.providerCallout =
        "Use an account token. A workspace or project token cannot run the me query Quorvane "
        "verifies with, and Railway reports that as an error inside a 200 reply rather than as a "
        "401.";
    made.minimumPermission =
        "An account API token, which Railway scopes to all of your resources and workspaces; "
        "Railway does not offer a narrower read-only token.";
    // Holds one entry because manifest offers a single operation. The me query has none, as it
    // serves verification.
    made.operationDetails = {
        Parts::read(Operation::railwayListProjects, "List projects", "Projects",
                    "Lists up to 25 project IDs and names with a compiled GraphQL query. Services, "
                    "deployments, logs and variables are never read.")};
    made.rateLimitNote =
        "Railway limits its public API per plan: 100 requests an hour on Free, 1000 on Hobby and "
        "10000 on Pro, with a per-second ceiling on the paid plans. An exceeded limit is answered "
        "with HTTP 429.";
    made.tokenLifetimeNote =
        "Railway's documentation gives account and workspace tokens no expiry and documents no "
        "revocation endpoint; a token is created and removed on the account tokens page.";
    made.valueLine = "Your Railway projects, without opening Railway.";
    made.capabilityVerbs = {{"folder", "List your projects"},
                            {"person.crop.circle", "See the account behind it"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Account token; Railway has no narrower";
    made.tokenSource = "Create a token with no workspace selected under Account settings → Tokens.";
    // Leads to the same page as the first connection step.
    made.tokenSourceURL = catalogURL(links::tokens);
    // Filled by position, and the first three values are all text, so swapping two of them would
    // still compile and put each under the wrong member.
    made.research = ResearchManifest{
        "Railway Public API (GraphQL v2)",
        "The authenticated account and its projects",
        "query { me { id name } } for the principal, query { projects { edges { node { id name } "
        "} } } for the binding inventory",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"Public API reference", links::apiReference},
                     {"Public API guide", links::apiGuide},
                     {"Public API overview", links::apiOverview},
                     {"Introduction to GraphQL", links::graphQL},
                     {"Manage projects", links::manageProjects},
                     {"Manage variables", links::manageVariables}}),
        Parts::texts({
            "Read 2026-09-11. Railway has no REST API: the whole programmatic surface is a POST "
            "to its GraphQL endpoint under /graphql/v2. Account and workspace tokens use bearer "
            "authorisation; project tokens use a different header and are not accepted here.",
            "The reference says to inspect the GraphQL errors array rather than the status code: "
            "HTTP 200 with an errors array means the request ran but something failed, "
            "authorisation failures included.",
            "Read 2026-09-14. Each error carries a message, an extensions code and a trace id. "
            "Four codes are published: parse failed (invalid syntax), validation failed (unknown "
            "fields or types), bad user input (a field or variable failed validation) and "
            "internal server error (an unexpected error or an authorisation denial). The "
            "documented-failure table follows from this, and any other code, or an error without "
            "an extensions code, is refused as an unexpected result rather than guessed.",
            "Read 2026-09-14. The reference also documents HTTP 400 for a request that could not "
            "be parsed or validated and HTTP 429 for the rate limit (wait for the Retry-After "
            "interval); both are what the default status table already does, so no override is "
            "needed, and Quorvane never retries automatically.",
            "Read 2026-09-11. Railway's example query reads the account's name and e-mail "
            "address, and the account object offers id, name, e-mail, avatar and an admin flag; "
            "Quorvane requests id and name only, so no e-mail address is ever requested.",
            "Projects can be created, read, updated, deleted and transferred; "
            "production-affecting; delete is terminal and a transfer moves billing ownership; "
            "writes return ids and names only.",
            "Services and deployments have mutations under a project; production-affecting, "
            "since a deployment mutation restarts what serves traffic; not researched further "
            "because no read of them ships.",
            "Variables, the secret store, are read per project, environment and service, written "
            "by upsert or collection upsert and removed by delete; production-affecting and "
            "secret-bearing.",
            "Secret store: values are returned after write and on read (the variables query "
            "returns key-value pairs such as a full database connection string), so the store is "
            "a delivery destination and a disclosure hazard; no read of it is in scope, and a "
            "delivery's verification by listing must use names only.",
            "Quorvane reads no service, deployment, log, metric or variable; the two compiled "
            "documents are the whole egress surface, both query documents on one host.",
        }),
    };
    return made;
}

}  // namespace railway

// The table that replyData passes to graphQLData, keyed by error code. An errors reply with
// INTERNAL_SERVER_ERROR comes out as authenticationFailed, which points the user at the token; one
// with BAD_USER_INPUT comes out as providerResultInvalid.
const ValueFree::DocumentedFailures& RailwayAdapter::documentedFailures() {
    // Both documents are literals without variables, so the first three cannot be caused by
    // the owner and mean an unexpected reply. Railway documents the fourth as covering an
    // authorisation denial; a real server fault arrives as a 5xx status instead.
    static const ValueFree::DocumentedFailures failures = {
        {"GRAPHQL_PARSE_FAILED", QuorvaneError::providerResultInvalid()},
        {"GRAPHQL_VALIDATION_FAILED", QuorvaneError::providerResultInvalid()},
        {"BAD_USER_INPUT", QuorvaneError::providerResultInvalid()},
        {"INTERNAL_SERVER_ERROR", QuorvaneError::authenticationFailed()},
    };
    return failures;
}

// The keys have to be the values manifest names as verifyRoute and as the operation's route. A new
// query needs its document, an entry here and, if users can run it, an operation in manifest.
const AdapterSupport::Routes& RailwayAdapter::routes() {
    static const AdapterSupport::Routes table = {
        {TableRoute::railwayMe, railway::query(railway::meDocument)},
        {TableRoute::railwayListProjects, railway::query(railway::projectsDocument)},
    };
    return table;
}

// Each route is paired with the reader written for its document: railwayMe with principal,
// railwayListProjects with projects. Crossing them would look for me in a reply that holds
// projects. The designated initializers have to follow the order in which the members are
// declared.
const ProviderAdapterManifest& RailwayAdapter::manifest() {
    static const ProviderAdapterManifest value{
        .provider = Provider::railway,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::railwayMe,
        .principal = railway::principal,
        .operations = {{Operation::railwayListProjects,
                        {TableRoute::railwayListProjects, "Railway project list retrieved.",
                         railway::projects}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

// entry() runs during the first call; if it throws, the static stays uninitialized and the next
// call tries again.
const CatalogData::SupportEntry& RailwayAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = railway::entry();
    return value;
}

}  // namespace quorvane
