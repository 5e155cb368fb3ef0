/*
 * Reads the stores a Lemon Squeezy API key can see with a single bearer GET, and supplies the
 * catalog text that describes the connection. The manifest names that route for both the
 * verification and the list operation, so one reply shape serves principal() and stores() alike.
 * Both hand the body to storeRows() first, which flattens the nested resources and refuses a
 * malformed reply before a value is taken from it. The catalog entry takes no part in a request,
 * but its wording makes promises about what the route and the projections do, so the two have to
 * change together.
 */
#include "QuorvaneProviders/adapters/LemonSqueezy.hpp"

#include <string_view>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace lemonsqueezy {

using nlohmann::json;
using Parts = CatalogEntryParts;

namespace links {
// These constants view string literals, which live for the whole program, so the entry can use
// them at any time. gettingStarted serves a connection step, tokenSourceURL and the research list,
// so an edit here moves all three.
constexpr std::string_view gettingStarted =
    "https://docs.lemonsqueezy.com/guides/developer-guide/getting-started";
constexpr std::string_view apiReference = "https://docs.lemonsqueezy.com/api";
constexpr std::string_view requests = "https://docs.lemonsqueezy.com/api/getting-started/requests";
constexpr std::string_view responses =
    "https://docs.lemonsqueezy.com/api/getting-started/responses";
constexpr std::string_view listStores = "https://docs.lemonsqueezy.com/api/stores/list-all-stores";
constexpr std::string_view storeObject =
    "https://docs.lemonsqueezy.com/api/stores/the-store-object";
constexpr std::string_view userObject = "https://docs.lemonsqueezy.com/api/users/the-user-object";
}  // namespace links

// Sent as the value of both static headers in routes(). A string_view does not convert implicitly
// to std::string, hence the explicit conversions there.
constexpr std::string_view mediaType = "application/vnd.api+json";

// Names the account only when the reply leaves no doubt which store is meant. A malformed body
// never gets as far as the count, because storeRows() throws first.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    const auto [rows, envelope] = LemonSqueezyAdapter::storeRows(reply.body);
    // Zero rows and several rows both give an empty principal, not an error: with stores 7 and 9
    // in the reply, picking either one would be arbitrary. Exactly one row is also what makes
    // rows.front() valid below.
    if (rows.size() != 1) {
        return {};
    }
    return {AdapterSupport::requiredIdentifier(rows.front(), "id", credential),
            AdapterSupport::displayName(rows.front(), "name", credential)};
}

// Builds the list result in two stages: the IDs and names come from the flattened rows, the count
// from the envelope's paging data. A reply with good rows but no usable meta.page is refused as a
// whole, so no partial result is returned.
ValueFree::Projection stores(platform::ByteView body, const VaultSecret& credential) {
    const auto [rows, envelope] = LemonSqueezyAdapter::storeRows(body);
    ValueFree::Projection result =
        ValueFree::list(rows, credential, "id", "name", "stores", "names");
    // The second lookup runs only if the first found something, so a missing "meta" ends in the
    // same refusal as a missing "page". Both pointers lead into envelope, which has to stay alive
    // until the total has been read.
    const json* meta = ValueFree::find(envelope, "meta");
    const json* page = meta != nullptr ? ValueFree::find(*meta, "page") : nullptr;
    if (page == nullptr || !page->is_object()) {
        throw QuorvaneError::providerResultInvalid();
    }
    // Written after list() so that the stated total is what stands under the count key. With 40
    // stores and 10 rows in the reply, statedTotal() is given the field holding 40 and the row
    // count 10.
    result[std::string(ValueFree::countKey)] = ValueFree::statedTotal(*page, "total", rows.size());
    return result;
}

