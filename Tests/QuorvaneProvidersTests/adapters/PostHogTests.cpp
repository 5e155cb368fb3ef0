#include "QuorvaneProviders/adapters/PostHog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace post_hog_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kKey = "phx_canary0123456789abcdefghijklmnopqrstuvwxyzABCD";
const std::string kPath = "/api/organizations/";

// `rows` organizations under PostHog's paging envelope, with the stated count.
std::string organizations(int rows, const std::string& count) {
    std::string list;
    for (int n = 0; n < rows; ++n) {
        const std::string k = std::to_string(n);
        list += (n ? "," : "") + std::string(R"({"id":"0188a0b2-0000-0000-0000-00000000000)") + k +
                R"(","name":"Org )" + k + R"(","slug":"org-)" + k +
                R"(","customer_id":"cus_1","teams":[{"id":1}]})";
    }
    return R"({"count":)" + count + R"(,"next":null,"previous":null,"results":[)" + list + "]}";
}

TEST(PostHogAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    const std::string first = "0188a0b2-0000-0000-0000-000000000000";
    std::vector<AdapterCase> cases = {
        verifying("one organization, no region", organizations(1, "1"))
            .sendingTo({"https://us.posthog.com" + kPath})
            .gives(first, "org-0")
            .attesting({posthogListOrganizations}),
        verifying("one organization in Cloud EU", organizations(1, "1"))
            .inRegion("eu")
            .sendingTo({"https://eu.posthog.com" + kPath})
            .gives(first, "org-0"),
        verifying("Cloud US by name", organizations(1, "1"))
            .inRegion("us")
            .sendingTo({"https://us.posthog.com" + kPath})
            .gives(first, "org-0"),
        verifying("an undocumented region", organizations(1, "1"))
            .inRegion("apac")
            .sending({})
            .failsWith(Kind::invalidInput, "That region is not documented for this provider."),
        verifying("two organizations", organizations(2, "2")).givesNoPrincipal(),
        // The identity rule does not read the count.
        verifying("a count below the page", organizations(1, "0")).gives(first, "org-0"),
        verifying("no results", R"({"count":0})").fails(Kind::providerResultInvalid),
        running(posthogListOrganizations, "PostHog's own total", organizations(5, "100"))
            .inRegion("eu")
            .sendingTo({"https://eu.posthog.com" + kPath})
            .projects(
                {{"count", "100"},
                 {"organizations",
                  "0188a0b2-0000-0000-0000-000000000000, 0188a0b2-0000-0000-0000-000000000001, "
                  "0188a0b2-0000-0000-0000-000000000002, 0188a0b2-0000-0000-0000-000000000003, "
                  "0188a0b2-0000-0000-0000-000000000004"},
                 {"names", "Org 0, Org 1, Org 2, Org 3, Org 4"}}),
        running(posthogListOrganizations, "no organizations", organizations(0, "0"))
            .projects({{"count", "0"}, {"organizations", ""}, {"names", ""}}),
        running(posthogListOrganizations, "a count below the page", organizations(5, "3"))
            .fails(Kind::providerResultInvalid),
        running(posthogListOrganizations, "a boolean count", organizations(1, "true"))
            .fails(Kind::providerResultInvalid),
        running(posthogListOrganizations, "a negative count", organizations(0, "-1"))
            .fails(Kind::providerResultInvalid),
        running(posthogListOrganizations, "no count", R"({"results":[]})")
            .fails(Kind::providerResultInvalid),
        running(posthogListOrganizations, "an undocumented region", organizations(1, "1"))
            .inRegion("apac")
            .fails(Kind::invalidInput),
        running(posthogListOrganizations, "the key under an undocumented member",
                R"({"count":1,"results":[{"id":"o1","name":"Org","personal_api_key_hint":")" +
                    kKey + R"("}]})")
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c :
         standardStatusCases({std::nullopt, Operation::posthogListOrganizations})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(PostHogAdapter::manifest(), secret(kKey)).checkAll(cases);
}

}  // namespace post_hog_tests
}  // namespace quorvane
