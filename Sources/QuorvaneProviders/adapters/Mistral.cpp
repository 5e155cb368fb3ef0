/*
 * Lists the model IDs a key reaches and adds one flag saying whether a fine-tune is among them,
 * together with the catalog text for the connection. A single GET serves both purposes: manifest()
 * names it as the verify route and as the route of the list operation, whose reply goes to
 * models(). The principal slot holds a helper that records no account. The route table, manifest
 * and catalog entry are function-local statics, each built by its first caller and shared after
 * that; building the manifest builds the route table too.
 */
#include "QuorvaneProviders/adapters/Mistral.hpp"

#include <algorithm>
#include <string_view>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace mistral {

using nlohmann::json;
using Parts = CatalogEntryParts;

namespace links {
// This page backs the connection steps and the token source link as well as the research list, so
// changing it alters what users are sent to.
constexpr std::string_view apiReference = "https://docs.mistral.ai/api/";
constexpr std::string_view listModels =
    "https://docs.mistral.ai/api/#tag/models/operation/list_models_v1_models_get";
}  // namespace links

// Combines two readings of the same rows: the listed ids come from the shared list projection, and
// the flag comes from a separate scan. The name field is passed as nullopt, so ids are listed
// without names.
ValueFree::Projection models(platform::ByteView body, const VaultSecret& credential) {
    const ValueFree::Rows rows = AdapterSupport::rowsUnder(body, "data");
    ValueFree::Projection result =
        ValueFree::list(rows, credential, "id", std::nullopt, "models", "");
    // A fine-tune names the job that trained it. The whole list is searched, not only the
    // rows listed, and the job itself is never projected.
    const bool fineTuned = std::any_of(rows.begin(), rows.end(), [](const json& row) {
        // The pointer is null when a row has no job field, so it is tested before the type. A job
        // of JSON null is not a string either: rows with no job, a null job and a job "abc" give
        // false, false and true, and the last one makes the whole flag true.
        const json* job = ValueFree::find(row, "job");
        return job != nullptr && job->is_string();
    });
    // Added after the list projection has created the result, and written as a word instead of a
    // JSON boolean. The key is set on every reply: with no rows the scan finds nothing and the
    // word is the false one.
    result["fine_tuned"] = fineTuned ? ValueFree::trueWord : ValueFree::falseWord;
    return result;
}

// Gathers fixed text and runs once, from catalogEntry(). Several sentences describe behaviour set
// elsewhere in the code, namely the single route, the missing principal and the fine-tune flag, so
// a change to any of those has to be carried into the wording here.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "mistral";
    made.name = "Mistral AI";
    made.shortName = "MI";
    made.summary =
        "List the Mistral model IDs an API key can reach, including the account's own "
        "fine-tunes.";
    made.category = CatalogCategoryID::ai;
    made.serviceType = "AI model provider";
    made.authModes = {"API key"};
    made.capabilities = Parts::adapterTracks("Replace the saved key", "La Plateforme billing",
                                             "Visible model list");
    made.implemented = Provider::mistral;
    made.connectionSteps = {
        Parts::step("In La Plateforme, open API Keys and create a key for the workspace you want "
                    "to connect.",
                    links::apiReference),
        Parts::step("Copy the key and paste it here. It is stored in this computer's keychain and sent "
                    "only to Mistral's API host."),
    };
    // Goes with the noPrincipalAfterRows helper in manifest(); if a principal were ever recorded,
    // this statement would no longer hold.
    made.providerCallout =
        "Quorvane records no account name for Mistral: Mistral documents no endpoint that "
        "identifies the key's account, and a model name is not one.";
    made.minimumPermission =
        "Any Mistral API key can list models. Quorvane sends no prompt, reads no completion, and "
        "touches no file, agent, batch or fine-tuning job.";
    // The operation named here is also the key in the manifest's operations, which ties this
    // description to the request it explains. The closing promise depends on models() reducing the
    // job to a yes or no.
    made.operationDetails = {Parts::read(
        Operation::mistralListModels, "List models", "Models",
        "Lists up to 25 model IDs the key can reach and says whether any of them is one of the "
        "account's own fine-tunes. Sends no prompt and never projects a training job id.")};
    made.rateLimitNote =
        "Mistral's API reference publishes no fixed request threshold; Quorvane maps a 429 to a "
        "rate-limit refusal and never retries automatically.";
    made.tokenLifetimeNote =
        "Mistral's API reference documents no key expiry and no rotation endpoint: a key is "
        "created and deleted in La Plateforme, and deleting it takes effect immediately.";
    made.valueLine = "The Mistral models your key can reach.";
    made.capabilityVerbs = {{"cube", "List reachable models"},
                            {"checkmark.seal", "Confirm a key is live"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Any Mistral API key lists models";
    made.tokenSource = "Create a key under API Keys in La Plateforme.";
    made.tokenSourceURL = catalogURL(links::apiReference);
    // Filled by position, with the retrievability value between the request text and the document
    // links, so the arguments cannot be reordered freely.
    made.research = ResearchManifest{
        "Mistral AI API",
        "The models an API key can reach",
        "GET /v1/models, which needs no parameter",
        SecretValueRetrievability::oneTime,
        Parts::docs(
            {{"API reference", links::apiReference}, {"List Available Models", links::listModels}}),
        Parts::texts({
            "Read 2026-09-11. A bearer key on the API host under /v1; the model list has no "
            "required parameter (provider and model are optional filters), so it is called "
            "without a query.",
            "No endpoint identifies the key's account, so no principal is recorded; neither a "
            "model name nor an owned_by text is promoted into one, as with Google Gemini.",
            "A model object carries id, object, created, owned_by, root, job, aliases, archived, "
            "max_context_length and a capabilities object; only ids are projected, because a "
            "fine-tune's job and root name a training run that a binding does not need.",
            "Models: list, get, delete of a fine-tuned model, rename, and archive or unarchive "
            "under /v1/fine_tuning/models; production-affecting for a deployed fine-tune; base "
            "models are read-only.",
            "Fine-tuning jobs: create, list, get, start and cancel; billing; out of scope.",
            "Files: upload, list, get and delete; admin and content-bearing.",
            "Agents: create, list, get and update a version; production-affecting.",
            "API keys are created and deleted in La Plateforme; no key-management endpoint is "
            "documented.",
            "Secret store: none; Mistral is a credential source and never a delivery "
            "destination.",
        }),
    };
    return made;
}

}  // namespace mistral

// One entry is enough because verification and listing share the request. No region variants
// exist, which is why the manifest's region map is empty.
const AdapterSupport::Routes& MistralAdapter::routes() {
    static const AdapterSupport::Routes table = {
        {TableRoute::mistralListModels,
         AdapterSupport::bearerGet(Provider::mistral,
                                   AdapterSupport::roleURL("mistral", "/v1/models"))},
    };
    return table;
}

// The key "data" given to the principal helper is the same array name that models() reads, so both
// look at the same part of the reply and must change together. The designated initializers have to
// follow the declaration order of the manifest's members.
const ProviderAdapterManifest& MistralAdapter::manifest() {
    static const ProviderAdapterManifest value{
        .provider = Provider::mistral,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::mistralListModels,
        .principal = AdapterSupport::noPrincipalAfterRows("data"),
        .operations = {{Operation::mistralListModels,
                        {TableRoute::mistralListModels, "Mistral model catalogue retrieved.",
                         mistral::models}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

// Returns a reference to a static, so callers may keep it for the life of the program without
// copying.
const CatalogData::SupportEntry& MistralAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = mistral::entry();
    return value;
}

}  // namespace quorvane
