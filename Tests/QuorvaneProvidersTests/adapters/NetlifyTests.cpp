#include "QuorvaneProviders/adapters/Netlify.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace netlify_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kToken = "nfp_canary0123456789abcdefghijklmnopqrstuvwxyz01";

TEST(NetlifyAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    std::vector<AdapterCase> cases = {
        verifying(
            "the user",
            R"({"id":"5c1f0a2b3d4e5f60718293a4","full_name":"Ada Lovelace","email":"a@x.io"})")
            .sending({"/api/v1/user"})
            .gives("5c1f0a2b3d4e5f60718293a4", "Ada Lovelace")
            .attesting({}),
        verifying("a name outside the display rule", R"({"id":"u1","full_name":"Ada <admin>"})")
            .gives("u1", std::nullopt),
        verifying("no id", R"({"full_name":"Ada","email":"a@x.io"})")
            .fails(Kind::providerResultInvalid),
        verifying("an array", R"([{"id":"u1"}])").fails(Kind::providerResultInvalid),
        running(
            netlifyListSites, "two sites",
            R"([{"id":"3970e0fe-8564-4903-9a55-c5f8de49fb8b","name":"docs","url":"https://docs.example.com"},)"
            R"({"id":"a1b2","name":"shop"}])")
            .sending({"/api/v1/sites"})
            .projects({{"count", "2"},
                       {"sites", "3970e0fe-8564-4903-9a55-c5f8de49fb8b, a1b2"},
                       {"names", "docs, shop"}}),
        running(netlifyListSites, "a site without a name", R"([{"id":"a1b2"}])")
            .projects({{"count", "1"}, {"sites", "a1b2"}, {"names", "—"}}),
        running(netlifyListSites, "no sites", "[]")
            .projects({{"count", "0"}, {"sites", ""}, {"names", ""}}),
        running(netlifyListSites, "a list wrapped in an object", R"({"sites":[{"id":"a1b2"}]})")
            .fails(Kind::providerResultInvalid),
        running(netlifyListSites, "the token under an undocumented member",
                R"([{"id":"a1b2","name":"shop","build_settings":{"hook":")" + kToken + R"("}}])")
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::netlifyListSites})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(NetlifyAdapter::manifest(), secret(kToken)).checkAll(cases);
}

}  // namespace netlify_tests
}  // namespace quorvane
