/*
 * Describes a single DeepSeek call, the model list, as a route, a manifest and a catalogue entry.
 * The manifest ties the parts together: it takes the table from routes(), uses the list route both
 * to verify a key and to serve the one operation, and names models() as the function that turns
 * the reply body into a projection. The catalogue entry is separate static text and meets the
 * manifest only through the shared Provider and Operation values, so those must agree on both
 * sides.
 */
#include "QuorvaneProviders/adapters/DeepSeek.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace deepseek {

using Parts = CatalogEntryParts;

namespace links {
// These views point at string literals, which live as long as the program, so steps, pairs and
// notes can hold them without owning the text.
constexpr std::string_view apiDocs = "https://api-docs.deepseek.com/";
constexpr std::string_view listModels = "https://api-docs.deepseek.com/api/list-models";
constexpr std::string_view userBalance = "https://api-docs.deepseek.com/api/get-user-balance";
constexpr std::string_view errorCodes = "https://api-docs.deepseek.com/quick_start/error_codes";
}  // namespace links

// Takes the rows from the reply's "data" array, so a body such as
// {"data":[{"id":"m1"},{"id":"m2"}]} offers two rows to list. The nullopt fills the place where
// the DigitalOcean and Discord lists pass "name": a model row carries an id but no separate
// display name, and the matching label is therefore empty.
ValueFree::Projection models(platform::ByteView body, const VaultSecret& credential) {
    return ValueFree::list(AdapterSupport::rowsUnder(body, "data"), credential, "id", std::nullopt,
                           "models", "");
}

