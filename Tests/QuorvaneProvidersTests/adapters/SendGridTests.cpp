#include "QuorvaneProviders/adapters/SendGrid.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace send_grid_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kKey = "SG.canary0123456789abcdef.ghijklmnopqrstuvwxyz0123456789ABCDEFGH";
const std::string kPath = "/v3/scopes";

TEST(SendGridAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    std::string many;
    std::string first25;
    for (int n = 0; n < 300; ++n) {
        const std::string scope = "scope." + std::to_string(n) + ".read";
        many += (n ? ",\"" : "\"") + scope + "\"";
        if (n < 25) {
            first25 += (n ? ", " : "") + scope;
        }
    }
    const std::string two = R"({"scopes":["mail.send","alerts.read"]})";
    std::vector<AdapterCase> cases = {
        verifying("the key's scopes", two)
            .sendingTo({"https://api.sendgrid.com" + kPath})
            .givesNoPrincipal()
            .attesting({sendGridListScopes}),
        verifying("the key's scopes in the EU", two)
            .inRegion("eu")
            .sendingTo({"https://api.eu.sendgrid.com" + kPath})
            .givesNoPrincipal(),
        verifying("the key's scopes, globally by name", two)
            .inRegion("global")
            .sendingTo({"https://api.sendgrid.com" + kPath})
            .givesNoPrincipal(),
        running(sendGridListScopes, "in the EU", two)
            .inRegion("eu")
            .sendingTo({"https://api.eu.sendgrid.com" + kPath})
            .projects({{"count", "2"}, {"scopes", "mail.send, alerts.read"}}),
        verifying("a region SendGrid does not document", two)
            .inRegion("us")
            .sending({})
            .failsWith(Kind::invalidInput, "That region is not documented for this provider."),
        running(sendGridListScopes, "three hundred scopes", R"({"scopes":[)" + many + "]}")
            .projects({{"count", "300"}, {"scopes", first25}}),
        running(sendGridListScopes, "a scope with a space is dropped but counted",
                R"({"scopes":["mail.send","not a scope",7,"alerts.read"]})")
            .projects({{"count", "4"}, {"scopes", "mail.send, alerts.read"}}),
        verifying("no scopes", R"({"scopes":[]})").givesNoPrincipal(),
        running(sendGridListScopes, "no scopes", R"({"scopes":[]})")
            .projects({{"count", "0"}, {"scopes", ""}}),
        verifying("a scope that is an object", R"({"scopes":["mail.send",{"name":"x"}]})")
            .fails(Kind::providerResultInvalid),
        running(sendGridListScopes, "a scope that is an object",
                R"({"scopes":["mail.send",{"name":"x"}]})")
            .fails(Kind::providerResultInvalid),
        verifying("no scopes member", R"({"result":[]})").fails(Kind::providerResultInvalid),
        running(sendGridListScopes, "no acceptable scope", R"({"scopes":["a b","c d"]})")
            .fails(Kind::providerResultInvalid),
        verifying("the key under an undocumented key",
                  R"({"scopes":["mail.send"],"key_hint":")" + kKey + "\"}")
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::sendGridListScopes})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(SendGridAdapter::manifest(), secret(kKey)).checkAll(cases);
}

}  // namespace send_grid_tests
}  // namespace quorvane
