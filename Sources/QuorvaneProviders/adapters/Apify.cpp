/*
 * Describes one provider through a route table, a manifest and a catalog entry, each built on
 * first use and then shared. Two bearer GETs are used: the account route verifies the token and
 * feeds `principal`, and the Actor route feeds `actors`. Both replies wrap their content in a
 * "data" object, so both readers go through `dataEnvelope` before they look at any member. Only
 * chosen members are copied out of a reply, which matters most for the account route because it
 * returns private fields beside the id and username.
 */
#include "QuorvaneProviders/adapters/Apify.hpp"

#include <string_view>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace apify {

using nlohmann::json;
using Parts = CatalogEntryParts;

namespace links {
// These addresses serve the connection steps, the token source and the research list below, so one
// edit here changes each place that cites the page.
constexpr std::string_view apiV2 = "https://docs.apify.com/api/v2";
constexpr std::string_view gettingStarted = "https://docs.apify.com/api/v2/getting-started";
constexpr std::string_view privateUserData = "https://docs.apify.com/api/v2/users-me-get";
constexpr std::string_view listActors = "https://docs.apify.com/api/v2/acts-get";
constexpr std::string_view apiIntegration = "https://docs.apify.com/platform/integrations/api";
constexpr std::string_view actorEnvironmentVariables =
    "https://docs.apify.com/platform/actors/development/programming-interface/"
    "environment-variables";
constexpr std::string_view listEnvironmentVariables =
    "https://docs.apify.com/api/v2/act-version-env-vars-get";
}  // namespace links

// The success envelope: the object under "data".
json dataEnvelope(platform::ByteView body) {
    // There are two points of refusal: the body must be an object, and it must hold an object
    // under "data". A body such as {"error": {...}} fails at the second, so an error reply is
    // never read as an empty account or an empty list.
    return AdapterSupport::objectUnder(ValueFree::object(body), "data");
}

// Runs on the reply of the verify route, so an exception from here fails the verification rather
// than leaving an unnamed connection.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    // This local holds the whole account object, including members that must not leave this
    // function. Add a member to the result only through a value-free reader, and never pass
    // `account` itself on.
    const json account = dataEnvelope(reply.body);
    // The two members are treated differently on purpose. Without a usable "id" the reply is
    // refused, while a missing "username" only leaves the label empty. For example, {"data":
    // {"id": "u1"}} gives id "u1" and no label, and {"data": {"username": "ann"}} is refused.
    return {AdapterSupport::requiredIdentifier(account, "id", credential),
            AdapterSupport::displayName(account, "username", credential)};
}

// Turns one page of the Actor list into columns: ids, names and owners taken from the rows, plus a
// count taken from the envelope around them.
ValueFree::Projection actors(platform::ByteView body, const VaultSecret& credential) {
    const json page = dataEnvelope(body);
    const ValueFree::Rows items = ValueFree::rows(page, "items");
    // The owner column is needed because the route is called without the "my" filter, so Actors of
    // other accounts that this one has used appear in the list too. The owner comes from each
    // row's own "username", not from the connected account.
    ValueFree::Projection result =
        ValueFree::list(items, credential, "id", "name", "actors", "names",
                        {ValueFree::RowColumn::identifier("owners", "username", credential)});
    // Set after `list` so that the provider's total is what stands under the count key in the end.
    // With 25 rows in `items` and a "total" of 140, the result reports 140 rather than 25. The row
    // count is handed over beside it, and the key is converted because the projection is indexed
    // by `std::string`.
    result[std::string(ValueFree::countKey)] = ValueFree::statedTotal(page, "total", items.size());
    return result;
}

