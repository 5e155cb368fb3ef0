/*
 * Checks the account client's read calls, their requests and how failures map to AccountReadError.
 * A table pairs each route with an accepted reply and a call, so that rules common to the reads
 * are tested in one loop. The fixture links the client first, because a read without a live
 * session is refused before anything is sent. The remaining tests script one failing reply at a
 * time and check both the error and whether the session is still held afterwards.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/account/AccountReads.hpp"
#include "QuorvaneCoreTests/account/AccountTestSupport.hpp"
#include "QuorvanePlatform/Cancellation.hpp"

namespace quorvane {
namespace account_read_verbs_tests {

using Case = AccountReadError::Case;
using testing::FakeAccountService;
using testing::ScriptedReply;
using testing::thrownBy;

// One read verb: its route and a reply its decoder accepts.
struct ReadVerb {
    std::string path;
    nlohmann::json reply;
    // Makes the read and checks one decoded value, so a caller need only run it.
    std::function<void(DeviceAccountClient&)> call;
};

std::vector<ReadVerb> readVerbs() {
    // In these literals a list of pairs that begin with strings becomes a JSON object, and the
    // additional braces around a device or an event make it the element of an array. An empty
    // array has to be spelled out, since empty braces would give null. The connections row has a
    // total of 3 and no devices, so the total must come from the reply and not from counting.
    return {
        {"/api/account",
         {{"account", {{"id", "acct_1"}, {"email", "owner@example.com"}, {"createdAt", 1000}}}},
         [](DeviceAccountClient& client) { EXPECT_EQ(client.fetchAccount().id, "acct_1"); }},
        {"/api/devices",
         {{"devices",
           {{{"id", "d1"},
             {"name", "Studio"},
             {"fingerprint", "ABC"},
             {"status", "active"},
             {"createdAt", 1000}}}}},
         [](DeviceAccountClient& client) { EXPECT_EQ(client.listDevices().devices.size(), 1u); }},
        {"/api/account/connections",
         {{"devices", nlohmann::json::array()}, {"total", 3}},
         [](DeviceAccountClient& client) { EXPECT_EQ(client.listAccountConnections().total, 3); }},
        {"/api/referrals/me",
         {{"referral",
           {{"code", "QRV"},
            {"link", "https://quorvane.com/r/QRV"},
            {"counts",
             {{"attributed", 1}, {"converted", 0}, {"capped", 0}, {"credited", 0}, {"total", 1}}},
            {"creditsEnabled", true},
            {"monthlyCap", 10},
            {"creditCents", 500}}}},
         [](DeviceAccountClient& client) { EXPECT_EQ(client.fetchReferrals().code, "QRV"); }},
        {"/api/activity",
         {{"events", {{{"type", "signin"}, {"at", 1000}}}}},
         [](DeviceAccountClient& client) { EXPECT_EQ(client.listActivity().size(), 1u); }},
        {"/api/mfa/status",
         {{"mfa",
           {{"ready", true},
            {"enabled", false},
            {"pendingEnrolment", false},
            {"backupCodesRemaining", nullptr}}}},
         [](DeviceAccountClient& client) {
             // A null count is accepted and read as no value, which is different from zero codes
             // left.
             EXPECT_FALSE(client.fetchMfaStatus().backupCodesRemaining);
         }},
        {"/api/account/deletion-request",
         {{"deletionRequest", nullptr}},
         [](DeviceAccountClient& client) { EXPECT_FALSE(client.fetchDeletionRequest()); }},
    };
}

class AccountReadVerbsTest : public testing::AccountClientFixture {
  protected:
    // Leaves every test with a live session, and with requests already recorded by the service.
    void SetUp() override { link(); }
};

TEST_F(AccountReadVerbsTest, EachVerbIsOneSignedGetOfItsRoute) {
    for (const auto& verb : readVerbs()) {
        service.script("GET", verb.path, FakeAccountService::json(200, verb.reply));
        verb.call(*client);
        const auto sent = service.requests("GET", verb.path);
        ASSERT_EQ(sent.size(), 1u) << verb.path;
        // The refusal is read in the message only when the check fails, and then it holds a value.
        EXPECT_FALSE(sent[0].refusal) << verb.path << ": " << *sent[0].refusal;
        EXPECT_FALSE(sent[0].query);
        // The full list in order, so any further header added to the request fails here.
        EXPECT_EQ(sent[0].headerNames(),
                  (std::vector<std::string>{"Host", "Authorization", "DPoP"}));
    }
}

TEST_F(AccountReadVerbsTest, WithoutASessionOrWhenCancelledNothingIsSent) {
    // Linking has already sent requests, so the count at the end is compared with this one instead
    // of zero.
    const auto before = service.requests().size();
    {
        platform::CancellationToken token;
        token.cancel();
        // Lasts until the end of the block, so the reads further down run without a cancelled
        // token. The session is still live here, which leaves the token as the only cause of the
        // error.
        platform::CancellationScope scope(token);
        for (const auto& verb : readVerbs()) {
            EXPECT_EQ(thrownBy<AccountReadError>([&] { verb.call(*client); }),
                      AccountReadError(Case::cancelled))
                << verb.path;
        }
    }
    // Moves the clock on by a full session lifetime, after which the session no longer counts.
    advance(FakeAccountService::sessionLifetime);
    for (const auto& verb : readVerbs()) {
        EXPECT_EQ(thrownBy<AccountReadError>([&] { verb.call(*client); }),
                  AccountReadError(Case::notLinked))
            << verb.path;
    }
    EXPECT_EQ(service.requests().size(), before);
}

TEST_F(AccountReadVerbsTest, RefusedRepliesFollowTheReadTable) {
    // The status is looked at before the error code. account_deletion_pending has its own case
    // under 401 but not under 403, and a 404 means a missing route whatever its body says. Codes
    // are matched with their exact case, as the mixed-case row shows. The server error range ends
    // at 599, so 600 is an invalid reply, and so is a 200 with an empty body, which cannot be
    // decoded.
    const struct {
        int status;
        std::string body;
        Case expected;
    } rows[] = {
        {403, R"({"error":"insufficient_scope"})", Case::insufficientScope},
        {403, R"({"error":"account_deletion_pending"})", Case::deviceSessionNotAccepted},
        {403, "", Case::deviceSessionNotAccepted},
        {401, R"({"error":"account_deletion_pending"})", Case::accountDeletionPending},
        {401, R"({"error":"token_predates_mfa"})", Case::tokenPredatesMfa},
        {401, R"({"error":"authorization_revoked"})", Case::deviceSessionNotAccepted},
        {401, R"({"error":"Invalid_Device_Session"})", Case::deviceSessionNotAccepted},
        {401, "", Case::deviceSessionNotAccepted},
        {404, R"({"error":"insufficient_scope"})", Case::routeNotDeployed},
        {429, "", Case::rateLimited},
        {500, "", Case::serviceUnavailable},
        {599, "", Case::serviceUnavailable},
        {400, "", Case::invalidResponse},
        {409, "", Case::invalidResponse},
        {499, "", Case::invalidResponse},
        {600, "", Case::invalidResponse},
        {204, "", Case::invalidResponse},
        {302, "", Case::invalidResponse},
        {200, "", Case::invalidResponse},
    };
    for (const auto& row : rows) {
        service.script("GET", "/api/account", FakeAccountService::text(row.status, row.body));
        EXPECT_EQ(thrownBy<AccountReadError>([&] { client->fetchAccount(); }),
                  AccountReadError(row.expected))
            << row.status << " " << row.body;
        // None of these replies ends the session, not even the 401 rows, so the loop can go on
        // without linking again.
        EXPECT_TRUE(client->isLinked()) << row.status << " " << row.body;
    }
}

TEST_F(AccountReadVerbsTest, AnEndedSessionIsForgottenAndTheNextReadIsNotLinked) {
    // Unlike the 401 codes in the table above, this one makes the client drop its session.
    service.script("GET", "/api/devices",
                   FakeAccountService::json(401, {{"error", "invalid_dpop_proof"}}));
    EXPECT_EQ(thrownBy<AccountReadError>([&] { client->listDevices(); }),
              AccountReadError(Case::sessionRejected));
    EXPECT_EQ(thrownBy<AccountReadError>([&] { client->listDevices(); }),
              AccountReadError(Case::notLinked));
    // The second read was refused by the client itself; only the first reached the service.
    EXPECT_EQ(service.requests("GET", "/api/devices").size(), 1u);
}

TEST_F(AccountReadVerbsTest, ExchangeFailuresAreReadErrors) {
    // The connection is dropped without a reply, which is reported as a network failure.
    service.script("GET", "/api/activity", ScriptedReply::drop());
    EXPECT_EQ(thrownBy<AccountReadError>([&] { client->listActivity(); }),
              AccountReadError(Case::networkUnavailable));
    // One byte more than the transport accepts. The status is 200, so the size alone is enough for
    // the refusal.
    service.script("GET", "/api/activity",
                   ScriptedReply::streamed(200, URLSessionAccountTransport::maxBodyBytes + 1));
    EXPECT_EQ(thrownBy<AccountReadError>([&] { client->listActivity(); }),
              AccountReadError(Case::invalidResponse));
}

}  // namespace account_read_verbs_tests
}  // namespace quorvane
