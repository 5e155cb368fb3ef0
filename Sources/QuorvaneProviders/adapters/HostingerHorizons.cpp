/*
 * Lists the Horizons websites of a Hostinger account with one bearer GET, which doubles as the
 * check that the token is accepted. The manifest points both uses at the same route and gives the
 * operation's reply to websites(), which keeps the id, status and domain of a row.
 * websiteStatuses() supplies the fixed words a status is matched against, so the projection and
 * any other caller share one list. The catalogue card is plain data that no request depends on,
 * but its text describes this route and projection and has to follow them.
 */
#include "QuorvaneProviders/adapters/HostingerHorizons.hpp"

#include <string_view>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace hostingerhorizons {

using Parts = CatalogEntryParts;

namespace links {
// Attached to the second and third connection steps as well as to the research documents.
constexpr std::string_view apiReference = "https://developers.hostinger.com/";
constexpr std::string_view errors = "https://developers.hostinger.com/#description/errors";
// Explains the API page in hPanel, so the first step and tokenSourceURL use it: it is the help
// text for making a token, not the page that makes one.
constexpr std::string_view accountSecurity =
    "https://support.hostinger.com/en/articles/10840865-what-is-hostinger-api";
// Shares its name with the websites() function below. The nested links namespace keeps them apart,
// so the constant has to be written as links::websites and the manifest's
// hostingerhorizons::websites means the function.
constexpr std::string_view websites =
    "https://developers.hostinger.com/#tag/horizons-websites/GET/api/horizons/v1/websites";
constexpr std::string_view openAPI = "https://developers.hostinger.com/openapi/openapi.json";
}  // namespace links

// Turns the reply into up to three parallel columns. A row with website_id "w1", status "active"
// and a domain gives w1 under websites, active under statuses and the domain under domains. The
// description, creation date and editor link are not named, so they stay out of the result.
ValueFree::Projection websites(platform::ByteView body, const VaultSecret& credential) {
    // Hostinger answers with a bare array, so the rows are the body itself. The Google adapters
    // look under a member name instead, and doing that here would find no such member.
    const ValueFree::Rows rows = ValueFree::array(body);
    // The nullopt and the empty string say that a row has no label. Status goes through a closed
    // word list because it is one of a few known values, while a domain can be any text and is
    // therefore treated as an identifier, with the credential passed along. A domain is null until
    // a site is published, so the domains column can hold less than the ids do.
    return ValueFree::list(rows, credential, "website_id", std::nullopt, "websites", "",
                           {ValueFree::RowColumn::status(
                                "statuses", "status", HostingerHorizonsAdapter::websiteStatuses()),
                            ValueFree::RowColumn::identifier("domains", "domain", credential)});
}

