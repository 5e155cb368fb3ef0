/*
 * Reads the Stripe balance with a saved key, reduces the reply to a few facts that hold no
 * amounts, and describes the service for the catalogue. Control starts at the manifest, which
 * names one route both to verify a key and to run the one operation, and names the function that
 * turns that route's body into a projection. The manifest is initialised from the route table, so
 * that table is built first. The catalogue entry takes no part in a request, so its claims about
 * permissions and output must be kept in step with the route and the projection by hand.
 */
#include "QuorvaneProviders/adapters/Stripe.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace stripe {

using nlohmann::json;
using Parts = CatalogEntryParts;

// The longest currency code a bucket may name.
constexpr std::size_t currencyBytes = 8;

namespace links {
// Used by the first connection step and again as the token source, so a change here moves both.
constexpr std::string_view dashboardAPIKeys = "https://dashboard.stripe.com/apikeys";
constexpr std::string_view authentication = "https://docs.stripe.com/api/authentication";
constexpr std::string_view apiKeys = "https://docs.stripe.com/keys";
constexpr std::string_view restrictedKeys = "https://docs.stripe.com/keys/restricted-api-keys";
constexpr std::string_view retrieveBalance = "https://docs.stripe.com/api/balance/balance_retrieve";
constexpr std::string_view rateLimits = "https://docs.stripe.com/rate-limits";
}  // namespace links

// Pools the currencies of both bucket lists but counts the lists separately, and builds each
// output pair by name, so a field Stripe adds to its reply does not reach the projection by
// itself.
ValueFree::Projection balance(platform::ByteView body, const VaultSecret& credential) {
    const json reply = ValueFree::object(body);
    const json* object = ValueFree::find(reply, "object");
    // The pointer is tested before it is read, since find gives null when there is nothing to
    // point at. A value of another JSON type compares unequal to the string, so it is refused too,
    // and a reply of another kind is not mistaken for a balance with no buckets.
    if (object == nullptr || *object != "balance") {
        throw QuorvaneError::providerResultInvalid();
    }
    const ValueFree::Rows available = ValueFree::rows(reply, "available");
    const ValueFree::Rows pending = ValueFree::rows(reply, "pending");

    std::vector<std::string> currencies;
    // The list holds pointers because an initializer list of Rows values would copy both.
    // Available comes first, so its currencies lead the result.
    for (const ValueFree::Rows* buckets : {&available, &pending}) {
        for (const json& bucket : *buckets) {
            // When no acceptable code comes back the bucket is skipped here, yet it still counts
            // in the totals at the end.
            std::optional<std::string> currency = ValueFree::identifier(
                ValueFree::find(bucket, "currency"), currencyBytes, credential);
            // Keeps the first sight of a code and drops repeats. With available usd, eur and
            // pending usd, gbp the list becomes usd, eur, gbp.
            if (currency &&
                std::find(currencies.begin(), currencies.end(), *currency) == currencies.end()) {
                currencies.push_back(std::move(*currency));
            }
        }
    }
    // Cut after repeats are gone, so a repeat never uses up a place. Over the limit the codes
    // found first stay, which puts currencies of available buckets ahead of those seen only in
    // pending ones.
    if (currencies.size() > ValueFree::maximumProjectedItems) {
        currencies.resize(ValueFree::maximumProjectedItems);
    }
    std::string joined;
    for (const std::string& currency : currencies) {
        // The separator goes in front of each code but the first, so the text does not end with
        // one. With no codes at all the result is an empty string.
        joined += (joined.empty() ? "" : std::string(ValueFree::listSeparator)) + currency;
    }
    // The last two values count buckets, not currencies: two available and two pending rows, all
    // in usd, give "2" and "2" while usd is listed once.
    return {{"livemode", ValueFree::boolean(ValueFree::find(reply, "livemode"))},
            {"currencies", joined},
            {"available_buckets", std::to_string(available.size())},
            {"pending_buckets", std::to_string(pending.size())}};
}

