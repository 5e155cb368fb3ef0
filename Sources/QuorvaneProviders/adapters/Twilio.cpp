/*
 * Turns one Twilio account-list call into an identity, a reduced account inventory and the text of
 * a catalog entry. The manifest ties these together: its single route serves both verification and
 * the list operation, so `principal` and `accounts` read the same kind of reply, one looking for
 * the self-owning row and the other projecting the rows. The routes, manifest, entry and status
 * words are function-local statics, built on first call and then shared by reference. Callers need
 * no set-up order, because the manifest asks for the routes itself while it is being built.
 */
#include "QuorvaneProviders/adapters/Twilio.hpp"

#include <string_view>

#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace twilio {

using nlohmann::json;
using Parts = CatalogEntryParts;

namespace links {
// The views refer to string literals, which last as long as the program, so they stay valid
// wherever they are passed.
constexpr std::string_view accountResource = "https://www.twilio.com/docs/iam/api/account";
constexpr std::string_view makingRequests = "https://www.twilio.com/docs/usage/requests-to-twilio";
}  // namespace links

// The owner of the listed accounts, when exactly one row owns itself; a list with no such
// row, or several, names nobody rather than a guess.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    // With an API key, the user name sent is the key's SID and not an account's, so the account is
    // found in the reply and not taken from the stored identifier. Rows with sid A, owner A and
    // sid B, owner A give one owner, A; a list holding only B gives none.
    const ValueFree::Rows owners =
        TwilioAdapter::ownerRows(AdapterSupport::rowsUnder(reply.body, "accounts"));
    // Also guards the `front()` below, which is undefined on an empty container. An empty
    // principal is an ordinary result here: nothing is thrown, and `accounts` can still project
    // the list.
    if (owners.size() != 1) {
        return {};
    }
    const json& owner = owners.front();
    // The SID is known to be present and text, since `ownerRows` passes no other row. The friendly
    // name has had no such test, so reading it is left to `displayName`.
    return {ValueFree::identifier(ValueFree::find(owner, "sid"), ValueFree::maximumIdentifierBytes,
                                  credential),
            AdapterSupport::displayName(owner, "friendly_name", credential)};
}

// Every row, owner and subaccounts alike.
ValueFree::Projection accounts(platform::ByteView body, const VaultSecret& credential) {
    const ValueFree::Rows rows = AdapterSupport::rowsUnder(body, "accounts");
    // The members to read from a row come first, then the names for the projected side. All four
    // are text, so a swap would compile and read or label the wrong member.
    return ValueFree::list(
        rows, credential, "sid", "friendly_name", "accounts", "names",
        {ValueFree::RowColumn::status("statuses", "status", TwilioAdapter::statuses())});
}

