#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "QuorvaneCore/account/AccountBrokerCalls.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/account/AccountTestSupport.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {
namespace account_broker_call_tests {

using namespace std::chrono_literals;
using Operation = AccountBrokerCall::Operation;
using testing::FakeAccountService;
using testing::thrownBy;

const std::string& tokenID = testing::sampleTokenID;
const std::string& tokenValue = testing::sampleTokenValue;

// The window's side of the call over the service's side, without the socket between
// them: every request the window sends is answered by AccountBrokerCall::answer over the
// fixture's client, whose records only it holds, and recorded with the `mayAct` it went
// with.
class AccountBrokerCallTest : public testing::AccountClientFixture {
  protected:
    AccountBrokerCallTest()
        : owner(std::make_shared<brokertest::ScriptedAuthenticator>(
              std::make_shared<platform::ManualClock>(brokertest::fixedTime()))),
          window(std::make_shared<BrokeredDeviceAccount>(
              std::string(FakeAccountService::origin),
              [this](platform::ByteView request, bool mayAct) {
                  {
                      std::lock_guard guard(mutex);
                      const auto parsed = nlohmann::json::parse(platform::toString(request));
                      asked.emplace_back(parsed.at("operation").get<std::string>(), mayAct);
                  }
                  return AccountBrokerCall::answer(request, *client,
                                                   withOwner ? owner.get() : nullptr,
                                                   [this] { return servicesConnections; });
              },
              clock)) {}

    std::vector<std::string> ownerReasons() const {
        std::vector<std::string> reasons;
        for (const auto& request : owner->requests()) {
            reasons.push_back(request.reason);
        }
        return reasons;
    }

    nlohmann::json record() const { return tokenRecord(); }

