/*
 * Lists the projects a Supabase personal access token can see and works out which organization the
 * token stands for, beside the catalogue text for the service. Two routes carry the same bearer
 * token: the manifest uses the organization list to verify it and to find a principal, and the
 * project list for its one operation. The first reply goes to principal() and the body of the
 * second to projects(), which hands on the adapter's own list of status words. Neither uses the
 * other's result, so a token without a principal can still list projects.
 */
#include "QuorvaneProviders/adapters/Supabase.hpp"

#include <string_view>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace supabase {

using nlohmann::json;
using Parts = CatalogEntryParts;

namespace links {
// Shared by the first connection step and tokenSourceURL, so the guide and the token source cannot
// drift apart.
constexpr std::string_view accessTokens = "https://supabase.com/dashboard/account/tokens";
// Cited twice: by the step that explains how wide a token is, and among the research sources.
constexpr std::string_view managementAPI = "https://supabase.com/docs/reference/api/introduction";
constexpr std::string_view listProjects =
    "https://supabase.com/docs/reference/api/v1-list-all-projects";
constexpr std::string_view listOrganizations =
    "https://supabase.com/docs/reference/api/v1-list-all-organizations";
constexpr std::string_view apiKeys = "https://supabase.com/docs/guides/api/api-keys";
}  // namespace links

// No route names the caller: the one organisation the token sees stands for it, and
// with none or several nobody is chosen.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    // Receives the whole response, where projects() gets only the bytes, but reads nothing except
    // the body.
    const ValueFree::Rows organizations = ValueFree::array(reply.body);
    // No rows and several rows are treated alike: one organization gives a principal, two give an
    // empty one. The test also guards front(), which must not be called on an empty list.
    if (organizations.size() != 1) {
        // Returned, not thrown, because lacking a single organization is an ordinary outcome for a
        // working token.
        return {};
    }
    const json& only = organizations.front();
    // The id and the slug are filtered separately, so one may be absent while the other stands.
    // They are matched by position, and swapping them would still compile.
    return {ValueFree::identifier(ValueFree::find(only, "id"), ValueFree::maximumIdentifierBytes,
                                  credential),
            ValueFree::identifier(ValueFree::find(only, "slug"), ValueFree::maximumIdentifierBytes,
                                  credential)};
}

// Takes three fields from each project row. The ref is what Supabase's own paths use to address a
// project, while a name is only a label. The database host in the same row is not asked for.
ValueFree::Projection projects(platform::ByteView body, const VaultSecret& credential) {
    const ValueFree::Rows rows = ValueFree::array(body);
    // The four strings are two pairs: the row keys ref and name, then the output names projects
    // and names. The status column is written the other way round, with the output name statuses
    // before the row key status. A mix-up would compile, since they are all strings.
    return ValueFree::list(
        rows, credential, "ref", "name", "projects", "names",
        {ValueFree::RowColumn::status("statuses", "status", SupabaseAdapter::projectStatuses())});
}

