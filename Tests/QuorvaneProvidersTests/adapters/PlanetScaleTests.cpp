#include "QuorvaneProviders/adapters/PlanetScale.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace planet_scale_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

// The owner pastes the token id and the token joined by a colon.
const std::string kTokenID = "w4mp1kz9x2ab";
const std::string kToken = "pscale_tkn_canary0123456789abcdefghijklmnopqrstuv";
const std::string kJoined = kTokenID + ":" + kToken;

std::string page(const std::string& rows) {
    return R"({"type":"list","current_page":1,"next_page":null,"prev_page":null,)"
           R"("next_page_url":null,"prev_page_url":null,"data":[)" +
           rows + "]}";
}

std::string organization(const std::string& id, const std::string& name) {
    return R"({"id":")" + id + R"(","name":")" + name +
           R"(","billing_email":"billing@example.com","plan":"scaler_pro","database_count":3,)"
           R"("features":{"insights":true}})";
}

TEST(PlanetScaleAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    const std::string one = page(organization("org-acme-1", "acme"));
    const std::string two =
        page(organization("org-acme-1", "acme") + "," + organization("org-beta-2", "beta"));
    std::vector<AdapterCase> cases = {
        verifying("one organization", one)
            .sending({"/v1/organizations"})
            .gives("org-acme-1", "acme")
            .attesting({planetScaleListOrganizations}),
        verifying("two organizations", two)
            .givesNoPrincipal()
            .attesting({planetScaleListOrganizations}),
        verifying("no organization", page("")).givesNoPrincipal(),
        verifying("one organization whose id is refused", page(organization("org acme", "acme")))
            .fails(Kind::providerResultInvalid),
        verifying("no data", R"({"type":"list"})").fails(Kind::providerResultInvalid),
        running(planetScaleListOrganizations, "the page's organizations", two)
            .projects({{"count", "2"},
                       {"organizations", "org-acme-1, org-beta-2"},
                       {"names", "acme, beta"}}),
        running(planetScaleListOrganizations, "no organizations", page(""))
            .projects({{"count", "0"}, {"organizations", ""}, {"names", ""}}),
        // The token travels joined to its id, and either form in a reply refuses it.
        verifying("the joined value under an undocumented key",
                  page(R"({"id":"org-acme-1","name":"acme","note":")" + kJoined + R"("})"))
            .fails(Kind::providerResultInvalid),
        running(planetScaleListOrganizations, "the token half under an undocumented key",
                page(R"({"id":"org-acme-1","name":"acme","note":")" + kToken + R"("})"))
            .fails(Kind::providerResultInvalid),
        // The id half is no secret: PlanetScale shows it on the token's page.
        running(planetScaleListOrganizations, "the token id alone",
                page(organization("org-acme-1", kTokenID)))
            .projects({{"count", "1"}, {"organizations", "org-acme-1"}, {"names", kTokenID}}),
    };
    for (AdapterCase& c :
         standardStatusCases({std::nullopt, Operation::planetScaleListOrganizations})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(PlanetScaleAdapter::manifest(), secret(kJoined)).checkAll(cases);
}

}  // namespace planet_scale_tests
}  // namespace quorvane
