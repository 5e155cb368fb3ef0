/*
 * Checks how a provider or an operation, together with an optional region, is resolved to one
 * compiled route. Both forms go through small overloads that supply the same fixture table, and
 * refusals are compared with the shared errors below. The order of the checks matters as much as
 * their results: a missing adapter is reported before a bad region, and an undocumented region
 * before a missing regional route.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneProviders/routes/ProviderRegionRouting.hpp"
#include "QuorvaneProvidersTests/routes/FixtureManifests.hpp"

namespace quorvane {
namespace provider_region_routing_tests {

using testing::errorOf;

const QuorvaneError kNoAdapter = QuorvaneError::unsupported("That provider has no compiled adapter.");
const QuorvaneError kNoOperation = QuorvaneError::unsupported("That operation has no compiled adapter.");
const QuorvaneError kUndocumented =
    QuorvaneError::invalidInput("That region is not documented for this provider.");
const QuorvaneError kNoRegionalRoute =
    QuorvaneError::unsupported("That operation has no compiled route for this region.");

// The provider form resolves the provider's verify route, while the operation form below resolves
// the route of that one operation.
TableRoute routeFor(Provider provider, std::optional<std::string_view> region) {
    return ProviderRegionRouting::route(provider, region, fixtures::table());
}
TableRoute routeFor(Operation operation, std::optional<std::string_view> region) {
    return ProviderRegionRouting::route(operation, region, fixtures::table());
}

// Leaving the region out is the one accepted form here. Naming a region is refused even if other
// providers document it, so it is not silently ignored.
TEST(ProviderRegionRouting, AProviderWithOneRegionTakesNoRegion) {
    EXPECT_EQ(routeFor(Provider::doppler, std::nullopt), TableRoute::dopplerMe);
    EXPECT_EQ(routeFor(Operation::dopplerListProjects, std::nullopt), TableRoute::dopplerListProjects);
    for (std::string_view region : {"us", "eu", ""}) {
        EXPECT_EQ(errorOf([&] { routeFor(Provider::doppler, region); }), kUndocumented);
        EXPECT_EQ(errorOf([&] { routeFor(Operation::dopplerListProjects, region); }), kUndocumented);
    }
}

TEST(ProviderRegionRouting, ARegionReachesOnlyTheVerifyRouteVariant) {
    // No region and us both give the default route, while eu selects a different one. A documented
    // region therefore need not have a route of its own.
    EXPECT_EQ(routeFor(Provider::render, std::nullopt), TableRoute::renderListOwners);
    EXPECT_EQ(routeFor(Provider::render, "eu"), TableRoute::renderListProjects);
    EXPECT_EQ(routeFor(Provider::render, "us"), TableRoute::renderListOwners);
    // renderListProjects runs on the verify route, so it has the regional variant.
    EXPECT_EQ(routeFor(Operation::renderListProjects, "eu"), TableRoute::renderListProjects);
    // The route differs from the operation's name on purpose: in this fixture renderListProjects
    // names the eu variant, and the default verify route is renderListOwners.
    EXPECT_EQ(routeFor(Operation::renderListProjects, std::nullopt), TableRoute::renderListOwners);
    // renderListServices does not: refused in a region, never sent to the default host.
    EXPECT_EQ(errorOf([] { routeFor(Operation::renderListServices, "eu"); }), kNoRegionalRoute);
    // The same operation works without a region, which shows that the refusal above comes from the
    // region alone.
    EXPECT_EQ(routeFor(Operation::renderListServices, std::nullopt), TableRoute::renderListServices);
}

// Nothing is case-folded or trimmed, so EU and eu with a trailing space are unknown regions.
// renderListServices has no regional route either, yet ap is reported as undocumented, which fixes
// the order of the two checks.
TEST(ProviderRegionRouting, RegionsCompareExactlyAndUndocumentedComesFirst) {
    EXPECT_EQ(errorOf([] { routeFor(Provider::render, "EU"); }), kUndocumented);
    EXPECT_EQ(errorOf([] { routeFor(Operation::renderListProjects, "EU"); }), kUndocumented);
    EXPECT_EQ(errorOf([] { routeFor(Operation::renderListServices, "ap"); }), kUndocumented);
    EXPECT_EQ(errorOf([] { routeFor(Operation::renderListServices, "eu "); }), kUndocumented);
}

TEST(ProviderRegionRouting, AProviderWithoutManifestOrAnOperationWithoutSpecIsRefused) {
    // Runs with and without a region to show that the adapter lookup comes first: us gives the
    // missing-adapter error here, not the undocumented-region one.
    for (std::optional<std::string_view> region : {std::optional<std::string_view>{}, std::optional<std::string_view>{"us"}}) {
        EXPECT_EQ(errorOf([&] { routeFor(Provider::openAI, region); }), kNoAdapter);
        EXPECT_EQ(errorOf([&] { routeFor(Provider::cloudflare, region); }), kNoAdapter);
        EXPECT_EQ(errorOf([&] { routeFor(Operation::openAIListModels, region); }), kNoAdapter);
        EXPECT_EQ(errorOf([&] { routeFor(Operation::cloudflareVerifyToken, region); }), kNoAdapter);
    }
    // GitHub has a manifest, but it does not list this operation.
    EXPECT_EQ(errorOf([] { routeFor(Operation::githubActionsSecretPut, std::nullopt); }), kNoOperation);
}

}  // namespace provider_region_routing_tests
}  // namespace quorvane
