/*
 * Connects Cohere through a single bearer GET of /v1/models, which both proves a key and lists its
 * models. The manifest ties that route to the models projection, which reduces the reply to names,
 * two flags and a has_more word, while entry supplies the catalogue texts about the same
 * operation. The route table, manifest and catalogue entry are each built on first call and then
 * shared by reference. The operation and route identifiers are what join these parts, so a change
 * to one has to be carried through the others.
 */
#include "QuorvaneProviders/adapters/Cohere.hpp"

#include <string_view>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace cohere {

using nlohmann::json;
using Parts = CatalogEntryParts;

namespace links {
// These views point at string literals, which last for the whole program, so they can be stored
// without copying the text.
constexpr std::string_view apiReference = "https://docs.cohere.com/reference/about";
constexpr std::string_view openAPI =
    "https://github.com/cohere-ai/cohere-developer-experience/blob/main/cohere-openapi.yaml";
}  // namespace links

// Reduces a model list reply to the fields that may be shown. In each column the first name is the
// projected one and the second is Cohere's own key, so "finetuned" is read and "fine_tuned" is
// written. Other members of a row, such as tokenizer_url, are not asked for here.
ValueFree::Projection models(platform::ByteView body, const VaultSecret& credential) {
    const json reply = ValueFree::object(body);
    const ValueFree::Rows rows = ValueFree::rows(reply, "models");
    // Cohere names a model by its name, and lists its models under "models".
    ValueFree::Projection result =
        ValueFree::list(rows, credential, "name", std::nullopt, "models", "",
                        {ValueFree::RowColumn::boolean("fine_tuned", "finetuned"),
                         ValueFree::RowColumn::boolean("deprecated", "is_deprecated")});
    // The page token is reduced to a yes or no and its text is not passed on. Only a string counts
    // as a further page; a missing member, a null or any other type gives the false word. No next
    // page is fetched here, so a true word tells the reader that the list is incomplete.
    const json* token = ValueFree::find(reply, "next_page_token");
    result["has_more"] =
        token != nullptr && token->is_string() ? ValueFree::trueWord : ValueFree::falseWord;
    return result;
}