// Fills the record field by field and returns it by value; catalogEntry() keeps the one copy. The
// Supabase adapter also defines an entry() with external linkage, so the enclosing namespace is
// what stops the two clashing at link time.
CatalogData::SupportEntry entry() {
    using enum CapabilityStatus;
    CatalogData::SupportEntry made;
    made.id = "stripe";
    made.name = "Stripe";
    made.shortName = "ST";
    made.summary =
        "Confirm whether a saved Stripe key is live or sandbox, and which settlement currencies "
        "exist.";
    made.category = CatalogCategoryID::monetize;
    made.serviceType = "Payments and billing";
    made.authModes = {"Restricted API key"};
    // Here available is a CapabilityStatus value brought in by the using enum line, unrelated to
    // the rows of that name in balance(). It marks only the third track, the one the manifest's
    // operation backs.
    made.capabilities =
        Parts::tracks({guided, "Local custody"}, {guided, "Replace the saved key"},
                      {available, "Key mode and currencies"}, {external, "Stripe Workbench logs"});
    made.implemented = Provider::stripe;
    // The order is the order of work: the permissions are set before the key exists, and the key
    // must be copied while Stripe still shows it.
    made.connectionSteps = {
        Parts::step("On the Stripe Dashboard's API keys page, choose Create restricted key.",
                    links::dashboardAPIKeys),
        Parts::step(
            "Start from zero permissions and grant Balance: Read only. Every other resource "
            "stays None.",
            links::restrictedKeys),
        Parts::step("Complete the two-factor check, then copy the key — Stripe shows a key you "
                    "create only once."),
        Parts::step("Paste it here. It is stored in this computer's keychain and sent only to Stripe's "
                    "API host."),
    };
    made.providerCallout =
        "Use a restricted key (it begins rk_live_ or rk_test_), never a secret key (sk_live_ or "
        "sk_test_). Stripe's own guidance is to prefer restricted keys, especially when a key is "
        "given to an agent.";
    // Has to cover what the route table calls. GET /v1/balance needs Balance: Read alone; a
    // further route would change this text, the second connection step and accessChip together.
    made.minimumPermission =
        "Balance: Read on a restricted key. No Customers, Payment Intents, Charges, Payouts, "
        "Products or Webhook permission is used, and nothing Quorvane does can move money.";
    // Puts the output of balance() into words, so a pair added there must be checked against the
    // promise of no amounts, customers or payouts. The Operation must be the one the manifest
    // registers.
    made.operationDetails = {Parts::read(
        Operation::stripeRetrieveBalance, "Check key mode and currencies", "Balance",
        "Reports whether the key is live or sandbox, which settlement currencies the account has, "
        "and how many balance buckets exist. It reports no amount, no customer, no payment and no "
        "payout.",
        CatalogTrustClass::billing)};
    // Wording for the reader; nothing here slows requests down. A 429 lies outside 200 to 299, so
    // the table-driven adapter raises it as an error.
    made.rateLimitNote =
        "Stripe's global limit is 100 requests a second in live mode, with lower sandbox limits "
        "and extra per-endpoint limits; exceeding it returns 429.";
    made.tokenLifetimeNote =
        "A restricted key you create is shown once and cannot be revealed again. Rotating in the "
        "Dashboard keeps the old key working for up to 7 days; Expire key revokes it "
        "immediately.";
    made.valueLine = "Whether a Stripe key is live, and its currencies.";
    made.capabilityVerbs = {{"creditcard", "Check live or sandbox"},
                            {"dollarsign.circle", "List settlement currencies"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Restricted key, Balance: Read only";
    made.tokenSource = "Create a restricted key on the Stripe Dashboard's API keys page.";
    made.tokenSourceURL = catalogURL(links::dashboardAPIKeys);
    // Filled by position, and the first three values are all strings, so swapping two would still
    // compile. Adjacent literals join without a gap, which is why continued pieces end in a space,
    // and a lost comma would merge two notes into one.
    made.research = ResearchManifest{
        "Stripe API",
        "The balance of the account the key authenticates",
        "GET /v1/balance with a restricted key holding Balance: Read",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"Authentication", links::authentication},
                     {"API keys", links::apiKeys},
                     {"Restricted API keys", links::restrictedKeys},
                     {"Retrieve balance", links::retrieveBalance},
                     {"Rate limits", links::rateLimits}}),
        Parts::texts({
            "Read 2026-09-11. Stripe authenticates with HTTP Basic and documents Authorization "
            "Bearer as the alternative; the Bearer form is used.",
            "Scope correction: the account route first planned exists only with an id (Connect) "
            "or for connected accounts, and the id-free account read is not in the current "
            "documentation, so the balance read, which is based on the authenticating key, ships "
            "instead.",
            "The projection reports no money: live mode, the settlement currency codes and the "
            "bucket counts, which is what stops a sandbox key being bound to a production "
            "environment.",
            "The balance object carries no account identifier, so no principal is recorded.",
            "Restricted keys carry a live or test marker in their prefix and per-resource Read, "
            "Write or None (write implies read); a key created by the owner can never be revealed "
            "again, which is why local custody matters here.",
            "Products and prices: create, list and read, update, and delete for a product only; a "
            "price cannot be deleted but is deactivated, which must never be presented as a "
            "delete; trust class production-affecting and billing.",
            "Customers: create, list and read, update, delete; production-affecting and personal "
            "data; deleting one detaches its payment methods.",
            "Subscriptions and invoices: create, read, update, cancel, and delete of unfinalised "
            "invoices; production-affecting and money-moving (finalising or paying an invoice "
            "charges a customer).",
            "Payment intents and charges with confirm, capture and cancel: production-affecting "
            "and money-moving; never to be exposed without a distinct approval class.",
            "Webhook endpoints: admin and secret-bearing (the create reply is the only place the "
            "signing secret is shown).",
            "API keys: no API route creates, lists or revokes a key (Dashboard only, with "
            "two-factor verification), so no minting route exists and rotation stays a guided "
            "human step.",
            "Idempotency: updates are POSTs to the object's path; every create or update accepts "
            "an Idempotency-Key header of up to 255 characters that replays the first response "
            "(a 500 included); every mutation must send one, and nothing sensitive may go into "
            "it.",
            "Secret store: none; Stripe tells users to keep keys in their hosting platform's "
            "secret store; the only secret Stripe holds is a webhook endpoint's signing secret, "
            "returned once; Stripe is a credential source whose delivery destination is the "
            "host's environment store.",
        }),
    };
    return made;
}

}  // namespace stripe

