// The adapters' routes, manifests and catalog entries, row for row, and their place in the
// shared route table and the catalog.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneProviders/adapters/AWS.hpp"
#include "QuorvaneProviders/adapters/Apify.hpp"
#include "QuorvaneProviders/adapters/Azure.hpp"
#include "QuorvaneProviders/adapters/Bitbucket.hpp"
#include "QuorvaneProviders/adapters/Clerk.hpp"
#include "QuorvaneProviders/adapters/DigitalOcean.hpp"
#include "QuorvaneProviders/adapters/Doppler.hpp"
#include "QuorvaneProviders/adapters/GitHub.hpp"
#include "QuorvaneProviders/adapters/GitLab.hpp"
#include "QuorvaneProviders/adapters/GoogleCloud.hpp"
#include "QuorvaneProviders/adapters/LemonSqueezy.hpp"
#include "QuorvaneProviders/adapters/Make.hpp"
#include "QuorvaneProviders/adapters/Paddle.hpp"
#include "QuorvaneProviders/adapters/Stripe.hpp"
#include "QuorvaneProviders/adapters/WorkOS.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/GitHubMutations.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"
#include "QuorvaneProviders/routes/ProviderSecretStoreRoutes.hpp"
#include "QuorvaneProvidersTests/adapters/AdapterTableRows.hpp"

