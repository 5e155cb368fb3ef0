/*
 * Identifies the account behind a key and lists its projects, using two separate GET requests on
 * one host. The manifest pairs the user route with principal(), which reads an id and a login, and
 * the project route with projects(), which lists ids and names and adds a flag for further pages.
 * The catalog entry carries the matching setup and permission text. Routes, manifest and entry are
 * each built on first use and shared afterwards, with manifest() drawing on routes() while it is
 * being built.
 */
#include "QuorvaneProviders/adapters/Neon.hpp"

#include <string_view>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace neon {

using nlohmann::json;
using Parts = CatalogEntryParts;

namespace links {
constexpr std::string_view apiReference =
    "https://api-docs.neon.tech/reference/getting-started-with-neon-api";
// Linked from the connection steps and the token source as well as from the research list.
constexpr std::string_view apiKeys = "https://neon.com/docs/manage/api-keys";
}  // namespace links

// The e-mail address and the billing account on the same reply are never read.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    // Kept in a named local because find returns a pointer into it; the parsed object has to
    // outlive the identifier calls below.
    const json user = ValueFree::object(reply.body);
    // Filled by position, id before login. The two go through different helpers: the id through
    // the required form, the login through the general one with an explicit byte limit. Only these
    // two fields are looked up, which is what keeps the rest of the reply out of the principal.
    return {AdapterSupport::requiredIdentifier(user, "id", credential),
            ValueFree::identifier(ValueFree::find(user, "login"), ValueFree::maximumIdentifierBytes,
                                  credential)};
}

// Parses the body once and reads two siblings from it, the project rows and the pagination object.
// Taking only the rows from the body would lose the second, which sits beside "projects" and not
// inside a row.
ValueFree::Projection projects(platform::ByteView body, const VaultSecret& credential) {
    const json reply = ValueFree::object(body);
    const ValueFree::Rows rows = ValueFree::rows(reply, "projects");
    ValueFree::Projection result =
        ValueFree::list(rows, credential, "id", "name", "projects", "names");
    // Neon sends a pagination object only when a further page may follow; what it holds is
    // not read.
    const json* pagination = ValueFree::find(reply, "pagination");
    // Presence and type decide, not content. A reply without the field, or with it set to null,
    // gives the false word, while an object gives the true word even when it is empty. The null
    // test comes first so that the type test does not follow a null pointer. The flag is written
    // on each reply, so a reader need not treat a missing key as a third state.
    result["has_more"] =
        std::string(pagination != nullptr && pagination->is_object() ? ValueFree::trueWord
                                                                     : ValueFree::falseWord);
    return result;
}

