#include "QuorvaneProviders/adapters/GoogleGemini.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace google_gemini_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kKey = "AIzaSyCanary0123456789abcdefghijklmnopq";

// `count` models named models/gemini-N, then the page token member when one is given.
std::string models(int count, const std::string& tail = "") {
    std::string rows;
    for (int n = 0; n < count; ++n) {
        rows += (n ? "," : "") + std::string(R"({"name":"models/gemini-)") + std::to_string(n) +
                R"(","displayName":"Gemini","inputTokenLimit":1048576})";
    }
    return R"({"models":[)" + rows + "]" + tail + "}";
}

std::string names(int from, int to) {
    std::string joined;
    for (int n = from; n < to; ++n) {
        joined += (n > from ? ", " : "") + std::string("models/gemini-") + std::to_string(n);
    }
    return joined;
}

TEST(GoogleGeminiAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    std::vector<AdapterCase> cases = {
        // The identity rule reads nothing; the list is attested once its projection holds.
        verifying("a model page", models(2)).givesNoPrincipal().attesting({geminiListModels}),
        verifying("a reply that is no model list", R"({"models":{"name":"models/gemini-0"}})")
            .givesNoPrincipal()
            .attesting({}),
        running(geminiListModels, "a last page", models(3))
            .projects({{"count", "3"}, {"models", names(0, 3)}, {"has_more", "false"}}),
        running(geminiListModels, "a page token", models(2, R"(,"nextPageToken":"Cg0xMjM")"))
            .projects({{"count", "2"}, {"models", names(0, 2)}, {"has_more", "true"}}),
        running(geminiListModels, "an empty page token still means more",
                models(1, R"(,"nextPageToken":"")"))
            .projects({{"count", "1"}, {"models", names(0, 1)}, {"has_more", "true"}}),
        running(geminiListModels, "a numeric page token is none",
                models(1, R"(,"nextPageToken":7)"))
            .projects({{"count", "1"}, {"models", names(0, 1)}, {"has_more", "false"}}),
        running(geminiListModels, "forty models list the first 25", models(40))
            .projects({{"count", "40"}, {"models", names(0, 25)}, {"has_more", "false"}}),
        running(geminiListModels, "no models", models(0))
            .projects({{"count", "0"}, {"models", ""}, {"has_more", "false"}}),
        running(geminiListModels, "names outside the identifier rule are skipped",
                R"({"models":[{"name":7},{"name":"models/a b"},{"name":")" + std::string(129, 'm') +
                    R"("},{"name":"models/ok"}]})")
            .projects({{"count", "4"}, {"models", "models/ok"}, {"has_more", "false"}}),
        running(geminiListModels, "no acceptable name at all",
                R"({"models":[{"displayName":"x"}]})")
            .fails(Kind::providerResultInvalid),
        running(geminiListModels, "an array", R"([{"name":"models/a"}])")
            .fails(Kind::providerResultInvalid),
        running(geminiListModels, "no models member", R"({"tunedModels":[]})")
            .fails(Kind::providerResultInvalid),
        running(geminiListModels, "the key under an undocumented member",
                models(1, R"(,"debug":{"requestKey":")" + kKey + R"("})"))
            .fails(Kind::providerResultInvalid),
        verifying("the key under an undocumented member",
                  models(1, R"(,"echo":")" + kKey.substr(4) + R"(")"))
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::geminiListModels})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(GoogleGeminiAdapter::manifest(), secret(kKey)).checkAll(cases);
}

}  // namespace google_gemini_tests
}  // namespace quorvane
