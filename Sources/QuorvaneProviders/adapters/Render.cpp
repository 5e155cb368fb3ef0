/*
 * Reads three collections of Render's REST API and describes the provider for the catalog.
 * payloads strips the envelope from the rows of each reply; principal then looks for a single
 * workspace owner, while projects and services turn their rows into projections and let firstPage
 * mark how far these reach. manifest joins the readers to the entries of routes: the owners route
 * serves verification, the other two are operations. All three requests go out without a query,
 * and both the page size and the catalog wording rest on that.
 */
#include "QuorvaneProviders/adapters/Render.hpp"

#include <string>
#include <string_view>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace render {

using nlohmann::json;
using Parts = CatalogEntryParts;

// Render's default page; the routes send no cursor and no limit, so they read one such
// page.
constexpr std::size_t pageLimit = 20;

namespace links {
// Used by two connection steps and tokenSourceURL as well as the research list, so a new address
// changes all of them.
constexpr std::string_view authentication = "https://api-docs.render.com/reference/authentication";
constexpr std::string_view listOwners = "https://api-docs.render.com/reference/list-owners";
constexpr std::string_view listProjects = "https://api-docs.render.com/reference/list-projects";
constexpr std::string_view listServices = "https://api-docs.render.com/reference/list-services";
constexpr std::string_view pagination = "https://api-docs.render.com/reference/pagination";
constexpr std::string_view rateLimiting = "https://api-docs.render.com/reference/rate-limiting";
constexpr std::string_view environmentVariables =
    "https://api-docs.render.com/reference/get-env-vars-for-service";
}  // namespace links

// Every collection row of Render wraps its payload in an envelope with a cursor; a row
// without the payload refuses the reply rather than being dropped.
ValueFree::Rows payloads(platform::ByteView body, std::string_view key) {
    // The body is read as an array, then unwrapRows picks the member named key: with "project", a
    // row holding project and cursor yields the project object alone. The cursor is left behind
    // here, so no later step can page with it.
    return ValueFree::unwrapRows(ValueFree::array(body), key);
}

// A key that reaches several workspaces names no principal.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    const ValueFree::Rows owners = payloads(reply.body, "owner");
    // No owner and two owners are treated alike: both give an empty id and label without an error.
    // The test also guarantees that front() below has a row to return.
    if (owners.size() != 1) {
        return {};
    }
    return {ValueFree::identifier(ValueFree::find(owners.front(), "id"),
                                  ValueFree::maximumIdentifierBytes, credential),
            AdapterSupport::displayName(owners.front(), "name", credential)};
}

// The first page only: a full page says more may exist, nothing more.
void firstPage(ValueFree::Projection& result, std::size_t rows) {
    // Runs after list has filled the projection. These three keys must stay different from those
    // given to list, such as projects, names and types, or they would overwrite part of the
    // inventory.
    result["inventory_scope"] = "first_page";
    // Reports the assumed page size as text, not the number of rows received: a reply with 3 rows
    // still says 20.
    result["page_limit"] = std::to_string(pageLimit);
    // 19 rows give false, 20 or more give true. An account with exactly 20 rows also gets true,
    // since the count cannot tell a full last page from one that has a successor.
    result["possibly_more"] = rows >= pageLimit ? ValueFree::trueWord : ValueFree::falseWord;
}

ValueFree::Projection projects(platform::ByteView body, const VaultSecret& credential) {
    // Kept in a variable because the rows are needed twice, for the projection and for the count.
    // The count has to come from the rows, as the projection is keyed by column.
    const ValueFree::Rows rows = payloads(body, "project");
    ValueFree::Projection result =
        ValueFree::list(rows, credential, "id", "name", "projects", "names");
    firstPage(result, rows.size());
    return result;
}

// Works like projects with one column more.
ValueFree::Projection services(platform::ByteView body, const VaultSecret& credential) {
    const ValueFree::Rows rows = payloads(body, "service");
    // The extra column reads the type field of each row and reports it under types, with
    // serviceTypes as the words it may hold.
    ValueFree::Projection result = ValueFree::list(
        rows, credential, "id", "name", "services", "names",
        {ValueFree::RowColumn::status("types", "type", RenderAdapter::serviceTypes())});
    firstPage(result, rows.size());
    return result;
}

