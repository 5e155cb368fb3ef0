/*
 * Feeds canned JSON replies to the v0 adapter and checks what verification and the scope listing
 * make of each. The cases are built as a table, extended with the standard status cases, and run
 * by one fixture runner holding the adapter's manifest and a test key. Verification yields a
 * principal only for exactly one scope; zero or two are accepted without one.
 */
#include "QuorvaneProviders/adapters/V0.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace v0_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

// Used both as the runner's secret and inside one reply body, so that reply echoes the very key in
// use and must be refused.
const std::string kKey = "v1:canary0123456789abcdefghijklmn:opqrstuvwxyz0123456789";

// Rows are comma-joined by the caller; an empty string gives an empty data array.
std::string scopes(const std::string& rows) {
    return R"({"object":"list","data":[)" + rows + "]}";
}

TEST(V0AdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    const std::string personal =
        R"({"id":"scope_personal1","object":"scope","name":"Ada's space"})";
    const std::string team = R"({"id":"team_acme","object":"scope","name":"Acme"})";
    std::vector<AdapterCase> cases = {
        verifying("one scope", scopes(personal))
            .gives("scope_personal1", "Ada's space")
            .attesting({v0ListScopes}),
        verifying("two scopes", scopes(personal + "," + team))
            .givesNoPrincipal()
            .attesting({v0ListScopes}),
        verifying("no scope", scopes("")).givesNoPrincipal(),
        verifying("one scope whose id is refused", scopes(R"({"id":"scope 1","name":"A"})"))
            .fails(Kind::providerResultInvalid),
        verifying("one scope without a name", scopes(R"({"id":"scope_1"})"))
            .gives("scope_1", std::nullopt),
        verifying("no data member", R"({"object":"list"})").fails(Kind::providerResultInvalid),
        running(v0ListScopes, "a workspace and a team", scopes(personal + "," + team))
            .projects({{"count", "2"},
                       {"scopes", "scope_personal1, team_acme"},
                       {"names", "Ada's space, Acme"}}),
        running(v0ListScopes, "a scope without a name keeps its place",
                scopes(R"({"id":"scope_1"},)" + team))
            .projects({{"count", "2"}, {"scopes", "scope_1, team_acme"}, {"names", "—, Acme"}}),
        running(v0ListScopes, "no scope", scopes(""))
            .projects({{"count", "0"}, {"scopes", ""}, {"names", ""}}),
        running(v0ListScopes, "the key under an undocumented member",
                R"({"object":"list","data":[)" + team + R"(],"session":")" + kKey + R"("})")
            .fails(Kind::providerResultInvalid),
    };
    // The status cases are moved onto the same list, so the single checkAll call below covers them
    // too.
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::v0ListScopes})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(V0Adapter::manifest(), secret(kKey)).checkAll(cases);
}

}  // namespace v0_tests
}  // namespace quorvane
