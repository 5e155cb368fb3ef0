#include "QuorvaneProviders/adapters/Bitbucket.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace bitbucket_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kToken = "ATATT3xFfGF0canary0123456789abcdefghijklmnop";

std::string membership(const std::string& slug) {
    return R"({"type":"workspace_membership","administrator":false,"workspace":{"type":"workspace",)"
           R"("uuid":"{a9c4f7e2-1b3d-4e5f-8a9b-0c1d2e3f4a5b}","slug":")" +
           slug + R"(","links":{}}})";
}

std::string page(const std::vector<std::string>& slugs) {
    std::string rows;
    for (const auto& slug : slugs) {
        rows += (rows.empty() ? "" : ",") + membership(slug);
    }
    return R"({"pagelen":10,"page":1,"size":)" + std::to_string(slugs.size()) + R"(,"values":[)" +
           rows + "]}";
}

TEST(BitbucketAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    std::vector<AdapterCase> cases = {
        verifying("one workspace", page({"acme"}))
            .gives("acme", std::nullopt)
            .attesting({bitbucketListWorkspaces}),
        verifying("two workspaces", page({"acme", "labs"}))
            .givesNoPrincipal()
            .attesting({bitbucketListWorkspaces}),
        verifying("no workspaces", page({})).givesNoPrincipal(),
        verifying("one workspace whose slug is refused", page({std::string(129, 'w')}))
            .fails(Kind::providerResultInvalid),
        running(bitbucketListWorkspaces, "two workspaces", page({"acme", "labs"}))
            .projects({{"count", "2"}, {"workspaces", "acme, labs"}}),
        running(bitbucketListWorkspaces, "no workspaces", page({}))
            .projects({{"count", "0"}, {"workspaces", ""}}),
        running(bitbucketListWorkspaces, "a refused slug counts but is not listed",
                page({std::string(129, 'w'), "acme"}))
            .projects({{"count", "2"}, {"workspaces", "acme"}}),
        verifying("no values", R"({"pagelen":10})").fails(Kind::providerResultInvalid),
        running(bitbucketListWorkspaces, "no values", R"({"pagelen":10})")
            .fails(Kind::providerResultInvalid),
        verifying("a row without a workspace", R"({"values":[{"type":"workspace_membership"}]})")
            .fails(Kind::providerResultInvalid),
        running(bitbucketListWorkspaces, "a workspace that is no object",
                R"({"values":[{"workspace":"acme"}]})")
            .fails(Kind::providerResultInvalid),
        verifying("the token in the reply", page({kToken})).fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::bitbucketListWorkspaces})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(BitbucketAdapter::manifest(), secret(kToken)).checkAll(cases);
}

}  // namespace bitbucket_tests
}  // namespace quorvane