// Assembles the catalog entry by value for the static in `catalogEntry`. Several texts promise
// what is not read or stored; they hold only as long as `principal`, `actors` and the two route
// rows stay as narrow as they are.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "apify";
    made.name = "Apify";
    made.shortName = "AP";
    made.summary =
        "Identify the Apify account behind a token and list the Actor IDs, names and owners it "
        "can see.";
    made.category = CatalogCategoryID::connect;
    made.serviceType = "Automation and data extraction";
    made.authModes = {"API token"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved token", "Apify billing", "Actor inventory");
    made.implemented = Provider::apify;
    // The second step prepares the user for a refusal: a token with limited permissions may be
    // turned down by either route, and the status alone does not say which permission is lacking.
    made.connectionSteps = {
        Parts::step("In Apify Console, open Settings and then the API & Integrations page, where "
                    "your API token is shown.",
                    links::apiIntegration),
        Parts::step("An Apify token can access all account data unless \"Limit token permissions\" "
                    "is switched on. Apify does not publish which permission each endpoint needs, "
                    "so a scoped token that is refused here needs account-level read; otherwise "
                    "use an unscoped token.",
                    links::apiIntegration),
        Parts::step("Copy the token and paste it here. It is stored in this computer's keychain and "
                    "sent only to the Apify API host, in the Authorization header, never in a "
                    "URL."),
    };
    made.providerCallout =
        "Connect the token of the account or organization whose Actors the project uses. "
        "Apify's account route, called to identify the connection, returns the proxy password "
        "and e-mail address beside the username; only the account id and username are read, "
        "and the contract suite fails the build if any other field reaches a result, a "
        "principal or a receipt.";
    made.minimumPermission =
        "A token that can read its own account and list Actors. Apify names no per-endpoint "
        "permission for scoped tokens, so a refused scoped token needs account-level read, and "
        "an unscoped token always works. No run, dataset, key-value store, request queue, log, "
        "schedule, webhook or environment variable is read, and a scoped token can never create "
        "or modify an Actor.";
    // The operation must match the one in the manifest. The text explains why the total can be
    // larger than the number of ids listed, which follows from how `actors` sets its count.
    made.operationDetails = {Parts::read(
        Operation::apifyListActors, "List Actors", "Actors",
        "Lists up to 25 Actor IDs, names and owning usernames plus Apify's own total for the "
        "collection. It is called without the \"my\" filter, so it covers the Actors the account "
        "created and the ones it has run. No run, dataset, key-value store, log or environment "
        "variable is read.")};
    made.rateLimitNote =
        "Apify limits the whole API to 250,000 requests a minute and most resources to 60 a "
        "second (some endpoints 200 or 400). An exceeded limit is 429 with an error of type "
        "rate-limit-exceeded, and Apify recommends exponential backoff; Quorvane does not "
        "retry.";
    made.tokenLifetimeNote =
        "An Apify token has no documented expiry and lives until rotated or deleted on the API & "
        "Integrations page. Unlike most providers, its value can be read again there; rotating "
        "keeps the old token valid for 24 hours.";
    made.valueLine = "Your Apify Actors, listed without opening the console.";
    made.capabilityVerbs = {{"cube", "List your Actors"},
                            {"person.crop.circle", "See the account behind it"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Account read; token can be limited";
    made.tokenSource = "Copy the token from Apify Console → Settings → API & Integrations.";
    made.tokenSourceURL = catalogURL(links::apiIntegration);
    // Positional values in the field order of `ResearchManifest`. The retrievability is `yes`
    // because the console can show the token again, in line with the lifetime note above; the
    // Anthropic entry uses `oneTime`. Commas separate the notes, and literals without a comma
    // between them join into one note.
    made.research = ResearchManifest{
        "Apify API v2",
        "The account behind a token and the Actors it can see",
        "GET /v2/users/me for the principal, GET /v2/actors for the binding inventory",
        SecretValueRetrievability::yes,
        Parts::docs({{"Apify API v2", links::apiV2},
                     {"Get started with Apify API", links::gettingStarted},
                     {"Get private user data", links::privateUserData},
                     {"Get list of Actors", links::listActors},
                     {"API integration and tokens", links::apiIntegration},
                     {"Actor environment variables", links::actorEnvironmentVariables},
                     {"Get list of environment variables", links::listEnvironmentVariables}}),
        Parts::texts({
            "Base path /v2 on one API host with the bearer Authorization header; Apify also "
            "documents a token query parameter (less secure), which the table's ban on query "
            "strings rules out.",
            "The account route returns the proxy password beside e-mail, profile and plan; the "
            "principal reads id and username only, and the contract suite's credential-echo "
            "fixture uses that documented shape.",
            "All parameters of both routes are optional (my, offset, limit, desc, sortBy), so both "
            "are called query-free; without \"my\" the list is every Actor the user created or "
            "used, hence the owner column.",
            "Success is wrapped in data; on error data is replaced by an error object (type, "
            "message) carried on a 4xx or 5xx status (token-not-provided on 401, "
            "record-not-found on 404, rate-limit-exceeded on 429), so the standard status table "
            "applies.",
            "The Actor list states its own total inside the data envelope, so the count is "
            "Apify's rather than the page size.",
            "Actors: create is not idempotent and delete is terminal; production-affecting; a "
            "scoped token cannot create or modify an Actor, so every Actor write needs an "
            "unscoped token.",
            "Actor versions and builds: production-affecting (a build is what a run executes).",
            "Actor runs: starting a run consumes billed compute and acts on the outside world, so "
            "it counts as a send; production-affecting.",
            "Storages, schedules and webhooks: ordinary reads and production-affecting writes; "
            "key-value store contents are off-limits to an inventory.",
            "Secret store: Actor version environment variables (list, add, replace by name, "
            "delete), each with name, value and a secret flag; Apify documents that secret values "
            "are not returned by the API, so Apify is a delivery destination whose per-variable "
            "replace needs no read-merge-write.",
            "What is not read: runs, datasets, key-value store records, request queues, logs, "
            "schedules, webhooks and environment variables; the two routes are the whole egress "
            "surface.",
        }),
    };
    return made;
}

}  // namespace apify

const AdapterSupport::Routes& ApifyAdapter::routes() {
    // Neither row adds static headers or projects a response header, so everything known about the
    // account comes from the reply body. Both rows take their host from the same role "apify", so
    // a change of that role's host setting moves them together.
    static const AdapterSupport::Routes table = {
        {TableRoute::apifyUserMe,
         AdapterSupport::bearerGet(Provider::apify,
                                   AdapterSupport::roleURL("apify", "/v2/users/me"))},
        {TableRoute::apifyListActors,
         AdapterSupport::bearerGet(Provider::apify,
                                   AdapterSupport::roleURL("apify", "/v2/actors"))},
    };
    return table;
}

const ProviderAdapterManifest& ApifyAdapter::manifest() {
    // Verification uses the account route, not the route of the operation. A token limited to
    // reading its account can therefore verify and still be refused when Actors are listed. There
    // are no status overrides, so error statuses keep their standard meaning. `routes()` is called
    // during this initialization, so a URL fault in the route table also surfaces here.
    static const ProviderAdapterManifest value{
        .provider = Provider::apify,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::apifyUserMe,
        .principal = apify::principal,
        .operations = {{Operation::apifyListActors,
                        {TableRoute::apifyListActors, "Apify Actor list retrieved.", apify::actors}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

const CatalogData::SupportEntry& ApifyAdapter::catalogEntry() {
    // Separate from the manifest's static: showing the catalog does not build the route table, and
    // a fault in one does not stop the other.
    static const CatalogData::SupportEntry value = apify::entry();
    return value;
}

}  // namespace quorvane
