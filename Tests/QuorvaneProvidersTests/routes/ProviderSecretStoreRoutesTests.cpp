/*
 * Checks how read routes are recognised as touching secret storage, in two separate ways: declared
 * families matched on host and path, and a search for secret nouns in the path. The first tests
 * pin the declared lists and put single URLs to familyReached. The table queries then run on small
 * tables from tableOf, which need no compiled manifest. The last test runs the same queries
 * without an argument and expects nothing, so a compiled route that reached a secret store would
 * show up there.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "QuorvaneProviders/routes/ProviderSecretStoreRoutes.hpp"
#include "QuorvaneProvidersTests/routes/FixtureManifests.hpp"

namespace quorvane {
namespace provider_secret_store_routes_tests {

using Routes = ProviderSecretStoreRoutes;
using StoreRoute = ProviderSecretStoreRoutes::StoreRoute;

// A table of one manifest per given provider, each with one GET route per URL.
ProviderRouteTable tableOf(const std::vector<std::pair<Provider, std::vector<std::string>>>& rows) {
    // Route keys are only labels here; hand them out in order.
    std::size_t next = 0;
    // The counter above runs on across all rows, so no key lands in two manifests, which the table
    // would refuse. For rows of two URLs and one URL, the first manifest gets keys 0 and 1 and the
    // second gets key 2.
    std::vector<ProviderAdapterManifest> manifests;
    for (const auto& [provider, urls] : rows) {
        // The verify route is the key at the current counter, the same one the first URL receives
        // below. The table demands that a verify route be in its own manifest, so each row needs
        // at least one URL.
        ProviderAdapterManifest manifest{
            .provider = provider,
            .credentialClass = CredentialClass::fixedToken(),
            .verifyRoute = TableRoute::allCases()[next],
            .principal = fixtures::noPrincipal(),
            .operations = {},
            .statusOverrides = {},
            .routes = {},
            .regionRoutes = {},
        };
        for (const std::string& url : urls) {
            manifest.routes.emplace(TableRoute::allCases()[next++], fixtures::bearerGet(provider, url));
        }
        // Moving is fine here, as the manifest is local to this pass and not read again.
        manifests.push_back(std::move(manifest));
    }
    return ProviderRouteTable(std::move(manifests));
}

TEST(ProviderSecretStoreRoutes, DeclaresTheFamiliesAndConstants) {
    // An ASSERT, because front and back below are undefined on an empty list.
    ASSERT_EQ(Routes::families().size(), 14u);
    EXPECT_EQ(Routes::families().front().name, "Configs and the secrets beneath them");
    EXPECT_EQ(Routes::families().back().name, "Project environment variables");
    EXPECT_EQ(Routes::providersWithADeclaredFamily(),
              (std::set<Provider>{Provider::doppler, Provider::aws, Provider::azure, Provider::googleCloud,
                                  Provider::gitlab, Provider::render, Provider::digitalOcean,
                                  Provider::supabase, Provider::vercel}));
    // Delivery families are written as provider and name. Cloudflare appears here although it is
    // not among the providers with a declared family above.
    EXPECT_EQ(Routes::deliveryFamilies(), (std::set<std::string>{"cloudflare:secrets", "vercel:env"}));
    EXPECT_EQ(Routes::notSeparableByURL(), std::set<Provider>{Provider::railway});
    EXPECT_EQ(Routes::secretNouns(), (std::vector<std::string>{"secret", "vault", "credential", "password",
                                                               "keyvault", "keystore"}));
    // Size and content together pin the list to exactly this one exception.
    EXPECT_EQ(Routes::namedNounExceptions().size(), 1u);
    EXPECT_TRUE(Routes::namedNounExceptions().contains("xai:/v1/api-key"));
}

TEST(ProviderSecretStoreRoutes, FindsFamiliesByHostPrefixAndWholeLowerCasedSegments) {
    struct Case {
        Provider provider;
        const char* url;
        std::optional<std::string> family;
    };
    // Hosts match from their start, so any region after secretsmanager counts, but
    // api.secretsmanager does not. Path segments match whole and regardless of case: Configs is
    // found, while configs.json is not, and env matches neither environments nor env-vars. The
    // expected value is the family's name, or nullopt for none.
    const Case cases[] = {
        {Provider::aws, "https://secretsmanager.us-east-1.amazonaws.com/", "Secrets Manager"},
        {Provider::aws, "https://secretsmanager.eu-west-1.amazonaws.com/anything/at/all", "Secrets Manager"},
        {Provider::aws, "https://ssm.us-east-1.amazonaws.com/", "Systems Manager Parameter Store"},
        {Provider::aws, "https://sts.amazonaws.com/", std::nullopt},
        {Provider::aws, "https://api.secretsmanager.amazonaws.com/", std::nullopt},
        {Provider::doppler, "https://api.doppler.com/v3/Configs/config/secrets", "Configs and the secrets beneath them"},
        {Provider::doppler, "https://api.doppler.com/v3/configs.json", std::nullopt},
        {Provider::doppler, "https://api.doppler.com/v3/environments", "Environments"},
        {Provider::vercel, "https://api.vercel.com/v10/projects/p/env", "Project environment variables"},
        {Provider::vercel, "https://api.vercel.com/v10/projects/p/environments", std::nullopt},
        {Provider::render, "https://api.render.com/v1/services/s/env-vars", "Environment variables and secret files"},
        {Provider::render, "https://api.render.com/v1/services/s/env", std::nullopt},
        // A family of one provider says nothing of another provider's URL.
        {Provider::github, "https://api.github.com/v10/projects/p/env", std::nullopt},
        {Provider::cloudflare, "https://secretsmanager.example.com/", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Routes::familyReached(fixtures::url(c.url), c.provider), c.family) << c.url;
    }
}

TEST(ProviderSecretStoreRoutes, ListsEveryFamilyARouteReachesInOrder) {
    // The first URL fits two families and the second fits none, so three URLs lead to three rows:
    // two for the first, none for the second and one for aws.
    ProviderRouteTable table = tableOf({
        {Provider::googleCloud,
         {"https://secretmanager.googleapis.com/v1/projects/p/secrets/s/versions/1:access",
          "https://cloudresourcemanager.googleapis.com/v1/projects"}},
        {Provider::aws, {"https://secretsmanager.us-east-1.amazonaws.com/"}},
    });
    // Order matters in this comparison: rows follow the manifests as given, and the two families
    // of one route stand next to each other.
    EXPECT_EQ(Routes::secretStoreReadRoutes(table),
              (std::vector<StoreRoute>{
                  {Provider::googleCloud, "https://secretmanager.googleapis.com/v1/projects/p/secrets/s/versions/1:access",
                   "Secret Manager"},
                  {Provider::googleCloud, "https://secretmanager.googleapis.com/v1/projects/p/secrets/s/versions/1:access",
                   "Secret versions"},
                  {Provider::aws, "https://secretsmanager.us-east-1.amazonaws.com/", "Secrets Manager"},
              }));
    // As a set, Google Cloud counts once despite its two rows.
    EXPECT_EQ(Routes::providersReachingASecretStore(table),
              (std::set<Provider>{Provider::googleCloud, Provider::aws}));
}

TEST(ProviderSecretStoreRoutes, ReportsASecretNounInAPathUnderItsKeyAsWritten) {
    // Nouns are found anywhere in the path and in any case, unlike families, which need whole
    // segments: "secret" inside My-Secret-Things and "password" inside PASSWORDS both count.
    ProviderRouteTable table = tableOf({
        {Provider::posthog, {"https://app.posthog.test/v1/My-Secret-Things", "https://app.posthog.test/v1/PASSWORDS"}},
        {Provider::xai, {"https://api.x.test/v1/api-key", "https://api.x.test/v1/vault/items"}},
        {Provider::doppler, {"https://api.doppler.test/v3/me"}},
    });
    // A key is the provider and the path, without the host. The path keeps its original spelling,
    // although the search ignores case.
    EXPECT_EQ(Routes::unexplainedSecretNamingReadRoutes(table),
              (std::vector<std::string>{"posthog:/v1/My-Secret-Things", "posthog:/v1/PASSWORDS",
                                        "xai:/v1/vault/items"}));
    // Posthog declares no family, so only the noun query sees these routes.
    EXPECT_TRUE(Routes::secretStoreReadRoutes(table).empty());
}

TEST(ProviderSecretStoreRoutes, TheCompiledTableReachesNoSecretStore) {
    // Called without a table, the queries look at the compiled one. Adding a route that reaches a
    // declared family or has a secret noun in its path makes this test fail.
    EXPECT_TRUE(Routes::secretStoreReadRoutes().empty());
    EXPECT_TRUE(Routes::unexplainedSecretNamingReadRoutes().empty());
    EXPECT_TRUE(Routes::providersReachingASecretStore().empty());
}

}  // namespace provider_secret_store_routes_tests
}  // namespace quorvane
