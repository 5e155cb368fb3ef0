/*
 * Defines the Netlify adapter as three objects kept in function-local statics: a table of two
 * bearer GET routes, a manifest that binds verification and the site listing to those routes, and
 * a catalog entry that describes the connection in prose. The user reply goes through principal(),
 * which picks out the account's id and full name; the site reply goes through sites(), which
 * projects ids and names. manifest() calls routes() while it is being built, so either may be
 * called first. The catalog entry meets the manifest only through the Provider and Operation
 * enumerators, so its wording has to follow the routes by hand.
 */
#include "QuorvaneProviders/adapters/Netlify.hpp"

#include <string_view>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace netlify {

using nlohmann::json;
using Parts = CatalogEntryParts;

namespace links {
// The views point at string literals, which live as long as the program, so a view handed to the
// catalog entry cannot dangle. This page and the next two are cited only as research sources.
constexpr std::string_view apiBasics = "https://docs.netlify.com/api/get-started/";
constexpr std::string_view openAPI = "https://open-api.netlify.com/";
constexpr std::string_view environmentVariables =
    "https://docs.netlify.com/environment-variables/overview/";
// Used twice in entry(), for the first connection step and for tokenSourceURL, so a moved page is
// corrected in one place.
constexpr std::string_view tokens = "https://app.netlify.com/user/applications";
// Linked from the step that names the token and sets its expiration, and not listed among the
// research sources.
constexpr std::string_view cliGettingStarted = "https://docs.netlify.com/cli/get-started/";
}  // namespace links

// Handles the verification reply. The body has to be one JSON object:
// {"id":"u1","full_name":"Sample"} gives a principal with identifier u1 and display name Sample.
// The result is filled by position, identifier first, so the two calls must keep their order.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    const json user = ValueFree::object(reply.body);
    return {AdapterSupport::requiredIdentifier(user, "id", credential),
            AdapterSupport::displayName(user, "full_name", credential)};
}

// The site list arrives as a bare top-level array, so the body goes to array() and not through a
// lookup under a key. From [{"id":"s1","name":"blog"}] the projection takes s1 and blog. The first
// two strings are the row fields and the last two label the result; all four are literals, so the
// compiler would not notice a swapped pair.
ValueFree::Projection sites(platform::ByteView body, const VaultSecret& credential) {
    return ValueFree::list(ValueFree::array(body), credential, "id", "name", "sites", "names");
}

