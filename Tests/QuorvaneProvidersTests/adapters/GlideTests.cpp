#include "QuorvaneProviders/adapters/Glide.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace glide_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kToken = "9a1b2c3d-canary-4e5f-6789-0123456789ab";
const std::string kDash = "\xE2\x80\x94";

TEST(GlideAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    const std::string tables =
        R"({"data":[{"id":"native-table-1","name":"Orders"},{"id":"native-table-2","name":"Crème"},)"
        R"({"id":"bad id","name":"Skipped"}]})";
    std::vector<AdapterCase> cases = {
        verifying("the team's tables", tables)
            .sending({"/tables"})
            .givesNoPrincipal()
            .attesting({glideListTables}),
        running(glideListTables, "ids and names; a refused name is the missing mark", tables)
            .projects({{"count", "3"},
                       {"tables", "native-table-1, native-table-2"},
                       {"names", "Orders, " + kDash}}),
        running(glideListTables, "no tables", R"({"data":[]})")
            .projects({{"count", "0"}, {"tables", ""}, {"names", ""}}),
        running(glideListTables, "no data", R"({"tables":[]})").fails(Kind::providerResultInvalid),
        running(glideListTables, "a bare array", R"([{"id":"t","name":"T"}])")
            .fails(Kind::providerResultInvalid),
        running(glideListTables, "the token under an undocumented key",
                R"({"data":[{"id":"t1","name":"T"}],"debug":")" + kToken + R"("})")
            .fails(Kind::providerResultInvalid),
    };
    // Glide answers a wrong key with 404, so that status is a refused credential here.
    const std::vector<std::pair<int, Kind>> statuses = {
        {401, Kind::authenticationFailed}, {403, Kind::permissionMissing},
        {404, Kind::authenticationFailed}, {429, Kind::rateLimited},
        {500, Kind::upstreamUnavailable},  {400, Kind::providerResultInvalid},
    };
    for (const std::optional<Operation>& step :
         std::vector<std::optional<Operation>>{std::nullopt, glideListTables}) {
        for (const auto& [status, kind] : statuses) {
            AdapterCase made =
                verifying("answered " + std::to_string(status), R"({"error":{"type":"refused"}})");
            made.operation = step;
            cases.push_back(std::move(made).answered(status).fails(kind));
        }
    }
    AdapterFixtureRunner(GlideAdapter::manifest(), secret(kToken)).checkAll(cases);
}

}  // namespace glide_tests
}  // namespace quorvane
