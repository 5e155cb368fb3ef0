/*
 * Runs a table of canned reply bodies against the xAI adapter manifest and checks the outcome
 * stated for each one. Verifying cases expect a team and an optional name, model-list cases expect
 * a count and a joined list, and the rest expect a refusal. One key constant serves both as the
 * runner's secret and as the text planted in replies that must be refused.
 */
#include "QuorvaneProviders/adapters/XAI.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace xai_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

// The last four characters match the masked form in apiKey, so an ordinary record shows only the
// tail while the planted cases carry the whole text.
const std::string kKey = "xai-canary0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";

// The fixed part ends without a comma, so a non-empty `members` must begin with one:
// `,"team_id":42` gives valid JSON, `"team_id":42` does not.
std::string apiKey(const std::string& members) {
    return R"({"redacted_api_key":"xai-****GHIJ","user_id":"u-1","api_key_id":"k-1",)"
           R"("acls":["api-key:model:*"],"api_key_blocked":false,"api_key_disabled":false,)"
           R"("team_blocked":false)" +
           members + "}";
}

TEST(XAIAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    std::vector<AdapterCase> cases = {
        // The model list has a route of its own, so a verification attests nothing.
        verifying("the key's record", apiKey(R"(,"team_id":"team-5f2","name":"Laptop key")"))
            .sending({"/v1/api-key"})
            .gives("team-5f2", "Laptop key")
            .attesting({}),
        verifying("a name outside the display rule",
                  apiKey(R"(,"team_id":"team-5f2","name":"key \ud83d\ude80")"))
            .gives("team-5f2", std::nullopt),
        verifying("no name", apiKey(R"(,"team_id":"team-5f2")")).gives("team-5f2", std::nullopt),
        verifying("no team", apiKey(R"(,"name":"Laptop key")")).fails(Kind::providerResultInvalid),
        verifying("a numeric team", apiKey(R"(,"team_id":42)")).fails(Kind::providerResultInvalid),
        verifying("an array", R"([{"team_id":"team-5f2"}])").fails(Kind::providerResultInvalid),
        verifying("the key under an undocumented member",
                  apiKey(R"(,"team_id":"team-5f2","full_key":")" + kKey + R"(")"))
            .fails(Kind::providerResultInvalid),
        running(xaiListModels, "models with pricing beside them",
                R"({"object":"list","data":[{"id":"grok-4","object":"model","owned_by":"xai",)"
                R"("prompt_text_token_price":20000},{"id":"grok-3-mini","aliases":["mini"]}]})")
            .sending({"/v1/models"})
            .projects({{"count", "2"}, {"models", "grok-4, grok-3-mini"}}),
        running(xaiListModels, "no models", R"({"object":"list","data":[]})")
            .projects({{"count", "0"}, {"models", ""}}),
        running(xaiListModels, "no data member", R"({"object":"list"})")
            .fails(Kind::providerResultInvalid),
        running(xaiListModels, "the key under an undocumented member",
                R"({"data":[{"id":"grok-4"}],"note":")" + kKey + R"("})")
            .fails(Kind::providerResultInvalid),
    };
    // The two targets are verification, given as nullopt, and the model list. Their cases must
    // join the table before the single checkAll call below.
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::xaiListModels})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(XAIAdapter::manifest(), secret(kKey)).checkAll(cases);
}

}  // namespace xai_tests
}  // namespace quorvane
