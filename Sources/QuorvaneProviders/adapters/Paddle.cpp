/*
 * Defines the Paddle adapter: two bearer GET routes, the words a product status may take, a
 * manifest and a catalog entry. Verification calls the event-type list and records no account,
 * while the one operation calls the product list and projects id, name and status through
 * products(). These two calls need different permissions, so a key can pass the first and still be
 * refused on the second. manifest() builds the route table if nothing has done so yet, and
 * products() fetches the status words when it runs, so callers need no particular order.
 */
#include "QuorvaneProviders/adapters/Paddle.hpp"

#include <string_view>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace paddle {

using Parts = CatalogEntryParts;

namespace links {
// Linked from the step about live keys and cited again in the research sources.
constexpr std::string_view authentication =
    "https://developer.paddle.com/api-reference/about/authentication";
// Has three uses in entry(): the step that creates the key, tokenSourceURL and the research
// sources.
constexpr std::string_view apiKeys = "https://developer.paddle.com/api-reference/about/api-keys";
constexpr std::string_view permissions =
    "https://developer.paddle.com/api-reference/about/permissions";
// Describes the route used for verification. This address and the two after it appear only in the
// research sources, not in the connection steps.
constexpr std::string_view listEventTypes =
    "https://developer.paddle.com/api-reference/events/list-event-types";
constexpr std::string_view listProducts =
    "https://developer.paddle.com/api-reference/products/list-products";
// Cited although the route table has no such call; it supports the research note on why
// notification settings are left alone.
constexpr std::string_view listNotificationSettings =
    "https://developer.paddle.com/api-reference/notification-settings/list-notification-settings";
}  // namespace links

// Projects the product list for the manifest's single operation. A row
// {"id":"p1","name":"Basic","status":"active"} contributes p1, Basic and active; other fields of
// the row, such as custom_data, are not named here and so are not asked for.
ValueFree::Projection products(platform::ByteView body, const VaultSecret& credential) {
    // Paddle wraps its rows in an object, so they are taken from under data and not from the top
    // level of the body. The manifest's verification looks under the same key.
    const ValueFree::Rows rows = AdapterSupport::rowsUnder(body, "data");
    // Id and name are the two fixed columns; the status is an extra one, read from the field
    // status and labelled statuses. It takes its vocabulary from PaddleAdapter::statuses(), so a
    // new status word is added there and not here.
    return ValueFree::list(
        rows, credential, "id", "name", "products", "names",
        {ValueFree::RowColumn::status("statuses", "status", PaddleAdapter::statuses())});
}

