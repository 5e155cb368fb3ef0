/*
 * Describes PostHog through its HTTP routes, the manifest that ties routes to reply rules, and the
 * catalog entry with the text an owner reads. One path on two hosts gives a US and an EU route,
 * and the manifest's region ids map to them. A reply goes to principal() to name who the key
 * belongs to, or to organizations() for the inventory; both read the results array and keep no
 * state. Region ids and host role names are repeated across the tables, so a change to one has to
 * be carried to the others.
 */
#include "QuorvaneProviders/adapters/PostHog.hpp"

#include <string>
#include <string_view>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"
#include "QuorvaneProviders/routes/ProviderAPIHosts.hpp"

namespace quorvane {

namespace posthog {

using nlohmann::json;
using Parts = CatalogEntryParts;

// Shared by both region routes, which differ only in host. No query is attached, so how many rows
// one page holds is PostHog's choice.
constexpr std::string_view path = "/api/organizations/";

namespace links {
constexpr std::string_view api = "https://posthog.com/docs/api";
constexpr std::string_view schemaUS = "https://us.posthog.com/api/schema/";
}  // namespace links

// The organization, when the key reaches exactly one.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    // Works on the same results array as organizations(), but reads slug beside the id where the
    // inventory reads name, so the two can show different text for one organization.
    return AdapterSupport::soleRowPrincipal(AdapterSupport::rowsUnder(reply.body, "results"), "id",
                                            "slug", credential);
}

// PostHog pages its list and states the account's own total, which is what is reported.
ValueFree::Projection organizations(platform::ByteView body, const VaultSecret& credential) {
    const json reply = ValueFree::object(body);
    const ValueFree::Rows rows = ValueFree::rows(reply, "results");
    ValueFree::Projection result =
        ValueFree::list(rows, credential, "id", "name", "organizations", "names");
    // Set after list() so that this value is the one left under the count key. With 25 rows in the
    // reply and a stated count of 40, rows.size() is 25 and the reported total is 40; counting the
    // rows alone would understate the account.
    result[std::string(ValueFree::countKey)] = ValueFree::statedTotal(reply, "count", rows.size());
    return result;
}

CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "posthog";
    made.name = "PostHog";
    made.shortName = "PH";
    made.summary =
        "Identify the PostHog Cloud US/EU organization a personal API key reaches and "
        "list its organizations.";
    made.category = CatalogCategoryID::observe;
    made.serviceType = "Data and analytics";
    made.authModes = {"Personal API key"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved key", "PostHog billing", "Organization inventory");
    made.implemented = Provider::posthog;
    // Neighbouring literals are joined before any + is applied, so the last step is text, host,
    // text, host, text. Looking the hosts up by the role names that routes() also uses keeps what
    // the owner reads in line with where the key is sent.
    made.connectionSteps = {
        Parts::step("In PostHog, open Settings → Personal API keys and create a key.", links::api),
        Parts::step("Grant it the organization:read scope and nothing else — PostHog scopes "
                    "personal API keys at creation.",
                    links::api),
        Parts::step("The connection goes to the region chosen above, Cloud US or Cloud EU, each "
                    "on its own host. Self-hosted PostHog instances cannot be reached through "
                    "this connection."),
        Parts::step("Copy the key and paste it here. It is stored in this computer's keychain and sent "
                    "only to the host of the chosen region, " +
                    ProviderAPIHosts::adapter("posthog-us") + " for Cloud US or " +
                    ProviderAPIHosts::adapter("posthog-eu") + " for Cloud EU."),
    };
    made.providerCallout =
        "Choose the region when you connect: Cloud US or Cloud EU, PostHog's two documented "
        "hosts. Pick the one the key was issued for; a key issued for the other region is "
        "refused, never silently redirected.";
    // A promise to the owner about what is read. It holds because the manifest maps a single
    // operation, the organization list; an added operation that reads more has to change this text
    // too.
    made.minimumPermission =
        "A personal API key with the organization:read scope. Quorvane reads no event, person, "
        "insight, dashboard, feature flag, survey or session recording.";
    made.operationDetails = {Parts::read(
        Operation::posthogListOrganizations, "List organizations", "Organizations",
        "Lists up to 25 organization IDs and names and the account's own total. No event, person "
        "or analytics data is read.")};
    made.rateLimitNote =
        "PostHog rate-limits most authenticated endpoints; its API overview gives 240 requests a "
        "minute and 1200 an hour for the analytics endpoints. It does not document the status "
        "code, so a 429 is mapped the standard way and never retried automatically.";
    made.tokenLifetimeNote =
        "A personal API key has no documented expiry and is shown once at creation. It is "
        "revoked from the same Personal API keys page; its scopes are fixed when it is made.";
    // The ids us and eu are also the keys of regionRoutes in manifest(). An id offered here
    // without a partner there would be a choice with no route behind it. Cloud US comes first to
    // match the default.
    made.regions = {
        {"us", "Cloud US", ProviderAPIHosts::adapter("posthog-us"), catalogURL(links::api)},
        {"eu", "Cloud EU", ProviderAPIHosts::adapter("posthog-eu"), catalogURL(links::api)},
    };
    made.valueLine = "Your PostHog organizations, in the region you choose.";
    made.capabilityVerbs = {{"building.2", "List your organizations"},
                            {"mappin.and.ellipse", "Pick Cloud US or EU"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "One scope: organization:read";
    made.tokenSource = "Create a key under Settings → Personal API keys in PostHog.";
    made.tokenSourceURL = catalogURL(links::api);
    // Filled by position, not by field name. The first three values are all plain text, so
    // swapping two would still compile and put each in the wrong place. In the list of notes only
    // the commas separate entries: drop one and two notes silently become one.
    made.research = ResearchManifest{
        "PostHog API (Cloud US)",
        "The organizations a personal API key reaches",
        "GET /api/organizations/ for the principal and the inventory",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"API overview", links::api}, {"OpenAPI schema (Cloud US)", links::schemaUS}}),
        Parts::texts({
            "Read 2026-09-11. PostHog's schema declares two servers, Cloud US and Cloud EU, and "
            "no region-neutral host. Each route pins one host and the transport refuses "
            "redirects, so the host is decided by the region chosen at connect time, never by an "
            "adapter default.",
            "Read 2026-09-11. The only security scheme is a personal API key sent as HTTP "
            "bearer; the organizations list takes only the optional limit and offset and is "
            "called without a query.",
            "Read 2026-09-11. The reply is a paginated envelope (count, next, previous, results), "
            "so the projection reports PostHog's own count; an organization's customer_id, "
            "available_product_features, metadata, teams and projects are never projected.",
            "Organizations: list, create, get, update and delete; admin, being a billing and "
            "access boundary.",
            "Projects: list, create, get, update, replace and delete; production-affecting and "
            "credential-bearing, since a project carries the write-only project key that client "
            "SDKs use, so a project read or create reply must never be projected.",
            "Feature flags, cohorts, surveys, dashboards, insights and annotations: full create, "
            "read, update and delete per project; production-affecting for flags and surveys, "
            "ordinary for dashboards, insights and annotations.",
            "Persons: list, create and update per project; admin and personal-data-bearing; out "
            "of scope.",
            "Secret store: none. PostHog is a credential source (project keys, per-user personal "
            "keys), and a PostHog key's destination is the hosting provider's store.",
            "Read 2026-09-13. The documentation still names exactly the two hosts, so both are "
            "catalog regions and both hosts are exact entries of the allowed hosts; Cloud US is "
            "first and stays the default, being the region the adapter was first connected "
            "against.",
        }),
    };
    return made;
}

}  // namespace posthog