// Fills the entry from constants alone, with no input and no request, so repeated calls give the
// same content. catalogEntry() keeps one result for its callers.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "netlify";
    made.name = "Netlify";
    made.shortName = "NF";
    made.summary = "Identify the Netlify account behind a token and list its site IDs and names.";
    made.category = CatalogCategoryID::deploy;
    made.serviceType = "Deployment and hosting";
    made.authModes = {"Personal access token"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved token", "Netlify billing", "Site inventory");
    // The same enumerator appears in both routes and in the manifest, which is what links this
    // description to the adapter.
    made.implemented = Provider::netlify;
    // The copying step has to stay after the generating step, because the token is shown only
    // once. It passes no link, as the address is an optional second argument of step().
    made.connectionSteps = {
        Parts::step("In Netlify, open User settings → Applications → Personal access tokens and "
                    "choose New access token.",
                    links::tokens),
        Parts::step("Name the token, set an expiration, and generate it.",
                    links::cliGettingStarted),
        Parts::step("Copy the token before leaving the page — Netlify does not show it again — "
                    "and paste it here."),
    };
    made.providerCallout =
        "Netlify personal access tokens are account-wide; there is no narrower scope for reads. "
        "Give the token an expiration and revoke it from the same page when you are done.";
    made.minimumPermission =
        "A personal access token that can read the account and its sites. No deploy, no "
        "environment-variable and no DNS permission is used.";
    // This operation is also the key in the manifest's operations, so the two must change
    // together. The figure 25 is prose: neither sites() nor the route passes a limit, so a
    // different cap would have to be carried over here by hand.
    made.operationDetails = {Parts::read(
        Operation::netlifyListSites, "List sites", "Sites",
        "Lists up to 25 site IDs and names. Environment variables live on a different endpoint "
        "and are never read; deploys, forms, submissions and DNS are never touched.")};
    made.rateLimitNote =
        "Netlify allows up to 500 requests a minute for most requests, and reports "
        "X-RateLimit-Limit, X-RateLimit-Remaining and X-RateLimit-Reset on each response.";
    made.tokenLifetimeNote =
        "A personal access token is shown once at creation. Expiration is chosen then; revoke it "
        "from User settings → Applications.";
    made.valueLine = "Your Netlify sites, without opening Netlify.";
    made.capabilityVerbs = {{"globe", "List your sites"},
                            {"person.crop.circle", "See the account behind it"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Account and site read; no deploy";
    made.tokenSource =
        "Create a personal access token under User settings → Applications in Netlify.";
    made.tokenSourceURL = catalogURL(links::tokens);
    // The members are filled by position. Within the notes, adjacent literals join into one string
    // and only a comma ends a note: leaving out a comma between two notes would merge them without
    // a compile error, and leaving out a trailing space would run two words together.
    made.research = ResearchManifest{
        "Netlify API v1",
        "The authenticated account and its sites",
        "GET /api/v1/user for the principal, GET /api/v1/sites for the binding inventory",
        SecretValueRetrievability::mixed,
        Parts::docs({{"API basics", links::apiBasics},
                     {"OpenAPI reference", links::openAPI},
                     {"Environment variables", links::environmentVariables}}),
        Parts::texts({
            "Read 2026-09-11. A bearer personal access token on the API host under /api/v1; both "
            "routes take only optional query parameters, so both are called without a query.",
            "A site object in a list response carries no build settings and no environment "
            "variables (Netlify documents that the site list does not support them), so a site "
            "read cannot leak a configured value.",
            "Personal access tokens are account-wide with no read-only scope, which is why the "
            "connection panel asks for an expiration and names the revocation page.",
            "Sites can be created, listed, read, changed and deleted; production-affecting; "
            "create is not idempotent (a repeated create makes a second site) and delete is "
            "terminal.",
            "Secret store: account and site environment variables per deploy context "
            "(production, deploy-preview, branch-deploy, dev and a named branch), with create "
            "(optionally narrowed to one site), a list of names and metadata, a read of one, an "
            "update of all or one context, and a delete of a variable or of one context value.",
            "Values are returned after write, through the UI, the command-line tool and the API, "
            "with an export. Netlify's secret marking keeps a variable out of untrusted deploys "
            "but does not hide it from an authorised token; the update by key is idempotent; any "
            "read of a value must be treated as a reveal with its own approval, never as a "
            "metadata read.",
            "DNS zones can be created, listed, read, changed and deleted; production-affecting; "
            "deleting a zone breaks live name resolution.",
            "DNS records can be created, listed, read and deleted but not updated; "
            "production-affecting; a change is a delete then a create and therefore not "
            "idempotent.",
            "Deploys can be created, listed, read, changed and deleted; production-affecting; "
            "Netlify limits deploys to 3 a minute and 100 a day, and a repeated create ships a "
            "second deploy.",
            "Build hooks can be created, read, changed and deleted per site; "
            "production-affecting and secret-bearing, since a build hook address is itself a "
            "deploy trigger.",
            "Webhooks per site; admin, since a webhook is standing configuration that outlives "
            "the work that created it.",
            "Snippets per site; production-affecting, since a snippet injects script into every "
            "page of a live site.",
            "Deploy keys can be created, read and deleted but not updated; admin and "
            "credential-minting.",
            "Forms and submissions are read-only in practice apart from deletes; "
            "production-affecting for the deletes; submissions carry end users' personal data "
            "and must never be projected.",
        }),
    };
    return made;
}

}  // namespace netlify

// Both routes share the netlify role and differ only in their path. The language guarantees a
// single initialisation even if several threads make the first call together; if building the
// table throws, the next call tries again.
const AdapterSupport::Routes& NetlifyAdapter::routes() {
    static const AdapterSupport::Routes table = {
        {TableRoute::netlifyUser,
         AdapterSupport::bearerGet(Provider::netlify,
                                   AdapterSupport::roleURL("netlify", "/api/v1/user"))},
        {TableRoute::netlifyListSites,
         AdapterSupport::bearerGet(Provider::netlify,
                                   AdapterSupport::roleURL("netlify", "/api/v1/sites"))},
    };
    return table;
}

// Verification pairs netlifyUser with principal(), and the listing pairs netlifyListSites with
// sites(); both route names are keys of the table from routes(). Designated initialisers must
// follow the order in which the struct declares its members, so a new field cannot be slotted in
// just anywhere.
const ProviderAdapterManifest& NetlifyAdapter::manifest() {
    static const ProviderAdapterManifest value{
        .provider = Provider::netlify,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::netlifyUser,
        .principal = netlify::principal,
        .operations = {{Operation::netlifyListSites,
                        {TableRoute::netlifyListSites, "Netlify site list retrieved.", netlify::sites}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

// The reference stays valid until static objects are destroyed at program exit, so a caller can
// hold it without copying the long texts.
const CatalogData::SupportEntry& NetlifyAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = netlify::entry();
    return value;
}

}  // namespace quorvane
