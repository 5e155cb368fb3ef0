#include "QuorvaneProviders/adapters/Clerk.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace clerk_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kKey = "sk_live_canary0123456789abcdefghijklmnopqrstuvwxyz";

std::string domains(int rows, const std::string& total) {
    std::string list;
    for (int n = 0; n < rows; ++n) {
        const std::string k = std::to_string(n);
        list += (n ? "," : "") + std::string(R"({"object":"domain","id":"dmn_)") + k +
                R"(","name":"d)" + k +
                R"(.example.com","frontend_api_url":"https://clerk.d.example.com"})";
    }
    return R"({"data":[)" + list + R"(],"total_count":)" + total + "}";
}

TEST(ClerkAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    std::vector<AdapterCase> cases = {
        verifying(
            "the instance",
            R"({"object":"instance","id":"ins_2abc","environment_type":"production","allowed_origins":[]})")
            .gives("ins_2abc", "ins_2abc")
            .attesting({}),
        verifying("an id of 129 bytes", R"({"id":")" + std::string(129, 'i') + "\"}")
            .fails(Kind::providerResultInvalid),
        verifying("an id with a space", R"({"id":"ins 2abc"})").fails(Kind::providerResultInvalid),
        verifying("no id", R"({"object":"instance"})").fails(Kind::providerResultInvalid),
        running(clerkListDomains, "three domains", domains(3, "3"))
            .projects({{"count", "3"},
                       {"domains", "dmn_0, dmn_1, dmn_2"},
                       {"names", "d0.example.com, d1.example.com, d2.example.com"}}),
        running(clerkListDomains, "a total below the page", domains(3, "2"))
            .fails(Kind::providerResultInvalid),
        running(clerkListDomains, "a boolean total", domains(1, "true"))
            .fails(Kind::providerResultInvalid),
        running(clerkListDomains, "no total", R"({"data":[]})").fails(Kind::providerResultInvalid),
        running(clerkListDomains, "no domains", domains(0, "0"))
            .projects({{"count", "0"}, {"domains", ""}, {"names", ""}}),
        running(clerkListDomains, "the key in the reply",
                R"({"data":[{"id":"dmn_0","name":")" + kKey + R"("}],"total_count":1})")
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::clerkListDomains})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(ClerkAdapter::manifest(), secret(kKey)).checkAll(cases);
}

}  // namespace clerk_tests
}  // namespace quorvane
