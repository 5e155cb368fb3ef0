// The routes, manifests and catalog entries of the model vendors, the analytics providers
// and the deployment hosts, row for row, and their place in the shared route table and the
// catalog.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneProviders/adapters/Anthropic.hpp"
#include "QuorvaneProviders/adapters/Cohere.hpp"
#include "QuorvaneProviders/adapters/DeepSeek.hpp"
#include "QuorvaneProviders/adapters/GoogleGemini.hpp"
#include "QuorvaneProviders/adapters/Mistral.hpp"
#include "QuorvaneProviders/adapters/Netlify.hpp"
#include "QuorvaneProviders/adapters/PostHog.hpp"
#include "QuorvaneProviders/adapters/Railway.hpp"
#include "QuorvaneProviders/adapters/Render.hpp"
#include "QuorvaneProviders/adapters/Segment.hpp"
#include "QuorvaneProviders/adapters/Sentry.hpp"
#include "QuorvaneProviders/adapters/V0.hpp"
#include "QuorvaneProviders/adapters/Vercel.hpp"
#include "QuorvaneProviders/adapters/XAI.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"
#include "QuorvaneProviders/routes/ProviderSecretStoreRoutes.hpp"
#include "QuorvaneProviders/routes/VercelMutations.hpp"
#include "QuorvaneProvidersTests/adapters/AdapterTableRows.hpp"

