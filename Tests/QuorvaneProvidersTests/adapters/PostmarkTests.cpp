#include "QuorvaneProviders/adapters/Postmark.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace postmark_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kToken = "8e7d6c5b-canary-4a39-8271-60f5e4d3c2b1";

// The documented server reply: the token list holds the stored token and another one.
std::string server(const std::string& members) {
    return R"({"ID":1,"Name":"Staging Testing","ApiTokens":[")" + kToken +
           R"(","4f3e2d1c-other-token-0000-111122223333"],"Color":"red","SmtpApiActivated":true,)"
           R"("RawEmailEnabled":false,"ServerLink":"https://postmarkapp.com/servers/1/streams",)"
           R"("InboundAddress":"yourhash@inbound.postmarkapp.com","InboundHookUrl":"http://hooks.example.com/inbound",)"
           R"("BounceHookUrl":"http://hooks.example.com/bounce","InboundDomain":"","InboundHash":"yourhash",)"
           R"("TrackLinks":"None",)" +
           members + "}";
}

TEST(PostmarkAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    const std::string documented = server(R"("DeliveryType":"Live","TrackOpens":false)");
    std::vector<AdapterCase> cases = {
        // The token list never reaches the rules: the reply verifies and projects, and
        // neither result carries a token.
        verifying("the documented reply, its token list included", documented)
            .sending({"/server"})
            .gives("1", "Staging Testing")
            .attesting({postmarkGetServer}),
        running(postmarkGetServer, "the documented reply, its token list included", documented)
            .projects({{"server", "1"},
                       {"delivery_type", "Live"},
                       {"track_opens", "false"},
                       {"name", "Staging Testing"}}),
        running(postmarkGetServer, "a sandbox server",
                server(R"("DeliveryType":"Sandbox","TrackOpens":true)"))
            .projects({{"server", "1"},
                       {"delivery_type", "Sandbox"},
                       {"track_opens", "true"},
                       {"name", "Staging Testing"}}),
        running(postmarkGetServer, "lower-case live, no TrackOpens",
                R"({"ID":0,"Name":"Ops","DeliveryType":"live"})")
            .projects({{"server", "0"},
                       {"delivery_type", "unknown"},
                       {"track_opens", "unknown"},
                       {"name", "Ops"}}),
        running(postmarkGetServer, "a name with an emoji",
                R"({"ID":7,"Name":"Ops 🚀","DeliveryType":"Live","TrackOpens":true})")
            .projects({{"server", "7"}, {"delivery_type", "Live"}, {"track_opens", "true"}}),
        verifying("a name with an emoji", R"({"ID":7,"Name":"Ops 🚀"})").gives("7", std::nullopt),
        verifying("ID zero", R"({"ID":0,"Name":"Ops"})").gives("0", "Ops"),
        verifying("ID as a text", R"({"ID":"123","Name":"Ops"})")
            .fails(Kind::providerResultInvalid),
        verifying("a negative ID", R"({"ID":-1,"Name":"Ops"})").fails(Kind::providerResultInvalid),
        verifying("ID true", R"({"ID":true,"Name":"Ops"})").fails(Kind::providerResultInvalid),
        verifying("no ID", R"({"Name":"Ops"})").fails(Kind::providerResultInvalid),
        running(postmarkGetServer, "no ID", R"({"Name":"Ops","DeliveryType":"Live"})")
            .fails(Kind::providerResultInvalid),
        verifying("a bare array", R"([{"ID":1}])").fails(Kind::providerResultInvalid),
        // Anywhere but the token list, the token refuses the reply: here a hook URL that
        // carries it in its query.
        verifying("the token in a hook URL",
                  R"({"ID":1,"Name":"Ops","OpenHookUrl":"https://hooks.example.com/o?t=)" + kToken +
                      R"("})")
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::postmarkGetServer})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(PostmarkAdapter::manifest(), secret(kToken)).checkAll(cases);
}

}  // namespace postmark_tests
}  // namespace quorvane
