#include "QuorvaneProviders/adapters/Mistral.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace mistral_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kKey = "mistral-canary-0123456789abcdefghijKLMN";

// `count` base models; the model at `fineTuneAt` (when in range) names its training job.
std::string models(int count, int fineTuneAt = -1) {
    std::string rows;
    for (int n = 0; n < count; ++n) {
        rows += (n ? "," : "") + std::string(R"({"id":"model-)") + std::to_string(n) +
                R"(","object":"model","owned_by":"mistralai")" +
                (n == fineTuneAt ? R"(,"job":"ftjob-77","root":"open-mistral-7b")" : "") + "}";
    }
    return R"({"object":"list","data":[)" + rows + "]}";
}

std::string ids(int count) {
    std::string joined;
    for (int n = 0; n < count; ++n) {
        joined += (n ? ", " : "") + std::string("model-") + std::to_string(n);
    }
    return joined;
}

TEST(MistralAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    std::vector<AdapterCase> cases = {
        verifying("a model list", models(2)).givesNoPrincipal().attesting({mistralListModels}),
        verifying("an empty model list", models(0))
            .givesNoPrincipal()
            .attesting({mistralListModels}),
        verifying("an array", R"([{"id":"model-0"}])").fails(Kind::providerResultInvalid),
        verifying("no data member", R"({"object":"list","models":[]})")
            .fails(Kind::providerResultInvalid),
        verifying("data that holds no objects", R"({"object":"list","data":["model-0"]})")
            .fails(Kind::providerResultInvalid),
        running(mistralListModels, "base models only", models(3))
            .projects({{"count", "3"}, {"models", ids(3)}, {"fine_tuned", "false"}}),
        running(mistralListModels, "a fine-tune among them", models(3, 1))
            .projects({{"count", "3"}, {"models", ids(3)}, {"fine_tuned", "true"}}),
        running(mistralListModels, "a fine-tune after the 25th row still counts", models(40, 33))
            .projects({{"count", "40"}, {"models", ids(25)}, {"fine_tuned", "true"}}),
        running(mistralListModels, "a job that is no text is no fine-tune",
                R"({"data":[{"id":"model-0","job":null},{"id":"model-1","job":12}]})")
            .projects({{"count", "2"}, {"models", "model-0, model-1"}, {"fine_tuned", "false"}}),
        running(mistralListModels, "no models", models(0))
            .projects({{"count", "0"}, {"models", ""}, {"fine_tuned", "false"}}),
        running(mistralListModels, "no acceptable id", R"({"data":[{"id":"a b"},{"id":5}]})")
            .fails(Kind::providerResultInvalid),
        running(mistralListModels, "the key under an undocumented member",
                R"({"data":[{"id":"model-0","owner_note":")" + kKey + R"("}]})")
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::mistralListModels})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(MistralAdapter::manifest(), secret(kKey)).checkAll(cases);
}

}  // namespace mistral_tests
}  // namespace quorvane
