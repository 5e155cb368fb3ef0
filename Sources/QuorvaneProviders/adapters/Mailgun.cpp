/*
 * Lists the sending domains a Mailgun key can reach, over one of two routes that differ only in
 * their regional host. The manifest names the US route for verification and for the list
 * operation, and its region table maps "us" and "eu" to the route of each host. A list reply goes
 * through domains(), which projects four columns and the stated total. Verification reads the same
 * "items" array but yields no principal. The catalog entry offers the two regions under the same
 * keys, so regions, host roles and routes have to be changed as a set.
 */
#include "QuorvaneProviders/adapters/Mailgun.hpp"

#include <string>
#include <string_view>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"
#include "QuorvaneProviders/routes/ProviderAPIHosts.hpp"

namespace quorvane {

namespace mailgun {

using nlohmann::json;
using Parts = CatalogEntryParts;

// Shared by both regions; basicGet() joins it to the host of the given role, so the two routes
// cannot drift apart in their path.
constexpr std::string_view path = "/v4/domains";

namespace links {
// Used by two connection steps, tokenSourceURL and the research list, so one edit reaches them
// all. getDomains is shared in the same way by both region entries.
constexpr std::string_view authentication =
    "https://documentation.mailgun.com/docs/mailgun/api-reference/authentication";
constexpr std::string_view getDomains =
    "https://documentation.mailgun.com/docs/mailgun/api-reference/openapi-final/tag/Domains/"
    "#tag/Domains/operation/get-v4-domains";
constexpr std::string_view domainsAPI =
    "https://documentation.mailgun.com/docs/mailgun/api-reference/openapi-final/tag/Domains/";
}  // namespace links

// The SMTP login, the archive address and the DNS records of a domain are never read.
ValueFree::Projection domains(platform::ByteView body, const VaultSecret& credential) {
    // Decoded once and kept for the whole function, because the rows and the total come from
    // different members of the same top-level object.
    const json reply = ValueFree::object(body);
    const ValueFree::Rows rows = ValueFree::rows(reply, "items");
    // The rows need no flattening, since id, name, state and is_disabled sit side by side in each
    // item. The last two come out under other names: "state" as "states" and "is_disabled" as
    // "disabled". A further field of an item stays out of the result unless a column is added for
    // it here.
    ValueFree::Projection result =
        ValueFree::list(rows, credential, "id", "name", "domains", "names",
                        {ValueFree::RowColumn::status("states", "state", MailgunAdapter::states()),
                         ValueFree::RowColumn::boolean("disabled", "is_disabled")});
    // Set after list() so that Mailgun's own total is what stands under the count key. For an
    // account with 120 domains, total_count says 120 even though the entry promises at most 25
    // names.
    result[std::string(ValueFree::countKey)] =
        ValueFree::statedTotal(reply, "total_count", rows.size());
    return result;
}

// Builds descriptive data only; nothing here contacts Mailgun. catalogEntry() runs it once and
// keeps the result.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "mailgun";
    made.name = "Mailgun";
    made.shortName = "MG";
    made.summary = "List the sending domain IDs, names and states a Mailgun API key can reach.";
    made.category = CatalogCategoryID::connect;
    made.serviceType = "Messaging and collaboration";
    made.authModes = {"API key (HTTP basic, username api)"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved key", "Mailgun billing", "Domain inventory");
    made.implemented = Provider::mailgun;
    // The third step has no link, unlike its neighbours that cite the authentication page, because
    // it speaks of the region chosen in the form. Its wording assumes the two entries of
    // made.regions below.
    made.connectionSteps = {
        Parts::step("In the Mailgun control panel, open API keys and copy your primary account "
                    "API key.",
                    links::authentication),
        Parts::step("Do not use a domain sending key: Mailgun restricts those to POST /messages "
                    "for one domain, so they cannot list domains.",
                    links::authentication),
        Parts::step("This connects to the region chosen above: the US region, on Mailgun's US API "
                    "host, or the EU region, on its EU API host."),
        Parts::step("Paste the key here. It is stored in this computer's keychain and sent only to the "
                    "host of the chosen region, as HTTP basic authentication with the user name "
                    "api."),
    };
    made.providerCallout =
        "Mailgun sends every key as the user api, so you never type a user name: Quorvane builds "
        "that header itself and you paste only the key. The region is chosen when you connect, "
        "the US region (the US API host) or the EU region (the EU API host), Mailgun's two "
        "documented hosts; pick the one your account is in.";
    made.minimumPermission =
        "A primary account API key. Mailgun documents its domain sending keys as restricted to "
        "POST /messages and /messages.mime for one domain, so they cannot list domains.";
    // Shares its Operation value with the manifest, which ties this text to domains(). The fields
    // it lists match the columns projected there, so adding a column means extending this
    // sentence.
    made.operationDetails = {
        Parts::read(Operation::mailgunListDomains, "List domains", "Sending domains",
                    "Lists up to 25 sending-domain IDs, names, states and disabled flags, and "
                    "Mailgun's own total. No message, event, log, SMTP credential or DNS record is "
                    "read.")};
    made.rateLimitNote =
        "Mailgun pages this endpoint at 1000 items and applies per-endpoint limits. Quorvane "
        "requests one page, reports at most 25 names and never retries a refused request.";
    made.tokenLifetimeNote =
        "A primary account key has no documented expiry. It is rotated on the control panel's "
        "API keys page, which invalidates the previous value, so replace the saved key here right "
        "after rotating it.";
    // The keys "us" and "eu" appear again in the manifest's regionRoutes, and the roles
    // "mailgun-us" and "mailgun-eu" again in routes(). These are separate literals that the
    // compiler does not compare, so a new region needs an entry in each place and a TableRoute of
    // its own.
    made.regions = {
        {"us", "US region", ProviderAPIHosts::adapter("mailgun-us"), catalogURL(links::getDomains)},
        {"eu", "EU region", ProviderAPIHosts::adapter("mailgun-eu"), catalogURL(links::getDomains)},
    };
    made.valueLine = "Your Mailgun sending domains and their states.";
    made.capabilityVerbs = {{"envelope", "List sending domains"},
                            {"mappin.and.ellipse", "Pick US or EU"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Primary account key, not domain key";
    made.tokenSource =
        "Copy the primary account API key from the Mailgun control panel's API keys page.";
    made.tokenSourceURL = catalogURL(links::authentication);
    // Filled by position: the leading members are all strings, so exchanging two of them would
    // compile without complaint.
    made.research = ResearchManifest{
        "Mailgun API (US region)",
        "The sending domains an API key can reach",
        "GET /v4/domains, which needs no parameter",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"Authentication", links::authentication},
                     {"Get domains", links::getDomains},
                     {"Domains API", links::domainsAPI}}),
        Parts::texts({
            "Read 2026-09-11. Mailgun authenticates with HTTP basic, the user name the literal api "
            "and the password the API key: one secret, so this is no composite credential. The "
            "literal and the key are joined inside a zeroed buffer and the key never becomes "
            "ordinary text on that path.",
            "Two base hosts and no region-neutral one (US and EU); the route table pins one host "
            "per route and the transport refuses redirects, so each route is bound to one region "
            "and the connection steps say so.",
            "GET /v4/domains has no required parameter, so it is called without a query, and "
            "answers an object with total_count and items. A domain's documented required fields "
            "are id, name, created_at and is_disabled; state is documented as active, unverified "
            "or disabled; the SMTP login, the archive address and the DNS records are never "
            "projected.",
            "Mailgun documents two key kinds: the primary account key, which can do everything, "
            "and domain sending keys, restricted to sending for one domain and unable to list "
            "domains.",
            "Mailgun documents no endpoint that identifies the key's account, so the connection "
            "records no principal; a domain name is not promoted into one.",
            "Domains can be created, listed, read, changed and deleted; production-affecting: "
            "deleting a sending domain stops mail and loses its DNS verification.",
            "Domain signing keys (DKIM) can be created, listed and deleted; production-affecting "
            "and signing material: a rotation changes how mail is signed, and the reply must "
            "never be projected.",
            "SMTP credentials can be created, listed, changed (a password) and deleted; admin and "
            "credential-minting, since create and update both set a password.",
            "API keys can be created, listed and deleted; admin and credential-minting; the create "
            "reply is the only time the key exists.",
            "Routes, webhooks and mailing lists can be created, read, changed and deleted; "
            "production-affecting, since a route or webhook change reroutes live mail.",
            "Message sending has no undo; production-affecting and irreversible; it belongs to "
            "the hardest approval class and is not in scope here.",
            "Secret store: none. Mailgun's key and SMTP-credential endpoints mint its own "
            "credentials, so it is a credential source, never a delivery destination.",
            "Read 2026-09-13. The reference page of GET /v4/domains still documents exactly the "
            "two base hosts, US and EU, for this route; both are region entries and exact entries "
            "of the egress allow-list. US is first and stays the default (the region the adapter "
            "was first built against), and EU is selectable only through a connection's region.",
        }),
    };
    return made;
}

// Only the host role varies between calls. In HTTP basic the user name and password are joined by
// a colon and then base64-encoded, so a key k1 is sent as the encoded form of api:k1.
ProviderRouteSpec basicGet(std::string_view hostRole) {
    // "api" as the user name and the stored key as the password, built in a zeroed buffer.
    return AdapterSupport::tokenGet(Provider::mailgun, AdapterSupport::roleURL(hostRole, path),
                                    ProviderCredentialHeader::basic("api"));
}

}  // namespace mailgun

