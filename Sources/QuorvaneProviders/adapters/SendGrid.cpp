/*
 * Checks that a SendGrid key is accepted and reports the permission scopes it carries, using one
 * GET path on a global or an EU host. scopesOf() reads the reply for both uses: principal() calls
 * it to prove the reply is readable and then returns no identity, while scopes() turns the values
 * into a total and a column of names. manifest() connects these functions to the routes and gives
 * each region id its route. Region ids, provider and operation id are repeated in the catalogue
 * entry and have to match. The tables are built on first use and shared by reference.
 */
#include "QuorvaneProviders/adapters/SendGrid.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"
#include "QuorvaneProviders/routes/ProviderAPIHosts.hpp"

namespace quorvane {

namespace sendgrid {

using nlohmann::json;
using Parts = CatalogEntryParts;

// One path for both hosts, so the Global and EU routes cannot drift apart in what they ask for.
constexpr std::string_view path = "/v3/scopes";

namespace links {
constexpr std::string_view authentication =
    "https://www.twilio.com/docs/sendgrid/api-reference/how-to-use-the-sendgrid-v3-api/"
    "authentication";
constexpr std::string_view retrieveScopes =
    "https://www.twilio.com/docs/sendgrid/api-reference/api-key-permissions/"
    "retrieve-a-list-of-scopes-for-which-this-user-has-access";
// Cited in the research documents but not called: the adapter has no route for the username
// endpoint, because a restricted key may lack access to it.
constexpr std::string_view retrieveUsername =
    "https://www.twilio.com/docs/sendgrid/api-reference/users-api/retrieve-your-username";
constexpr std::string_view rateLimits =
    "https://www.twilio.com/docs/sendgrid/api-reference/how-to-use-the-sendgrid-v3-api/"
    "rate-limits";
// Backs the EU region: it is the link of that region's entry and one of the research documents.
constexpr std::string_view dataResidency =
    "https://www.twilio.com/docs/sendgrid/ui/account-and-settings/data-residency-faq";
}  // namespace links

// The scopes of a reply: an array of plain values, else no SendGrid scopes reply.
std::vector<json> scopesOf(platform::ByteView body) {
    // Two checks in order: the body has to be a JSON object, then its scopes member has to be an
    // array of plain values. An array holding an object is therefore not taken as a scope list.
    return ValueFree::scalarArray(ValueFree::object(body), "scopes");
}

// Nothing names the account, but a key verifies only when its scopes can be read.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret&) {
    (void)scopesOf(reply.body);
    // Reached only when scopesOf() has returned, so an empty principal here means the reply was
    // read and names no account. Dropping the call above would let a reply of another shape pass
    // this step.
    return {};
}

// Does not use the row reader of the other list adapters, because a scope is a bare string with no
// id and name to pair up.
ValueFree::Projection scopes(platform::ByteView body, const VaultSecret& credential) {
    const std::vector<json> values = scopesOf(body);
    // The count is the size of the whole array, taken before the column is built, while the column
    // holds at most 25 names. A key with 300 scopes gives the count 300 beside no more than 25
    // names, which shows that the list was cut. Projection values are text, hence to_string, and
    // the key is converted explicitly because a string_view does not turn into a std::string by
    // itself.
    return {{std::string(ValueFree::countKey), std::to_string(values.size())},
            {"scopes", ValueFree::identifierColumn(values, credential)}};
}

// Called by catalogEntry() on its first use. Several fields explain the same choice, that no
// account name is recorded, so a change to principal() affects the callout and the research notes
// as well.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    // Also the name of the host role for the Global region; the EU host has its own role,
    // sendgrid-eu.
    made.id = "sendgrid";
    made.name = "SendGrid";
    made.shortName = "SG";
    made.summary =
        "Confirm a SendGrid API key is accepted and list the permission scopes it actually "
        "carries.";
    made.category = CatalogCategoryID::connect;
    made.serviceType = "Messaging and collaboration";
    made.authModes = {"API key"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved key", "SendGrid billing", "Key permissions");
    // Matches the provider in manifest() and in both bearerGet calls.
    made.implemented = Provider::sendGrid;
    // The key's access is narrowed before it is copied, since its full value is shown only at
    // creation. The step about the region comes before pasting, because the region decides which
    // host the key is sent to.
    made.connectionSteps = {
        Parts::step("In SendGrid, open Settings → API Keys and create a key.",
                    links::authentication),
        Parts::step("Choose Restricted Access and grant only what the project needs — Quorvane "
                    "itself needs no permission beyond a valid key.",
                    links::authentication),
        Parts::step("This connects to the region chosen above: Global, on SendGrid's global API "
                    "host, or the EU regional subuser endpoint, on its EU API host."),
        Parts::step("Copy the key and paste it here. It is stored in this computer's keychain and sent "
                    "only to the host of the chosen region: the global host for Global, the EU "
                    "host for the EU regional subuser endpoint."),
    };
    made.providerCallout =
        "Quorvane records no account name for SendGrid: reading one needs account access a "
        "mail-send key does not have, and asking for a broader key only to print a name is the "
        "wrong trade. The region is chosen when you connect, Global (the global API host) or the "
        "EU regional subuser endpoint (the EU API host), SendGrid's two documented hosts; pick "
        "the one the key was issued for.";
    // Any key is enough because the one path used, the scopes endpoint, is open to every valid
    // key. A route to another endpoint would make this text untrue.
    made.minimumPermission =
        "Any valid SendGrid API key. GET /v3/scopes is callable by every key, so a Restricted "
        "Access key with only the permissions your project needs will connect.";
    // The wording separates the two results of scopes(): a capped list of names and the full
    // total. The cap is written here as text, so it has to be changed by hand if the column's
    // limit changes.
    made.operationDetails = {
        Parts::read(Operation::sendGridListScopes, "List key permissions", "API key permissions",
                    "Lists up to 25 of the permission scopes this API key carries, and SendGrid's "
                    "own total. No message, contact, template, statistic or account detail is "
                    "read.")};
    made.rateLimitNote =
        "SendGrid limits each endpoint and answers an exceeded limit with HTTP 429 and the "
        "X-RateLimit-Limit, X-RateLimit-Remaining and X-RateLimit-Reset headers. Quorvane never "
        "retries automatically.";
    made.tokenLifetimeNote =
        "A key has no documented expiry, and its full value is shown only at creation. Its "
        "permissions are changed, or it is deleted, under Settings → API Keys; a deleted key "
        "stops working at once.";
    // Region ids and host roles are different names: global uses the role sendgrid, and eu uses
    // sendgrid-eu. The ids have to equal the regionRoutes keys in manifest(), and the roles are
    // the ones routes() builds its URLs from. Global is first and is also the default route.
    made.regions = {
        {"global", "Global", ProviderAPIHosts::adapter("sendgrid"),
         catalogURL(links::authentication)},
        {"eu", "EU regional subuser", ProviderAPIHosts::adapter("sendgrid-eu"),
         catalogURL(links::dataResidency)},
    };
    made.valueLine = "What your SendGrid key is actually allowed to do.";
    made.capabilityVerbs = {{"list.bullet", "List the key's own scopes"},
                            {"mappin.and.ellipse", "Pick Global or EU"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Any key; scopes read is universal";
    made.tokenSource = "Create a key under Settings → API Keys in SendGrid.";
    made.tokenSourceURL = catalogURL(links::authentication);
    // Initialised by position: three texts, then how the secret can be retrieved, the documents
    // and the notes. Keep that order when editing, because exchanged texts would still compile.
    made.research = ResearchManifest{
        "Twilio SendGrid v3 API",
        "The permission scopes an API key carries",
        "GET /v3/scopes, which every valid key may call",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"Authentication", links::authentication},
                     {"Retrieve scopes", links::retrieveScopes},
                     {"Retrieve your username", links::retrieveUsername},
                     {"Rate limits", links::rateLimits},
                     {"Data residency FAQ (EU endpoint)", links::dataResidency}}),
        Parts::texts({
            "Read 2026-09-11. A bearer key on the global API host under /v3/; GET /v3/scopes takes "
            "no parameters, so it is called without a query, and answers an object whose scopes "
            "member is an array of strings.",
            "SendGrid documents a principal (GET /v3/user/username returns the user name and user "
            "id), and Quorvane does not call it: reading the account needs access a restricted "
            "mail-send key lacks, so verifying with it would force a broader key. The connection "
            "records no principal although SendGrid documents one.",
            "A scope is an opaque identifier such as mail.send; a full-access key carries "
            "hundreds, so the projection reports SendGrid's own total and at most 25 names, each "
            "held to the identifier character set and scanned for the credential.",
            "API keys can be created, listed, read, changed and deleted; admin and "
            "credential-minting, since the create reply is the only time the key value exists, "
            "and that reply must never be projected.",
            "Sender authentication (domains and links) can be created, read, changed, deleted and "
            "validated; production-affecting, since an authentication change stops mail being "
            "delivered.",
            "Subusers can be created, listed, changed and deleted; admin, since a subuser is a "
            "separate sending identity with its own keys.",
            "Marketing contacts and lists can be written, read, searched and deleted; admin and "
            "personal-data-bearing.",
            "Event webhooks can be created, read, changed and deleted; admin and "
            "credential-minting, since a webhook carries a signing key, so their replies must "
            "never be projected.",
            "Mail send creates and reads nothing but is irreversible as any message is; it "
            "belongs to the hardest approval class and is not in scope here.",
            "Secret store: none. SendGrid's key endpoint mints its own credentials, so it is a "
            "credential source, never a delivery destination.",
            "Read 2026-09-13. SendGrid's data-residency questions page documents a dedicated EU "
            "API host distinct from the global one; both are region entries and exact entries of "
            "the egress allow-list. Global is first and stays the default (the region the adapter "
            "was first built against), and the EU host is selectable only through a connection's "
            "region. The EU host serves a higher-plan EU regional subuser with an EU-provisioned "
            "address, and GET /v3/scopes lives under the same v3 base path there.",
        }),
    };
    return made;
}

}  // namespace sendgrid

