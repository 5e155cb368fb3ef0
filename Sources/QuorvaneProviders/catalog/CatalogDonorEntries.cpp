// The donor entries and research manifests of CatalogData: services described without an
// adapter of their own, and what was established about the providers' APIs.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/CloudflareMutations.hpp"

namespace quorvane {

namespace {

// The documentation and token pages the donor data links to, by role.
namespace links {
// This page and cloudflareCreateToken further down are the token pages that openAIEntry and
// cloudflareEntry link to. The other constants are the sources cited in madeDonorResearch.
constexpr std::string_view openAIProjectAccessControl =
    "https://platform.openai.com/docs/guides/rbac";
constexpr std::string_view openAIAPIReference = "https://platform.openai.com/docs/api-reference";
constexpr std::string_view openAIUsage = "https://platform.openai.com/docs/api-reference/usage";
constexpr std::string_view openAICosts =
    "https://platform.openai.com/docs/api-reference/usage/costs";
constexpr std::string_view cloudflareCreateToken =
    "https://developers.cloudflare.com/fundamentals/api/get-started/create-token/";
constexpr std::string_view awsSecretsManagerAPI =
    "https://docs.aws.amazon.com/secretsmanager/latest/apireference/Welcome.html";
constexpr std::string_view awsRotateSecret =
    "https://docs.aws.amazon.com/secretsmanager/latest/apireference/API_RotateSecret.html";
// The two pieces join into one address, and the slash that ends the first piece is the separator
// between them. Dropping it would still compile and give a dead link.
constexpr std::string_view awsCostAndUsage =
    "https://docs.aws.amazon.com/aws-cost-management/latest/APIReference/"
    "API_GetCostAndUsage.html";
constexpr std::string_view googleSecretManagerREST =
    "https://cloud.google.com/secret-manager/docs/reference/rest";
constexpr std::string_view googleSecretManagerAccess =
    "https://cloud.google.com/secret-manager/docs/access-control";
constexpr std::string_view googleCloudBillingREST =
    "https://cloud.google.com/billing/docs/reference/rest";
constexpr std::string_view azureKeyVaultREST =
    "https://learn.microsoft.com/en-us/rest/api/keyvault/";
constexpr std::string_view azureSetSecret =
    "https://learn.microsoft.com/en-us/rest/api/keyvault/secrets/set-secret/set-secret";
constexpr std::string_view azureCostUsageQuery =
    "https://learn.microsoft.com/en-us/rest/api/cost-management/query/usage";
constexpr std::string_view stripeKeys = "https://docs.stripe.com/keys";
constexpr std::string_view stripeAPIReference = "https://docs.stripe.com/api";
constexpr std::string_view stripeReportsAPI = "https://docs.stripe.com/reports/api";
constexpr std::string_view supabaseFunctionSecrets =
    "https://supabase.com/docs/guides/functions/secrets";
constexpr std::string_view supabaseCLISecrets =
    "https://supabase.com/docs/reference/cli/supabase-secrets";
constexpr std::string_view supabaseManagementAPI =
    "https://supabase.com/docs/reference/api/introduction";
constexpr std::string_view firebaseFunctionsConfig =
    "https://firebase.google.com/docs/functions/config-env";
constexpr std::string_view firebaseManagementREST =
    "https://firebase.google.com/docs/projects/api/reference/rest";
constexpr std::string_view firebaseAPIKeys = "https://firebase.google.com/docs/projects/api-keys";
constexpr std::string_view netlifyOpenAPI = "https://open-api.netlify.com/";
constexpr std::string_view netlifyEnvironmentVariables =
    "https://docs.netlify.com/environment-variables/overview/";
constexpr std::string_view netlifyAPIGettingStarted = "https://docs.netlify.com/api/get-started/";
constexpr std::string_view slackTokenRotation = "https://api.slack.com/authentication/rotation";
constexpr std::string_view slackAuthTest = "https://api.slack.com/methods/auth.test";
constexpr std::string_view slackAuthRevoke = "https://api.slack.com/methods/auth.revoke";
constexpr std::string_view apifyAPIGettingStarted = "https://docs.apify.com/api/v2/getting-started";
constexpr std::string_view apifyActorEnvironmentVariables =
    "https://docs.apify.com/platform/actors/development/programming-interface/"
    "environment-variables";
constexpr std::string_view apifyUpdateEnvironmentVariable =
    "https://docs.apify.com/api/v2/act-version-env-var-put";
constexpr std::string_view apifyMonthlyUsage =
    "https://docs.apify.com/api/v2/users-me-usage-monthly-get";
constexpr std::string_view twilioAPIKeys = "https://www.twilio.com/docs/iam/api-keys";
constexpr std::string_view twilioRestrictedAPIKeys =
    "https://www.twilio.com/docs/iam/api-keys/restricted-api-keys";
constexpr std::string_view twilioUsageRecords =
    "https://www.twilio.com/docs/usage/api/usage-record";
constexpr std::string_view resendAPIKeys =
    "https://resend.com/docs/dashboard/api-keys/introduction";
constexpr std::string_view resendCreateAPIKey =
    "https://resend.com/docs/api-reference/api-keys/create-api-key";
constexpr std::string_view resendListAPIKeys =
    "https://resend.com/docs/api-reference/api-keys/list-api-keys";
constexpr std::string_view resendRateLimit =
    "https://resend.com/docs/api-reference/introduction#rate-limit";
constexpr std::string_view sentryAPIAuthentication = "https://docs.sentry.io/api/auth/";
constexpr std::string_view sentryListClientKeys =
    "https://docs.sentry.io/api/projects/list-a-projects-client-keys/";
constexpr std::string_view sentryCreateClientKey =
    "https://docs.sentry.io/api/projects/create-a-new-client-key/";
constexpr std::string_view sentryDeleteClientKey =
    "https://docs.sentry.io/api/projects/delete-a-client-key/";
constexpr std::string_view posthogAPI = "https://posthog.com/docs/api";
constexpr std::string_view posthogInstall = "https://posthog.com/docs/getting-started/install";
constexpr std::string_view auth0RotateClientSecret =
    "https://auth0.com/docs/get-started/applications/rotate-client-secret";
constexpr std::string_view auth0RotateSecretAPI =
    "https://auth0.com/docs/api/management/v2/clients/post-rotate-secret";
constexpr std::string_view auth0Credentials =
    "https://auth0.com/docs/get-started/applications/credentials";
constexpr std::string_view auth0ManagementAPI = "https://auth0.com/docs/api/management/v2";
}  // namespace links

using Entry = CatalogData::SupportEntry;

using Cell = CatalogEntryParts::Cell;
// A pointer to a static member function, which gives the helper a short name. Deducing its type
// works as long as the name is not overloaded; a second overload of tracks would stop this line
// from compiling. Braced arguments still work through it because the parameter types are part of
// the pointer's type.
constexpr auto tracks = &CatalogEntryParts::tracks;

// The common shape of every donor entry: no connection guide, operations, regions, verbs,
// notes or links; one token sent as it is.
Entry entry(std::string id, std::string name, std::string shortName, CatalogCategoryID category,
            std::string serviceType, bool isSecretManager, std::string summary,
            std::vector<std::string> authModes, std::vector<CatalogCapability> capabilities) {
    // The arguments arrive by value and are moved into the entry, so none of the string or vector
    // parameters may be read after its line below. The first three parameters and the service type
    // are all strings: a call with id and name swapped compiles and yields an entry under the
    // wrong id.
    Entry made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.shortName = std::move(shortName);
    made.summary = std::move(summary);
    made.category = category;
    made.serviceType = std::move(serviceType);
    made.authModes = std::move(authModes);
    made.capabilities = std::move(capabilities);
    // Given by the caller and not worked out from the category. Auth0 is in the secure category
    // with false, while Firebase is in backend with true.
    made.isSecretManager = isSecretManager;
    // Set the same for each donor entry, including those that list several ways to sign in, such
    // as AWS with four. The auth modes are display text and do not influence this choice.
    made.custodyKind = CompositeCredentialKind::singleToken;
    made.credentialClass = CredentialClass::fixedToken();
    return made;
}

// The secret managers and platforms described before an adapter existed, or without one:
// all four tracks planned except billing, which the provider handles.
std::vector<CatalogCapability> plannedTracks() {
    using enum CapabilityStatus;
    // The four cells go by position, and the labelled calls below show the order: keeping the
    // secret, replacing it, billing, and inventory or usage. The third is external, so {external,
    // {}} has to stay in third place. The second member is left empty, which means these entries
    // show a status without a detail label.
    return tracks({planned, {}}, {planned, {}}, {external, {}}, {planned, {}});
}

Entry openAIEntry() {
    using enum CapabilityStatus;
    // Starts from the common shape and then fills in what a working connection needs. The statuses
    // differ from the planned ones below: keeping and replacing the key are guided, billing is
    // external and the model list is available.
    Entry made =
        entry("openai", "OpenAI", "AI", CatalogCategoryID::ai, "AI model provider", false,
              "List the model IDs an account can see with a saved API key.", {"API key"},
              tracks({guided, "Local custody"}, {guided, "Replace the saved key"},
                     {external, "OpenAI platform billing"}, {available, "Visible model list"}));
    // Setting this separates OpenAI and Cloudflare from the rest of the donor list. The entries
    // made directly in madeDonorSupport leave it as entry() returns it.
    made.implemented = Provider::openAI;
    made.providerCallout =
        "Create this key inside the project Quorvane should see, not as an Admin API key. A "
        "project key reaches only its own project, while an Admin key reaches the "
        "administration data of every project, which this connection never uses.";
    // This describes what the connection itself needs. The openai research manifest further down
    // also covers usage and costs, which need admin credentials; those are notes about the
    // provider's API and not calls this connection makes.
    made.minimumPermission =
        "A standard project API key is enough; no Admin key is needed. Every project key is "
        "confined to one project, and listing models needs no elevated permission: every "
        "project role may do it, the least privileged included. Admin keys exist for the "
        "organization-wide administration endpoints (projects, members, billing), and this "
        "connection calls none of them.";
    made.valueLine = "The OpenAI models your project key can see.";
    // Each pair is a symbol name followed by the label shown with it. The order in the list is the
    // order of display data, so the main action stands first.
    made.capabilityVerbs = {{"cube", "List visible model IDs"},
                            {"checkmark.seal", "Confirm a key is live"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Project key, not an Admin key";
    made.tokenSource = "Create the key inside the project it should see, not an Admin key.";
    // The link leads to the page about project access, not to the general API reference, because
    // the choice that matters to the user is a project key over an Admin key.
    made.tokenSourceURL = catalogURL(links::openAIProjectAccessControl);
    return made;
}

Entry cloudflareEntry() {
    using enum CapabilityStatus;
    // Two cells are available here, secret delivery and token verification. Replacing the token is
    // guided, which means the user does that part, and billing stays with the provider.
    Entry made =
        entry("cloudflare", "Cloudflare", "CF", CatalogCategoryID::deploy,
              "Deployment and edge compute", false,
              "Verify an API token, and deliver a secret to a named Worker script after a local "
              "approval.",
              {"API token"},
              tracks({available, "Worker secret delivery"}, {guided, "Replace the saved token"},
                     {external, "Cloudflare billing"}, {available, "Token verification"}));
    made.implemented = Provider::cloudflare;
    made.providerCallout =
        "Scope the token to the one zone and the one account Quorvane will manage, never to all "
        "zones or all accounts: a wider token reaches every zone or account it covers, not only "
        "the connected one.";
    // The permissions are listed per task so that a user can grant the smallest set: someone who
    // only lists DNS records needs Zone Read and DNS Read and can leave out the Workers
    // permissions. Verification alone needs none, so a token that verifies may still be refused
    // for a later task. A new operation that needs another permission has to be added to this
    // text.
    made.minimumPermission =
        "Use a user API token, never the Global API Key. Verifying the token needs no "
        "permission. Reading DNS records needs Zone Read and DNS Read on the bound zone, and "
        "creating, updating or deleting a record needs DNS Write there. Listing Worker scripts "
        "and Worker secret names needs Workers Scripts Read on the bound account, and "
        "delivering a secret needs Workers Scripts Edit there. Nothing reaches beyond the zone "
        "or account named when you connect. A token provisioned on your behalf is narrower "
        "still (one zone or one account, from a reviewed policy template), but the managing "
        "token that creates it must carry API Tokens Edit, which Cloudflare enforces when it "
        "writes the new token and does not report when the managing token is verified.";
    // The whole list comes from the mutations code, while the Vercel entry puts a read row of its
    // own in front. A row added by hand would have to follow this assignment, since an earlier one
    // would be overwritten.
    made.operationDetails = CloudflareMutations::catalogOperations();
    made.valueLine = "Your Cloudflare DNS, Workers and their secrets.";
    // Five verbs here against four for OpenAI. They name reads and writes side by side, and the
    // last is again the binding to an environment; unlike OpenAI there is no verb for agents.
    made.capabilityVerbs = {{"list.bullet", "List DNS records"},
                            {"square.and.pencil", "Create or update a record"},
                            {"server.rack", "List Worker scripts"},
                            {"key", "Deliver a Worker secret"},
                            {"link", "Bind it to an environment"}};
    made.accessChip = "Scoped token, never the Global Key";
    made.tokenSource = "Create a scoped API token from your Cloudflare profile's API Tokens page.";
    made.tokenSourceURL = catalogURL(links::cloudflareCreateToken);
    return made;
}

}  // namespace

// The list is built on the first call and the same vector is returned afterwards, so references to
// its entries stay valid for the life of the program. C++ guarantees that a local static is
// initialized once even when several threads make the first call together.
const std::vector<CatalogData::SupportEntry>& CatalogData::donorSupport() {
    static const std::vector<SupportEntry> entries = madeDonorSupport();
    return entries;
}

// Returns a fresh vector on each call, while donorSupport() keeps the one it made; calling this
// directly repeats the work and gives separate objects. Both enums are opened in this scope, so
// their enumerators may not share a name with each other or with a local. That is why the service
// text is called backendService: backend is already a category.
std::vector<CatalogData::SupportEntry> CatalogData::madeDonorSupport() {
    using enum CatalogCategoryID;
    using enum CapabilityStatus;
    // These texts are shared by several entries, and naming them once keeps the spelling equal, so
    // entries of the same type read alike. Service types used by a single entry are written in
    // place.
    constexpr std::string_view secretService = "Secret management service";
    constexpr std::string_view hosting = "Deployment and hosting";
    constexpr std::string_view cloud = "Cloud infrastructure and compute";
    constexpr std::string_view backendService = "Backend and database service";
    constexpr std::string_view messaging = "Messaging and collaboration";
    constexpr std::string_view analytics = "Data and analytics";
    // The conversion from string_view to std::string is explicit in C++, so passing these
    // constants straight to entry() would not compile. Literals need no such help. Each call makes
    // a new string, which entry() then moves into place.
    auto text = [](std::string_view view) { return std::string(view); };
    // The order of the push_back calls below is the order of the finished list. Nothing checks for
    // a repeated id, so a new entry needs an id that is not in the list yet.
    std::vector<SupportEntry> built;
    built.push_back(openAIEntry());
    built.push_back(cloudflareEntry());
    // The first of four hosted secret managers that share category, service type, a true secret
    // manager flag and the plain planned tracks. For these, the summary and the auth modes carry
    // the real differences.
    built.push_back(
        entry("doppler", "Doppler", "DP", secure, text(secretService), true,
              "A hosted secret manager that holds project and workplace configs behind service "
              "tokens.",
              {"Service token"}, plannedTracks()));
    // Two auth modes are listed because software can reach the vaults through a service account or
    // through a Connect server. They are separate strings, so they can be shown as two choices.
    built.push_back(
        entry("1password", "1Password", "1P", secure, text(secretService), true,
              "A password and secrets manager whose vaults hold items and secret references; "
              "service accounts and Connect servers are how software reads them.",
              {"Service account token", "Connect server token"}, plannedTracks()));
    built.push_back(
        entry("infisical", "Infisical", "IF", secure, text(secretService), true,
              "An open-source secret manager that holds secrets per project, environment and "
              "path, read by service tokens or machine identities.",
              {"Machine identity", "Service token"}, plannedTracks()));
    // The id is the short "bitwarden" while the name gives the full product, because the password
    // vault is a different thing. Lookups by id have to use the short form.
    built.push_back(
        entry("bitwarden", "Bitwarden Secrets Manager", "BW", secure, text(secretService), true,
              "The machine-readable half of Bitwarden: projects hold secrets that machine accounts "
              "read with an access token, separate from the password vault.",
              {"Machine account access token"}, plannedTracks()));
    // VercelAdapter::catalogEntry() also carries the id "vercel", with steps, operations and an
    // implemented provider. This one is a separate object with a short summary and planned tracks,
    // so a change to the wording of one does not reach the other.
    built.push_back(
        entry("vercel", "Vercel", "VC", deploy, text(hosting), false,
              "A deployment platform whose projects hold environment variables per deploy target.",
              {"API token"}, plannedTracks()));
    // Projects hold variables here as Vercel's do, and the flag is likewise false: it marks
    // services whose purpose is storing secrets, not each service that can hold one.
    built.push_back(
        entry("gitlab", "GitLab", "GL", code, "Source control and developer platform", false,
              "A developer platform whose projects hold CI/CD variables scoped by environment.",
              {"Personal access token"}, plannedTracks()));
    // The flag is true although the service type says cloud infrastructure, since the entry stands
    // for one secret store and not for the whole cloud. The id "aws" is also the key of its
    // research manifest, so the two have to stay equal.
    built.push_back(
        entry("aws", "AWS Secrets Manager", "AWS", backendCloud, text(cloud), true,
              "Amazon's managed secret store, holding secrets and secret versions per account and "
              "region.",
              {"IAM Identity Center", "IAM role", "Access key", "OIDC workload identity"},
              tracks({planned, "Secrets Manager"}, {planned, "RotateSecret"},
                     {planned, "Cost Explorer"}, {planned, "CloudTrail signals"})));
    // "Add version" is the label for replacing a secret because the old version stays until it is
    // disabled or destroyed. The hyphen in "google-cloud" belongs to the id and has to match the
    // research key exactly.
    built.push_back(
        entry("google-cloud", "Google Secret Manager", "GCP", backendCloud, text(cloud), true,
              "Google Cloud's managed secret store, holding secrets, versions and IAM bindings.",
              {"OAuth", "Service account", "Workload identity federation"},
              tracks({planned, "Secret versions"}, {planned, "Add version"},
                     {planned, "Cloud Billing API"}, {planned, "Audit and quotas"})));
    // As with Google, replacement is a new version and not an overwrite. Unlike the AWS label,
    // which names the RotateSecret call, this one describes the step.
    built.push_back(
        entry("azure", "Azure Key Vault", "AZ", backendCloud, text(cloud), true,
              "Microsoft's managed secret store, holding secrets and secret versions per vault.",
              {"Microsoft Entra OAuth", "Managed identity", "Service principal"},
              tracks({planned, "Key Vault secrets"}, {planned, "New secret version"},
                     {planned, "Cost Management"}, {planned, "Vault activity logs"})));
    // Billing is external because these secrets are stored and charged through Google Cloud. The
    // fourth cell is about the cost of secret access, which is why it is planned separately from
    // the bill itself.
    built.push_back(
        entry("firebase", "Firebase Secrets", "FB", backend, text(backendService), true,
              "Firebase Cloud Functions secrets, backed by Google Cloud Secret Manager.",
              {"Google OAuth", "Firebase CLI", "Service account"},
              tracks({planned, "Functions secrets"}, {planned, "Set new value"},
                     {external, "GCP billing"}, {planned, "Secret access cost"})));
    // Function secrets are set or replaced by name, so there is no version wording as in the cloud
    // stores. The flag is false because the secrets are one part of a larger backend platform.
    built.push_back(
        entry("supabase", "Supabase", "SB", backend, text(backendService), false,
              "A backend platform whose projects hold Edge Function secrets and API keys.",
              {"OAuth", "Personal access token", "CLI-assisted auth"},
              tracks({planned, "Function secrets"}, {planned, "Set or replace"},
                     {external, "Dashboard link"}, {planned, "Analytics endpoints"})));
    // "Context replace" reflects that a Netlify variable can have a value per deploy context.
    // Replacing it for production need not touch the value used for previews, so a replacement has
    // to say which context it means.
    built.push_back(
        entry("netlify", "Netlify", "NF", deploy, text(hosting), false,
              "A deployment platform whose sites hold environment variables per deploy context.",
              {"OAuth ticket flow", "Personal access token"},
              tracks({planned, "Env vars API"}, {planned, "Context replace"},
                     {external, "Team billing"}, {planned, "Audit log"})));
    // A replacement here is two acts: create a new key, then delete the old one. Between them both
    // keys work, which gives linked projects time to change over. Billing is planned rather than
    // external, since usage records can be read through the API.
    built.push_back(
        entry("twilio", "Twilio", "TW", connect, text(messaging), false,
              "A messaging platform whose accounts hold standard and restricted API keys.",
              {"Account SID/Auth Token", "Standard API key", "Restricted API key"},
              tracks({planned, "Key custody"}, {planned, "Create/delete replace"},
                     {planned, "Usage Records"}, {planned, "Usage categories"})));
    // The key's value is shown at creation and not again, in line with oneTime in the resend
    // research manifest. The billing cell points to quota headers, which come with replies, so
    // that track needs no billing route of its own.
    built.push_back(entry("resend", "Resend", "RS", connect, text(messaging), false,
                          "An email delivery service whose API keys are shown once at creation.",
                          {"API key", "CLI-assisted setup", "Dashboard-assisted setup"},
                          tracks({planned, "API key lifecycle"}, {planned, "Create/delete replace"},
                                 {planned, "Quota headers"}, {planned, "Last used/logs"})));
    // The sole entry in the monetize category. "Dashboard replace" says that the user changes the
    // key in Stripe's dashboard, which fits the guided custody described in its research manifest.
    built.push_back(
        entry("stripe", "Stripe", "ST", monetize, "Payments and billing", false,
              "A payments platform whose secret keys, restricted keys and webhook signing secrets "
              "are shown once.",
              {"Restricted API key", "OAuth Connect", "Dashboard-assisted setup"},
              tracks({planned, "Key custody"}, {planned, "Dashboard replace"},
                     {planned, "Reports API"}, {planned, "Reporting"})));
    // "auth.test" is the name of a Slack method and is kept in its exact spelling. It answers
    // whose token was used, which makes it a check on the token and not a list of resources.
    built.push_back(entry("slack", "Slack", "SL", connect, text(messaging), false,
                          "A collaboration platform whose apps hold bot, user and refresh tokens.",
                          {"Slack OAuth", "Token rotation", "App manifest guided setup"},
                          tracks({planned, "Token custody"}, {planned, "Token rotation"},
                                 {external, "Workspace billing"}, {planned, "auth.test"})));
    // The secrets belong to a version of an Actor, so a variable is found by Actor, version and
    // name together. Replacing one changes that version alone.
    built.push_back(
        entry("apify", "Apify", "AP", connect, "Automation and data extraction", false,
              "An automation platform whose Actor versions hold secret environment variables.",
              {"API token", "CLI-assisted token setup", "Console-assisted setup"},
              tracks({planned, "Secret env vars"}, {planned, "Replace env var"},
                     {planned, "Monthly usage"}, {planned, "Actor runs and limits"})));
    // A client key is replaced by creating another and deleting the old one after linked projects
    // have moved. The four auth modes concern access to Sentry's API and are separate from the
    // client keys themselves.
    built.push_back(entry("sentry", "Sentry", "SY", observe, text(analytics), false,
                          "An observability platform whose projects hold client keys and DSNs.",
                          {"OAuth with PKCE", "Device authorization", "Bearer auth token",
                           "Internal integration token"},
                          tracks({planned, "Project DSNs"}, {planned, "Create/delete key"},
                                 {external, "Plan billing"}, {planned, "Rate limits"})));
    // The two tokens do different jobs: a project token sends events in, and a personal key reads
    // through the API. "Manual replace" means the user makes the new token and brings it here.
    built.push_back(
        entry("posthog", "PostHog", "PH", observe, text(analytics), false,
              "A product analytics platform using project tokens for ingest and personal keys for "
              "its API.",
              {"Project token", "Personal API key", "OAuth"},
              tracks({planned, "Token custody"}, {planned, "Manual replace"},
                     {external, "Usage pricing"}, {planned, "API queries"})));
    // In the secure category but not a secret manager: it issues credentials for applications and
    // does not store secrets for others. Code that wants secret stores has to test the flag and
    // not the category.
    built.push_back(entry(
        "auth0", "Auth0", "A0", secure, "Auth and identity", false,
        "An identity platform whose applications hold client secrets and grants.",
        {"Management API access token", "OAuth client credentials", "Dashboard-assisted setup"},
        tracks({planned, "Client secrets"}, {planned, "Rotate secret"},
               {external, "Tenant billing"}, {planned, "Logs/client grants"})));
    // Returning the local by name lets the compiler build it in place or move it, so the entries
    // are not copied on their way into the static in donorSupport().
    return built;
}

namespace {

// The same kind of short name as tracks above, under the same condition that doc is not
// overloaded. The call takes the title first and the link second.
constexpr auto doc = &CatalogEntryParts::doc;

}  // namespace

// Built once and kept, like donorSupport(). The two statics are independent of each other, so
// neither has to be asked for first.
const CatalogData::ResearchByID& CatalogData::donorResearch() {
    static const ResearchByID manifests = madeDonorResearch();
    return manifests;
}

// The keys are the ids used in madeDonorSupport(), but the two sets are not equal. Fifteen of the
// twenty-two entries have a manifest here; Cloudflare, Doppler, 1Password, Infisical, Bitwarden,
// Vercel and GitLab have none, so a lookup by id has to allow for no result. Nothing ties the two
// functions together at compile time, and a misspelled key would simply leave its entry without
// research.
CatalogData::ResearchByID CatalogData::madeDonorResearch() {
    using enum SecretValueRetrievability;
    ResearchByID built;
    // The parameter type lets each call pass a braced list, filled by position: the API or
    // resource, what it covers, the planned or used approach, retrievability, documents and notes.
    // The lambda holds a reference to built and so must stay inside this function.
    auto put = [&](std::string key, ResearchManifest manifest) {
        // In the standard maps with unique keys, emplace keeps the value already stored when the
        // key exists, and the outcome is not looked at here. A second put with the same id would
        // therefore be dropped without notice.
        built.emplace(std::move(key), std::move(manifest));
    };
    // The value yes says a stored secret can be read back later by an authorized caller. A new
    // manifest gets it when the provider's read returns the value itself, as here, and not merely
    // a name or date.
    put("aws", {"AWS Secrets Manager",
                "Secrets and secret versions",
                "Secrets Manager CRUD and rotation version tracking",
                yes,
                {doc("Secrets Manager API", links::awsSecretsManagerAPI),
                 doc("RotateSecret API", links::awsRotateSecret),
                 doc("Cost and usage API", links::awsCostAndUsage)},
                {"Reading a secret value returns the current value to any authorized principal.",
                 "Rotation is built in, but it can need a rotation function set up on the AWS side "
                 "first.",
                 "Billing support begins with least-privilege read access to the cost service."}});
    // Also yes, but the read is of one version. After a rotation the old version still returns its
    // value until it is disabled or destroyed, so the order in the note matters: update the
    // readers first, then retire the old version.
    put("google-cloud",
        {"Secret Manager",
         "Secrets, versions, and IAM bindings",
         "Secret Manager versions with IAM-aware access",
         yes,
         {doc("Secret Manager REST", links::googleSecretManagerREST),
          doc("Secret Manager IAM", links::googleSecretManagerAccess),
          doc("Cloud Billing API", links::googleCloudBillingREST)},
         {"Accessing a secret version returns its payload to authorized callers.",
          "Rotating means adding a new version, then disabling or destroying old versions "
          "once that is safe.",
          "Billing and usage need read scopes of their own, kept apart from the scopes that "
          "write secrets."}});
    // Listing and getting differ: a list gives metadata and a get gives the value, so an inventory
    // can be taken without revealing secrets. The value yes refers to the get.
    put("azure",
        {"Azure Key Vault",
         "Secrets and secret versions",
         "Key Vault secret versions and Cost Management hooks",
         yes,
         {doc("Key Vault REST", links::azureKeyVaultREST),
          doc("Set secret REST", links::azureSetSecret),
          doc("Cost usage query", links::azureCostUsageQuery)},
         {"Getting a secret returns its value to authorized callers; listing secrets is an "
          "inventory of metadata.",
          "Rotation is safest as a new secret version followed by an update of every linked "
          "project.",
          "Cost Management needs Azure Resource Manager scope decisions separate from access "
          "to the vault."}});
    // The first oneTime manifest: the value has to be saved when it is shown, because a later read
    // cannot bring it back. The text covers webhook signing secrets as well as keys, since the
    // user has to keep both.
    put("stripe",
        {"Developers API keys",
         "Secret keys, restricted keys, webhook signing secrets, reports",
         "Guided restricted key and webhook-secret custody",
         oneTime,
         {doc("API keys", links::stripeKeys), doc("API reference", links::stripeAPIReference),
          doc("Reports API", links::stripeReportsAPI)},
         {"Key support begins as guided custody; keys are never scraped silently.",
          "Webhook signing secrets and restricted keys need clear handling as values shown "
          "only once.",
          "Billing and usage matter only where they explain a credential's risk or a drift "
          "in spend."}});
    // These notes look at the whole platform, so they mention usage and costs, which the
    // connection described in openAIEntry() does not use. Taking them up would need an admin
    // credential and new permission text there.
    put("openai",
        {"Platform projects and API keys",
         "Project keys, service accounts, usage, and costs",
         "Project keys, admin-key usage, and cost readouts",
         oneTime,
         {doc("API reference", links::openAIAPIReference), doc("Usage API", links::openAIUsage),
          doc("Costs API", links::openAICosts)},
         {"A key's value is shown once, so it is stored locally after the owner approves.",
          "Usage and costs need admin-grade credentials, so they are opt-in and scoped.",
          "Grouping usage by project and key helps find credentials that are unused or "
          "broader than they need to be."}});
    // The value mixed is used where one manifest covers several kinds of secret that do not behave
    // alike. Here it spans function secrets and project keys, so the answer depends on which one
    // is meant.
    put("supabase",
        {"Project secrets and API keys",
         "Edge Function secrets, project API keys, usage endpoints",
         "Edge Function secrets and API key custody",
         mixed,
         {doc("Function secrets", links::supabaseFunctionSecrets),
          doc("CLI secrets", links::supabaseCLISecrets),
          doc("Management API", links::supabaseManagementAPI)},
         {"The Management API has endpoints for project keys and secrets, each behind "
          "fine-grained permissions.",
          "Setup through the command line suits local projects that are already linked.",
          "Legacy service-role keys deserve stronger warnings than publishable keys."}});
    // The secrets sit in Google's store, so the google-cloud manifest applies to them as well.
    // What is added here is the deployed function: it still refers to the secret, and deleting the
    // secret first would break it.
    put("firebase",
        {"Cloud Functions secrets",
         "Function secrets backed by Google Cloud Secret Manager",
         "Functions secrets backed by Google Secret Manager",
         mixed,
         {doc("Functions config and secrets", links::firebaseFunctionsConfig),
          doc("Firebase Management API", links::firebaseManagementREST),
          doc("Firebase API keys", links::firebaseAPIKeys)},
         {"Function secrets live in Google Cloud's secret store and are billed as part of "
          "it.",
          "A first version can lean on the command line while the Google Cloud connector "
          "does the direct secret reads and writes.",
          "Deleting or rotating a secret has to account for deployed functions that still "
          "refer to it."}});
    // A variable is identified by more than its name: site, deploy context and runtime scope all
    // count. Two values under one name are therefore not a duplicate, and a shared variable may
    // also reach other sites of the team.
    put("netlify",
        {"Environment variables",
         "Site and shared environment variables by deploy context",
         "Site env vars with deploy-context mapping",
         mixed,
         {doc("OpenAPI reference", links::netlifyOpenAPI),
          doc("Environment variables", links::netlifyEnvironmentVariables),
          doc("API getting started", links::netlifyAPIGettingStarted)},
         {"Environment variables are scoped by site, deploy context and the runtime that "
          "reads them.",
          "Netlify records changes made in its interface, command line and API in the "
          "team's audit log.",
          "Shared variables need a check of the team or account boundary they cross."}});
    // The value oneTime fits because a token arrives in the reply to an OAuth exchange or a
    // rotation and has to be stored then. If that reply is lost, the user has to authorize again
    // or rotate once more, so storing comes before further steps.
    put("slack",
        {"App OAuth tokens",
         "Bot tokens, user tokens, refresh tokens, and token checks",
         "OAuth tokens, rotation, revoke, and auth checks",
         oneTime,
         {doc("Token rotation", links::slackTokenRotation), doc("auth.test", links::slackAuthTest),
          doc("auth.revoke", links::slackAuthRevoke)},
         {"Token values are stored from OAuth or rotation replies, never scraped from "
          "workspace pages.",
          "auth.test confirms whose token it is without revealing its value.",
          "Revoking and rotating keep bot, user and refresh tokens apart."}});
    // The value mixed follows from the secret flag: a variable marked secret comes back without
    // its value, an ordinary one with it. A missing value in a reply can thus mean a secret, not
    // an empty variable.
    put("apify", {"Actor environment variables",
                  "Actor version env vars, secret flags, API token, and monthly usage",
                  "Actor env var inventory/write with secret-value custody",
                  mixed,
                  {doc("API getting started", links::apifyAPIGettingStarted),
                   doc("Actor environment variables", links::apifyActorEnvironmentVariables),
                   doc("Update environment variable", links::apifyUpdateEnvironmentVariable),
                   doc("Monthly usage API", links::apifyMonthlyUsage)},
                  {"The API leaves out the values of environment variables marked secret.",
                   "Build-time variables are not encrypted, so they are no place for secrets.",
                   "Usage support begins with monthly usage and limits, not with analytics of "
                   "runs."}});
    // The Account SID names the account and the Auth Token is its main credential, so changing
    // that token affects whatever uses it. An API key can be revoked alone, which is why the notes
    // put keys first.
    put("twilio",
        {"API keys and Usage Records",
         "Standard/restricted API keys, Account SID/Auth Token, and usage records",
         "Restricted API key custody, revoke guidance, and usage records readout",
         oneTime,
         {doc("API keys overview", links::twilioAPIKeys),
          doc("Restricted API keys", links::twilioRestrictedAPIKeys),
          doc("Usage Records API", links::twilioUsageRecords)},
         {"Twilio recommends API keys over the Account SID and Auth Token in production.",
          "Restricted keys are the better thing to set up, since their permissions narrow "
          "by endpoint family.",
          "Usage records give context on spend without making Quorvane an analytics "
          "dashboard."}});
    // Listing keys supports an inventory but cannot restore a lost value. If local storage fails
    // after a key is created, the way out is to delete that key and create another, not to read it
    // again.
    put("resend",
        {"API keys",
         "API keys, last-used metadata, logs, quotas, and webhooks",
         "API key create/list/delete with last-used and quota context",
         oneTime,
         {doc("API key dashboard", links::resendAPIKeys),
          doc("Create API key", links::resendCreateAPIKey),
          doc("List API keys", links::resendListAPIKeys),
          doc("Usage limits", links::resendRateLimit)},
         {"A key's value can be seen only once, so a created key must be stored locally to "
          "be used later.",
          "Listing keys returns their metadata (id, name, when created and last used), "
          "never a value.",
          "Quota and rate-limit headers help explain sends that fail."}});
    // The value mixed covers two unlike things: client keys, whose DSN can be fetched again, and
    // auth tokens, which are handled separately. The rotation note gives an order that matters,
    // since deleting the old key before the projects are updated would stop their events.
    put("sentry",
        {"Project client keys",
         "Project DSNs/client keys, auth tokens, and rate limits",
         "Project client key list/create/delete with DSN custody",
         mixed,
         {doc("API authentication", links::sentryAPIAuthentication),
          doc("List project client keys", links::sentryListClientKeys),
          doc("Create client key", links::sentryCreateClientKey),
          doc("Delete client key", links::sentryDeleteClientKey)},
         {"The client-key endpoints can return DSN material to authorized bearer tokens, "
          "while user auth tokens are a separate matter.",
          "OAuth and device authorization suit a desktop client better than a broad token "
          "pasted in.",
          "Rotating means creating a new key, updating the linked projects, then deleting "
          "the old key."}});
    // A project token may appear in a public page and a personal key may not, so one label would
    // not fit both. The manifest lists two documents, fewer than the others, and the list has no
    // fixed length.
    put("posthog",
        {"Project tokens and API auth",
         "Project token, personal API key, OAuth access, events, and query usage",
         "Project token custody and personal-key setup guidance",
         mixed,
         {doc("API overview", links::posthogAPI),
          doc("Install and project token", links::posthogInstall)},
         {"Public ingestion uses a project token, while private endpoints need a personal "
          "key or OAuth.",
          "Project tokens can appear in frontend snippets; personal keys need stronger "
          "local custody.",
          "Usage support begins with API and rate-limit context and links to the "
          "dashboard."}});
    // Rotation gives the new secret in its reply, so it has to be saved before linked applications
    // are updated. Public applications have nothing to rotate, and a flow has to tell them apart
    // before it starts.
    put("auth0",
        {"Application client secrets",
         "Client secrets, credentials, client grants, and Management API tokens",
         "Application client secret rotation and linked-project propagation",
         mixed,
         {doc("Rotate client secrets", links::auth0RotateClientSecret),
          doc("Rotate secret API", links::auth0RotateSecretAPI),
          doc("Credential settings", links::auth0Credentials),
          doc("Management API reference", links::auth0ManagementAPI)},
         {"Auth0 rotates a client secret natively, but linked applications must be updated "
          "before the old value is retired.",
          "The rotation reply can carry the new secret, which the flow saves locally.",
          "Public applications have no client secret, so setup tells public and "
          "confidential applications apart."}});
    // The finished map goes by move or in place into the static in donorResearch(). The order of
    // the put calls carries no meaning for a lookup by id.
    return built;
}

}  // namespace quorvane
