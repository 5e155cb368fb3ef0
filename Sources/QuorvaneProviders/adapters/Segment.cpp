/*
 * Finds out which Segment workspace a token belongs to, with one GET path served from two regional
 * hosts. SegmentAdapter::workspace() unwraps the reply, and two functions build on it: principal()
 * takes the id and slug as the identity, and workspaceRecord() reports id, name and slug as a
 * projection of one row. manifest() joins both functions to the routes and maps each region id to
 * its route. The region ids there have to equal those in the catalogue entry, which is where a
 * region is presented for choosing. The tables are built on first use and do not change
 * afterwards.
 */
#include "QuorvaneProviders/adapters/Segment.hpp"

#include <string>
#include <string_view>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"
#include "QuorvaneProviders/routes/ProviderAPIHosts.hpp"

namespace quorvane {

namespace segment {

using nlohmann::json;
using Parts = CatalogEntryParts;

// Shared by both regional routes in routes(), which therefore differ in host and route id but not
// in path.
constexpr std::string_view path = "/workspaces";

namespace links {
constexpr std::string_view gettingStarted = "https://docs.segmentapis.com/tag/Getting-Started";
// Points to a section of the getting-started page, as rateLimits does, so a change to that page's
// address affects three constants.
constexpr std::string_view authentication =
    "https://docs.segmentapis.com/tag/Getting-Started#section/Authentication";
constexpr std::string_view workspaces = "https://docs.segmentapis.com/tag/Workspaces";
constexpr std::string_view rateLimits =
    "https://docs.segmentapis.com/tag/Getting-Started#section/Rate-limits";
constexpr std::string_view sources = "https://docs.segmentapis.com/tag/Sources";
constexpr std::string_view destinations = "https://docs.segmentapis.com/tag/Destinations";
}  // namespace links

// Segment names the token's workspace itself; its id is required.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    // Uses the same unwrapping as the projection, so a reply that verification accepts has the
    // shape the operation expects.
    const json workspace = SegmentAdapter::workspace(reply.body);
    // The id goes through the required reader, while the slug is looked up with the plain finder,
    // so the id is the part that identity rests on. Elements of a braced list are evaluated left
    // to right, which means the id is checked before the slug is read. A workspace with id w1,
    // name Main and slug main gives the principal w1 and main; the name is left to the projection.
    return {AdapterSupport::requiredIdentifier(workspace, "id", credential),
            ValueFree::identifier(ValueFree::find(workspace, "slug"),
                                  ValueFree::maximumIdentifierBytes, credential)};
}

// The one workspace goes through the shared row reader as a list of one, where an id and
// a name that came apart would show.
ValueFree::Projection workspaceRecord(platform::ByteView body, const VaultSecret& credential) {
    // The required-id call that follows is made for its check alone and its result is dropped. It
    // applies the rule principal() uses, so a workspace without a usable id is refused here too,
    // instead of depending on how the row reader treats a missing id.
    const json workspace = SegmentAdapter::workspace(body);
    (void)AdapterSupport::requiredIdentifier(workspace, "id", credential);
    const ValueFree::Rows rows = {workspace};
    // The members id, name and slug are reported under workspaces, names and slugs. For id w1,
    // name Main and slug main, each column gets exactly one value. The keys are plural because the
    // row reader is made for lists.
    return ValueFree::list(rows, credential, "id", "name", "workspaces", "names",
                           {ValueFree::RowColumn::identifier("slugs", "slug", credential)});
}

// Runs once, from catalogEntry(). Host names are looked up by role and not typed out, so the text
// shown follows the host table if a host changes.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    // Names the service and not a host: the host roles are segment-us and segment-eu, and no role
    // used here is called plain segment.
    made.id = "segment";
    made.name = "Segment";
    made.shortName = "SE";
    made.summary =
        "Identify the Segment workspace a token belongs to and record its ID, name and "
        "slug.";
    made.category = CatalogCategoryID::observe;
    made.serviceType = "Data and analytics";
    made.authModes = {"API token"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved token", "Segment billing", "Workspace identity");
    // Has to be the provider value that manifest() and both routes carry.
    made.implemented = Provider::segment;
    // The region is chosen before the token is pasted, because it decides which host receives the
    // token. The third step builds its text from the same two roles that routes() uses, so the
    // hosts a person reads are looked up under the names the requests use.
    made.connectionSteps = {
        Parts::step("In Segment, open your workspace settings and create a Public API token. A "
                    "token belongs to the workspace you create it in, so make it in the workspace "
                    "this project uses.",
                    links::authentication),
        Parts::step("Give it read access to the workspace and nothing more — a workspace Admin or "
                    "Owner grants and revokes a token's permissions in those same settings.",
                    links::authentication),
        Parts::step("Choose the region above. Segment serves the Public API from " +
                        ProviderAPIHosts::adapter("segment-us") + " for US-based workspaces and " +
                        ProviderAPIHosts::adapter("segment-eu") + " for EU-based ones.",
                    links::gettingStarted),
        Parts::step("Copy the token and paste it here. It is stored in this computer's keychain and "
                    "sent only to the host for the region you chose, in the Authorization header "
                    "— never in a URL."),
    };
    made.providerCallout =
        "Choose the region when you connect: US workspaces are served from the US host and EU "
        "workspaces from the EU host, Segment's two documented hosts. A token issued for the "
        "other region is refused, never silently redirected. Quorvane reads which workspace the "
        "token belongs to and nothing inside it: no source, destination, tracking plan, "
        "function or event.";
    // The list of things not read holds because both compiled routes are GETs on the workspace
    // path.
    made.minimumPermission =
        "A Public API token with read access to its own workspace. Segment scopes a token to the "
        "workspace it was created in by design, so the workspace boundary is the permission "
        "boundary. Quorvane reads no source, destination, warehouse, tracking plan, function, "
        "transformation, audience or event.";
    // One operation covers both regions. The region changes the route and not the operation, so
    // there is no second entry for the EU.
    made.operationDetails = {Parts::read(
        Operation::segmentGetWorkspace, "Get workspace", "Workspace",
        "Returns the one workspace the token belongs to, its ID, name and slug: Segment's own "
        "answer to whose token this is. No source, destination, tracking plan or event data is "
        "read.")};
    made.rateLimitNote =
        "Segment publishes no numeric limit; its limits are called generous for normal workflows "
        "and vary by sender IP, token and request complexity. A 429 body carries msBeforeNext, "
        "and X-RateLimit-Consumed, X-RateLimit-Remaining and X-RateLimit-Reset come on every "
        "success. None of those headers is projected, and nothing retries automatically.";
    made.tokenLifetimeNote =
        "A Public API token has no documented expiry: it lives until a workspace Admin or Owner "
        "revokes it in the workspace settings, where its permissions can also be changed "
        "afterwards. The value is shown once, at creation.";
    // The first string of each row is the region id and has to match a key of regionRoutes in
    // manifest(): us and eu. US comes first, in line with the manifest, whose default route is the
    // US one.
    made.regions = {
        {"us", "US workspaces", ProviderAPIHosts::adapter("segment-us"),
         catalogURL(links::gettingStarted)},
        {"eu", "EU workspaces", ProviderAPIHosts::adapter("segment-eu"),
         catalogURL(links::gettingStarted)},
    };
    made.valueLine = "Your Segment workspace, in the region you choose.";
    made.capabilityVerbs = {{"chart.bar", "Read the workspace record"},
                            {"mappin.and.ellipse", "Pick US or EU workspaces"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Public API token, workspace read";
    made.tokenSource = "Create a Public API token in your Segment workspace settings.";
    made.tokenSourceURL = catalogURL(links::authentication);
    // The members are given by position, so a new value has to go in at its declared place. The
    // opening three are all text, and the compiler would not notice two of them exchanged.
    made.research = ResearchManifest{
        "Segment Public API",
        "The workspace a Public API token belongs to",
        "GET /workspaces for both the principal and the binding identity",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"Getting started and base URLs", links::gettingStarted},
                     {"Authentication", links::authentication},
                     {"Workspaces", links::workspaces},
                     {"Rate limits", links::rateLimits},
                     {"Sources", links::sources},
                     {"Destinations", links::destinations}}),
        Parts::texts({
            "Read 2026-09-14. A bearer token on two documented hosts, one for US-based and one "
            "for EU-based workspaces, both compiled as regions, US first because Segment's own "
            "examples use it.",
            "GET /workspaces returns the workspace associated with the token, so Segment names "
            "the principal itself. The reply is data, workspace, with id, name and slug; the "
            "principal records id and slug, and the projection adds the name.",
            "Tokens are unique and scoped to the workspace they are created in, and workspace "
            "admins and owners grant or revoke their permissions. One connection is therefore "
            "one workspace, and a second workspace is a second connection.",
            "The route takes no required parameter and is called without a query. The answer is "
            "exactly one workspace, so the projection wraps it in a one-member list and uses the "
            "shared row reader, where an id and a name coming apart would be least visible.",
            "No numeric rate limit is published. A 429 body carries message and "
            "data.msBeforeNext, and X-RateLimit-Consumed, -Remaining and -Reset come on every "
            "success; no header is projected, since a remaining quota is a fact about this "
            "computer's traffic, not about the workspace.",
            "Failure is reported by HTTP status on this route, so the standard status table "
            "applies and there is no in-body failure to map.",
            "Sources: list, create, get, update and delete; production-affecting, being a live "
            "ingestion endpoint; not compiled.",
            "Destinations: list, create, get, update and delete; admin. A destination's settings "
            "hold the API keys of other services, so a write is a credential write elsewhere and "
            "a read may return a configured value; not compiled, and not to be added as an "
            "ordinary resource read.",
            "Tracking plans, functions, transformations, warehouses, audiences and workspace "
            "users each have full create, read, update and delete; production-affecting for "
            "pipeline items, admin for users. A function's code is customer source and an "
            "audience is people, so the resource inventory must treat both as off-limits.",
            "Secret store: no general-purpose store, so Segment is not a delivery destination. "
            "Destination settings hold credentials keyed by each destination's own schema and a "
            "read may return a value, so they are names-only and out of scope for delivery.",
            "Quorvane reads no source, destination, warehouse, tracking plan, function, "
            "transformation, audience, workspace user or event; the one compiled route per "
            "region is the whole egress surface.",
        }),
    };
    return made;
}

}  // namespace segment

