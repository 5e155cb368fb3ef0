#include "QuorvaneProviders/adapters/Resend.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace resend_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kKey = "re_canary0123456789abcdefghijklmnopqrstuvwxyz";
const std::string kDash = "\xE2\x80\x94";

std::string domain(const std::string& id, const std::string& name, const std::string& status) {
    return R"({"id":")" + id + R"(","name":")" + name + R"(","status":)" + status +
           R"(,"created_at":"2026-09-01 10:00:00","region":"us-east-1"})";
}

std::string domains(const std::string& rows, const std::string& tail) {
    return R"({"object":"list",)" + tail + R"("data":[)" + rows + "]}";
}

TEST(ResendAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    const std::string mixed =
        domain("d91cd9bd-1176-453e-8fc1-35364d380206", "example.com", R"("verified")") + "," +
        domain("has space", "skipped.example", R"("pending")") + "," +
        domain(std::string(129, 'd'), "long.example", R"("pending")") + "," +
        domain("b2c3", "Crème", R"("Verified")") + "," + domain("c3d4", "other.example", "3");
    std::string thirty;
    std::string ids;
    std::string names;
    std::string statuses;
    for (int n = 0; n < 30; ++n) {
        const std::string k = std::to_string(n);
        thirty += (n ? "," : "") + domain("d" + k, "d" + k + ".example", R"("not_started")");
        if (n < 25) {
            ids += (n ? ", d" : "d") + k;
            names += (n ? ", d" : "d") + k + ".example";
            statuses += (n ? ", " : "") + std::string("not_started");
        }
    }
    std::vector<AdapterCase> cases = {
        // Resend names no account: any screened 2xx reply verifies.
        verifying("a domain list", domains(mixed, R"("has_more":false,)"))
            .sending({"/domains"})
            .givesNoPrincipal()
            .attesting({resendListDomains}),
        verifying("an empty object", R"({"object":"list"})").givesNoPrincipal().attesting({}),
        running(resendListDomains, "refused ids take their name and status with them",
                domains(mixed, R"("has_more":false,)"))
            .projects({{"count", "5"},
                       {"domains", "d91cd9bd-1176-453e-8fc1-35364d380206, b2c3, c3d4"},
                       {"names", "example.com, " + kDash + ", other.example"},
                       {"statuses", "verified, unknown, unknown"},
                       {"has_more", "false"}}),
        running(resendListDomains, "thirty domains", domains(thirty, R"("has_more":true,)"))
            .projects({{"count", "30"},
                       {"domains", ids},
                       {"names", names},
                       {"statuses", statuses},
                       {"has_more", "true"}}),
        running(resendListDomains, "no domains, no has_more", domains("", ""))
            .projects({{"count", "0"},
                       {"domains", ""},
                       {"names", ""},
                       {"statuses", ""},
                       {"has_more", "unknown"}}),
        running(resendListDomains, "has_more as a text",
                domains(domain("d1", "a.example", R"("failed")"), R"("has_more":"no",)"))
            .projects({{"count", "1"},
                       {"domains", "d1"},
                       {"names", "a.example"},
                       {"statuses", "failed"},
                       {"has_more", "unknown"}}),
        running(resendListDomains, "no acceptable id",
                domains(domain("has space", "a.example", R"("pending")"), ""))
            .fails(Kind::providerResultInvalid),
        running(resendListDomains, "a bare array", "[" + domain("d1", "a", R"("pending")") + "]")
            .fails(Kind::providerResultInvalid),
        verifying("the key under an undocumented key",
                  domains(domain("d1", "a.example", R"("pending")"), R"("note":")" + kKey + "\","))
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::resendListDomains})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(ResendAdapter::manifest(), secret(kKey)).checkAll(cases);
}

}  // namespace resend_tests
}  // namespace quorvane
