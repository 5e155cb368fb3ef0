/*
 * Feeds canned Vercel replies to the adapter and states the outcome expected of each one. Small
 * string builders produce the larger JSON bodies, and a table pairs each body with either expected
 * fields or an expected error kind. The shared status cases are then appended, and one runner,
 * built from the adapter's manifest and the test token, checks the whole table. The same token is
 * planted in some bodies, so those cases expect an error instead of a result.
 */
#include "QuorvaneProviders/adapters/Vercel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace vercel_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

// Spliced unescaped into JSON string literals below, so it must hold no quote or backslash. The
// runner must get this same value as its secret, or the cases that plant it would no longer test
// an echoed credential.
const std::string kToken = "vcp_canary0123456789abcdefghijklmnopqrstuvwxyzAB";

// `count` projects, each with an environment entry whose value the reply cleaner removes.
std::string projectRows(int count) {
    std::string rows;
    for (int n = 0; n < count; ++n) {
        const std::string k = std::to_string(n);
        // The comma goes before every row but the first, so a count of 0 yields an empty string
        // and the caller's brackets still form valid JSON. The std::string wrapper is needed
        // because two plain literals cannot be added with +.
        rows += (n ? "," : "") + std::string(R"({"id":"prj_)") + k + R"(","name":"site-)" + k +
                R"(","env":[{"key":"API_URL","type":"plain","value":"https://example.com"}]})";
    }
    return rows;
}

// Builds the expected list text: joined("prj_", 2) gives "prj_0, prj_1". Numbering starts at 0 to
// match projectRows.
std::string joined(const std::string& prefix, int count) {
    std::string text;
    for (int n = 0; n < count; ++n) {
        text += (n ? ", " : "") + prefix + std::to_string(n);
    }
    return text;
}

TEST(VercelAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    // next is inserted as raw JSON, so "null" becomes a JSON null and digits become a number; a
    // string value would need its own quotes.
    const auto envelope = [](int count, const std::string& next) {
        return R"({"projects":[)" + projectRows(count) + R"(],"pagination":{"count":)" +
               std::to_string(count) + R"(,"next":)" + next + R"(,"prev":null}})";
    };
    // The count field covers every row received, while the lists may be shorter: thirty projects
    // give count 30 but only prj_0 to prj_24. Likewise, of four rows with ids 7, "prj 1", 129
    // letters and "prj_3", count stays 4, only prj_3 is listed, and its emoji name becomes a dash.
    // An empty array succeeds with count 0, but a non-empty one with no acceptable id fails.
    std::vector<AdapterCase> cases = {
        verifying("the user",
                  R"({"user":{"id":"AEIIDYVk59zbFF2Sxfyxxmua","username":"ada","email":"a@x.io"}})")
            .sending({"/v2/user"})
            .gives("AEIIDYVk59zbFF2Sxfyxxmua", "ada")
            .attesting({}),
        verifying("no username", R"({"user":{"id":"u1","email":"a@x.io"}})")
            .gives("u1", std::nullopt),
        verifying("no user object", R"({"id":"u1","username":"ada"})")
            .fails(Kind::providerResultInvalid),
        verifying("a user without an id", R"({"user":{"username":"ada"}})")
            .fails(Kind::providerResultInvalid),
        verifying("an id holding the token",
                  R"({"user":{"id":"u-)" + kToken + R"(","username":"ada"}})")
            .fails(Kind::providerResultInvalid),
        running(vercelListProjects, "a bare array", "[" + projectRows(2) + "]")
            .sending({"/v10/projects"})
            .projects({{"count", "2"},
                       {"projects", "prj_0, prj_1"},
                       {"names", "site-0, site-1"},
                       {"has_more", "false"}}),
        running(vercelListProjects, "an envelope whose next is null", envelope(2, "null"))
            .projects({{"count", "2"},
                       {"projects", "prj_0, prj_1"},
                       {"names", "site-0, site-1"},
                       {"has_more", "false"}}),
        running(vercelListProjects, "thirty projects and a next page",
                envelope(30, "1727000000000"))
            .projects({{"count", "30"},
                       {"projects", joined("prj_", 25)},
                       {"names", joined("site-", 25)},
                       {"has_more", "true"}}),
        running(vercelListProjects, "an envelope without pagination",
                R"({"projects":[{"id":"prj_0","name":"site-0"}]})")
            .projects({{"count", "1"},
                       {"projects", "prj_0"},
                       {"names", "site-0"},
                       {"has_more", "false"}}),
        running(vercelListProjects, "no projects", "[]")
            .projects({{"count", "0"}, {"projects", ""}, {"names", ""}, {"has_more", "false"}}),
        running(vercelListProjects,
                "ids that are no identifiers and a name that is no display text",
                R"([{"id":7,"name":"a"},{"id":"prj 1","name":"b"},{"id":")" +
                    std::string(129, 'p') + R"(","name":"c"},{"id":"prj_3","name":"rocket 🚀"}])")
            .projects(
                {{"count", "4"}, {"projects", "prj_3"}, {"names", "—"}, {"has_more", "false"}}),
        running(vercelListProjects, "no acceptable id", R"([{"id":1},{"name":"x"}])")
            .fails(Kind::providerResultInvalid),
        running(vercelListProjects, "projects that are no array", R"({"projects":{"id":"prj_0"}})")
            .fails(Kind::providerResultInvalid),
        running(vercelListProjects, "the token under an undocumented member",
                R"([{"id":"prj_0","name":"site","link":{"deployHook":")" + kToken + R"("}}])")
            .fails(Kind::providerResultInvalid),
    };
    // The reference is non-const because std::move on a const element would fall back to a copy.
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::vercelListProjects})) {
        cases.push_back(std::move(c));
    }
    // Runs last, since only cases already in the vector are checked.
    AdapterFixtureRunner(VercelAdapter::manifest(), secret(kToken)).checkAll(cases);
}

}  // namespace vercel_tests
}  // namespace quorvane