// Assembles the descriptive entry field by field from literals; no request is made and no
// credential is involved. catalogEntry() calls it once and keeps the result.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "lemon-squeezy";
    made.name = "Lemon Squeezy";
    made.shortName = "LS";
    made.summary =
        "Confirm a Lemon Squeezy API key is accepted and list the store IDs and names it can "
        "see.";
    made.category = CatalogCategoryID::monetize;
    made.serviceType = "Payments and billing";
    made.authModes = {"API key"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved key", "Lemon Squeezy billing", "Store inventory");
    made.implemented = Provider::lemonSqueezy;
    made.connectionSteps = {
        Parts::step("In the Lemon Squeezy dashboard, open Settings then API and create a new API "
                    "key. Give it a name you will recognise later; the name cannot be changed "
                    "afterwards.",
                    links::gettingStarted),
        Parts::step("Create it in the mode this project uses. A Test-mode key reaches test-mode "
                    "data on the same address as a live key, and nothing in the reply says which "
                    "mode is in use.",
                    links::apiReference),
        Parts::step("Copy the key (it is shown once) and paste it here. It is stored in this computer's "
                    "keychain and sent only to Lemon Squeezy's API host, in the Authorization "
                    "header, never in a URL.",
                    links::requests),
    };
    made.providerCallout =
        "Two things cannot be told. A key is made in Live or Test mode, both use the same API "
        "host and the store list shows no sign of the mode, so label the connection with the "
        "mode: a test-mode key is stored, sent and answered with test-mode stores. And a key "
        "carries no scopes at all (no narrower key exists), so the permission line describes "
        "what is read rather than what was asked for.";
    // The promise that only IDs and names are read rests on storeRows(), which copies just those
    // two values. Copying another attribute there would make this text untrue.
    made.minimumPermission =
        "A Lemon Squeezy API key. Lemon Squeezy documents no scopes, roles or per-resource "
        "permissions, so a key that can do this read can do everything the API exposes; what is "
        "bounded is the use: one GET of the store list, reading store IDs and names only. No "
        "order, customer, subscription, licence key, discount, file, webhook, revenue figure, "
        "sales count, user name or e-mail address is read.";
    // Uses the same Operation value as the manifest's operations table, which is what pairs this
    // description with the stores() projection. The 25 is plain text and is not computed from a
    // constant, so it has to be kept in step by hand.
    made.operationDetails = {Parts::read(
        Operation::lemonSqueezyListStores, "List stores", "Stores",
        "Lists up to 25 store IDs and names. The count is Lemon Squeezy's own meta.page.total, "
        "documented on every list endpoint, so it is the whole collection rather than the page. "
        "Revenue, sales counts, domain, URL and avatar are on the same row and none is read.")};
    // The manifest leaves statusOverrides empty, and "the standard way" depends on that. An
    // override for 429 would call for new wording here.
    made.rateLimitNote =
        "Lemon Squeezy documents a limit of 300 API calls a minute and answers 429 Too Many "
        "Requests. A 429 is mapped the standard way and never retried; the rate-limit headers "
        "describe this computer's traffic rather than the account and are not read.";
    made.tokenLifetimeNote =
        "Generated keys are valid for a year, so the connection has an expiry although the API "
        "states none. The value is shown once; rotating means creating a new key on the "
        "dashboard's API settings page, moving callers to it and removing the old one there.";
    made.valueLine = "Your Lemon Squeezy stores, without the dashboard.";
    made.capabilityVerbs = {{"storefront", "List your stores"},
                            {"checkmark.seal", "Confirm a key is live"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "API key; no scopes exist";
    made.tokenSource = "Create an API key under Settings → API in the Lemon Squeezy dashboard.";
    made.tokenSourceURL = catalogURL(links::gettingStarted);
    // The members are filled by position, not by name. Several neighbours are plain strings, so
    // swapping two of them would still compile and only show up as misplaced text.
    made.research = ResearchManifest{
        "Lemon Squeezy API v1",
        "The stores an API key can see",
        "GET /v1/stores for both the acceptance check and the binding inventory",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"API reference", links::apiReference},
                     {"Requests", links::requests},
                     {"Responses", links::responses},
                     {"List all stores", links::listStores},
                     {"The store object", links::storeObject},
                     {"The user object", links::userObject},
                     {"Getting started with the API", links::gettingStarted}}),
        Parts::texts({
            "Read 2026-09-12. The documentation host refuses plain automated fetches and was read "
            "in a browser.",
            "Read 2026-09-12. The credential goes as Authorization Bearer on the exact API host, "
            "HTTPS only; one documented host, so the entry has no regions.",
            "Read 2026-09-12. The two static headers (Accept and Content-Type, both the JSON:API "
            "media type) are Lemon Squeezy's requirement for every request, so both are compiled "
            "literals on the route.",
            "Read 2026-09-12. The store list is called without a query (page size and number are "
            "optional); the envelope is meta.page (currentPage, from, lastPage, perPage, to, "
            "total), jsonapi, links and data; meta.page.total is documented on every list, so "
            "the count is the collection rather than the page.",
            "Read 2026-09-12. The current-user route is documented but not compiled: its reply "
            "carries the user's e-mail address, which the projection rules drop outright, and the "
            "store list supplies a principal without it.",
            "Read 2026-09-12. A store row carries revenue and sales figures, domain, URL, avatar, "
            "plan, country and currency beside its name; the projection builds each row from the "
            "resource id and attributes.name alone, so none of the rest is in the object it "
            "reads.",
            "Read 2026-09-12. Test mode is not a region: test-mode keys reach test-mode data on "
            "the same host and nothing in this read says which mode a key belongs to, so the "
            "owner labels the connection.",
            "Read 2026-09-12. Failures are conventional HTTP statuses (the documented example is "
            "a 401 with an errors array beside it), so the standard table applies, with no "
            "override and no in-body failure to map.",
            "Stores: list and read only, made and closed in the dashboard; only the list is "
            "compiled; ordinary.",
            "Products, variants and prices: reads only, ordinary; not compiled.",
            "Orders, subscriptions, subscription invoices and customers: billing reads and "
            "production-affecting subscription writes (they change what a customer is charged); "
            "orders carry personal data; none compiled, all off-limits for an inventory.",
            "Licence keys and activations: admin and credential-bearing (a secret a customer "
            "holds); none compiled, none may be read into an inventory.",
            "Checkouts, discounts, files and webhooks: checkout and discount writes are "
            "production-affecting; the webhook object carries a signing secret, a second "
            "credential on a read reply; none compiled.",
            "Secret store: none; the credential-like things Lemon Squeezy holds (its API keys, "
            "webhook signing secrets, the licence keys it issues) are all credential sources "
            "whose destination is elsewhere.",
            "Quorvane reads no order, customer, subscription, subscription invoice, licence key "
            "or instance, discount, checkout, file, webhook, product, variant, price, revenue "
            "figure, sales count, user name or e-mail address; the one compiled route is the "
            "whole of its outgoing traffic.",
        }),
    };
    return made;
}

}  // namespace lemonsqueezy

