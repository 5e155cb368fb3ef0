/*
 * Describes two DigitalOcean reads, the account and its projects, as routes, a manifest and a
 * catalogue entry. The account route verifies a token, and principal() turns its reply into an
 * identity; the project route serves the one operation, and projects() turns its reply into a
 * projection. The two functions expect differently shaped replies, so each must stay paired with
 * its own route in the manifest. The word list from environments() is shared by the projection and
 * open to other code through the adapter.
 */
#include "QuorvaneProviders/adapters/DigitalOcean.hpp"

#include <string_view>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace digitalocean {

using nlohmann::json;
using Parts = CatalogEntryParts;

namespace links {
// The first link serves the connection steps, the token source and the research list; the second
// appears in the research list alone.
constexpr std::string_view apiReference = "https://docs.digitalocean.com/reference/api/";
constexpr std::string_view openAPI =
    "https://api-engineering.nyc3.cdn.digitaloceanspaces.com/spec-ci/DigitalOcean-public.v2.yaml";
}  // namespace links

// The account fields sit one level down, as in {"account":{"uuid":"u1","name":"Ann"}}, so the
// inner object is taken out before any field is read. For that body the principal is u1 with the
// label Ann.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    const json account = AdapterSupport::objectUnder(ValueFree::object(reply.body), "account");
    // The uuid is read under the required-identifier rule because it is the identity itself, while
    // the name is only a label and goes through the display rule. Braced values are evaluated in
    // order, so the uuid is dealt with before the name.
    return {AdapterSupport::requiredIdentifier(account, "uuid", credential),
            AdapterSupport::displayName(account, "name", credential)};
}

// Builds the projection from the rows of one page, then replaces its count with the total
// DigitalOcean states for the account.
ValueFree::Projection projects(platform::ByteView body, const VaultSecret& credential) {
    // Parsed once and kept, because both the "projects" array and the "meta" object are read from
    // it.
    const json reply = ValueFree::object(body);
    const ValueFree::Rows rows = ValueFree::rows(reply, "projects");
    // Ids and names are the two standard columns. The extra one reads each row's "environment"
    // field against the fixed words of environments() and is published as "environments", so the
    // reply's wording is compared with a known list instead of being treated as free text.
    ValueFree::Projection result =
        ValueFree::list(rows, credential, "id", "name", "projects", "names",
                        {ValueFree::RowColumn::status("environments", "environment",
                                                      DigitalOceanAdapter::environments())});
    // The total is in "meta", beside the rows and not inside them.
    const json meta = AdapterSupport::objectUnder(reply, "meta");
    // Has to come after list(), whose result it writes into. With 20 projects on the page and a
    // meta total of 47, the count becomes 47, not 20. The number of rows is passed along as the
    // figure to set against the stated total.
    result[std::string(ValueFree::countKey)] = ValueFree::statedTotal(meta, "total", rows.size());
    return result;
}

