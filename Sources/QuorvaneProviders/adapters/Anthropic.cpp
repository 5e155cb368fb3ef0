/*
 * Describes one provider through three tables built on first use: the route row, the manifest that
 * ties routes to reading functions, and the catalog entry with the texts a user sees. A single GET
 * of /v1/models does double duty. As the verify route its reply goes to `principal`, which looks
 * only at the projected response header, and as the list operation its body goes to `models`. The
 * header reaches `principal` only because `routes` asks for it to be projected, so those two must
 * change together. `manifest` calls `routes` while it is being built, whereas the catalog entry is
 * built independently of both.
 */
#include "QuorvaneProviders/adapters/Anthropic.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace anthropic {

using nlohmann::json;
using Parts = CatalogEntryParts;

// The one spelling of the header name. `routes` copies it into the route row, and `principal`
// never names it: it takes whatever header the row projected.
constexpr std::string_view organizationHeader = "anthropic-organization-id";

namespace links {
constexpr std::string_view overview = "https://docs.anthropic.com/en/api/overview";
constexpr std::string_view authentication = "https://docs.anthropic.com/en/api/getting-started";
constexpr std::string_view listModels = "https://docs.anthropic.com/en/api/models-list";
constexpr std::string_view rateLimits = "https://docs.anthropic.com/en/api/rate-limits";
constexpr std::string_view consoleKeys = "https://console.anthropic.com/settings/keys";
}  // namespace links

// The organisation Anthropic names in a header of every reply; the body is not read. A
// missing or refused header names no one and does not fail the verification.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    if (!reply.projectedHeader) {
        return {};
    }
    std::optional<std::string> id = AdapterSupport::identifierText(
        *reply.projectedHeader, ValueFree::maximumIdentifierBytes, credential);
    // The header carries an id and no name, so the id also serves as the display label: a header
    // of "org-1" gives id "org-1" and label "org-1". When `identifierText` refuses the text, both
    // fields are empty, just as when the header is absent.
    return {id, id};
}

// Turns the reply body into the operation's result. The body must be an object with its rows under
// "data". Model rows are listed by their "id" alone, which is why the name key is `std::nullopt`,
// where the Apify list passes "name".
ValueFree::Projection models(platform::ByteView body, const VaultSecret& credential) {
    const json reply = ValueFree::object(body);
    ValueFree::Projection result = ValueFree::list(ValueFree::rows(reply, "data"), credential, "id",
                                                   std::nullopt, "models", "");
    // The route sends no query, so one reply is one page and no later page is requested. This flag
    // is what tells the reader that the list may be incomplete. It is written after `list` returns
    // because `list` creates the projection it is added to.
    result["has_more"] = ValueFree::boolean(ValueFree::find(reply, "has_more"));
    return result;
}