// A function-local static is initialised on the first call, and concurrent first callers wait for
// that one initialisation. It also means manifest() can call this during its own initialisation
// without depending on the order in which source files are set up.
const AdapterSupport::Routes& LemonSqueezyAdapter::routes() {
    static const AdapterSupport::Routes table = {
        {TableRoute::lemonSqueezyListStores,
         AdapterSupport::bearerGet(
             Provider::lemonSqueezy, AdapterSupport::roleURL("lemon-squeezy", "/v1/stores"),
             // Lemon Squeezy requires both on every request, a GET without a body included.
             {{"Accept", std::string(lemonsqueezy::mediaType)}, {"Content-Type", std::string(lemonsqueezy::mediaType)}})},
    };
    return table;
}

// Verification and the list operation share one route, so a key is accepted by the same request
// that later fills the inventory. Designated initialisers must follow the order in which the
// struct declares its members, so a new field cannot be put just anywhere.
const ProviderAdapterManifest& LemonSqueezyAdapter::manifest() {
    static const ProviderAdapterManifest value{
        .provider = Provider::lemonSqueezy,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::lemonSqueezyListStores,
        .principal = lemonsqueezy::principal,
        .operations = {{Operation::lemonSqueezyListStores,
                        {TableRoute::lemonSqueezyListStores, "Lemon Squeezy store list retrieved.",
                         lemonsqueezy::stores}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

// The reference stays valid until the program ends its statics. If entry() throws, the static
// counts as uninitialised and the next call builds it again.
const CatalogData::SupportEntry& LemonSqueezyAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = lemonsqueezy::entry();
    return value;
}

// Callers look values up by a single key per row, while a reply keeps the name one level deeper
// than the id. A resource {"id": "7", "attributes": {"name": "Acme", "url": "x"}} therefore
// becomes {"id": "7", "name": "Acme"}.
std::pair<ValueFree::Rows, nlohmann::json> LemonSqueezyAdapter::storeRows(platform::ByteView body) {
    // Not const, so the return can move the decoded tree out; a const object would be copied
    // instead.
    nlohmann::json envelope = ValueFree::object(body);
    const ValueFree::Rows resources = ValueFree::rows(envelope, "data");
    ValueFree::Rows rows;
    rows.reserve(resources.size());
    for (const nlohmann::json& resource : resources) {
        // One resource without an attributes object rejects the whole reply. Skipping it would
        // leave fewer rows than resources, and principal() could then mistake a two-store reply
        // for a single store.
        const nlohmann::json* attributes = ValueFree::find(resource, "attributes");
        if (attributes == nullptr || !attributes->is_object()) {
            throw QuorvaneError::providerResultInvalid();
        }
        nlohmann::json row = nlohmann::json::object();
        // An absent id or name leaves the key out of the row and is not an error here; the
        // callers' helpers decide what a missing value means. The values are copied, so a row does
        // not depend on the resource it came from.
        if (const nlohmann::json* id = ValueFree::find(resource, "id")) {
            row["id"] = *id;
        }
        if (const nlohmann::json* name = ValueFree::find(*attributes, "name")) {
            row["name"] = *name;
        }
        rows.push_back(std::move(row));
    }
    // The envelope travels with the rows because stores() still needs its meta.page; principal()
    // ignores it.
    return {std::move(rows), std::move(envelope)};
}

}  // namespace quorvane