// Builds the card once for catalogEntry(). Much of its text warns about the reach of the token,
// which no setting in this adapter can narrow; what the adapter does limit is the number of
// routes, and adding one to routes() would make several of these sentences untrue.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "hostinger-horizons";
    made.name = "Hostinger Horizons";
    made.shortName = "HH";
    made.summary =
        "Confirm a Hostinger API token is accepted and list the Horizons website IDs, statuses "
        "and domains.";
    made.category = CatalogCategoryID::build;
    made.serviceType = "App builder and vibe-coding platform";
    made.authModes = {"API token"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved token", "Hostinger billing", "Website inventory");
    made.implemented = Provider::hostingerHorizons;
    // The expiry step comes before the copy step because the expiry is chosen while the token is
    // being created, and the value is shown once. A user who copies first and reads on later would
    // have to generate another token to get a bound.
    made.connectionSteps = {
        Parts::step("In hPanel, open the API page and click Generate new token. Name it for this "
                    "computer so you can tell it apart later.",
                    links::accountSecurity),
        Parts::step("Set an expiry on the token. Hostinger lets a token expire, and a token that "
                    "expires is the narrowest thing Hostinger offers — it has no scopes.",
                    links::apiReference),
        Parts::step("Copy the token — Hostinger shows it only once — and paste it here. It is "
                    "stored in this computer's keychain and sent only to Hostinger's developer API "
                    "host, in the Authorization header, never in an address.",
                    links::apiReference),
    };
    made.providerCallout =
        "One token covers the whole Hostinger account, not just Horizons: tokens inherit the "
        "permissions of the user who created them and have no scopes, so a token that can list "
        "your websites could also reach hosting, VPS, domains, DNS, e-mail and billing if "
        "something else sent it there. Quorvane sends it to exactly one route. Set an expiry when "
        "you create it, and where the account owns production infrastructure consider a separate "
        "Hostinger user for this connection instead of the owner's own token.";
    // States a limit of the provider and a limit of the adapter side by side. The first cannot be
    // improved from here; the second holds as long as routes() has its single entry and websites()
    // reads no further fields.
    made.minimumPermission =
        "A token created on Hostinger's API page, ideally with an expiry. Hostinger documents no "
        "scopes, so no narrower credential exists and this entry does not pretend one does; the "
        "expiry is the only bound Hostinger offers. What Quorvane does with it is bounded instead: "
        "one route that returns each website's ID, status and published domain. No website "
        "content, file, deployment, VPS, domain registration, DNS record, mailbox, invoice or "
        "payment method is read, and nothing on this connection can create, edit, publish, clone "
        "or delete a website.";
    // The four statuses in this text repeat websiteStatuses(), and the fields said to be left
    // unread are those that websites() does not name. Change either function and this description
    // has to follow. The Operation must equal the key used in manifest().
    made.operationDetails = {Parts::read(
        Operation::hostingerHorizonsListWebsites, "List Horizons websites", "Websites",
        "Lists up to 25 website IDs, each with its status (active, suspended, deleting or "
        "deleted) and its published domain when it has one. Hostinger returns the whole list in "
        "one unpaginated reply, so the count is the whole collection. The description, creation "
        "date and editor link on the same row are not read.")};
    // The check and the list are the same request, so both draw on one allowance. With 90 a
    // minute, two checks and three lists leave 85 for every other program using that token.
    made.rateLimitNote =
        "Hostinger documents 90 requests a minute per user token, shared by every machine using "
        "the token, with a custom limit on some accounts. An exceeded limit is answered with 429 "
        "Too Many Requests and a Retry-After header, and repeated excess can block the IP address "
        "for a while. Quorvane stops the operation and reports the 429; nothing retries "
        "automatically.";
    // Rotation ends with deleting the old token because deletion takes effect at once: done first,
    // it would leave the connection without a working token until the new one is pasted.
    made.tokenLifetimeNote =
        "A token can be set to expire; the expiry is chosen when it is created on the API page. "
        "The value is shown once while the token's name stays visible. Revoking is deleting it on "
        "the same page and takes effect immediately; to rotate, generate a new token, paste it "
        "here and delete the old one.";
    made.valueLine = "Your Horizons sites, without hPanel.";
    made.capabilityVerbs = {{"globe", "List your Horizons sites"},
                            {"checkmark.seal", "Confirm a token is live"},
                            {"link", "Bind one to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Account API token, set an expiry";
    made.tokenSource = "Generate a token on the API page in Hostinger's hPanel.";
    made.tokenSourceURL = catalogURL(links::accountSecurity);
    // Filled by position, with three plain texts in front that the compiler cannot tell apart: the
    // API, what is reached, and the request. The value oneTime goes with a token that Hostinger
    // shows once and never again, so the stored copy may be the only one.
    made.research = ResearchManifest{
        "Hostinger API, Horizons v1",
        "The Hostinger Horizons websites the token's user owns",
        "GET /api/horizons/v1/websites for both the acceptance check and the binding inventory",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"API Reference", links::apiReference},
                     {"Errors", links::errors},
                     {"Security & Access", links::accountSecurity},
                     {"Horizons: Websites", links::websites},
                     {"OpenAPI description", links::openAPI}}),
        Parts::texts({
            "Read 2026-09-13. An earlier survey deferred this card because Hostinger documented "
            "only a hosting API and no app-builder surface; Hostinger now documents Horizons under "
            "/api/horizons/v1/ and the compiled route is such a route, so card and API match. The "
            "transport was not widened.",
            "The source was Hostinger's own OpenAPI document and the reference generated from it: "
            "the rendered documentation lists only create and get under Horizons, while the "
            "API description carries all six operations, the website list among them.",
            "One documented server, every path prefixed with /api/, the product and a version: one "
            "exact host with no region and no tenant, so the entry has no regions. The only "
            "security scheme is an HTTP bearer token.",
            "The website list declares no parameters and is documented as returned whole in one "
            "unpaginated reply, so the call has no query and the reported count is the whole "
            "collection.",
            "The reply is a bare array of website resources; website_id, status, created_at and "
            "website_url are required, description and domain nullable. Projected are website_id "
            "as the identifier, status through Hostinger's four-value enumeration and domain as a "
            "per-row identifier column; description (free text), created_at and website_url (an "
            "editor link) are not. Both columns are built only for rows whose id survives, so a "
            "refused id takes its status and domain with it.",
            "There are no scopes; the expiry is the only bound, which is why the connection steps "
            "ask for one and the callout says the token reaches the whole account. The narrowing "
            "is Quorvane's: one route, the only Horizons route that reads nothing but metadata.",
            "Failures are HTTP statuses with a JSON body of message and correlation id, never a "
            "200. The route documents 200, 401 and 500 and the API-wide table adds 400, 404, 409, "
            "422 and 429, each meaning what the standard mapping already gives, so there is no "
            "override and no in-body failure.",
            "A token is created on the API page, shown once, and revoked by deleting it there, "
            "effective immediately.",
            "Websites: list (compiled) and read one (which returns an editor link, not a "
            "resource); the writes are create from a prompt, edit by message, publish and clone. "
            "Publish and edit are production-affecting, clone ordinary; none is compiled, and each "
            "needs a website id the list supplies.",
            "The hosting API's website list covers several site kinds and is paginated; it would "
            "be a wider read on a different product, so the Horizons route is compiled instead.",
            "VPS, domains, DNS, e-mail, WordPress, e-commerce and billing: seven further product "
            "groups with full create, read, update and delete routes, all reachable by the same "
            "token; admin and production-affecting; none compiled, and the callout says the token "
            "can reach them.",
            "No general-purpose name/value secret store exists, so Hostinger is not a delivery "
            "destination. The credential-shaped things its API touches (database user password "
            "changes, FTP credentials, SSH keys, a separate mail API's own tokens) are credential "
            "sources whose destinations lie elsewhere; none compiled.",
            "Quorvane reads no website content, file, deployment, build, VPS, virtual machine, "
            "domain registration, DNS record, mailbox, message, WordPress site, order, invoice, "
            "payment method, or account holder's name or address; the one route is the whole "
            "egress surface.",
        }),
    };
    return made;
}

}  // namespace hostingerhorizons

