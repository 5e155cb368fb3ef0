// The app-builder, database and messaging adapters' verifications sent through the
// production transport and the shared route table to the local TLS server, which answers
// for the providers' real host names: the bytes the server receives are exactly the
// compiled request, and what comes back is judged as a real reply would be.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/exchange/TokenExchangeCache.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvaneProviders/adapters/QuorvaneProviderAdapters.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"
#include "QuorvaneProviders/transport/URLSessionFixedTransport.hpp"
#include "QuorvaneProvidersTests/adapters/AdapterWireFixture.hpp"
#include "Support/TLSTestServer.hpp"

namespace quorvane {
namespace backend_and_messaging_adapter_wire_tests {

using adaptertest::AdapterWire;
using adaptertest::get;
using adaptertest::getWithOwnAgent;
using adaptertest::secret;
using adaptertest::TokenRow;

std::string basic(const std::string& user, const std::string& password) {
    return "Basic " + platform::crypto::base64Encode(platform::asBytes(user + ":" + password));
}

TEST(BackendAndMessagingWire, SingleTokenVerificationsSendExactlyTheirRoute) {
    const std::string planetScale = "w4mp1kz9x2ab:pscale_tkn_wirecanary0123456789abcdef";
    const std::vector<TokenRow> rows = {
        {Provider::hostingerHorizons, "hst_wirecanary0123456789", std::nullopt,
         R"([{"website_id":"w1","status":"active","domain":null}])",
         get("/api/horizons/v1/websites", "developers.hostinger.com",
             "Accept: application/json\r\nAuthorization: Bearer hst_wirecanary0123456789\r\n"),
         std::nullopt, std::nullopt},
        {Provider::glide, "glide-wirecanary-0123456789", std::nullopt,
         R"({"data":[{"id":"t1","name":"Orders"}]})",
         get("/tables", "api.glideapps.com",
             "Accept: application/json\r\nAuthorization: Bearer glide-wirecanary-0123456789\r\n"),
         std::nullopt, std::nullopt},
        {Provider::supabase, "sbp_wirecanary0123456789", std::nullopt,
         R"([{"id":"org-1","slug":"acme","name":"Acme"}])",
         get("/v1/organizations", "api.supabase.com",
             "Authorization: Bearer sbp_wirecanary0123456789\r\n"),
         "org-1", "acme"},
        {Provider::neon, "napi_wirecanary0123456789", std::nullopt,
         R"({"id":"user-1","login":"ops","email":"ops@example.com"})",
         get("/api/v2/users/me", "console.neon.tech",
             "Authorization: Bearer napi_wirecanary0123456789\r\n"),
         "user-1", "ops"},
        // The pasted value travels as it was pasted: no scheme, no encoding.
        {Provider::planetScale, planetScale, std::nullopt,
         R"({"type":"list","data":[{"id":"org-1","name":"acme"}]})",
         get("/v1/organizations", "api.planetscale.com",
             "Accept: application/json\r\nAuthorization: " + planetScale + "\r\n"),
         "org-1", "acme"},
        {Provider::resend, "re_wirecanary0123456789", std::nullopt, R"({"data":[]})",
         // A route's own agent stands in place of the product's.
         getWithOwnAgent("/domains", "api.resend.com",
             "User-Agent: Quorvane/2 (+https://quorvane.com)\r\n"
             "Authorization: Bearer re_wirecanary0123456789\r\n"),
         std::nullopt, std::nullopt},
        {Provider::slack, "xoxb-wirecanary-0123456789", std::nullopt,
         R"({"ok":true,"team":{"id":"T1","name":"Ops","domain":"ops"}})",
         get("/api/team.info", "slack.com", "Authorization: Bearer xoxb-wirecanary-0123456789\r\n"),
         "T1", "Ops"},
        {Provider::discord, "discord.wirecanary.0123456789", std::nullopt,
         R"({"id":"80351110224678912","username":"bot"})",
         getWithOwnAgent("/api/v10/users/@me", "discord.com",
             "User-Agent: DiscordBot (https://quorvane.com, 2.0)\r\n"
             "Authorization: Bot discord.wirecanary.0123456789\r\n"),
         "80351110224678912", "bot"},
        {Provider::sendGrid, "SG.wirecanary.0123456789", std::nullopt,
         R"({"scopes":["mail.send"]})",
         get("/v3/scopes", "api.sendgrid.com",
             "Authorization: Bearer SG.wirecanary.0123456789\r\n"),
         std::nullopt, std::nullopt},
        {Provider::sendGrid, "SG.wirecanary.0123456789", "eu", R"({"scopes":["mail.send"]})",
         get("/v3/scopes", "api.eu.sendgrid.com",
             "Authorization: Bearer SG.wirecanary.0123456789\r\n"),
         std::nullopt, std::nullopt},
        // Mailgun's key is the password of the literal user api.
        {Provider::mailgun, "key-wirecanary0123456789", std::nullopt,
         R"({"items":[],"total_count":0})",
         get("/v4/domains", "api.mailgun.net",
             "Authorization: " + basic("api", "key-wirecanary0123456789") + "\r\n"),
         std::nullopt, std::nullopt},
        {Provider::mailgun, "key-wirecanary0123456789", "eu", R"({"items":[],"total_count":0})",
         get("/v4/domains", "api.eu.mailgun.net",
             "Authorization: " + basic("api", "key-wirecanary0123456789") + "\r\n"),
         std::nullopt, std::nullopt},
    };
    adaptertest::expectWire(rows, adaptertest::PrincipalLabels::checked);
}

// Postmark's documented server reply lists the stored token among the server's tokens:
// it verifies and projects over the wire, and nothing it returns carries the token.
TEST(BackendAndMessagingWire, PostmarksTokenListNeverReachesAResult) {
    const std::string token = "8e7d6c5b-wire-4a39-8271-60f5e4d3c2b1";
    const std::string reply = R"({"ID":11,"Name":"Production","ApiTokens":[")" + token +
                              R"("],"DeliveryType":"Live","TrackOpens":true,)"
                              R"("InboundHookUrl":"https://hooks.example.com/in"})";
    AdapterWire wire;
    wire.reply(reply);
    const ConnectionVerification verification = wire.verify(Provider::postmark, secret(token));
    EXPECT_EQ(verification.principalID, "11");
    EXPECT_EQ(verification.principalLabel, "Production");
    EXPECT_EQ(verification.capabilities, std::set<Operation>{Operation::postmarkGetServer});
    wire.settle();
    wire.reply(reply);
    const ActionResult result = wire.execute(Operation::postmarkGetServer, secret(token));
    EXPECT_EQ(result.summary, "Postmark server details retrieved.");
    EXPECT_EQ(result.fields, (ValueFree::Projection{{"server", "11"},
                                                    {"delivery_type", "Live"},
                                                    {"track_opens", "true"},
                                                    {"name", "Production"}}));
    const auto requests = wire.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0],
              get("/server", "api.postmarkapp.com",
                  "Accept: application/json\r\nX-Postmark-Server-Token: " + token + "\r\n"));
    wire.settle();
}