const AdapterSupport::Routes& PostHogAdapter::routes() {
    // A function-local static is built during the first call, and other threads calling at that
    // moment wait for it. It also avoids relying on the order in which globals of different source
    // files are initialized.
    static const AdapterSupport::Routes table = {
        {TableRoute::posthogListOrganizations,
         AdapterSupport::bearerGet(Provider::posthog, AdapterSupport::roleURL("posthog-us", posthog::path))},
        {TableRoute::posthogListOrganizationsEU,
         AdapterSupport::bearerGet(Provider::posthog, AdapterSupport::roleURL("posthog-eu", posthog::path))},
    };
    return table;
}

const ProviderAdapterManifest& PostHogAdapter::manifest() {
    // The verify route and the operation both name the Cloud US route, which fits the rule that a
    // connection without a region uses Cloud US. For region eu the map gives
    // posthogListOrganizationsEU, whose reply has to suit the same principal and projection
    // functions, since neither is set per region.
    static const ProviderAdapterManifest value{
        .provider = Provider::posthog,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::posthogListOrganizations,
        .principal = posthog::principal,
        .operations = {{Operation::posthogListOrganizations,
                        {TableRoute::posthogListOrganizations,
                         "PostHog organization list retrieved.", posthog::organizations}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {{"us", TableRoute::posthogListOrganizations},
                         {"eu", TableRoute::posthogListOrganizationsEU}},
    };
    return value;
}

const CatalogData::SupportEntry& PostHogAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = posthog::entry();
    return value;
}

}  // namespace quorvane
