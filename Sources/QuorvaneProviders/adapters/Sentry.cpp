/*
 * Connects Sentry through one bearer GET whose reply serves two purposes: it verifies the token
 * and it supplies the organization list. The manifest ties that route to two reply functions, one
 * naming the principal and one building the projection, and each parses the body for itself. The
 * catalog entry stands apart from the request path and holds the text and links that describe the
 * connection. The accessors return references to function-local statics; building the manifest
 * builds the route table first, and the table depends on neither of the others.
 */
#include "QuorvaneProviders/adapters/Sentry.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace sentry {

using nlohmann::json;
using Parts = CatalogEntryParts;

namespace links {
constexpr std::string_view authentication = "https://docs.sentry.io/api/auth/";
constexpr std::string_view listOrganizations =
    "https://docs.sentry.io/api/organizations/list-your-organizations/";
constexpr std::string_view authTokens = "https://docs.sentry.io/account/auth-tokens/";
constexpr std::string_view permissions = "https://docs.sentry.io/api/permissions/";
constexpr std::string_view rateLimits = "https://docs.sentry.io/api/ratelimits/";
// Cited in the research notes only. No route is built for the endpoint this page describes,
// because its reply carries secrets.
constexpr std::string_view clientKeys =
    "https://docs.sentry.io/api/projects/list-a-projects-client-keys/";
}  // namespace links

// Sentry names no caller; the principal is the organization when the token sees exactly
// one.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    // Takes the same two fields, id and slug, that organizations() lists. The rows are parsed
    // afresh from the reply, so the result does not depend on organizations() having run.
    return AdapterSupport::soleRowPrincipal(ValueFree::array(reply.body), "id", "slug",
                                            credential);
}

// Makes two uses of the same parsed rows: the shared list helper produces the id and slug part,
// then the loop looks for a two-factor answer. The rows stay in a named local because `flag`
// points into them.
ValueFree::Projection organizations(platform::ByteView body, const VaultSecret& credential) {
    const ValueFree::Rows rows = ValueFree::array(body);
    ValueFree::Projection result =
        ValueFree::list(rows, credential, "id", "slug", "organizations", "slugs");
    // The first organization that states its two-factor rule answers, wherever it stands
    // in the list.
    std::string required(ValueFree::unknownWord);
    // Only a real JSON boolean settles the answer; a missing field, a null or the string "true" is
    // passed over and the search goes on. With three rows holding no field, then false, then true,
    // the result is the word for false, since the break stops the loop before the third row. The
    // answer describes one organization and is not a combination of them all.
    for (const json& row : rows) {
        const json* flag = ValueFree::find(row, "require2FA");
        if (flag != nullptr && flag->is_boolean()) {
            required = ValueFree::boolean(flag);
            break;
        }
    }
    // Written whether or not the loop found a flag. An empty list, or one where no row states the
    // rule, gives the unknown word and not false, so "not stated" cannot be mistaken for "not
    // required".
    result["two_factor_required"] = std::move(required);
    return result;
}