// Builds the catalog text from constants. Several passages state facts about the routes and the
// manifest further down, and nothing checks them against each other, so a change to either side
// means rereading this function.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "paddle";
    made.name = "Paddle";
    made.shortName = "PD";
    made.summary =
        "Confirm a Paddle API key is live and list the product IDs, names and statuses in its "
        "catalogue.";
    made.category = CatalogCategoryID::monetize;
    made.serviceType = "Payments and billing";
    made.authModes = {"API key"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved key", "Paddle billing", "Product inventory");
    made.implemented = Provider::paddle;
    // The step about live keys has to come before the paste step: both routes use the one paddle
    // role, and nothing in this adapter looks at the key's prefix, so the user's own check is the
    // only one described.
    made.connectionSteps = {
        Parts::step("In Paddle, open Developer tools and then Authentication, and create an API "
                    "key.",
                    links::apiKeys),
        Parts::step("Give it the product.read permission and nothing else. Paddle scopes a key by "
                    "entity, so leaving transaction, customer, subscription and adjustment "
                    "unselected keeps this connection away from revenue and customers.",
                    links::permissions),
        Parts::step("Use a live key (its prefix says so). This connection reaches Paddle's live "
                    "host only, so a sandbox key would be sent there and refused.",
                    links::authentication),
        Parts::step("Copy the key and paste it here. It is stored in this computer's keychain and sent "
                    "only to Paddle's API host, in the Authorization header, never in a URL."),
    };
    // This explanation rests on two manifest fields, verifyRoute and principal. If verification
    // moved to the product list, a key without product.read would fail at connection time, and the
    // last sentences here would no longer hold.
    made.providerCallout =
        "Only Paddle's live host is reached. A sandbox key (Paddle marks the two kinds with "
        "different prefixes) would be stored, sent to the live host and refused there, and "
        "nothing can tell them apart before it is sent, so check the prefix before pasting. "
        "Paddle documents no endpoint that names the account behind a key, so the connection "
        "records no verified principal, only that the key was accepted. Connecting proves "
        "exactly that: the check runs against the event-type list, which needs no permission, so "
        "a key without product.read connects and is then refused with Paddle's own 403 on the "
        "first product read.";
    // Follows from the route table: the event-type list needs no permission and the product list
    // needs product.read. Another route could make this text, the second connection step and
    // accessChip out of date at once.
    made.minimumPermission =
        "An API key with the product.read permission. Paddle grants permissions per entity and "
        "exactly one is asked for. Quorvane reads no transaction, customer, address, business, "
        "payment method, subscription, adjustment, price, discount, report or notification "
        "setting, and never a product's custom_data.";
    // The operation named here is the manifest's key for products(). The fields listed match the
    // three columns projected there, so a further column needs a mention in this text as well.
    made.operationDetails = {Parts::read(
        Operation::paddleListProducts, "List products", "Products",
        "Lists up to 25 product IDs, names and statuses. Paddle publishes only an optional "
        "estimated total, so the count is the page returned. No price, transaction, customer or "
        "custom_data field is read.")};
    // The manifest's empty statusOverrides is the counterpart of this statement: the adapter adds
    // no 429 rule of its own.
    made.rateLimitNote =
        "Paddle publishes no numeric rate limit on its authentication or permissions pages. A 429 "
        "is mapped the standard way (the operation stops and reports it) and never retried "
        "automatically.";
    made.tokenLifetimeNote =
        "A Paddle API key carries an expiry: its record holds RFC 3339 times of expiry and last "
        "use, and Paddle sends webhooks when a key is expiring or updated. The value is shown "
        "once at creation and afterwards only in an obfuscated form, so keep a copy or make a "
        "new key.";
    made.valueLine = "Your Paddle product catalogue, without the dashboard.";
    made.capabilityVerbs = {{"tag", "List your products"},
                            {"checkmark.seal", "Read each product's status"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "One permission: product.read";
    made.tokenSource = "Create an API key under Developer tools → Authentication in Paddle.";
    made.tokenSourceURL = catalogURL(links::apiKeys);
    // Filled by position, so the first three strings are told apart by order alone. Retrievability
    // is oneTime, in line with tokenLifetimeNote, which says the key is shown once. In the notes a
    // comma separates entries, and neighbouring literals without one become a single note.
    made.research = ResearchManifest{
        "Paddle Billing API",
        "The product catalogue an API key can read",
        "GET /event-types to confirm the key is accepted, GET /products for the binding inventory",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"Paddle authentication", links::authentication},
                     {"Manage API keys", links::apiKeys},
                     {"Permissions", links::permissions},
                     {"List event types", links::listEventTypes},
                     {"List products", links::listProducts},
                     {"List notification settings", links::listNotificationSettings}}),
        Parts::texts({
            "Read 2026-09-14. The credential goes as Authorization Bearer on the exact live host; "
            "the sandbox is a separate host with its own keys, an environment rather than a "
            "region (another account with other data), so the entry has no regions and only the "
            "live host is compiled.",
            "Read 2026-09-14. No principal endpoint exists, so the manifest records no principal "
            "rather than promoting a product name or an event type into one; the verification "
            "reply is still parsed to its documented shape, so a success from something that is "
            "not a Paddle page is refused.",
            "Read 2026-09-14. Verification is the event-type list, with no required parameter and "
            "no entity permission, so a key that can read nothing else still verifies; the "
            "product list needs product.read and a key without it gets 403, which the standard "
            "table maps.",
            "Read 2026-09-14. Every parameter of both routes is optional, so both are called "
            "without a query.",
            "Read 2026-09-14. meta.pagination carries per_page, next and has_more, with an "
            "optional estimated_total; a count that is sometimes absent and an estimate when "
            "present is worse than none, so the reported count is the page.",
            "Read 2026-09-14. A product's custom_data is a free-form merchant object that could "
            "hold anything, a credential included; it is never read, and the engine's reply scrub "
            "removes forbidden key names from every parsed reply before any projection runs.",
            "Products: list and read, create, update, archive by update; production-affecting "
            "(archiving stops a product selling); there is no delete, and an approval must say "
            "archive, which is reversible, rather than delete.",
            "Prices and discounts: list, create, read, update; billing and production-affecting (a "
            "price change takes effect on the next checkout); not compiled, not read.",
            "Transactions, subscriptions, customers, addresses, businesses and adjustments: "
            "billing at least and admin for adjustments, which move money; customers and "
            "addresses are personal data; all are off-limits for any inventory.",
            "Secret store: none; notification settings hold a destination and Paddle's own "
            "webhook signing secret, a credential source whose destination is the merchant's "
            "server, so Paddle is no delivery destination; neither notification route is "
            "compiled.",
            "Quorvane reads no price, transaction, customer, address, business, payment method, "
            "subscription, adjustment, report, simulation or notification setting; the two "
            "compiled routes are the whole of its outgoing traffic.",
        }),
    };
    return made;
}

}  // namespace paddle

// Each path is joined to the paddle role and carries no query, because the parameters of both
// calls are optional. An additional call needs its own TableRoute key here before the manifest can
// refer to it.
const AdapterSupport::Routes& PaddleAdapter::routes() {
    static const AdapterSupport::Routes table = {
        {TableRoute::paddleListEventTypes,
         AdapterSupport::bearerGet(Provider::paddle,
                                   AdapterSupport::roleURL("paddle", "/event-types"))},
        {TableRoute::paddleListProducts,
         AdapterSupport::bearerGet(Provider::paddle,
                                   AdapterSupport::roleURL("paddle", "/products"))},
    };
    return table;
}

// The set is created on the first call, which may well come from products() in the middle of a
// projection. Building it on demand avoids relying on the initialisation order of globals in
// different source files, and its static lifetime means a column that held on to it would still
// see a live object.
const ValueFree::Words& PaddleAdapter::statuses() {
    static const ValueFree::Words words = {"active", "archived"};
    return words;
}

// Joins the pieces: the event-type route verifies, the product route feeds products(), and
// routes() supplies both.
const ProviderAdapterManifest& PaddleAdapter::manifest() {
    // The principal field receives the result of calling noPrincipalAfterRows with the key data,
    // whereas products is passed uncalled as the projection itself. Field order must match the
    // struct's declaration or the initialiser does not compile.
    static const ProviderAdapterManifest value{
        .provider = Provider::paddle,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::paddleListEventTypes,
        .principal = AdapterSupport::noPrincipalAfterRows("data"),
        .operations = {{Operation::paddleListProducts,
                        {TableRoute::paddleListProducts, "Paddle product catalogue retrieved.",
                         paddle::products}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

// Runs paddle::entry() on the first call and afterwards returns the same object, so the address of
// the entry is stable for the life of the program.
const CatalogData::SupportEntry& PaddleAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = paddle::entry();
    return value;
}

}  // namespace quorvane