    // The owner's connections as the service reads them.
    std::vector<DeviceConnectionReport> servicesConnections;
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> asked;
    bool withOwner = true;
    std::shared_ptr<brokertest::ScriptedAuthenticator> owner;
    std::shared_ptr<BrokeredDeviceAccount> window;
};

// The window links this machine through the service: the owner consents once, at the
// start, and the session and device key land in the service's records alone.
TEST_F(AccountBrokerCallTest, TheWindowLinksThroughTheServiceWithTheOwnersConsent) {
    EXPECT_FALSE(window->isLinked());
    EXPECT_EQ(window->linkedAccount(), std::nullopt);
    const AccountLinkChallenge challenge = window->startLink("Studio", SignInMethod::email);
    EXPECT_EQ(ownerReasons(),
              std::vector<std::string>{"Link this computer to a Quorvane account."});
    EXPECT_EQ(window->pendingLinkRequestID(), challenge.requestID);
    EXPECT_EQ(client->pendingLinkRequestID(), challenge.requestID);
    // A pending link is reused as it stands, also through the service.
    EXPECT_EQ(window->startLink("Studio", SignInMethod::email), challenge);
    EXPECT_EQ(client->startLink("Studio", SignInMethod::email), challenge);
    EXPECT_EQ(challenge.deviceName, "Studio");
    EXPECT_TRUE(challenge.signInURL.find("method=email") != std::string::npos);
    const AccountLinkPoll waiting = window->pollLink();
    EXPECT_EQ(waiting.kind, AccountLinkPoll::Case::pending);
    EXPECT_GT(waiting.nextPollAt, clock->now());
    // Before it is due the service sends nothing.
    const std::size_t exchanged = service.requests("POST", "/api/device-authorizations/exchange").size();
    EXPECT_EQ(window->pollLink(), waiting);
    EXPECT_EQ(service.requests("POST", "/api/device-authorizations/exchange").size(), exchanged);

    service.approveLatest("owner@example.com");
    advance(61s);
    window->waitForLink();
    EXPECT_TRUE(window->isLinked());
    EXPECT_TRUE(client->isLinked());
    EXPECT_EQ(window->linkedAccount(), client->linkedAccount());
    EXPECT_EQ(window->linkedAccount()->email, "owner@example.com");
    EXPECT_EQ(window->pendingLinkRequestID(), std::nullopt);

    EXPECT_EQ(window->signOut(), AccountSignOutOutcome::serverRevoked);
    EXPECT_FALSE(client->isLinked());
    // Asked at each start through the service, the one that reused the link too, and now.
    EXPECT_EQ(ownerReasons(), (std::vector<std::string>{
                                  "Link this computer to a Quorvane account.",
                                  "Link this computer to a Quorvane account.",
                                  "Sign this computer out of its Quorvane account.",
                              }));
    // Each operation said whether it could act, so a cut-off call of one is not retried.
    for (const auto& [operation, mayAct] : asked) {
        const bool reads = operation == "isLinked" || operation == "linkedAccount" ||
                           operation == "pendingLinkRequestID";
        EXPECT_EQ(mayAct, !reads) << operation;
    }
}

// Without the owner's consent nothing that makes or ends a credential runs: nothing is
// sent to the account service and no record changes; a service with no way to ask the
// owner refuses the same. Reading needs no consent.
TEST_F(AccountBrokerCallTest, WithoutTheOwnersConsentNoCredentialIsMadeOrEnded) {
    link();
    const std::size_t sent = service.requests().size();
    const auto linked = client->linkedAccount();
    const std::vector<std::pair<std::string, std::function<void()>>> gated = {
        {"start a link", [&] { window->startLink(); }},
        {"sign out", [&] { window->signOut(); }},
        {"issue a token",
         [&] { window->issueAPIToken("CI", {APITokenScope::accountRead}, APITokenExpiry::days30); }},
        {"revoke a token", [&] { window->revokeAPIToken(tokenID); }},
    };
    owner->failWith(QuorvaneError::approvalDenied());
    for (const auto& [label, call] : gated) {
        EXPECT_EQ(thrownBy<QuorvaneError>(call).kind(), QuorvaneError::Kind::approvalDenied) << label;
    }
    EXPECT_EQ(owner->requests().size(), gated.size());
    withOwner = false;
    for (const auto& [label, call] : gated) {
        const QuorvaneError refused = thrownBy<QuorvaneError>(call);
        EXPECT_EQ(refused.kind(), QuorvaneError::Kind::policyDenied) << label;
        EXPECT_EQ(refused.errorDescription(), AccountBrokerCall::ownerUnavailableMessage) << label;
    }
    EXPECT_EQ(service.requests().size(), sent);
    EXPECT_EQ(client->linkedAccount(), linked);
    EXPECT_FALSE(client->pendingLinkRequestID());
    EXPECT_TRUE(window->isLinked());
}

// A new token's value crosses once, inside its one-time holder, exactly as the account
// service minted it; the record is the one the service's own client read.
TEST_F(AccountBrokerCallTest, ANewTokensValueCrossesOnceInItsOneTimeHolder) {
    link();
    service.script("POST", "/api/tokens", issueReply(record()));
    const IssuedAPIToken issued = window->issueAPIToken(
        "  Deploy bot ", {APITokenScope::devicesRead, APITokenScope::accountRead},
        APITokenExpiry::days30);
    EXPECT_EQ(ownerReasons(), std::vector<std::string>{"Create a Quorvane API token."});
    EXPECT_EQ(issued.token.id, tokenID);
    EXPECT_EQ(issued.token.name, "Deploy bot");
    EXPECT_EQ(issued.token.scopes,
              (std::vector<APITokenScope>{APITokenScope::accountRead, APITokenScope::devicesRead}));
    EXPECT_EQ(issued.token.expiresAt, clock->now() + std::chrono::hours(24 * 30));
    ASSERT_TRUE(issued.value);
    EXPECT_EQ(issued.value->prefix(), "qrn_" + tokenID);
    EXPECT_TRUE(issued.value->consumedOnce().matches(tokenValue));
    EXPECT_EQ(thrownBy<APITokenError>([&] { issued.value->consumedOnce(); }).errorCase(),
              APITokenError::Case::valueAlreadyConsumed);
    const auto sent = service.requests("POST", "/api/tokens");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(
        sent[0].body,
        R"({"expiresInDays":30,"name":"Deploy bot","scopes":["account:read","devices:read"]})");
}

// What the service's client answers, the window answers: the listing, a revocation and
// the reads, read from the same reply by the same readers.
TEST_F(AccountBrokerCallTest, ReadsListingsAndRevocationsAnswerAsTheServicesClient) {
    link();
    const nlohmann::json listing = {{"tokens", {record()}}, {"scopes", {"account:read"}}};
    for (int times = 0; times < 2; ++times) {
        service.script("GET", "/api/tokens", FakeAccountService::json(200, listing));
        service.script("GET", "/api/account",
                       FakeAccountService::json(
                           200, {{"account", {{"id", "acct_1"}, {"email", "owner@example.com"},
                                              {"createdAt", 1000}}}}));
        service.script("GET", "/api/mfa/status",
                       FakeAccountService::json(200, {{"mfa",
                                                       {{"ready", true},
                                                        {"enabled", false},
                                                        {"pendingEnrolment", false},
                                                        {"backupCodesRemaining", 3}}}}));
        service.script("GET", "/api/account/deletion-request",
                       FakeAccountService::json(200, {{"deletionRequest", nullptr}}));
        service.script("DELETE", "/api/tokens/" + tokenID,
                       FakeAccountService::json(
                           200, {{"token", {{"id", tokenID},
                                            {"status", "revoked"},
                                            {"revokedAt", millisecondsFromNow(0s)}}}}));
    }
    const APITokenListing listed = window->listAPITokens();
    EXPECT_EQ(listed, client->listAPITokens());
    ASSERT_EQ(listed.tokens.size(), 1u);
    EXPECT_EQ(listed.tokens[0].id, tokenID);
    EXPECT_EQ(window->fetchAccount(), client->fetchAccount());
    EXPECT_EQ(window->fetchMfaStatus(), client->fetchMfaStatus());
    EXPECT_EQ(window->fetchDeletionRequest(), client->fetchDeletionRequest());
    EXPECT_EQ(window->revokeAPIToken(tokenID), client->revokeAPIToken(tokenID));
    EXPECT_EQ(ownerReasons(), std::vector<std::string>{"Revoke a Quorvane API token."});
}

// The account's own errors cross with their case and payload, so the window shows what
// the service's client would have shown.
TEST_F(AccountBrokerCallTest, TheAccountsErrorsCrossExactly) {
    // Not linked, in each family, and with nothing sent.
    EXPECT_EQ(thrownBy<APITokenError>([&] { window->listAPITokens(); }),
              APITokenError(APITokenError::Case::notLinked));
    EXPECT_EQ(thrownBy<AccountReadError>([&] { window->listDevices(); }),
              AccountReadError(AccountReadError::Case::notLinked));
    EXPECT_EQ(thrownBy<AccountClientError>([&] { window->pollLink(); }),
              AccountClientError::accountNotLinked());
    EXPECT_EQ(thrownBy<AccountClientError>([&] { window->acceptLinkReturn("quorvane://x"); }),
              AccountClientError::unexpectedLinkReturn(DeviceLinkReturn::Refusal::noPendingLink));
    // The request's own checks, sentence and all.
    EXPECT_EQ(thrownBy<APITokenError>([&] {
                  window->issueAPIToken(" ", {APITokenScope::accountRead}, APITokenExpiry::never);
              }),
              APITokenError::invalidRequest("Give the token a name so you can recognise it later."));
    EXPECT_EQ(thrownBy<APITokenError>([&] { window->revokeAPIToken("short"); }),
              APITokenError(APITokenError::Case::invalidTokenID));

    // A token the service minted and the client refused is named, with whether it went.
    link();
    nlohmann::json expired = record();
    expired["status"] = "expired";
    service.script("POST", "/api/tokens", issueReply(expired));
    service.script("DELETE", "/api/tokens/" + tokenID,
                   FakeAccountService::json(200, {{"token", {{"id", tokenID}}}}));
    const APITokenError refused = thrownBy<APITokenError>([&] {
        window->issueAPIToken("CI", {APITokenScope::accountRead, APITokenScope::devicesRead},
                              APITokenExpiry::days30);
    });
    EXPECT_EQ(refused, APITokenError::refusedIssue(tokenID, true));
    EXPECT_EQ(refused.refusedTokenID(), tokenID);
    EXPECT_TRUE(refused.refusedTokenRevoked());
}

// Every case of each family, payloads included, reads back as the error it was.
TEST(AccountBrokerCallErrors, EveryCaseReadsBackAsItself) {
    std::shared_ptr<platform::SecureBytes> next;
    BrokeredDeviceAccount window("", [&](platform::ByteView, bool) { return std::move(*next); });
    const auto answering = [&](platform::SecureBytes answer) {
        next = std::make_shared<platform::SecureBytes>(std::move(answer));
    };
    using Refusal = DeviceLinkReturn::Refusal;
    const std::vector<AccountClientError> clientErrors = {
        AccountClientError::rateLimited(std::nullopt),
        AccountClientError::rateLimited(12.5),
        AccountClientError::unexpectedLinkReturn(Refusal::malformed),
        AccountClientError::unexpectedLinkReturn(Refusal::unknownAuthorization),
        AccountClientError::unexpectedLinkReturn(Refusal::noPendingLink),
        AccountClientError::accountStorageUnavailable(),
        AccountClientError::accountNotLinked(),
        AccountClientError::authorizationPending(),
        AccountClientError::authorizationExpired(),
        AccountClientError::authorizationRevoked(),
        AccountClientError::serviceUnavailable(),
        AccountClientError::networkUnavailable(),
        AccountClientError::invalidResponse(),
        AccountClientError::cancelled(),
        AccountClientError::authorizationConsumed(),
    };
    for (const auto& error : clientErrors) {
        answering(AccountBrokerCall::errorAnswer(error));
        EXPECT_EQ(thrownBy<AccountClientError>([&] { window.pollLink(); }), error)
            << error.errorDescription();
    }
    std::vector<APITokenError> tokenErrors = {APITokenError::invalidRequest("Say why."),
                                              APITokenError::refusedIssue(tokenID, false)};
    for (int raw = 1; raw <= static_cast<int>(APITokenError::Case::cancelled); ++raw) {
        tokenErrors.emplace_back(static_cast<APITokenError::Case>(raw));
    }
    for (const auto& error : tokenErrors) {
        answering(AccountBrokerCall::errorAnswer(error));
        const APITokenError read = thrownBy<APITokenError>([&] { window.listAPITokens(); });
        EXPECT_EQ(read, error) << error.errorDescription();
        EXPECT_EQ(read.refusedTokenID(), error.refusedTokenID());
    }
    for (int raw = 0; raw <= static_cast<int>(AccountReadError::Case::cancelled); ++raw) {
        const AccountReadError error(static_cast<AccountReadError::Case>(raw));
        answering(AccountBrokerCall::errorAnswer(error));
        EXPECT_EQ(thrownBy<AccountReadError>([&] { window.fetchReferrals(); }), error)
            << error.errorDescription();
    }
}

// An answer that is not one is refused, never read as something it does not say.
TEST(AccountBrokerCallErrors, AnAnswerThatIsNotOneIsRefused) {
    std::string next;
    BrokeredDeviceAccount window("", [&](platform::ByteView, bool) {
        return platform::SecureBytes(platform::asBytes(next));
    });
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"not json", [&] { window.isLinked(); }},
        {"[]", [&] { window.isLinked(); }},
        {"{}", [&] { window.isLinked(); }},
        {R"({"result":"yes"})", [&] { window.isLinked(); }},
        {R"({"result":{"linked":false}})", [&] { window.pollLink(); }},
        {R"({"result":{"linked":false,"nextPollAt":1.5}})", [&] { window.pollLink(); }},
        {R"({"result":"maybe"})", [&] { window.signOut(); }},
        {R"({"result":{"reply":"%%%"}})", [&] { window.fetchAccount(); }},
        {R"({"error":{"family":"client","case":"noSuchCase"}})", [&] { window.pollLink(); }},
        {R"({"error":{"family":"elsewhere","case":"cancelled"}})", [&] { window.pollLink(); }},
        {R"({"error":{"family":"client","case":"unexpectedLinkReturn"}})", [&] { window.pollLink(); }},
        {R"({"error":{"family":"token","case":"invalidRequest"}})", [&] { window.listAPITokens(); }},
        {R"({"error":{"family":"token","case":"invalidResponse","tokenID":"short","revoked":true}})",
         [&] { window.listAPITokens(); }},
        {R"({"token":{"id":"Ab3_x-9Z"}})",
         [&] { window.issueAPIToken("CI", {APITokenScope::accountRead}, APITokenExpiry::never); }},
    };
    for (const auto& [answer, call] : cases) {
        next = answer;
        const QuorvaneError refused = thrownBy<QuorvaneError>(call);
        EXPECT_EQ(refused.errorDescription(), AccountBrokerCall::invalidAnswerMessage) << answer;
    }
}