// Fills the entry field by field with fixed texts and makes no request. The texts state what the
// connection does, so they have to change along with the route and the projection: a newly
// projected column, for example, also belongs in the summary, the operation details and the
// research notes.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "cohere";
    made.name = "Cohere";
    made.shortName = "CO";
    made.summary =
        "List the Cohere model names an API key can reach, with their fine-tuned and "
        "deprecated flags.";
    made.category = CatalogCategoryID::ai;
    made.serviceType = "AI model provider";
    made.authModes = {"API key"};
    made.capabilities = Parts::adapterTracks("Replace the saved key", "Cohere dashboard billing",
                                             "Visible model list");
    made.implemented = Provider::cohere;
    made.connectionSteps = {
        Parts::step("In the Cohere dashboard, open API keys and create a production key for the "
                    "organization you want to connect.",
                    links::apiReference),
        Parts::step("Copy the key and paste it here. It is stored in this computer's keychain and sent "
                    "only to Cohere's API host."),
    };
    made.providerCallout =
        "Quorvane records no account name for Cohere. The one call that would name it, "
        "check-api-key, is documented as a POST, and a connection adds no request body when a "
        "documented GET already proves the key.";
    made.minimumPermission =
        "Any Cohere API key can list models. Quorvane sends no prompt, reads no generation, and "
        "touches no dataset, connector or embed job.";
    // The operation identifier is the same one the manifest maps to its route and projection; a
    // different one here would describe an operation the manifest does not run.
    made.operationDetails = {Parts::read(
        Operation::cohereListModels, "List models", "Models",
        "Lists up to 25 model names with their fine-tuned and deprecated flags, and says whether "
        "more pages exist. Sends no prompt and does not project the tokenizer URL or the "
        "endpoint compatibility lists.")};
    made.rateLimitNote =
        "Cohere limits trial keys far more tightly than production keys and answers an exceeded "
        "limit with HTTP 429; Quorvane surfaces it and never retries automatically.";
    made.tokenLifetimeNote =
        "Cohere's API reference documents no key expiry and no rotation endpoint: a key is "
        "created and deleted in the dashboard, and a trial key is separately limited rather than "
        "time-boxed.";
    made.valueLine = "The Cohere models your key can reach.";
    made.capabilityVerbs = {{"cube", "List reachable models"},
                            {"checkmark.seal", "Confirm a key is live"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Any Cohere API key lists models";
    made.tokenSource = "Create a production key on the Cohere dashboard's API keys page.";
    made.tokenSourceURL = catalogURL(links::apiReference);
    // The values are given by position, so their order alone decides which text is the API
    // version, which the scope and which the proving call.
    made.research = ResearchManifest{
        "Cohere API v1",
        "The models an API key can reach",
        "GET /v1/models, whose every parameter is optional",
        SecretValueRetrievability::oneTime,
        Parts::docs(
            {{"API reference", links::apiReference}, {"OpenAPI description", links::openAPI}}),
        Parts::texts({
            "Read 2026-09-11. Cohere's own API description declares one server and one security "
            "scheme, HTTP bearer; the model list takes only the optional page_size, page_token, "
            "endpoint and default_only, so it is called without a query.",
            "The list envelope is models with next_page_token, not data, and a model is named by "
            "name, not id; the shared list reader takes both keys as parameters, so no reader of "
            "its own is needed.",
            "POST /v1/check-api-key would name the key's principal, but it is a POST, and a "
            "connection adds no request body when a documented GET proves the key; so no "
            "principal is recorded. Recorded for later planning.",
            "A model row carries name, is_deprecated, endpoints, finetuned, context_length, "
            "tokenizer_url, default_endpoints and features; only name, finetuned and "
            "is_deprecated are projected.",
            "Models: list and get; base models are read-only; ordinary.",
            "Fine-tuned models: create, list, get, update and delete; billing and "
            "production-affecting.",
            "Datasets: upload, list, get and delete; admin and content-bearing.",
            "Embed and generation jobs: creating one spends money; a job can be read back and "
            "cancelled; billing.",
            "API keys are created and deleted in the dashboard; the API reference documents only "
            "check-api-key, which validates the calling key.",
            "Secret store: none; Cohere is a credential source and never a delivery "
            "destination.",
        }),
    };
    return made;
}

}  // namespace cohere

const AdapterSupport::Routes& CohereAdapter::routes() {
    // A function-local static is initialised once, even when threads race to the first call, and
    // the returned reference stays valid until the program ends. The URL carries no query, so
    // Cohere's own default page size applies.
    static const AdapterSupport::Routes table = {
        {TableRoute::cohereListModels,
         AdapterSupport::bearerGet(Provider::cohere,
                                   AdapterSupport::roleURL("cohere", "/v1/models"))},
    };
    return table;
}

const ProviderAdapterManifest& CohereAdapter::manifest() {
    // The verify route and the operation share one table key, so checking a key and listing its
    // models send the same GET. No principal is recorded, as the reply names models and not an
    // account. Calling routes() inside the initialiser builds the table first, whatever order the
    // program's files are initialised in. Designated initialisers must follow the order in which
    // the fields are declared, so a new one cannot simply go at the end.
    static const ProviderAdapterManifest value{
        .provider = Provider::cohere,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::cohereListModels,
        .principal = AdapterSupport::noPrincipalAfterRows("models"),
        .operations = {{Operation::cohereListModels,
                        {TableRoute::cohereListModels, "Cohere model catalogue retrieved.",
                         cohere::models}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

const CatalogData::SupportEntry& CohereAdapter::catalogEntry() {
    // The entry is assembled from many strings, so it is made once and kept; callers share this
    // one constant object.
    static const CatalogData::SupportEntry value = cohere::entry();
    return value;
}

}  // namespace quorvane
