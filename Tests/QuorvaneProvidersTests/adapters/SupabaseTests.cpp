#include "QuorvaneProviders/adapters/Supabase.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace supabase_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kToken = "sbp_canary0123456789abcdef0123456789abcdef";

std::string organization(const std::string& id, const std::string& slug) {
    return R"({"id":")" + id + R"(","slug":")" + slug + R"(","name":"Acme Inc"})";
}

std::string project(const std::string& ref, const std::string& status) {
    return R"({"id":"legacy-)" + ref + R"(","ref":")" + ref + R"(","name":"Project )" + ref +
           R"(","status":)" + status +
           R"(,"region":"eu-west-1","database":{"host":"db.example.supabase.co","version":"15"}})";
}

TEST(SupabaseAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    std::vector<AdapterCase> cases = {
        verifying("one organization", "[" + organization("org-1", "acme") + "]")
            .sending({"/v1/organizations"})
            .gives("org-1", "acme")
            .attesting({}),
        verifying("a slug with a space", "[" + organization("org-1", "ac me") + "]")
            .gives("org-1", std::nullopt),
        verifying("two organizations",
                  "[" + organization("org-1", "acme") + "," + organization("org-2", "beta") + "]")
            .givesNoPrincipal(),
        verifying("no organization", "[]").givesNoPrincipal(),
        verifying("an object", R"({"organizations":[]})").fails(Kind::providerResultInvalid),
        running(supabaseListProjects, "refs, names and documented statuses",
                "[" + project("abcdefghijklmnop", R"("ACTIVE_HEALTHY")") + "," +
                    project("qrstuvwxyzabcdef", R"("PAUSED")") + "," +
                    project("ghijklmnopqrstuv", "1") + R"(,{"id":"only-an-id","name":"No ref"}])")
            .sending({"/v1/projects"})
            .projects({{"count", "4"},
                       {"projects", "abcdefghijklmnop, qrstuvwxyzabcdef, ghijklmnopqrstuv"},
                       {"names",
                        "Project abcdefghijklmnop, Project qrstuvwxyzabcdef, Project "
                        "ghijklmnopqrstuv"},
                       {"statuses", "ACTIVE_HEALTHY, unknown, unknown"}}),
        running(supabaseListProjects, "no projects", "[]")
            .projects({{"count", "0"}, {"projects", ""}, {"names", ""}, {"statuses", ""}}),
        running(supabaseListProjects, "projects with only ids",
                R"([{"id":"1","name":"A"},{"id":"2","name":"B"}])")
            .fails(Kind::providerResultInvalid),
        running(supabaseListProjects, "the token under an undocumented key",
                "[" + project("abcdefghijklmnop", R"("ACTIVE_HEALTHY")") +
                    R"(,{"ref":"x","hint":")" + kToken + R"("}])")
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::supabaseListProjects})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(SupabaseAdapter::manifest(), secret(kToken)).checkAll(cases);
}

TEST(SupabaseAdapterTest, EveryDocumentedStatusIsKept) {
    const std::vector<std::string> documented = {
        "ACTIVE_HEALTHY", "ACTIVE_UNHEALTHY", "COMING_UP", "GOING_DOWN", "INACTIVE",
        "INIT_FAILED",    "PAUSE_FAILED",     "PAUSING",   "REMOVED",    "RESTARTING",
        "RESTORE_FAILED", "RESTORING",        "UNKNOWN",   "UPGRADING"};
    EXPECT_EQ(SupabaseAdapter::projectStatuses(),
              ValueFree::Words(documented.begin(), documented.end()));
}

}  // namespace supabase_tests
}  // namespace quorvane