namespace quorvane {
namespace adapter_tables_tests {

using enum Operation::Value;
using adaptertest::Adapter;
using adaptertest::Headers;
using adaptertest::ManifestRow;
using adaptertest::RouteRow;
using adaptertest::verbs;

// Fifteen adapters in one fixed order, and that order is part of the contract: the manifest test
// and the catalog entry test hold their own fifteen rows and pair them with this list by index. A
// new adapter needs its manifest row and its entry row at the same position as here, or its values
// are compared with a neighbour's.
const std::vector<Adapter>& adapters() {
    // Built once, on the first call, and shared by the tests after that. An Adapter holds two
    // references, so the vector copies neither manifests nor entries; manifest() and
    // catalogEntry() have to hand back objects that outlive it.
    static const std::vector<Adapter> all = {
        {AWSAdapter::manifest(), AWSAdapter::catalogEntry()},
        {AzureAdapter::manifest(), AzureAdapter::catalogEntry()},
        {GoogleCloudAdapter::manifest(), GoogleCloudAdapter::catalogEntry()},
        {DopplerAdapter::manifest(), DopplerAdapter::catalogEntry()},
        {MakeAdapter::manifest(), MakeAdapter::catalogEntry()},
        {DigitalOceanAdapter::manifest(), DigitalOceanAdapter::catalogEntry()},
        {ApifyAdapter::manifest(), ApifyAdapter::catalogEntry()},
        {GitHubAdapter::manifest(), GitHubAdapter::catalogEntry()},
        {GitLabAdapter::manifest(), GitLabAdapter::catalogEntry()},
        {BitbucketAdapter::manifest(), BitbucketAdapter::catalogEntry()},
        {StripeAdapter::manifest(), StripeAdapter::catalogEntry()},
        {PaddleAdapter::manifest(), PaddleAdapter::catalogEntry()},
        {LemonSqueezyAdapter::manifest(), LemonSqueezyAdapter::catalogEntry()},
        {ClerkAdapter::manifest(), ClerkAdapter::catalogEntry()},
        {WorkOSAdapter::manifest(), WorkOSAdapter::catalogEntry()},
    };
    return all;
}

// --- Routes ---------------------------------------------------------------------------

TEST(AdapterTables, TheStoredTokenRoutesMatchRowForRow) {
    // The rows below spell out header, static headers and source even where RouteRow's defaults
    // would give the same. They leave projectedHeader and document at nullopt, so expectRoute
    // demands of each route a GET with no body, no content type and no projected response header.
    const auto bearer = ProviderCredentialHeader::bearer();
    const auto token = CredentialSource::storedField(CompositeCredentialField::token);
    // Static headers are compared as whole maps, so an extra header on a route fails just as an
    // absent one does. The three GitHub routes must all carry exactly this pair.
    const Headers github = {{"Accept", "application/vnd.github+json"},
                            {"X-GitHub-Api-Version", "2026-03-10"}};
    const Headers json = {{"Accept", "application/json"}};
    const auto makeRoute = [&](TableRoute route, const std::string& host) {
        return RouteRow{route,
                        Provider::make,
                        "https://" + host + "/api/v2/organizations",
                        ProviderCredentialHeader::authorization("Token"),
                        {},
                        token};
    };
    // Order is free here, because expectRoute finds each spec by its route id and not by position.
    // A new stored-token route gets its check only once it has a row. Lemon Squeezy's row lists
    // Content-Type among its static headers though it is a GET: expectRoute still wants
    // sentContentType() empty there, so a static header of that name is kept apart from the
    // content type of a body.
    const std::vector<RouteRow> rows = {
        {TableRoute::dopplerMe, Provider::doppler, "https://api.doppler.com/v3/me", bearer, json,
         token},
        {TableRoute::dopplerListProjects, Provider::doppler, "https://api.doppler.com/v3/projects",
         bearer, json, token},
        makeRoute(TableRoute::makeListOrganizationsEU1, "eu1.make.com"),
        makeRoute(TableRoute::makeListOrganizationsEU2, "eu2.make.com"),
        makeRoute(TableRoute::makeListOrganizationsUS1, "us1.make.com"),
        makeRoute(TableRoute::makeListOrganizationsUS2, "us2.make.com"),
        makeRoute(TableRoute::makeListOrganizationsEU1Celonis, "eu1.make.celonis.com"),
        makeRoute(TableRoute::makeListOrganizationsUS1Celonis, "us1.make.celonis.com"),
        {TableRoute::digitalOceanAccount,
         Provider::digitalOcean,
         "https://api.digitalocean.com/v2/account",
         bearer,
         {},
         token},
        {TableRoute::digitalOceanListProjects,
         Provider::digitalOcean,
         "https://api.digitalocean.com/v2/projects",
         bearer,
         {},
         token},
        {TableRoute::apifyUserMe,
         Provider::apify,
         "https://api.apify.com/v2/users/me",
         bearer,
         {},
         token},
        {TableRoute::apifyListActors,
         Provider::apify,
         "https://api.apify.com/v2/actors",
         bearer,
         {},
         token},
        {TableRoute::githubUser, Provider::github, "https://api.github.com/user", bearer, github,
         token},
        {TableRoute::githubRateLimit, Provider::github, "https://api.github.com/rate_limit", bearer,
         github, token},
        {TableRoute::githubListRepositories, Provider::github, "https://api.github.com/user/repos",
         bearer, github, token},
        {TableRoute::gitlabCurrentUser,
         Provider::gitlab,
         "https://gitlab.com/api/v4/user",
         ProviderCredentialHeader::bare("PRIVATE-TOKEN"),
         {},
         token},
        {TableRoute::gitlabListGroups,
         Provider::gitlab,
         "https://gitlab.com/api/v4/groups",
         ProviderCredentialHeader::bare("PRIVATE-TOKEN"),
         {},
         token},
        {TableRoute::bitbucketListWorkspaces, Provider::bitbucket,
         "https://api.bitbucket.org/2.0/user/workspaces", bearer, json, token},
        {TableRoute::stripeRetrieveBalance,
         Provider::stripe,
         "https://api.stripe.com/v1/balance",
         bearer,
         {},
         token},
        {TableRoute::paddleListEventTypes,
         Provider::paddle,
         "https://api.paddle.com/event-types",
         bearer,
         {},
         token},
        {TableRoute::paddleListProducts,
         Provider::paddle,
         "https://api.paddle.com/products",
         bearer,
         {},
         token},
        {TableRoute::lemonSqueezyListStores,
         Provider::lemonSqueezy,
         "https://api.lemonsqueezy.com/v1/stores",
         bearer,
         {{"Accept", "application/vnd.api+json"}, {"Content-Type", "application/vnd.api+json"}},
         token},
        {TableRoute::clerkInstance,
         Provider::clerk,
         "https://api.clerk.com/v1/instance",
         bearer,
         {},
         token},
        {TableRoute::clerkListDomains,
         Provider::clerk,
         "https://api.clerk.com/v1/domains",
         bearer,
         {},
         token},
        {TableRoute::workosListOrganizations,
         Provider::workos,
         "https://api.workos.com/organizations",
         bearer,
         {},
         token},
    };
    // A route absent from the shared table is a fatal failure and ends the list at that row; a
    // differing field is not fatal, so one run reports the mismatches of all the rows it reaches.
    // Each failure is traced with the raw value of its route.
    adaptertest::expectRoutes(rows);
}

// These five routes cannot be RouteRows: expectRoute requires literal bodies, signing scopes, URL
// templates, exchange bodies and token routes to be absent, and they are what these routes are
// made of. Two schemes are checked by hand: AWS signs a single request, while Azure and Google
// Cloud each pair a token route, which trades the credential, with a read route that carries the
// token received.
TEST(AdapterTables, TheSignedAndExchangedRoutesMatchRowForRow) {
    const ProviderRouteTable& table = ProviderRouteTable::shared();

    // The key pair is never placed in a credential header: nowhere() goes with
    // computedSignature(), meaning the request carries a signature worked out from the keys
    // instead of the keys themselves.
    const ProviderRouteSpec& sts = *table.spec(TableRoute::awsGetCallerIdentity);
    EXPECT_EQ(sts.method(), HTTPMethod::post);
    EXPECT_EQ(sts.url.absoluteString(), "https://sts.amazonaws.com/");
    EXPECT_EQ(sts.credentialHeader, ProviderCredentialHeader::nowhere());
    EXPECT_TRUE(sts.staticHeaders.empty());
    // Checked twice on purpose: the first line pins the text itself, the second pins the route to
    // the constant in AWSProbe, so neither can change alone. The body matters to the signature
    // too, since Signature Version 4 covers a hash of the payload.
    EXPECT_EQ(sts.literalBody, "Action=GetCallerIdentity&Version=2011-06-15");
    EXPECT_EQ(sts.literalBody, std::string(AWSProbe::getCallerIdentityBody));
    EXPECT_EQ(sts.sentContentType(), "application/x-www-form-urlencoded");
    EXPECT_EQ(sts.credentialSource, CredentialSource::computedSignature());
    // A set, so the order of the names does not matter but their number does: one header more or
    // fewer fails. Whatever is named here has to be sent with the same value that was signed, or
    // AWS rejects the signature.
    EXPECT_EQ(sts.signedHeaders, (std::set<SignedRequestHeader>{SignedRequestHeader::contentType,
                                                                SignedRequestHeader::host,
                                                                SignedRequestHeader::xAmzDate}));
    // A Signature Version 4 signature is valid for one region and one service only. The global
    // host sts.amazonaws.com takes us-east-1, so the scope has to change together with the host if
    // a regional endpoint is ever used.
    EXPECT_EQ(sts.signingScope, (SigV4Scope{"us-east-1", "sts"}));
    // The probe keeps a scope of its own; holding it to the same literal keeps it equal to the one
    // compiled into the route.
    EXPECT_EQ(AWSProbe::stsScope(), (SigV4Scope{"us-east-1", "sts"}));

    // First half of Azure's pair. The tenant is part of the path, so the route has a template and
    // names the variable that fills it, where a stored-token route has just one fixed URL.
    const ProviderRouteSpec& azureToken = *table.spec(TableRoute::azureToken);
    EXPECT_EQ(azureToken.method(), HTTPMethod::post);
    EXPECT_EQ(azureToken.urlTemplate,
              "https://login.microsoftonline.com/{tenantID}/oauth2/v2.0/token");
    EXPECT_EQ(azureToken.variable, ProviderURLVariable::tenantID);
    // Only the host of url is compared, the template being pinned in full above. The placeholder
    // sits in the path, so the host is the same for every tenant, which is what lets the
    // known-hosts test check this route as well.
    EXPECT_EQ(azureToken.url.host(), "login.microsoftonline.com");
    // No credential header and no credential source: what the request has to say goes in the
    // form-encoded exchange body. The read route below is the one that carries a bearer token.
    EXPECT_EQ(azureToken.credentialHeader, ProviderCredentialHeader::nowhere());
    EXPECT_EQ(azureToken.credentialSource, CredentialSource::none());
    EXPECT_EQ(azureToken.sentContentType(), "application/x-www-form-urlencoded");
    // Body and reply are compared with the adapter's own definitions. That proves the compiled
    // route uses them unchanged; it says nothing about what they contain.
    EXPECT_EQ(azureToken.exchangeBody, AzureAdapter::tokenBody());
    EXPECT_EQ(azureToken.tokenReply, AzureAdapter::tokenReply());
    const ProviderRouteSpec& graph = *table.spec(TableRoute::azureOrganization);
    EXPECT_EQ(graph.method(), HTTPMethod::get);
    EXPECT_EQ(graph.urlTemplate, "https://graph.microsoft.com/v1.0/organization/{tenantID}");
    // A worked substitution: {tenantID} at the end of the template is replaced by the GUID given,
    // and the rest of the URL stays as it was. The value is only a sample and needs no tenant
    // behind it, as nothing is sent.
    EXPECT_EQ(graph.resolvedURL("72f988bf-86f1-41af-91ab-2d7cd011db47").absoluteString(),
              "https://graph.microsoft.com/v1.0/organization/72f988bf-86f1-41af-91ab-2d7cd011db47");
    EXPECT_EQ(graph.credentialHeader, ProviderCredentialHeader::bearer());
    EXPECT_EQ(graph.credentialSource, CredentialSource::exchangedToken());
    // An exchanged token has to come from somewhere, and tokenRoute names the exchange that
    // supplies it. Source and route belong together: exchangedToken() on a read goes with the
    // token route of the same provider.
    EXPECT_EQ(graph.tokenRoute, TableRoute::azureToken);
    // The read is not itself an exchange: it has no form body to post and no token reply to parse.
    // Both belong to azureToken alone.
    EXPECT_FALSE(graph.exchangeBody || graph.tokenReply);

    // Google Cloud follows the same two steps, with a service-account JWT as the grant in place of
    // a client secret.
    const ProviderRouteSpec& googleToken = *table.spec(TableRoute::googleCloudToken);
    EXPECT_EQ(googleToken.method(), HTTPMethod::post);
    EXPECT_EQ(googleToken.url.absoluteString(), "https://oauth2.googleapis.com/token");
    // Unlike Azure's, this URL is the same for every customer, so there must be neither a template
    // nor a variable to fill.
    EXPECT_FALSE(googleToken.urlTemplate || googleToken.variable);
    EXPECT_EQ(googleToken.credentialHeader, ProviderCredentialHeader::nowhere());
    EXPECT_EQ(googleToken.credentialSource, CredentialSource::none());
    EXPECT_EQ(googleToken.sentContentType(), "application/x-www-form-urlencoded");
    EXPECT_EQ(googleToken.exchangeBody, GoogleCloudAdapter::tokenBody());
    EXPECT_EQ(googleToken.tokenReply, GoogleCloudAdapter::tokenReply());
    // Second half of the pair: a plain GET with a bearer header whose token comes from
    // googleCloudToken. The project list sits on another host than the token endpoint, so both
    // hosts have to be among those the shared table knows.
    const ProviderRouteSpec& projects = *table.spec(TableRoute::googleCloudProjects);
    EXPECT_EQ(projects.method(), HTTPMethod::get);
    EXPECT_EQ(projects.url.absoluteString(),
              "https://cloudresourcemanager.googleapis.com/v1/projects");
    EXPECT_EQ(projects.credentialHeader, ProviderCredentialHeader::bearer());
    EXPECT_EQ(projects.credentialSource, CredentialSource::exchangedToken());
    EXPECT_EQ(projects.tokenRoute, TableRoute::googleCloudToken);
}

// --- Manifests --------------------------------------------------------------------------

TEST(AdapterTables, TheManifestsMatchRowForRow) {
    // Rows stand in the order of adapters(). Values fill ManifestRow by position: provider, verify
    // route, operations, attestable operations, region routes, credential class. The last two have
    // defaults, so the first three rows write an empty region map only to reach the class behind
    // it. An operation is attestable in these rows exactly when it runs on the verify route:
    // Stripe verifies and reads through stripeRetrieveBalance, so that operation is listed, while
    // Doppler verifies through dopplerMe and reads through dopplerListProjects, so its set is
    // empty.
    const std::vector<ManifestRow> rows = {
        {Provider::aws,
         TableRoute::awsGetCallerIdentity,
         {{awsGetCallerIdentity,
           {TableRoute::awsGetCallerIdentity, "AWS caller identity retrieved."}}},
         {awsGetCallerIdentity},
         {},
         CredentialClass::signedRequest(RequestSigningScheme::sigV4)},
        {Provider::azure,
         TableRoute::azureOrganization,
         {{azureGetOrganization,
           {TableRoute::azureOrganization, "Azure tenant organization read."}}},
         {azureGetOrganization},
         {},
         CredentialClass::tokenExchange(TokenExchangeGrant::clientCredentials)},
        {Provider::googleCloud,
         TableRoute::googleCloudProjects,
         {{googleCloudListProjects,
           {TableRoute::googleCloudProjects, "Google Cloud project list retrieved."}}},
         {googleCloudListProjects},
         {},
         CredentialClass::tokenExchange(TokenExchangeGrant::serviceAccountJWT)},
        {Provider::doppler,
         TableRoute::dopplerMe,
         {{dopplerListProjects,
           {TableRoute::dopplerListProjects, "Doppler project list retrieved."}}},
         {}},
        {Provider::make,
         TableRoute::makeListOrganizationsEU1,
         {{makeListOrganizations,
           {TableRoute::makeListOrganizationsEU1, "Make organization list retrieved."}}},
         {makeListOrganizations},
         {{"eu1", TableRoute::makeListOrganizationsEU1},
          {"eu2", TableRoute::makeListOrganizationsEU2},
          {"us1", TableRoute::makeListOrganizationsUS1},
          {"us2", TableRoute::makeListOrganizationsUS2},
          {"eu1-celonis", TableRoute::makeListOrganizationsEU1Celonis},
          {"us1-celonis", TableRoute::makeListOrganizationsUS1Celonis}}},
        {Provider::digitalOcean,
         TableRoute::digitalOceanAccount,
         {{digitalOceanListProjects,
           {TableRoute::digitalOceanListProjects, "DigitalOcean project list retrieved."}}},
         {}},
        {Provider::apify,
         TableRoute::apifyUserMe,
         {{apifyListActors, {TableRoute::apifyListActors, "Apify Actor list retrieved."}}},
         {}},
        {Provider::github,
         TableRoute::githubUser,
         {{githubRateLimit, {TableRoute::githubRateLimit, "GitHub rate-limit status retrieved."}},
          {githubListRepositories,
           {TableRoute::githubListRepositories, "GitHub repository list retrieved."}}},
         {}},
        {Provider::gitlab,
         TableRoute::gitlabCurrentUser,
         {{gitlabListGroups, {TableRoute::gitlabListGroups, "GitLab group list retrieved."}}},
         {}},
        {Provider::bitbucket,
         TableRoute::bitbucketListWorkspaces,
         {{bitbucketListWorkspaces,
           {TableRoute::bitbucketListWorkspaces, "Bitbucket workspace list retrieved."}}},
         {bitbucketListWorkspaces}},
        {Provider::stripe,
         TableRoute::stripeRetrieveBalance,
         {{stripeRetrieveBalance,
           {TableRoute::stripeRetrieveBalance,
            "Stripe key mode and settlement currencies retrieved."}}},
         {stripeRetrieveBalance}},
        {Provider::paddle,
         TableRoute::paddleListEventTypes,
         {{paddleListProducts,
           {TableRoute::paddleListProducts, "Paddle product catalogue retrieved."}}},
         {}},
        {Provider::lemonSqueezy,
         TableRoute::lemonSqueezyListStores,
         {{lemonSqueezyListStores,
           {TableRoute::lemonSqueezyListStores, "Lemon Squeezy store list retrieved."}}},
         {lemonSqueezyListStores}},
        {Provider::clerk,
         TableRoute::clerkInstance,
         {{clerkListDomains,
           {TableRoute::clerkListDomains, "Clerk instance domain list retrieved."}}},
         {}},
        {Provider::workos,
         TableRoute::workosListOrganizations,
         {{workosListOrganizations,
           {TableRoute::workosListOrganizations, "WorkOS organization list retrieved."}}},
         {workosListOrganizations}},
    };
    // Rows and adapters are paired by index below, so unequal lengths must stop the test here.
    // With more rows than adapters the loop would index past the end of the list; with fewer, the
    // last adapters would go unchecked without a word.
    ASSERT_EQ(rows.size(), adapters().size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ManifestRow& row = rows[i];
        const ProviderAdapterManifest& manifest = adapters()[i].manifest;
        // The checks live in shared helpers, so a failure's own line does not tell which of the
        // fifteen rows it came from; the trace adds the provider.
        SCOPED_TRACE(row.provider.rawValue());
        // The provider is the first thing compared, so a row put in the wrong place shows up as a
        // provider mismatch before the rest of its fields fail. Summaries are compared word for
        // word along with the routes.
        adaptertest::expectManifest(manifest, row);
        // None of these adapters changes how a reply's status is read. One that starts to do so
        // needs a column of its own in ManifestRow in place of this blanket check.
        EXPECT_TRUE(manifest.statusOverrides.empty());
        // Both sides are booleans: for AWS it is true against true, for Make false against false.
        // So Make must have region routes and no other adapter may, even if somebody adds regions
        // to both a manifest and its row.
        EXPECT_EQ(manifest.regionRoutes.empty(), row.provider != Provider::make);
        // The checks above look at the adapter's own manifest; this one looks at the manifest the
        // shared table holds for the provider, and compares the two route by route. A provider
        // that is not registered, or a differing set of routes, is fatal in the helper, and the
        // wrapper turns that into the end of this test.
        ASSERT_NO_FATAL_FAILURE(adaptertest::expectRegisteredAsWritten(row.provider, manifest));
    }
}

// The two secret-store checks run over the whole shared table, so a route added for a provider
// outside adapters() can fail this test too. The host check covers just the routes of the adapters
// given, token routes included, and it reads the host of each URL, so every one of those routes
// needs a URL with a host.
TEST(AdapterTables, TheSharedTableReachesNoSecretStoreAndOnlyTheAdaptersHosts) {
    adaptertest::expectNoSecretStoreAndOnlyKnownHosts(adapters());
}

// --- Catalog entries ----------------------------------------------------------------------

struct EntryRow {
    // Rows are filled by position, so the order of these fields is the order of the values in all
    // fifteen rows; a field put in the middle shifts everything after it. The id does more than
    // identify: the test also uses it to pick the exceptions for stripe, github and make.
    std::string id;
    std::string name;
    std::string shortName;
    // Absent where the entry's wording is the implementer's.
    std::optional<std::string> summary;
    CatalogCategoryID category;
    std::string serviceType;
    // A single text, though the entry holds a list. The test wraps it in a one-element vector, so
    // an adapter that offers a second way to authenticate fails until this becomes a list too.
    std::string authMode;
    // The rotation, billing and usage labels.
    std::vector<std::string> trackLabels;
    // True for Doppler alone. AWS, Azure and Google Cloud are false here, and the last test
    // expects the catalog to name those three as flags cleared by an adapter.
    bool isSecretManager;
    // Optional in the same way as summary, tokenSource, service and firstSlice: nullopt skips the
    // comparison of the wording, not the field. For this one the entry must still have a value.
    std::optional<std::string> valueLine;
    // Symbol and label of each chip in display order; the vectors are compared whole, so a swapped
    // pair fails.
    std::vector<CatalogCapabilityVerb> verbs;
    std::string accessChip;
    std::optional<std::string> tokenSource;
    // Custody says what shape of credential is saved, the class below how it gets onto a request.
    // Twelve rows are a single token with a fixed class; the key pair goes with signing, and the
    // client secret and the service-account key go with a token exchange.
    CompositeCredentialKind custody;
    CredentialClass credentialClass;
    std::optional<std::string> service;
    std::string resource;
    std::optional<std::string> firstSlice;
    SecretValueRetrievability retrievable;
    // This and the next two are exact counts. Adding or dropping a doc, a note or a connection
    // step in an adapter means changing the number here as well.
    std::size_t docs;
    std::size_t notes;
    std::size_t steps;
    // The first `datedNotes` notes begin with the date they were read.
    std::size_t datedNotes = 0;
    // A prefix, not a whole note. Some rows end it with a full stop and others stop at the day,
    // which leaves those notes free to go on differently after the date. It stays empty in rows
    // without dated notes.
    std::string date;
};

TEST(AdapterTables, TheCatalogEntriesMatchRowForRow) {
    using enum CatalogCategoryID;
    using Custody = CompositeCredentialKind;
    using Retrievable = SecretValueRetrievability;
    const CredentialClass fixed = CredentialClass::fixedToken();
    // Same order as adapters(). The numbers near the end of a row are docs, notes, steps and dated
    // notes: GitHub's 11, 23, 5, 9 mean eleven docs, five steps, and twenty-three notes of which
    // the first nine open with the date. Adjacent string literals join with nothing between them,
    // so a text split over lines has to keep its space inside one of the pieces. GitLab's row
    // leaves four texts open, and the AWS, Azure and Google Cloud rows leave out the first slice.
    const std::vector<EntryRow> rows = {
        {"aws",
         "Amazon Web Services",
         "AWS",
         "Confirm an AWS access key pair is live and read the account, ARN and user id behind it. "
         "It signs, never sent.",
         backendCloud,
         "Cloud infrastructure and compute",
         "Access key",
         {"Replace the saved key pair", "AWS billing", "Caller identity"},
         false,
         "Which AWS account and identity your key belongs to.",
         verbs({{"checkmark.seal", "Confirm a key is live"},
                {"person.text.rectangle", "See the account and ARN"},
                {"signature", "Sign without sending it"},
                {"link", "Bind one to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "IAM user, no policy attached",
         "Create an access key for an IAM user in the AWS console.",
         Custody::accessKeyPair,
         CredentialClass::signedRequest(RequestSigningScheme::sigV4),
         "AWS Security Token Service",
         "The AWS account, ARN and user id behind a long-term access key — never a resource in the "
         "account",
         std::nullopt,
         Retrievable::metadataOnly,
         4,
         16,
         4,
         0,
         ""},
        {"azure",
         "Microsoft Azure",
         "AZ",
         "Confirm an Entra app registration works and read the tenant behind it. The secret is "
         "exchanged, never sent on.",
         backendCloud,
         "Cloud infrastructure and compute",
         "Client ID and client secret",
         {"Replace the client secret", "Azure billing", "Tenant organization"},
         false,
         "Which Entra tenant your app registration belongs to.",
         verbs({{"checkmark.seal", "Confirm a secret works"},
                {"building.2", "See the tenant"},
                {"arrow.left.arrow.right", "Exchange, never send"},
                {"link", "Bind one to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "Organization.Read.All, admin consent",
         "Create a client secret on your app registration in the Entra admin centre.",
         Custody::clientIDAndSecret,
         CredentialClass::tokenExchange(TokenExchangeGrant::clientCredentials),
         "Microsoft identity platform and Microsoft Graph",
         "The Entra tenant an app registration belongs to — never a resource inside any Azure "
         "subscription",
         std::nullopt,
         Retrievable::metadataOnly,
         4,
         15,
         5,
         0,
         ""},
        {"google-cloud",
         "Google Cloud",
         "GCP",
         "Confirm a service-account key works and list the projects it can see. The key signs; it "
         "is "
         "never sent.",
         backendCloud,
         "Cloud infrastructure and compute",
         "Service account JSON key",
         {"Replace the key", "Cloud Billing", "Project list"},
         false,
         "Which Google Cloud projects your service account can see.",
         verbs({{"checkmark.seal", "Confirm a key works"},
                {"square.stack.3d.up", "See your projects"},
                {"signature", "Sign, never send"},
                {"link", "Bind one to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "Browser role, read-only scope",
         "Add a JSON key to a service account in the Google Cloud console.",
         Custody::serviceAccountKey,
         CredentialClass::tokenExchange(TokenExchangeGrant::serviceAccountJWT),
         "Google identity platform and Cloud Resource Manager",
         "The Google Cloud projects a service account can see — never a resource inside any of "
         "them",
         std::nullopt,
         Retrievable::metadataOnly,
         5,
         14,
         5,
         0,
         ""},
        {"doppler",
         "Doppler",
         "DP",
         "Confirm a Doppler token is accepted and list the project IDs, names and slugs it can "
         "see. "
         "Never a value.",
         secure,
         "Secret management service",
         "Service account token",
         {"Replace the saved token", "Doppler billing", "Project inventory"},
         true,
         "Your Doppler projects. Never a secret value.",
         verbs({{"folder", "List your Doppler projects"},
                {"checkmark.seal", "Confirm a token is live"},
                {"eye.slash", "Read no secret value"},
                {"link", "Bind one to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "Service account, Viewer on your projects",
         "Create a Service Account API token in Doppler's settings.",
         Custody::singleToken,
         fixed,
         "Doppler API v3",
         "The projects a Doppler service account can see — never a config and never a value",
         "GET /v3/me for the acceptance check and the principal; GET /v3/projects for the binding "
         "inventory",
         Retrievable::oneTime,
         8,
         17,
         4,
         0,
         ""},
        {"make",
         "Make",
         "MK",
         "Identify the Make organization a token reaches and list the organization IDs and names "
         "it "
         "can see.",
         connect,
         "Automation and orchestration",
         "API token",
         {"Replace the saved token", "Make billing", "Organization inventory"},
         false,
         "Your Make organizations, in the zone you choose.",
         verbs({{"building.2", "List your organizations"},
                {"mappin.and.ellipse", "Pick your Make zone"},
                {"link", "Bind it to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "One scope: organizations:read",
         "Add a token under your Make profile's API access page.",
         Custody::singleToken,
         fixed,
         "Make API v2",
         "The organizations a Make API token reaches",
         "GET /api/v2/organizations for both the principal and the binding inventory",
         Retrievable::metadataOnly,
         6,
         13,
         4,
         0,
         ""},
        {"digitalocean",
         "DigitalOcean",
         "DO",
         "Identify the DigitalOcean account behind a token and list its project IDs, names and "
         "environments.",
         deploy,
         "Deployment and hosting",
         "Personal access token",
         {"Replace the saved token", "DigitalOcean billing", "Project inventory"},
         false,
         "Your DigitalOcean projects, without the control panel.",
         verbs({{"folder", "List your projects"},
                {"person.crop.circle", "See the account behind it"},
                {"link", "Bind it to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "Scopes account:read and project:read",
         "Generate a personal access token under Apps & API in the control panel.",
         Custody::singleToken,
         fixed,
         "DigitalOcean API v2",
         "The authenticated account and its projects",
         "GET /v2/account for the principal, GET /v2/projects for the binding inventory",
         Retrievable::oneTime,
         2,
         12,
         3,
         0,
         ""},
        {"apify",
         "Apify",
         "AP",
         "Identify the Apify account behind a token and list the Actor IDs, names and owners it "
         "can "
         "see.",
         connect,
         "Automation and data extraction",
         "API token",
         {"Replace the saved token", "Apify billing", "Actor inventory"},
         false,
         "Your Apify Actors, listed without opening the console.",
         verbs({{"cube", "List your Actors"},
                {"person.crop.circle", "See the account behind it"},
                {"link", "Bind it to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "Account read; token can be limited",
         "Copy the token from Apify Console → Settings → API & Integrations.",
         Custody::singleToken,
         fixed,
         "Apify API v2",
         "The account behind a token and the Actors it can see",
         "GET /v2/users/me for the principal, GET /v2/actors for the binding inventory",
         Retrievable::yes,
         7,
         11,
         3,
         0,
         ""},
        {"github",
         "GitHub",
         "GH",
         "Identify the user behind a fine-grained token, read its rate limit and list the "
         "repositories it can see.",
         code,
         "Source control and developer platform",
         "Fine-grained personal access token",
         {"Replace the saved token", "GitHub billing", "Repository inventory"},
         false,
         "Your GitHub repositories and rate limit, from any IDE.",
         verbs({{"shippingbox", "List your repositories"},
                {"speedometer", "Read the rate limit"},
                {"person.crop.circle", "See the user behind it"},
                {"link", "Bind it to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "Only the repositories you select",
         "Generate a fine-grained personal access token under Developer settings on GitHub.",
         Custody::singleToken,
         fixed,
         "GitHub REST API",
         "The user behind a fine-grained personal access token, its rate limit and the "
         "repositories "
         "it can see",
         "GET /user for the principal, GET /rate_limit and GET /user/repos for the reads",
         Retrievable::metadataOnly,
         11,
         23,
         5,
         9,
         "Read 2026-09-18."},
        {"gitlab",
         "GitLab",
         "GL",
         std::nullopt,
         code,
         "Source control and developer platform",
         "Personal access token",
         {"Replace the saved token", "GitLab billing", "Group inventory"},
         false,
         std::nullopt,
         verbs({{"folder", "List your groups"},
                {"person.crop.circle", "See the user behind it"},
                {"link", "Bind it to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "One scope: read_api",
         std::nullopt,
         Custody::singleToken,
         fixed,
         std::nullopt,
         "The user behind a personal access token and the groups they belong to",
         "GET /api/v4/user for the principal, GET /api/v4/groups for the binding inventory",
         Retrievable::oneTime,
         9,
         13,
         4,
         7,
         "Read 2026-09-13."},
        {"bitbucket",
         "Bitbucket",
         "BB",
         "Confirm a Bitbucket API token is accepted and list the workspaces it can see, by slug.",
         code,
         "Source control and developer platform",
         "API token",
         {"Replace the saved token", "Atlassian billing", "Workspace inventory"},
         false,
         "Your Bitbucket workspaces, without opening Atlassian.",
         verbs({{"folder", "List your workspaces"},
                {"checkmark.seal", "Confirm a token is live"},
                {"link", "Bind it to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "One scope: read:workspace:bitbucket",
         "Create an API token in your Atlassian account under Security → API tokens.",
         Custody::singleToken,
         fixed,
         "Bitbucket Cloud REST API 2.0",
         "The workspaces an API token can see",
         "GET /2.0/user/workspaces for both the acceptance check and the binding inventory",
         Retrievable::oneTime,
         7,
         14,
         3,
         7,
         "Read 2026-09-12"},
        {"stripe",
         "Stripe",
         "ST",
         "Confirm whether a saved Stripe key is live or sandbox, and which settlement currencies "
         "exist.",
         monetize,
         "Payments and billing",
         "Restricted API key",
         {"Replace the saved key", "Key mode and currencies", "Stripe Workbench logs"},
         false,
         "Whether a Stripe key is live, and its currencies.",
         verbs({{"creditcard", "Check live or sandbox"},
                {"dollarsign.circle", "List settlement currencies"},
                {"link", "Bind it to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "Restricted key, Balance: Read only",
         "Create a restricted key on the Stripe Dashboard's API keys page.",
         Custody::singleToken,
         fixed,
         "Stripe API",
         "The balance of the account the key authenticates",
         "GET /v1/balance with a restricted key holding Balance: Read",
         Retrievable::oneTime,
         5,
         13,
         4,
         1,
         "Read 2026-09-11."},
        {"paddle",
         "Paddle",
         "PD",
         "Confirm a Paddle API key is live and list the product IDs, names and statuses in its "
         "catalogue.",
         monetize,
         "Payments and billing",
         "API key",
         {"Replace the saved key", "Paddle billing", "Product inventory"},
         false,
         "Your Paddle product catalogue, without the dashboard.",
         verbs({{"tag", "List your products"},
                {"checkmark.seal", "Read each product's status"},
                {"link", "Bind it to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "One permission: product.read",
         "Create an API key under Developer tools → Authentication in Paddle.",
         Custody::singleToken,
         fixed,
         "Paddle Billing API",
         "The product catalogue an API key can read",
         "GET /event-types to confirm the key is accepted, GET /products for the binding inventory",
         Retrievable::oneTime,
         6,
         11,
         4,
         6,
         "Read 2026-09-14."},
        {"lemon-squeezy",
         "Lemon Squeezy",
         "LS",
         "Confirm a Lemon Squeezy API key is accepted and list the store IDs and names it can see.",
         monetize,
         "Payments and billing",
         "API key",
         {"Replace the saved key", "Lemon Squeezy billing", "Store inventory"},
         false,
         "Your Lemon Squeezy stores, without the dashboard.",
         verbs({{"storefront", "List your stores"},
                {"checkmark.seal", "Confirm a key is live"},
                {"link", "Bind it to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "API key; no scopes exist",
         "Create an API key under Settings → API in the Lemon Squeezy dashboard.",
         Custody::singleToken,
         fixed,
         "Lemon Squeezy API v1",
         "The stores an API key can see",
         "GET /v1/stores for both the acceptance check and the binding inventory",
         Retrievable::oneTime,
         7,
         15,
         3,
         8,
         "Read 2026-09-12"},
        {"clerk",
         "Clerk",
         "CK",
         "Identify the Clerk instance behind a secret key and list its domain IDs and names.",
         secure,
         "Auth and identity",
         "Secret key",
         {"Replace the saved key", "Clerk billing", "Instance and domains"},
         false,
         "Your Clerk instance and its domains, at a glance.",
         verbs({{"globe", "List instance domains"},
                {"person.crop.circle", "See which instance it is"},
                {"link", "Bind it to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "Secret key; Clerk offers no narrower",
         "Copy the Secret key from the Clerk Dashboard's API keys page.",
         Custody::singleToken,
         fixed,
         "Clerk Backend API",
         "The authenticated instance and its domains",
         "GET /v1/instance for the principal, GET /v1/domains for the binding inventory",
         Retrievable::oneTime,
         4,
         10,
         3,
         3,
         "Read 2026-09-11."},
        {"workos",
         "WorkOS",
         "WO",
         "Confirm a WorkOS API key is accepted and list the organization IDs and names in its "
         "environment.",
         secure,
         "Auth and identity",
         "API key",
         {"Replace the saved key", "WorkOS billing", "Organization inventory"},
         false,
         "The WorkOS organizations in your environment.",
         verbs({{"building.2", "List your organizations"},
                {"checkmark.seal", "Confirm a key is live"},
                {"link", "Bind it to an environment"},
                {"sparkles", "Let an agent use it"}}),
         "Secret key, scoped to one environment",
         "Create a secret key on the API Keys page in the WorkOS dashboard.",
         Custody::singleToken,
         fixed,
         "WorkOS API",
         "The organizations in an API key's environment",
         "GET /organizations for both the acceptance check and the binding inventory",
         Retrievable::oneTime,
         6,
         12,
         3,
         6,
         "Read 2026-09-14."},
    };
    // Same pairing by index as in the manifest test, and fatal for the same reason: past this line
    // rows[i] and adapters()[i] must both exist.
    ASSERT_EQ(rows.size(), adapters().size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const EntryRow& row = rows[i];
        const CatalogData::SupportEntry& entry = adapters()[i].entry;
        SCOPED_TRACE(row.id);
        EXPECT_EQ(entry.id, row.id);
        EXPECT_EQ(entry.name, row.name);
        EXPECT_EQ(entry.shortName, row.shortName);
        // Exact wording only where the row gives it. The check after the branch applies to every
        // row, so GitLab's summary may say anything but may not be empty.
        if (row.summary) {
            EXPECT_EQ(entry.summary, *row.summary);
        }
        EXPECT_FALSE(entry.summary.empty());
        EXPECT_EQ(entry.category, row.category);
        EXPECT_EQ(entry.serviceType, row.serviceType);
        EXPECT_EQ(entry.authModes, std::vector<std::string>{row.authMode});
        // Has to come before the lines that index capabilities 1 to 3, since it is what asserts
        // there are exactly four. A fatal failure inside a helper returns only from the helper, so
        // without the wrapper the test would go on and index a list that is too short.
        ASSERT_NO_FATAL_FAILURE(adaptertest::expectLocalCustodyFirst(entry));
        // Rotation is guided for every adapter.
        EXPECT_EQ(entry.capabilities[1].track, CapabilityTrack::rotation);
        EXPECT_EQ(entry.capabilities[1].status, CapabilityStatus::guided);
        // The first capability is already checked, so the label index trails the track index by
        // one. For AWS, track 1 is "Replace the saved key pair", track 2 "AWS billing" and track 3
        // "Caller identity". Each row therefore needs exactly these three labels, in this order.
        for (std::size_t track = 1; track < 4; ++track) {
            EXPECT_EQ(entry.capabilities[track].label, row.trackLabels[track - 1]);
        }
        // For Stripe the read is the balance, so the billing track is the one that works and the
        // usage track points elsewhere. In the other fourteen entries it is the other way round:
        // billing is external and the inventory or identity read is available. Either way just one
        // of the two is available.
        const bool billingIsTheRead = row.id == "stripe";
        EXPECT_EQ(entry.capabilities[2].status,
                  billingIsTheRead ? CapabilityStatus::available : CapabilityStatus::external);
        EXPECT_EQ(entry.capabilities[3].status,
                  billingIsTheRead ? CapabilityStatus::external : CapabilityStatus::available);
        // Ties the two halves of an Adapter together: the entry must name the same provider as the
        // manifest it was listed with, so a mismatched pair in adapters() is caught here.
        EXPECT_EQ(entry.implemented, adapters()[i].manifest.provider);
        EXPECT_EQ(entry.isSecretManager, row.isSecretManager);
        if (row.valueLine) {
            EXPECT_EQ(entry.valueLine, row.valueLine);
        }
        // Needed for the row that gives no wording: the value line has to exist even when its text
        // is left open.
        EXPECT_TRUE(entry.valueLine);
        EXPECT_EQ(entry.capabilityVerbs, row.verbs);
        EXPECT_EQ(entry.accessChip, row.accessChip);
        if (row.tokenSource) {
            EXPECT_EQ(entry.tokenSource, row.tokenSource);
        }
        // Each entry must say where to get the credential and also carry a URL for it. The address
        // itself is not compared, and the text only where the row supplies one.
        EXPECT_TRUE(entry.tokenSource && entry.tokenSourceURL);
        EXPECT_EQ(entry.custodyKind, row.custody);
        EXPECT_EQ(entry.credentialClass, row.credentialClass);
        // Equality of two booleans, so it works in both directions: GitHub must have a managed app
        // and no other entry may. The exact texts test reads GitHub's without asking again.
        EXPECT_EQ(entry.managedApp.has_value(), row.id == "github");
        // The catalog side of the rule the manifest test keeps for region routes: Make has
        // regions, nobody else does. The hosts behind them are compared in the exact texts test.
        EXPECT_EQ(entry.regions.empty(), row.id != "make");
        // Four notes must be present and not empty for every adapter. Only a few have their
        // wording pinned, in the exact texts test.
        adaptertest::expectNotesWritten(entry);
        // The exact texts test picks steps by index, so these counts matter there too: Azure's
        // step at index 4 exists because its row demands five.
        ASSERT_EQ(entry.connectionSteps.size(), row.steps);
        for (const CatalogConnectionStep& step : entry.connectionSteps) {
            EXPECT_FALSE(step.text.empty());
        }

        // Research is optional in the entry's type but required of every adapter; the assertion
        // guards the dereference that follows.
        ASSERT_TRUE(entry.research);
        const ResearchManifest& research = *entry.research;
        if (row.service) {
            EXPECT_EQ(research.service, *row.service);
        }
        EXPECT_EQ(research.resource, row.resource);
        if (row.firstSlice) {
            EXPECT_EQ(research.firstSlice, *row.firstSlice);
        }
        // The AWS, Azure and Google Cloud rows give no first slice, so for them this is the whole
        // check: something must be written.
        EXPECT_FALSE(research.firstSlice.empty());
        EXPECT_EQ(research.valueRetrievable, row.retrievable);
        // Docs are only counted, so a wrong number is reported and the test goes on. The next line
        // is an assertion because the loop after it indexes notes up to the expected count.
        EXPECT_EQ(research.docs.size(), row.docs);
        ASSERT_EQ(research.notes.size(), row.notes);
        for (std::size_t note = 0; note < row.notes; ++note) {
            // Holds in both directions: the first datedNotes notes must open with the date, and
            // those after them must not. For Stripe, with 13 notes and 1 dated, index 0 has to
            // start with it and indexes 1 to 12 may not, so a dated note added further down fails.
            // Any text starts with an empty prefix, which is why the date must also be non-empty;
            // otherwise a row without a date would count all its notes as dated. The message
            // numbers notes from 1.
            EXPECT_EQ(research.notes[note].starts_with(row.date) && !row.date.empty(),
                      note < row.datedNotes)
                << "note " << note + 1;
        }

        // One row per operation of the provider, each a read enabled when connected.
        for (const CatalogOperation& operation : entry.operationDetails) {
            // Two GitHub rows do not come from the adapter's manifest, and the read rules below
            // are not meant for them. They are compared whole with GitHubMutations in the
            // operation texts test instead.
            if (operation.operation.provider() == Provider::github &&
                (operation.operation == githubActionsSecretNameList ||
                 operation.operation == githubActionsSecretPut)) {
                continue;
            }
            EXPECT_FALSE(operation.isMutation) << operation.id();
            EXPECT_TRUE(operation.defaultEnabled) << operation.id();
            // Reading Stripe's balance is the one operation here classed as billing; every other
            // read is ordinary. A new read that touches billing needs its own case.
            EXPECT_EQ(operation.trustClass, operation.operation == stripeRetrieveBalance
                                                ? CatalogTrustClass::billing
                                                : CatalogTrustClass::ordinary);
            EXPECT_FALSE(operation.detail.empty());
        }
        // The expected list is taken from the manifest, so an operation added to an adapter must
        // also get a catalog row, at the place where the manifest's iteration puts it. For GitHub
        // the two reads come first and the two Actions secret operations follow, four in all.
        std::vector<Operation> expected = adaptertest::manifestOperations(adapters()[i].manifest);
        if (row.id == "github") {
            expected.push_back(githubActionsSecretNameList);
            expected.push_back(githubActionsSecretPut);
        }
        // Comparing the lists whole catches an operation that is absent, extra, out of order or
        // listed twice. The operation texts test relies on that, since it looks rows up by
        // operation and would not notice a duplicate.
        EXPECT_EQ(adaptertest::listedOperations(entry), expected);
    }
}

TEST(AdapterTables, TheOperationRowsCarryTheirExactTexts) {
    // Each row refers to the adapter's own entry instead of copying it. Details are given for
    // three operations only, GitHub's rate limit, Stripe's balance and Clerk's domains; for the
    // others nullopt leaves the wording open, and the entry test already requires it not to be
    // empty. GitHub appears twice, once for each of its reads.
    const std::vector<adaptertest::OperationTextRow> rows = {
        {AWSAdapter::catalogEntry(), awsGetCallerIdentity, "Confirm the identity", "Account",
         std::nullopt},
        {AzureAdapter::catalogEntry(), azureGetOrganization, "Read the tenant", "Organization",
         std::nullopt},
        {GoogleCloudAdapter::catalogEntry(), googleCloudListProjects, "List the projects",
         "Project", std::nullopt},
        {DopplerAdapter::catalogEntry(), dopplerListProjects, "List projects", "Projects",
         std::nullopt},
        {MakeAdapter::catalogEntry(), makeListOrganizations, "List organizations", "Organizations",
         std::nullopt},
        {DigitalOceanAdapter::catalogEntry(), digitalOceanListProjects, "List projects", "Projects",
         std::nullopt},
        {ApifyAdapter::catalogEntry(), apifyListActors, "List Actors", "Actors", std::nullopt},
        {GitHubAdapter::catalogEntry(), githubRateLimit, "Rate limit check", "Account",
         "Reports the account's remaining and total API rate limit, how much of the hour is used "
         "and "
         "when it resets. Reads nothing else, and does not itself count against the limit."},
        {GitHubAdapter::catalogEntry(), githubListRepositories, "List repositories", "Repositories",
         std::nullopt},
        {GitLabAdapter::catalogEntry(), gitlabListGroups, "List groups", "Groups", std::nullopt},
        {BitbucketAdapter::catalogEntry(), bitbucketListWorkspaces, "List workspaces", "Workspaces",
         std::nullopt},
        {StripeAdapter::catalogEntry(), stripeRetrieveBalance, "Check key mode and currencies",
         "Balance",
         "Reports whether the key is live or sandbox, which settlement currencies the account has, "
         "and "
         "how many balance buckets exist. It reports no amount, no customer, no payment and no "
         "payout."},
        {PaddleAdapter::catalogEntry(), paddleListProducts, "List products", "Products",
         std::nullopt},
        {LemonSqueezyAdapter::catalogEntry(), lemonSqueezyListStores, "List stores", "Stores",
         std::nullopt},
        {ClerkAdapter::catalogEntry(), clerkListDomains, "List domains", "Domains",
         "Lists up to 25 domain IDs and names and the instance's own total. Users, sessions, "
         "organizations, JWT templates and API keys are never read."},
        {WorkOSAdapter::catalogEntry(), workosListOrganizations, "List organizations",
         "Organizations", std::nullopt},
    };
    for (const adaptertest::OperationTextRow& row : rows) {
        SCOPED_TRACE(row.operation.rawValue());
        // Found by operation, not by index, so the rows above need not follow the entry's order.
        // The pointer refers into the entry's own list and stays null when the operation has no
        // row there.
        const CatalogOperation* found = nullptr;
        for (const CatalogOperation& operation : row.entry.operationDetails) {
            if (operation.operation == row.operation) {
                found = &operation;
            }
        }
        // Fatal because the next line dereferences the pointer; the trace says which operation was
        // not found.
        ASSERT_NE(found, nullptr);
        adaptertest::expectOperationTexts(*found, row);
    }
    // GitHub's Actions secret rows are the engine's, appended in their order.
    const auto& github = GitHubAdapter::catalogEntry().operationDetails;
    // Two reads from the manifest and two rows from the engine. The assertion protects the indexes
    // 2 and 3 used next.
    ASSERT_EQ(github.size(), 4u);
    // Whole rows are compared, so label, resource, detail and flags must all equal what
    // GitHubMutations supplies, and their texts need not be repeated here. Order counts: its first
    // operation sits at index 2, its second at index 3.
    EXPECT_EQ(github[2], GitHubMutations::catalogOperations()[0]);
    EXPECT_EQ(github[3], GitHubMutations::catalogOperations()[1]);
}

// Pins the wording of chosen texts that tell users which permissions to grant, what limits apply
// and how a credential behaves. The entry test asks only that such notes and steps exist, so
// rewording one of the texts below is the change that has to be made here as well.
TEST(AdapterTables, TheExactTextsOfTheEntriesStandAsWritten) {
    // The callout is optional in the entry. Comparing the optional itself with a text means an
    // absent callout is an ordinary mismatch, with nothing dereferenced.
    EXPECT_EQ(
        DigitalOceanAdapter::catalogEntry().providerCallout,
        "account:read and project:read, nothing more. DigitalOcean is the one provider in this "
        "wave where a genuinely read-only token exists, so Quorvane asks for one.");
    // Names the same two scopes as the callout above and the access chip in the entry row. They
    // match the two compiled routes, account and projects, so a route that needs another scope
    // means changing all three texts.
    EXPECT_EQ(
        DigitalOceanAdapter::catalogEntry().minimumPermission,
        "A personal access token with the account:read and project:read scopes. Quorvane reads "
        "no Droplet, database, Space, domain, load balancer or billing record.");
    // The promise rests on the route table: Stripe's only row there is a GET of the balance. An
    // added Stripe route would need this text looked at again.
    EXPECT_EQ(StripeAdapter::catalogEntry().minimumPermission,
              "Balance: Read on a restricted key. No Customers, Payment Intents, Charges, Payouts, "
              "Products or Webhook permission is used, and nothing Quorvane does can move money.");
    // The figures are part of the pinned text, so a changed limit has to be updated in the adapter
    // and here together.
    EXPECT_EQ(
        StripeAdapter::catalogEntry().rateLimitNote,
        "Stripe's global limit is 100 requests a second in live mode, with lower sandbox limits "
        "and extra per-endpoint limits; exceeding it returns 429.");
    EXPECT_EQ(StripeAdapter::catalogEntry().tokenLifetimeNote,
              "A restricted key you create is shown once and cannot be revealed again. Rotating in "
              "the Dashboard keeps the old key working for up to 7 days; Expire key revokes it "
              "immediately.");
    // Explains the reach of the key: it is bound to a whole instance, which is why the text asks
    // users to choose the instance first. The entry's access chip says the same in short.
    EXPECT_EQ(ClerkAdapter::catalogEntry().providerCallout,
              "The Secret key, not the Publishable key. A Clerk secret key is instance-wide, so "
              "connect the instance whose domains you actually want to see.");
    // Stripe's entry row demands four steps, so the indexes 0 to 2 used below exist. Only these
    // three have their wording pinned; the fourth just has to be non-empty.
    const auto& stripeSteps = StripeAdapter::catalogEntry().connectionSteps;
    EXPECT_EQ(stripeSteps[0].text,
              "On the Stripe Dashboard's API keys page, choose Create restricted key.");
    // Agrees with the minimum permission above and with the access chip: Balance: Read and nothing
    // else.
    EXPECT_EQ(stripeSteps[1].text,
              "Start from zero permissions and grant Balance: Read only. Every other resource "
              "stays None.");
    EXPECT_EQ(stripeSteps[2].text,
              "Complete the two-factor check, then copy the key — Stripe shows a key you create "
              "only once.");
    // The step about copying the key must carry no link of its own.
    EXPECT_FALSE(stripeSteps[2].url);
    // Indexes count from 0, so this is the second of AWS's four steps. Both halves are named
    // because the custody kind is a key pair, and signing needs the two together.
    EXPECT_EQ(AWSAdapter::catalogEntry().connectionSteps[1].text,
              "Create an access key for that user and copy both halves: the access key ID and the "
              "secret access key. AWS shows the secret once.");
    // The fifth and last Azure step. The tenant ID is what fills {tenantID} in both of Azure's URL
    // templates, so the form it may take is told to the user before connecting.
    EXPECT_EQ(
        AzureAdapter::catalogEntry().connectionSteps[4].text,
        "The tenant ID must be the GUID, not a domain name. Quorvane supports the GUID form only.");
    EXPECT_EQ(
        GitHubAdapter::catalogEntry().connectionSteps[3].text,
        "Set an expiry. GitHub defaults to 30 days and allows up to 366; an organisation policy "
        "may cap it lower.");
    // Dereferenced directly, relying on GitHub's entry having a managed app, which the entry test
    // checks separately.
    const auto& managed = *GitHubAdapter::catalogEntry().managedApp;
    EXPECT_EQ(managed.subject, CredentialSubjectType::user);
    // Compared as a whole list, so asking for any further scope fails here.
    EXPECT_EQ(managed.scopes, std::vector<std::string>{"read:user"});
    // The entry describes the managed app while its availability is still pending; once that
    // changes, this line changes with it.
    EXPECT_EQ(managed.availability, CatalogManagedApp::Availability::pending);

    // Make's regions are its six zones, on their hosts, in the zone order.
    ASSERT_EQ(MakeAdapter::catalogEntry().regions.size(), 6u);
    // Goes from catalog to manifest and back: the region id picks a route in regionRoutes, the
    // route picks a spec, and the spec's host must equal the region's apiHost. For "eu1-celonis"
    // that is makeListOrganizationsEU1Celonis and eu1.make.celonis.com. An id the manifest does
    // not route makes the lookup throw. Regions are matched by position, so their order is checked
    // as well.
    adaptertest::expectRegions({MakeAdapter::manifest(), MakeAdapter::catalogEntry()},
                               {{"eu1", "EU zone 1"},
                                {"eu2", "EU zone 2"},
                                {"us1", "US zone 1"},
                                {"us2", "US zone 2"},
                                {"eu1-celonis", "EU zone 1 (Celonis)"},
                                {"us1-celonis", "US zone 1 (Celonis)"}});
}

// First counts the ids in the catalog's support list, where an adapter left out gives 0 and one
// listed twice gives 2, both of which fail. The rest asks the assembled ServiceCatalog, to see
// that what an adapter writes in its entry also arrives there.
TEST(AdapterTables, TheCatalogListsEveryAdaptersEntryOnce) {
    adaptertest::expectEachEntryListedOnce(adapters());
    // One sample provider, looked up by its catalog id. The assertion stops the test if the id is
    // unknown, before the row is read.
    const auto row = ServiceCatalog::current().provider("aws");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->availability, CatalogAvailability::available);
    EXPECT_FALSE(row->isSecretManager);
    // The full list in its order, so a fourth adapter that clears the flag fails until it is added
    // here. All three have isSecretManager set to false in their entry rows; Doppler, whose row
    // says true, must not appear.
    EXPECT_EQ(ServiceCatalog::secretManagerFlagsClearedByAnAdapter(),
              (std::vector<std::string>{"aws", "azure", "google-cloud"}));
    // Compares the research block as a whole, so docs, notes and the other fields must come
    // through the assembled catalog exactly as the Stripe adapter states them.
    EXPECT_EQ(ServiceCatalog::current().provider("stripe")->research,
              StripeAdapter::catalogEntry().research);
}

}  // namespace adapter_tables_tests
}  // namespace quorvane
