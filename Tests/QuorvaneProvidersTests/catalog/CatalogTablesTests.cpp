/*
 * Compares the catalog's shipped tables with copies written out here, in order and text by text,
 * so that an accidental edit to a table fails a test. Categories, use cases and industries are
 * read directly, while the donor entries and their research come through CatalogDataInspection.
 * Small helpers flatten capabilities and verbs into strings to keep the expected rows short.
 * expectedRoadmap() serves two tests: the first checks the roadmap itself, the second checks which
 * of its rows become rows of the assembled catalog. A deliberate change to a shipped table has to
 * be made here too, along with the count asserted for it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/CloudflareMutations.hpp"
#include "QuorvaneProviders/routes/GitHubMutations.hpp"
#include "QuorvaneProviders/routes/VercelMutations.hpp"
#include "QuorvaneProvidersTests/catalog/CatalogFixtures.hpp"

namespace quorvane {

namespace catalog_tables_tests {

using Texts = std::vector<std::string>;

// --- Categories, use cases, industries --------------------------------------------------

TEST(CatalogCategoriesTable, MatchesRowForRow) {
    using enum CatalogCategoryID;
    using enum CatalogAccent;
    // The rows are filled by position, with the category's enumerator first and its starter paths
    // last. Their order is part of what is tested, because the comparison below goes by index.
    const std::vector<CatalogCategory> expected = {
        {build,
         "Build",
         "App Builders",
         "Prompt-to-app and vibe-coding platforms for creating products quickly.",
         "square.grid.2x2.fill",
         violet,
         {"App builders", "Design systems", "Frontend"},
         {"Prototype a product", "Connect a design system", "Ship a generated app"}},
        {ai,
         "AI",
         "AI Model APIs",
         "Model APIs for agents, codegen, chat, embeddings, image generation, and evals.",
         "sparkles",
         cyan,
         {"Models", "Embeddings", "Image generation", "Evaluation"},
         {"Add a model provider", "Scope an agent key", "Prepare an evaluation stack"}},
        {code,
         "Code",
         "Code & Dev Platforms",
         "Source control, CI/CD, coding assistants, and developer workspace connections.",
         "chevron.left.forwardslash.chevron.right",
         blue,
         {"Source control", "CI/CD", "Coding tools", "Workspaces"},
         {"Connect a repository", "Secure CI variables", "Set up a coding tool"}},
        {backend,
         "Backend",
         "Backend & Data",
         "Databases, backend platforms, service-role keys, and admin tokens.",
         "cylinder.split.1x2.fill",
         blue,
         {"Backend & Cloud", "Storage & Media", "Databases"},
         {"Set up a backend", "Map database access", "Separate service roles"}},
        {backendCloud,
         "Backend & Cloud",
         "Backend & Cloud",
         "Cloud infrastructure and compute accounts that hold production credentials.",
         "cloud.fill",
         cyan,
         {"Backend & Cloud", "Storage & Media", "Secret stores"},
         {"Connect a cloud vault", "Link an environment", "Review provider readiness"}},
        {deploy,
         "Deploy",
         "Deploy & Cloud",
         "Hosting, deploy hooks, and environment sync for shipped applications.",
         "paperplane.fill",
         mint,
         {"Frontend & Deployment", "Backend & Cloud", "Hosting"},
         {"Connect a host", "Map deploy environments", "Prepare production sync"}},
        {secure,
         "Secure",
         "Auth & Secrets",
         "Auth, identity, OAuth apps, machine credentials, and secret-management services.",
         "lock.shield.fill",
         mint,
         {"Authentication & Security", "Identity", "Secret stores"},
         {"Harden sign-in", "Scope machine access", "Review secret storage"}},
        {connect,
         "Connect",
         "Messaging & Automation",
         "Messaging, collaboration, automation, orchestration, and workflow connectors.",
         "envelope.fill",
         amber,
         {"Email", "SMS & Voice", "Automation & Workflows"},
         {"Send a product message", "Add workflow automation", "Scope delivery keys"}},
        {observe,
         "Observe",
         "Analytics & Data",
         "Analytics, data warehouses, monitoring, observability, and BI access.",
         "waveform.path.ecg",
         rose,
         {"Analytics & Telemetry", "Monitoring", "Data platforms"},
         {"Add product analytics", "Connect monitoring", "Secure a data pipeline"}},
        {monetize,
         "Monetize",
         "Payments & Billing",
         "Payment processors, billing platforms, commerce keys, and webhook secrets.",
         "creditcard.fill",
         lime,
         {"Payments", "Billing", "Commerce"},
         {"Launch a payment flow", "Separate test and live", "Secure webhook secrets"}},
    };
    const std::vector<CatalogCategory>& actual = CatalogData::categories();
    // Stops the test if the count is wrong, because the loop runs to the length of the expected
    // list and indexes the shipped one with it. A shipped table that is too short would otherwise
    // be read past its end.
    ASSERT_EQ(actual.size(), 10u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The printed JSON goes first because its failure message shows both texts and so the
        // field that differs. The direct comparison after it covers the record's own operator==.
        // Rows are numbered from 1 in the message.
        EXPECT_EQ(actual[i].toJSON().dump(), expected[i].toJSON().dump()) << "row " << i + 1;
        EXPECT_EQ(actual[i], expected[i]) << "row " << i + 1;
    }
    // cloudSecrets is a valid category id, with tags of its own, but it must not be offered among
    // the browsing categories. The check names it, so the reason for a failure is plain even if
    // the count above is adjusted.
    EXPECT_TRUE(std::none_of(actual.begin(), actual.end(), [](const CatalogCategory& row) {
        return row.id == CatalogCategoryID::cloudSecrets;
    }));
}

// The tags matter beyond display, because a catalog row matches a use case when they share one.
// Dropping payments from the "payments" row, for example, would stop a row tagged only with
// payments from matching it.
TEST(CatalogUseCasesTable, MatchesRowForRow) {
    using enum DiscoveryTag;
    using enum CatalogAccent;
    // Tags are enumerators here, so a misspelt one does not compile, while ids such as "payments"
    // are plain text and stand apart from the enumerator of the same name. The list of starter
    // paths comes last and is compared in order.
    const std::vector<CatalogUseCase> expected = {
        {"launch",
         "Launch a web app",
         "Plan local, staging, and production secrets.",
         "paperplane.fill",
         violet,
         {frontendAndDeployment, backendAndCloud, authenticationAndSecurity},
         {"Start with a web project", "Add a cloud environment", "Prepare a production launch"}},
        {"ai",
         "Build with AI",
         "Choose model and coding-tool credentials.",
         "sparkles",
         cyan,
         {aiAndLLM, analyticsAndTelemetry, automationAndWorkflows},
         {"Choose a model API", "Connect a coding agent", "Add an evaluation loop"}},
        {"storage",
         "Set up data storage",
         "Keep data-service access scoped by environment.",
         "cylinder.split.1x2.fill",
         blue,
         {backendAndCloud, storageAndMedia, authenticationAndSecurity},
         {"Create an application store", "Map environment access", "Protect administrative keys"}},
        {"internal",
         "Ship an internal tool",
         "Keep source, auth and hosting scoped to your own team.",
         "person.2.fill",
         mint,
         {frontendAndDeployment, backendAndCloud, authenticationAndSecurity,
          automationAndWorkflows},
         {"Restrict access to your team", "Add organization sign-in",
          "Connect an internal database"}},
        {"messages",
         "Send email and messages",
         "Organize delivery keys before connecting.",
         "envelope.fill",
         amber,
         {email, smsAndVoice, automationAndWorkflows},
         {"Send transactional email", "Add product messaging", "Automate delivery events"}},
        {"payments",
         "Take payments",
         "Separate test and live payment credentials.",
         "creditcard.fill",
         lime,
         {payments, analyticsAndTelemetry, authenticationAndSecurity},
         {"Launch a payment flow", "Add billing events", "Protect live credentials"}},
        {"protect",
         "Monitor and protect",
         "Review security and observability needs.",
         "shield.lefthalf.filled",
         rose,
         {authenticationAndSecurity, analyticsAndTelemetry, backendAndCloud},
         {"Harden application access", "Add monitoring", "Review secret storage"}},
    };
    const std::vector<CatalogUseCase>& actual = CatalogData::useCases();
    // The same guard as for the categories: the loop indexes the shipped table by the expected
    // length, so the test must end here when the counts differ.
    ASSERT_EQ(actual.size(), 7u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].toJSON().dump(), expected[i].toJSON().dump()) << "row " << i + 1;
        EXPECT_EQ(actual[i], expected[i]) << "row " << i + 1;
    }
}

// The ids have to be the same strings that ServiceCatalog::industriesFor() returns, because a row
// matches an industry by its id. An id changed in the table alone would leave that industry with
// no matching rows and no compile error.
TEST(CatalogIndustriesTable, MatchesRowForRow) {
    using enum CatalogAccent;
    // The first list of each row is display text, not tags: fintech shows "Fraud & risk" and
    // "Compliance", and matching does not depend on either. The rows stand in the order in which
    // industriesFor() lists the ids when a row earns all six.
    const std::vector<CatalogIndustry> expected = {
        {"saas",
         "SaaS",
         "shippingbox.fill",
         violet,
         {"Authentication & Security", "Payments", "Frontend & Deployment",
          "Analytics & Telemetry"},
         {"Launch a SaaS product", "Add subscription billing", "Prepare production access"}},
        {"e-commerce",
         "E-commerce",
         "cart.fill",
         amber,
         {"Payments", "Email", "Analytics & Telemetry", "Automation & Workflows"},
         {"Open a storefront", "Automate order messages", "Measure conversion"}},
        {"fintech",
         "Fintech",
         "building.columns.fill",
         cyan,
         {"Payments", "Identity & KYC", "Fraud & risk", "Compliance", "Analytics"},
         {"Launch a payments flow", "Add KYC onboarding", "Prepare for compliance"}},
        {"healthcare-wellness",
         "Healthcare / Wellness",
         "heart.text.square.fill",
         mint,
         {"Authentication & Security", "Storage & Media", "Email", "Backend & Cloud"},
         {"Protect patient access", "Secure application data", "Prepare care messaging"}},
        {"media-creator",
         "Media / Creator",
         "film.fill",
         rose,
         {"Storage & Media", "Payments", "Analytics & Telemetry", "AI & LLM"},
         {"Launch a media library", "Add creator payments", "Measure audience growth"}},
        {"education",
         "Education",
         "graduationcap.fill",
         lime,
         {"Authentication & Security", "AI & LLM", "Project Management", "Storage & Media"},
         {"Launch a learning app", "Add AI assistance", "Protect learner access"}},
    };
    const std::vector<CatalogIndustry>& actual = CatalogData::industries();
    // Must hold before the loop, which uses the expected list's indices on the shipped one. Adding
    // an industry means changing this number together with the list above.
    ASSERT_EQ(actual.size(), 6u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].toJSON().dump(), expected[i].toJSON().dump()) << "row " << i + 1;
        EXPECT_EQ(actual[i], expected[i]) << "row " << i + 1;
    }
}

// --- Donor entries ----------------------------------------------------------------------

struct DonorRow {
    // One expected donor entry, reduced to the columns that differ from donor to donor. What the
    // entries have in common, such as the custody kind, is checked in the test itself and has no
    // column here.
    std::string id, name, shortName;
    CatalogCategoryID category;
    std::string serviceType;
    // Empty when the entry names no adapter. In the expected rows just openai and cloudflare name
    // one; the vercel row has none, although Provider::vercel exists.
    std::optional<Provider> implemented;
    // Stated for each row because it cannot be told from the category: firebase is a backend entry
    // and counts as a secret manager, while auth0 is a secure entry and does not.
    bool isSecretManager;
    std::string summary;
    Texts authModes;
    // Four cells in track order: the status's raw value, then ":" and the label if any.
    Texts capabilities;
};

// Turns capabilities into short strings so that an expected row fits on a few lines. Guided status
// with the label "Local custody" becomes "guided:Local custody", and planned status without a
// label becomes "planned". The track is left out, so a caller that cares about it has to check it
// separately.
std::vector<std::string> capabilityCells(const std::vector<CatalogCapability>& capabilities) {
    std::vector<std::string> cells;
    for (const CatalogCapability& capability : capabilities) {
        // The empty branch is spelled as std::string so that both sides of the conditional have
        // one type. No colon is added for an absent label, which keeps it apart from a label that
        // is present but empty.
        cells.push_back(rawValue(capability.status) +
                        (capability.label ? ":" + *capability.label : std::string()));
    }
    return cells;
}

// Returns the expected donors in the order of the shipped table. The list is a function-local
// static, so it is built on the first call and the reference stays valid for the rest of the run.
const std::vector<DonorRow>& expectedDonors() {
    using enum CatalogCategoryID;
    // The four cells shared by donors that have no labels, copied into their rows below. The third
    // is "external" while the others are "planned", so the position matters: it belongs to the
    // third capability track.
    const Texts planned = {"planned", "planned", "external", "planned"};
    // Rows are matched by index, so a donor added to the shipped table has to be inserted at the
    // same place here. The first two positions carry extra meaning: the tests below treat 0 as
    // OpenAI and 1 as Cloudflare.
    static const std::vector<DonorRow> rows = {
        {"openai",
         "OpenAI",
         "AI",
         ai,
         "AI model provider",
         Provider::openAI,
         false,
         "List the model IDs an account can see with a saved API key.",
         {"API key"},
         {"guided:Local custody", "guided:Replace the saved key",
          "external:OpenAI platform billing", "available:Visible model list"}},
        {"cloudflare",
         "Cloudflare",
         "CF",
         deploy,
         "Deployment and edge compute",
         Provider::cloudflare,
         false,
         "Verify an API token, and deliver a secret to a named Worker script after a local "
         "approval.",
         {"API token"},
         {"available:Worker secret delivery", "guided:Replace the saved token",
          "external:Cloudflare billing", "available:Token verification"}},
        {"doppler",
         "Doppler",
         "DP",
         secure,
         "Secret management service",
         std::nullopt,
         true,
         "A hosted secret manager that holds project and workplace configs behind service "
         "tokens.",
         {"Service token"},
         planned},
        {"1password",
         "1Password",
         "1P",
         secure,
         "Secret management service",
         std::nullopt,
         true,
         "A password and secrets manager whose vaults hold items and secret references; service "
         "accounts and Connect servers are how software reads them.",
         {"Service account token", "Connect server token"},
         planned},
        {"infisical",
         "Infisical",
         "IF",
         secure,
         "Secret management service",
         std::nullopt,
         true,
         "An open-source secret manager that holds secrets per project, environment and path, "
         "read by service tokens or machine identities.",
         {"Machine identity", "Service token"},
         planned},
        {"bitwarden",
         "Bitwarden Secrets Manager",
         "BW",
         secure,
         "Secret management service",
         std::nullopt,
         true,
         "The machine-readable half of Bitwarden: projects hold secrets that machine accounts "
         "read with an access token, separate from the password vault.",
         {"Machine account access token"},
         planned},
        {"vercel",
         "Vercel",
         "VC",
         deploy,
         "Deployment and hosting",
         std::nullopt,
         false,
         "A deployment platform whose projects hold environment variables per deploy target.",
         {"API token"},
         planned},
        {"gitlab",
         "GitLab",
         "GL",
         code,
         "Source control and developer platform",
         std::nullopt,
         false,
         "A developer platform whose projects hold CI/CD variables scoped by environment.",
         {"Personal access token"},
         planned},
        {"aws",
         "AWS Secrets Manager",
         "AWS",
         backendCloud,
         "Cloud infrastructure and compute",
         std::nullopt,
         true,
         "Amazon's managed secret store, holding secrets and secret versions per account and "
         "region.",
         {"IAM Identity Center", "IAM role", "Access key", "OIDC workload identity"},
         {"planned:Secrets Manager", "planned:RotateSecret", "planned:Cost Explorer",
          "planned:CloudTrail signals"}},
        {"google-cloud",
         "Google Secret Manager",
         "GCP",
         backendCloud,
         "Cloud infrastructure and compute",
         std::nullopt,
         true,
         "Google Cloud's managed secret store, holding secrets, versions and IAM bindings.",
         {"OAuth", "Service account", "Workload identity federation"},
         {"planned:Secret versions", "planned:Add version", "planned:Cloud Billing API",
          "planned:Audit and quotas"}},
        {"azure",
         "Azure Key Vault",
         "AZ",
         backendCloud,
         "Cloud infrastructure and compute",
         std::nullopt,
         true,
         "Microsoft's managed secret store, holding secrets and secret versions per vault.",
         {"Microsoft Entra OAuth", "Managed identity", "Service principal"},
         {"planned:Key Vault secrets", "planned:New secret version", "planned:Cost Management",
          "planned:Vault activity logs"}},
        {"firebase",
         "Firebase Secrets",
         "FB",
         backend,
         "Backend and database service",
         std::nullopt,
         true,
         "Firebase Cloud Functions secrets, backed by Google Cloud Secret Manager.",
         {"Google OAuth", "Firebase CLI", "Service account"},
         {"planned:Functions secrets", "planned:Set new value", "external:GCP billing",
          "planned:Secret access cost"}},
        {"supabase",
         "Supabase",
         "SB",
         backend,
         "Backend and database service",
         std::nullopt,
         false,
         "A backend platform whose projects hold Edge Function secrets and API keys.",
         {"OAuth", "Personal access token", "CLI-assisted auth"},
         {"planned:Function secrets", "planned:Set or replace", "external:Dashboard link",
          "planned:Analytics endpoints"}},
        {"netlify",
         "Netlify",
         "NF",
         deploy,
         "Deployment and hosting",
         std::nullopt,
         false,
         "A deployment platform whose sites hold environment variables per deploy context.",
         {"OAuth ticket flow", "Personal access token"},
         {"planned:Env vars API", "planned:Context replace", "external:Team billing",
          "planned:Audit log"}},
        {"twilio",
         "Twilio",
         "TW",
         connect,
         "Messaging and collaboration",
         std::nullopt,
         false,
         "A messaging platform whose accounts hold standard and restricted API keys.",
         {"Account SID/Auth Token", "Standard API key", "Restricted API key"},
         {"planned:Key custody", "planned:Create/delete replace", "planned:Usage Records",
          "planned:Usage categories"}},
        {"resend",
         "Resend",
         "RS",
         connect,
         "Messaging and collaboration",
         std::nullopt,
         false,
         "An email delivery service whose API keys are shown once at creation.",
         {"API key", "CLI-assisted setup", "Dashboard-assisted setup"},
         {"planned:API key lifecycle", "planned:Create/delete replace", "planned:Quota headers",
          "planned:Last used/logs"}},
        {"stripe",
         "Stripe",
         "ST",
         monetize,
         "Payments and billing",
         std::nullopt,
         false,
         "A payments platform whose secret keys, restricted keys and webhook signing secrets are "
         "shown once.",
         {"Restricted API key", "OAuth Connect", "Dashboard-assisted setup"},
         {"planned:Key custody", "planned:Dashboard replace", "planned:Reports API",
          "planned:Reporting"}},
        {"slack",
         "Slack",
         "SL",
         connect,
         "Messaging and collaboration",
         std::nullopt,
         false,
         "A collaboration platform whose apps hold bot, user and refresh tokens.",
         {"Slack OAuth", "Token rotation", "App manifest guided setup"},
         {"planned:Token custody", "planned:Token rotation", "external:Workspace billing",
          "planned:auth.test"}},
        {"apify",
         "Apify",
         "AP",
         connect,
         "Automation and data extraction",
         std::nullopt,
         false,
         "An automation platform whose Actor versions hold secret environment variables.",
         {"API token", "CLI-assisted token setup", "Console-assisted setup"},
         {"planned:Secret env vars", "planned:Replace env var", "planned:Monthly usage",
          "planned:Actor runs and limits"}},
        {"sentry",
         "Sentry",
         "SY",
         observe,
         "Data and analytics",
         std::nullopt,
         false,
         "An observability platform whose projects hold client keys and DSNs.",
         {"OAuth with PKCE", "Device authorization", "Bearer auth token",
          "Internal integration token"},
         {"planned:Project DSNs", "planned:Create/delete key", "external:Plan billing",
          "planned:Rate limits"}},
        {"posthog",
         "PostHog",
         "PH",
         observe,
         "Data and analytics",
         std::nullopt,
         false,
         "A product analytics platform using project tokens for ingest and personal keys for its "
         "API.",
         {"Project token", "Personal API key", "OAuth"},
         {"planned:Token custody", "planned:Manual replace", "external:Usage pricing",
          "planned:API queries"}},
        {"auth0",
         "Auth0",
         "A0",
         secure,
         "Auth and identity",
         std::nullopt,
         false,
         "An identity platform whose applications hold client secrets and grants.",
         {"Management API access token", "OAuth client credentials", "Dashboard-assisted setup"},
         {"planned:Client secrets", "planned:Rotate secret", "external:Tenant billing",
          "planned:Logs/client grants"}},
    };
    return rows;
}

// Compares each shipped donor entry with its expected row, then checks the values that all donors
// share. Most checks are EXPECT, so one run reports all the differing fields of all entries
// instead of stopping at the first.
TEST(CatalogDonorTable, MatchesRowForRow) {
    const auto& actual = CatalogDataInspection::donors();
    const auto& expected = expectedDonors();
    // Ends the test when the number of donors is off, since the loop below indexes the shipped
    // entries by the length of the expected list.
    ASSERT_EQ(actual.size(), 22u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const CatalogData::SupportEntry& entry = actual[i];
        const DonorRow& row = expected[i];
        // Adds the donor's id to any failure inside this pass of the loop; without it, a failed
        // field would not say which entry it belongs to.
        SCOPED_TRACE(row.id);
        EXPECT_EQ(entry.id, row.id);
        EXPECT_EQ(entry.name, row.name);
        EXPECT_EQ(entry.shortName, row.shortName);
        EXPECT_EQ(entry.category, row.category);
        EXPECT_EQ(entry.serviceType, row.serviceType);
        EXPECT_EQ(entry.implemented, row.implemented);
        EXPECT_EQ(entry.isSecretManager, row.isSecretManager);
        EXPECT_EQ(entry.summary, row.summary);
        EXPECT_EQ(entry.authModes, row.authModes);
        // Compares status and label for each cell. It cannot see a wrong track, because the cells
        // do not contain one; the loop below closes that gap.
        EXPECT_EQ(capabilityCells(entry.capabilities), row.capabilities);
        // Collects the tracks in the order of the entry. They must equal the full list of tracks,
        // so an entry has one capability for each track, none twice and none out of order. That is
        // what lets an expected row name its cells by position alone.
        std::vector<CapabilityTrack> tracks;
        for (const CatalogCapability& capability : entry.capabilities) {
            tracks.push_back(capability.track);
        }
        EXPECT_EQ(tracks, std::vector<CapabilityTrack>(allCapabilityTracks.begin(),
                                                       allCapabilityTracks.end()));
        // Every donor entry is one token sent as it is, and none carries its own research.
        EXPECT_EQ(entry.custodyKind, CompositeCredentialKind::singleToken);
        EXPECT_EQ(entry.credentialClass, CredentialClass::fixedToken());
        // The research for donors is kept in a separate map under the donor's id and is tested
        // further down. A manifest set here would be a second source for the same facts.
        EXPECT_FALSE(entry.research);
        EXPECT_FALSE(entry.managedApp);
        EXPECT_FALSE(entry.rateLimitNote);
        EXPECT_FALSE(entry.tokenLifetimeNote);
        EXPECT_TRUE(entry.connectionSteps.empty());
        EXPECT_TRUE(entry.regions.empty());
        // Entries 0 and 1, OpenAI and Cloudflare, carry the additional texts, and the next test
        // reads them in full. From index 2 on these fields must be empty. If the table were
        // reordered, this limit would have to follow.
        if (i >= 2) {
            EXPECT_FALSE(entry.providerCallout);
            EXPECT_FALSE(entry.minimumPermission);
            EXPECT_TRUE(entry.operationDetails.empty());
            EXPECT_FALSE(entry.valueLine);
            EXPECT_TRUE(entry.capabilityVerbs.empty());
            EXPECT_FALSE(entry.accessChip);
            EXPECT_FALSE(entry.tokenSource);
            EXPECT_FALSE(entry.tokenSourceURL);
        }
    }
}

// Joins symbol and label with a space, so a verb with the symbol "link" and the label "Bind it to
// an environment" becomes "link Bind it to an environment". The symbols used here contain no
// spaces, so the first space still marks where the label begins.
std::vector<std::string> verbCells(const std::vector<CatalogCapabilityVerb>& verbs) {
    std::vector<std::string> cells;
    for (const CatalogCapabilityVerb& verb : verbs) {
        cells.push_back(verb.symbol + " " + verb.label);
    }
    return cells;
}

// Covers the fields that the row comparison leaves out for the two entries with fuller texts.
// Short display texts are compared whole, while the longer callout and permission texts are
// searched for the words that matter.
TEST(CatalogDonorTable, TheOpenAIAndCloudflareEntriesAreComplete) {
    // The entries are picked by position, and the order is checked by the test before this one. If
    // the table is reordered, that test fails as well and shows the cause.
    const auto& donors = CatalogDataInspection::donors();
    const CatalogData::SupportEntry& openAI = donors[0];
    // An optional can be compared directly with text, and an absent one is unequal to any text.
    // That is why these lines need no presence check first.
    EXPECT_EQ(openAI.valueLine, "The OpenAI models your project key can see.");
    EXPECT_EQ(verbCells(openAI.capabilityVerbs),
              (Texts{"cube List visible model IDs", "checkmark.seal Confirm a key is live",
                     "link Bind it to an environment", "sparkles Let an agent use it"}));
    EXPECT_EQ(openAI.accessChip, "Project key, not an Admin key");
    EXPECT_EQ(openAI.tokenSource,
              "Create the key inside the project it should see, not an Admin key.");
    // Has to be an ASSERT because the next line reads through the optional. An absent URL ends the
    // test here instead of being dereferenced. The address itself is not pinned, just that it uses
    // https.
    ASSERT_TRUE(openAI.tokenSourceURL);
    EXPECT_EQ(openAI.tokenSourceURL->scheme(), "https");
    EXPECT_TRUE(openAI.operationDetails.empty());
    ASSERT_TRUE(openAI.providerCallout);
    // Looks for the word and not the full callout, so the text can be reworded as long as it still
    // mentions the Admin key. The search is case-sensitive.
    EXPECT_NE(openAI.providerCallout->find("Admin"), std::string::npos);
    ASSERT_TRUE(openAI.minimumPermission);
    EXPECT_NE(openAI.minimumPermission->find("project"), std::string::npos);

    const CatalogData::SupportEntry& cloudflare = donors[1];
    EXPECT_EQ(cloudflare.valueLine, "Your Cloudflare DNS, Workers and their secrets.");
    EXPECT_EQ(verbCells(cloudflare.capabilityVerbs),
              (Texts{"list.bullet List DNS records", "square.and.pencil Create or update a record",
                     "server.rack List Worker scripts", "key Deliver a Worker secret",
                     "link Bind it to an environment"}));
    EXPECT_EQ(cloudflare.accessChip, "Scoped token, never the Global Key");
    EXPECT_EQ(cloudflare.tokenSource,
              "Create a scoped API token from your Cloudflare profile's API Tokens page.");
    ASSERT_TRUE(cloudflare.tokenSourceURL);
    EXPECT_EQ(cloudflare.tokenSourceURL->scheme(), "https");
    // The entry must hold the same rows as the Cloudflare mutation code publishes, in the same
    // order. Their content is not repeated here, because the next test compares that list with its
    // own table.
    EXPECT_EQ(cloudflare.operationDetails, CloudflareMutations::catalogOperations());
    ASSERT_TRUE(cloudflare.providerCallout);
    ASSERT_TRUE(cloudflare.minimumPermission);
    // Ties the permission text to the named Cloudflare permission; the wording around it is free
    // to change.
    EXPECT_NE(cloudflare.minimumPermission->find("API Tokens Edit"), std::string::npos);
}

// The rows the three write-capable providers show, exactly as fixed, with flags that
// agree with each operation's fixed class.
TEST(MutationCatalogOperations, MatchTheirTablesRowForRow) {
    using enum Operation::Value;
    // One expected operation row. The default-enabled flag has no column, because the test derives
    // it from isMutation.
    struct Row {
        Operation operation;
        const char* verbLabel;
        const char* resource;
        bool isMutation;
        // Kept apart from isMutation because neither follows from the other: creating an empty
        // Vercel project is a mutation, yet its class is ordinary.
        CatalogTrustClass trust;
        // The opening of the detail text, not always all of it. The Vercel row that lists variable
        // names stops after a dash in mid-sentence, and whatever follows there in the shipped text
        // is not compared.
        const char* detailStart;
    };
    constexpr auto ordinary = CatalogTrustClass::ordinary;
    constexpr auto production = CatalogTrustClass::productionAffecting;
    // Eight rows for Cloudflare, eight for Vercel and two for GitHub, each list in its shipped
    // order. These are not all the operations of an adapter: vercelListProjects, for instance, is
    // one of Vercel's but has no row here.
    const std::vector<std::pair<const char*, std::vector<Row>>> tables = {
        {"Cloudflare",
         {{cloudflareDNSRecordList, "List DNS records", "DNS records", false, ordinary,
           "Lists up to 25 DNS records on the bound zone with their type, name and content. "
           "Nothing is changed."},
          {cloudflareDNSRecordCreate, "Create a DNS record", "DNS records", true, production,
           "Creates one record on the bound zone from typed fields."},
          {cloudflareDNSRecordUpdate, "Update a DNS record", "DNS records", true, production,
           "Overwrites one existing record, named by its exact id."},
          {cloudflareDNSRecordDelete, "Delete a DNS record", "DNS records", true, production,
           "Removes one record, named by its exact id, after a preview and an explicit "
           "confirmation. Not reversible from Quorvane."},
          {cloudflareWorkerScriptList, "List Worker scripts", "Worker scripts", false, ordinary,
           "Lists up to 25 Worker script names on the bound account. Script source, bindings and "
           "secrets are never read."},
          {cloudflareWorkerSecretNameList, "List Worker secret names", "Worker secrets", false,
           ordinary,
           "Lists the secret names set on the bound Worker. Cloudflare does not return a value "
           "on this route and Quorvane never asks for one."},
          {cloudflareWorkerSecretPut, "Deliver a Worker secret", "Worker secrets", true, production,
           "Writes a vault item's value into one named Worker secret."},
          {cloudflareVerifyToken, "Verify the token", "Account", false, ordinary,
           "Confirms the saved API token is accepted and active. No account-owner or "
           "complete-policy claim is made."}}},
        {"Vercel",
         {{vercelProjectCreate, "Create a project", "Projects", true, ordinary,
           "Creates one empty Vercel project."},
          {vercelEnvList, "List environment variable names", "Environment variables", false,
           ordinary,
           "Lists variable names, types and targets. Vercel returns values on this route \u2014 "},
          {vercelEnvCreate, "Create an environment variable", "Environment variables", true,
           production, "Writes a named vault item's value into one variable on one target."},
          {vercelEnvUpdate, "Update an environment variable", "Environment variables", true,
           production,
           "Replaces one existing variable's value, named by its exact id, from a named vault "
           "item. Production-affecting."},
          {vercelEnvDelete, "Delete an environment variable", "Environment variables", true,
           production,
           "Removes one variable, named by its exact id, after a preview and an explicit "
           "confirmation. The next build will not have it."},
          {vercelDomainList, "List project domains", "Domains", false, ordinary,
           "Lists the domains attached to the bound project and whether Vercel reports each as "
           "verified."},
          {vercelDomainAdd, "Add a domain", "Domains", true, production,
           "Attaches one hostname to the bound project. Once verified it routes the project's "
           "production deployment, so this always asks."},
          {vercelDomainRemove, "Remove a domain", "Domains", true, production,
           "Detaches one hostname, named exactly, after a preview and an explicit confirmation. "
           "Traffic to that hostname stops reaching this project."}}},
        {"GitHub",
         {{githubActionsSecretNameList, "List Actions secrets", "Actions secrets", false, ordinary,
           "Lists the names of the Actions secrets on the bound repository and when each was "
           "last changed."},
          {githubActionsSecretPut, "Deliver an Actions secret", "Actions secrets", true, production,
           "Writes one vault value into the bound repository's Actions secrets, creating or "
           "replacing it by name."}}},
    };
    // Holds pointers to the published lists, so nothing is copied and the lists must outlive the
    // map. The keys have to be spelled as in the table above, since they are what joins the two.
    const std::map<std::string, const std::vector<CatalogOperation>*> shipped = {
        {"Cloudflare", &CloudflareMutations::catalogOperations()},
        {"Vercel", &VercelMutations::catalogOperations()},
        {"GitHub", &GitHubMutations::catalogOperations()},
    };
    for (const auto& [provider, expected] : tables) {
        // at() throws for a name that is missing from the map, so a provider added to the expected
        // tables alone fails the test instead of being skipped.
        const std::vector<CatalogOperation>& rows = *shipped.at(provider);
        // Both lists are indexed together below, so their lengths must agree first. A mismatch
        // ends the whole test, which means that the providers after this one are not compared in
        // that run.
        ASSERT_EQ(rows.size(), expected.size()) << provider;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(std::string(provider) + ": " + expected[i].verbLabel);
            EXPECT_EQ(rows[i].operation, expected[i].operation);
            EXPECT_EQ(rows[i].verbLabel, expected[i].verbLabel);
            EXPECT_EQ(rows[i].resource, expected[i].resource);
            EXPECT_EQ(rows[i].isMutation, expected[i].isMutation);
            EXPECT_EQ(rows[i].trustClass, expected[i].trust);
            // Reads start enabled and changes start disabled, whatever their trust class. Creating
            // a Vercel project shows the difference: its class is ordinary, but as a mutation it
            // must be off by default.
            EXPECT_EQ(rows[i].defaultEnabled, !expected[i].isMutation);
            // A prefix check, so text added after the expected opening passes and a change within
            // it fails. The full detail is printed on failure, because the check alone would
            // report just false.
            EXPECT_TRUE(rows[i].detail.starts_with(expected[i].detailStart)) << rows[i].detail;
        }
    }
}

// --- Research manifests -----------------------------------------------------------------

TEST(CatalogDonorResearch, MatchesRowForRow) {
    using enum SecretValueRetrievability;
    // One expected manifest, with the key under which the donor's research is stored. The key is
    // the donor's id, while service is display text and can differ from the donor's name:
    // google-cloud has "Secret Manager" here and "Google Secret Manager" in the donor table.
    struct Row {
        std::string key, service, resource, firstSlice;
        SecretValueRetrievability valueRetrievable;
        // Just the labels of the links, in order. The addresses are not written out; the test
        // checks their form and that they differ from one another.
        Texts docLabels;
    };
    // These rows are looked up by key, so unlike the other tables their order does not matter.
    // Fifteen of the 22 donors have research; cloudflare, doppler, 1password, infisical,
    // bitwarden, vercel and gitlab have none.
    const std::vector<Row> expected = {
        {"aws",
         "AWS Secrets Manager",
         "Secrets and secret versions",
         "Secrets Manager CRUD and rotation version tracking",
         yes,
         {"Secrets Manager API", "RotateSecret API", "Cost and usage API"}},
        {"google-cloud",
         "Secret Manager",
         "Secrets, versions, and IAM bindings",
         "Secret Manager versions with IAM-aware access",
         yes,
         {"Secret Manager REST", "Secret Manager IAM", "Cloud Billing API"}},
        {"azure",
         "Azure Key Vault",
         "Secrets and secret versions",
         "Key Vault secret versions and Cost Management hooks",
         yes,
         {"Key Vault REST", "Set secret REST", "Cost usage query"}},
        {"stripe",
         "Developers API keys",
         "Secret keys, restricted keys, webhook signing secrets, reports",
         "Guided restricted key and webhook-secret custody",
         oneTime,
         {"API keys", "API reference", "Reports API"}},
        {"openai",
         "Platform projects and API keys",
         "Project keys, service accounts, usage, and costs",
         "Project keys, admin-key usage, and cost readouts",
         oneTime,
         {"API reference", "Usage API", "Costs API"}},
        {"supabase",
         "Project secrets and API keys",
         "Edge Function secrets, project API keys, usage endpoints",
         "Edge Function secrets and API key custody",
         mixed,
         {"Function secrets", "CLI secrets", "Management API"}},
        {"firebase",
         "Cloud Functions secrets",
         "Function secrets backed by Google Cloud Secret Manager",
         "Functions secrets backed by Google Secret Manager",
         mixed,
         {"Functions config and secrets", "Firebase Management API", "Firebase API keys"}},
        {"netlify",
         "Environment variables",
         "Site and shared environment variables by deploy context",
         "Site env vars with deploy-context mapping",
         mixed,
         {"OpenAPI reference", "Environment variables", "API getting started"}},
        {"slack",
         "App OAuth tokens",
         "Bot tokens, user tokens, refresh tokens, and token checks",
         "OAuth tokens, rotation, revoke, and auth checks",
         oneTime,
         {"Token rotation", "auth.test", "auth.revoke"}},
        {"apify",
         "Actor environment variables",
         "Actor version env vars, secret flags, API token, and monthly usage",
         "Actor env var inventory/write with secret-value custody",
         mixed,
         {"API getting started", "Actor environment variables", "Update environment variable",
          "Monthly usage API"}},
        {"twilio",
         "API keys and Usage Records",
         "Standard/restricted API keys, Account SID/Auth Token, and usage records",
         "Restricted API key custody, revoke guidance, and usage records readout",
         oneTime,
         {"API keys overview", "Restricted API keys", "Usage Records API"}},
        {"resend",
         "API keys",
         "API keys, last-used metadata, logs, quotas, and webhooks",
         "API key create/list/delete with last-used and quota context",
         oneTime,
         {"API key dashboard", "Create API key", "List API keys", "Usage limits"}},
        {"sentry",
         "Project client keys",
         "Project DSNs/client keys, auth tokens, and rate limits",
         "Project client key list/create/delete with DSN custody",
         mixed,
         {"API authentication", "List project client keys", "Create client key",
          "Delete client key"}},
        {"posthog",
         "Project tokens and API auth",
         "Project token, personal API key, OAuth access, events, and query usage",
         "Project token custody and personal-key setup guidance",
         mixed,
         {"API overview", "Install and project token"}},
        {"auth0",
         "Application client secrets",
         "Client secrets, credentials, client grants, and Management API tokens",
         "Application client secret rotation and linked-project propagation",
         mixed,
         {"Rotate client secrets", "Rotate secret API", "Credential settings",
          "Management API reference"}},
    };
    const CatalogData::ResearchByID& actual = CatalogDataInspection::donorResearch();
    // Together with the lookups below this also rules out extra entries: fifteen different keys
    // are all found in a map of fifteen, so no other key can be in it.
    ASSERT_EQ(actual.size(), 15u);
    for (const Row& row : expected) {
        SCOPED_TRACE(row.key);
        auto found = actual.find(row.key);
        // Ends the test when the key is missing, because the next line reads through the iterator
        // and the end iterator must not be dereferenced.
        ASSERT_NE(found, actual.end());
        const ResearchManifest& manifest = found->second;
        EXPECT_EQ(manifest.service, row.service);
        EXPECT_EQ(manifest.resource, row.resource);
        EXPECT_EQ(manifest.firstSlice, row.firstSlice);
        EXPECT_EQ(manifest.valueRetrievable, row.valueRetrievable);
        Texts labels;
        // A set drops repeated values, so its size can be compared with the number of links
        // afterwards. A doc's id is the text of its URL, which makes this a check on addresses and
        // not on labels.
        std::set<std::string> addresses;
        for (const CatalogDoc& doc : manifest.docs) {
            labels.push_back(doc.label);
            addresses.insert(doc.id());
            EXPECT_EQ(doc.url.scheme(), "https") << doc.label;
            // The host is optional, so its presence is tested before its content. An address with
            // a scheme but no usable host fails here even though the scheme check above passes.
            EXPECT_TRUE(doc.url.host() && !doc.url.host()->empty()) << doc.label;
        }
        EXPECT_EQ(labels, row.docLabels);
        // For apify, four docs must leave four different addresses in the set. If two labels
        // pointed to one page, the set would have three and the check would fail.
        EXPECT_EQ(addresses.size(), manifest.docs.size()) << "each link has its own page";
        // The number of notes is fixed at three for each manifest, but their wording is not
        // compared.
        EXPECT_EQ(manifest.notes.size(), 3u);
    }
}

// --- Roadmap ------------------------------------------------------------------------------

struct RoadmapExpectation {
    // The key that joins a roadmap row to support entries and to catalog rows. It has to be the
    // id, because short names repeat: "AP" stands for both apify and amplitude, and "ST" for both
    // sentry and stripe.
    const char* id;
    const char* name;
    const char* shortName;
    CatalogCategoryID category;
    // Also the summary the row shows once it is in the catalog, as long as no support entry takes
    // its place.
    const char* serviceType;
    // Whether the row becomes a catalog row once every adapter's entry is in: a support
    // entry supplies the others.
    bool added;
};

// Returns the expected roadmap in the order of the shipped one, built on the first call. One test
// compares it with the table, the other uses it to walk through the assembled catalog.
const std::vector<RoadmapExpectation>& expectedRoadmap() {
    using enum CatalogCategoryID;
    // Service types that several rows share. The static rows keep these pointers after the
    // function has returned, which works because they point at string literals and those last as
    // long as the program.
    const char* model = "AI model provider";
    const char* assistant = "AI coding assistant";
    const char* source = "Source control and developer platform";
    const char* builder = "App builder and vibe-coding platform";
    const char* backendService = "Backend and database service";
    const char* hosting = "Deployment and hosting";
    const char* cloud = "Cloud infrastructure and compute";
    const char* identity = "Auth and identity";
    const char* messaging = "Messaging and collaboration";
    const char* orchestration = "Automation and orchestration";
    const char* analytics = "Data and analytics";
    const char* billing = "Payments and billing";
    // A row marked false is one that a support entry is expected to supply, such as "openai" or
    // "aws"; "cursor" is marked true and should come from the roadmap. When an adapter or donor is
    // added for a roadmap id, its flag has to change to false, and the count in the next test with
    // it.
    static const std::vector<RoadmapExpectation> rows = {
        {"openai", "OpenAI", "AI", ai, model, false},
        {"anthropic", "Anthropic", "AN", ai, model, false},
        {"google-gemini", "Google Gemini", "GE", ai, model, false},
        {"mistral", "Mistral AI", "MI", ai, model, false},
        {"xai", "xAI", "XA", ai, model, false},
        {"cohere", "Cohere", "CO", ai, model, false},
        {"aws-bedrock", "AWS Bedrock", "BR", ai, model, true},
        {"deepseek", "DeepSeek", "DS", ai, model, false},
        {"cursor", "Cursor", "CU", code, assistant, true},
        {"windsurf", "Windsurf", "WS", code, assistant, true},
        {"github-copilot", "GitHub Copilot", "CP", code, assistant, true},
        {"claude-code", "Claude Code", "CC", code, assistant, true},
        {"gemini-code-assist", "Gemini Code Assist", "GC", code, assistant, true},
        {"jetbrains-ai", "JetBrains AI", "JB", code, assistant, true},
        {"github", "GitHub", "GH", code, source, false},
        {"bitbucket", "Bitbucket", "BB", code, source, false},
        {"azure-devops", "Azure DevOps", "AD", code, source, true},
        {"lovable", "Lovable", "LV", build, builder, true},
        {"replit", "Replit", "RP", build, builder, true},
        {"bolt", "Bolt", "BT", build, builder, true},
        {"v0", "v0", "V0", build, builder, false},
        {"base44", "Base44", "B4", build, builder, true},
        {"emergent", "Emergent", "EM", build, builder, true},
        {"hostinger-horizons", "Hostinger Horizons", "HH", build, builder, false},
        {"bubble", "Bubble", "BU", build, builder, true},
        {"glide", "Glide", "GL", build, builder, false},
        {"framer", "Framer", "FR", build, builder, true},
        {"supabase", "Supabase", "SB", backend, backendService, false},
        {"firebase", "Firebase", "FB", backend, backendService, false},
        {"appwrite", "Appwrite", "AW", backend, backendService, true},
        {"xano", "Xano", "XN", backend, backendService, true},
        {"neon", "Neon", "NE", backend, backendService, false},
        {"planetscale", "PlanetScale", "PS", backend, backendService, false},
        {"mongodb-atlas", "MongoDB Atlas", "MG", backend, backendService, true},
        {"convex", "Convex", "CX", backend, backendService, true},
        {"netlify", "Netlify", "NF", deploy, hosting, false},
        {"railway", "Railway", "RW", deploy, hosting, false},
        {"render", "Render", "RN", deploy, hosting, false},
        {"fly-io", "Fly.io", "FL", deploy, hosting, true},
        {"digitalocean", "DigitalOcean", "DO", deploy, hosting, false},
        {"aws-amplify", "AWS Amplify", "AM", deploy, hosting, true},
        {"aws", "Amazon Web Services", "AWS", backendCloud, cloud, false},
        {"google-cloud", "Google Cloud", "GCP", backendCloud, cloud, false},
        {"azure", "Microsoft Azure", "AZ", backendCloud, cloud, false},
        {"oci", "Oracle Cloud Infrastructure", "OCI", backendCloud, cloud, true},
        {"auth0", "Auth0", "A0", secure, identity, false},
        {"clerk", "Clerk", "CK", secure, identity, false},
        {"workos", "WorkOS", "WO", secure, identity, false},
        {"firebase-auth", "Firebase Auth", "FA", secure, identity, true},
        {"supabase-auth", "Supabase Auth", "SA", secure, identity, true},
        {"cognito", "Amazon Cognito", "CG", secure, identity, true},
        {"okta", "Okta", "OK", secure, identity, true},
        {"slack", "Slack", "SL", connect, messaging, false},
        {"discord", "Discord", "DC", connect, messaging, false},
        {"telegram", "Telegram", "TG", connect, messaging, true},
        {"twilio", "Twilio", "TW", connect, messaging, false},
        {"sendgrid", "SendGrid", "SG", connect, messaging, false},
        {"resend", "Resend", "RS", connect, messaging, false},
        {"mailgun", "Mailgun", "MG", connect, messaging, false},
        {"postmark", "Postmark", "PM", connect, messaging, false},
        {"zapier", "Zapier", "ZP", connect, orchestration, true},
        {"make", "Make", "MK", connect, orchestration, false},
        {"n8n", "n8n", "N8", connect, orchestration, true},
        {"apify", "Apify", "AP", connect, "Automation and data extraction", false},
        {"pipedream", "Pipedream", "PD", connect, orchestration, true},
        {"temporal", "Temporal", "TP", connect, orchestration, true},
        {"aws-step-functions", "AWS Step Functions", "SF", connect, orchestration, true},
        {"posthog", "PostHog", "PH", observe, analytics, false},
        {"mixpanel", "Mixpanel", "MP", observe, analytics, true},
        {"amplitude", "Amplitude", "AP", observe, analytics, true},
        {"segment", "Segment", "SE", observe, analytics, false},
        {"ga4", "Google Analytics 4", "GA", observe, analytics, true},
        {"bigquery", "BigQuery", "BQ", observe, analytics, true},
        {"snowflake", "Snowflake", "SN", observe, analytics, true},
        {"metabase", "Metabase", "MB", observe, analytics, true},
        {"sentry", "Sentry", "ST", observe, analytics, false},
        {"stripe", "Stripe", "ST", monetize, billing, false},
        {"paddle", "Paddle", "PD", monetize, billing, false},
        {"lemon-squeezy", "Lemon Squeezy", "LS", monetize, billing, false},
        {"chargebee", "Chargebee", "CB", monetize, billing, true},
        {"paypal", "PayPal", "PP", monetize, billing, true},
    };
    return rows;
}

// Checks the roadmap by itself, before any support entry has replaced a row. The added flag is not
// part of the shipped table, so it is left out of the loop and checked by its total.
TEST(CatalogRoadmapTable, MatchesRowForRow) {
    const auto actual = CatalogData::roadmap();
    const auto& expected = expectedRoadmap();
    ASSERT_EQ(actual.size(), 81u);
    // The expected list is counted as well, because the loop runs to its length. With both sizes
    // at 81, the indices stay in range and no shipped row goes uncompared.
    ASSERT_EQ(expected.size(), 81u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(actual[i].id, expected[i].id);
        EXPECT_EQ(actual[i].name, expected[i].name);
        EXPECT_EQ(actual[i].shortName, expected[i].shortName);
        EXPECT_EQ(actual[i].category, expected[i].category);
        EXPECT_EQ(actual[i].serviceType, expected[i].serviceType);
    }
    // Counts the rows marked as supplied by a support entry: 41 of 81, which leaves 40 to be added
    // from the roadmap. This looks at the list in this test alone and catches a flag changed by
    // mistake; the next test compares the flags with the real entries.
    EXPECT_EQ(std::count_if(expected.begin(), expected.end(),
                            [](const RoadmapExpectation& row) { return !row.added; }),
              41);
}

// Follows each roadmap id into the assembled catalog. Whichever way it gets there, the id must
// have a row; what differs is whether a support entry or the roadmap supplied it.
TEST(CatalogRoadmapTable, ARowIsSkippedExactlyWhenASupportEntryHasItsID) {
    // Gathered once before the loop, so that each of the 81 roadmap ids takes one lookup instead
    // of a pass through the support entries.
    std::unordered_set<std::string> supportIDs;
    for (const CatalogData::SupportEntry& entry : CatalogData::support()) {
        supportIDs.insert(entry.id);
    }
    for (const RoadmapExpectation& listed : expectedRoadmap()) {
        SCOPED_TRACE(listed.id);
        // Taken from the actual support entries and not from the expected flag. The checks below
        // therefore follow what is in the table now, and the flag is used just for the rows that
        // must not be supplied.
        const bool supplied = supportIDs.contains(listed.id);
        // A row meant to be added is never supplied by a support entry; one meant to be
        // skipped is skipped once its entry is in.
        if (listed.added) {
            EXPECT_FALSE(supplied);
        }
        const std::vector<CatalogProvider>& rows = CatalogData::providers();
        // Finds the first row with this id. It is not a check for duplicates: a second row with
        // the same id would go unnoticed here.
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const CatalogProvider& r) { return r.id == listed.id; });
        // Every roadmap id must be present, supplied or not, and the checks after this read
        // through the iterator, so a missing row has to end the test.
        ASSERT_NE(row, rows.end());
        // Compares two truth values, so it works in both directions: a row without a support entry
        // must be marked requested, and a row that has one must not be.
        EXPECT_EQ(row->availability == CatalogAvailability::requested, !supplied);
        if (!supplied) {
            // Applies to rows that come from the roadmap: "cursor" shows the name "Cursor" and the
            // summary "AI coding assistant". Supplied rows are left out because a support entry
            // may use another name; for aws the roadmap says "Amazon Web Services" and the donor
            // entry "AWS Secrets Manager".
            EXPECT_EQ(row->name, listed.name);
            EXPECT_EQ(row->summary, listed.serviceType);
        }
    }
}

}  // namespace catalog_tables_tests
}  // namespace quorvane
