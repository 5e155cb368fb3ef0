#include "QuorvaneProviders/adapters/Doppler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace doppler_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kToken = "dp.sa.canary0123456789abcdefghijklmnopqrstuvwxyzABCDEF";
const std::string kDash = "\xE2\x80\x94";

std::string me(const std::string& members) {
    return R"({"slug":"tok-1","name":"quorvane","created_at":"2026-01-01T00:00:00Z",)"
           R"("last_seen_at":"2026-09-01T00:00:00Z","token_preview":"dp.sa.can****",)" +
           members + "}";
}

const std::string kWorkplace = R"("workplace":{"slug":"acme-wp","name":"Acme Inc"})";

// `count` projects p-N with slugs s-N.
std::string projects(int count) {
    std::string rows;
    for (int n = 0; n < count; ++n) {
        const std::string k = std::to_string(n);
        rows += (n ? "," : "") + std::string(R"({"id":"p-)") + k + R"(","slug":"s-)" + k +
                R"(","name":"Project )" + k +
                R"(","description":"free text",)"
                R"("created_at":"2026-01-01T00:00:00Z"})";
    }
    return R"({"page":1,"projects":[)" + rows + "]}";
}

std::string joined(const std::string& prefix, int count) {
    std::string text;
    for (int n = 0; n < count; ++n) {
        text += (n ? ", " : "") + prefix + std::to_string(n);
    }
    return text;
}

TEST(DopplerAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    std::vector<AdapterCase> cases;
    for (const char* kind :
         {"service_account", "Service Account", "service-account", "SERVICE_ACCOUNT"}) {
        cases.push_back(verifying(std::string("type ") + kind,
                                  me(R"("type":")" + std::string(kind) + R"(",)" + kWorkplace))
                            .gives("acme-wp", "Acme Inc")
                            .attesting({}));
    }
    for (const char* kind : {"personal", "cli", "service_token", ""}) {
        cases.push_back(
            verifying(std::string("type ") + kind,
                      me(R"("type":")" + std::string(kind) + R"(",)" + kWorkplace))
                .failsWith(Kind::credentialKindRefused, DopplerAdapter::credentialKindMessage())
                .withCode("doppler.credential_kind"));
    }
    const std::vector<AdapterCase> more = {
        verifying("no type", me(kWorkplace)).gives("acme-wp", "Acme Inc"),
        verifying("a type that is no text", me(R"("type":7,)" + kWorkplace))
            .gives("acme-wp", "Acme Inc"),
        verifying("no workplace", me(R"("type":"service_account")")).givesNoPrincipal(),
        verifying("a workplace slug outside the identifier rule",
                  me(R"("type":"service_account","workplace":{"slug":"acme wp","name":"Acme"})"))
            .fails(Kind::providerResultInvalid),
        verifying("a workplace without a usable name",
                  me(R"("type":"service_account","workplace":{"slug":"acme","name":"Acme & Co"})"))
            .gives("acme", std::nullopt),
        verifying("the token in the reply",
                  me(R"("type":"service_account","note":")" + kToken + "\""))
            .fails(Kind::providerResultInvalid),
        verifying("an array", "[]").fails(Kind::providerResultInvalid),

        running(dopplerListProjects, "two projects", projects(2))
            .projects({{"count", "2"},
                       {"projects", "p-0, p-1"},
                       {"names", "Project 0, Project 1"},
                       {"slugs", "s-0, s-1"}}),
        running(dopplerListProjects, "thirty projects", projects(30))
            .projects({{"count", "30"},
                       {"projects", joined("p-", 25)},
                       {"names", joined("Project ", 25)},
                       {"slugs", joined("s-", 25)}}),
        running(
            dopplerListProjects, "a refused slug keeps its row",
            R"({"projects":[{"id":"p-0","slug":"has space","name":"A"},{"id":"p-1","slug":"b","name":"B"}]})")
            .projects({{"count", "2"},
                       {"projects", "p-0, p-1"},
                       {"names", "A, B"},
                       {"slugs", kDash + ", b"}}),
        running(dopplerListProjects, "no projects", R"({"page":1,"projects":[]})")
            .projects({{"count", "0"}, {"projects", ""}, {"names", ""}, {"slugs", ""}}),
        running(dopplerListProjects, "no projects key", R"({"page":1})")
            .fails(Kind::providerResultInvalid),
        running(dopplerListProjects, "a secret value under an undocumented key",
                R"({"projects":[{"id":"p-0","note":")" + kToken + R"("}]})")
            .fails(Kind::providerResultInvalid),
    };
    cases.insert(cases.end(), more.begin(), more.end());
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::dopplerListProjects})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(DopplerAdapter::manifest(), secret(kToken)).checkAll(cases);
}

TEST(DopplerAdapterTest, TheKindFoldKeepsLettersAndDigitsOnly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"service_account", "serviceaccount"},
        {"Service Account", "serviceaccount"},
        {"SERVICE-ACCOUNT", "serviceaccount"},
        {"service.account 2", "serviceaccount2"},
        // Full case mapping, not ASCII only.
        {"SERVİCE",
         "servi\xcc\x87"
         "ce"},
        {"", ""},
    };
    for (const auto& [text, folded] : cases) {
        EXPECT_EQ(DopplerTokenKind::fold(text), folded) << text;
    }
    EXPECT_EQ(DopplerTokenKind::serviceAccountSpellings(), ValueFree::Words{"serviceaccount"});
    const std::string& message = DopplerAdapter::credentialKindMessage();
    EXPECT_TRUE(message.starts_with(
        "Doppler reports this token's kind as something other than a service account."));
    EXPECT_TRUE(message.ends_with("Nothing was verified."));
}

}  // namespace doppler_tests
}  // namespace quorvane