// Shared by verification and projection, each of which passes in its own reply body and parses it
// afresh.
nlohmann::json SegmentAdapter::workspace(platform::ByteView body) {
    const nlohmann::json reply = ValueFree::object(body);
    // The calls work from the inside out: data is taken from the reply first, then workspace from
    // data. A reply with workspace at the top level is refused at the first step, because there is
    // no data object to look in. The result is returned by value, so it does not depend on the
    // parsed reply, which is destroyed on return.
    return AdapterSupport::objectUnder(AdapterSupport::objectUnder(reply, "data"), "workspace");
}

const AdapterSupport::Routes& SegmentAdapter::routes() {
    // The two rows are the same bearer GET under different route ids and host roles. A further
    // region needs a row here, a regionRoutes entry in manifest() and a regions entry in the
    // catalogue.
    static const AdapterSupport::Routes table = {
        {TableRoute::segmentGetWorkspace,
         AdapterSupport::bearerGet(Provider::segment, AdapterSupport::roleURL("segment-us", segment::path))},
        {TableRoute::segmentGetWorkspaceEU,
         AdapterSupport::bearerGet(Provider::segment, AdapterSupport::roleURL("segment-eu", segment::path))},
    };
    return table;
}

const ProviderAdapterManifest& SegmentAdapter::manifest() {
    // verifyRoute and the operation both name the US route, which applies when a connection has no
    // region. Since the two share one route, a single route per region id in regionRoutes covers
    // both: eu leads to segmentGetWorkspaceEU for verifying and for reading. The initialiser calls
    // routes(), so the route table is complete before this value is.
    static const ProviderAdapterManifest value{
        .provider = Provider::segment,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::segmentGetWorkspace,
        .principal = segment::principal,
        .operations = {{Operation::segmentGetWorkspace,
                        {TableRoute::segmentGetWorkspace, "Segment workspace retrieved.",
                         segment::workspaceRecord}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {{"us", TableRoute::segmentGetWorkspace},
                         {"eu", TableRoute::segmentGetWorkspaceEU}},
    };
    return value;
}

const CatalogData::SupportEntry& SegmentAdapter::catalogEntry() {
    // Built on the first call and not at program start, so the host lookups inside entry() do not
    // depend on the order in which other files initialise their globals.
    static const CatalogData::SupportEntry value = segment::entry();
    return value;
}

}  // namespace quorvane
