/*
 * Takes a device link through its life: start, poll, return by URL, cancel, expiry and wait. A
 * typical test starts a link, queues the service's next reply, polls, and then compares the result
 * with what the client has stored. The pending link, the device identity and the session are
 * separate stored items, and many checks are about which of them a reply may change. Replies must
 * be scripted before the call that uses them, and in the fixture's tests time moves by advance(),
 * which decides whether a poll is sent at all.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/account/AccountTestSupport.hpp"
#include "QuorvanePlatform/Cancellation.hpp"
#include "QuorvanePlatform/URLComponents.hpp"

namespace quorvane {
namespace account_link_tests {

using namespace std::chrono_literals;
using Key = DeviceAccountClient::Key;
using platform::URLQueryItem;
using testing::FakeAccountService;
using testing::ScriptedReply;
using testing::thrownBy;

// Used by scripted start replies, so that a test knows the id in advance and can build return URLs
// from it. Without a script the service makes up its own id, read with latestRequestID().
const std::string requestID = "2f1c0d7e-6a51-4b8e-9c3d-5e2f10a4b6c7";

class AccountLinkTest : public testing::AccountClientFixture {
  protected:
    // A start reply the client accepts, with `change` applied to its authorization.
    ScriptedReply startReply(const std::function<void(nlohmann::json&)>& change = {}) {
        // The interval of 7 differs from the 5 of the service's unscripted reply, so a test can
        // tell where a delay came from. The unknown member "extra" has to be ignored by the
        // client.
        nlohmann::json authorization = {
            {"requestId", requestID},
            {"userCode", "ABCD-EFGH"},
            {"verificationUri", "https://account.quorvane.com/app/link"},
            {"expiresAt", platform::formatISO8601(clock->now() + 10min)},
            {"intervalSeconds", 7},
            {"extra", "ignored"},
        };
        // Runs last, so it can overwrite or erase a member set above. The default argument is an
        // empty function, which tests as false and is skipped.
        if (change) {
            change(authorization);
        }
        return FakeAccountService::json(201, {{"authorization", authorization}});
    }

    // An exchange success for this client's identity.
    nlohmann::json linkedReply() {
        // Reads the stored identity to get its fingerprint, so a link must have been started
        // before this is called.
        return {{"device",
                 {{"id", "0b7a3c6e-0000-4000-8000-000000000001"},
                  {"fingerprint",
                   DeviceAccountClient::deviceFingerprint(client->loadIdentity()->publicJWK)}}},
                {"session",
                 {{"token", std::string(43, 'S')},
                  {"expiresAt", platform::formatISO8601(clock->now() + 1h)}}}};
    }

    // A scripted reply answers one exchange. Once it is used up the service answers from its own
    // state, which approveLatest() changes.
    void scriptExchange(ScriptedReply reply) {
        service.script("POST", "/api/device-authorizations/exchange", std::move(reply));
    }

    std::size_t startsSent() const {
        return service.requests("POST", "/api/device-authorizations").size();
    }
    std::size_t exchangesSent() const {
        return service.requests("POST", "/api/device-authorizations/exchange").size();
    }
};

TEST_F(AccountLinkTest, AStartedLinkIsStoredAndShownToTheOwner) {
    const AccountLinkChallenge challenge = client->startLink("  Studio  ", SignInMethod::email);
    const std::string id = service.latestRequestID();
    EXPECT_EQ(challenge.requestID, id);
    EXPECT_EQ(challenge.deviceName, "Studio");
    // This interval comes from the service's unscripted reply.
    EXPECT_EQ(challenge.pollingInterval, 5);
    EXPECT_EQ(challenge.verificationURL, "https://account.quorvane.com/app/link");
    EXPECT_EQ(challenge.approvalURL,
              "https://account.quorvane.com/app/link?code=" + challenge.userCode);
    EXPECT_EQ(challenge.returnTarget, "quorvane://link/" + id);
    // The return target goes into the query with its colon and slashes unescaped, and the method
    // comes last.
    EXPECT_EQ(challenge.signInURL,
              "https://account.quorvane.com/app/link?code=" + challenge.userCode +
                  "&next=quorvane://link/" + id + "&method=email");
    EXPECT_EQ(challenge.expiresAt, clock->now() + FakeAccountService::authorizationLifetime);

    // What the service received: the identity's key and two fresh secrets, no session.
    const auto sent = service.requests("POST", "/api/device-authorizations");
    ASSERT_EQ(sent.size(), 1u);
    const auto body = sent[0].json();
    const DeviceIdentity identity = *client->loadIdentity();
    EXPECT_EQ(body["installationId"], identity.installationID);
    EXPECT_EQ(body["deviceName"], "Studio");
    // The whole object is compared, so an additional member, such as the private part of the key,
    // would fail here.
    EXPECT_EQ(body["devicePublicJwk"],
              nlohmann::json({{"kty", "OKP"}, {"crv", "Ed25519"}, {"x", identity.publicJWK.x}}));
    EXPECT_EQ(body["pollingSecret"].get<std::string>().size(), 43u);
    EXPECT_EQ(body["pkceVerifier"].get<std::string>().size(), 64u);
    // The negated "or" holds only when both headers are absent.
    EXPECT_FALSE(sent[0].header("Authorization") || sent[0].header("DPoP"));

    const PendingLink pending = *client->loadPendingLink();
    EXPECT_TRUE(pending.pollingSecret.matches(body["pollingSecret"].get<std::string>()));
    // The first poll is due at once; the interval starts to count after a reply.
    EXPECT_EQ(pending.nextPollAt, clock->now());
    EXPECT_EQ(pending.method, "email");
    EXPECT_EQ(client->pendingLinkRequestID(), id);
}

TEST_F(AccountLinkTest, ALivePendingLinkIsReusedWithItsOwnMethod) {
    const auto first = client->startLink(std::nullopt, SignInMethod::google);
    advance(9min);
    // Neither the new name nor the new method has an effect while the first link is alive; the
    // stored challenge is returned and no request goes out.
    const auto second = client->startLink("Other", SignInMethod::email);
    EXPECT_EQ(second, first);
    EXPECT_TRUE(second.signInURL.ends_with("&method=google"));
    EXPECT_EQ(startsSent(), 1u);

    // Ten minutes after the start the link has expired, so the next start has to ask the service
    // again.
    advance(1min);
    EXPECT_FALSE(client->pendingLinkRequestID());
    const auto third = client->startLink();
    EXPECT_NE(third.requestID, first.requestID);
    EXPECT_EQ(startsSent(), 2u);
    // With no method chosen the parameter is left out altogether, not sent empty.
    EXPECT_EQ(third.signInURL.find("method="), std::string::npos);
}

TEST_F(AccountLinkTest, StartRepliesAreReadStrictly) {
    using Change = std::function<void(nlohmann::json&)>;
    // Each row spoils one member of an otherwise accepted reply, so a failure points at that
    // member. The interval rows sit just outside the range of 5 to 60, and the "expired" row shows
    // that an expiry equal to the current time is already too late.
    const std::vector<std::pair<std::string, Change>> refused = {
        {"interval 4", [](auto& a) { a["intervalSeconds"] = 4; }},
        {"interval 61", [](auto& a) { a["intervalSeconds"] = 61; }},
        {"interval true", [](auto& a) { a["intervalSeconds"] = true; }},
        {"other host", [](auto& a) { a["verificationUri"] = "https://evil.example/app/link"; }},
        {"http", [](auto& a) { a["verificationUri"] = "http://account.quorvane.com/app/link"; }},
        {"other path", [](auto& a) { a["verificationUri"] = "https://account.quorvane.com/link"; }},
        {"query",
         [](auto& a) { a["verificationUri"] = "https://account.quorvane.com/app/link?x=1"; }},
        {"date only", [](auto& a) { a["expiresAt"] = "2026-09-10"; }},
        {"expired", [this](auto& a) { a["expiresAt"] = platform::formatISO8601(clock->now()); }},
        {"upper-case id", [](auto& a) { a["requestId"] = "2F1C0D7E-6A51-4B8E-9C3D-5E2F10A4B6C7"; }},
        {"short id", [](auto& a) { a["requestId"] = "2f1c0d7e"; }},
        {"code with O", [](auto& a) { a["userCode"] = "ABCD-EFGO"; }},
        {"missing code", [](auto& a) { a.erase("userCode"); }},
    };
    for (const auto& [name, change] : refused) {
        service.script("POST", "/api/device-authorizations", startReply(change));
        EXPECT_EQ(thrownBy<AccountClientError>([&] { client->startLink(); }),
                  AccountClientError::invalidResponse())
            << name;
        // This also matters for the next row: a link left in the store would be reused by
        // startLink, and the reply scripted for that row would not be asked for.
        EXPECT_FALSE(holds(Key::pendingLink)) << name;
    }
    // The identity made for the first start stays.
    EXPECT_TRUE(holds(Key::deviceIdentity));

    const struct {
        std::string name;
        Change change;
        // A floating-point value, because the interval may have a fraction, as the 5.5 row shows.
        double interval;
    } accepted[] = {
        {"interval 5", [](auto& a) { a["intervalSeconds"] = 5; }, 5},
        {"interval 60", [](auto& a) { a["intervalSeconds"] = 60; }, 60},
        {"interval 5.5", [](auto& a) { a["intervalSeconds"] = 5.5; }, 5.5},
        {"fraction",
         [this](auto& a) {
             // The first 19 characters of an ISO 8601 time run up to the seconds, as in
             // 2026-09-10T12:00:00, so the fraction lands between the seconds and the time zone.
             a["expiresAt"] = platform::formatISO8601(clock->now() + 5min).insert(19, ".250");
         },
         7},
        {"port on the page",
         [](auto& a) { a["verificationUri"] = "https://account.quorvane.com:444/app/link"; }, 7},
    };
    for (const auto& entry : accepted) {
        // Drops the link of the row before; otherwise startLink would hand that one back with its
        // old interval.
        client->cancelLink();
        service.script("POST", "/api/device-authorizations", startReply(entry.change));
        EXPECT_EQ(client->startLink().pollingInterval, entry.interval) << entry.name;
        // The interval is checked in the store as well, since later polls work from the stored
        // link and not from the returned challenge.
        EXPECT_EQ(client->loadPendingLink()->interval, entry.interval) << entry.name;
    }

    client->cancelLink();
    service.script("POST", "/api/device-authorizations",
                   FakeAccountService::json(503, {{"error", "integration_not_configured"}}));
    EXPECT_EQ(thrownBy<AccountClientError>([&] { client->startLink(); }),
              AccountClientError::serviceUnavailable());
    // A success status with a body that is not JSON surfaces as a DecodingError, not as an
    // AccountClientError.
    service.script("POST", "/api/device-authorizations", FakeAccountService::text(201, "<html>"));
    EXPECT_THROW(client->startLink(), DecodingError);
    EXPECT_FALSE(holds(Key::pendingLink));
}

TEST(AccountLinkPagesTest, PagesAreBuiltOnTheOriginsHostAlone) {
    // Port 8443 of the origin does not appear in the page's address.
    EXPECT_EQ(DeviceAccountClient::approvalURL("https://account.quorvane.com:8443", "ABCD-EFGH"),
              "https://account.quorvane.com/app/link?code=ABCD-EFGH");
    // In turn: lower case, a letter O, a digit 1, no hyphen, and one character too many.
    for (const char* code : {"abcd-efgh", "ABCD-EFGO", "ABCD-EFG1", "ABCDEFGH", "ABCD-EFGHJ"}) {
        EXPECT_EQ(thrownBy<AccountClientError>([&] {
                      DeviceAccountClient::approvalURL("https://account.quorvane.com", code);
                  }),
                  AccountClientError::invalidResponse())
            << code;
    }
    // An origin that is not https is refused even with a good code.
    EXPECT_EQ(thrownBy<AccountClientError>([] {
                  DeviceAccountClient::approvalURL("http://account.quorvane.com", "ABCD-EFGH");
              }),
              AccountClientError::invalidResponse());

    const std::string target = "quorvane://link/" + requestID;
    // The URL is parsed again and its items compared, which checks names, values and order without
    // depending on how the target was escaped.
    const auto plain = platform::URLComponents::parse(DeviceAccountClient::signInURL(
        "https://account.quorvane.com", "ABCD-EFGH", target, std::nullopt));
    EXPECT_EQ(plain->queryItems(),
              (std::vector<URLQueryItem>{{"code", "ABCD-EFGH"}, {"next", target}}));
    const auto withMethod = platform::URLComponents::parse(DeviceAccountClient::signInURL(
        "https://account.quorvane.com", "ABCD-EFGH", target, SignInMethod::email));
    EXPECT_EQ(
        withMethod->queryItems(),
        (std::vector<URLQueryItem>{{"code", "ABCD-EFGH"}, {"next", target}, {"method", "email"}}));
    // A return target that is a web address is refused, although the origin and the code are both
    // good.
    EXPECT_EQ(thrownBy<AccountClientError>([&] {
                  DeviceAccountClient::signInURL("https://account.quorvane.com", "ABCD-EFGH",
                                                 "https://elsewhere.example/", std::nullopt);
              }),
              AccountClientError::invalidResponse());
}

TEST_F(AccountLinkTest, PollsFollowTheServicesPace) {
    service.script("POST", "/api/device-authorizations", startReply());
    client->startLink();
    // The clock moves only through advance(), so the times expected below are exact.
    const Date started = clock->now();
    scriptExchange(ScriptedReply::http(428));
    // The first poll goes out at once. Its 428 means the owner has not decided yet, and sets the
    // next poll 7 seconds later, the interval of the start reply.
    EXPECT_EQ(client->pollLink(), AccountLinkPoll::pending(started + 7s));
    // Before that time nothing is sent.
    advance(6s);
    // The early poll returns the time already stored instead of an error, so a caller may poll as
    // often as it likes.
    EXPECT_EQ(client->pollLink(), AccountLinkPoll::pending(started + 7s));
    EXPECT_EQ(exchangesSent(), 1u);

    advance(1s);
    scriptExchange(FakeAccountService::json(429, {{"intervalSeconds", 2}}));
    // The service asked for 2 seconds, but the wait is raised to the minimum of 5.
    EXPECT_EQ(client->pollLink(), AccountLinkPoll::pending(clock->now() + 5s));
    advance(5s);
    scriptExchange(ScriptedReply::http(429));
    // A 429 that names no interval waits 12 seconds: the link's own 7 plus 5. Had the 5 seconds of
    // the reply before replaced the 7, this would be 10.
    EXPECT_EQ(client->pollLink(), AccountLinkPoll::pending(clock->now() + 12s));
    advance(12s);
    scriptExchange(FakeAccountService::json(429, {{"intervalSeconds", 30}}));
    EXPECT_EQ(client->pollLink(), AccountLinkPoll::pending(clock->now() + 30s));
    // One 428 and three 429 replies; the poll made after 6 seconds is not among them.
    EXPECT_EQ(exchangesSent(), 4u);

    // Other refusals leave the link as it was; the final ones end it.
    advance(30s);
    // The link is due again after the 30 seconds, so this request is really sent. The code
    // slow_down in a 400 reply is reported as a rate limit without a time, and is thrown instead
    // of returned as pending.
    scriptExchange(FakeAccountService::json(400, {{"error", "slow_down"}}));
    EXPECT_EQ(thrownBy<AccountClientError>([&] { client->pollLink(); }),
              AccountClientError::rateLimited(std::nullopt));
    EXPECT_TRUE(holds(Key::pendingLink));
    // The clock has not moved since the last poll, yet this one is sent too: the refusal before it
    // did not push back the next poll time.
    scriptExchange(FakeAccountService::json(400, {{"error", "authorization_consumed"}}));
    EXPECT_EQ(thrownBy<AccountClientError>([&] { client->pollLink(); }),
              AccountClientError::authorizationConsumed());
    EXPECT_FALSE(holds(Key::pendingLink));
    // The consumed link was removed and there is no session either, so there is nothing left to
    // poll.
    EXPECT_EQ(thrownBy<AccountClientError>([&] { client->pollLink(); }),
              AccountClientError::accountNotLinked());
}

TEST_F(AccountLinkTest, AnExpiredPendingLinkIsRemovedWhenPolled) {
    client->startLink();
    // Moves the clock to the very moment of expiry, which already counts as expired.
    advance(FakeAccountService::authorizationLifetime);
    EXPECT_EQ(thrownBy<AccountClientError>([&] { client->pollLink(); }),
              AccountClientError::authorizationExpired());
    EXPECT_FALSE(holds(Key::pendingLink));
    // The client finds the expiry by its own clock, without asking the service.
    EXPECT_EQ(exchangesSent(), 0u);
}

TEST_F(AccountLinkTest, AnApprovedExchangeCompletesTheIdentityAndStoresTheSession) {
    client->startLink("Studio");
    EXPECT_FALSE(client->isLinked());
    // The pending reply puts the next poll 5 seconds ahead, which is why the clock has to move
    // after the approval.
    scriptExchange(ScriptedReply::http(428));
    client->pollLink();
    // The spaces and the line break around the address are trimmed before it is stored, as the
    // summary below shows.
    service.approveLatest("  owner@example.com \n");
    advance(5s);
    EXPECT_EQ(client->pollLink(), AccountLinkPoll::linked());

    EXPECT_TRUE(client->isLinked());
    EXPECT_FALSE(holds(Key::pendingLink));
    const DeviceIdentity identity = *client->loadIdentity();
    // The fingerprint and the device id are filled in by the exchange; the identity made at the
    // start does not have a device id yet.
    EXPECT_EQ(identity.deviceFingerprint,
              DeviceAccountClient::deviceFingerprint(identity.publicJWK));
    EXPECT_TRUE(identity.deviceID);
    EXPECT_EQ(client->linkedAccount(),
              (LinkedAccountSummary{"owner@example.com", "Studio", *identity.deviceFingerprint}));
    // The exchange sent the pending link's secrets; the stored session works.
    const auto exchange = service.requests("POST", "/api/device-authorizations/exchange").back();
    // This link was completed by polling. A proof is sent only when a return URL has brought one.
    EXPECT_FALSE(exchange.json().contains("returnProof"));
    // Sent for its signature: the stored session has to satisfy the service, which keeps a list of
    // the requests it refused.
    client->deviceRouteRequest("/api/remote-approvals", "GET", std::nullopt, {404});
    EXPECT_TRUE(service.refusedRequests().empty());

    // A session that lapsed a second ago no longer counts.
    advance(FakeAccountService::sessionLifetime + 1s);
    EXPECT_FALSE(client->isLinked());
    EXPECT_FALSE(client->linkedAccount());
}

TEST_F(AccountLinkTest, ExchangeSuccessesAreCheckedBeforeAnythingIsStored) {
    client->startLink();
    auto other = linkedReply();
    // A fingerprint that is not this client's means the reply is for another device.
    other["device"]["fingerprint"] = "ABCDEFGHIJKLMNOP";
    scriptExchange(FakeAccountService::json(200, other));
    EXPECT_EQ(thrownBy<AccountClientError>([&] { client->pollLink(); }),
              AccountClientError::invalidResponse());
    // The link survives a bad success reply, and its poll time is not moved, so the next poll
    // below goes out at once.
    EXPECT_TRUE(holds(Key::pendingLink));
    EXPECT_FALSE(holds(Key::deviceSession));

    auto lapsed = linkedReply();
    // A session that ends at the current time is as useless as one that ended earlier, and is
    // refused.
    lapsed["session"]["expiresAt"] = platform::formatISO8601(clock->now());
    scriptExchange(FakeAccountService::json(200, lapsed));
    EXPECT_EQ(thrownBy<AccountClientError>([&] { client->pollLink(); }),
              AccountClientError::invalidResponse());
    // The identity is not touched by either reply, so no half-finished link is left behind.
    EXPECT_FALSE(client->loadIdentity()->deviceID);
}

TEST_F(AccountLinkTest, TheAccountAddressIsKeptOnlyWhenItLooksLikeOne) {
    // The longest accepted part before the at sign: a row below uses these 64 characters and keeps
    // the address, and another adds a 65th and loses it.
    const std::string longLocal(64, 'a');
    // Comes to 2 + 250 + 8 = 260 characters.
    const std::string tooLong = "a@" + std::string(250, 'b') + ".example";
    // The first value is the reply's "account" member, where an empty optional leaves the member
    // out. The second is the address expected in the identity, where an empty optional means none
    // is kept.
    const std::vector<std::pair<std::optional<nlohmann::json>, std::optional<std::string>>> cases =
        {
            {std::nullopt, std::nullopt},
            {nlohmann::json{{"email", " someone@example.org\n"}}, "someone@example.org"},
            {nlohmann::json{{"email", "no-at-sign.example"}}, std::nullopt},
            {nlohmann::json{{"email", longLocal + "@example.org"}}, longLocal + "@example.org"},
            {nlohmann::json{{"email", longLocal + "a@example.org"}}, std::nullopt},
            {nlohmann::json{{"email", "a@localhost"}}, std::nullopt},
            {nlohmann::json{{"email", "a b@example.org"}}, std::nullopt},
            {nlohmann::json{{"email", tooLong}}, std::nullopt},
            {nlohmann::json{{"email", 5}}, std::nullopt},
            {nlohmann::json{{"other", 1}}, std::nullopt},
            {nlohmann::json("not an object"), std::nullopt},
        };
    // All rows run on one client, so the identity carries over from row to row. The third row
    // therefore also shows that an address kept by the second is cleared when a later reply has no
    // usable one.
    for (const auto& [account, expected] : cases) {
        // Has to come before linkedReply(), which needs the identity made by the first start.
        client->startLink();
        auto body = linkedReply();
        if (account) {
            body["account"] = *account;
        }
        scriptExchange(FakeAccountService::json(200, body));
        // A bad address does not spoil the link: the exchange succeeds and only the address is
        // dropped.
        ASSERT_EQ(client->pollLink(), AccountLinkPoll::linked());
        EXPECT_EQ(client->loadIdentity()->accountEmail, expected)
            << (account ? account->dump() : "(no account)");
    }
}

TEST_F(AccountLinkTest, AReturnURLExchangesAtOnceAndCarriesItsProof) {
    EXPECT_EQ(thrownBy<AccountClientError>(
                  [&] { client->acceptLinkReturn("quorvane://link/" + requestID); }),
              AccountClientError::unexpectedLinkReturn(DeviceLinkReturn::Refusal::noPendingLink));
    service.script("POST", "/api/device-authorizations", startReply());
    client->startLink();
    // After this reply the next poll is 7 seconds away, so an exchange sent before then must have
    // been caused by the return URL.
    scriptExchange(ScriptedReply::http(428));
    client->pollLink();
    const std::string proof(43, 'P');

    const struct {
        std::string url;
        DeviceLinkReturn::Refusal refusal;
    } refused[] = {
        {"https://account.quorvane.com/app/link", DeviceLinkReturn::Refusal::malformed},
        {"quorvane://link/0b7a3c6e-0000-4000-8000-000000000001?proof=" + proof,
         DeviceLinkReturn::Refusal::unknownAuthorization},
    };
    for (const auto& [url, refusal] : refused) {
        // The copy named url gives the lambda an ordinary variable to capture instead of a
        // structured binding, which not every compiler accepts.
        EXPECT_EQ(thrownBy<AccountClientError>([&, url = url] { client->acceptLinkReturn(url); }),
                  AccountClientError::unexpectedLinkReturn(refusal));
        // The second URL carries a well-formed proof, but for another request, so the proof is not
        // stored with this link.
        EXPECT_FALSE(client->loadPendingLink()->returnProof);
    }
    // Only the poll made above; neither refused URL caused an exchange.
    EXPECT_EQ(exchangesSent(), 1u);

    // Before its next poll time, and with the proof: the exchange goes at once.
    scriptExchange(ScriptedReply::http(428));
    // The reply to this early exchange sets the poll time anew, 7 seconds from now.
    EXPECT_EQ(client->acceptLinkReturn("quorvane://link/" + requestID + "?proof=" + proof),
              AccountLinkPoll::pending(clock->now() + 7s));
    EXPECT_EQ(service.requests("POST", "/api/device-authorizations/exchange")
                  .back()
                  .json()["returnProof"],
              proof);
    // A later return without a proof keeps the one that came.
    scriptExchange(FakeAccountService::json(200, linkedReply()));
    // The scheme and host match in any case, while the id is given in its usual lower case.
    EXPECT_EQ(client->acceptLinkReturn("QUORVANE://LINK/" + requestID), AccountLinkPoll::linked());
    EXPECT_EQ(service.requests("POST", "/api/device-authorizations/exchange")
                  .back()
                  .json()["returnProof"],
              proof);
}

TEST_F(AccountLinkTest, ALinkSuccessAfterTheLinkWasCancelledIsDiscarded) {
    client->startLink();
    // Approved before the poll, so the reply being held back is a success that would otherwise
    // store a session.
    service.approveLatest();
    auto poll =
        whileHeld("POST", "/api/device-authorizations/exchange", [&] { client->pollLink(); });
    // The order is what is tested: the request is already with the service when the link is
    // cancelled, and the reply is let go only afterwards.
    client->cancelLink();
    service.release();
    EXPECT_EQ(poll.get(), AccountClientError::cancelled());
    EXPECT_FALSE(client->isLinked());
    EXPECT_FALSE(holds(Key::deviceSession));
    EXPECT_FALSE(holds(Key::pendingLink));
    // The device id is written on success, so a discarded reply must leave the identity without
    // one too.
    EXPECT_FALSE(client->loadIdentity()->deviceID);
}

TEST_F(AccountLinkTest, ALatePendingReplyDoesNotBringACancelledLinkBack) {
    client->startLink();
    // The owner has not approved here, so the held reply says pending. Storing the new poll time
    // blindly would write the cancelled link back.
    auto poll =
        whileHeld("POST", "/api/device-authorizations/exchange", [&] { client->pollLink(); });
    client->cancelLink();
    service.release();
    EXPECT_EQ(poll.get(), AccountClientError::cancelled());
    EXPECT_FALSE(holds(Key::pendingLink));
}

TEST_F(AccountLinkTest, ALateReplyLeavesALinkStartedSinceAsItIs) {
    client->startLink();
    const PendingLink first = *client->loadPendingLink();
    auto poll =
        whileHeld("POST", "/api/device-authorizations/exchange", [&] { client->pollLink(); });
    // Another process starts a new link meanwhile.
    PendingLink newer;
    // The link is filled in by hand and saved over the first one, with no request to the service,
    // as if it came from elsewhere.
    newer.requestID = requestID;
    newer.pollingSecret = SecretText("p");
    newer.pkceVerifier = SecretText("v");
    newer.expiresAt = clock->now() + 10min;
    newer.interval = 5;
    // A minute ahead is a time the late reply would not produce, so finding it unchanged at the
    // end shows that the stored link was not rewritten.
    newer.nextPollAt = clock->now() + 1min;
    newer.deviceName = "Studio";
    newer.userCode = "ABCD-EFGH";
    newer.verificationURL = "https://account.quorvane.com/app/link";
    client->save(newer);
    service.release();
    EXPECT_EQ(poll.get(), AccountClientError::cancelled());
    // Makes sure the two ids differ, since otherwise the next check could not tell the links
    // apart.
    EXPECT_NE(first.requestID, requestID);
    EXPECT_EQ(client->pendingLinkRequestID(), requestID);
    EXPECT_EQ(client->loadPendingLink()->nextPollAt, clock->now() + 1min);
}

TEST_F(AccountLinkTest, CancellingAWaitEndsItWhileItSleeps) {
    client->startLink();
    scriptExchange(ScriptedReply::http(428));
    platform::CancellationToken token;
    std::thread canceller([&] {
        // The start and the first exchange.
        service.server().waitForRequests(2);
        // Gives the waiting thread time to read the reply and go to sleep before the cancel
        // arrives.
        std::this_thread::sleep_for(100ms);
        token.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    // The scope makes the token the current one for this thread while the wait runs; the other
    // thread cancels it.
    EXPECT_THROW(
        {
            platform::CancellationScope scope(token);
            client->waitForLink();
        },
        platform::CancellationError);
    // A thread that is still joinable when destroyed ends the program, so the join comes before
    // the remaining checks.
    canceller.join();
    // The next poll is 5 seconds away, so ending within 3 means the sleep was cut short.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    // Cancelling the wait is not cancelling the link, which can still be polled.
    EXPECT_TRUE(holds(Key::pendingLink));
}

// Built without the fixture and its movable clock, so the wait between the two polls takes real
// time.
TEST(AccountWaitTest, WaitingPollsUntilTheOwnerApproves) {
    testing::TemporaryDirectory temp;
    // Declared before the store, which holds a pointer to it, so it is destroyed after the store.
    FallbackNote note{[](std::string_view) {}};
    auto keychain = std::make_shared<platform::Keychain>(temp.path(), nullptr);
    auto store = std::make_shared<AccountKeychainStore>(
        KeychainAccessGroup::LaunchDecision::pinned(testing::accountTestGroup), keychain, &note);
    FakeAccountService service;
    DeviceAccountClient client(FakeAccountService::namingSettings(), std::string(FakeAccountService::origin), store, service.transport());
    client.startLink();
    std::thread owner([&] {
        service.server().waitForRequests(2);  // the start and the first exchange
        service.approveLatest();
    });
    client.waitForLink();
    owner.join();
    EXPECT_TRUE(client.isLinked());
    // The first exchange found no approval and the second one did.
    EXPECT_EQ(service.requests("POST", "/api/device-authorizations/exchange").size(), 2u);
}

}  // namespace account_link_tests
}  // namespace quorvane