// One route per region, since a route carries a complete URL including its host. The table is
// built on the first call, and manifest() relies on being able to trigger that from its own
// initialiser.
const AdapterSupport::Routes& MailgunAdapter::routes() {
    static const AdapterSupport::Routes table = {
        {TableRoute::mailgunListDomains, mailgun::basicGet("mailgun-us")},
        {TableRoute::mailgunListDomainsEU, mailgun::basicGet("mailgun-eu")},
    };
    return table;
}

// verifyRoute and the operation both name the US route; the EU route is reached only through
// regionRoutes. The "items" given to noPrincipalAfterRows() is the same array domains() reads, so
// a change in the reply's shape has to be followed in both places.
const ProviderAdapterManifest& MailgunAdapter::manifest() {
    static const ProviderAdapterManifest value{
        .provider = Provider::mailgun,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::mailgunListDomains,
        // Nothing names the account, but a key verifies only when its domains can be read.
        .principal = AdapterSupport::noPrincipalAfterRows("items"),
        .operations = {{Operation::mailgunListDomains,
                        {TableRoute::mailgunListDomains, "Mailgun domain list retrieved.",
                         mailgun::domains}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {{"us", TableRoute::mailgunListDomains},
                         {"eu", TableRoute::mailgunListDomainsEU}},
    };
    return value;
}

// Later calls return the same object, so callers may hold on to the reference while the program
// runs.
const CatalogData::SupportEntry& MailgunAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = mailgun::entry();
    return value;
}

// The vocabulary domains() passes to its status column. A state newly introduced by Mailgun has to
// be added here before the column can know it. "disabled" is a word for the state field and is
// separate from the is_disabled flag, which has its own column.
const ValueFree::Words& MailgunAdapter::states() {
    static const ValueFree::Words words = {"active", "unverified", "disabled"};
    return words;
}

}  // namespace quorvane
