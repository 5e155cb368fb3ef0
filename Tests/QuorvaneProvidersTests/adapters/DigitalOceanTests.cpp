#include "QuorvaneProviders/adapters/DigitalOcean.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace digital_ocean_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kToken = "dop_v1_canary0123456789abcdef0123456789abcdef0123456789abcdef01";

std::string account(const std::string& members) {
    return R"({"account":{"droplet_limit":25,"email":"ops@example.com","email_verified":true,)"
           R"("status":"active","status_message":"fine",)" +
           members + "}}";
}

// `count` projects in the Production environment and the stated total.
std::string projects(int count, const std::string& meta) {
    std::string rows;
    for (int n = 0; n < count; ++n) {
        const std::string k = std::to_string(n);
        rows += (n ? "," : "") + std::string(R"({"id":"4e1bfbc3-dc3e-41f2-a18f-1b4d7ba71)") +
                std::string(3 - k.size(), '0') + k + R"(","name":"Project )" + k +
                R"(","purpose":"Web Application","environment":"Production"})";
    }
    return R"({"projects":[)" + rows + R"(],"links":{})" + meta + "}";
}

TEST(DigitalOceanAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    std::vector<AdapterCase> cases = {
        verifying("the account",
                  account(R"("uuid":"b6fr89dbf6d9156cace5f3c78dc9851d957381ef","name":"Sammy")"))
            .gives("b6fr89dbf6d9156cace5f3c78dc9851d957381ef", "Sammy")
            .attesting({}),
        verifying("no uuid", account(R"("name":"Sammy")")).fails(Kind::providerResultInvalid),
        verifying("no account object", R"({"uuid":"b6f"})").fails(Kind::providerResultInvalid),
        verifying("a name outside the display rule",
                  account(R"("uuid":"b6f","name":"Sammy <ops>")"))
            .gives("b6f", std::nullopt),
        running(digitalOceanListProjects, "a total above the page",
                projects(20, R"(,"meta":{"total":140})"))
            .projects([] {
                ValueFree::Projection expected = {{"count", "140"}};
                std::string ids, names, environments;
                for (int n = 0; n < 20; ++n) {
                    const std::string k = std::to_string(n);
                    const std::string sep = n ? ", " : "";
                    ids += sep + "4e1bfbc3-dc3e-41f2-a18f-1b4d7ba71" +
                           std::string(3 - k.size(), '0') + k;
                    names += sep + "Project " + k;
                    environments += sep + "Production";
                }
                expected["projects"] = ids;
                expected["names"] = names;
                expected["environments"] = environments;
                return expected;
            }()),
        running(
            digitalOceanListProjects, "environments outside the documented three",
            R"({"projects":[{"id":"a","name":"A","environment":"production"},{"id":"b","name":"B"},)"
            R"({"id":"c","name":"C","environment":"Staging"}],"meta":{"total":3}})")
            .projects({{"count", "3"},
                       {"projects", "a, b, c"},
                       {"names", "A, B, C"},
                       {"environments", "unknown, unknown, Staging"}}),
        running(digitalOceanListProjects, "no meta", projects(2, ""))
            .fails(Kind::providerResultInvalid),
        running(digitalOceanListProjects, "a total below the page",
                projects(2, R"(,"meta":{"total":1})"))
            .fails(Kind::providerResultInvalid),
        running(digitalOceanListProjects, "a boolean total",
                projects(1, R"(,"meta":{"total":true})"))
            .fails(Kind::providerResultInvalid),
        running(digitalOceanListProjects, "an empty account", projects(0, R"(,"meta":{"total":0})"))
            .projects({{"count", "0"}, {"projects", ""}, {"names", ""}, {"environments", ""}}),
        running(digitalOceanListProjects, "the token in the reply",
                projects(1, R"(,"meta":{"total":1},"note":")" + kToken + "\""))
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c :
         standardStatusCases({std::nullopt, Operation::digitalOceanListProjects})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(DigitalOceanAdapter::manifest(), secret(kToken)).checkAll(cases);
}

}  // namespace digital_ocean_tests
}  // namespace quorvane