// The org:read scope is spelled out in the steps, the callout, the minimum permission, the access
// chip and the research text. A change of scope means editing all of these together.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "sentry";
    made.name = "Sentry";
    made.shortName = "SY";
    made.summary = "List the Sentry organizations an auth token can see, with their slugs.";
    made.category = CatalogCategoryID::observe;
    made.serviceType = "Data and analytics";
    made.authModes = {"Auth token"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved token", "Sentry billing", "Organization inventory");
    made.implemented = Provider::sentry;
    made.connectionSteps = {
        Parts::step("In Sentry, open Settings → Developer Settings → Organization Tokens and "
                    "create an organization token, or use a personal token from the account menu.",
                    links::authTokens),
        Parts::step("Give the token org:read. Do not grant project:read — that scope can read "
                    "project client keys, whose response carries DSNs and secrets.",
                    links::permissions),
        Parts::step("Copy the token and paste it here. It is stored in this computer's keychain and "
                    "sent only to Sentry's API host."),
    };
    made.providerCallout =
        "Grant org:read only. project:read would let the token read project client keys, and "
        "Sentry returns the DSN and its secret in that response.";
    made.minimumPermission =
        "org:read. No project, member, release, issue or alert scope is used, and no client key "
        "is ever read.";
    // Names the operation that manifest() maps to sentry::organizations. An operation added there
    // needs its own description here.
    made.operationDetails = {Parts::read(
        Operation::sentryListOrganizations, "List organizations", "Organizations",
        "Lists up to 25 organization IDs and slugs the token can see. Projects, issues, events, "
        "releases and client keys are never read.")};
    made.rateLimitNote =
        "Sentry limits both requests per second and concurrent requests for each caller "
        "identity, and reports X-Sentry-Rate-Limit-Limit, -Remaining, -Reset, -ConcurrentLimit "
        "and -ConcurrentRemaining on every response.";
    made.tokenLifetimeNote =
        "Organization tokens are revoked by an organization owner or manager; a personal token "
        "can always be revoked by the user who made it. Neither is shown again after creation.";
    made.valueLine = "Your Sentry organizations, without opening Sentry.";
    made.capabilityVerbs = {{"building.2", "List your organizations"},
                            {"tag", "Read each organization slug"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "One scope: org:read";
    made.tokenSource =
        "Create an organization token under Settings → Developer Settings in Sentry.";
    made.tokenSourceURL = catalogURL(links::authTokens);
    // The values are positional and the first three are all strings, so swapping two of them would
    // still compile and only the text would be wrong.
    made.research = ResearchManifest{
        "Sentry API v0",
        "Organizations visible to an auth token",
        "GET /api/0/organizations/ with org:read",
        SecretValueRetrievability::mixed,
        Parts::docs({{"API authentication", links::authentication},
                     {"List Your Organizations", links::listOrganizations},
                     {"Auth tokens", links::authTokens},
                     {"Rate limits", links::rateLimits},
                     {"List a project's client keys", links::clientKeys}}),
        Parts::texts({
            "Read 2026-09-11. A bearer auth token under /api/0; the organizations route takes "
            "only optional query parameters and is called without a query; the documented path "
            "keeps its trailing slash.",
            "Sentry documents no endpoint naming the caller, so the principal is the single "
            "organization the token can see; with none or several, none is recorded.",
            "The one Sentry surface that returns credentials is a project's client-key list, "
            "whose reply carries each key's DSN object and its secret. This adapter never calls "
            "it, and the connection panel tells the owner not to grant project:read for that "
            "reason.",
            "Sentry has three token kinds: organization, internal-integration and personal "
            "tokens. Only an organization owner or manager can revoke an organization token.",
            "Organizations: list, get and update, with no create or delete through the API; "
            "admin for the update, which changes organization-wide settings such as two-factor "
            "enforcement.",
            "Projects: create under a team, list, get, update and delete; production-affecting; "
            "deleting a project takes its issue history with it.",
            "Teams: create, list, get, update and delete; admin, since team membership grants "
            "project access.",
            "Releases: create, list, get, update and delete, keyed by version; "
            "production-affecting; a repeated create is a conflict, not a second object.",
            "Issues: list per project, update and delete; production-affecting; issue payloads "
            "carry user-supplied event data and must never be projected.",
            "Cron monitors: create, list, get, update and delete; production-affecting; deleting "
            "a monitor silences an alert.",
            "Secret store: none for other services' values, but Sentry mints its own project "
            "client keys (create, list, update and delete under project scopes) and returns "
            "their values on every read, which makes that a reveal route. Sentry is a credential "
            "source, its DSNs belonging in another provider's store, and never a delivery "
            "destination.",
        }),
    };
    return made;
}

}  // namespace sentry

const AdapterSupport::Routes& SentryAdapter::routes() {
    // Initialized on the first call; C++ makes concurrent first callers wait for that one
    // initialization, and later calls return the same table.
    static const AdapterSupport::Routes table = {
        {TableRoute::sentryListOrganizations,
         AdapterSupport::bearerGet(Provider::sentry,
                                   AdapterSupport::roleURL("sentry", "/api/0/organizations/"))},
    };
    return table;
}

const ProviderAdapterManifest& SentryAdapter::manifest() {
    // Designated initializers must follow the order in which the manifest type declares its
    // fields, so a new one goes in at its declared place. The verify route and the operation use
    // the same key, which has to be present in routes(): renaming it in one place only would leave
    // the manifest pointing at a route the table does not hold.
    static const ProviderAdapterManifest value{
        .provider = Provider::sentry,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::sentryListOrganizations,
        .principal = sentry::principal,
        .operations = {{Operation::sentryListOrganizations,
                        {TableRoute::sentryListOrganizations, "Sentry organization list retrieved.",
                         sentry::organizations}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

const CatalogData::SupportEntry& SentryAdapter::catalogEntry() {
    // entry() runs once, here, and callers share the stored result by reference, so they must not
    // expect a fresh copy to modify.
    static const CatalogData::SupportEntry value = sentry::entry();
    return value;
}

}  // namespace quorvane
