/*
 * Reads the sending domains a Resend key can see through a single bearer GET, which serves both as
 * the verification call and as the one operation. manifest() ties the parts together: it takes its
 * route from routes() and names resend::domains as the function that turns a reply body into a
 * projection. catalogEntry() supplies the text and links that describe the connection and takes no
 * part in the request. The tables are function-local statics, built on the first call and handed
 * out by reference afterwards. The provider value and the operation id appear in both the
 * catalogue entry and the manifest and have to agree.
 */
#include "QuorvaneProviders/adapters/Resend.hpp"

#include <string_view>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace resend {

using nlohmann::json;
using Parts = CatalogEntryParts;

namespace links {
// Views over string literals, so they stay valid for the life of the process.
constexpr std::string_view apiIntroduction = "https://resend.com/docs/api-reference/introduction";
constexpr std::string_view listDomains =
    "https://resend.com/docs/api-reference/domains/list-domains";
constexpr std::string_view createAPIKey =
    "https://resend.com/docs/api-reference/api-keys/create-api-key";
// Used three times in entry(), for the first connection step, the token source link and the
// research documents, so a moved page is changed here alone.
constexpr std::string_view apiKeys = "https://resend.com/docs/dashboard/api-keys/introduction";
}  // namespace links

// Reached through the operations table in manifest(), so its signature has to stay the one that
// table expects.
ValueFree::Projection domains(platform::ByteView body, const VaultSecret& credential) {
    // Kept in a local because the reply is read twice: for the rows under data and for the
    // has_more flag beside them.
    const json reply = ValueFree::object(body);
    const ValueFree::Rows rows = ValueFree::rows(reply, "data");
    // Each output column is paired with a row member: id goes to domains, name to names and status
    // to statuses. A row with id d1, name n1 and status verified supplies those three values, one
    // to each column. The status column also gets the fixed word list, because a status is one of
    // a few documented words and not free text.
    ValueFree::Projection result = ValueFree::list(
        rows, credential, "id", "name", "domains", "names",
        {ValueFree::RowColumn::status("statuses", "status", ResendAdapter::domainStatuses())});
    // The flag belongs to the reply and not to a row, so the row reader cannot supply it and it is
    // added afterwards. Without it, one page of domains would look like the full list.
    result["has_more"] = ValueFree::boolean(ValueFree::find(reply, "has_more"));
    return result;
}