// Assembled by value and kept by catalogEntry. Several sentences below give the page size as a
// typed-out 20 and do not follow pageLimit, so a change there has to be carried over by hand.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "render";
    made.name = "Render";
    made.shortName = "RN";
    made.summary =
        "Identify the Render workspace a key reaches and list its first page of "
        "services and projects.";
    made.category = CatalogCategoryID::deploy;
    made.serviceType = "Deployment and hosting";
    made.authModes = {"API key"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved key", "Render billing", "Service inventory");
    made.implemented = Provider::render;
    made.connectionSteps = {
        Parts::step("In the Render Dashboard, open Account Settings and create an API key.",
                    links::authentication),
        Parts::step("A Render API key is personal and carries your own permissions in every "
                    "workspace you belong to; there is no read-only key.",
                    links::authentication),
        Parts::step("Copy the key and paste it here. It is stored in this computer's keychain and sent "
                    "only to Render's API host."),
    };
    // The last sentence describes principal, which returns an id and label when exactly one owner
    // comes back.
    made.providerCallout =
        "The service and project inventories read only the first page, 20 rows by default; a "
        "full page may leave services out, and the Render Dashboard is the place for the "
        "complete inventory. When the key reaches several workspaces, Quorvane records no "
        "principal.";
    made.minimumPermission =
        "An API key whose account can list workspaces and services. Quorvane reads no "
        "deployment, log, metric, environment variable or secret file.";
    // Two entries for the two operations in manifest. The owners route is left out because it
    // serves verification and is not offered as an operation.
    made.operationDetails = {
        Parts::read(Operation::renderListProjects, "List projects", "Projects",
                    "Lists the first page of projects (20 by default), IDs and names only; "
                    "owners, e-mail addresses and environment IDs are not projected, and more "
                    "projects may exist. No project is created, changed or deleted."),
        Parts::read(Operation::renderListServices, "List services", "Services",
                    "Lists the first page (20 by default) of service IDs, names and types; a "
                    "full page may leave further services out, and paging is not supported. "
                    "Environment variables, secret files, deploys, logs and repository addresses "
                    "are never read."),
    };
    made.rateLimitNote =
        "Render allows 400 GET requests a minute, with tighter per-resource limits on writes, "
        "and answers an exceeded limit with HTTP 429 and the headers Ratelimit-Limit, "
        "Ratelimit-Remaining and Ratelimit-Reset.";
    made.tokenLifetimeNote =
        "A Render API key has no documented expiry and no rotation endpoint; a compromised key "
        "is revoked in the Dashboard and replaced. Whether a key is shown only once is not "
        "documented, so treat it as shown once.";
    made.valueLine = "Your Render projects and services, one page each.";
    made.capabilityVerbs = {{"server.rack", "List first service page"},
                            {"folder", "List first project page"},
                            {"building.2", "See the workspace it reaches"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Personal key; Render has no read-only";
    made.tokenSource = "Create an API key under Account Settings in the Render Dashboard.";
    // Opens the authentication page of the documentation and not the Dashboard, so tokenSource has
    // to say where the key is made.
    made.tokenSourceURL = catalogURL(links::authentication);
    // The values are filled by position. The third text names the three GET paths and has to be
    // kept in step with routes.
    made.research = ResearchManifest{
        "Render REST API v1",
        "The workspaces an API key reaches, their services and projects",
        "GET /v1/owners for the principal; first-page GET /v1/services and GET /v1/projects "
        "inventories",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"Authentication", links::authentication},
                     {"List owners", links::listOwners},
                     {"List projects", links::listProjects},
                     {"List services", links::listServices},
                     {"Pagination", links::pagination},
                     {"Rate limiting", links::rateLimiting},
                     {"List environment variables", links::environmentVariables}}),
        Parts::texts({
            "Read 2026-09-30. The project list is documented as an array of rows, each holding a "
            "project and a cursor; project fields include id, name, owner and environment ids, "
            "and only a bounded id and name are projected. A personal bearer key; an ordinary "
            "metadata read; the first page only, and no cursor is accepted from a caller.",
            "Projects can be created, listed, read, changed and deleted; only the collection "
            "read is compiled; the mutations are production-affecting and not supported.",
            "Read 2026-09-30. The service list and the pagination documentation give a default "
            "page limit of 20; the compiled route, without a query, reads the first page only. "
            "possibly_more is a conservative full-page signal, not proof of a next page; cursors "
            "are neither projected nor followed.",
            "Read 2026-09-11. Bearer authorisation on the API host under /v1; every parameter of "
            "the owners and services routes is optional, so both are called without a query.",
            "Read 2026-09-11. Collections come back as one envelope per row, an object holding "
            "the payload object and a cursor, so the projection unwraps each row and refuses a "
            "row whose payload is missing rather than dropping it.",
            "Read 2026-09-11. The owner object carries id, name, e-mail, type, an IP allow list "
            "and a two-factor flag; only id, name and type are read, and the e-mail address and "
            "the allow list never leave the transport.",
            "Services can be created, listed, read, changed and deleted; production-affecting; "
            "creation is limited to 20 an hour and is not idempotent; deletion is terminal; a "
            "write returns the service object and no credential.",
            "Environment groups can be created, listed, read, changed, deleted, and linked to and "
            "unlinked from a service; production-affecting and secret-bearing.",
            "Workspace members can be listed, have their role changed and be removed; admin.",
            "Deploys and jobs can be started and deploys listed and read; production-affecting, "
            "since a deploy replaces what serves traffic; there is no delete.",
            "Secret store: environment variables and secret files per service and per "
            "environment group, with list, replace-all, set-one and delete-one routes and "
            "parallel secret-file routes. Values are returned after write and on read (the list "
            "carries each value unmasked), so the store is a delivery destination and a "
            "disclosure hazard: no read of it is in scope, and a delivery's verification must "
            "compare keys, never values.",
            "Quorvane reads no deploy, log, metric, custom domain, repository address, "
            "environment variable or secret file; the three compiled routes are the whole egress "
            "surface.",
        }),
    };
    return made;
}

}  // namespace render

