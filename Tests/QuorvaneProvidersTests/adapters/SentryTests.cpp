#include "QuorvaneProviders/adapters/Sentry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace sentry_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kToken = "sntrys_canary0123456789abcdefghijklmnopqrstuvwxyz0123";

std::string organization(int n, const std::string& extra = "") {
    return R"({"id":")" + std::to_string(100 + n) + R"(","slug":"org-)" + std::to_string(n) +
           R"(","name":"Org )" + std::to_string(n) + R"(","status":{"id":"active"})" + extra + "}";
}

TEST(SentryAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    std::string thirty;
    std::string ids;
    std::string slugs;
    for (int n = 0; n < 30; ++n) {
        thirty += (n ? "," : "") + organization(n, n == 27 ? R"(,"require2FA":true)" : "");
        if (n < 25) {
            ids += (n ? ", " : "") + std::to_string(100 + n);
            slugs += (n ? ", " : "") + std::string("org-") + std::to_string(n);
        }
    }
    std::vector<AdapterCase> cases = {
        verifying("one organization", "[" + organization(0) + "]")
            .sending({"/api/0/organizations/"})
            .gives("100", "org-0")
            .attesting({sentryListOrganizations}),
        verifying("two organizations", "[" + organization(0) + "," + organization(1) + "]")
            .givesNoPrincipal()
            .attesting({sentryListOrganizations}),
        verifying("no organization", "[]").givesNoPrincipal(),
        verifying("one organization whose slug holds a space", R"([{"id":"100","slug":"org 0"}])")
            .gives("100", std::nullopt),
        verifying("an object", R"({"organizations":[]})").fails(Kind::providerResultInvalid),
        // Sentry documents one host, so a connection naming any region is refused unsent.
        verifying("a region", "[" + organization(0) + "]")
            .inRegion("us")
            .sending({})
            .failsWith(Kind::invalidInput, "That region is not documented for this provider."),
        running(sentryListOrganizations, "two organizations, no two-factor flag",
                "[" + organization(0) + "," + organization(1) + "]")
            .projects({{"count", "2"},
                       {"organizations", "100, 101"},
                       {"slugs", "org-0, org-1"},
                       {"two_factor_required", "unknown"}}),
        // The first boolean flag answers, even past the listed rows.
        running(sentryListOrganizations, "the flag first stated on the 28th row",
                "[" + thirty + "]")
            .projects({{"count", "30"},
                       {"organizations", ids},
                       {"slugs", slugs},
                       {"two_factor_required", "true"}}),
        running(sentryListOrganizations, "a flag that is no boolean is passed over",
                "[" + organization(0, R"(,"require2FA":"yes")") + "," +
                    organization(1, R"(,"require2FA":false)") + "]")
            .projects({{"count", "2"},
                       {"organizations", "100, 101"},
                       {"slugs", "org-0, org-1"},
                       {"two_factor_required", "false"}}),
        running(sentryListOrganizations, "a slug outside the display rule",
                R"([{"id":"100","slug":"org<0>"}])")
            .projects({{"count", "1"},
                       {"organizations", "100"},
                       {"slugs", "—"},
                       {"two_factor_required", "unknown"}}),
        running(sentryListOrganizations, "no organization", "[]")
            .projects({{"count", "0"},
                       {"organizations", ""},
                       {"slugs", ""},
                       {"two_factor_required", "unknown"}}),
        running(sentryListOrganizations, "the token under an undocumented member",
                "[" + organization(0, R"(,"links":{"auth":")" + kToken + R"("})") + "]")
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::sentryListOrganizations})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(SentryAdapter::manifest(), secret(kToken)).checkAll(cases);
}

}  // namespace sentry_tests
}  // namespace quorvane