// The path is the complete request: the list takes no parameters, so there is no query to build
// and no page to ask for. The token goes out as a bearer header, and the Accept header asks for
// JSON, the format websites() has to parse.
const AdapterSupport::Routes& HostingerHorizonsAdapter::routes() {
    static const AdapterSupport::Routes table = {
        {TableRoute::hostingerHorizonsListWebsites,
         AdapterSupport::bearerGet(
             Provider::hostingerHorizons,
             AdapterSupport::roleURL("hostinger", "/api/horizons/v1/websites"),
             {{"Accept", "application/json"}})},
    };
    return table;
}

// With no overrides, a 401 or 429 gets the standard meaning, which suits an API that reports
// failures as HTTP statuses and not inside a 200. The region table is empty because one host
// serves all accounts. The operation's three parts are its route, the message for success and the
// projection for the reply.
const ProviderAdapterManifest& HostingerHorizonsAdapter::manifest() {
    static const ProviderAdapterManifest value{
        .provider = Provider::hostingerHorizons,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::hostingerHorizonsListWebsites,
        // No Hostinger route names the token's owner: an accepted listing is the proof.
        .principal = AdapterSupport::noPrincipal(),
        .operations = {{Operation::hostingerHorizonsListWebsites,
                        {TableRoute::hostingerHorizonsListWebsites,
                         "Hostinger Horizons website list retrieved.", hostingerhorizons::websites}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

// The card is assembled on the first call and lives until the process ends, so the returned
// reference stays valid for callers that keep it.
const CatalogData::SupportEntry& HostingerHorizonsAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = hostingerhorizons::entry();
    return value;
}

// These are the words that the statuses column admits, spelled in lower case as Hostinger sends
// them. The list is closed: a status Hostinger adds later has to be added here, and in the
// operation's description, before it counts as known. It lives on the adapter and not in the
// namespace above, so code outside this adapter can reach it through the class.
const ValueFree::Words& HostingerHorizonsAdapter::websiteStatuses() {
    static const ValueFree::Words words = {"active", "suspended", "deleting", "deleted"};
    return words;
}

}  // namespace quorvane
