/*
 * Turns one organization-list reply into a connection's identity and its binding inventory, and
 * supplies the catalog text that goes with them. The zones table in the header drives the code:
 * routes() compiles one GET per zone, manifest() maps region ids to those routes, and entry()
 * derives the region choices and the host list from it. Both reply readers, principal() and
 * organizations(), take their rows from organizationRows(), which renders integer ids as text
 * first. Each accessor holds a function-local static, so the first caller builds the value,
 * concurrent first callers wait for it, and later ones get the same object.
 */
#include "QuorvaneProviders/adapters/Make.hpp"

#include <utility>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"
#include "QuorvaneProviders/routes/ProviderAPIHosts.hpp"

namespace quorvane {

namespace make {

using nlohmann::json;
using Parts = CatalogEntryParts;

// Joined to each zone's host role in routes(), so the six requests differ in host and not in path.
// It carries no query, which leaves the page size to the service.
constexpr std::string_view path = "/api/v2/organizations";

namespace links {
constexpr std::string_view apiStructure =
    "https://developers.make.com/api-documentation/getting-started/make-api-structure";
constexpr std::string_view authentication =
    "https://developers.make.com/api-documentation/authentication";
constexpr std::string_view organizations =
    "https://developers.make.com/api-documentation/api-reference/organizations";
// The users, keys and connections pages are cited as research sources only; no route built in
// routes() calls what they describe.
constexpr std::string_view users =
    "https://developers.make.com/api-documentation/api-reference/users";
constexpr std::string_view keys =
    "https://developers.make.com/api-documentation/api-reference/keys";
constexpr std::string_view connections =
    "https://developers.make.com/api-documentation/api-reference/connections";
}  // namespace links

// Both readers go through here so that identity and inventory see an id in the same form. An id
// that arrives as the JSON number 42 leaves as the text "42".
ValueFree::Rows organizationRows(platform::ByteView body) {
    return MakeAdapter::renderingIntegerIDs(AdapterSupport::rowsUnder(body, "organizations"));
}

// Decides by row count before it reads any field. The count is taken after rendering, which
// removes unusable ids but keeps their rows: a reply with ids 7 and 1.5 still has two rows, so the
// result is empty rather than organization 7.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    const ValueFree::Rows rows = organizationRows(reply.body);
    // Zero or several organizations name no one account.
    if (rows.size() != 1) {
        return {};
    }
    // Taking the front row relies on the size test above, which has ruled out an empty list. The
    // braces fill the principal by position, identifier first and display name second.
    return {ValueFree::identifier(ValueFree::find(rows.front(), "id"),
                                  ValueFree::maximumIdentifierBytes, credential),
            AdapterSupport::displayName(rows.front(), "name", credential)};
}

// Unlike principal(), this passes on zero, one or several rows alike. The reply's page description
// is not handed over, so the projection cannot tell whether further organizations exist.
ValueFree::Projection organizations(platform::ByteView body, const VaultSecret& credential) {
    const ValueFree::Rows rows = organizationRows(body);
    return ValueFree::list(rows, credential, "id", "name", "organizations", "names",
                           {ValueFree::RowColumn::boolean("paused", "isPaused")});
}

// Builds the entry by value; catalogEntry() calls it once and keeps the result. The host list and
// the regions are computed from the zones table, but wording such as "six zone hosts" is typed
// out, so a change to that table needs the prose changed as well.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "make";
    made.name = "Make";
    made.shortName = "MK";
    made.summary =
        "Identify the Make organization a token reaches and list the organization IDs and names "
        "it can see.";
    made.category = CatalogCategoryID::connect;
    made.serviceType = "Automation and orchestration";
    made.authModes = {"API token"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved token", "Make billing", "Organization inventory");
    // The same provider value appears in each route and in the manifest; the three have to agree
    // for the entry to describe this adapter.
    made.implemented = Provider::make;
    std::string hosts;
    // The separator is chosen before the append, while the string still shows whether this is the
    // first host. The first zone therefore adds no comma, and six zones give five separators. The
    // loop has to run before the connection steps are built, because the third step embeds the
    // finished text.
    for (const MakeAdapter::Zone& zone : MakeAdapter::zones) {
        hosts += (hosts.empty() ? "" : ", ") + ProviderAPIHosts::adapter(zone.hostRole);
    }
    made.connectionSteps = {
        Parts::step("In Make, open your profile and then API access, and add a new token.",
                    links::authentication),
        Parts::step("Give it the organizations:read scope and nothing else — Make fixes a token's "
                    "scopes when you create it.",
                    links::organizations),
        Parts::step("Choose the region above. Make calls it a zone and serves its API from one of "
                    "six zone hosts (" +
                        hosts +
                        "); the address bar of your Make organization dashboard shows which one "
                        "is yours.",
                    links::apiStructure),
        Parts::step("Copy the token and paste it here. It is stored in this computer's keychain and "
                    "sent only to the host of the chosen region, in the Authorization header, "
                    "never in a URL."),
    };
    made.providerCallout =
        "The region (Make's zone) is chosen when you connect, and it matters: Make documents six "
        "zone hosts and no zone-neutral one, and states that a call to the wrong base URL fails. "
        "Pick the zone shown in your Make dashboard's address bar. Only the organizations are "
        "read, nothing inside them: no scenario, connection, data store or webhook.";
    // This promise rests on routes() holding nothing but the organization list for each zone.
    // Adding another path there would make the text untrue.
    made.minimumPermission =
        "An API token with the organizations:read scope. No scenario, execution, data store, "
        "connection, webhook, team or user record is read, and Make's user route, which would "
        "return your e-mail address, is not called: the organization list identifies the "
        "connection.";
    made.operationDetails = {Parts::read(
        Operation::makeListOrganizations, "List organizations", "Organizations",
        "Lists up to 25 organization IDs and names and whether each is paused. Make publishes no "
        "collection total on this route, so the count is the page returned. No scenario, "
        "execution, connection or data store is read.")};
    // Matches the empty status overrides in manifest(); an override for 429 there would have to be
    // reflected here.
    made.rateLimitNote =
        "Make documents no numeric rate limit on its authentication or API-structure pages. A "
        "429 maps the standard way: the operation stops and reports it, and nothing retries "
        "automatically.";
    made.tokenLifetimeNote =
        "A Make API token has no documented expiry and lives until deleted on the API access "
        "page. Its scopes are fixed when it is created, so narrowing one means a new token and "
        "deleting the old. No Make route returns a token's value and whether the console shows "
        "it again is undocumented, so treat it as shown once and keep a copy.";
    // The region id recorded here is the same text that manifest() uses as its map key, which is
    // how a chosen region finds its route. Pushing in table order keeps EU zone 1 first. The views
    // are copied into strings because the entry owns its text.
    for (const MakeAdapter::Zone& zone : MakeAdapter::zones) {
        made.regions.push_back({std::string(zone.region), std::string(zone.label),
                                ProviderAPIHosts::adapter(zone.hostRole),
                                catalogURL(links::apiStructure)});
    }
    made.valueLine = "Your Make organizations, in the zone you choose.";
    made.capabilityVerbs = {{"building.2", "List your organizations"},
                            {"mappin.and.ellipse", "Pick your Make zone"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "One scope: organizations:read";
    made.tokenSource = "Add a token under your Make profile's API access page.";
    made.tokenSourceURL = catalogURL(links::authentication);
    // The members are filled by position, so the order of these arguments carries their meaning;
    // swapping two neighbouring texts would still compile.
    made.research = ResearchManifest{
        "Make API v2",
        "The organizations a Make API token reaches",
        "GET /api/v2/organizations for both the principal and the binding inventory",
        SecretValueRetrievability::metadataOnly,
        Parts::docs({{"Make API structure and zone URLs", links::apiStructure},
                     {"Make API authentication", links::authentication},
                     {"Organizations", links::organizations},
                     {"Users", links::users},
                     {"Keys", links::keys},
                     {"Connections", links::connections}}),
        Parts::texts({
            "The credential travels as \"Authorization: Token\" followed by the token, Make's "
            "documented scheme rather than Bearer, expressed with the header form that takes a "
            "short ASCII scheme word.",
            "Six documented zone base URLs and no zone-neutral one; Make warns that the wrong base "
            "URL makes requests fail; each zone is a fixed region, and EU zone 1 is the primary.",
            "The organization list takes only optional parameters and is called query-free, with "
            "documented scope organizations:read; the reply has an organizations array and a "
            "page description (limit, offset, last) that describes the page, not the collection, "
            "so no total is read and the count is the page.",
            "Make's user route is documented but not in the route table, because it returns the "
            "account holder's e-mail address beside name, language and country; the organization "
            "list identifies the connection instead: one organization is the principal, zero or "
            "several record none.",
            "Organization ids are integers, so each row's id is rendered as decimal text before "
            "the projection sees it; a row whose id is not an integer loses it and is not listed, "
            "rather than leaving a name without an id.",
            "Failure is reported by HTTP status on this route, so the standard table applies "
            "unchanged.",
            "No Make route returns a token's value, so the value is recorded as metadata only; "
            "whether the console re-displays a token is undocumented, so the connect copy says to "
            "treat it as shown once.",
            "Organizations: only the list is in the route table; the writes are trust class admin "
            "(an organization owns every team, scenario and connection under it) and delete is "
            "terminal.",
            "Scenarios: production-affecting and not idempotent (starting one acts on the outside "
            "world and consumes billed operations), so a start counts as a send; none in the "
            "route table.",
            "Connections: a Make connection is itself a stored credential for another service, so "
            "any inventory must be names-only and no read of one may be offered; none in the "
            "route table.",
            "Teams, data stores, webhooks and keys: ordinary reads and production-affecting "
            "writes; data store contents are off-limits to an inventory.",
            "Secret store: Make's keys collection and connections hold secrets; neither is "
            "documented as returning a stored value and neither is read, so Make is not yet a "
            "certified delivery destination and stays names-only until a key's value is "
            "confirmed withheld on read.",
            "What is not read: scenarios, executions, data store records, connections, webhooks, "
            "keys, teams and users; the one route per zone is the whole egress surface.",
        }),
    };
    return made;
}

}  // namespace make

// The lambda lets the table be filled in a loop and still be a const static. If building it
// throws, the static stays uninitialized and the next call tries again.
const AdapterSupport::Routes& MakeAdapter::routes() {
    static const AdapterSupport::Routes table = [] {
        AdapterSupport::Routes built;
        for (const Zone& zone : zones) {
            // The word "Token" takes the place of the usual Bearer scheme in the Authorization
            // header. Provider, path and header are the same for each zone; the key and the host
            // role are what vary.
            built.emplace(zone.route,
                          AdapterSupport::tokenGet(
                              Provider::make, AdapterSupport::roleURL(zone.hostRole, make::path),
                              ProviderCredentialHeader::authorization("Token")));
        }
        return built;
    }();
    return table;
}

// The first zone serves as the verify route and as the operation's route, and the region map
// supplies the alternatives. Initialization calls routes(), which does not call back, so the two
// statics cannot wait on each other.
const ProviderAdapterManifest& MakeAdapter::manifest() {
    static const ProviderAdapterManifest value = [] {
        std::map<std::string, TableRoute> regions;
        for (const Zone& zone : zones) {
            // The map sorts by region text, giving eu1, eu1-celonis, eu2, us1, us1-celonis, us2,
            // which is not the table's order. The default is therefore taken from the front of
            // zones and not from this map. Region ids must be unique, since emplace ignores a
            // second entry with the same key.
            regions.emplace(std::string(zone.region), zone.route);
        }
        return ProviderAdapterManifest{
            .provider = Provider::make,
            .credentialClass = CredentialClass::fixedToken(),
            .verifyRoute = zones.front().route,
            .principal = make::principal,
            .operations = {{Operation::makeListOrganizations,
                            {zones.front().route, "Make organization list retrieved.",
                             make::organizations}}},
            .statusOverrides = {},
            .routes = routes(),
            .regionRoutes = std::move(regions),
        };
    }();
    return value;
}

const CatalogData::SupportEntry& MakeAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = make::entry();
    return value;
}

// Works on its own copy of the rows and returns it, so the caller's rows change only if they were
// moved in. With ids 42, "42" and -1, the first becomes the text "42" and the other two rows lose
// their id.
ValueFree::Rows MakeAdapter::renderingIntegerIDs(ValueFree::Rows rows) {
    for (nlohmann::json& row : rows) {
        auto id = row.find("id");
        // Also covers a row that is not a JSON object: find then returns end(), and the row passes
        // through untouched.
        if (id == row.end()) {
            continue;
        }
        // The value-free integer rule: booleans, fractions and negatives are no ids.
        if (std::optional<std::string> decimal = ValueFree::integerIdentifier(&*id)) {
            *id = std::move(*decimal);
        } else {
            // Only the field goes, not the row, because principal() counts rows to decide whether
            // one organization is named. The iterator is invalid after the erase and is not used
            // again in this pass.
            row.erase(id);
        }
    }
    return rows;
}

}  // namespace quorvane
