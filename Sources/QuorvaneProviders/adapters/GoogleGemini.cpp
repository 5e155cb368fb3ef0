/*
 * Lists the Gemini models an API key can see, with one GET that also serves as the verification.
 * The manifest sends both uses to the geminiListModels route and hands the operation's reply to
 * models(), which reduces it to model names and a flag for further pages. The key itself travels
 * in a header, so unlike the service-account adapter this one needs no exchange and no second
 * route. The catalogue card is built separately, on the first call to catalogEntry().
 */
#include "QuorvaneProviders/adapters/GoogleGemini.hpp"

#include <string_view>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace googlegemini {

using nlohmann::json;
using Parts = CatalogEntryParts;

namespace links {
// The page where a key is made. It backs the first step and tokenSourceURL, while the constants
// below point at documentation.
constexpr std::string_view apiKeyPage = "https://aistudio.google.com/app/apikey";
constexpr std::string_view apiKeys = "https://ai.google.dev/gemini-api/docs/api-key";
constexpr std::string_view modelsList = "https://ai.google.dev/api/models#method:-models.list";
constexpr std::string_view rateLimits = "https://ai.google.dev/gemini-api/docs/rate-limits";
}  // namespace links

// Parses the body once and reads two things from the same object: the rows under "models" and the
// page token beside them. That is why it does not use rowsUnder(), as the Google Cloud projection
// does, which takes the body and hands back the rows alone.
ValueFree::Projection models(platform::ByteView body, const VaultSecret& credential) {
    const json reply = ValueFree::object(body);
    const ValueFree::Rows rows = ValueFree::rows(reply, "models");
    // The nullopt and the empty string belong together: no label column is read, so none needs an
    // output name. A row named "models/a" contributes that text alone, even when it also carries a
    // display name.
    ValueFree::Projection result =
        ValueFree::list(rows, credential, "name", std::nullopt, "models", "");
    // Any page token, an empty one too, says Google holds another page; its value is
    // never read.
    const json* token = ValueFree::find(reply, "nextPageToken");
    // The bool is wrapped in a json value because boolean() takes a pointer to one, the form
    // find() returns. A missing token, a null or a number gives false, while "abc" and "" both
    // give true. The null check has to come first, since find() can return no pointer.
    const json hasMore = token != nullptr && token->is_string();
    result["has_more"] = ValueFree::boolean(&hasMore);
    return result;
}

