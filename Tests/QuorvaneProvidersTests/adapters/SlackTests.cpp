#include "QuorvaneProviders/adapters/Slack.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace slack_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kToken = "xoxb-canary-0123456789-abcdefghijklmnopqrstuvwx";

std::string team(const std::string& members) {
    return R"({"ok":true,"team":{"id":"T12345","name":"My Team","domain":"example",)"
           R"("email_domain":"example.com","icon":{"image_132":"https://a.slack-edge.com/x.png"})" +
           members + "}}";
}

TEST(SlackAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    const std::string plain = team("");
    std::vector<AdapterCase> cases = {
        verifying("the workspace", plain)
            .sending({"/api/team.info"})
            .gives("T12345", "My Team")
            .attesting({slackTeamInfo}),
        running(slackTeamInfo, "the workspace", plain)
            .projects({{"team", "T12345"},
                       {"name", "My Team"},
                       {"domain", "example"},
                       {"enterprise", "false"}}),
        running(slackTeamInfo, "an Enterprise Grid workspace",
                team(R"(,"enterprise_id":"E0123","enterprise_name":"Grid")"))
            .projects({{"team", "T12345"},
                       {"name", "My Team"},
                       {"domain", "example"},
                       {"enterprise", "true"}}),
        running(slackTeamInfo, "a null enterprise id", team(R"(,"enterprise_id":null)"))
            .projects({{"team", "T12345"},
                       {"name", "My Team"},
                       {"domain", "example"},
                       {"enterprise", "false"}}),
        running(slackTeamInfo, "a name with an emoji and no domain",
                R"({"ok":true,"team":{"id":"T12345","name":"Team 🎉"}})")
            .projects({{"team", "T12345"}, {"enterprise", "false"}}),
        verifying("a name with an emoji", R"({"ok":true,"team":{"id":"T12345","name":"Team 🎉"}})")
            .gives("T12345", std::nullopt),
        verifying("no team id", R"({"ok":true,"team":{"name":"My Team"}})")
            .fails(Kind::providerResultInvalid),
        verifying("no team object", R"({"ok":true,"team":"T12345"})")
            .fails(Kind::providerResultInvalid),
        // Refusals arrive as HTTP 200 with ok false.
        verifying("missing_scope", R"({"ok":false,"error":"missing_scope","needed":"team:read"})")
            .fails(Kind::permissionMissing),
        verifying("token_revoked", R"({"ok":false,"error":"token_revoked"})")
            .fails(Kind::authenticationFailed),
        running(slackTeamInfo, "ratelimited", R"({"ok":false,"error":"ratelimited"})")
            .fails(Kind::rateLimited),
        verifying("an undocumented code", R"({"ok":false,"error":"invalid_cursor"})")
            .fails(Kind::providerResultInvalid),
        verifying("no error code", R"({"ok":false})").fails(Kind::providerResultInvalid),
        // Without a boolean ok the team object is not trusted.
        verifying("no ok", R"({"team":{"id":"T12345","name":"My Team"}})")
            .fails(Kind::providerResultInvalid),
        verifying("ok as a text", R"({"ok":"true","team":{"id":"T12345","name":"My Team"}})")
            .fails(Kind::providerResultInvalid),
        verifying("the token under an undocumented key", team(R"(,"bot_hint":")" + kToken + "\""))
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::slackTeamInfo})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(SlackAdapter::manifest(), secret(kToken)).checkAll(cases);
}

// Every documented code, as a refused reply's error, means what the table says.
TEST(SlackAdapterTest, EveryDocumentedFailureIsItsError) {
    const std::vector<std::pair<std::string, Kind>> codes = {
        {"not_authed", Kind::authenticationFailed},
        {"invalid_auth", Kind::authenticationFailed},
        {"account_inactive", Kind::authenticationFailed},
        {"token_expired", Kind::authenticationFailed},
        {"token_revoked", Kind::authenticationFailed},
        {"missing_scope", Kind::permissionMissing},
        {"no_permission", Kind::permissionMissing},
        {"team_access_not_granted", Kind::permissionMissing},
        {"not_allowed_token_type", Kind::permissionMissing},
        {"access_denied", Kind::permissionMissing},
        {"team_not_found", Kind::destinationNotFound},
        {"ratelimited", Kind::rateLimited},
        {"accesslimited", Kind::rateLimited},
        {"internal_error", Kind::upstreamUnavailable},
        {"fatal_error", Kind::upstreamUnavailable},
        {"service_unavailable", Kind::upstreamUnavailable},
    };
    ASSERT_EQ(SlackAdapter::documentedFailures().size(), codes.size());
    for (const auto& [code, kind] : codes) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(SlackAdapter::documentedFailures().contains(code));
        EXPECT_EQ(SlackAdapter::documentedFailures().at(code).kind(), kind);
        try {
            (void)SlackAdapter::payload(
                platform::asBytes(std::string(R"({"ok":false,"error":")") + code + "\"}"));
            ADD_FAILURE() << "accepted";
        } catch (const QuorvaneError& error) {
            EXPECT_EQ(error.kind(), kind);
        }
    }
    // Codes are compared exactly.
    EXPECT_FALSE(SlackAdapter::documentedFailures().contains("Missing_Scope"));
}

}  // namespace slack_tests
}  // namespace quorvane
