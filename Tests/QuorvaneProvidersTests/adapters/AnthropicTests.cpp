#include "QuorvaneProviders/adapters/Anthropic.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace anthropic_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kKey = "sk-ant-api03-canary0123456789abcdefghijklmnopqrstuvwxyz";
const std::string kOrganization = "c3a1f0e2-5b7d-4e0a-9f61-2d4c8b9a7e10";

std::string models(const std::string& rows, const std::string& more) {
    return R"({"data":[)" + rows + R"(],"has_more":)" + more +
           R"(,"first_id":"claude-opus-4","last_id":"claude-haiku-4"})";
}

TEST(AnthropicAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    const std::string two =
        models(R"({"type":"model","id":"claude-opus-4","display_name":"Claude Opus 4"},)"
               R"({"type":"model","id":"claude-haiku-4","display_name":"Claude Haiku 4"})",
               "false");
    std::vector<AdapterCase> cases = {
        // The organisation comes from the reply header; the body is not read for it.
        verifying("the organisation header", two)
            .withHeader(kOrganization)
            .gives(kOrganization, kOrganization)
            .attesting({anthropicListModels}),
        verifying("no organisation header", two)
            .givesNoPrincipal()
            .attesting({anthropicListModels}),
        verifying("a header of 129 bytes", two)
            .withHeader(std::string(129, 'a'))
            .givesNoPrincipal(),
        verifying("a header holding a space", two).withHeader("org 1").givesNoPrincipal(),
        verifying("a header holding the key", two).withHeader("org-" + kKey).givesNoPrincipal(),
        verifying("a reply that is no model list", R"({"type":"error","error":{"type":"x"}})")
            .withHeader(kOrganization)
            .gives(kOrganization, kOrganization)
            .attesting({}),
        running(anthropicListModels, "two models", two)
            .projects({{"count", "2"},
                       {"models", "claude-opus-4, claude-haiku-4"},
                       {"has_more", "false"}}),
        running(anthropicListModels, "more pages", models(R"({"id":"claude-opus-4"})", "true"))
            .projects({{"count", "1"}, {"models", "claude-opus-4"}, {"has_more", "true"}}),
        running(anthropicListModels, "has_more as a text is unknown",
                models(R"({"id":"claude-opus-4"})", R"("true")"))
            .projects({{"count", "1"}, {"models", "claude-opus-4"}, {"has_more", "unknown"}}),
        running(anthropicListModels, "no has_more", R"({"data":[]})")
            .projects({{"count", "0"}, {"models", ""}, {"has_more", "unknown"}}),
        running(anthropicListModels, "an array", R"([{"id":"claude-opus-4"}])")
            .fails(Kind::providerResultInvalid),
        running(anthropicListModels, "the key under an undocumented member",
                models(R"({"id":"claude-opus-4","trace":")" + kKey + R"("})", "false"))
            .fails(Kind::providerResultInvalid),
        // An unscoped key: the workspace message, not a generic refusal.
        verifying("a key not scoped to a workspace", R"({"type":"error"})")
            .answered(400)
            .failsWith(Kind::invalidInput,
                       "Anthropic needs a key scoped to one workspace. Create the key with a "
                       "workspace selected, then paste it again."),
        running(anthropicListModels, "a key not scoped to a workspace", R"({"type":"error"})")
            .answered(400)
            .fails(Kind::invalidInput),
    };
    // Every status but the overridden 400 follows the standard table.
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::anthropicListModels})) {
        if (c.status != 400) {
            cases.push_back(std::move(c));
        }
    }
    AdapterFixtureRunner(AnthropicAdapter::manifest(), secret(kKey)).checkAll(cases);
}

}  // namespace anthropic_tests
}  // namespace quorvane
