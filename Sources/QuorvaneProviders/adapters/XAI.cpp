/*
 * Identifies the team behind an xAI key and lists the models the key can reach. Verification
 * fetches the key's own record, from which principal() takes the team id and the key's name; the
 * list operation fetches a second route, from which models() takes ids alone. The manifest joins
 * each route to the function that reads its reply. Both functions pick fields by name, so new
 * fields in a reply stay out of the result until someone adds them here.
 */
#include "QuorvaneProviders/adapters/XAI.hpp"

#include <string_view>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace xai {

using nlohmann::json;
using Parts = CatalogEntryParts;

namespace links {
constexpr std::string_view apiReference = "https://docs.x.ai/docs/api-reference";
constexpr std::string_view openAPI = "https://api.x.ai/api-docs/openapi.json";
}  // namespace links

// The team the key belongs to, and the key's own name. Nothing else of the key's record is
// read: its redacted form is a fingerprint of the key and is never touched.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    // The record is the top-level object of the reply, so there is no inner object to open first
    // as there is for Vercel's user.
    const json record = ValueFree::object(reply.body);
    // The team id is required, and the key's name serves as its label. A record with team_id "t1",
    // name "ci" and a redacted key gives t1 labelled ci; the user id and the key's own id are not
    // used, so two keys of one team give the same principal id.
    return {AdapterSupport::requiredIdentifier(record, "team_id", credential),
            AdapterSupport::displayName(record, "name", credential)};
}

// Only ids: the per-token pricing beside each model is never read.
ValueFree::Projection models(platform::ByteView body, const VaultSecret& credential) {
    // std::nullopt stands where the Vercel and WorkOS lists pass "name", so no name field is asked
    // for. From a row with id, aliases, owned_by and prices, the id alone is taken.
    return ValueFree::list(AdapterSupport::rowsUnder(body, "data"), credential, "id", std::nullopt,
                           "models", "");
}

CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "xai";
    made.name = "xAI";
    made.shortName = "XA";
    made.summary =
        "Identify the xAI team behind an API key and list the model IDs that key can "
        "reach.";
    made.category = CatalogCategoryID::ai;
    made.serviceType = "AI model provider";
    made.authModes = {"API key"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved key", "xAI Console billing", "Visible model list");
    made.implemented = Provider::xai;
    // The first two steps link to the API reference, while the page where the key is made is
    // described in words. tokenSourceURL below uses that same reference link.
    made.connectionSteps = {
        Parts::step("In the xAI Console, open your team's API keys page and create a key.",
                    links::apiReference),
        Parts::step("Grant it only the ACLs your project needs; xAI scopes a key with an ACL list "
                    "such as api-key:model:*.",
                    links::apiReference),
        Parts::step("Copy the key and paste it here. It is stored in this computer's keychain and sent "
                    "only to xAI's API host."),
    };
    // The promise about the redacted key depends on principal() reading just team_id and name. A
    // further field read there has to be checked against this text.
    made.providerCallout =
        "A key belongs to one xAI team. Quorvane records the team id and the key's name, never "
        "the redacted key xAI returns beside them.";
    made.minimumPermission =
        "An API key whose ACLs allow reading its own metadata and listing models. Quorvane sends "
        "no prompt and reads no response, file or usage record.";
    // This row describes the same operation that the manifest maps to models(). The 25 is written
    // into the text and is not taken from a constant.
    made.operationDetails = {Parts::read(
        Operation::xaiListModels, "List models", "Models",
        "Lists up to 25 model IDs the key can reach. Sends no prompt, and does not project the "
        "per-token pricing xAI returns alongside each model.")};
    made.rateLimitNote =
        "xAI applies per-model and per-team request limits and answers an exceeded limit with "
        "HTTP 429; Quorvane surfaces it and never retries automatically.";
    // Because a blocked or disabled key is reported on the verify route, the flags for it arrive
    // in the same record principal() reads; they are not among the fields it takes.
    made.tokenLifetimeNote =
        "An API key has no documented expiry and is shown once at creation. It is disabled or "
        "deleted in the Console; xAI reports a blocked or disabled key on the same api-key "
        "endpoint Quorvane verifies with.";
    made.valueLine = "The xAI models your key can reach.";
    made.capabilityVerbs = {{"cube", "List reachable models"},
                            {"person.3", "See the team behind it"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Key ACLs for its own metadata";
    made.tokenSource = "Create a key on your team's API keys page in the xAI Console.";
    made.tokenSourceURL = catalogURL(links::apiReference);
    // The values go by position, and the third names both routes in the table below, so a changed
    // path has to be changed here as well. The notes record what each reply contains and why parts
    // of it are left out.
    made.research = ResearchManifest{
        "xAI API",
        "The team an API key belongs to and the models it can reach",
        "GET /v1/api-key for the principal, GET /v1/models for the model inventory",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"API reference", links::apiReference}, {"OpenAPI document", links::openAPI}}),
        Parts::texts({
            "Read 2026-09-11. Base path /v1 on the API host; the API description's only security "
            "scheme is HTTP bearer; both routes take no parameters and are called without a "
            "query.",
            "GET /v1/api-key returns team_id, user_id, api_key_id, name, acls, create_time, "
            "modify_time, modified_by and three blocked or disabled flags; the team is recorded "
            "as the principal and the key's name as its label.",
            "The same reply carries redacted_api_key. A redacted key is still a fingerprint of "
            "the real one, so it is never projected.",
            "GET /v1/models returns a list object whose data rows carry id, aliases, created, "
            "object and owned_by, with optional per-token pricing; only ids are projected, since "
            "pricing is commercial data a binding does not need and a receipt should not carry.",
            "API keys are created, disabled and deleted in the Console; the public API documents "
            "only the calling key's own metadata read; admin and credential-minting on the "
            "Console side.",
            "Models are read-only (the model list, the language-model list and one language "
            "model); ordinary.",
            "Stored responses: create, read back with their input items, delete and compact; "
            "production-affecting and content-bearing, since they hold prompt and completion "
            "text; out of scope.",
            "Secret store: none; xAI is a credential source and never a delivery destination.",
        }),
    };
    return made;
}

}  // namespace xai

// The two paths share the host found under "xai" and differ in the last part. They are kept as
// separate routes because the key record names no models and the model list names no team.
const AdapterSupport::Routes& XAIAdapter::routes() {
    static const AdapterSupport::Routes table = {
        {TableRoute::xaiAPIKey,
         AdapterSupport::bearerGet(Provider::xai, AdapterSupport::roleURL("xai", "/v1/api-key"))},
        {TableRoute::xaiListModels,
         AdapterSupport::bearerGet(Provider::xai, AdapterSupport::roleURL("xai", "/v1/models"))},
    };
    return table;
}

// The verify route and the list route differ here, so verifying a key does not depend on reading
// the model list. With no status overrides, failures of both routes get the standard treatment.
const ProviderAdapterManifest& XAIAdapter::manifest() {
    static const ProviderAdapterManifest value{
        .provider = Provider::xai,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::xaiAPIKey,
        .principal = xai::principal,
        .operations = {{Operation::xaiListModels,
                        {TableRoute::xaiListModels, "xAI model catalogue retrieved.", xai::models}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

const CatalogData::SupportEntry& XAIAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = xai::entry();
    return value;
}

}  // namespace quorvane