// Builds the catalogue card that catalogEntry() keeps. The header name and path quoted in its text
// are the ones routes() sets, so edit them together.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "google-gemini";
    made.name = "Google Gemini";
    made.shortName = "GE";
    made.summary =
        "List the Gemini model names an API key can see, using the documented header "
        "and never a URL key.";
    made.category = CatalogCategoryID::ai;
    made.serviceType = "AI model provider";
    made.authModes = {"API key"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved key", "Google Cloud billing", "Visible model list");
    made.implemented = Provider::googleGemini;
    made.connectionSteps = {
        Parts::step("Open Google AI Studio and create an API key. Every key belongs to a Google "
                    "Cloud project.",
                    links::apiKeyPage),
        Parts::step("Restrict the key to the Generative Language API so a leaked key cannot reach "
                    "other Google APIs.",
                    links::apiKeys),
        Parts::step("Copy the key and paste it here. It is stored in this computer's keychain and sent "
                    "only to the Generative Language API host."),
    };
    made.providerCallout =
        "Restrict the key to the Generative Language API in Google AI Studio. Quorvane sends it "
        "in the x-goog-api-key header and never in a URL.";
    made.minimumPermission =
        "An API key that may call the Generative Language API; no Google Cloud IAM role and no "
        "service account are needed.";
    // The Operation is the key under which manifest() files models(), so card and manifest must
    // name the same one.
    made.operationDetails = {Parts::read(
        Operation::geminiListModels, "List models", "Models",
        "Lists up to 25 model names the key can see. Sends no prompt, uploads no file and reads "
        "no tuned-model or usage data.")};
    made.rateLimitNote =
        "Limits are per project across requests per minute, tokens per minute and requests per "
        "day, and move with the Free, Tier 1, Tier 2 and Tier 3 usage tiers.";
    // The order of rotation matters because an old key goes on working until it is deleted, which
    // leaves time to put the new one in place.
    made.tokenLifetimeNote =
        "Gemini API keys do not expire. Rotation is create-new, switch, then delete the old key; "
        "deleting the old key first causes downtime.";
    made.valueLine = "The Gemini models your key can see.";
    made.capabilityVerbs = {{"cube", "List reachable models"},
                            {"checkmark.seal", "Confirm a key is live"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Generative Language API only";
    made.tokenSource = "Create the key in Google AI Studio; it belongs to a Cloud project.";
    made.tokenSourceURL = catalogURL(links::apiKeyPage);
    // The value yes marks a key its owner can open again in Google AI Studio, in contrast to a
    // service account's private key, which is shown once.
    made.research = ResearchManifest{
        "Gemini API",
        "Model names visible to the key's Google Cloud project",
        "GET /v1beta/models with the x-goog-api-key header",
        SecretValueRetrievability::yes,
        Parts::docs({{"Using Gemini API keys", links::apiKeys},
                     {"models.list", links::modelsList},
                     {"Rate limits", links::rateLimits}}),
        Parts::texts({
            "Read 2026-09-11. Google documents two ways to pass a key, a key query parameter and "
            "the x-goog-api-key header; only the header is compiled, so the key never reaches a "
            "URL, a log line or a proxy's request record.",
            "No Gemini API route names the principal behind a key, so a verification records no "
            "principal rather than inferring one from a model or a project.",
            "A key can be read back in Google AI Studio, so local custody is a convenience and "
            "not the only copy; Google advises restricting every key and never shipping one in "
            "client-side code.",
            "Models are read-only: list and get under /v1beta/models; a base model cannot be "
            "created, changed or deleted.",
            "Files: upload, list, get and delete, with no update; production-affecting, and the "
            "uploaded content is user data kept for a documented retention window.",
            "Cached contents: create, list, get, patch and delete; ordinary but billable, since a "
            "cache holds tokens that are charged for as long as it lives.",
            "Batches: a batch generate on a model, then list, get, delete and cancel; billing, "
            "since a batch is a spend commitment.",
            "Secret store: none in the Gemini API. Keys belong to a Google Cloud project and are "
            "managed in AI Studio or through the Cloud API Keys API; Google's own secret store "
            "is a separate provider. Gemini is a credential source, not a delivery destination.",
            "Key lifecycle is not part of the Gemini API either, so there is no credential-"
            "minting route here to classify.",
        }),
    };
    return made;
}

}  // namespace googlegemini

// bare() makes the key the whole header value, with no scheme word such as Bearer in front, which
// is the form x-goog-api-key takes. The path carries no query, so no page size or page token is
// sent, and has_more is the sole sign that the list goes on.
const AdapterSupport::Routes& GoogleGeminiAdapter::routes() {
    static const AdapterSupport::Routes table = {
        {TableRoute::geminiListModels,
         AdapterSupport::tokenGet(Provider::googleGemini,
                                  AdapterSupport::roleURL("google-gemini", "/v1beta/models"),
                                  ProviderCredentialHeader::bare("x-goog-api-key"))},
    };
    return table;
}

// Verification and operation share one route, so a key passes when Google answers the list.
// noPrincipal() fits a reply that holds models and says nothing about the key's owner.
const ProviderAdapterManifest& GoogleGeminiAdapter::manifest() {
    static const ProviderAdapterManifest value{
        .provider = Provider::googleGemini,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::geminiListModels,
        .principal = AdapterSupport::noPrincipal(),
        .operations = {{Operation::geminiListModels,
                        {TableRoute::geminiListModels, "Gemini model catalogue retrieved.",
                         googlegemini::models}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

const CatalogData::SupportEntry& GoogleGeminiAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = googlegemini::entry();
    return value;
}

}  // namespace quorvane
