/*
 * Pins the table that turns a resource operation into an HTTP request target. This happens in two
 * steps: route() takes an operation, its bound scope and its arguments and picks a route with a
 * method, then spec() turns that route into a URL, the permitted methods, the credential placement
 * and fixed headers. The two steps fail differently. route() refuses a scope or resource ID that
 * does not fit by raising an error, while spec() returns an empty optional for a route whose
 * identifiers are not canonical. Shared fixture identifiers and two small builders supply scopes
 * and arguments to the tests.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneProviders/routes/ProviderMutationRouteTable.hpp"

namespace quorvane {
namespace provider_mutation_route_table_tests {

using testing::errorOf;
using M = HTTPMethod;

// Each of these identifiers is 32 lowercase hex characters. Tests below drop the first character
// of one to get a 31-character value that must be refused, so keep the length if you replace them.
const std::string kZone = "023e105f4ecef8ad9ca31a8372d0c353";
const std::string kRecord = "372e67954025e0ba6aaa6d586b9e0b59";
const std::string kAccount = "01a7362d577a6c3019a474fd6f485823";

// Builds a well-formed scope for a kind, filling in just the identifiers which that kind needs.
// Expected routes below repeat these values, such as prj_fixture1 and octo/hello-world, so a
// change here must be made there too.
ProviderResourceScope scopeOf(ProviderResourceScopeKind kind) {
    ProviderResourceScope scope;
    scope.kind = kind;
    scope.label = "Fixture";
    switch (kind) {
        case ProviderResourceScopeKind::cloudflareZone:
            scope.zoneID = kZone;
            break;
        case ProviderResourceScopeKind::cloudflareAccount:
            scope.accountID = kAccount;
            break;
        // A Worker script is addressed inside its account, so this kind needs two identifiers
        // where the others need one or none.
        case ProviderResourceScopeKind::cloudflareWorkerScript:
            scope.accountID = kAccount;
            scope.scriptName = "edge-worker";
            break;
        case ProviderResourceScopeKind::vercelProject:
            scope.projectID = "prj_fixture1";
            break;
        // Nothing to fill in: the route for creating a Vercel project carries no identifier.
        case ProviderResourceScopeKind::vercelAccount:
            break;
        case ProviderResourceScopeKind::githubRepository:
            scope.repository = "octo/hello-world";
            break;
    }
    return scope;
}

// With no parameters this gives arguments that have neither a resource ID nor fields, which is
// what list and create operations need here and what the missing-ID and missing-name cases rely
// on.
ResourceMutationArguments arguments(std::optional<std::string> resourceID = std::nullopt,
                                    ResourceMutationArguments::Fields fields = {}) {
    return ResourceMutationArguments(std::move(resourceID), std::move(fields), false, std::nullopt,
                                     std::nullopt);
}

// Compares the whole spec of each route, so a changed API version, an extra method or a lost
// header shows up as a failure.
TEST(ProviderMutationRouteTable, EachRouteHasItsURLMethodsAndCredential) {
    struct Case {
        MutationRoute route;
        Provider provider;
        std::string url;
        std::set<HTTPMethod> methods;
        bool githubHeaders;
    };
    const std::string cf = "https://api.cloudflare.com/client/v4";
    // Vercel paths do not share one version: creating a project uses v11, the environment
    // collection v10, and a single variable or the domains v9. The method sets are compared
    // exactly. A DNS collection permits GET and POST, while a single record permits PUT and
    // DELETE, so a method that fits one must not be added to the other.
    const Case cases[] = {
        {MutationRoute::cloudflareDNSRecords(kZone), Provider::cloudflare, cf + "/zones/" + kZone + "/dns_records",
         {M::get, M::post}, false},
        {MutationRoute::cloudflareDNSRecord(kZone, kRecord), Provider::cloudflare,
         cf + "/zones/" + kZone + "/dns_records/" + kRecord, {M::put, M::delete_}, false},
        {MutationRoute::cloudflareWorkerScripts(kAccount), Provider::cloudflare,
         cf + "/accounts/" + kAccount + "/workers/scripts", {M::get}, false},
        {MutationRoute::cloudflareWorkerSecretNames(kAccount, "edge-worker"), Provider::cloudflare,
         cf + "/accounts/" + kAccount + "/workers/scripts/edge-worker/secrets", {M::get}, false},
        {MutationRoute::vercelProjects(), Provider::vercel, "https://api.vercel.com/v11/projects", {M::post}, false},
        {MutationRoute::vercelProjectEnvironment("prj_1"), Provider::vercel,
         "https://api.vercel.com/v10/projects/prj_1/env", {M::get, M::post}, false},
        {MutationRoute::vercelProjectEnvironmentVariable("prj_1", "env_2"), Provider::vercel,
         "https://api.vercel.com/v9/projects/prj_1/env/env_2", {M::patch, M::delete_}, false},
        {MutationRoute::vercelProjectDomains("prj_1"), Provider::vercel,
         "https://api.vercel.com/v9/projects/prj_1/domains", {M::get, M::post}, false},
        {MutationRoute::vercelProjectDomain("prj_1", "www.example.com"), Provider::vercel,
         "https://api.vercel.com/v9/projects/prj_1/domains/www.example.com", {M::delete_}, false},
        {MutationRoute::githubActionsSecrets("octo/hello"), Provider::github,
         "https://api.github.com/repos/octo/hello/actions/secrets", {M::get}, true},
        {MutationRoute::githubActionsPublicKey("octo/hello"), Provider::github,
         "https://api.github.com/repos/octo/hello/actions/secrets/public-key", {M::get}, true},
        {MutationRoute::githubActionsSecret("octo/hello", "API_TOKEN"), Provider::github,
         "https://api.github.com/repos/octo/hello/actions/secrets/API_TOKEN", {M::get, M::put}, true},
    };
    // The expected headers are spelled out here, not read from the table, so a changed API version
    // in the table cannot pass unnoticed.
    const std::map<std::string, std::string> github = {{"Accept", "application/vnd.github+json"},
                                                       {"X-GitHub-Api-Version", "2026-03-10"}};
    for (const Case& c : cases) {
        std::optional<MutationRouteSpec> spec = ProviderMutationRouteTable::spec(c.route);
        // Stops the test before an empty optional is dereferenced, and names the URL of the
        // failing row.
        ASSERT_TRUE(spec) << c.url;
        EXPECT_EQ(spec->provider, c.provider) << c.url;
        EXPECT_EQ(spec->url.absoluteString(), c.url);
        EXPECT_EQ(spec->methods, c.methods) << c.url;
        EXPECT_EQ(spec->credentialHeader, ProviderCredentialHeader::bearer()) << c.url;
        EXPECT_EQ(spec->credentialSource, CredentialSource::storedField(CompositeCredentialField::token));
        const std::map<std::string, std::string> none;
        // Cloudflare and Vercel routes must carry no fixed headers at all, so the GitHub ones
        // cannot leak into requests to other hosts.
        EXPECT_EQ(spec->staticHeaders, c.githubHeaders ? github : none);
    }
    EXPECT_EQ(ProviderMutationRouteTable::githubHeaders(), github);
}

// Identifiers become URL path segments, so they are checked before a URL is built. A record ID of
// 31 characters is not canonical, ../x would step out of the scripts path, and a/b would add a
// segment of its own. Each gives no spec at all, not an escaped or repaired URL.
TEST(ProviderMutationRouteTable, ANonCanonicalIdentifierHasNoSpec) {
    EXPECT_FALSE(ProviderMutationRouteTable::spec(MutationRoute::cloudflareDNSRecord(kZone, kRecord.substr(1))));
    EXPECT_FALSE(ProviderMutationRouteTable::spec(MutationRoute::githubActionsSecret("octo/hello", "")));
    EXPECT_FALSE(ProviderMutationRouteTable::spec(MutationRoute::cloudflareWorkerSecretNames(kAccount, "../x")));
    EXPECT_FALSE(ProviderMutationRouteTable::spec(MutationRoute::vercelProjectDomain("prj_1", "a/b")));
}

// Set equality works both ways: a route that brings in a new host fails here until the host is
// added on purpose.
TEST(ProviderMutationRouteTable, HostsAreTheThreeAPIBases) {
    EXPECT_EQ(ProviderMutationRouteTable::hosts(),
              (std::set<std::string>{"api.cloudflare.com", "api.vercel.com", "api.github.com"}));
}

TEST(ProviderMutationRouteTable, ChoosesTheRouteAndMethodOfEachResourceOperation) {
    using Kind = ProviderResourceScopeKind;
    struct Case {
        Operation operation;
        Kind scope;
        std::optional<std::string> resourceID;
        MutationRoute route;
        HTTPMethod method;
    };
    // List and create share the collection route and differ just in the method: DNS list is GET
    // and DNS create is POST on the same zone. Update, delete and remove also need a resource ID,
    // which becomes the last identifier of the route, so env_1 with the fixture project gives the
    // variable route for prj_fixture1 and env_1.
    const Case cases[] = {
        {Operation::githubActionsSecretNameList, Kind::githubRepository, std::nullopt,
         MutationRoute::githubActionsSecrets("octo/hello-world"), M::get},
        {Operation::cloudflareDNSRecordList, Kind::cloudflareZone, std::nullopt,
         MutationRoute::cloudflareDNSRecords(kZone), M::get},
        {Operation::cloudflareDNSRecordCreate, Kind::cloudflareZone, std::nullopt,
         MutationRoute::cloudflareDNSRecords(kZone), M::post},
        {Operation::cloudflareDNSRecordUpdate, Kind::cloudflareZone, kRecord,
         MutationRoute::cloudflareDNSRecord(kZone, kRecord), M::put},
        {Operation::cloudflareDNSRecordDelete, Kind::cloudflareZone, kRecord,
         MutationRoute::cloudflareDNSRecord(kZone, kRecord), M::delete_},
        {Operation::cloudflareWorkerScriptList, Kind::cloudflareAccount, std::nullopt,
         MutationRoute::cloudflareWorkerScripts(kAccount), M::get},
        {Operation::cloudflareWorkerSecretNameList, Kind::cloudflareWorkerScript, std::nullopt,
         MutationRoute::cloudflareWorkerSecretNames(kAccount, "edge-worker"), M::get},
        {Operation::vercelProjectCreate, Kind::vercelAccount, std::nullopt, MutationRoute::vercelProjects(), M::post},
        {Operation::vercelEnvList, Kind::vercelProject, std::nullopt,
         MutationRoute::vercelProjectEnvironment("prj_fixture1"), M::get},
        {Operation::vercelEnvCreate, Kind::vercelProject, std::nullopt,
         MutationRoute::vercelProjectEnvironment("prj_fixture1"), M::post},
        {Operation::vercelEnvUpdate, Kind::vercelProject, "env_1",
         MutationRoute::vercelProjectEnvironmentVariable("prj_fixture1", "env_1"), M::patch},
        {Operation::vercelEnvDelete, Kind::vercelProject, "env_1",
         MutationRoute::vercelProjectEnvironmentVariable("prj_fixture1", "env_1"), M::delete_},
        {Operation::vercelDomainList, Kind::vercelProject, std::nullopt,
         MutationRoute::vercelProjectDomains("prj_fixture1"), M::get},
        {Operation::vercelDomainAdd, Kind::vercelProject, std::nullopt,
         MutationRoute::vercelProjectDomains("prj_fixture1"), M::post},
        {Operation::vercelDomainRemove, Kind::vercelProject, "www.example.com",
         MutationRoute::vercelProjectDomain("prj_fixture1", "www.example.com"), M::delete_},
    };
    for (const Case& c : cases) {
        auto [route, method] =
            ProviderMutationRouteTable::route(c.operation, scopeOf(c.scope), arguments(c.resourceID));
        // Route equality covers the identifiers too, so a zone or project taken from the wrong
        // scope field would fail, not just a wrong route kind.
        EXPECT_EQ(route, c.route) << c.operation.rawValue();
        EXPECT_EQ(method, c.method) << c.operation.rawValue();
    }
}

// The secret's name comes from the name field, not from the resource ID, which is left unset here.
TEST(ProviderMutationRouteTable, ASecretPutTakesItsNameFromTheArguments) {
    ProviderResourceScope repository = scopeOf(ProviderResourceScopeKind::githubRepository);
    auto [named, put] = ProviderMutationRouteTable::route(
        Operation::githubActionsSecretPut, repository, arguments(std::nullopt, {{ResourceFieldKey::name, "API_TOKEN"}}));
    EXPECT_EQ(named, MutationRoute::githubActionsSecret("octo/hello-world", "API_TOKEN"));
    EXPECT_EQ(put, M::put);
    // Without a name, route() still answers and raises nothing. The gap is caught one step later,
    // when spec() yields nothing, so a caller must check that optional before sending.
    auto [unnamed, method] =
        ProviderMutationRouteTable::route(Operation::githubActionsSecretPut, repository, arguments());
    EXPECT_EQ(unnamed, MutationRoute::githubActionsSecret("octo/hello-world", ""));
    EXPECT_FALSE(ProviderMutationRouteTable::spec(unnamed));
}

TEST(ProviderMutationRouteTable, RefusesAScopeThatDoesNotFitAndAMissingResourceID) {
    using Kind = ProviderResourceScopeKind;
    // A repository scope is well formed but does not help an operation that has no route in this
    // table. The refusal uses the same wording as a scope mismatch.
    EXPECT_EQ(errorOf([] {
                  ProviderMutationRouteTable::route(Operation::githubRateLimit, scopeOf(Kind::githubRepository),
                                                    arguments());
              }),
              QuorvaneError::policyDenied("The bound resource scope does not fit github.rate_limit."));
    EXPECT_EQ(errorOf([] {
                  ProviderMutationRouteTable::route(Operation::vercelEnvList, scopeOf(Kind::cloudflareZone),
                                                    arguments());
              }),
              QuorvaneError::policyDenied("The bound resource scope does not fit vercel.env.list."));
    // Belonging to the same provider is not enough. Creating a project needs the account scope,
    // and a project scope is refused even though both are Vercel's.
    EXPECT_EQ(errorOf([] {
                  ProviderMutationRouteTable::route(Operation::vercelProjectCreate, scopeOf(Kind::vercelProject),
                                                    arguments());
              }),
              QuorvaneError::policyDenied("The bound resource scope does not fit vercel.project.create."));
    // Here the kind fits but its identifier is not canonical. That is reported as a scope that
    // does not fit, so route() validates the scope's contents as well as its kind.
    ProviderResourceScope malformed = scopeOf(Kind::cloudflareZone);
    malformed.zoneID = "not-a-zone";
    EXPECT_EQ(errorOf([&] {
                  ProviderMutationRouteTable::route(Operation::cloudflareDNSRecordList, malformed, arguments());
              }),
              QuorvaneError::policyDenied("The bound resource scope does not fit cloudflare.dns_record.list."));

    // A bad resource ID is invalid input, whereas a bad scope is a policy denial. Keep the two
    // apart, since the scope was bound beforehand and the ID arrives with the arguments.
    const QuorvaneError needsID =
        QuorvaneError::invalidInput("cloudflare.dns_record.update requires the exact resource id.");
    for (std::optional<std::string> id : {std::optional<std::string>{}, std::optional<std::string>{kRecord.substr(1)},
                                          std::optional<std::string>{"www.example.com"}}) {
        EXPECT_EQ(errorOf([&] {
                      ProviderMutationRouteTable::route(Operation::cloudflareDNSRecordUpdate,
                                                        scopeOf(Kind::cloudflareZone), arguments(id));
                  }),
                  needsID);
    }
    EXPECT_EQ(errorOf([] {
                  ProviderMutationRouteTable::route(Operation::vercelDomainRemove, scopeOf(Kind::vercelProject),
                                                    arguments("WWW.example.com"));
              }),
              QuorvaneError::invalidInput("vercel.domain.remove requires the exact resource id."));
}

}  // namespace provider_mutation_route_table_tests
}  // namespace quorvane