// Called once, by catalogEntry(). The text states which account and project fields are read, so it
// has to stay in step with principal() and projects().
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "neon";
    made.name = "Neon";
    made.shortName = "NE";
    made.summary =
        "Identify the Neon account behind an API key and list its project IDs and names.";
    made.category = CatalogCategoryID::backend;
    made.serviceType = "Backend and database service";
    made.authModes = {"API key"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved key", "Neon billing", "Project inventory");
    made.implemented = Provider::neon;
    // The second step rules out project-scoped keys because this connection needs both the user
    // route and the full project list. The last step has no link, since it only says what to do
    // with the key.
    made.connectionSteps = {
        Parts::step("In the Neon Console, open Account settings → API keys and create a personal "
                    "key.",
                    links::apiKeys),
        Parts::step("For a shared setup an organization admin can create an organization key "
                    "instead. A project-scoped key cannot satisfy this connection: it cannot read "
                    "any other project or act at organization level.",
                    links::apiKeys),
        Parts::step("Copy the key immediately — Neon shows the token once — and paste it here."),
    };
    made.providerCallout =
        "A project-scoped key is the narrowest option and the right one for an application, but "
        "it cannot satisfy this connection, and Neon gives it Editor permissions on its project. "
        "No read-only key exists.";
    // The breadth described here follows from the two requests in routes(): one reads the account
    // and the other lists across projects. Adding a branch, role or database route would
    // contradict the final sentence.
    made.minimumPermission =
        "A personal, account-level key. This connection reads the account principal and lists "
        "its projects, which a project-scoped key cannot do, so the key it needs is broader than "
        "the one an application should use; keep the two separate. Quorvane uses no branch, role, "
        "database, compute or key-management endpoint.";
    // Names the operation that manifest() maps to the project route. The user route has no
    // operation of its own, so it is not described here as something to run.
    made.operationDetails = {Parts::read(Operation::neonListProjects, "List projects", "Projects",
                                         "Lists up to 25 project IDs and names. Branches, roles, "
                                         "databases, computes and connection strings are never "
                                         "read.")};
    // The manifest passes no status overrides, so no special handling of 429 is set up for this
    // provider.
    made.rateLimitNote =
        "Neon documents per-endpoint limits on the API reference; a limited request returns 429 "
        "and should not be retried automatically.";
    made.tokenLifetimeNote =
        "An API key's token is shown only once at creation and cannot be retrieved later. Revoke "
        "it from the Console or with the API keys endpoint.";
    made.valueLine = "Your Neon projects, without opening the console.";
    made.capabilityVerbs = {{"cylinder.split.1x2", "List your projects"},
                            {"person.crop.circle", "See the account behind it"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Account-level key, not project-scoped";
    made.tokenSource =
        "Create a personal key under Account settings → API keys in the Neon Console.";
    made.tokenSourceURL = catalogURL(links::apiKeys);
    // Positional like the other research records: the request line names the principal's route
    // first and the inventory's second, and the one-time marker agrees with the token lifetime
    // note above.
    made.research = ResearchManifest{
        "Neon API v2",
        "The authenticated account and its projects",
        "GET /users/me for the principal, GET /projects for the binding inventory",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"API reference", links::apiReference}, {"Manage API keys", links::apiKeys}}),
        Parts::texts({
            "Read 2026-09-11. A bearer API key on the console API host under /api/v2; both routes "
            "take only optional query parameters, so both are called without a query.",
            "The user route returns id, e-mail, login and a billing-account object; id and login "
            "are recorded as the principal, and neither the e-mail nor the billing object is read.",
            "A project's password-storage field is a boolean, not a password; no project field "
            "carries a connection string, and neither is projected.",
            "Three key kinds exist (personal, organization and project-scoped); a project-scoped "
            "key still carries Editor permissions, so no read-only key can be asked for.",
            "Projects can be created, listed, read, changed and deleted; production-affecting: "
            "create provisions a billable database and is not idempotent, delete is terminal.",
            "Branches can be created, read, changed and deleted; production-affecting: deleting "
            "the default branch takes the project's data with it.",
            "Databases can be created, read, changed and deleted per branch; "
            "production-affecting; the path key is the database name, so a rename is not a safe "
            "retry.",
            "Roles can be created, read and deleted and have their password reset; admin and "
            "credential-minting: create and password reset return a password, so their replies "
            "must never be projected.",
            "Compute endpoints can be created, read, changed and deleted; production-affecting, "
            "since an endpoint is the host applications connect to.",
            "API keys can be created, listed and deleted, not updated; admin and "
            "credential-minting; the create reply is the only time the token exists, and "
            "revocation is the delete.",
            "Organizations can only be read; ordinary.",
            "No environment-variable or secret store exists; the value a project hands an "
            "application is a connection string built from a role password, returned only by role "
            "create and password reset. Neon is a credential source whose delivery destination "
            "lies elsewhere.",
        }),
    };
    return made;
}

}  // namespace neon

// Both entries use the same provider and host role and differ only in path. Neither path has a
// query, so the project list returns the service's default page, and the has_more flag tells a
// reader that it may not be complete.
const AdapterSupport::Routes& NeonAdapter::routes() {
    static const AdapterSupport::Routes table = {
        {TableRoute::neonUser,
         AdapterSupport::bearerGet(Provider::neon,
                                   AdapterSupport::roleURL("neon", "/api/v2/users/me"))},
        {TableRoute::neonListProjects,
         AdapterSupport::bearerGet(Provider::neon,
                                   AdapterSupport::roleURL("neon", "/api/v2/projects"))},
    };
    return table;
}

// The pairing of route and reader matters here. principal() expects a user object with id and
// login at the top level, whereas projects() expects a "projects" array, so swapping the two
// routes would compile but leave each reader looking for fields the other reply holds.
const ProviderAdapterManifest& NeonAdapter::manifest() {
    static const ProviderAdapterManifest value{
        .provider = Provider::neon,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::neonUser,
        .principal = neon::principal,
        .operations = {{Operation::neonListProjects,
                        {TableRoute::neonListProjects, "Neon project list retrieved.", neon::projects}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

// The entry is built apart from the manifest, so asking for catalog text does not build the route
// table.
const CatalogData::SupportEntry& NeonAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = neon::entry();
    return value;
}

}  // namespace quorvane
