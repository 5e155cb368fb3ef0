#include "QuorvaneProviders/adapters/Neon.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace neon_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kKey = "napi_canary0123456789abcdefghijklmnopqrstuvwxyz0123";

std::string projects(const std::string& tail) {
    return R"({"projects":[{"id":"spring-sky-123","name":"Shop","store_passwords":true},)"
           R"({"id":"calm-lake-456","name":"Blog","store_passwords":false}])" +
           tail + "}";
}

TEST(NeonAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    const ValueFree::Projection two = {
        {"count", "2"}, {"projects", "spring-sky-123, calm-lake-456"}, {"names", "Shop, Blog"}};
    const auto withMore = [&](const char* hasMore) {
        ValueFree::Projection made = two;
        made["has_more"] = hasMore;
        return made;
    };
    std::vector<AdapterCase> cases = {
        verifying("the account", R"({"id":"0f1e2d3c-user","email":"ops@example.com","login":"ops",)"
                                 R"("billing_account":{"payment_source":{"type":"card"}}})")
            .sending({"/api/v2/users/me"})
            .gives("0f1e2d3c-user", "ops")
            .attesting({}),
        verifying("no login", R"({"id":"0f1e2d3c-user"})").gives("0f1e2d3c-user", std::nullopt),
        verifying("no id", R"({"login":"ops"})").fails(Kind::providerResultInvalid),
        verifying("an id with a space", R"({"id":"0f1e 2d3c","login":"ops"})")
            .fails(Kind::providerResultInvalid),
        running(neonListProjects, "a page with a pagination object",
                projects(R"(,"pagination":{"cursor":"calm-lake-456"})"))
            .sending({"/api/v2/projects"})
            .projects(withMore("true")),
        running(neonListProjects, "an empty pagination object", projects(R"(,"pagination":{})"))
            .projects(withMore("true")),
        running(neonListProjects, "no pagination", projects("")).projects(withMore("false")),
        running(neonListProjects, "a null pagination", projects(R"(,"pagination":null)"))
            .projects(withMore("false")),
        running(neonListProjects, "no projects", R"({"projects":[]})")
            .projects({{"count", "0"}, {"projects", ""}, {"names", ""}, {"has_more", "false"}}),
        running(neonListProjects, "no projects member", R"({"data":[]})")
            .fails(Kind::providerResultInvalid),
        verifying("the key under an undocumented key",
                  R"({"id":"0f1e2d3c-user","login":"ops","last_key":")" + kKey + R"("})")
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::neonListProjects})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(NeonAdapter::manifest(), secret(kKey)).checkAll(cases);
}

}  // namespace neon_tests
}  // namespace quorvane
