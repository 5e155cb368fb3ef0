#include "QuorvaneProviders/adapters/GitLab.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace git_lab_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kToken = "glpat-canary0123456789abcdefghij";

std::string user(const std::string& members) {
    return R"({"name":"Ops Person","email":"ops@example.com","two_factor_enabled":true,)" +
           members + "}";
}

// `count` groups g-N, private.
std::string groups(int count) {
    std::string rows;
    for (int n = 0; n < count; ++n) {
        const std::string k = std::to_string(n);
        rows += (n ? "," : "") + std::string(R"({"id":)") + k + R"(,"full_path":"acme/g-)" + k +
                R"(","name":"Group )" + k + R"(","visibility":"private"})";
    }
    return "[" + rows + "]";
}

TEST(GitLabAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    std::string paths, names, visibilities;
    for (int n = 0; n < 20; ++n) {
        const std::string sep = n ? ", " : "";
        paths += sep + "acme/g-" + std::to_string(n);
        names += sep + "Group " + std::to_string(n);
        visibilities += sep + "private";
    }
    std::vector<AdapterCase> cases = {
        verifying("the user", user(R"("id":1234,"username":"ops.person")"))
            .gives("1234", "ops.person")
            .attesting({}),
        verifying("a username outside the display rule", user(R"("id":1234,"username":"ops!")"))
            .gives("1234", std::nullopt),
        verifying("a text id", user(R"("id":"1234","username":"ops")"))
            .fails(Kind::providerResultInvalid),
        verifying("no id", user(R"("username":"ops")")).fails(Kind::providerResultInvalid),
        running(gitlabListGroups, "a page of 20", groups(20))
            .projects({{"count", "20"},
                       {"groups", paths},
                       {"names", names},
                       {"visibilities", visibilities}}),
        running(
            gitlabListGroups, "no name, an undocumented visibility",
            R"([{"full_path":"acme/a","visibility":"secret"},{"full_path":"acme/b","name":"B","visibility":"internal"}])")
            .projects({{"count", "2"},
                       {"groups", "acme/a, acme/b"},
                       {"names", "\xE2\x80\x94, B"},
                       {"visibilities", "unknown, internal"}}),
        running(gitlabListGroups, "no groups", "[]")
            .projects({{"count", "0"}, {"groups", ""}, {"names", ""}, {"visibilities", ""}}),
        running(gitlabListGroups, "an object", R"({"groups":[]})")
            .fails(Kind::providerResultInvalid),
        running(
            gitlabListGroups, "a runners token is dropped",
            R"([{"full_path":"acme/a","name":"A","visibility":"public","runners_token":"GR1348941abc"}])")
            .projects(
                {{"count", "1"}, {"groups", "acme/a"}, {"names", "A"}, {"visibilities", "public"}}),
        running(gitlabListGroups, "the token in the reply",
                R"([{"full_path":"acme/a","description":")" + kToken + R"("}])")
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::gitlabListGroups})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(GitLabAdapter::manifest(), secret(kToken)).checkAll(cases);
}

}  // namespace git_lab_tests
}  // namespace quorvane
