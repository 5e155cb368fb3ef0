/*
 * Checks a WorkOS key and lists the organizations of its environment with a single GET route. The
 * manifest uses that route twice: as the verify route, where a good reply shows the key is
 * accepted but yields no principal, and as the list operation, where organizations() takes ids and
 * names from the same kind of reply. A change to the route therefore affects both verification and
 * listing. The catalog entry is separate display text that repeats these limits in words and has
 * to be kept in step by hand.
 */
#include "QuorvaneProviders/adapters/WorkOS.hpp"

#include <string_view>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace workos {

using Parts = CatalogEntryParts;

namespace links {
// The apiKeys page is used in four places: two connection steps, tokenSourceURL and the research
// sources. Changing it moves all of them together.
constexpr std::string_view apiKeys = "https://workos.com/docs/reference/api-keys";
constexpr std::string_view errors = "https://workos.com/docs/reference/errors";
constexpr std::string_view listOrganizations =
    "https://workos.com/docs/reference/organization/list";
constexpr std::string_view organization = "https://workos.com/docs/reference/organization";
constexpr std::string_view directorySync = "https://workos.com/docs/reference/directory-sync";
constexpr std::string_view auditLogs = "https://workos.com/docs/reference/audit-logs";
}  // namespace links

// Expects the rows under data in an object; a bare array is not provided for, unlike the Vercel
// project list. A reply of
// {"data":[{"id":"org_1","name":"North"}],"list_metadata":{"after":"org_1"}} gives the id org_1
// and the name North. The cursors are left unread and no has_more is set, so the result itself
// does not tell whether another page exists.
ValueFree::Projection organizations(platform::ByteView body, const VaultSecret& credential) {
    const ValueFree::Rows rows = AdapterSupport::rowsUnder(body, "data");
    return ValueFree::list(rows, credential, "id", "name", "organizations", "names");
}

CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "workos";
    made.name = "WorkOS";
    made.shortName = "WO";
    made.summary =
        "Confirm a WorkOS API key is accepted and list the organization IDs and names in its "
        "environment.";
    made.category = CatalogCategoryID::secure;
    made.serviceType = "Auth and identity";
    made.authModes = {"API key"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved key", "WorkOS billing", "Organization inventory");
    made.implemented = Provider::workos;
    // The steps are shown in this order for a reason: the environment has to be chosen before the
    // key is made, since it cannot be found out from the key later. The last step has no page to
    // open and passes no link.
    made.connectionSteps = {
        Parts::step("In the WorkOS dashboard, open API Keys and create a secret key; its value "
                    "begins sk_.",
                    links::apiKeys),
        Parts::step("Create it in the environment this project uses. A key is scoped to the "
                    "environment it was made in (Staging or Production) and no endpoint says "
                    "which, so nothing can tell afterwards.",
                    links::apiKeys),
        Parts::step("Copy the key and paste it here. It is stored in this computer's keychain and sent "
                    "only to WorkOS's API host, in the Authorization header, never in a URL."),
    };
    // This explains to the user what noPrincipalAfterRows does in the manifest. If the manifest
    // ever recorded a principal, this text and the matching research notes would have to change
    // too.
    made.providerCallout =
        "A WorkOS key is scoped to one environment and nothing in the API names which, so label "
        "the connection with the environment. The organizations read are your customers' "
        "organizations, not yours, which is why the connection records no verified principal "
        "rather than putting a customer's company name on approval prompts.";
    // The list of things not read rests on organizations() naming just the id and name fields.
    // Adding a field there, such as metadata, would make this sentence untrue.
    made.minimumPermission =
        "A WorkOS secret API key for the environment this project uses. WorkOS scopes no key "
        "below the environment, so this is the narrowest credential it offers. Quorvane reads "
        "only organization IDs and names: no user, directory, directory user, SSO connection, "
        "audit log event, organization metadata or Stripe customer id.";
    // The count shown is the size of one page: with 60 organizations the user still sees at most
    // 25 and no sign of the other 35. That is why the text says so openly.
    made.operationDetails = {Parts::read(
        Operation::workosListOrganizations, "List organizations", "Organizations",
        "Lists up to 25 organization IDs and names from the key's environment. WorkOS paginates "
        "by cursor and publishes no total, so the count is the page returned. No user, "
        "directory, SSO connection, audit log event or organization metadata is read.")};
    // This matches the empty statusOverrides in the manifest. An override for 429 there would need
    // new wording here.
    made.rateLimitNote =
        "WorkOS documents 429 as \"Too many requests\" and publishes no numeric limit. A 429 is "
        "mapped the standard way (the operation stops and reports it) and never retried "
        "automatically.";
    // The sentence about the value being shown once is the same fact as oneTime in the research
    // manifest below, so the two change together. The order of rotation matters: revoking the old
    // key before callers have moved would cut them off.
    made.tokenLifetimeNote =
        "No expiry is documented for a secret API key: it lives until revoked on the dashboard's "
        "API Keys page. The value is shown once; rotating means creating a new key, moving "
        "callers to it and revoking the old one.";
    made.valueLine = "The WorkOS organizations in your environment.";
    made.capabilityVerbs = {{"building.2", "List your organizations"},
                            {"checkmark.seal", "Confirm a key is live"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Secret key, scoped to one environment";
    made.tokenSource = "Create a secret key on the API Keys page in the WorkOS dashboard.";
    made.tokenSourceURL = catalogURL(links::apiKeys);
    // Filled by position, with the route line stating that one GET serves both purposes. The notes
    // are plain strings in display order; each entry in the braces is one note, so a comma lost
    // between two of them would join them into one without an error.
    made.research = ResearchManifest{
        "WorkOS API",
        "The organizations in an API key's environment",
        "GET /organizations for both the acceptance check and the binding inventory",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"API key usage", links::apiKeys},
                     {"Errors", links::errors},
                     {"List organizations", links::listOrganizations},
                     {"Organization", links::organization},
                     {"Directory Sync", links::directorySync},
                     {"Audit Logs", links::auditLogs}}),
        Parts::texts({
            "Read 2026-09-14. The credential goes as Authorization Bearer on the exact API host; "
            "one documented host, so the entry has no regions.",
            "Read 2026-09-14. Requests are scoped to the key's environment (Staging or "
            "Production) and no endpoint names it, so the manifest records no principal and the "
            "owner labels the connection.",
            "Read 2026-09-14. The organizations are tenants of the account, the owner's own "
            "customers, so the rule that takes a principal from a single member is not applied: "
            "a single organization says something about the owner's business, and naming it "
            "would put a stranger's company name on the approval prompt.",
            "Read 2026-09-14. The organization list takes only optional parameters (before, "
            "after, limit, order, domains, search) and is called without a query; the reply is "
            "object \"list\", data and list_metadata with before and after cursors and no total, "
            "so the count is the page.",
            "Read 2026-09-14. An organization row carries metadata (a free-form object that could "
            "hold a credential) and stripe_customer_id besides domains, external_id and "
            "timestamps; none of these is projected, and the engine's reply scrub removes "
            "forbidden key names from every parsed reply before any projection runs.",
            "Read 2026-09-14. The documented statuses match the standard table row for row (401 "
            "invalid key, 403 missing permissions, 404, 429, 5xx), so there is no override and no "
            "in-body failure; 400 and 422 come only from malformed requests, which a "
            "parameterless GET cannot produce, and the standard table treats them as an "
            "unexpected result.",
            "Organizations: list and read, create, replace, delete; admin, and delete is terminal "
            "(an organization is a tenant with its directories, connections and sign-in path); "
            "only the list is compiled.",
            "Organization domains and memberships: admin; adding a domain decides who may join "
            "automatically, an access-control change that an approval must call by that name "
            "rather than an update.",
            "Directory Sync and SSO connections with their users and groups: reads are personal "
            "in content (a directory user is a real person), so directory users and groups are "
            "off-limits for any inventory; creation is a dashboard flow.",
            "Audit logs: writing an event and starting an export are admin; neither compiled; an "
            "export is customer data at rest.",
            "Secret store: none; WorkOS's credential-like things (its API keys and the client "
            "secrets of SSO connections) are credential sources whose destination is elsewhere; "
            "nothing is compiled.",
            "Quorvane reads no user, organization membership, directory, directory user, "
            "directory group, SSO connection, audit log event, export, invitation, session or "
            "organization metadata; the one compiled route is the whole of its outgoing "
            "traffic.",
        }),
    };
    return made;
}

}  // namespace workos

// One row is enough because verification and listing share it. The host is looked up with the
// string "workos", which the compiler cannot check the way it checks Provider::workos, so a
// misspelling there would not stop the build.
const AdapterSupport::Routes& WorkOSAdapter::routes() {
    static const AdapterSupport::Routes table = {
        {TableRoute::workosListOrganizations,
         AdapterSupport::bearerGet(Provider::workos,
                                   AdapterSupport::roleURL("workos", "/organizations"))},
    };
    return table;
}

// Since the verify route is also the list route, the reply that proves the key already holds
// customer names; the principal function is what keeps them off the connection record. The word
// data is given here and again in organizations(), and both have to match the reply. regionRoutes
// stays empty because WorkOS has one API host.
const ProviderAdapterManifest& WorkOSAdapter::manifest() {
    static const ProviderAdapterManifest value{
        .provider = Provider::workos,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::workosListOrganizations,
        // The organizations are the owner's customers: even one alone names no principal.
        .principal = AdapterSupport::noPrincipalAfterRows("data"),
        .operations = {{Operation::workosListOrganizations,
                        {TableRoute::workosListOrganizations, "WorkOS organization list retrieved.",
                         workos::organizations}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

const CatalogData::SupportEntry& WorkOSAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = workos::entry();
    return value;
}

}  // namespace quorvane