// A request that is not one runs nothing.
TEST_F(AccountBrokerCallTest, ARequestThatIsNotOneRunsNothing) {
    const std::vector<std::string> requests = {
        "",
        "not json",
        "[]",
        R"({})",
        R"({"operation":"deleteEverything"})",
        R"({"operation":7})",
        R"({"operation":"startLink","extra":1})",
        R"({"operation":"startLink","method":"pigeon"})",
        R"({"operation":"startLink","deviceName":5})",
        R"({"operation":"acceptLinkReturn"})",
        R"({"operation":"issueAPIToken","name":"CI","scopes":["root:all"],"expiry":30})",
        R"({"operation":"issueAPIToken","name":"CI","scopes":["account:read"],"expiry":31})",
        R"({"operation":"issueAPIToken","name":"CI","scopes":"account:read","expiry":30})",
        R"({"operation":"read","route":"/api/tokens"})",
        R"({"operation":"reportConnections","connections":[]})",
        R"({"operation":"isLinked","url":"https://elsewhere.example"})",
        std::string(R"({"operation":"startLink","deviceName":")") +
            std::string(AccountBrokerCall::maximumRequestBytes, 'a') + R"("})",
    };
    for (const auto& request : requests) {
        const QuorvaneError refused = thrownBy<QuorvaneError>(
            [&] { AccountBrokerCall::answer(platform::asBytes(request), *client, owner.get()); });
        EXPECT_EQ(refused.kind(), QuorvaneError::Kind::invalidInput) << request.substr(0, 80);
    }
    EXPECT_TRUE(owner->requests().empty());
    EXPECT_TRUE(service.requests().empty());
    EXPECT_FALSE(holds(DeviceAccountClient::Key::deviceIdentity));
}