// Spelled as Render's API sends them, since services compares the raw type field with these words.
// A display name such as "Web Service" would not match.
const ValueFree::Words& RenderAdapter::serviceTypes() {
    static const ValueFree::Words types = {"static_site", "web_service", "private_service",
                                           "background_worker", "cron_job"};
    return types;
}

// The paths carry no limit or cursor parameter, and firstPage depends on it. If a limit of 50 were
// added here and pageLimit stayed at 20, a complete reply of 30 rows would still be marked as
// possibly having more.
const AdapterSupport::Routes& RenderAdapter::routes() {
    static const AdapterSupport::Routes table = {
        {TableRoute::renderListOwners,
         AdapterSupport::bearerGet(Provider::render,
                                   AdapterSupport::roleURL("render", "/v1/owners"))},
        {TableRoute::renderListServices,
         AdapterSupport::bearerGet(Provider::render,
                                   AdapterSupport::roleURL("render", "/v1/services"))},
        {TableRoute::renderListProjects,
         AdapterSupport::bearerGet(Provider::render,
                                   AdapterSupport::roleURL("render", "/v1/projects"))},
    };
    return table;
}

// renderListOwners appears as verifyRoute and not among the operations, so this manifest uses it
// for verification alone. The two result messages are fixed texts that say more may exist even
// after a short page; possibly_more carries the answer for the reply at hand.
const ProviderAdapterManifest& RenderAdapter::manifest() {
    static const ProviderAdapterManifest value{
        .provider = Provider::render,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::renderListOwners,
        .principal = render::principal,
        .operations = {{Operation::renderListProjects,
                        {TableRoute::renderListProjects,
                         "Render first project page retrieved; additional projects may exist.",
                         render::projects}},
                       {Operation::renderListServices,
                        {TableRoute::renderListServices,
                         "Render first service page retrieved; additional services may exist.",
                         render::services}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

// Hands out the same object on each call; threads that arrive during the first call wait until
// entry() has finished.
const CatalogData::SupportEntry& RenderAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = render::entry();
    return value;
}

}  // namespace quorvane