// Fills the entry field by field and returns it by value; catalogEntry() keeps the single lasting
// copy.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "deepseek";
    made.name = "DeepSeek";
    made.shortName = "DS";
    made.summary = "List the DeepSeek model IDs an API key can reach.";
    made.category = CatalogCategoryID::ai;
    made.serviceType = "AI model provider";
    made.authModes = {"API key"};
    made.capabilities = Parts::adapterTracks("Replace the saved key", "DeepSeek platform billing",
                                             "Visible model list");
    // Must be the same Provider value the manifest carries, since it is what links this text to
    // the compiled adapter.
    made.implemented = Provider::deepSeek;
    made.connectionSteps = {
        Parts::step("In the DeepSeek platform, open API keys and create a key.", links::apiDocs),
        Parts::step("Copy the key and paste it here. It is stored in this computer's keychain and sent "
                    "only to DeepSeek's API host."),
    };
    made.providerCallout =
        "Quorvane records no account name for DeepSeek: DeepSeek documents no endpoint that "
        "identifies the key's account, and a model name is not one.";
    made.minimumPermission =
        "Any DeepSeek API key can list models. Quorvane sends no prompt, reads no completion, "
        "and does not read the account balance.";
    // The 25 is plain text, not read from a constant, so a changed row limit has to be reworded
    // here by hand.
    made.operationDetails = {
        Parts::read(Operation::deepSeekListModels, "List models", "Models",
                    "Lists up to 25 model IDs the key can reach. Sends no prompt and reads no "
                    "completion, usage record or balance.")};
    made.rateLimitNote =
        "DeepSeek publishes no fixed request threshold in its API reference; Quorvane maps a 429 "
        "to a rate-limit refusal and never retries automatically.";
    made.tokenLifetimeNote =
        "DeepSeek's API reference documents no key expiry and no rotation endpoint: a key is "
        "created and deleted in the platform console, and deleting it takes effect immediately.";
    made.valueLine = "The DeepSeek models your key can reach.";
    made.capabilityVerbs = {{"cube", "List reachable models"},
                            {"checkmark.seal", "Confirm a key is live"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Any DeepSeek API key lists models";
    made.tokenSource = "Create the key on the DeepSeek platform's API keys page.";
    made.tokenSourceURL = catalogURL(links::apiDocs);

    // Builds one note per token action, so the eight refusals share their wording. For "roll in
    // place" the text runs "Token roll in place: not offered;" and then cites the page passed as
    // where. The std::string conversions are needed because a literal and a string_view cannot be
    // joined with +.
    const auto notOffered = [](std::string_view action, std::string_view where) {
        return "Read 2026-09-18. Token " + std::string(action) +
               ": not offered; DeepSeek's API documentation (" + std::string(where) +
               ") describes no such route, so a key is managed only in the platform console.";
    };
    // A named vector rather than a braced argument, because generated notes are appended below: 6
    // here, 8 from the loop and 2 at the end make 16, in that order.
    std::vector<std::string> notes = {
        "Read 2026-09-11. The API is documented as OpenAI-compatible with bearer authentication; "
        "the model list takes no parameters and answers an object with object \"list\" and a "
        "data array of rows carrying id, object and owned_by.",
        "No endpoint identifies the key's account, so no principal is recorded, as with Google "
        "Gemini.",
        "The balance read was researched and not compiled: it lives on a second host, and adding "
        "it would widen this provider's allowed hosts from one to two only to read a balance. "
        "Recorded for later planning.",
        "Models: list only; no create, update or delete; ordinary.",
        "Balance: a read on the second host returning is_available and, per currency, "
        "total_balance, granted_balance and topped_up_balance; read-only, billing.",
        "Completions, chat and plain, create a completion and spend money, storing nothing the "
        "account can read back; billing and content-bearing; out of scope.",
    };
    // The temporary vector lives until the loop ends, so binding references to its pairs is valid.
    // Revoke alone cites the error code page.
    for (const auto& [action, where] : std::vector<std::pair<std::string_view, std::string_view>>{
             {"list", links::apiDocs},
             {"read", links::apiDocs},
             {"introspection", links::apiDocs},
             {"create", links::apiDocs},
             {"update", links::apiDocs},
             {"minting", links::apiDocs},
             {"roll in place", links::apiDocs},
             {"revoke", links::errorCodes}}) {
        notes.push_back(notOffered(action, where));
    }
    notes.emplace_back(
        "Token record: no fragments, no id and no owner are exposed, and introspection does not "
        "apply.");
    notes.emplace_back(
        "Secret store: none; DeepSeek is a credential source and never a delivery destination.");
    // The notes are moved in, which leaves the local vector unspecified; any further note has to
    // be added before this statement.
    made.research = ResearchManifest{
        "DeepSeek API",
        "The models an API key can reach",
        "GET /models, which needs no parameter",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"API docs", links::apiDocs},
                     {"Lists Models", links::listModels},
                     {"Get User Balance", links::userBalance}}),
        std::move(notes),
    };
    return made;
}

}  // namespace deepseek

// The table is built on the first call and shared by reference afterwards. "deepseek" selects the
// host by role, and only the path is written here.
const AdapterSupport::Routes& DeepSeekAdapter::routes() {
    static const AdapterSupport::Routes table = {
        {TableRoute::deepSeekListModels,
         AdapterSupport::bearerGet(Provider::deepSeek,
                                   AdapterSupport::roleURL("deepseek", "/models"))},
    };
    return table;
}

// The "data" given to the principal step is the same key models() reads, because both work on the
// reply of the same route; if the key changes, change both. routes() runs while this static is
// being initialised, so routes() must never call manifest(): re-entering an unfinished static
// initialisation is undefined behaviour.
const ProviderAdapterManifest& DeepSeekAdapter::manifest() {
    static const ProviderAdapterManifest value{
        .provider = Provider::deepSeek,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::deepSeekListModels,
        .principal = AdapterSupport::noPrincipalAfterRows("data"),
        .operations = {{Operation::deepSeekListModels,
                        {TableRoute::deepSeekListModels, "DeepSeek model catalogue retrieved.",
                         deepseek::models}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

const CatalogData::SupportEntry& DeepSeekAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = deepseek::entry();
    return value;
}

}  // namespace quorvane