// The connection report sends the owner's connections as the service reads them: a caller
// can have this machine's list sent again, never put a list of its own in it.
TEST_F(AccountBrokerCallTest, TheConnectionReportIsTheServicesOwnReading) {
    link();
    DeviceConnectionReport work;
    work.provider = "github";
    work.label = "Work";
    work.principalHint = "octocat";
    work.verifiedAt = *platform::parseISO8601("2026-09-10T07:00:00Z");
    servicesConnections = {work, DeviceConnectionReport{"cloudflare", "Edge", {}, {}, "eu"}};
    window->reportConnections({DeviceConnectionReport{"github", "Forged", {}, {}, {}}});
    const auto sent = service.requests("PUT", "/api/device-connections");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json()["connections"],
              nlohmann::json::array({servicesConnections[0].payload(),
                                     servicesConnections[1].payload()}));
    EXPECT_TRUE(owner->requests().empty());

    // A service that cannot read the connections reports nothing.
    const QuorvaneError refused = thrownBy<QuorvaneError>([&] {
        AccountBrokerCall::answer(platform::asBytes(R"({"operation":"reportConnections"})"),
                                  *client, owner.get());
    });
    EXPECT_EQ(refused.errorDescription(), AccountBrokerCall::noConnectionsMessage);
    EXPECT_EQ(service.requests("PUT", "/api/device-connections").size(), 1u);
}

