#include "QuorvaneProviders/adapters/Segment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace segment_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kToken = "sgp_canary0123456789abcdefghijklmnopqrstuvwxyzABCDEFGH";

std::string workspace(const std::string& members) {
    return R"({"data":{"workspace":{)" + members + "}}}";
}

TEST(SegmentAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    const std::string full = workspace(R"("id":"9aQ1Lj62S4bomZKLF4DPqW","name":"Acme Prod",)"
                                       R"("slug":"acme-prod")");
    std::vector<AdapterCase> cases = {
        verifying("the workspace, no region", full)
            .sendingTo({"https://api.segmentapis.com/workspaces"})
            .gives("9aQ1Lj62S4bomZKLF4DPqW", "acme-prod")
            .attesting({segmentGetWorkspace}),
        verifying("the workspace in the EU", full)
            .inRegion("eu")
            .sendingTo({"https://eu1.api.segmentapis.com/workspaces"})
            .gives("9aQ1Lj62S4bomZKLF4DPqW", "acme-prod"),
        verifying("an undocumented region", full)
            .inRegion("apac")
            .sending({})
            .failsWith(Kind::invalidInput, "That region is not documented for this provider."),
        verifying("no slug", workspace(R"("id":"ws1","name":"Acme")")).gives("ws1", std::nullopt),
        verifying("no id", workspace(R"("name":"Acme","slug":"acme")"))
            .fails(Kind::providerResultInvalid),
        verifying("the workspace at the top level", R"({"workspace":{"id":"ws1","slug":"acme"}})")
            .fails(Kind::providerResultInvalid),
        running(segmentGetWorkspace, "the workspace in the EU", full)
            .inRegion("eu")
            .sendingTo({"https://eu1.api.segmentapis.com/workspaces"})
            .projects({{"count", "1"},
                       {"workspaces", "9aQ1Lj62S4bomZKLF4DPqW"},
                       {"names", "Acme Prod"},
                       {"slugs", "acme-prod"}}),
        running(segmentGetWorkspace, "no name and no slug", workspace(R"("id":"ws1")"))
            .projects({{"count", "1"}, {"workspaces", "ws1"}, {"names", "—"}, {"slugs", "—"}}),
        running(segmentGetWorkspace, "an id outside the identifier rule",
                workspace(R"("id":"ws 1","name":"Acme")"))
            .fails(Kind::providerResultInvalid),
        running(segmentGetWorkspace, "the workspace at the top level",
                R"({"workspace":{"id":"ws1"}})")
            .fails(Kind::providerResultInvalid),
        running(segmentGetWorkspace, "a data member that is no object", R"({"data":[]})")
            .fails(Kind::providerResultInvalid),
        running(
            segmentGetWorkspace, "the token under an undocumented member",
            workspace(R"("id":"ws1","name":"Acme","settings":{"writeKey":")" + kToken + R"("})"))
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::segmentGetWorkspace})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(SegmentAdapter::manifest(), secret(kToken)).checkAll(cases);
}

TEST(SegmentAdapterTest, TheWorkspaceIsTheObjectUnderData) {
    const auto read = [](const std::string& body) {
        return SegmentAdapter::workspace(platform::asBytes(body));
    };
    EXPECT_EQ(read(R"({"data":{"workspace":{"id":"ws1"}}})"), nlohmann::json({{"id", "ws1"}}));
    for (const char* body : {R"({"data":{"workspace":"ws1"}})", R"({"data":{}})",
                             R"({"workspace":{"id":"ws1"}})", R"([])", "not json"}) {
        SCOPED_TRACE(body);
        EXPECT_THROW(read(body), QuorvaneError);
    }
}

}  // namespace segment_tests
}  // namespace quorvane