// Builds a fresh entry on each call; `catalogEntry` keeps one. The wording describes what the
// route and projection do, so a new operation or projected column needs its text changed here too.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "twilio";
    made.name = "Twilio";
    made.shortName = "TW";
    // Neighbouring literals are joined with nothing between them, so a piece that continues on the
    // next line must end in its own space. The long texts below depend on the same rule.
    made.summary =
        "Identify the Twilio account behind a SID and token and list its account and subaccount "
        "IDs.";
    made.category = CatalogCategoryID::connect;
    made.serviceType = "Messaging and collaboration";
    // Two ways to sign in, one path through the code: both are an identifier with a secret, so
    // they fill the same two fields and use the same route.
    made.authModes = {"Account SID and Auth Token", "Main API Key SID and Secret"};
    made.capabilities =
        Parts::adapterTracks("Replace both fields", "Twilio billing", "Account inventory");
    made.implemented = Provider::twilio;
    // The order carries meaning: the second step's "same panel" is the one opened in the first,
    // and the third step's "both" means the two values copied before it.
    made.connectionSteps = {
        Parts::step("In the Twilio Console, open Account Info and copy the Account SID, the "
                    "account identifier that begins with AC.",
                    links::makingRequests),
        Parts::step("Copy the Auth Token from the same panel, or create a main API key and use "
                    "its SID (it begins with SK) and its secret instead.",
                    links::makingRequests),
        Parts::step("Paste both here. They are stored together as one protected item in this "
                    "computer's keychain and sent only to Twilio's API host, joined as HTTP basic "
                    "authentication."),
    };
    made.providerCallout =
        "Both values are needed, and they must belong together. Twilio joins them as basic "
        "authentication, so a SID from one account with a token from another fails as a rejected "
        "credential, not as a mismatch.";
    made.minimumPermission =
        "The Account SID and Auth Token, or a main API key. Twilio documents standard and "
        "restricted API keys as reaching every resource except the Accounts and Keys endpoints, "
        "and Accounts is the one endpoint this connection reads, so it needs a broader credential "
        "than your application does. Keep the two as different credentials.";
    // Uses the operation value that keys the manifest's entry, so text and behaviour meet there.
    // The figure 25 is prose that nothing in this function computes.
    made.operationDetails = {Parts::read(
        Operation::twilioListAccounts, "List accounts", "Accounts",
        "Lists up to 25 account and subaccount SIDs, friendly names and statuses. No message, "
        "call, recording, phone number or billing record is read, and the auth token Twilio "
        "returns on every account row is never projected.")};
    made.rateLimitNote =
        "Twilio applies per-resource concurrency and request limits and answers an exceeded "
        "limit with HTTP 429, which Quorvane surfaces without retrying.";
    made.tokenLifetimeNote =
        "An Auth Token does not expire. It is rotated in the Console, which invalidates the "
        "previous one, so replace both saved fields here right after rotating. An API key secret "
        "is shown once at creation, and the key is deleted to revoke it.";
    made.valueLine = "Your Twilio account and its subaccounts.";
    made.capabilityVerbs = {{"phone", "List account and subaccounts"},
                            {"person.crop.circle", "See the account behind it"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Account SID with Auth Token";
    made.tokenSource =
        "Copy the Account SID and Auth Token from Account Info in the Twilio Console.";
    made.tokenSourceURL = catalogURL(links::makingRequests);
    // Belongs with the route, which needs an identifier field for the user name and a secret field
    // for the password. The account SID may sit in that identifier field, which the
    // stored-credential check does not search for, so a reply naming the account is not refused on
    // that ground.
    made.custodyKind = CompositeCredentialKind::identifierAndSecret;
    // Filled by position. The first three values are all text, so exchanging two of them would
    // still compile.
    made.research = ResearchManifest{
        "Twilio API (2010-04-01)",
        "The account a credential belongs to, and its subaccounts",
        "GET /2010-04-01/Accounts.json for the principal and the inventory",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"Account resource", links::accountResource},
                     {"Make requests to the Twilio APIs", links::makingRequests}}),
        Parts::texts({
            "Read 2026-09-11. Twilio authenticates with HTTP basic, the Account SID as user name "
            "and the Auth Token as password, or an API key SID and its secret: the composite "
            "credential kind with an identifier field and a secret field, joined inside a zeroed "
            "buffer.",
            "The documented Account resource includes the auth token, so reading the account list "
            "with the account's own credentials returns the credential. The projection never "
            "names that member and the credential scan of every returned value is the backstop; "
            "the credential-echo fixture of the self-checks is the documented reply. A "
            "cross-provider inventory must not walk into this disclosure.",
            "GET /2010-04-01/Accounts.json takes only optional filters and paging parameters "
            "(friendly name, status, page size, page, page token), so it is called without a "
            "query; every other account read puts the SID in the path, which the route table "
            "cannot express.",
            "Twilio documents that the owner account SID of a parent account is its own SID, "
            "which is how the identity rule picks the owning account deterministically instead of "
            "assuming the page has one row. Status is active, suspended or closed; type is Trial "
            "or Full.",
            "Standard and restricted API keys reach every resource except the Accounts and Keys "
            "endpoints, so this connection needs the Account SID and Auth Token or a main API key, "
            "and the entry says so.",
            "Subaccounts can be created, listed, read and changed (a new friendly name, or "
            "suspension); there is no delete: an account is closed by setting its status, and "
            "closing is irreversible. Admin and credential-minting, since creating a subaccount "
            "returns its auth token.",
            "API keys can be created, listed, read, changed and deleted; admin and "
            "credential-minting; the create reply is the only time the secret exists.",
            "Phone numbers can be bought (which spends money), listed, changed and released; "
            "billing and production-affecting; releasing a number cannot be undone and breaks "
            "inbound traffic.",
            "Messages and calls can be sent and dialled (irreversible and billable), read back "
            "including the message body, updated (a call) and redacted (a message record); "
            "production-affecting and personal-data-bearing; reading message bodies is never in "
            "scope.",
            "Messaging services and their webhooks can be created, read, changed and deleted on "
            "the messaging API; production-affecting, since a webhook change reroutes live "
            "traffic.",
            "Secret store: none. The key endpoint mints Twilio's own credentials and a subaccount "
            "create returns an auth token, so Twilio is a credential source, never a delivery "
            "destination; a Twilio credential's runtime home is the hosting provider's store.",
        }),
    };
    return made;
}

}  // namespace twilio

const AdapterSupport::Routes& TwilioAdapter::routes() {
    // The path has no tenant part and the credential is stored, not exchanged, so sending this
    // route needs no connection context. Spec members not named here keep their defaults.
    static const AdapterSupport::Routes table = {
        {TableRoute::twilioListAccounts,
         ProviderRouteSpec{
             .provider = Provider::twilio,
             .url = AdapterSupport::roleURL("twilio", "/2010-04-01/Accounts.json"),
             // The identifier field as the user name, the secret field as the password.
             .credentialHeader = ProviderCredentialHeader::basicComposite(),
             .credentialSource = CredentialSource::storedField(CompositeCredentialField::secret),
         }},
    };
    return table;
}

const ProviderAdapterManifest& TwilioAdapter::manifest() {
    // Calling `routes()` in the initializer builds that table first if it does not exist yet, and
    // C++ makes other threads wait until the value is complete. The verification route and the
    // operation's route must both have a spec, because a send without one is refused.
    static const ProviderAdapterManifest value{
        .provider = Provider::twilio,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::twilioListAccounts,
        .principal = twilio::principal,
        .operations = {{Operation::twilioListAccounts,
                        {TableRoute::twilioListAccounts, "Twilio account list retrieved.",
                         twilio::accounts}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

const CatalogData::SupportEntry& TwilioAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = twilio::entry();
    return value;
}

const ValueFree::Words& TwilioAdapter::statuses() {
    static const ValueFree::Words words = {"active", "suspended", "closed"};
    return words;
}

ValueFree::Rows TwilioAdapter::ownerRows(const ValueFree::Rows& rows) {
    ValueFree::Rows owners;
    for (const nlohmann::json& row : rows) {
        const nlohmann::json* sid = ValueFree::find(row, "sid");
        const nlohmann::json* owner = ValueFree::find(row, "owner_account_sid");
        // The null tests come first because the later ones dereference the pointers. The text
        // tests matter because two JSON nulls compare equal: without them, a row with both members
        // null would count as its own owner.
        if (sid != nullptr && owner != nullptr && sid->is_string() && owner->is_string() &&
            *sid == *owner) {
            owners.push_back(row);
        }
    }
    return owners;
}

}  // namespace quorvane
