/*
 * Checks how an offer sent to a phone is reduced to the coverage it would grant, and how that
 * coverage becomes a digest. The offer is turned into a grant request, resolved against the
 * document, written as a flat list of strings and hashed, so two offers with the same coverage
 * share a digest. Ids are lowercased and lists sorted on the way. The last test covers narrowing,
 * which keeps those offered environments that a phone's actual choice reaches.
 */
#include "QuorvaneCore/remote/RemoteOfferedCoverage.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/remote/RemoteDecisionFixture.hpp"

namespace quorvane {
namespace remote_offered_coverage_tests {

using namespace remote_decision_fixture;
using Coverage = RemoteOfferedCoverage;
using Scope = RemoteDecisionScope;

// The base offer: one project, its staging environment and no mutations. It sets no agent client,
// and the tests below rely on that when they ask for a client scope that cannot be used.
Coverage::Offer stagingOffer(const World& world) {
    Coverage::Offer offer;
    offer.scopes = {Scope::once, Scope::projects};
    offer.durations = {RemoteDecisionDuration::none, RemoteDecisionDuration::oneDay};
    offer.projectIDs = {world.projectA};
    offer.environmentIDs = {world.staging};
    return offer;
}

TEST(RemoteOfferedCoverage, FieldListOfOneBindingWithTwoOperations) {
    World world;
    const auto offer = stagingOffer(world);
    const auto draft = Coverage::coverage(offer, world.document, t0);
    const std::string b = world.stagingBinding.lowercased();
    // The second field counts the fields after it: 18 in all, less the version and the count
    // itself, is 16. Each list is preceded by its name and its length, so entries cannot slip from
    // one list into the next unnoticed.
    const std::vector<std::string> expected = {"quorvane.remote.offeredcoverage.v1",
                                               "16",
                                               "bindings",
                                               "1",
                                               b,
                                               "environments",
                                               "1",
                                               world.staging.lowercased(),
                                               "operations",
                                               "1",
                                               b,
                                               "2",
                                               "vercel.env.list",
                                               "vercel.list_projects",
                                               "mutations",
                                               "0",
                                               "production",
                                               "false"};
    EXPECT_EQ(Coverage::fields(draft, offer.mutations), expected);
    // The digest is nothing more than the canonical hash of this list, so a changed, added or
    // moved field changes it.
    EXPECT_EQ(Coverage::digest(offer, world.document, t0), CanonicalDigest::hex(expected));

    // An offered mutation is named and covered.
    auto withCreate = offer;
    withCreate.mutations = {Operation::vercelProjectCreate};
    const auto fields =
        Coverage::fields(Coverage::coverage(withCreate, world.document, t0), withCreate.mutations);
    // The mutation appears twice, once among the binding's operations and once in the mutation
    // list, so the count goes from 16 to 18.
    EXPECT_EQ(fields[1], "18");
    // Index 11 is the operation count of the single binding, which follows its id at index 10.
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 11, fields.end()),
              (std::vector<std::string>{"3", "vercel.env.list", "vercel.list_projects",
                                        "vercel.project.create", "mutations", "1",
                                        "vercel.project.create", "production", "false"}));
}

TEST(RemoteOfferedCoverage, WidestScopeAndUnusableOffers) {
    World world;
    auto offer = stagingOffer(world);
    // Both scopes are offered, but no project is named, so the client scope is the one that can be
    // used.
    offer.scopes = {Scope::client, Scope::projects};
    offer.projectIDs = {};
    offer.agentClientID = world.client;
    EXPECT_EQ(Coverage::offerRequest(offer).scope, GrantScope::client(world.client));
    EXPECT_EQ(Coverage::coverage(offer, world.document, t0).scope,
              GrantScope::client(world.client));
    // With a project named, the project scope is chosen although the client scope is still usable.
    offer.projectIDs = {world.projectA};
    EXPECT_EQ(Coverage::offerRequest(offer).scope, GrantScope::projects({world.projectA}));
    // The offer lists both none and oneDay; the request takes the one that is a real duration.
    EXPECT_EQ(Coverage::offerRequest(offer).duration, GrantDuration::oneDay);

    // Three offers without a usable scope: projects with an empty list, a client scope with no
    // client, and once alone, which creates no grant.
    auto projectsWithout = stagingOffer(world);
    projectsWithout.scopes = {Scope::projects};
    projectsWithout.projectIDs = {};
    auto clientWithout = stagingOffer(world);
    clientWithout.scopes = {Scope::client};
    auto onceAlone = stagingOffer(world);
    onceAlone.scopes = {Scope::once};
    // Request, coverage and digest must all refuse with the same error, so a caller may start with
    // any of them.
    for (const auto& unusable : {projectsWithout, clientWithout, onceAlone}) {
        for (auto action : std::vector<std::function<void()>>{
                 [&] { Coverage::offerRequest(unusable); },
                 [&] { Coverage::coverage(unusable, world.document, t0); },
                 [&] { Coverage::digest(unusable, world.document, t0); }}) {
            const auto error = testing::errorOf(action);
            EXPECT_EQ(error.kind(), QuorvaneError::Kind::invalidInput);
            EXPECT_EQ(error.errorDescription(),
                      "A grant offer must name at least one usable scope.");
        }
    }

    // The preparation's own refusals pass unchanged.
    auto gone = stagingOffer(world);
    // This environment is not in the document. The offer has a usable scope, so the refusal comes
    // from resolving it.
    gone.environmentIDs = {id(99)};
    EXPECT_EQ(
        testing::errorOf([&] { Coverage::digest(gone, world.document, t0); }).errorDescription(),
        GrantPolicy::missingEnvironmentMessage);
}