const AdapterSupport::Routes& SendGridAdapter::routes() {
    // Both rows send the same bearer GET; the route id and the host role tell them apart. The key
    // goes to the host of the row that is used, so a key issued for the EU needs the EU row.
    static const AdapterSupport::Routes table = {
        {TableRoute::sendGridListScopes,
         AdapterSupport::bearerGet(Provider::sendGrid, AdapterSupport::roleURL("sendgrid", sendgrid::path))},
        {TableRoute::sendGridListScopesEU,
         AdapterSupport::bearerGet(Provider::sendGrid,
                                   AdapterSupport::roleURL("sendgrid-eu", sendgrid::path))},
    };
    return table;
}

const ProviderAdapterManifest& SendGridAdapter::manifest() {
    // The Global route is the default for verifying and for the operation, and regionRoutes
    // replaces it by region id: eu leads to sendGridListScopesEU. One replacement per region is
    // enough because both uses share the route. The principal function is set even though it
    // returns nothing, since it is what checks the reply's shape during verification.
    static const ProviderAdapterManifest value{
        .provider = Provider::sendGrid,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::sendGridListScopes,
        .principal = sendgrid::principal,
        .operations = {{Operation::sendGridListScopes,
                        {TableRoute::sendGridListScopes, "SendGrid API key permissions retrieved.",
                         sendgrid::scopes}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {{"global", TableRoute::sendGridListScopes},
                         {"eu", TableRoute::sendGridListScopesEU}},
    };
    return value;
}

const CatalogData::SupportEntry& SendGridAdapter::catalogEntry() {
    // Later calls return this same object, so callers may keep the reference for as long as the
    // program runs normally.
    static const CatalogData::SupportEntry value = sendgrid::entry();
    return value;
}

}  // namespace quorvane