// Gives the route a GET that carries the key as a bearer token. Only a role name and a path are
// written here, not the host.
const AdapterSupport::Routes& StripeAdapter::routes() {
    static const AdapterSupport::Routes table = {
        {TableRoute::stripeRetrieveBalance,
         AdapterSupport::bearerGet(Provider::stripe,
                                   AdapterSupport::roleURL("stripe", "/v1/balance"))},
    };
    return table;
}

// Calling routes() inside the initialiser builds that table first, whichever accessor the program
// reaches first. The designated initialisers must follow the order in which
// ProviderAdapterManifest declares its fields, or the code does not compile.
const ProviderAdapterManifest& StripeAdapter::manifest() {
    // Verification and the operation share a route, so a key without the balance permission
    // already fails when it is verified.
    static const ProviderAdapterManifest value{
        .provider = Provider::stripe,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::stripeRetrieveBalance,
        // The balance names no account; the verification proves only that the key works.
        .principal = AdapterSupport::noPrincipal(),
        .operations = {{Operation::stripeRetrieveBalance,
                        {TableRoute::stripeRetrieveBalance,
                         "Stripe key mode and settlement currencies retrieved.", stripe::balance}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

const CatalogData::SupportEntry& StripeAdapter::catalogEntry() {
    // If entry() throws, the static stays uninitialised and the next call tries again.
    static const CatalogData::SupportEntry value = stripe::entry();
    return value;
}

}  // namespace quorvane