// A process whose broker is the service forwards its account before its first use, once:
// from then on every account it makes is the forwarded one, on the origin it asked for.
// Run in a child of its own, since the decision is the process's.
TEST(DeviceAccountPlacement, TheProcessesAccountIsForwardedOnceBeforeItsFirstUse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int made = 0;
            const bool forwarded = DeviceAccount::forwardSystem([&](const std::string& origin) {
                ++made;
                return std::make_shared<BrokeredDeviceAccount>(
                    origin, [](platform::ByteView, bool) { return platform::SecureBytes(); });
            });
            const auto account = DeviceAccount::forOrigin("https://account.example.test");
            const bool again = DeviceAccount::forwardSystem(
                [](const std::string&) { return std::shared_ptr<DeviceAccount>(); });
            const bool ok = forwarded && !again && made == 1 &&
                            dynamic_cast<BrokeredDeviceAccount*>(account.get()) != nullptr &&
                            account->origin() == "https://account.example.test";
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    testing::TemporaryDirectory temp;
    EXPECT_EXIT(
        {
            // Once an account was made here, the process keeps its own, whose keychain is
            // kept in the test's directory.
            ::setenv("QUORVANE_KEYCHAIN_DIRECTORY", (temp.path() / "keychain").c_str(), 1);
            const auto own = DeviceAccount::forOrigin("");
            const bool late = DeviceAccount::forwardSystem(
                [](const std::string&) { return std::shared_ptr<DeviceAccount>(); });
            const bool ok = !late && dynamic_cast<DeviceAccountClient*>(own.get()) != nullptr &&
                            dynamic_cast<DeviceAccountClient*>(DeviceAccount::forOrigin("").get());
            // The child ends without destructors, so it removes its own directory.
            std::error_code ignored;
            std::filesystem::remove_all(temp.path(), ignored);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace account_broker_call_tests
}  // namespace quorvane
