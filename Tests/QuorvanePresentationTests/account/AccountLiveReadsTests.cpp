#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuorvaneCoreTests/account/AccountTestSupport.hpp"
#include "QuorvanePresentation/account/AccountLiveReads.hpp"

namespace quorvane {
namespace account_live_reads_tests {

using Case = AccountReadError::Case;
using Failure = AccountReadFailure;
using testing::FakeAccountService;

const std::string devicesRefused =
    "GET /api/devices does not accept this Mac's session. Nothing is wrong with this Mac and "
    "it is still linked; manage this on the web for now.";

TEST(AccountReadFailure, EveryReadErrorBecomesItsFailure) {
    const std::string route = "GET /api/devices";
    const struct {
        Case error;
        Failure expected;
    } rows[] = {
        {Case::notLinked, Failure::notLinked()},
        {Case::sessionRejected,
         Failure::sessionEnded("This Mac's device session was refused, so it has been signed "
                               "out. Link this Mac again under Security.")},
        {Case::deviceSessionNotAccepted, Failure::routeRefused(devicesRefused)},
        {Case::insufficientScope, Failure::routeRefused(devicesRefused)},
        {Case::tokenPredatesMfa,
         Failure::predatesMfa(std::string(MfaRefusalCopy::tokenPredatesMfa))},
        {Case::accountDeletionPending,
         Failure::accountDeletionPending(std::string(AccountRefusalCopy::accountDeletionPending))},
        {Case::routeNotDeployed,
         Failure::failed("GET /api/devices is not available on this account service yet.")},
        {Case::rateLimited, Failure::failed("Too many requests. Try again shortly.")},
        {Case::serviceUnavailable, Failure::failed("The account service is unavailable.")},
        {Case::networkUnavailable, Failure::failed("Could not reach the account service.")},
        {Case::invalidResponse,
         Failure::failed("The account service returned an invalid response.")},
        {Case::cancelled, Failure::failed("Cancelled.")},
    };
    for (const auto& row : rows) {
        const Failure failure = Failure::from(AccountReadError(row.error), route);
        EXPECT_EQ(failure, row.expected) << static_cast<int>(row.error);
        // Only a refused or missing route is named; the session, two-factor and deletion
        // sentences never blame the route.
        const bool namesRoute =
            failure.sentence() && failure.sentence()->find(route) != std::string::npos;
        EXPECT_EQ(namesRoute, failure.kind() == Failure::Case::routeRefused ||
                                  row.error == Case::routeNotDeployed);
    }
    EXPECT_EQ(Failure::notLinked().sentence(), std::nullopt);
    EXPECT_NE(Failure::from(AccountReadError(Case::insufficientScope), "GET /api/devices"),
              Failure::from(AccountReadError(Case::insufficientScope), "GET /api/activity"));
}

// A store whose removals can be made to fail, as a locked keychain would.
class FlakyStore final : public AccountSecureStore {
  public:
    explicit FlakyStore(std::shared_ptr<AccountSecureStore> inner) : inner_(std::move(inner)) {}

    std::optional<platform::SecureBytes> data(const std::string& account) override {
        return inner_->data(account);
    }
    void save(platform::ByteView bytes, const std::string& account) override {
        inner_->save(bytes, account);
    }
    void remove(const std::string& account) override {
        if (failRemovals) {
            throw AccountClientError::accountStorageUnavailable();
        }
        inner_->remove(account);
    }

    std::atomic<bool> failRemovals = false;

  private:
    std::shared_ptr<AccountSecureStore> inner_;
};

class DeviceSessionReadsTest : public testing::AccountClientFixture {
  protected:
    DeviceSessionReadsTest()
        : flaky(std::make_shared<FlakyStore>(store)),
          reads(std::make_shared<DeviceAccountClient>(FakeAccountService::namingSettings(), std::string(FakeAccountService::origin),
                                                      flaky, service.transport(), clock)) {}

    template <class T>
    static const Failure* failureOf(const AccountReadResult<T>& result) {
        return std::get_if<Failure>(&result);
    }

