#include "QuorvaneProviders/adapters/DeepSeek.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace deep_seek_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kKey = "sk-canary0123456789abcdef0123456789ab";

TEST(DeepSeekAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    const std::string two =
        R"({"object":"list","data":[{"id":"deepseek-chat","object":"model","owned_by":"deepseek"},)"
        R"({"id":"deepseek-reasoner","object":"model","owned_by":"deepseek"}]})";
    std::string thirty;
    std::string first25;
    for (int n = 0; n < 30; ++n) {
        const std::string id = "ds-" + std::to_string(n);
        thirty += std::string(n ? "," : "") + R"({"id":")" + id + R"("})";
        if (n < 25) {
            first25 += (n ? ", " : "") + id;
        }
    }
    std::vector<AdapterCase> cases = {
        verifying("the model list", two).givesNoPrincipal().attesting({deepSeekListModels}),
        verifying("an array", R"([{"id":"deepseek-chat"}])").fails(Kind::providerResultInvalid),
        verifying("no data member", R"({"object":"list"})").fails(Kind::providerResultInvalid),
        running(deepSeekListModels, "two models", two)
            .projects({{"count", "2"}, {"models", "deepseek-chat, deepseek-reasoner"}}),
        running(deepSeekListModels, "thirty models", R"({"data":[)" + thirty + "]}")
            .projects({{"count", "30"}, {"models", first25}}),
        running(deepSeekListModels, "no models", R"({"object":"list","data":[]})")
            .projects({{"count", "0"}, {"models", ""}}),
        running(deepSeekListModels, "an id holding the key refuses the reply",
                R"({"data":[{"id":"m-)" + kKey + R"("},{"id":"deepseek-chat"}]})")
            .fails(Kind::providerResultInvalid),
        running(deepSeekListModels, "the key under an undocumented member",
                R"({"object":"list","data":[],"balance_hint":")" + kKey + R"("})")
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::deepSeekListModels})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(DeepSeekAdapter::manifest(), secret(kKey)).checkAll(cases);
}

}  // namespace deep_seek_tests
}  // namespace quorvane
