// A provider's refusal read through the production transport from the local TLS server that
// answers for the real host names: a spent rate limit reads as the limit, with the time it
// resets where the provider says so, and a refusal without that signal keeps its meaning.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvaneProvidersTests/adapters/AdapterWireFixture.hpp"
#include "Support/TLSTestServer.hpp"

namespace quorvane {
namespace rate_limit_reply_tests {

using adaptertest::AdapterWire;
using adaptertest::secret;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using Headers = testing::ScriptedReply::Headers;

std::string epochOf(platform::Date at) {
    return std::to_string(std::chrono::duration_cast<seconds>(at.time_since_epoch()).count());
}

// The clock time the owner reads, on this computer's time zone.
std::string clockTime(platform::Date at, const char* pattern = "HH:mm") {
    return platform::localMomentWithPattern(at, pattern, "en_GB");
}

const std::string permission = "The provider token does not have the required permission.";

enum class Asked { verification, execute };

struct Row {
    const char* name;
    Provider provider;
    const char* token;
    int status;
    // The reply's headers beside its content type, made from the reply's time.
    std::function<Headers(platform::Date now)> headers;
    std::string body;
    // The sentence, made from the reply's time; the kind it must read as.
    std::function<std::string(platform::Date now)> sentence;
    QuorvaneError::Kind kind;
};

TEST(RateLimitReply, ASpentLimitReadsAsTheLimitAndNamesItsResetWhereTheProviderSendsIt) {
    const auto spentUntil = [](auto offset, const char* pattern = "HH:mm") {
        return [offset, pattern](platform::Date now) {
            return "GitHub's rate limit for this token is spent until " +
                   clockTime(now + offset, pattern) + ". Nothing was changed.";
        };
    };
    const auto fixed = [](std::string text) {
        return [text](platform::Date) { return text; };
    };
    const std::string exceeded =
        R"({"message":"API rate limit exceeded for user ID 12.","documentation_url":"https://docs.github.com/rest/overview/rate-limits-for-the-rest-api"})";
    const Row rows[] = {
        {"GitHub 403 at remaining 0", Provider::github, "github_pat_wirecanary0123456789", 403,
         [](platform::Date now) {
             return Headers{{"X-RateLimit-Limit", "5000"},
                            {"X-RateLimit-Remaining", "0"},
                            {"X-RateLimit-Reset", epochOf(now + minutes(41))}};
         },
         exceeded, spentUntil(minutes(41)), QuorvaneError::Kind::rateLimited},
        {"GitHub 403 with remaining left", Provider::github, "github_pat_wirecanary0123456789",
         403,
         [](platform::Date now) {
             return Headers{{"X-RateLimit-Remaining", "4999"},
                            {"X-RateLimit-Reset", epochOf(now + minutes(41))}};
         },
         R"({"message":"Resource not accessible by personal access token"})", fixed(permission),
         QuorvaneError::Kind::permissionMissing},
        {"GitHub 429 at remaining 0", Provider::github, "github_pat_wirecanary0123456789", 429,
         [](platform::Date now) {
             return Headers{{"x-ratelimit-remaining", "0"},
                            {"x-ratelimit-reset", epochOf(now + minutes(41))}};
         },
         exceeded, spentUntil(minutes(41)), QuorvaneError::Kind::rateLimited},
        // A secondary limit says so in its message and sends a wait, not a reset.
        {"GitHub 403 of a secondary limit", Provider::github, "github_pat_wirecanary0123456789",
         403,
         [](platform::Date) {
             return Headers{{"X-RateLimit-Remaining", "4000"}, {"Retry-After", "90"}};
         },
         R"({"message":"You have exceeded a secondary rate limit. Please wait a few minutes before you try again."})",
         // 90 seconds after noon is named by the minute after it.
         spentUntil(minutes(2)), QuorvaneError::Kind::rateLimited},
        {"GitHub 403 at remaining 0 resetting the next day", Provider::github,
         "github_pat_wirecanary0123456789", 403,
         [](platform::Date now) {
             return Headers{{"X-RateLimit-Remaining", "0"},
                            {"X-RateLimit-Reset", epochOf(now + hours(24))}};
         },
         exceeded, spentUntil(hours(24), "d MMM 'at' HH:mm"), QuorvaneError::Kind::rateLimited},
        // Numbers no clock of this computer holds are no reset to name.
        {"GitHub 403 at remaining 0 with a reset and a wait past any clock", Provider::github,
         "github_pat_wirecanary0123456789", 403,
         [](platform::Date) {
             return Headers{{"X-RateLimit-Remaining", "0"},
                            {"X-RateLimit-Reset", "99999999999999"},
                            {"Retry-After", "9223372036854775807"}};
         },
         exceeded, fixed("GitHub's rate limit for this token is spent. Nothing was changed."),
         QuorvaneError::Kind::rateLimited},
        {"GitHub 403 of a limit with no reset", Provider::github,
         "github_pat_wirecanary0123456789", 403,
         [](platform::Date) { return Headers{{"X-RateLimit-Remaining", "0"}}; }, exceeded,
         fixed("GitHub's rate limit for this token is spent. Nothing was changed."),
         QuorvaneError::Kind::rateLimited},
        {"Doppler 429 with its reset", Provider::doppler, "dp.sa.wire-canary-0123456789", 429,
         [](platform::Date now) {
             return Headers{{"X-RateLimit-Remaining", "0"},
                            {"X-RateLimit-Reset", epochOf(now + seconds(30))},
                            {"Retry-After", "30"}};
         },
         R"({"messages":["Too many requests"],"success":false})",
         [](platform::Date now) {
             return "Doppler's rate limit for this token is spent until " +
                    clockTime(now + minutes(1)) + ". Nothing was changed.";
         },
         QuorvaneError::Kind::rateLimited},
        // GitLab's table names no header of its limit: its 429 reads the standard way.
        {"GitLab 429", Provider::gitlab, "glpat-wirecanary0123456789", 429,
         [](platform::Date now) {
             return Headers{{"RateLimit-Remaining", "0"},
                            {"RateLimit-Reset", epochOf(now + minutes(1))}};
         },
         R"({"message":"Retry later"})", fixed("The provider rate limited this request."),
         QuorvaneError::Kind::rateLimited},
        // A 403 of a provider whose limit is never a 403 stays a permission.
        {"Doppler 403 at remaining 0", Provider::doppler, "dp.sa.wire-canary-0123456789", 403,
         [](platform::Date) { return Headers{{"X-RateLimit-Remaining", "0"}}; },
         R"({"messages":["Forbidden"],"success":false})", fixed(permission),
         QuorvaneError::Kind::permissionMissing},
    };
    for (const Asked asked : {Asked::verification, Asked::execute}) {
        for (const Row& row : rows) {
            if (asked == Asked::execute && row.provider != Provider::github) {
                continue;
            }
            SCOPED_TRACE(std::string(asked == Asked::verification ? "verification: "
                                                                  : "execute: ") +
                         row.name);
            AdapterWire wire;
            Headers headers{{"Content-Type", "application/json"}};
            for (auto& header : row.headers(wire.now())) {
                headers.push_back(header);
            }
            wire.answer([reply = testing::ScriptedReply::http(row.status, headers, row.body)](
                            const std::string&) { return reply; });
            try {
                if (asked == Asked::verification) {
                    (void)wire.verify(row.provider, secret(row.token));
                } else {
                    (void)wire.execute(Operation::githubRateLimit, secret(row.token));
                }
                ADD_FAILURE() << "the refusal passed";
            } catch (const QuorvaneError& error) {
                EXPECT_EQ(error.errorDescription(), row.sentence(wire.now()));
                EXPECT_EQ(error.kind(), row.kind);
            }
            EXPECT_EQ(wire.requests().size(), 1u) << "nothing is retried";
        }
    }
}

}  // namespace rate_limit_reply_tests
}  // namespace quorvane
