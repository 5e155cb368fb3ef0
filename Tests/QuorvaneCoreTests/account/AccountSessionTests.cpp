/*
 * Checks how DeviceAccountClient reads the service's answers and what becomes of the stored
 * session afterwards. The first two tests call its static mapping and reading functions on
 * hand-made bytes, with no service involved. The rest run on the shared fixture: link() leaves an
 * identity and a session in the store, the fake service answers from a script or by itself, and
 * the test looks at the thrown error and at the records left behind. Time comes from the manual
 * clock, so a session lapses only when a test calls advance().
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/account/AccountTestSupport.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {
namespace account_session_tests {

using namespace std::chrono_literals;
using Key = DeviceAccountClient::Key;
using testing::FakeAccountService;
using testing::ScriptedReply;
using testing::thrownBy;

AccountHTTPResponse reply(int status, std::string_view body = {}) {
    return AccountHTTPResponse::of(status, platform::asBytes(body));
}

// A known code wins over the status: authorization_pending on a 503 is still pending, and
// integration_not_configured is an error even on a 200. Without a known code the status decides,
// so 404 gives invalidResponse and 502 gives serviceUnavailable. Codes are case-sensitive, which
// is why Authorization_Pending on a 500 falls back to the status. The array on 499 holds no error
// member, and 499 is still below the 5xx range. A retry delay must be a JSON number; the text "30"
// counts as no delay.
TEST(AccountErrorMapTest, CodesDecideBeforeTheStatus) {
    const struct {
        int status;
        std::string body;
        AccountClientError expected;
    } cases[] = {
        {429, R"({"error":"rate_limited","retryAfterSeconds":30})",
         AccountClientError::rateLimited(30)},
        {429, R"({"error":"rate_limited"})", AccountClientError::rateLimited(std::nullopt)},
        {400, R"({"error":"slow_down","retryAfterSeconds":"30"})",
         AccountClientError::rateLimited(std::nullopt)},
        {502, "<html>Bad gateway</html>", AccountClientError::serviceUnavailable()},
        {404, R"({"error":"no_such_thing"})", AccountClientError::invalidResponse()},
        {503, R"({"error":"authorization_pending"})", AccountClientError::authorizationPending()},
        {400, R"({"error":"authorization_expired"})", AccountClientError::authorizationExpired()},
        {400, R"({"error":"authorization_consumed"})", AccountClientError::authorizationConsumed()},
        {401, R"({"error":"authorization_revoked"})", AccountClientError::authorizationRevoked()},
        {401, R"({"error":"device_authentication_required"})",
         AccountClientError::authorizationRevoked()},
        {401, R"({"error":"invalid_dpop_proof"})", AccountClientError::invalidResponse()},
        {401, R"({"error":"dpop_replay_detected"})", AccountClientError::invalidResponse()},
        {200, R"({"error":"integration_not_configured"})",
         AccountClientError::serviceUnavailable()},
        {500, R"({"error":"Authorization_Pending"})", AccountClientError::serviceUnavailable()},
        {499, R"(["authorization_pending"])", AccountClientError::invalidResponse()},
        {500, "", AccountClientError::serviceUnavailable()},
    };
    for (const auto& [status, body, expected] : cases) {
        EXPECT_EQ(DeviceAccountClient::map(reply(status, body)), expected) << status << " " << body;
    }
}

TEST(AccountReplyReaderTest, TextsAndNumbersAreReadStrictly) {
    // The two long texts sit on either side of the length limit: 4096 characters pass and 4097 are
    // refused.
    const nlohmann::json object = {
        {"exact", std::string(4096, 'a')},
        {"over", std::string(4097, 'a')},
        {"empty", ""},
        {"id", "0b7a3c6e-0000-4000-8000-000000000001"},
        {"idWithBreak", "0b7a3c6e-0000-4000-8000-000000000001\n"},
        {"number", 5},
        {"fraction", 5.5},
        {"flag", true},
        {"digits", "5"},
        {"nothing", nullptr},
    };
    // The id with a line break has 37 characters. It must fail even though some regex engines let
    // $ match just before a final newline.
    constexpr std::string_view idPattern = "^[0-9a-fA-F-]{36}$";
    EXPECT_EQ(DeviceAccountClient::requiredString(object, "exact").size(), 4096u);
    EXPECT_EQ(DeviceAccountClient::requiredString(object, "id", idPattern), object["id"]);
    // An empty pattern slot means that no pattern is asked for, so "over" and "empty" are refused
    // by the built-in rules alone. A missing member, a null and a value of another type all end in
    // the same error.
    for (const auto& [key, pattern] :
         std::vector<std::pair<const char*, std::optional<std::string_view>>>{
             {"over", {}},
             {"empty", {}},
             {"idWithBreak", idPattern},
             {"number", {}},
             {"nothing", {}},
             {"missing", {}},
             {"flag", {}}}) {
        // The bindings are captured again by name because not all compilers let a lambda capture
        // structured bindings through [&].
        EXPECT_EQ(thrownBy<AccountClientError>([&, key = key, pattern = pattern] {
                      DeviceAccountClient::requiredString(object, key, pattern);
                  }),
                  AccountClientError::invalidResponse())
            << key;
    }
    EXPECT_EQ(DeviceAccountClient::requiredNumber(object, "number"), 5);
    EXPECT_EQ(DeviceAccountClient::requiredNumber(object, "fraction"), 5.5);
    // Nothing is converted: true is not 1, and the text "5" is not 5.
    for (const char* key : {"flag", "digits", "nothing", "missing"}) {
        EXPECT_EQ(
            thrownBy<AccountClientError>([&] { DeviceAccountClient::requiredNumber(object, key); }),
            AccountClientError::invalidResponse())
            << key;
    }
    // Bytes that are not JSON raise DecodingError, while valid JSON whose member is not an object
    // raises invalidResponse. A caller that handles just one of them misses the other.
    EXPECT_THROW(DeviceAccountClient::object(platform::asBytes("not json"), "session"),
                 DecodingError);
    EXPECT_EQ(thrownBy<AccountClientError>([] {
                  DeviceAccountClient::object(platform::asBytes(R"({"session":1})"), "session");
              }),
              AccountClientError::invalidResponse());

    // Verified means an object holding revoked: true and nothing else. One additional member or
    // the number 1 is enough to fail, and an empty body gives false rather than an exception.
    for (const auto& [body, verified] :
         std::vector<std::pair<std::string, bool>>{{R"({"revoked":true})", true},
                                                   {R"({"revoked":true,"at":1})", false},
                                                   {R"({"revoked":1})", false},
                                                   {R"({"revoked":false})", false},
                                                   {"[true]", false},
                                                   {"", false}}) {
        EXPECT_EQ(DeviceAccountClient::isVerifiedUnlinkResponse(platform::asBytes(body)), verified)
            << body;
    }
}

// GoogleTest builds a new fixture for each test, so no keychain, clock or service state carries
// over.
class AccountSessionTest : public testing::AccountClientFixture {};

TEST_F(AccountSessionTest, ASessionIsLiveOnlyBeforeItsExpiry) {
    // With nothing stored the error is the same as for a lapsed session, so callers have one case
    // to handle.
    EXPECT_EQ(thrownBy<AccountClientError>([&] { client->requireSession(); }),
              AccountClientError::accountNotLinked());
    SessionCredential session{SecretText(std::string(43, 'a')), clock->now() + 1s};
    client->save(session);
    EXPECT_TRUE(client->requireSession().token.matches(std::string(43, 'a')));
    // This puts the clock exactly on expiresAt. The session is already dead at that instant, so
    // the comparison has to be strict: now < expiresAt.
    advance(1s);
    EXPECT_EQ(thrownBy<AccountClientError>([&] { client->requireSession(); }),
              AccountClientError::accountNotLinked());
    // A lapsed record is refused, never removed by reading it.
    EXPECT_TRUE(holds(Key::deviceSession));
}

// Forgetting the session and choosing the error are separate decisions. A replayed proof forgets
// the session but reports invalidResponse, while invalid_device_session on a 403 reports a revoked
// authorization and keeps the session. A 401 without a code forgets nothing.
TEST_F(AccountSessionTest, OnlyA401NamingASessionErrorForgetsTheSession) {
    const struct {
        int status;
        std::string body;
        bool forgets;
        AccountClientError thrown;
    } cases[] = {
        {401, R"({"error":"dpop_key_mismatch"})", true, AccountClientError::authorizationRevoked()},
        {401, R"({"error":"dpop_replay_detected"})", true, AccountClientError::invalidResponse()},
        {401, "", false, AccountClientError::invalidResponse()},
        {403, R"({"error":"invalid_device_session"})", false,
         AccountClientError::authorizationRevoked()},
    };
    for (const auto& [status, body, forgets, thrown] : cases) {
        // Links again in each round, because a row that forgets the session leaves none for the
        // next.
        link();
        client->startLink();  // a pending link beside the session
        service.script("POST", "/api/remote-approvals", FakeAccountService::text(status, body));
        EXPECT_EQ(thrownBy<AccountClientError>([&] {
                      client->deviceRouteRequest("/api/remote-approvals", "POST", std::nullopt,
                                                 {200});
                  }),
                  thrown)
            << status << " " << body;
        EXPECT_EQ(holds(Key::deviceSession), !forgets) << body;
        // Losing the session must not take the identity or a link in progress with it.
        EXPECT_TRUE(holds(Key::deviceIdentity));
        EXPECT_TRUE(holds(Key::pendingLink));
        client->cancelLink();
    }
}

TEST_F(AccountSessionTest, AProofTheServiceRefusesSignsTheMachineOut) {
    link();
    // Another key signs this machine's proofs: the service sees the mismatch.
    DeviceIdentity identity = *client->loadIdentity();
    // Both halves of the key pair are swapped, so the proof agrees with itself and differs only
    // from the key the service knows from linking.
    const auto stranger = platform::crypto::ed25519Generate();
    identity.privateKey = platform::SecureBytes(stranger.seed.view());
    identity.publicJWK.x = platform::crypto::base64URLEncode(stranger.publicKey);
    client->save(identity);
    EXPECT_EQ(thrownBy<AccountClientError>([&] { client->refreshSession(); }),
              AccountClientError::authorizationRevoked());
    EXPECT_FALSE(client->isLinked());
    EXPECT_FALSE(holds(Key::deviceSession));
    // Exactly one refused request shows that the client did not try again with the same key.
    ASSERT_EQ(service.refusedRequests().size(), 1u);
}

TEST_F(AccountSessionTest, RefreshReplacesTheSessionWithTheServicesNewOne) {
    link();
    // Copies the text out, so that it can still be compared once the refresh has replaced the
    // session.
    const std::string before(client->requireSession().token.view());
    // Moves the clock so that the new expiry, counted from the time of the refresh, differs from
    // the one given at linking.
    advance(60s);
    client->refreshSession();
    const SessionCredential after = client->requireSession();
    EXPECT_FALSE(after.token.matches(before));
    EXPECT_EQ(after.expiresAt, clock->now() + FakeAccountService::sessionLifetime);
    const auto sent = service.requests("POST", "/api/device-sessions/refresh");
    ASSERT_EQ(sent.size(), 1u);
    // The whole list is compared, so an added header would fail the test.
    EXPECT_EQ(sent[0].headerNames(), (std::vector<std::string>{"Host", "Authorization", "DPoP"}));
    // The new session works at the service.
    client->deviceRouteRequest("/api/remote-approvals", "GET", std::nullopt, {404});
    // The request above lists 404 as an accepted status and so returns normally. Whether the
    // service took the new token and proof shows here instead.
    EXPECT_TRUE(service.refusedRequests().empty());
}

TEST_F(AccountSessionTest, ARefreshReplyThatIsNotASessionKeepsTheOldOne) {
    link();
    const std::string before(client->requireSession().token.view());
    const std::string expiry = platform::formatISO8601(clock->now() + 1h);
    // Each body breaks one rule: a token of 42 characters instead of 43, a + outside the base64url
    // alphabet, a date without a time, an expiry equal to now, no expiry, and a token outside the
    // session object.
    const std::vector<nlohmann::json> refused = {
        {{"session", {{"token", std::string(42, 'b')}, {"expiresAt", expiry}}}},
        {{"session", {{"token", std::string(42, 'b') + "+"}, {"expiresAt", expiry}}}},
        {{"session", {{"token", std::string(43, 'b')}, {"expiresAt", "2026-09-10"}}}},
        {{"session",
          {{"token", std::string(43, 'b')}, {"expiresAt", platform::formatISO8601(clock->now())}}}},
        {{"session", {{"token", std::string(43, 'b')}}}},
        {{"token", std::string(43, 'b')}},
    };
    for (const auto& body : refused) {
        service.script("POST", "/api/device-sessions/refresh", FakeAccountService::json(200, body));
        EXPECT_EQ(thrownBy<AccountClientError>([&] { client->refreshSession(); }),
                  AccountClientError::invalidResponse())
            << body.dump();
        // The clock stands still in this loop, so the old session is still live and must be the
        // one returned.
        EXPECT_TRUE(client->requireSession().token.matches(before));
    }
    // A lapsed session cannot be refreshed; the machine has to link again.
    advance(FakeAccountService::sessionLifetime);
    EXPECT_EQ(thrownBy<AccountClientError>([&] { client->refreshSession(); }),
              AccountClientError::accountNotLinked());
}

TEST_F(AccountSessionTest, ARefreshThatArrivesAfterSignOutIsDiscarded) {
    link();
    // Returns once the request has reached the service, so the refresh has already read the old
    // session and is waiting for its reply.
    auto refresh =
        whileHeld("POST", "/api/device-sessions/refresh", [&] { client->refreshSession(); });
    // Another process signs out while the reply is on its way; it cannot reach the
    // service, so only this machine's records go.
    AccountTransportConfiguration offline = service.configuration();
    offline.connectionOverrides[0].port = 1;
    // Shares the store and clock with the fixture's client, so its sign-out deletes the very
    // records the waiting refresh would write to.
    DeviceAccountClient other(FakeAccountService::namingSettings(), std::string(FakeAccountService::origin), store,
                              std::make_shared<URLSessionAccountTransport>(offline), clock);
    EXPECT_EQ(other.signOut(), AccountSignOutOutcome::localOnly);
    // The release must follow the sign-out; otherwise the refresh could finish first and the race
    // would go untested.
    service.release();
    // The client has to look at the store again before saving. If it saved the reply blindly, the
    // machine would be signed in again after its owner signed out.
    EXPECT_EQ(refresh.get(), AccountClientError::accountNotLinked());
    EXPECT_FALSE(holds(Key::deviceSession));
    EXPECT_FALSE(client->isLinked());
}

// Local removal does not depend on the reply; the outcome only tells whether the service confirmed
// it. Confirmation needs both the right status and the exact body, so revoked: true on a 500 still
// counts as localOnly.
TEST_F(AccountSessionTest, SignOutRemovesEverythingWhateverTheServiceSays) {
    const struct {
        std::optional<ScriptedReply> reply;
        AccountSignOutOutcome outcome;
    } cases[] = {
        {std::nullopt, AccountSignOutOutcome::serverRevoked},
        {FakeAccountService::text(200, R"({"revoked":true,"extra":1})"),
         AccountSignOutOutcome::localOnly},
        {FakeAccountService::text(200, R"({"revoked":1})"), AccountSignOutOutcome::localOnly},
        {ScriptedReply::http(204), AccountSignOutOutcome::localOnly},
        {FakeAccountService::text(500, R"({"revoked":true})"), AccountSignOutOutcome::localOnly},
        {ScriptedReply::drop(), AccountSignOutOutcome::localOnly},
    };
    for (const auto& [scripted, outcome] : cases) {
        link();
        // Leaves a pending link too, so that all three records exist before the sign-out.
        client->startLink();
        if (scripted) {
            service.script("POST", "/api/device-sessions/unlink", *scripted);
        }
        EXPECT_EQ(client->signOut(), outcome);
        for (Key key : {Key::deviceIdentity, Key::deviceSession, Key::pendingLink}) {
            EXPECT_FALSE(holds(key));
        }
    }
    // One unlink request per case, the dropped connection included: a failed sign-out is not sent
    // again.
    EXPECT_EQ(service.requests("POST", "/api/device-sessions/unlink").size(), std::size(cases));
}

TEST_F(AccountSessionTest, SignOutWithoutALiveSessionSendsNothing) {
    link();
    advance(FakeAccountService::sessionLifetime);
    // With no live session there is nothing to authenticate an unlink with, so the outcome is
    // localOnly and the records still go.
    EXPECT_EQ(client->signOut(), AccountSignOutOutcome::localOnly);
    EXPECT_TRUE(service.requests("POST", "/api/device-sessions/unlink").empty());
    EXPECT_FALSE(holds(Key::deviceIdentity));
    // A damaged session record counts as none.
    store->save(platform::asBytes("damaged"), "device-session");
    EXPECT_EQ(client->signOut(), AccountSignOutOutcome::localOnly);
    EXPECT_FALSE(holds(Key::deviceSession));
    // The next link makes a new identity.
    const std::string before = client->loadOrCreateIdentity("A").installationID;
    client->signOut();
    // The installation ID belongs to the stored identity, so it changes once sign-out has deleted
    // that record.
    EXPECT_NE(client->loadOrCreateIdentity("B").installationID, before);
}

}  // namespace account_session_tests
}  // namespace quorvane