// Assembles the catalog entry by value; the static in `catalogEntry` keeps the one copy. The texts
// restate facts that the route and manifest fix in code, such as the bearer key, the one GET and
// the meaning of a 400, so a change there needs a matching change here.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "anthropic";
    made.name = "Anthropic";
    made.shortName = "AN";
    made.summary = "List the Claude model IDs a workspace-scoped API key can see.";
    made.category = CatalogCategoryID::ai;
    made.serviceType = "AI model provider";
    made.authModes = {"API key"};
    made.capabilities = Parts::adapterTracks("Replace the saved key", "Claude Console billing",
                                             "Visible model list");
    // The same enumerator as in the manifest and the route row, which is how this entry is tied to
    // the adapter.
    made.implemented = Provider::anthropic;
    // Steps are shown in the order given, and the link is optional: the last step is about pasting
    // the key and has no page to open.
    made.connectionSteps = {
        Parts::step("In the Claude Console, open Settings → API keys and choose Create key.",
                    links::consoleKeys),
        Parts::step("Set Linked account to yourself for a personal key, and scope the key to a "
                    "single workspace.",
                    links::authentication),
        Parts::step("Choose an expiration — 3 hours, 1 day, 7 days, 30 days, a custom duration, "
                    "or Never.",
                    links::authentication),
        Parts::step("Copy the key and paste it here. It is stored in this computer's keychain and sent "
                    "only to Anthropic's API host."),
    };
    made.providerCallout =
        "Scope the key to one workspace. Anthropic rejects an unscoped key with a 400 asking for "
        "a workspace id, which Quorvane never sends.";
    made.minimumPermission =
        "An API key that can list models in one workspace; not an Admin API key.";
    // The operation named here must be the one the manifest lists under `operations`. The limit of
    // 25 in the text is not something the request asks for, since the route has no query.
    made.operationDetails = {Parts::read(
        Operation::anthropicListModels, "List models", "Models",
        "Lists up to 25 model IDs the key's workspace can see. Sends no prompt and reads no "
        "message, file or usage data.")};
    made.rateLimitNote =
        "Rate and spend limits are per organization and per usage tier; the Console's Rate "
        "limits page shows the current values.";
    made.tokenLifetimeNote =
        "Expiration is chosen when the key is created and cannot be changed afterwards. An "
        "expired key returns 401 and cannot be reactivated.";
    made.valueLine = "Your Claude models, reachable from any IDE.";
    made.capabilityVerbs = {{"cube", "List your Claude models"},
                            {"checkmark.seal", "Confirm a key is live"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Workspace key, not an Admin key";
    made.tokenSource = "Create the key in the Claude Console under Settings → API keys.";
    made.tokenSourceURL = catalogURL(links::consoleKeys);
    // The values are positional, so their order must follow the fields of `ResearchManifest`. In
    // the list of notes, adjacent string literals join into one text and only a comma starts the
    // next note; dropping a comma would silently merge two notes.
    made.research = ResearchManifest{
        "Claude API",
        "Model identifiers visible to the key's workspace",
        "GET /v1/models with a workspace-scoped API key",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"API overview", links::overview},
                     {"Authentication", links::authentication},
                     {"List Models", links::listModels},
                     {"Rate limits", links::rateLimits}}),
        Parts::texts({
            "Read 2026-09-11. Authentication is a bearer key plus a required anthropic-version "
            "header; no documented route takes the key in a query string.",
            "Every response carries anthropic-organization-id, which is recorded as the verified "
            "principal.",
            "A key not scoped to a single workspace gets a 400 unless an anthropic-workspace-id "
            "header is sent, so the connection asks for a workspace-scoped key instead.",
            "Workspaces: create, list, get, update and archive (archive is the delete); admin; a "
            "workspace is a spend and access boundary.",
            "API keys: list, get, rename or change status, and no create: keys are created in "
            "the Console only, and the Admin API returns a partial hint rather than the value; "
            "admin.",
            "Organization members: list, get, change role and delete; admin.",
            "Invites: create, list, get and delete; admin, since an invite grants organization "
            "access.",
            "Organization identity: GET /v1/organizations/me would name the principal but needs "
            "Admin API access; the response header is read instead, which needs no further "
            "permission.",
            "Secret store: none; Anthropic is a credential source and never a delivery "
            "destination.",
            "Every Admin API route needs an Admin API key, an org:admin OAuth token or an "
            "unscoped personal or service-account key, all more than the workspace-scoped key "
            "asked for here, so none is in scope.",
        }),
    };
    return made;
}

}  // namespace anthropic

const AdapterSupport::Routes& AnthropicAdapter::routes() {
    static const AdapterSupport::Routes table = [] {
        // Built in a lambda because the shared builder has no parameter for a projected header, so
        // the row has to be adjusted before it enters the table. `roleURL` throws when host and
        // path make no URL; the static then stays unbuilt and the next call tries again.
        ProviderRouteSpec models = AdapterSupport::bearerGet(
            Provider::anthropic, AdapterSupport::roleURL("anthropic", "/v1/models"),
            {{"anthropic-version", "2023-06-01"}});
        // Without this line `principal` would find no projected header and return an empty
        // principal. Verification would still succeed, so the loss of the account id would not
        // show up as an error.
        models.projectedResponseHeader = std::string(anthropic::organizationHeader);
        return AdapterSupport::Routes{{TableRoute::anthropicListModels, std::move(models)}};
    }();
    return table;
}

const ProviderAdapterManifest& AnthropicAdapter::manifest() {
    // Verification and the list operation share one route, so a key that verifies has already
    // shown that it can list models. The override applies to status 400 on this provider whatever
    // the cause, and gives the advice about workspace scope in place of the standard message.
    // Designated initializers must keep the order in which the fields are declared.
    static const ProviderAdapterManifest value{
        .provider = Provider::anthropic,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::anthropicListModels,
        .principal = anthropic::principal,
        .operations = {{Operation::anthropicListModels,
                        {TableRoute::anthropicListModels, "Anthropic model catalogue retrieved.",
                         anthropic::models}}},
        .statusOverrides = {{400, QuorvaneError::invalidInput(
                                      "Anthropic needs a key scoped to one workspace. Create the "
                                      "key with a workspace selected, then paste it again.")}},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

const CatalogData::SupportEntry& AnthropicAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = anthropic::entry();
    return value;
}

}  // namespace quorvane
