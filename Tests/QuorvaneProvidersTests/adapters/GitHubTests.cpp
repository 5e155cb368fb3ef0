#include "QuorvaneProviders/adapters/GitHub.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace git_hub_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kToken = "github_pat_11AAAAAAA0canary0123456789abcdefghijklmnopqrstuvwxyzAB";

std::string user(const std::string& id, const std::string& login) {
    return R"({"id":)" + id + R"(,"login":)" + login +
           R"(,"name":"Octo Cat","type":"User","public_repos":3,"plan":{"name":"free"}})";
}

std::string core(const std::string& limit, const std::string& remaining, const std::string& used,
                 const std::string& reset = "1767225600") {
    return R"({"resources":{"core":{"limit":)" + limit + R"(,"remaining":)" + remaining +
           R"(,"used":)" + used + R"(,"reset":)" + reset +
           R"(,"resource":"core"}},"rate":{"limit":5000,"remaining":1}})";
}

// `count` repositories named octo/repo-N, public and not archived.
std::string repositories(int count) {
    std::string rows;
    for (int n = 0; n < count; ++n) {
        rows += (n ? "," : "") + std::string(R"({"full_name":"octo/repo-)") + std::to_string(n) +
                R"(","visibility":"public","archived":false,"private":false})";
    }
    return "[" + rows + "]";
}

std::string joinedNames(int count) {
    std::string names;
    for (int n = 0; n < count; ++n) {
        names += (n ? ", " : "") + std::string("octo/repo-") + std::to_string(n);
    }
    return names;
}

std::string repeated(const std::string& text, int count) {
    std::string joined;
    for (int n = 0; n < count; ++n) {
        joined += (n ? ", " : "") + text;
    }
    return joined;
}

TEST(GitHubAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    std::vector<AdapterCase> cases = {
        verifying("id and login", user("12", R"("octo-cat")"))
            .gives("12", "octo-cat")
            .attesting({}),
        verifying("a login of 39 bytes", user("7", "\"" + std::string(39, 'a') + "\""))
            .gives("7", std::string(39, 'a')),
        verifying("a login of 40 bytes", user("7", "\"" + std::string(40, 'a') + "\""))
            .gives("7", std::nullopt),
        verifying("a login with an underscore", user("7", R"("octo_cat")"))
            .gives("7", std::nullopt),
        verifying("a login with a space", user("7", R"("octo cat")")).gives("7", std::nullopt),
        verifying("a login that is a number", user("7", "42")).gives("7", std::nullopt),
        verifying("a boolean id", user("true", R"("octo")")).fails(Kind::providerResultInvalid),
        verifying("a negative id", user("-1", R"("octo")")).fails(Kind::providerResultInvalid),
        verifying("a text id", user(R"("12")", R"("octo")")).fails(Kind::providerResultInvalid),
        verifying("no id", R"({"login":"octo"})").fails(Kind::providerResultInvalid),
        verifying("an array", "[]").fails(Kind::providerResultInvalid),
        verifying("not JSON", "<html>sign in</html>").fails(Kind::providerResultInvalid),
        verifying("the token in the reply", user("12", "\"" + kToken + "\""))
            .fails(Kind::providerResultInvalid),

        running(githubRateLimit, "the core counters", core("5000", "4990", "10"))
            .projects({{"limit", "5000"},
                       {"remaining", "4990"},
                       {"used", "10"},
                       {"reset", "1767225600"}}),
        running(githubRateLimit, "remaining equal to the limit", core("60", "60", "0"))
            .projects(
                {{"limit", "60"}, {"remaining", "60"}, {"used", "0"}, {"reset", "1767225600"}}),
        running(githubRateLimit, "used above the limit passes", core("60", "0", "61"))
            .projects(
                {{"limit", "60"}, {"remaining", "0"}, {"used", "61"}, {"reset", "1767225600"}}),
        running(githubRateLimit, "remaining above the limit", core("60", "61", "0"))
            .fails(Kind::providerResultInvalid),
        running(githubRateLimit, "a boolean limit", core("true", "1", "0"))
            .fails(Kind::providerResultInvalid),
        running(githubRateLimit, "a negative counter", core("60", "1", "-1"))
            .fails(Kind::providerResultInvalid),
        running(githubRateLimit, "a fractional counter", core("60", "1", "0.5"))
            .fails(Kind::providerResultInvalid),
        running(githubRateLimit, "a missing reset",
                R"({"resources":{"core":{"limit":60,"remaining":1,"used":0}}})")
            .fails(Kind::providerResultInvalid),
        running(githubRateLimit, "only the closing-down rate object",
                R"({"rate":{"limit":60,"remaining":1,"used":0,"reset":1}})")
            .fails(Kind::providerResultInvalid),

        running(githubListRepositories, "no repositories", "[]")
            .projects(
                {{"count", "0"}, {"repositories", ""}, {"visibilities", ""}, {"archived", ""}}),
        running(githubListRepositories, "a page of 30", repositories(30))
            .projects({{"count", "30"},
                       {"repositories", joinedNames(25)},
                       {"visibilities", repeated("public", 25)},
                       {"archived", repeated("false", 25)}}),
        running(githubListRepositories, "undocumented visibility, no archived flag",
                R"([{"full_name":"octo/a","visibility":"secret-ish"},)"
                R"({"full_name":"octo/b","visibility":"internal","archived":true},)"
                R"({"full_name":"octo/c","visibility":"private","archived":"no"}])")
            .projects({{"count", "3"},
                       {"repositories", "octo/a, octo/b, octo/c"},
                       {"visibilities", "unknown, internal, private"},
                       {"archived", "unknown, true, unknown"}}),
        running(githubListRepositories, "a refused name counts but is not listed",
                R"([{"full_name":"octo/has space","visibility":"public"},)"
                R"({"full_name":"octo/ok","visibility":"public","archived":false}])")
            .projects({{"count", "2"},
                       {"repositories", "octo/ok"},
                       {"visibilities", "public"},
                       {"archived", "false"}}),
        running(githubListRepositories, "no acceptable name",
                R"([{"full_name":"a b"},{"full_name":")" + std::string(129, 'x') + R"("}])")
            .fails(Kind::providerResultInvalid),
        running(githubListRepositories, "an object instead of the list", R"({"items":[]})")
            .fails(Kind::providerResultInvalid),
        running(githubListRepositories, "the token under an undocumented key",
                R"([{"full_name":"octo/a","description":")" + kToken + R"("}])")
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases(
             {std::nullopt, Operation::githubRateLimit, Operation::githubListRepositories})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(GitHubAdapter::manifest(), secret(kToken)).checkAll(cases);
}

TEST(GitHubAdapterTest, CountAndLoginReadOneValue) {
    const VaultSecret credential = secret(kToken);
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> counts = {
        {"0", 0u},
        {"5000", 5000u},
        {"true", std::nullopt},
        {"-1", std::nullopt},
        {"1.5", std::nullopt},
        {R"("5")", std::nullopt},
        {"null", std::nullopt}};
    for (const auto& [text, expected] : counts) {
        const nlohmann::json value = nlohmann::json::parse(text);
        EXPECT_EQ(GitHubAdapter::count(&value), expected) << text;
    }
    EXPECT_EQ(GitHubAdapter::count(nullptr), std::nullopt);

    const nlohmann::json echoing = "octo-" + kToken.substr(0, 20);
    EXPECT_EQ(GitHubAdapter::login(&echoing, secret(kToken.substr(0, 20))), std::nullopt);
    EXPECT_EQ(GitHubAdapter::login(nullptr, credential), std::nullopt);
}

}  // namespace git_hub_tests
}  // namespace quorvane