// Holds only text and enum values and makes no request. The scopes account:read and project:read
// are spelled out in several of these strings and match the two routes below, so a new route that
// needs another scope means revising each of them.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "digitalocean";
    made.name = "DigitalOcean";
    made.shortName = "DO";
    made.summary =
        "Identify the DigitalOcean account behind a token and list its project IDs, names and "
        "environments.";
    made.category = CatalogCategoryID::deploy;
    made.serviceType = "Deployment and hosting";
    made.authModes = {"Personal access token"};
    made.capabilities = Parts::adapterTracks("Replace the saved token", "DigitalOcean billing",
                                             "Project inventory");
    // Ties this entry to the manifest that carries the same Provider value.
    made.implemented = Provider::digitalOcean;
    made.connectionSteps = {
        Parts::step("In the DigitalOcean control panel, open Apps & API and generate a new "
                    "personal access token.",
                    links::apiReference),
        Parts::step("Give it custom scopes and select only account:read and project:read — "
                    "DigitalOcean scopes tokens per resource and verb, so a read-only token is a "
                    "real option here.",
                    links::apiReference),
        Parts::step("Copy the token (it begins dop_v1_, and the control panel shows it once) and "
                    "paste it here. It is stored in this computer's keychain and sent only to the "
                    "DigitalOcean API host."),
    };
    made.providerCallout =
        "account:read and project:read, nothing more. DigitalOcean is the one provider in this "
        "wave where a genuinely read-only token exists, so Quorvane asks for one.";
    made.minimumPermission =
        "A personal access token with the account:read and project:read scopes. Quorvane reads "
        "no Droplet, database, Space, domain, load balancer or billing record.";
    // The three environment words are repeated here as prose; a change to environments() does not
    // reach this sentence.
    made.operationDetails = {Parts::read(
        Operation::digitalOceanListProjects, "List projects", "Projects",
        "Lists up to 25 project IDs, names and environments (Development, Staging or Production) "
        "and the account's own total. No Droplet, database, Space, domain or billing record is "
        "read.")};
    made.rateLimitNote =
        "DigitalOcean publishes a per-hour request limit and returns the ratelimit-limit, "
        "ratelimit-remaining and ratelimit-reset headers, answering an exceeded limit with 429. "
        "Nothing retries automatically.";
    made.tokenLifetimeNote =
        "A personal access token begins dop_v1_ and the control panel displays it only once. Its "
        "expiry is chosen when it is generated; revoke it in Apps & API.";
    made.valueLine = "Your DigitalOcean projects, without the control panel.";
    made.capabilityVerbs = {{"folder", "List your projects"},
                            {"person.crop.circle", "See the account behind it"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Scopes account:read and project:read";
    made.tokenSource = "Generate a personal access token under Apps & API in the control panel.";
    made.tokenSourceURL = catalogURL(links::apiReference);
    // The notes are a fixed list, so they are passed straight in through Parts::texts, unlike
    // DeepSeek's, where some are generated.
    made.research = ResearchManifest{
        "DigitalOcean API v2",
        "The authenticated account and its projects",
        "GET /v2/account for the principal, GET /v2/projects for the binding inventory",
        SecretValueRetrievability::oneTime,
        Parts::docs(
            {{"API reference", links::apiReference}, {"OpenAPI description", links::openAPI}}),
        Parts::texts({
            "One declared server and one security scheme (HTTP bearer); the account route takes "
            "no parameters and the project list only optional paging, so both are called "
            "query-free.",
            "Tokens are scoped per resource and verb, so a truly least-privilege token exists and "
            "exactly account:read and project:read are asked for, the narrowest ask of the wave.",
            "The account reply carries uuid, name, email, status, status message, email-verified "
            "flag, limits and team; the uuid is the principal and the name its label; the e-mail "
            "and the free-text status message are never projected.",
            "The project list reply has projects, links and a required meta, so DigitalOcean's "
            "own meta total is reported rather than the page length; environment is the "
            "documented enumeration Development, Staging or Production; purpose is free text and "
            "not read.",
            "Tokens carry one of three documented prefixes (dop_v1_ from the control panel, "
            "doo_v1_ for OAuth applications, dor_v1_ for refresh) and the control panel shows "
            "each once.",
            "Projects: create, read, update, delete and resource assignment; production-affecting; "
            "a project cannot be deleted while it holds resources; only the list is in the route "
            "table.",
            "Droplets: create spends money; delete is terminal; power and resize actions; billing "
            "and production-affecting; none in the route table.",
            "App Platform apps: production-affecting and secret-bearing (an app spec carries "
            "environment variables, including secret ones); none in the route table.",
            "Managed databases: billing, production-affecting and credential-minting (replies "
            "carry a connection object with a password); none in the route table.",
            "Domains and records: production-affecting (a DNS change moves live traffic); none in "
            "the route table.",
            "Spaces keys: admin and credential-minting (the secret exists only in the create "
            "reply); none in the route table.",
            "Secret store: App Platform environment variables (general or secret) are written with "
            "the whole app spec and secret values are returned encrypted, so a read gives names "
            "and types without plaintext; a future delivery must read the spec, merge one "
            "variable, write it back and treat a concurrent edit as a conflict.",
        }),
    };
    return made;
}

}  // namespace digitalocean

// Both routes use the same bearer scheme and the same host role and differ only in path. Neither
// path carries a query, so the project list arrives with DigitalOcean's default paging, which is
// why the page length cannot stand for the total.
const AdapterSupport::Routes& DigitalOceanAdapter::routes() {
    static const AdapterSupport::Routes table = {
        {TableRoute::digitalOceanAccount,
         AdapterSupport::bearerGet(Provider::digitalOcean,
                                   AdapterSupport::roleURL("digitalocean", "/v2/account"))},
        {TableRoute::digitalOceanListProjects,
         AdapterSupport::bearerGet(Provider::digitalOcean,
                                   AdapterSupport::roleURL("digitalocean", "/v2/projects"))},
    };
    return table;
}

// One static list returned by reference, so callers share the same words and none of them can
// alter it.
const ValueFree::Words& DigitalOceanAdapter::environments() {
    static const ValueFree::Words words = {"Development", "Staging", "Production"};
    return words;
}

// Verification and listing use separate routes here, because a project list does not say whose
// account it is. The routes() table is finished before this static is, and statics are destroyed
// in reverse order of completion, so the table also outlives the manifest at exit.
const ProviderAdapterManifest& DigitalOceanAdapter::manifest() {
    static const ProviderAdapterManifest value{
        .provider = Provider::digitalOcean,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::digitalOceanAccount,
        .principal = digitalocean::principal,
        .operations = {{Operation::digitalOceanListProjects,
                        {TableRoute::digitalOceanListProjects,
                         "DigitalOcean project list retrieved.", digitalocean::projects}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

// The first call runs entry(); later calls return the same object, so references to it stay valid
// until the program ends.
const CatalogData::SupportEntry& DigitalOceanAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = digitalocean::entry();
    return value;
}

}  // namespace quorvane