// Mostly wording, but the provider and the operation set here are values that must agree with the
// manifest below. Returned by value and kept once by catalogEntry().
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "supabase";
    made.name = "Supabase";
    made.shortName = "SB";
    made.summary =
        "List the Supabase projects a personal access token can see, with their refs and status.";
    made.category = CatalogCategoryID::backend;
    made.serviceType = "Backend and database service";
    // One mode only, in line with the fixed token in the manifest. The OAuth2 route that the texts
    // below mention has no code in this adapter, so it is not offered as a mode.
    made.authModes = {"Personal access token"};
    // Takes bare phrases where the Stripe entry pairs each with a status. The billing phrase comes
    // second and the inventory last, while Stripe's call puts its external track last, so the
    // argument order cannot be copied from one to the other.
    made.capabilities =
        Parts::adapterTracks("Replace the saved token", "Supabase billing", "Project inventory");
    made.implemented = Provider::supabase;
    // The second step asks for no action: it tells the user how much the token can do before the
    // last step has them paste it. The arrows in the text are not ASCII, so the file's encoding
    // must be kept.
    made.connectionSteps = {
        Parts::step("Open Account → Access tokens in the Supabase dashboard and generate a new "
                    "token.",
                    links::accessTokens),
        Parts::step("A personal access token cannot be narrowed: Supabase documents it as "
                    "carrying the privileges of your user account. The organizations:read and "
                    "projects:read scopes exist only on Supabase's OAuth2 route, which this build "
                    "does not use.",
                    links::managementAPI),
        Parts::step("Copy the token and paste it here. It is stored in this computer's keychain and "
                    "sent only to Supabase's management API host."),
    };
    // Heads off an easy mix-up: a project's own keys also come from Supabase, but both routes used
    // here are account-level lists on the management API.
    made.providerCallout =
        "Use a personal access token, not a project API key: a project's anon, publishable, "
        "secret or service_role key cannot call the management API. Treat the token as an "
        "account credential, since it carries the privileges of your whole Supabase account.";
    // Names two lists because the route table has two routes: organizations for the principal and
    // projects for the operation. Another route would mean checking the closing sentence again.
    made.minimumPermission =
        "Read access to the organization and project lists. Supabase offers it at two widths "
        "that are not equivalent: a personal access token with your full privileges that cannot "
        "be narrowed, and the organizations:read and projects:read scopes, which exist only for "
        "OAuth2. This build connects with a personal access token, so the credential is "
        "account-wide; prefer the OAuth2 route once an adapter offers it. No secrets, database or "
        "auth-config route is called.";
    // The 25 is plain text, not taken from a constant, so a change to the list limit has to be
    // repeated here by hand.
    made.operationDetails = {
        Parts::read(Operation::supabaseListProjects, "List projects", "Projects",
                    "Lists up to 25 project refs, names and statuses. Project API keys, Edge "
                    "Function secrets, database credentials and the database host are never "
                    "read.")};
    // Nothing here counts requests. Verifying a token and listing its projects are one GET each.
    made.rateLimitNote =
        "The Management API allows 120 requests a minute per user and scope, with stricter "
        "limits on analytics and database endpoints.";
    // The adapter has no route that revokes a token, so the text sends the user to the dashboard
    // for it.
    made.tokenLifetimeNote =
        "A personal access token is shown once at creation and does not expire on its own; "
        "revoke it from Account → Access tokens.";
    made.valueLine = "Your Supabase projects, refs and status.";
    // The link and sparkles pairs are word for word those of the Stripe entry, so a change of
    // wording belongs in both.
    made.capabilityVerbs = {{"cylinder.split.1x2", "List your projects"},
                            {"checkmark.seal", "Read each project's status"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    // Stripe's chip names a permission; this one says there is none to choose, in keeping with
    // minimumPermission.
    made.accessChip = "Personal token; Supabase has no narrower";
    made.tokenSource = "Generate a token under Account → Access tokens in the Supabase dashboard.";
    made.tokenSourceURL = catalogURL(links::accessTokens);
    // The notes bear out mixed: a personal token is shown once at creation, while the values of
    // Edge Function secrets can be read back later. Two notes describe what principal() and
    // projects() do, so a change to either function has to reach them as well.
    made.research = ResearchManifest{
        "Supabase Management API",
        "Organizations and projects visible to a personal access token",
        "GET /v1/organizations for the principal, GET /v1/projects for the binding inventory",
        SecretValueRetrievability::mixed,
        Parts::docs({{"Management API introduction", links::managementAPI},
                     {"List all projects", links::listProjects},
                     {"List all organizations", links::listOrganizations},
                     {"API keys", links::apiKeys}}),
        Parts::texts({
            "Read 2026-09-11. A bearer personal access token on the management API host; the "
            "management API does not accept a project's anon, publishable, secret or service_role "
            "key.",
            "No endpoint identifies the caller, so the principal is the single organization the "
            "token sees; with none or several, no principal is recorded rather than one chosen "
            "arbitrarily.",
            "A project object carries a database host and version; neither is projected, since a "
            "binding needs the project's identity, not its database endpoint.",
            "Projects can be created, listed, read, changed, deleted, paused and restarted; "
            "production-affecting: create provisions billable infrastructure and is not "
            "idempotent, delete is terminal, and pause and restart interrupt a live database.",
            "Project API keys can be created, listed and deleted; admin and credential-minting. "
            "Reading a key's value needs secret-read permissions and is a reveal, never a "
            "metadata read.",
            "Secret store: Edge Function secrets per project, without targets; bulk create of "
            "name and value pairs, list, update by bulk create over an existing name (no "
            "single-secret route) and delete by a list of names; secrets take effect without a "
            "redeploy.",
            "Values are returned after write: the list carries the name, value and update time of "
            "every secret, so one read exposes all of a project's Edge Function secrets. Reading "
            "it must be a full reveal with its own approval, and Quorvane never calls it.",
            "Edge Functions can be created, listed, read, changed, deleted and deployed; "
            "production-affecting, since deploy ships executable code to production.",
            "Database branches can be created, listed, read, deleted and merged; "
            "production-affecting: a merge applies migrations to the parent project and cannot be "
            "undone by a second call.",
            "Migrations, backups and restore: production-affecting; a restore overwrites live "
            "data, and a repeated migration is not idempotent unless the migration itself is.",
            "Custom domains and vanity subdomains: production-affecting, since changing a "
            "hostname moves live traffic.",
            "Auth configuration and SSO providers: admin, since auth configuration decides who can "
            "sign in and an SSO provider is standing configuration.",
            "Storage buckets and storage configuration: production-affecting, since bucket "
            "configuration governs public access to stored objects.",
            "Network restrictions and bans: admin; the replace-all update is idempotent and "
            "replaces the whole allow list, so a careless one locks users out.",
            "Organizations can be created, listed and read; admin for create, since an "
            "organization is a billing boundary.",
        }),
    };
    return made;
}

}  // namespace supabase

