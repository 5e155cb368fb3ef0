#include "QuorvaneProviders/adapters/Mailgun.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace mailgun_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kKey = "key-canary0123456789abcdef01234567";
const std::string kPath = "/v4/domains";

std::string domain(const std::string& id, const std::string& name, const std::string& state,
                   const std::string& disabled) {
    return R"({"id":")" + id + R"(","name":")" + name + R"(","state":)" + state + disabled +
           R"(,"created_at":"Thu, 10 Sep 2026 12:00:00 GMT","smtp_login":"postmaster@)" + name +
           R"(","type":"custom","spam_action":"disabled","wildcard":false})";
}

std::string domains(const std::string& rows, const std::string& total) {
    return R"({"items":[)" + rows + "]" + total + "}";
}

TEST(MailgunAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    const std::string two = domains(
        domain("6512a6e5f1a9b0c7", "mg.example.com", R"("active")", R"(,"is_disabled":false)") +
            "," + domain("6512a6e5f1a9b0c8", "eu.example.com", R"("Active")", ""),
        R"(,"total_count":2)");
    std::string thirty;
    std::string ids;
    std::string names;
    std::string states;
    std::string flags;
    for (int n = 0; n < 30; ++n) {
        const std::string k = std::to_string(n);
        thirty += (n ? "," : "") + domain("id" + k, "d" + k + ".example", R"("unverified")",
                                          R"(,"is_disabled":true)");
        if (n < 25) {
            ids += (n ? ", id" : "id") + k;
            names += (n ? ", d" : "d") + k + ".example";
            states += (n ? ", " : "") + std::string("unverified");
            flags += (n ? ", " : "") + std::string("true");
        }
    }
    std::vector<AdapterCase> cases = {
        verifying("two domains", two)
            .sendingTo({"https://api.mailgun.net" + kPath})
            .givesNoPrincipal()
            .attesting({mailgunListDomains}),
        verifying("two domains in the EU", two)
            .inRegion("eu")
            .sendingTo({"https://api.eu.mailgun.net" + kPath})
            .givesNoPrincipal(),
        running(mailgunListDomains, "two domains in the EU", two)
            .inRegion("eu")
            .sendingTo({"https://api.eu.mailgun.net" + kPath})
            .projects({{"count", "2"},
                       {"domains", "6512a6e5f1a9b0c7, 6512a6e5f1a9b0c8"},
                       {"names", "mg.example.com, eu.example.com"},
                       {"states", "active, unknown"},
                       {"disabled", "false, unknown"}}),
        verifying("a region Mailgun does not document", two)
            .inRegion("global")
            .sending({})
            .failsWith(Kind::invalidInput, "That region is not documented for this provider."),
        running(mailgunListDomains, "Mailgun's total over thirty items",
                domains(thirty, R"(,"total_count":40)"))
            .projects({{"count", "40"},
                       {"domains", ids},
                       {"names", names},
                       {"states", states},
                       {"disabled", flags}}),
        running(mailgunListDomains, "a total below the items",
                domains(thirty, R"(,"total_count":10)"))
            .fails(Kind::providerResultInvalid),
        running(mailgunListDomains, "a total as a text",
                domains(domain("a1", "a.example", R"("active")", ""), R"(,"total_count":"1")"))
            .fails(Kind::providerResultInvalid),
        running(mailgunListDomains, "no total",
                domains(domain("a1", "a.example", R"("active")", ""), ""))
            .fails(Kind::providerResultInvalid),
        running(mailgunListDomains, "no domains", domains("", R"(,"total_count":0)"))
            .projects(
                {{"count", "0"}, {"domains", ""}, {"names", ""}, {"states", ""}, {"disabled", ""}}),
        // A 200 that is not Mailgun's domain list does not verify the key.
        verifying("no items", R"({"total_count":0})").fails(Kind::providerResultInvalid),
        verifying("the key under an undocumented key",
                  domains(domain("a1", "a.example", R"("active")", ""),
                          R"(,"total_count":1,"note":")" + kKey + "\""))
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::mailgunListDomains})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(MailgunAdapter::manifest(), secret(kKey)).checkAll(cases);
}

}  // namespace mailgun_tests
}  // namespace quorvane