// Called once, by catalogEntry(), which keeps the result. The text makes promises about what the
// adapter does, so a new route or operation means rereading all of it.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "resend";
    made.name = "Resend";
    made.shortName = "RS";
    made.summary =
        "List the sending domains a Resend API key can see, with their verification status.";
    made.category = CatalogCategoryID::connect;
    made.serviceType = "Messaging and collaboration";
    made.authModes = {"API key"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved key", "Resend billing", "Domain inventory");
    // The same provider value as in manifest() and in the bearerGet call of routes().
    made.implemented = Provider::resend;
    // The order matters to the person following it: the permission level is settled before the key
    // is copied, because Resend shows the key once. The last step has no link, since it happens in
    // this product.
    made.connectionSteps = {
        Parts::step("In Resend, open API Keys and create a key.", links::apiKeys),
        Parts::step("Reading domains needs full_access; a sending_access key can only send email "
                    "and will be refused here.",
                    links::createAPIKey),
        Parts::step("Copy the key — Resend shows it once — and paste it here. It is stored in "
                    "this computer's keychain."),
    };
    made.providerCallout =
        "Resend has two permission levels and no read-only one, and full_access can also send "
        "and delete. Give this key its own name, so it can be revoked without breaking the key "
        "you send with.";
    // The promises about sending, creating and webhooks hold because routes() has one entry, a GET
    // on /domains.
    made.minimumPermission =
        "full_access, because Resend's sending_access level cannot read domains. Quorvane sends "
        "no email, creates no key and touches no webhook.";
    // Describes the operation whose behaviour is set under the same id in manifest(). The figure
    // of 25 is plain text and is not derived from the row reader, so the two are kept in step by
    // hand.
    made.operationDetails = {
        Parts::read(Operation::resendListDomains, "List domains", "Domains",
                    "Lists up to 25 sending domain IDs, names and verification statuses. No email "
                    "is sent or read, no API key is listed, and no webhook signing secret is "
                    "touched.")};
    made.rateLimitNote =
        "Resend allows 10 requests a second per team across all of that team's API keys, and "
        "answers 429 when the limit is hit.";
    made.tokenLifetimeNote =
        "An API key's value is shown once at creation and does not expire on its own; delete it "
        "from the API Keys page to revoke it.";
    made.valueLine = "Your Resend domains and their verification state.";
    made.capabilityVerbs = {{"envelope", "List sending domains"},
                            {"checkmark.seal", "Read each domain's status"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "full_access, not sending_access";
    made.tokenSource = "Create a key on the API Keys page in Resend; it is shown once.";
    made.tokenSourceURL = catalogURL(links::apiKeys);
    // Filled by position and not by name. The first three values are all text, so two of them
    // swapped would still compile.
    made.research = ResearchManifest{
        "Resend API",
        "Sending domains visible to an API key",
        "GET /domains with a full_access API key",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"API introduction", links::apiIntroduction},
                     {"List domains", links::listDomains},
                     {"Create an API key", links::createAPIKey},
                     {"API keys dashboard", links::apiKeys}}),
        Parts::texts({
            "Read 2026-09-11. A bearer API key on the API host. Resend requires a User-Agent "
            "header and answers a request without one with 403, so the route sends a fixed "
            "literal one.",
            "Resend documents no endpoint that identifies the account behind a key, so no "
            "principal is recorded; the API key list was rejected as the verify call because it "
            "names the account's other credentials.",
            "A domain object carries no secret; the only secret-bearing surface is the webhook "
            "signing secret, which this adapter never calls.",
            "There are only full_access and sending_access levels and no read-only one, so the "
            "panel says plainly that the key it asks for can also send.",
            "Domains can be created, listed, read, changed, deleted, verified and claimed; "
            "production-affecting: deleting a verified domain stops all sending from it, and "
            "verify is safe to repeat.",
            "API keys can be created, listed, changed and deleted; admin and credential-minting, "
            "since the create reply is the only time the key exists.",
            "E-mails can be sent, listed, read, changed, cancelled and sent in batches; "
            "production-affecting and irreversible (a sent e-mail cannot be unsent, and a repeated "
            "send sends twice). Resend's idempotency support must be used before any of this is "
            "built.",
            "Webhooks can be created, listed, read, changed and deleted, and their signing secret "
            "rotated; admin and secret-bearing, since the rotation mints and returns a secret and "
            "a webhook is standing configuration.",
            "Contacts, segments, topics and contact properties have full create, read, update and "
            "delete; production-affecting and personal-data-bearing: a contact is an end user's "
            "e-mail address and must never be projected.",
            "Broadcasts and automations have create, read, update and delete plus send, cancel, "
            "stop and duplicate; production-affecting and irreversible, since a send reaches an "
            "audience.",
            "Templates have create, read, update and delete plus publish and duplicate; "
            "production-affecting, since publishing changes what live sends render.",
            "Suppressions can be created (also in batches), listed, read and deleted (also in "
            "batches); production-affecting, since removing one resumes mail to an address that "
            "asked to stop.",
            "Logs and metrics are read-only; billing for metrics; logs carry recipient addresses "
            "and must never be projected.",
            "Secret store: none. The only secret Resend holds is the webhook signing secret, "
            "which is its own; Resend is a credential source, never a delivery destination.",
        }),
    };
    return made;
}

}  // namespace resend

const AdapterSupport::Routes& ResendAdapter::routes() {
    // agent() runs once, while the table is built, so the header value is fixed from then on.
    static const AdapterSupport::Routes table = {
        {TableRoute::resendListDomains,
         AdapterSupport::bearerGet(Provider::resend, AdapterSupport::roleURL("resend", "/domains"),
                                   {{"User-Agent", agent()}})},
    };
    return table;
}

const ProviderAdapterManifest& ResendAdapter::manifest() {
    // The initialiser calls routes(), which finishes its own static first. That dependency has to
    // stay one-way: re-entering the initialisation of a static is undefined behaviour. The
    // designated initialisers follow the member order of the struct, as C++ requires. There are no
    // region routes because the adapter has a single host.
    static const ProviderAdapterManifest value{
        .provider = Provider::resend,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::resendListDomains,
        // Resend names no account behind a key: the status and the engine's reply checks
        // are the whole verification.
        .principal = AdapterSupport::noPrincipal(),
        .operations = {{Operation::resendListDomains,
                        {TableRoute::resendListDomains, "Resend domain list retrieved.", resend::domains}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

const CatalogData::SupportEntry& ResendAdapter::catalogEntry() {
    // The language initialises this once even when several threads arrive together. If entry()
    // threw, the static would stay unbuilt and the next call would try again.
    static const CatalogData::SupportEntry value = resend::entry();
    return value;
}

const ValueFree::Words& ResendAdapter::domainStatuses() {
    // domains() hands this list to its status column, so the words keep the API's own spelling,
    // underscores included.
    static const ValueFree::Words words = {"not_started", "pending", "verified", "failed",
                                           "temporary_failure"};
    return words;
}

std::string ResendAdapter::agent() {
    // The explicit std::string gives the first + a string operand, so it concatenates whatever
    // text type the constant has.
    return "Quorvane/2 (+" + std::string(AdapterSupport::makersSite) + ")";
}

}  // namespace quorvane
