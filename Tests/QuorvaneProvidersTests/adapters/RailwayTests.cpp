#include "QuorvaneProviders/adapters/Railway.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace railway_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kToken = "3f6c1a2b-canary-4d5e-8f90-0123456789ab";

std::string errors(const std::string& list) {
    return R"({"errors":[)" + list + R"(],"data":null})";
}

std::string coded(const std::string& code) {
    return R"({"message":"Problem processing request","extensions":{"code":")" + code +
           R"("},"traceId":"1"})";
}

std::string projectEdges(int count) {
    std::string edges;
    for (int n = 0; n < count; ++n) {
        edges += (n ? "," : "") + std::string(R"({"node":{"id":"prj-)") + std::to_string(n) +
                 R"(","name":"Project )" + std::to_string(n) + R"("}})";
    }
    return R"({"data":{"projects":{"edges":[)" + edges + "]}}}";
}

TEST(RailwayAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    std::string ids, names;
    for (int n = 0; n < 25; ++n) {
        ids += (n ? ", " : "") + std::string("prj-") + std::to_string(n);
        names += (n ? ", " : "") + std::string("Project ") + std::to_string(n);
    }
    std::vector<AdapterCase> cases = {
        verifying("the account", R"({"data":{"me":{"id":"usr-9f1","name":"Ada Lovelace"}}})")
            .sending({"/graphql/v2"})
            .gives("usr-9f1", "Ada Lovelace")
            .attesting({}),
        verifying("an account without a name", R"({"data":{"me":{"id":"usr-9f1"}}})")
            .gives("usr-9f1", std::nullopt),
        verifying("no me object", R"({"data":{"projects":{}}})").fails(Kind::providerResultInvalid),
        verifying("a me without an id", R"({"data":{"me":{"name":"Ada"}}})")
            .fails(Kind::providerResultInvalid),
        // Railway answers a refused token inside a 200 reply.
        verifying("a workspace token", errors(coded("INTERNAL_SERVER_ERROR")))
            .fails(Kind::authenticationFailed),
        verifying("bad user input", errors(coded("BAD_USER_INPUT")))
            .fails(Kind::providerResultInvalid),
        verifying("bad input beside a denial",
                  errors(coded("BAD_USER_INPUT") + "," + coded("INTERNAL_SERVER_ERROR")))
            .fails(Kind::authenticationFailed),
        verifying("an unlisted code", errors(coded("FORBIDDEN")))
            .fails(Kind::providerResultInvalid),
        verifying("an error without extensions", errors(R"({"message":"Not Authorized"})"))
            .fails(Kind::providerResultInvalid),
        verifying("errors that are no array", R"({"errors":{"message":"x"}})")
            .fails(Kind::providerResultInvalid),
        running(railwayListProjects, "two projects", projectEdges(2))
            .sending({"/graphql/v2"})
            .projects(
                {{"count", "2"}, {"projects", "prj-0, prj-1"}, {"names", "Project 0, Project 1"}}),
        running(railwayListProjects, "thirty projects", projectEdges(30))
            .projects({{"count", "30"}, {"projects", ids}, {"names", names}}),
        running(railwayListProjects, "no projects", projectEdges(0))
            .projects({{"count", "0"}, {"projects", ""}, {"names", ""}}),
        running(railwayListProjects, "an edge without its node",
                R"({"data":{"projects":{"edges":[{"node":{"id":"prj-0"}},{"cursor":"x"}]}}})")
            .fails(Kind::providerResultInvalid),
        running(railwayListProjects, "projects without edges", R"({"data":{"projects":[]}})")
            .fails(Kind::providerResultInvalid),
        running(railwayListProjects, "a denial", errors(coded("INTERNAL_SERVER_ERROR")))
            .fails(Kind::authenticationFailed),
        running(railwayListProjects, "the token under an undocumented member",
                R"({"data":{"projects":{"edges":[{"node":{"id":"prj-0","name":"P",)"
                R"("variables":{"DATABASE_URL":"postgres://u:)" +
                    kToken + R"(@db"}}}]}}})")
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::railwayListProjects})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(RailwayAdapter::manifest(), secret(kToken)).checkAll(cases);
}

TEST(RailwayAdapterTest, EachRouteSendsItsOneFixedQuery) {
    const auto body = [](TableRoute route) {
        const auto bytes = RailwayAdapter::routes().at(route).bodyBytes();
        return bytes ? nlohmann::json::parse(platform::toString(*bytes)) : nlohmann::json();
    };
    EXPECT_EQ(body(TableRoute::railwayMe), nlohmann::json({{"query", "query { me { id name } }"}}));
    EXPECT_EQ(body(TableRoute::railwayListProjects),
              nlohmann::json({{"query", "query { projects { edges { node { id name } } } }"}}));
    for (const auto& [route, spec] : RailwayAdapter::routes()) {
        EXPECT_EQ(spec.method(), HTTPMethod::post) << route.rawValue();
        EXPECT_EQ(spec.sentContentType(), "application/json") << route.rawValue();
    }
}

}  // namespace railway_tests
}  // namespace quorvane
