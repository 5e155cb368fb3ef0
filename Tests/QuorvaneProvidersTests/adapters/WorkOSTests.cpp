/*
 * Checks the WorkOS adapter against canned organization lists, using one table for both
 * verification and listing. Each entry pairs a reply body with expected fields, an expected error
 * kind or the expectation of no principal. Shared status cases join the table before a single
 * runner, holding the manifest and the test key, checks it all.
 */
#include "QuorvaneProviders/adapters/WorkOS.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace work_os_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

// Must equal the key planted in the metadata case, which expects a refusal because the reply
// contains the runner's own secret.
const std::string kKey = "sk_test_canary0123456789abcdefghijklmnopqrstuvwxyzAB";

std::string organizations(int count) {
    std::string rows;
    for (int n = 0; n < count; ++n) {
        const std::string k = std::to_string(n);
        // The last two raw literals have no + between them; the compiler joins them into one, so
        // the comma ending the first separates the JSON members.
        rows += (n ? "," : "") + std::string(R"({"object":"organization","id":"org_)") + k +
                R"(","name":"Customer )" + k +
                R"(","domains":[],"metadata":{"tier":"gold"},)"
                R"("stripe_customer_id":"cus_1"})";
    }
    // The list wrapper is added even for a count of 0, which gives an empty data array.
    return R"({"object":"list","data":[)" + rows +
           R"(],"list_metadata":{"before":null,"after":null}})";
}

std::string joined(const std::string& prefix, int count) {
    std::string text;
    for (int n = 0; n < count; ++n) {
        text += (n ? ", " : "") + prefix + std::to_string(n);
    }
    return text;
}

TEST(WorkOSAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    // With thirty organizations the count stays 30 while both lists stop after index 24. A missing
    // name still fills its place in names, with the UTF-8 bytes of a dash.
    std::vector<AdapterCase> cases = {
        // A lone customer organization is never the account's principal.
        verifying("one organization", organizations(1))
            .givesNoPrincipal()
            .attesting({workosListOrganizations}),
        verifying("no data", R"({"object":"list"})").fails(Kind::providerResultInvalid),
        running(workosListOrganizations, "data that is no list", R"({"data":{}})")
            .fails(Kind::providerResultInvalid),
        running(workosListOrganizations, "thirty organizations", organizations(30))
            .projects({{"count", "30"},
                       {"organizations", joined("org_", 25)},
                       {"names", joined("Customer ", 25)}}),
        running(workosListOrganizations, "an organization without a name",
                R"({"data":[{"id":"org_1"}]})")
            .projects({{"count", "1"}, {"organizations", "org_1"}, {"names", "\xE2\x80\x94"}}),
        running(workosListOrganizations, "the key in metadata",
                R"({"data":[{"id":"org_1","metadata":{"note":")" + kKey + R"("}}]})")
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::workosListOrganizations})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(WorkOSAdapter::manifest(), secret(kKey)).checkAll(cases);
}

}  // namespace work_os_tests
}  // namespace quorvane
