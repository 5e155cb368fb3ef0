#include "QuorvaneProviders/adapters/Cohere.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace cohere_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kKey = "co-canary-0123456789abcdefghijklmnopqrstuv";

std::string models(const std::string& rows, const std::string& tail = "") {
    return R"({"models":[)" + rows + "]" + tail + "}";
}

TEST(CohereAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    const std::string usual =
        models(R"({"name":"command-a-03-2025","finetuned":false,"is_deprecated":false,)"
               R"("endpoints":["chat"],"tokenizer_url":"https://storage.example.com/tok.json"},)"
               R"({"name":"my-tune","finetuned":true,"is_deprecated":true},)"
               R"({"name":"embed-v4.0","finetuned":"true"})",
               R"(,"next_page_token":"page-2")");
    std::vector<AdapterCase> cases = {
        verifying("a model page", usual).givesNoPrincipal().attesting({cohereListModels}),
        verifying("an array", R"([{"name":"command"}])").fails(Kind::providerResultInvalid),
        verifying("a data envelope instead of models", R"({"data":[{"name":"command"}]})")
            .fails(Kind::providerResultInvalid),
        // A flag that is not a JSON boolean, or is missing, is unknown.
        running(cohereListModels, "flags per listed model", usual)
            .projects({{"count", "3"},
                       {"models", "command-a-03-2025, my-tune, embed-v4.0"},
                       {"fine_tuned", "false, true, unknown"},
                       {"deprecated", "false, true, unknown"},
                       {"has_more", "true"}}),
        running(cohereListModels, "no models, an empty page token",
                models("", R"(,"next_page_token":"")"))
            .projects({{"count", "0"},
                       {"models", ""},
                       {"fine_tuned", ""},
                       {"deprecated", ""},
                       {"has_more", "true"}}),
        running(cohereListModels, "no models, no page token", models(""))
            .projects({{"count", "0"},
                       {"models", ""},
                       {"fine_tuned", ""},
                       {"deprecated", ""},
                       {"has_more", "false"}}),
        running(cohereListModels, "a null page token",
                models(R"({"name":"command"})", R"(,"next_page_token":null)"))
            .projects({{"count", "1"},
                       {"models", "command"},
                       {"fine_tuned", "unknown"},
                       {"deprecated", "unknown"},
                       {"has_more", "false"}}),
        running(cohereListModels, "a model without a name is skipped with its flags",
                models(R"({"id":"x","finetuned":true},{"name":"command","finetuned":false})"))
            .projects({{"count", "2"},
                       {"models", "command"},
                       {"fine_tuned", "false"},
                       {"deprecated", "unknown"},
                       {"has_more", "false"}}),
        running(cohereListModels, "the key under an undocumented member",
                models(R"({"name":"command","owner":")" + kKey + R"("})"))
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::cohereListModels})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(CohereAdapter::manifest(), secret(kKey)).checkAll(cases);
}

}  // namespace cohere_tests
}  // namespace quorvane