// Twilio's account rows carry each account's auth token, the owner's being the stored
// secret: the pair travels as HTTP Basic, and the owner is read without the token.
TEST(BackendAndMessagingWire, TwiliosAuthTokenRowsNeverReachAResult) {
    const std::string sid = "AC0123456789abcdef0123456789abcdef";
    const std::string authToken = "wire0auth0token0123456789abcdef0";
    const VaultSecret credential =
        CompositeCredential::envelope(CompositeCredentialKind::identifierAndSecret,
                                      {{CompositeCredentialField::identifier, secret(sid)},
                                       {CompositeCredentialField::secret, secret(authToken)}});
    const std::string reply = R"({"accounts":[{"auth_token":")" + authToken +
                              R"(","friendly_name":"Acme","owner_account_sid":")" + sid +
                              R"(","sid":")" + sid + R"(","status":"active"}],"page":0})";
    AdapterWire wire;
    wire.reply(reply);
    const ConnectionVerification verification = wire.verify(Provider::twilio, credential);
    EXPECT_EQ(verification.principalID, sid);
    EXPECT_EQ(verification.principalLabel, "Acme");
    wire.settle();
    wire.reply(reply);
    const ActionResult result = wire.execute(Operation::twilioListAccounts, credential);
    EXPECT_EQ(result.fields,
              (ValueFree::Projection{
                  {"count", "1"}, {"accounts", sid}, {"names", "Acme"}, {"statuses", "active"}}));
    for (const auto& [key, text] : result.fields) {
        EXPECT_EQ(text.find(authToken), std::string::npos) << key;
    }
    const auto requests = wire.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], get("/2010-04-01/Accounts.json", "api.twilio.com",
                               "Authorization: " + basic(sid, authToken) + "\r\n"));
    wire.settle();
}

}  // namespace backend_and_messaging_adapter_wire_tests
}  // namespace quorvane