TEST(RemoteOfferedCoverage, DigestIgnoresDurationsOrderCaseAndRenames) {
    World world;
    auto offer = stagingOffer(world);
    // Production is included so that two bindings are covered; one of them is dropped further
    // down.
    offer.environmentIDs = {world.staging, world.production};
    offer.production = true;
    const auto digest = Coverage::digest(offer, world.document, t0);
    auto otherDurations = offer;
    // Durations are not among the digested fields, so replacing them changes nothing.
    otherDurations.durations = {RemoteDecisionDuration::sevenDays};
    EXPECT_EQ(Coverage::digest(otherDurations, world.document, t0), digest);

    // Renaming a project or an environment is not coverage.
    auto renamed = world.document;
    renamed.projects.front().name = "Website";
    renamed.environments.front().name = "Stage";
    EXPECT_EQ(Coverage::digest(offer, renamed, t0), digest);
    // Dropping one of the two covered bindings is.
    auto dropped = world.document;
    // The document is resolved anew for each digest, so a binding that is gone from it shows up
    // although the offer is the same.
    dropped.bindings.erase(dropped.bindings.begin() + 1);
    EXPECT_NE(Coverage::digest(offer, dropped, t0), digest);

    // Both identities hold the same ids and operations; the first has uppercase ids and its lists
    // in another order.
    const Coverage::Identity upper(
        {"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", "F0000000-0000-4000-8000-00000000000B"},
        {"B1C2D3E4-F5A6-4B7C-8D9E-0F1A2B3C4D5E"},
        {{"F0000000-0000-4000-8000-00000000000B", {}},
         {"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", {"vercel.list_projects", "vercel.env.list"}}},
        {}, false);
    const Coverage::Identity lower(
        {"f0000000-0000-4000-8000-00000000000b", "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"},
        {"b1c2d3e4-f5a6-4b7c-8d9e-0f1a2b3c4d5e"},
        {{"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", {"vercel.env.list", "vercel.list_projects"}},
         {"f0000000-0000-4000-8000-00000000000b", {}}},
        {}, false);
    EXPECT_EQ(upper, lower);
    EXPECT_EQ(Coverage::digest(upper), Coverage::digest(lower));
    // Equal identities must also hash alike, or unordered containers would treat them as different
    // keys.
    EXPECT_EQ(std::hash<Coverage::Identity>{}(upper), std::hash<Coverage::Identity>{}(lower));
    // A binding with no operations still names itself, followed by "0".
    const auto fields = Coverage::fields(lower);
    // With two bindings and one environment ahead of it, the operations part has its first id at
    // index 11. The range ends after index 17, the name of the next list.
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 11, fields.begin() + 18),
              (std::vector<std::string>{"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", "2",
                                        "vercel.env.list", "vercel.list_projects",
                                        "f0000000-0000-4000-8000-00000000000b", "0", "mutations"}));
}

TEST(RemoteOfferedCoverage, NarrowingKeepsWhatTheChoiceReaches) {
    World world;
    // The sensitivity says development, but the name is "Production" apart from the spaces around
    // it, and the calls below treat the environment as production because of that name.
    world.document.environments.push_back(Environment(id(40), world.projectB, " Production ",
                                                      EnvironmentKind::cloud, std::nullopt,
                                                      EnvironmentSensitivity::development, {}));
    // The id 99 is in no document and must drop out of every result.
    const std::set<UUID> offered = {world.staging, world.production, world.other, id(40), id(99)};
    // The choice excludes production, so the production environment and id 40 go. An empty project
    // list does not restrict a once scope.
    EXPECT_EQ(Coverage::narrowed(offered, Scope::once, {}, false, world.document),
              (std::set<UUID>{world.staging, world.other}));
    // Including production adds those two and keeps the others, so the flag widens the choice and
    // does not select production alone.
    EXPECT_EQ(Coverage::narrowed(offered, Scope::client, {}, true, world.document),
              (std::set<UUID>{world.staging, world.production, world.other, id(40)}));
    EXPECT_EQ(Coverage::narrowed(offered, Scope::projects, {world.projectA}, false, world.document),
              (std::set<UUID>{world.staging}));
    // Project B keeps its ordinary environment and id 40; nothing from project A comes along.
    EXPECT_EQ(Coverage::narrowed(offered, Scope::projects, {world.projectB}, true, world.document),
              (std::set<UUID>{world.other, id(40)}));
    // Under a project scope an empty list reaches nothing, unlike under the once and client scopes
    // above.
    EXPECT_TRUE(Coverage::narrowed(offered, Scope::projects, {}, true, world.document).empty());
}

}  // namespace remote_offered_coverage_tests
}  // namespace quorvane