// Neither path has a variable part, so no tenant is needed. The sender refuses a route its table
// does not hold, so each route the manifest names needs a row here.
const AdapterSupport::Routes& SupabaseAdapter::routes() {
    static const AdapterSupport::Routes table = {
        {TableRoute::supabaseListOrganizations,
         AdapterSupport::bearerGet(Provider::supabase,
                                   AdapterSupport::roleURL("supabase", "/v1/organizations"))},
        {TableRoute::supabaseListProjects,
         AdapterSupport::bearerGet(Provider::supabase,
                                   AdapterSupport::roleURL("supabase", "/v1/projects"))},
    };
    return table;
}

// The verify route and the principal function belong together, because principal() reads the reply
// as a list of organizations. With the project list as the verify route, a token that sees one
// project would have that project's id taken for an organization's.
const ProviderAdapterManifest& SupabaseAdapter::manifest() {
    static const ProviderAdapterManifest value{
        .provider = Provider::supabase,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::supabaseListOrganizations,
        .principal = supabase::principal,
        .operations = {{Operation::supabaseListProjects,
                        {TableRoute::supabaseListProjects, "Supabase project list retrieved.",
                         supabase::projects}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

// The text is put together on the first call; later calls return a reference to the same object,
// so no caller pays for copying it.
const CatalogData::SupportEntry& SupabaseAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = supabase::entry();
    return value;
}

// The words are in alphabetical order and spelled as Supabase sends them. UNKNOWN is one of
// Supabase's own statuses, not a fallback for words missing from the list.
const ValueFree::Words& SupabaseAdapter::projectStatuses() {
    static const ValueFree::Words words = {
        "ACTIVE_HEALTHY", "ACTIVE_UNHEALTHY", "COMING_UP", "GOING_DOWN", "INACTIVE",
        "INIT_FAILED",    "PAUSE_FAILED",     "PAUSING",   "REMOVED",    "RESTARTING",
        "RESTORE_FAILED", "RESTORING",        "UNKNOWN",   "UPGRADING",
    };
    return words;
}

}  // namespace quorvane