    std::shared_ptr<FlakyStore> flaky;
    DeviceSessionAccountReads reads;
};

TEST_F(DeviceSessionReadsTest, ValuesComeBackUnchanged) {
    link();
    service.script(
        "GET", "/api/account",
        FakeAccountService::json(
            200, {{"account",
                   {{"id", "acct_1"}, {"email", "owner@example.com"}, {"createdAt", 1000}}}}));
    service.script("GET", "/api/account/deletion-request",
                   FakeAccountService::json(200, {{"deletionRequest", nullptr}}));
    service.script(
        "GET", "/api/account/connections",
        FakeAccountService::json(200, {{"devices",
                                        {{{"deviceId", "d1"},
                                          {"deviceName", "Studio"},
                                          {"connections", {{{"provider", "cloudflare"}}}}}}},
                                       {"total", 3}}));

    const auto profile = reads.profile();
    ASSERT_TRUE(std::holds_alternative<AccountProfile>(profile));
    EXPECT_EQ(std::get<AccountProfile>(profile).email, "owner@example.com");
    // No deletion request is a value, not a failure.
    const auto deletion = reads.deletionRequest();
    ASSERT_FALSE(failureOf(deletion));
    EXPECT_EQ(std::get<0>(deletion), std::nullopt);
    const auto connections = reads.connections();
    ASSERT_FALSE(failureOf(connections));
    EXPECT_EQ(std::get<0>(connections).total, 3);
    EXPECT_EQ(service.requests("GET", "/api/account").size(), 1u);
}

TEST_F(DeviceSessionReadsTest, ARefusedRouteLeavesTheMacLinked) {
    link();
    service.script("GET", "/api/devices",
                   FakeAccountService::json(403, {{"error", "insufficient_scope"}}));
    service.script("GET", "/api/referrals/me", FakeAccountService::json(404, {}));

    const auto devices = reads.devices();
    ASSERT_TRUE(failureOf(devices));
    EXPECT_EQ(*failureOf(devices), Failure::routeRefused(devicesRefused));
    EXPECT_TRUE(client->isLinked());

    const auto referrals = reads.referrals();
    ASSERT_TRUE(failureOf(referrals));
    EXPECT_EQ(*failureOf(referrals),
              Failure::failed("GET /api/referrals/me is not available on this account service "
                              "yet."));
}

TEST_F(DeviceSessionReadsTest, ARefusedSessionSignsTheMacOutOnAnyRead) {
    const std::vector<std::function<std::optional<Failure>()>> calls = {
        [&] {
            auto r = reads.profile();
            return failureOf(r) ? std::optional(*failureOf(r)) : std::nullopt;
        },
        [&] {
            auto r = reads.mfaStatus();
            return failureOf(r) ? std::optional(*failureOf(r)) : std::nullopt;
        },
        [&] {
            auto r = reads.activity();
            return failureOf(r) ? std::optional(*failureOf(r)) : std::nullopt;
        },
    };
    for (const auto& call : calls) {
        link();
        service.revokeAllSessions();
        EXPECT_EQ(call(), Failure::sessionEnded(std::string(Failure::sessionEndedSentence)));
        EXPECT_FALSE(client->isLinked());
        // Signed out now, the next read asks nothing and reads as not linked.
        const auto before = service.requests().size();
        EXPECT_EQ(call(), Failure::notLinked());
        EXPECT_EQ(service.requests().size(), before);
    }
}

TEST_F(DeviceSessionReadsTest, AnErrorThatIsNoReadErrorFailsWithTheRoute) {
    link();
    service.revokeAllSessions();
    // Forgetting the refused session fails, which is not a read error of its own.
    flaky->failRemovals = true;
    const auto devices = reads.devices();
    ASSERT_TRUE(failureOf(devices));
    EXPECT_EQ(*failureOf(devices), Failure::failed("GET /api/devices could not be read."));
}

}  // namespace account_live_reads_tests
}  // namespace quorvane