namespace quorvane {
namespace vendor_and_hosting_adapter_tables_tests {

using enum Operation::Value;
using adaptertest::Adapter;
using adaptertest::Headers;
using adaptertest::ManifestRow;
using adaptertest::RouteRow;

// Pairs each adapter's manifest with its catalog entry, in an order the other tables depend on.
// The manifest rows and entryRows() are matched to this list by index, and the regional test picks
// PostHog and Segment as elements 8 and 9. Inserting, removing or moving an adapter therefore
// means changing those tables and indices in the same way.
const std::vector<Adapter>& adapters() {
    // A function-local static is built on the first call, so the manifests and entries are not
    // read while namespace-scope objects are still being initialised. The vector is const and
    // lives until the program ends, which keeps the references and element pointers taken by the
    // tests valid.
    static const std::vector<Adapter> all = {
        {GoogleGeminiAdapter::manifest(), GoogleGeminiAdapter::catalogEntry()},
        {MistralAdapter::manifest(), MistralAdapter::catalogEntry()},
        {DeepSeekAdapter::manifest(), DeepSeekAdapter::catalogEntry()},
        {CohereAdapter::manifest(), CohereAdapter::catalogEntry()},
        {AnthropicAdapter::manifest(), AnthropicAdapter::catalogEntry()},
        {XAIAdapter::manifest(), XAIAdapter::catalogEntry()},
        {V0Adapter::manifest(), V0Adapter::catalogEntry()},
        {SentryAdapter::manifest(), SentryAdapter::catalogEntry()},
        {PostHogAdapter::manifest(), PostHogAdapter::catalogEntry()},
        {SegmentAdapter::manifest(), SegmentAdapter::catalogEntry()},
        {VercelAdapter::manifest(), VercelAdapter::catalogEntry()},
        {NetlifyAdapter::manifest(), NetlifyAdapter::catalogEntry()},
        {RenderAdapter::manifest(), RenderAdapter::catalogEntry()},
        {RailwayAdapter::manifest(), RailwayAdapter::catalogEntry()},
    };
    return all;
}

// --- Routes ---------------------------------------------------------------------------

TEST(VendorAndHostingAdapterTables, TheRoutesMatchRowForRow) {
    // Row members are filled by position, so a row that needs a late member must also spell out
    // the ones before it. Anthropic names this source to reach its organization header, and the
    // Railway rows name it to reach their query text. The shorter rows stop earlier and leave the
    // rest at the defaults.
    const auto token = CredentialSource::storedField(CompositeCredentialField::token);
    // There is one row per route, not per adapter. Seven adapters have one route, six have two
    // (xAI, PostHog, Segment, Vercel, Netlify and Railway) and Render has three, which makes 7 +
    // 12 + 3 = 22 rows. The PostHog and Segment pairs differ in host, one for each region. The two
    // Railway rows share a single GraphQL URL and differ only in the route id and the query, so
    // the query text is what tells the requests apart.
    const std::vector<RouteRow> rows = {
        {TableRoute::geminiListModels, Provider::googleGemini,
         "https://generativelanguage.googleapis.com/v1beta/models",
         ProviderCredentialHeader::bare("x-goog-api-key")},
        {TableRoute::mistralListModels, Provider::mistral, "https://api.mistral.ai/v1/models"},
        {TableRoute::deepSeekListModels, Provider::deepSeek, "https://api.deepseek.com/models"},
        {TableRoute::cohereListModels, Provider::cohere, "https://api.cohere.com/v1/models"},
        {TableRoute::anthropicListModels, Provider::anthropic,
         "https://api.anthropic.com/v1/models", ProviderCredentialHeader::bearer(),
         Headers{{"anthropic-version", "2023-06-01"}}, token, "anthropic-organization-id"},
        {TableRoute::xaiAPIKey, Provider::xai, "https://api.x.ai/v1/api-key"},
        {TableRoute::xaiListModels, Provider::xai, "https://api.x.ai/v1/models"},
        {TableRoute::v0ListScopes, Provider::v0, "https://api.v0.dev/v1/user/scopes",
         ProviderCredentialHeader::bearer(), Headers{{"Accept", "application/json"}}},
        {TableRoute::sentryListOrganizations, Provider::sentry,
         "https://sentry.io/api/0/organizations/"},
        {TableRoute::posthogListOrganizations, Provider::posthog,
         "https://us.posthog.com/api/organizations/"},
        {TableRoute::posthogListOrganizationsEU, Provider::posthog,
         "https://eu.posthog.com/api/organizations/"},
        {TableRoute::segmentGetWorkspace, Provider::segment,
         "https://api.segmentapis.com/workspaces"},
        {TableRoute::segmentGetWorkspaceEU, Provider::segment,
         "https://eu1.api.segmentapis.com/workspaces"},
        {TableRoute::vercelUser, Provider::vercel, "https://api.vercel.com/v2/user"},
        {TableRoute::vercelListProjects, Provider::vercel, "https://api.vercel.com/v10/projects"},
        {TableRoute::netlifyUser, Provider::netlify, "https://api.netlify.com/api/v1/user"},
        {TableRoute::netlifyListSites, Provider::netlify, "https://api.netlify.com/api/v1/sites"},
        {TableRoute::renderListOwners, Provider::render, "https://api.render.com/v1/owners"},
        {TableRoute::renderListProjects, Provider::render, "https://api.render.com/v1/projects"},
        {TableRoute::renderListServices, Provider::render, "https://api.render.com/v1/services"},
        {TableRoute::railwayMe,
         Provider::railway,
         "https://backboard.railway.com/graphql/v2",
         ProviderCredentialHeader::bearer(),
         {},
         token,
         std::nullopt,
         "query { me { id name } }"},
        {TableRoute::railwayListProjects,
         Provider::railway,
         "https://backboard.railway.com/graphql/v2",
         ProviderCredentialHeader::bearer(),
         {},
         token,
         std::nullopt,
         "query { projects { edges { node { id name } } } }"},
    };
    // The rows are the only input to expectRoutes, so a route that an adapter declares but no row
    // lists would go unnoticed there. Comparing the totals exposes it. EXPECT rather than ASSERT
    // lets the row comparison still run and show which routes differ.
    EXPECT_EQ(rows.size(), adaptertest::routeCount(adapters()));
    adaptertest::expectRoutes(rows);
}

// --- Manifests --------------------------------------------------------------------------

TEST(VendorAndHostingAdapterTables, TheManifestsMatchRowForRow) {
    // Each row gives the provider, the route used to verify a key, the operations with their route
    // and success message, and then a list of operations. That last list names the operation whose
    // route is also the verify route: Gemini verifies with geminiListModels and lists it, while
    // xAI verifies with xaiAPIKey, lists models through another route and has an empty list.
    // PostHog and Segment add a region map, in which "us" points at the same route as
    // verification.
    const std::vector<ManifestRow> rows = {
        {Provider::googleGemini,
         TableRoute::geminiListModels,
         {{geminiListModels, {TableRoute::geminiListModels, "Gemini model catalogue retrieved."}}},
         {geminiListModels}},
        {Provider::mistral,
         TableRoute::mistralListModels,
         {{mistralListModels,
           {TableRoute::mistralListModels, "Mistral model catalogue retrieved."}}},
         {mistralListModels}},
        {Provider::deepSeek,
         TableRoute::deepSeekListModels,
         {{deepSeekListModels,
           {TableRoute::deepSeekListModels, "DeepSeek model catalogue retrieved."}}},
         {deepSeekListModels}},
        {Provider::cohere,
         TableRoute::cohereListModels,
         {{cohereListModels, {TableRoute::cohereListModels, "Cohere model catalogue retrieved."}}},
         {cohereListModels}},
        {Provider::anthropic,
         TableRoute::anthropicListModels,
         {{anthropicListModels,
           {TableRoute::anthropicListModels, "Anthropic model catalogue retrieved."}}},
         {anthropicListModels}},
        {Provider::xai,
         TableRoute::xaiAPIKey,
         {{xaiListModels, {TableRoute::xaiListModels, "xAI model catalogue retrieved."}}},
         {}},
        {Provider::v0,
         TableRoute::v0ListScopes,
         {{v0ListScopes, {TableRoute::v0ListScopes, "v0 scope list retrieved."}}},
         {v0ListScopes}},
        {Provider::sentry,
         TableRoute::sentryListOrganizations,
         {{sentryListOrganizations,
           {TableRoute::sentryListOrganizations, "Sentry organization list retrieved."}}},
         {sentryListOrganizations}},
        {Provider::posthog,
         TableRoute::posthogListOrganizations,
         {{posthogListOrganizations,
           {TableRoute::posthogListOrganizations, "PostHog organization list retrieved."}}},
         {posthogListOrganizations},
         {{"us", TableRoute::posthogListOrganizations},
          {"eu", TableRoute::posthogListOrganizationsEU}}},
        {Provider::segment,
         TableRoute::segmentGetWorkspace,
         {{segmentGetWorkspace, {TableRoute::segmentGetWorkspace, "Segment workspace retrieved."}}},
         {segmentGetWorkspace},
         {{"us", TableRoute::segmentGetWorkspace}, {"eu", TableRoute::segmentGetWorkspaceEU}}},
        {Provider::vercel,
         TableRoute::vercelUser,
         {{vercelListProjects, {TableRoute::vercelListProjects, "Vercel project list retrieved."}}},
         {}},
        {Provider::netlify,
         TableRoute::netlifyUser,
         {{netlifyListSites, {TableRoute::netlifyListSites, "Netlify site list retrieved."}}},
         {}},
        {Provider::render,
         TableRoute::renderListOwners,
         {{renderListProjects,
           {TableRoute::renderListProjects,
            "Render first project page retrieved; additional projects may exist."}},
          {renderListServices,
           {TableRoute::renderListServices,
            "Render first service page retrieved; additional services may exist."}}},
         {}},
        {Provider::railway,
         TableRoute::railwayMe,
         {{railwayListProjects,
           {TableRoute::railwayListProjects, "Railway project list retrieved."}}},
         {}},
    };
    // The loop indexes adapters() with positions taken from rows, so a longer table would read
    // past the end. The fatal check stops the test before that can happen.
    ASSERT_EQ(rows.size(), adapters().size());
    // Row and adapter are paired by position alone. If the two lists fall out of step, one adapter
    // is compared with another's row and the failures show up under the provider named in the row.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ManifestRow& row = rows[i];
        const ProviderAdapterManifest& manifest = adapters()[i].manifest;
        // Attaches the provider to each failure reported in this iteration, including those raised
        // inside the helpers, whose own file and line would not tell which row was being checked.
        SCOPED_TRACE(row.provider.rawValue());
        adaptertest::expectManifest(manifest, row);
        // Anthropic is the one adapter here with its own error for an HTTP status. The other
        // thirteen must have an empty override map, so giving another adapter an override means
        // adding a branch for it here.
        if (row.provider == Provider::anthropic) {
            // Having exactly one override, together with the lookup of 400 below, rules out
            // overrides for further statuses. If the single entry had a different key, at() would
            // throw and the test would fail by exception.
            ASSERT_EQ(manifest.statusOverrides.size(), 1u);
            // A 400 is pinned to invalidInput with a text that tells the user how to create a
            // usable key. The catalog row for Anthropic describes the same refusal in its callout,
            // so the two wordings should be kept in agreement.
            const QuorvaneError& unscoped = manifest.statusOverrides.at(400);
            EXPECT_EQ(unscoped.kind(), QuorvaneError::Kind::invalidInput);
            EXPECT_EQ(unscoped.errorDescription(),
                      "Anthropic needs a key scoped to one workspace. Create the key with a "
                      "workspace selected, then paste it again.");
        } else {
            // Without this branch, an override added to another adapter would pass unnoticed,
            // since the row has no member that is compared with it here.
            EXPECT_TRUE(manifest.statusOverrides.empty());
        }

        // An ASSERT that fails inside a helper returns only from the helper. The wrapper turns
        // such a failure into an early end of this test, so the region checks do not run on a
        // manifest that has already failed.
        ASSERT_NO_FATAL_FAILURE(adaptertest::expectRegisteredAsWritten(row.provider, manifest));
        // A region route's id is one the connection directory documents.
        std::vector<std::string> regionIDs;
        // Only the keys are collected; which route a region leads to is given in the row. For an
        // adapter without region routes the list stays empty, and the comparison below then
        // requires that no region is documented for the provider either.
        for (const auto& [region, route] : manifest.regionRoutes) {
            regionIDs.push_back(region);
        }
        // Taken as a copy because it is sorted in place on the next line.
        std::vector<std::string> documented = ProviderRegionDirectory::documentedIDs(row.provider);
        // Only the documented ids are sorted. The comparison therefore counts on regionRoutes
        // being iterated in ascending key order: the rows write "us" before "eu", yet both lists
        // must read eu, us when they are compared.
        std::sort(documented.begin(), documented.end());
        // Equality works in both directions: a region route without a documented id fails, and so
        // does a documented id that has no route.
        EXPECT_EQ(regionIDs, documented);
    }
}

// Combines a check over the whole adapter list with two provider-specific tables, Render's service
// types and Railway's failure codes, which the manifest and catalog rows do not cover.
TEST(VendorAndHostingAdapterTables, TheSharedTableStillReachesNoSecretStore) {
    adaptertest::expectNoSecretStoreAndOnlyKnownHosts(adapters());
    // Pins the Render service type words exactly, so adding, dropping or respelling one has to be
    // repeated here.
    EXPECT_EQ(RenderAdapter::serviceTypes(),
              (ValueFree::Words{"static_site", "web_service", "private_service",
                                "background_worker", "cron_job"}));
    // Railway's failures are keyed by GraphQL error code, not by HTTP status, which is why they
    // are separate from the statusOverrides that the manifest test requires to be empty for
    // Railway.
    const auto& failures = RailwayAdapter::documentedFailures();
    // Four entries plus four successful lookups of different codes mean the map holds these codes
    // and no others. The check is fatal, so a wrong size is reported before the lookups, where a
    // missing code would throw from at().
    ASSERT_EQ(failures.size(), 4u);
    EXPECT_EQ(failures.at("GRAPHQL_PARSE_FAILED").kind(),
              QuorvaneError::Kind::providerResultInvalid);
    EXPECT_EQ(failures.at("GRAPHQL_VALIDATION_FAILED").kind(),
              QuorvaneError::Kind::providerResultInvalid);
    EXPECT_EQ(failures.at("BAD_USER_INPUT").kind(), QuorvaneError::Kind::providerResultInvalid);
    // The odd one out: the three codes above count as an invalid provider result, while this one
    // is reported as a failed authentication. A change that treats the four codes alike would
    // break this line.
    EXPECT_EQ(failures.at("INTERNAL_SERVER_ERROR").kind(),
              QuorvaneError::Kind::authenticationFailed);
}

// --- Catalog entries ----------------------------------------------------------------------

struct EntryRow {
    // Serves three purposes: it is compared with the entry's id, labels the failures of the row,
    // and is the key for looking up the provider in the current service catalog.
    std::string id;
    std::string name;
    std::string shortName;
    std::string summary;
    CatalogCategoryID category;
    std::string serviceType;
    // A single string, because the entry's list of modes must consist of exactly this one. An
    // adapter with a second mode would need a list here.
    std::string authMode;
    // The rotation, billing and usage labels.
    std::vector<std::string> trackLabels;
    std::string valueLine;
    // Pairs of symbol name and label, compared as a whole list, so the order and the number of
    // verbs matter. Most rows have four; Render has five.
    std::vector<CatalogCapabilityVerb> verbs;
    std::string accessChip;
    std::string tokenSource;
    std::string service;
    std::string resource;
    std::string firstSlice;
    // Compared with the research manifest, not with the entry itself, as are the service,
    // resource, first slice, document labels and note count around it.
    SecretValueRetrievability retrievable;
    // Labels only, in the order the research manifest lists them. The addresses behind them are
    // not compared through this row.
    std::vector<std::string> docs;
    // Only the number of notes is pinned, plus a fixed prefix on the first one. Editing a note
    // leaves the test passing; adding or removing one means changing this count.
    std::size_t notes;
    // The full number of connection steps, which may exceed the number of texts below. It must not
    // be smaller: the comparison loop runs up to this count, so further texts would not be looked
    // at.
    std::size_t steps;
    // The texts of the first steps that are given word for word.
    std::vector<std::string> stepTexts;
    // Absent where the wording is the implementer's.
    std::optional<std::string> callout = std::nullopt;
    // Like the callout, this defaults to absent, so a row may end after its step texts, as those
    // of v0 and Segment do. Members are positional, so a row that leaves out one text but gives a
    // later one writes std::nullopt in its place, as Cohere does for the callout. Absent relaxes
    // only the wording: the entry must still have a text that is not empty.
    std::optional<std::string> minimumPermission = std::nullopt;
    std::optional<std::string> rateLimitNote = std::nullopt;
    std::optional<std::string> tokenLifetimeNote = std::nullopt;
};

// Builds the four verbs shared by Gemini, Mistral, DeepSeek, Cohere and Anthropic, where only the
// label of the first one varies. Anthropic passes "List your Claude models" and the other four
// "List reachable models". xAI writes its own list because its second verb shows the team instead
// of confirming the key, so a change here does not reach that row.
std::vector<CatalogCapabilityVerb> modelVerbs(const char* first) {
    return {{"cube", first},
            {"checkmark.seal", "Confirm a key is live"},
            {"link", "Bind it to an environment"},
            {"sparkles", "Let an agent use it"}};
}

// Holds the expected catalog wording, one row per adapter in the order of adapters(). Like that
// list it is built on the first call and handed out by reference.
const std::vector<EntryRow>& entryRows() {
    using enum CatalogCategoryID;
    using Retrievable = SecretValueRetrievability;
    // Members are filled by position and many neighbours are strings, so two swapped values still
    // compile and only show up as failed comparisons. Adjacent string literals are joined by the
    // compiler, and a comma is what separates two list items. Gemini's step texts are four
    // literals but two items; losing the comma between them would leave one long text that matches
    // no step.
    static const std::vector<EntryRow> rows = {
        {"google-gemini",
         "Google Gemini",
         "GE",
         "List the Gemini model names an API key can see, using the documented header and never a "
         "URL key.",
         ai,
         "AI model provider",
         "API key",
         {"Replace the saved key", "Google Cloud billing", "Visible model list"},
         "The Gemini models your key can see.",
         modelVerbs("List reachable models"),
         "Generative Language API only",
         "Create the key in Google AI Studio; it belongs to a Cloud project.",
         "Gemini API",
         "Model names visible to the key's Google Cloud project",
         "GET /v1beta/models with the x-goog-api-key header",
         Retrievable::yes,
         {"Using Gemini API keys", "models.list", "Rate limits"},
         9,
         3,
         {"Open Google AI Studio and create an API key. Every key belongs to a Google Cloud "
          "project.",
          "Restrict the key to the Generative Language API so a leaked key cannot reach other "
          "Google APIs."},
         "Restrict the key to the Generative Language API in Google AI Studio. Quorvane sends it "
         "in the x-goog-api-key header and never in a URL.",
         "An API key that may call the Generative Language API; no Google Cloud IAM role and no "
         "service account are needed.",
         "Limits are per project across requests per minute, tokens per minute and requests per "
         "day, and move with the Free, Tier 1, Tier 2 and Tier 3 usage tiers.",
         "Gemini API keys do not expire. Rotation is create-new, switch, then delete the old key; "
         "deleting the old key first causes downtime."},
        {"mistral",
         "Mistral AI",
         "MI",
         "List the Mistral model IDs an API key can reach, including the account's own "
         "fine-tunes.",
         ai,
         "AI model provider",
         "API key",
         {"Replace the saved key", "La Plateforme billing", "Visible model list"},
         "The Mistral models your key can reach.",
         modelVerbs("List reachable models"),
         "Any Mistral API key lists models",
         "Create a key under API Keys in La Plateforme.",
         "Mistral AI API",
         "The models an API key can reach",
         "GET /v1/models, which needs no parameter",
         Retrievable::oneTime,
         {"API reference", "List Available Models"},
         9,
         2,
         {"In La Plateforme, open API Keys and create a key for the workspace you want to "
          "connect."},
         "Quorvane records no account name for Mistral: Mistral documents no endpoint that "
         "identifies the key's account, and a model name is not one.",
         "Any Mistral API key can list models. Quorvane sends no prompt, reads no completion, and "
         "touches no file, agent, batch or fine-tuning job.",
         "Mistral's API reference publishes no fixed request threshold; Quorvane maps a 429 to a "
         "rate-limit refusal and never retries automatically.",
         "Mistral's API reference documents no key expiry and no rotation endpoint: a key is "
         "created and deleted in La Plateforme, and deleting it takes effect immediately."},
        {"deepseek",
         "DeepSeek",
         "DS",
         "List the DeepSeek model IDs an API key can reach.",
         ai,
         "AI model provider",
         "API key",
         {"Replace the saved key", "DeepSeek platform billing", "Visible model list"},
         "The DeepSeek models your key can reach.",
         modelVerbs("List reachable models"),
         "Any DeepSeek API key lists models",
         "Create the key on the DeepSeek platform's API keys page.",
         "DeepSeek API",
         "The models an API key can reach",
         "GET /models, which needs no parameter",
         Retrievable::oneTime,
         {"API docs", "Lists Models", "Get User Balance"},
         16,
         2,
         {"In the DeepSeek platform, open API keys and create a key."},
         "Quorvane records no account name for DeepSeek: DeepSeek documents no endpoint that "
         "identifies the key's account, and a model name is not one.",
         "Any DeepSeek API key can list models. Quorvane sends no prompt, reads no completion, "
         "and does not read the account balance.",
         "DeepSeek publishes no fixed request threshold in its API reference; Quorvane maps a 429 "
         "to a rate-limit refusal and never retries automatically.",
         "DeepSeek's API reference documents no key expiry and no rotation endpoint: a key is "
         "created and deleted in the platform console, and deleting it takes effect "
         "immediately."},
        {"cohere",
         "Cohere",
         "CO",
         "List the Cohere model names an API key can reach, with their fine-tuned and deprecated "
         "flags.",
         ai,
         "AI model provider",
         "API key",
         {"Replace the saved key", "Cohere dashboard billing", "Visible model list"},
         "The Cohere models your key can reach.",
         modelVerbs("List reachable models"),
         "Any Cohere API key lists models",
         "Create a production key on the Cohere dashboard's API keys page.",
         "Cohere API v1",
         "The models an API key can reach",
         "GET /v1/models, whose every parameter is optional",
         Retrievable::oneTime,
         {"API reference", "OpenAPI description"},
         10,
         2,
         {"In the Cohere dashboard, open API keys and create a production key for the "
          "organization you want to connect."},
         std::nullopt,
         "Any Cohere API key can list models. Quorvane sends no prompt, reads no generation, and "
         "touches no dataset, connector or embed job.",
         "Cohere limits trial keys far more tightly than production keys and answers an exceeded "
         "limit with HTTP 429; Quorvane surfaces it and never retries automatically.",
         "Cohere's API reference documents no key expiry and no rotation endpoint: a key is "
         "created and deleted in the dashboard, and a trial key is separately limited rather "
         "than time-boxed."},
        {"anthropic",
         "Anthropic",
         "AN",
         "List the Claude model IDs a workspace-scoped API key can see.",
         ai,
         "AI model provider",
         "API key",
         {"Replace the saved key", "Claude Console billing", "Visible model list"},
         "Your Claude models, reachable from any IDE.",
         modelVerbs("List your Claude models"),
         "Workspace key, not an Admin key",
         "Create the key in the Claude Console under Settings → API keys.",
         "Claude API",
         "Model identifiers visible to the key's workspace",
         "GET /v1/models with a workspace-scoped API key",
         Retrievable::oneTime,
         {"API overview", "Authentication", "List Models", "Rate limits"},
         10,
         4,
         {"In the Claude Console, open Settings → API keys and choose Create key.",
          "Set Linked account to yourself for a personal key, and scope the key to a single "
          "workspace.",
          "Choose an expiration — 3 hours, 1 day, 7 days, 30 days, a custom duration, or Never."},
         "Scope the key to one workspace. Anthropic rejects an unscoped key with a 400 asking for "
         "a workspace id, which Quorvane never sends.",
         "An API key that can list models in one workspace; not an Admin API key.",
         "Rate and spend limits are per organization and per usage tier; the Console's Rate "
         "limits page shows the current values.",
         "Expiration is chosen when the key is created and cannot be changed afterwards. An "
         "expired key returns 401 and cannot be reactivated."},
        {"xai",
         "xAI",
         "XA",
         "Identify the xAI team behind an API key and list the model IDs that key can reach.",
         ai,
         "AI model provider",
         "API key",
         {"Replace the saved key", "xAI Console billing", "Visible model list"},
         "The xAI models your key can reach.",
         {{"cube", "List reachable models"},
          {"person.3", "See the team behind it"},
          {"link", "Bind it to an environment"},
          {"sparkles", "Let an agent use it"}},
         "Key ACLs for its own metadata",
         "Create a key on your team's API keys page in the xAI Console.",
         "xAI API",
         "The team an API key belongs to and the models it can reach",
         "GET /v1/api-key for the principal, GET /v1/models for the model inventory",
         Retrievable::oneTime,
         {"API reference", "OpenAPI document"},
         8,
         3,
         {"In the xAI Console, open your team's API keys page and create a key.",
          "Grant it only the ACLs your project needs; xAI scopes a key with an ACL list such as "
          "api-key:model:*."},
         "A key belongs to one xAI team. Quorvane records the team id and the key's name, never "
         "the redacted key xAI returns beside them.",
         "An API key whose ACLs allow reading its own metadata and listing models. Quorvane sends "
         "no prompt and reads no response, file or usage record.",
         "xAI applies per-model and per-team request limits and answers an exceeded limit with "
         "HTTP 429; Quorvane surfaces it and never retries automatically.",
         "An API key has no documented expiry and is shown once at creation. It is disabled or "
         "deleted in the Console; xAI reports a blocked or disabled key on the same api-key "
         "endpoint Quorvane verifies with."},
        {"v0",
         "v0",
         "V0",
         "Confirm a v0 API key is accepted and list the scope IDs and names it can reach.",
         build,
         "App builder and vibe-coding platform",
         "API key",
         {"Replace the saved key", "v0 billing", "Scope inventory"},
         "Your v0 workspaces, without the browser.",
         {{"person.2", "List your workspaces and teams"},
          {"checkmark.seal", "Confirm a key is live"},
          {"link", "Bind one to an environment"},
          {"sparkles", "Let an agent use it"}},
         "Account API key, no scopes exist",
         "Create an API key under Settings then Keys in v0.",
         "v0 Platform API v1",
         "The scopes — personal workspaces and shared teams — the API key can reach",
         "GET /v1/user/scopes for both the acceptance check and the binding inventory",
         Retrievable::yes,
         {"Platform API", "Get User (the declined route, and why)",
          "Documentation index (carried the reference pages at the 2026-09-13 read)", "API keys"},
         17,
         3,
         {"In v0, open Settings then Keys and create an API key. v0 documents keys as scoped to "
          "your account, so create one for this computer rather than reusing a key a deployment "
          "already holds."}},
        {"sentry",
         "Sentry",
         "SY",
         "List the Sentry organizations an auth token can see, with their slugs.",
         observe,
         "Data and analytics",
         "Auth token",
         {"Replace the saved token", "Sentry billing", "Organization inventory"},
         "Your Sentry organizations, without opening Sentry.",
         {{"building.2", "List your organizations"},
          {"tag", "Read each organization slug"},
          {"link", "Bind it to an environment"},
          {"sparkles", "Let an agent use it"}},
         "One scope: org:read",
         "Create an organization token under Settings → Developer Settings in Sentry.",
         "Sentry API v0",
         "Organizations visible to an auth token",
         "GET /api/0/organizations/ with org:read",
         Retrievable::mixed,
         {"API authentication", "List Your Organizations", "Auth tokens", "Rate limits",
          "List a project's client keys"},
         11,
         3,
         {"In Sentry, open Settings → Developer Settings → Organization Tokens and create an "
          "organization token, or use a personal token from the account menu.",
          "Give the token org:read. Do not grant project:read — that scope can read project "
          "client keys, whose response carries DSNs and secrets."},
         "Grant org:read only. project:read would let the token read project client keys, and "
         "Sentry returns the DSN and its secret in that response.",
         "org:read. No project, member, release, issue or alert scope is used, and no client key "
         "is ever read.",
         std::nullopt,
         "Organization tokens are revoked by an organization owner or manager; a personal token "
         "can always be revoked by the user who made it. Neither is shown again after creation."},
        {"posthog",
         "PostHog",
         "PH",
         "Identify the PostHog Cloud US/EU organization a personal API key reaches and list its "
         "organizations.",
         observe,
         "Data and analytics",
         "Personal API key",
         {"Replace the saved key", "PostHog billing", "Organization inventory"},
         "Your PostHog organizations, in the region you choose.",
         {{"building.2", "List your organizations"},
          {"mappin.and.ellipse", "Pick Cloud US or EU"},
          {"link", "Bind it to an environment"},
          {"sparkles", "Let an agent use it"}},
         "One scope: organization:read",
         "Create a key under Settings → Personal API keys in PostHog.",
         "PostHog API (Cloud US)",
         "The organizations a personal API key reaches",
         "GET /api/organizations/ for the principal and the inventory",
         Retrievable::oneTime,
         {"API overview", "OpenAPI schema (Cloud US)"},
         9,
         4,
         {"In PostHog, open Settings → Personal API keys and create a key.",
          "Grant it the organization:read scope and nothing else — PostHog scopes personal API "
          "keys at creation."},
         std::nullopt,
         "A personal API key with the organization:read scope. Quorvane reads no event, person, "
         "insight, dashboard, feature flag, survey or session recording.",
         std::nullopt,
         "A personal API key has no documented expiry and is shown once at creation. It is "
         "revoked from the same Personal API keys page; its scopes are fixed when it is made."},
        {"segment",
         "Segment",
         "SE",
         "Identify the Segment workspace a token belongs to and record its ID, name and slug.",
         observe,
         "Data and analytics",
         "API token",
         {"Replace the saved token", "Segment billing", "Workspace identity"},
         "Your Segment workspace, in the region you choose.",
         {{"chart.bar", "Read the workspace record"},
          {"mappin.and.ellipse", "Pick US or EU workspaces"},
          {"link", "Bind it to an environment"},
          {"sparkles", "Let an agent use it"}},
         "Public API token, workspace read",
         "Create a Public API token in your Segment workspace settings.",
         "Segment Public API",
         "The workspace a Public API token belongs to",
         "GET /workspaces for both the principal and the binding identity",
         Retrievable::oneTime,
         {"Getting started and base URLs", "Authentication", "Workspaces", "Rate limits", "Sources",
          "Destinations"},
         11,
         4,
         {"In Segment, open your workspace settings and create a Public API token. A token "
          "belongs to the workspace you create it in, so make it in the workspace this project "
          "uses.",
          "Give it read access to the workspace and nothing more — a workspace Admin or Owner "
          "grants and revokes a token's permissions in those same settings."}},
        {"vercel",
         "Vercel",
         "VC",
         "Identify the Vercel account behind a token and list its project IDs and names.",
         deploy,
         "Deployment and hosting",
         "API token",
         {"Replace the saved token", "Vercel billing", "Project inventory"},
         "Your Vercel projects, without opening Vercel.",
         {{"folder", "List your projects"},
          {"person.crop.circle", "See the account behind it"},
          {"link", "Bind it to an environment"},
          {"sparkles", "Let an agent use it"}},
         "Account or team scope; nothing narrower",
         "Create a token under Account Settings → Tokens in Vercel.",
         "Vercel REST API",
         "The authenticated account and its projects",
         "GET /v2/user for the principal, GET /v10/projects for the binding inventory",
         Retrievable::oneTime,
         {"REST API reference", "Get the User", "Retrieve a list of projects",
          "Using an access token", "Limits"},
         12,
         3,
         {"Open Account Settings → Tokens in Vercel and create a token.",
          "Scope the token to the team whose projects you want to bind, and give it an "
          "expiration.",
          "Copy the token before you leave the page — Vercel does not show it again — and paste "
          "it here."},
         std::nullopt,
         std::nullopt,
         "Vercel rate-limits per action, each with its own limit, a duration in seconds, and a "
         "scope of owner, user, team or project.",
         "A token is shown once at creation and never again. Expiration is chosen when it is "
         "created; replace the saved token here after rotating it."},
        {"netlify",
         "Netlify",
         "NF",
         "Identify the Netlify account behind a token and list its site IDs and names.",
         deploy,
         "Deployment and hosting",
         "Personal access token",
         {"Replace the saved token", "Netlify billing", "Site inventory"},
         "Your Netlify sites, without opening Netlify.",
         {{"globe", "List your sites"},
          {"person.crop.circle", "See the account behind it"},
          {"link", "Bind it to an environment"},
          {"sparkles", "Let an agent use it"}},
         "Account and site read; no deploy",
         "Create a personal access token under User settings → Applications in Netlify.",
         "Netlify API v1",
         "The authenticated account and its sites",
         "GET /api/v1/user for the principal, GET /api/v1/sites for the binding inventory",
         Retrievable::mixed,
         {"API basics", "OpenAPI reference", "Environment variables"},
         14,
         3,
         {"In Netlify, open User settings → Applications → Personal access tokens and choose New "
          "access token.",
          "Name the token, set an expiration, and generate it.",
          "Copy the token before leaving the page — Netlify does not show it again — and paste it "
          "here."},
         "Netlify personal access tokens are account-wide; there is no narrower scope for reads. "
         "Give the token an expiration and revoke it from the same page when you are done.",
         "A personal access token that can read the account and its sites. No deploy, no "
         "environment-variable and no DNS permission is used.",
         "Netlify allows up to 500 requests a minute for most requests, and reports "
         "X-RateLimit-Limit, X-RateLimit-Remaining and X-RateLimit-Reset on each response.",
         "A personal access token is shown once at creation. Expiration is chosen then; revoke it "
         "from User settings → Applications."},
        {"render",
         "Render",
         "RN",
         "Identify the Render workspace a key reaches and list its first page of services and "
         "projects.",
         deploy,
         "Deployment and hosting",
         "API key",
         {"Replace the saved key", "Render billing", "Service inventory"},
         "Your Render projects and services, one page each.",
         {{"server.rack", "List first service page"},
          {"folder", "List first project page"},
          {"building.2", "See the workspace it reaches"},
          {"link", "Bind it to an environment"},
          {"sparkles", "Let an agent use it"}},
         "Personal key; Render has no read-only",
         "Create an API key under Account Settings in the Render Dashboard.",
         "Render REST API v1",
         "The workspaces an API key reaches, their services and projects",
         "GET /v1/owners for the principal; first-page GET /v1/services and GET /v1/projects "
         "inventories",
         Retrievable::oneTime,
         {"Authentication", "List owners", "List projects", "List services", "Pagination",
          "Rate limiting", "List environment variables"},
         12,
         3,
         {"In the Render Dashboard, open Account Settings and create an API key.",
          "A Render API key is personal and carries your own permissions in every workspace you "
          "belong to; there is no read-only key."},
         std::nullopt,
         "An API key whose account can list workspaces and services. Quorvane reads no "
         "deployment, log, metric, environment variable or secret file."},
        {"railway",
         "Railway",
         "RW",
         "Identify the Railway account behind a token and list its project IDs and names.",
         deploy,
         "Deployment and hosting",
         "Account API token",
         {"Replace the saved token", "Railway billing", "Project inventory"},
         "Your Railway projects, without opening Railway.",
         {{"folder", "List your projects"},
          {"person.crop.circle", "See the account behind it"},
          {"link", "Bind it to an environment"},
          {"sparkles", "Let an agent use it"}},
         "Account token; Railway has no narrower",
         "Create a token with no workspace selected under Account settings → Tokens.",
         "Railway Public API (GraphQL v2)",
         "The authenticated account and its projects",
         "query { me { id name } } for the principal, query { projects { edges { node { id name } "
         "} } } for the binding inventory",
         Retrievable::oneTime,
         {"Public API reference", "Public API guide", "Public API overview",
          "Introduction to GraphQL", "Manage projects", "Manage variables"},
         10,
         3,
         {"In Railway, open Account settings → Tokens and create a token with No workspace "
          "selected, which makes it an account token.",
          "Do not use a project token here: project tokens send a different header and are "
          "scoped to one environment."},
         std::nullopt,
         "An account API token, which Railway scopes to all of your resources and workspaces; "
         "Railway does not offer a narrower read-only token.",
         std::nullopt,
         "Railway's documentation gives account and workspace tokens no expiry and documents no "
         "revocation endpoint; a token is created and removed on the account tokens page."},
    };
    return rows;
}

// Compares each adapter's catalog entry with its row, then looks up the same id in the current
// service catalog to show that the catalog serves this entry. Values that differ between providers
// come from the row, while those shared by all fourteen are written into the loop body.
TEST(VendorAndHostingAdapterTables, TheCatalogEntriesMatchRowForRow) {
    const std::vector<EntryRow>& rows = entryRows();
    // Guards the indexing of adapters() below and also catches an adapter that was added without a
    // row, which the loop over the rows would otherwise skip.
    ASSERT_EQ(rows.size(), adapters().size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const EntryRow& row = rows[i];
        const CatalogData::SupportEntry& entry = adapters()[i].entry;
        // Names the entry in each failure of this iteration, which matters because the same lines
        // run for fourteen entries.
        SCOPED_TRACE(row.id);
        EXPECT_EQ(entry.id, row.id);
        EXPECT_EQ(entry.name, row.name);
        EXPECT_EQ(entry.shortName, row.shortName);
        EXPECT_EQ(entry.summary, row.summary);
        EXPECT_EQ(entry.category, row.category);
        EXPECT_EQ(entry.serviceType, row.serviceType);
        // Compares the whole list with a list of one, so an extra authentication mode fails just
        // as a wrong one does.
        EXPECT_EQ(entry.authModes, std::vector<std::string>{row.authMode});
        // The helper takes the entry before the track loop, which starts at slot 1 and so does not
        // look at slot 0. The wrapper ends the test if the helper fails fatally, before slots 1 to
        // 3 are indexed.
        ASSERT_NO_FATAL_FAILURE(adaptertest::expectLocalCustodyFirst(entry));
        // The track and its status are the same for each adapter, and the order here is the order
        // required of the entry: rotation, billing, usage. Only the label comes from the row, so
        // an adapter with a different status for one track would need a new member in EntryRow.
        const std::vector<std::pair<CapabilityTrack, CapabilityStatus>> tracks = {
            {CapabilityTrack::rotation, CapabilityStatus::guided},
            {CapabilityTrack::billing, CapabilityStatus::external},
            {CapabilityTrack::usage, CapabilityStatus::available}};
        // The index runs over the entry's capabilities from 1 to 3, while both expected lists
        // start at 0, hence the subtraction. For Gemini, track 2 compares capabilities[2] with
        // billing, external and "Google Cloud billing". Each row must therefore supply three
        // labels, as the subscript is not checked.
        for (std::size_t track = 1; track < 4; ++track) {
            EXPECT_EQ(entry.capabilities[track],
                      (CatalogCapability{tracks[track - 1].first, tracks[track - 1].second,
                                         row.trackLabels[track - 1]}));
        }
        // Ties the two halves of an Adapter together. If adapters() paired one provider's manifest
        // with another's entry, the mismatch would show here.
        EXPECT_EQ(entry.implemented, adapters()[i].manifest.provider);
        // This value, like the custody kind, credential class and absent managed app below, is
        // common to all the adapters listed. An adapter that stores secrets for others, or one
        // with a composite credential, would not fit this loop unchanged.
        EXPECT_FALSE(entry.isSecretManager);
        EXPECT_EQ(entry.valueLine, row.valueLine);
        // List equality, so verbs in a different order fail even when the set is the same.
        EXPECT_EQ(entry.capabilityVerbs, row.verbs);
        EXPECT_EQ(entry.accessChip, row.accessChip);
        EXPECT_EQ(entry.tokenSource, row.tokenSource);
        // Checks only that a link is present. Its address is not pinned, so it can be changed
        // without touching this table.
        EXPECT_TRUE(entry.tokenSourceURL);
        EXPECT_EQ(entry.custodyKind, CompositeCredentialKind::singleToken);
        EXPECT_EQ(entry.credentialClass, CredentialClass::fixedToken());
        EXPECT_FALSE(entry.managedApp);

        // Checks an optional text at two levels of strictness. The entry must have a text that is
        // not empty in either case; the exact wording is compared only when the row gives one. For
        // v0, which gives none of the four, this amounts to a presence check on each.
        const auto expectText = [](const std::optional<std::string>& actual,
                                   const std::optional<std::string>& exact) {
            // Must precede the dereference below. A failure here returns from the lambda alone, so
            // the remaining texts and the rest of the row are still checked.
            ASSERT_TRUE(actual && !actual->empty());
            if (exact) {
                EXPECT_EQ(*actual, *exact);
            }
        };
        // The four calls report the same line inside the lambda when they fail, so the compared
        // values in the message are what tells the texts apart.
        expectText(entry.providerCallout, row.callout);
        expectText(entry.minimumPermission, row.minimumPermission);
        expectText(entry.rateLimitNote, row.rateLimitNote);
        expectText(entry.tokenLifetimeNote, row.tokenLifetimeNote);

        // Fatal because the loop indexes connectionSteps up to row.steps, and a shorter list would
        // be read past its end.
        ASSERT_EQ(entry.connectionSteps.size(), row.steps);
        // Every step needs some text, but only the leading ones are compared word for word. Gemini
        // has three steps and two given texts: steps 0 and 1 must match exactly, and step 2 only
        // has to be non-empty.
        for (std::size_t step = 0; step < row.steps; ++step) {
            EXPECT_FALSE(entry.connectionSteps[step].text.empty());
            if (step < row.stepTexts.size()) {
                EXPECT_EQ(entry.connectionSteps[step].text, row.stepTexts[step]);
            }
        }

        // Protects the dereference on the next line, since an entry may lack a research manifest.
        ASSERT_TRUE(entry.research);
        const ResearchManifest& research = *entry.research;
        EXPECT_EQ(research.service, row.service);
        EXPECT_EQ(research.resource, row.resource);
        EXPECT_EQ(research.firstSlice, row.firstSlice);
        EXPECT_EQ(research.valueRetrievable, row.retrievable);
        EXPECT_EQ(adaptertest::docLabels(research), row.docs);
        // Fatal so that front() below is not called on an empty list; the smallest count in the
        // table is 8, so a matching size means there is a first note.
        ASSERT_EQ(research.notes.size(), row.notes);
        // Pins only the start of the first note. The rest of the note, including the day, may
        // change, but it has to stay at the front of the list.
        EXPECT_TRUE(research.notes.front().starts_with("Read 2026-09-"));

        // The catalog row of the id is this entry: an adapter replaces a donor of its id.
        const auto catalogRow = ServiceCatalog::current().provider(row.id);
        // The lookup can come back empty, so this must hold before the members of the catalog row
        // are read.
        ASSERT_TRUE(catalogRow);
        EXPECT_EQ(catalogRow->availability, CatalogAvailability::available);
        // The summary is compared with the row and the research with the adapter's entry. Together
        // they show that the catalog returns the adapter's own data for the id, and not another
        // entry registered under it.
        EXPECT_EQ(catalogRow->summary, row.summary);
        EXPECT_EQ(catalogRow->research, entry.research);
    }
}

// Covers the step texts that entryRows() leaves open. Its PostHog and Segment rows count four
// steps but give only the first two word for word, so the last step is checked here by index 3.
TEST(VendorAndHostingAdapterTables, TheStepsGivenWordForWordStandAsWritten) {
    // The last steps of PostHog and Segment name the hosts of the regions they reach.
    EXPECT_EQ(SegmentAdapter::catalogEntry().connectionSteps[3].text,
              "Copy the token and paste it here. It is stored in this computer's keychain and sent only "
              "to the host for the region you chose, in the Authorization header — never in a "
              "URL.");
    // The final Segment step asks the user to paste the token, and it is required to carry no
    // link.
    EXPECT_FALSE(SegmentAdapter::catalogEntry().connectionSteps[3].url);
    // Unlike Segment's, this last step is not pinned word for word. It has to mention both
    // regional hosts, and the text around them may change.
    const std::string& postHogLast = PostHogAdapter::catalogEntry().connectionSteps[3].text;
    EXPECT_NE(postHogLast.find("us.posthog.com"), std::string::npos);
    EXPECT_NE(postHogLast.find("eu.posthog.com"), std::string::npos);
    // Steps without a link have none; the others point at the provider's pages.
    for (const Adapter& adapter : adapters()) {
        // Taken from the entry held in adapters(), so the reference outlives the loop body.
        const auto& steps = adapter.entry.connectionSteps;
        SCOPED_TRACE(adapter.entry.id);
        // Only the first step is required to have a link. Relies on there being at least one step,
        // which the counts in entryRows() demand of each entry.
        EXPECT_TRUE(steps.front().url);
    }
}

// Checks regions from both sides: the two providers with region routes must offer matching regions
// in the catalog, and a provider without region routes must offer none.
TEST(VendorAndHostingAdapterTables, RegionalEntriesListTheHostsTheirRoutesUse) {
    // Elements 8 and 9 of adapters() are PostHog and Segment, so reordering that list means
    // changing these indices. Keeping plain pointers works because the vector is static and const.
    // The labels are listed with "us" first, which is also the default region checked below.
    const std::vector<std::pair<const Adapter*, adaptertest::RegionLabels>> regional = {
        {&adapters()[8], {{"us", "Cloud US"}, {"eu", "Cloud EU"}}},
        {&adapters()[9], {{"us", "US workspaces"}, {"eu", "EU workspaces"}}},
    };
    for (const auto& [adapter, expected] : regional) {
        SCOPED_TRACE(adapter->entry.id);
        // Ends the test on a fatal failure, so that front() below is not reached with a region
        // list already found to be wrong.
        ASSERT_NO_FATAL_FAILURE(adaptertest::expectRegions(*adapter, expected));
        // The first region is the host of a connection without one.
        EXPECT_EQ(adapter->manifest.routes.at(adapter->manifest.verifyRoute).url.host(),
                  adapter->entry.regions.front().apiHost);
    }
    // The reverse check. A region offered in the catalog without a route behind it would give the
    // user a choice that the manifest cannot honour.
    for (const Adapter& adapter : adapters()) {
        if (adapter.manifest.regionRoutes.empty()) {
            EXPECT_TRUE(adapter.entry.regions.empty()) << adapter.entry.id;
        }
    }
}

// Pins the wording of the read operations, then checks which operations each entry lists and in
// what order, and finally compares Vercel's write rows in full.
TEST(VendorAndHostingAdapterTables, TheOperationRowsCarryTheirExactTexts) {
    // One row per read operation, fifteen in all because Render has two. A missing last value
    // means the description's wording is left open, but the loop below still requires one that is
    // not empty.
    const std::vector<adaptertest::OperationTextRow> rows = {
        {GoogleGeminiAdapter::catalogEntry(), geminiListModels, "List models", "Models",
         "Lists up to 25 model names the key can see. Sends no prompt, uploads no file and reads "
         "no tuned-model or usage data."},
        {MistralAdapter::catalogEntry(), mistralListModels, "List models", "Models",
         "Lists up to 25 model IDs the key can reach and says whether any of them is one of the "
         "account's own fine-tunes. Sends no prompt and never projects a training job id."},
        {DeepSeekAdapter::catalogEntry(), deepSeekListModels, "List models", "Models",
         "Lists up to 25 model IDs the key can reach. Sends no prompt and reads no completion, "
         "usage record or balance."},
        {CohereAdapter::catalogEntry(), cohereListModels, "List models", "Models",
         "Lists up to 25 model names with their fine-tuned and deprecated flags, and says whether "
         "more pages exist. Sends no prompt and does not project the tokenizer URL or the "
         "endpoint compatibility lists."},
        {AnthropicAdapter::catalogEntry(), anthropicListModels, "List models", "Models",
         "Lists up to 25 model IDs the key's workspace can see. Sends no prompt and reads no "
         "message, file or usage data."},
        {XAIAdapter::catalogEntry(), xaiListModels, "List models", "Models",
         "Lists up to 25 model IDs the key can reach. Sends no prompt, and does not project the "
         "per-token pricing xAI returns alongside each model."},
        {V0Adapter::catalogEntry(), v0ListScopes, "List scopes", "Scopes", std::nullopt},
        {SentryAdapter::catalogEntry(), sentryListOrganizations, "List organizations",
         "Organizations",
         "Lists up to 25 organization IDs and slugs the token can see. Projects, issues, events, "
         "releases and client keys are never read."},
        {PostHogAdapter::catalogEntry(), posthogListOrganizations, "List organizations",
         "Organizations",
         "Lists up to 25 organization IDs and names and the account's own total. No event, person "
         "or analytics data is read."},
        {SegmentAdapter::catalogEntry(), segmentGetWorkspace, "Get workspace", "Workspace",
         std::nullopt},
        {VercelAdapter::catalogEntry(), vercelListProjects, "List projects", "Projects",
         std::nullopt},
        {NetlifyAdapter::catalogEntry(), netlifyListSites, "List sites", "Sites",
         "Lists up to 25 site IDs and names. Environment variables live on a different endpoint "
         "and are never read; deploys, forms, submissions and DNS are never touched."},
        {RenderAdapter::catalogEntry(), renderListProjects, "List projects", "Projects",
         std::nullopt},
        {RenderAdapter::catalogEntry(), renderListServices, "List services", "Services",
         std::nullopt},
        {RailwayAdapter::catalogEntry(), railwayListProjects, "List projects", "Projects",
         "Lists up to 25 project IDs and names with a compiled GraphQL query. Services, "
         "deployments, logs and variables are never read."},
    };
    for (const adaptertest::OperationTextRow& row : rows) {
        SCOPED_TRACE(row.operation.rawValue());
        // Looks at no more than the first two operations: take the first if it matches, otherwise
        // the second. That is enough for Render's two pages and for Vercel, whose list row
        // precedes its write rows. A third read operation in an entry would need a real search. If
        // there is only one operation and it does not match, at(1) throws instead of reading past
        // the end.
        const CatalogOperation& found =
            row.entry.operationDetails.front().operation == row.operation
                ? row.entry.operationDetails.front()
                : row.entry.operationDetails.at(1);
        // Needed because the fallback above takes the second operation without looking at what it
        // is.
        EXPECT_EQ(found.operation, row.operation);
        adaptertest::expectOperationTexts(found, row);
        EXPECT_FALSE(found.detail.empty());
        // Reads only: none may be marked as a mutation, and each is of the ordinary trust class
        // and enabled by default. Vercel's write rows are not visited by this loop, so these
        // demands do not apply to them.
        EXPECT_FALSE(found.isMutation);
        EXPECT_EQ(found.trustClass, CatalogTrustClass::ordinary);
        EXPECT_TRUE(found.defaultEnabled);
    }

    // Every adapter lists exactly its own reads; Vercel's write rows
    // are the engine's, appended after its list row in their own order.
    for (const Adapter& adapter : adapters()) {
        SCOPED_TRACE(adapter.entry.id);
        // Starts from the operations the manifest declares, so an operation added to a manifest
        // must also be listed in that adapter's catalog entry.
        std::vector<Operation> expected = adaptertest::manifestOperations(adapter.manifest);
        // Render lists its project page before its service page.
        if (adapter.manifest.provider == Provider::render) {
            // Replaces the derived list instead of extending it, so a new Render operation has to
            // be added here by hand.
            expected = {renderListProjects, renderListServices};
        }
        // Vercel's write operations come from VercelMutations and are not in the operation map of
        // its manifest row, so they are appended to the expected ids here. With one list operation
        // and eight mutations, nine ids are expected.
        if (adapter.manifest.provider == Provider::vercel) {
            for (const CatalogOperation& mutation : VercelMutations::catalogOperations()) {
                expected.push_back(mutation.operation);
            }
        }
        // Compares the ids as an ordered list, so a missing, extra or misplaced operation fails.
        EXPECT_EQ(adaptertest::listedOperations(adapter.entry), expected);
    }
    // The loop above compared only operation ids. From here the complete Vercel rows are compared,
    // including their texts and flags.
    const auto& vercel = VercelAdapter::catalogEntry().operationDetails;
    const auto& mutations = VercelMutations::catalogOperations();
    // Fatal because the loop below reads vercel[i + 1]; with eight mutations that reaches index 8,
    // the last of nine rows.
    ASSERT_EQ(vercel.size(), 1 + mutations.size());
    // The other checks compare Vercel's entry with the mutation list itself, so both could shrink
    // together and still agree. The fixed number makes a lost or added mutation visible.
    EXPECT_EQ(mutations.size(), 8u);
    for (std::size_t i = 0; i < mutations.size(); ++i) {
        // Shifted by one because row 0 is the project list: mutation 0 must equal row 1, and
        // mutation 7 row 8.
        EXPECT_EQ(vercel[i + 1], mutations[i]);
    }
}

// Looks at the catalog as a whole, after the earlier tests have looked at the entries one by one.
TEST(VendorAndHostingAdapterTables, TheCatalogListsEachEntryOnce) {
    adaptertest::expectEachEntryListedOnce(adapters());
    // The adapters that replace donor entries carry their own research, not the donor's.
    for (const char* id : {"vercel", "netlify", "sentry", "posthog"}) {
        // Goes through the current catalog by id, so the comparison sees what a caller would get
        // and not what the adapter class returns directly.
        const auto row = ServiceCatalog::current().provider(id);
        // Fatal because the next line dereferences the row. The id is streamed into the message
        // since no trace is set in this loop.
        ASSERT_TRUE(row) << id;
        // The research table and the catalog row must agree for each id. The lookup with at()
        // throws if the table has no entry, which also fails the test.
        EXPECT_EQ(CatalogData::research().at(id), *row->research) << id;
    }
    // The loop has already established that the "vercel" row exists, so it is dereferenced
    // directly. This ties the row to the adapter's own research; for the other three ids that link
    // is checked in TheCatalogEntriesMatchRowForRow.
    EXPECT_EQ(ServiceCatalog::current().provider("vercel")->research,
              VercelAdapter::catalogEntry().research);
}

}  // namespace vendor_and_hosting_adapter_tables_tests
}  // namespace quorvane
