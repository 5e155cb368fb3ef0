#include "QuorvaneWindow/workspace/AccountSettingsModel.hpp"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneCoreTests/account/AccountTestSupport.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {
namespace account_settings_model_tests {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;
using testing::FakeAccountService;
using Phase = AccountSettingsModel::LinkPhase;

const std::string devicesRefused =
    "GET /api/devices does not accept this Mac's session. Nothing is wrong with this Mac and "
    "it is still linked; manage this on the web for now.";

// A transport that never reaches anything: each send is counted and fails as the account
// service being unavailable.
class UnavailableTransport final : public AccountHTTPTransport {
  public:
    AccountHTTPResponse send(const AccountHTTPRequest&) override {
        ++sends;
        throw AccountClientError::serviceUnavailable();
    }
    std::atomic<int> sends = 0;
};

// A store answering as the account service's storage would with no service behind it.
class UnavailableStore final : public AccountSecureStore {
  public:
    std::optional<platform::SecureBytes> data(const std::string&) override {
        throw AccountClientError::serviceUnavailable();
    }
    void save(platform::ByteView, const std::string&) override {
        throw AccountClientError::serviceUnavailable();
    }
    void remove(const std::string&) override { throw AccountClientError::serviceUnavailable(); }
};

// A store whose removals fail, as a locked keychain would.
class StuckStore final : public AccountSecureStore {
  public:
    explicit StuckStore(std::shared_ptr<AccountSecureStore> inner) : inner_(std::move(inner)) {}
    std::optional<platform::SecureBytes> data(const std::string& account) override {
        return inner_->data(account);
    }
    void save(platform::ByteView bytes, const std::string& account) override {
        inner_->save(bytes, account);
    }
    void remove(const std::string&) override {
        throw AccountClientError::accountStorageUnavailable();
    }

  private:
    std::shared_ptr<AccountSecureStore> inner_;
};

nlohmann::json offerEntry(int index) {
    return {{"id", "offer-" + std::to_string(index)},
            {"partner", "Acme"},
            {"title", "Free month"},
            {"description", "A month free."},
            {"claimUrlTemplate", "https://acme.example.com/claim?ref={ref}"}};
}

class AccountSettingsModelTest : public testing::AccountClientFixture {
  protected:
    AccountSettingsModelTest() {
        offscreenApplication();
        bus.subscribe<std::any>(
            &listener, QString::fromUtf8(AccountSettingsModel::signedOutNotification.data()),
            [this](const std::any&) { ++signedOutPosts; });
    }

    ~AccountSettingsModelTest() override { runner.waitForIdle(); }

    AccountSettingsEnvironment environment(bool sample = false) { return {&runner, &bus, sample}; }

    std::unique_ptr<AccountSettingsModel> liveModel(
        std::shared_ptr<DeviceAccountClient> over = nullptr,
        std::shared_ptr<AccountHTTPTransport> catalog = nullptr, bool sample = false) {
        return std::make_unique<AccountSettingsModel>(
            over ? over : client, catalog ? catalog : service.transport(), environment(sample));
    }

    // Serves the event loop until `done` holds, and fails the test when it never does.
    static void until(const std::function<bool()>& done) { ASSERT_TRUE(serveUntil(done)); }

    // Lets every started step end and its continuation land.
    void settle() {
        runner.waitForIdle();
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    desktop::Background runner{2};
    desktop::NotificationBus bus;
    QObject listener;
    int signedOutPosts = 0;
};

TEST_F(AccountSettingsModelTest, TheLinkIsReadOncePerStartAndFollowsTheClient) {
    auto model = liveModel();
    EXPECT_EQ(model->linkPhase().kind, Phase::Case::loading);
    EXPECT_FALSE(model->isLinked());

    model->startOnce();
    until([&] {
        return model->link().kind() !=
               AccountReadState<std::optional<LinkedAccountSummary>>::Case::loading;
    });
    EXPECT_EQ(model->linkPhase(), (Phase{Phase::Case::signedOut, std::nullopt, {}}));
    EXPECT_FALSE(model->deviceFingerprint());

    link();
    // The views' start runs once; only an explicit reload reads the link again.
    model->startOnce();
    settle();
    EXPECT_FALSE(model->isLinked());
    model->reload();
    until([&] { return model->isLinked(); });
    const auto summary = client->linkedAccount();
    ASSERT_TRUE(summary);
    EXPECT_EQ(model->linkPhase(), (Phase{Phase::Case::linked, summary, {}}));
    EXPECT_EQ(model->deviceFingerprint(), summary->deviceFingerprint);
}

TEST_F(AccountSettingsModelTest, EachReadRunsOnceAndStartsNoOther) {
    link();
    service.script(
        "GET", "/api/account",
        FakeAccountService::json(200, {{"account", {{"id", "acct_1"}, {"createdAt", 1000}}}}));
    const std::size_t linked = service.requests().size();
    auto model = liveModel();
    std::vector<AccountSettingsModel::Aspects> changes;
    QObject::connect(model.get(), &AccountSettingsModel::changed,
                     [&](AccountSettingsModel::Aspects aspects) { changes.push_back(aspects); });

    model->loadProfile();
    model->loadProfile();
    until([&] { return model->profile().value() != nullptr; });
    model->loadProfile();
    settle();
    EXPECT_EQ(model->profile().value()->id, "acct_1");
    EXPECT_EQ(service.requests("GET", "/api/account").size(), 1u);
    // The one request since linking is the profile's: loading it started no other read.
    const auto sent = service.requests();
    ASSERT_EQ(sent.size(), linked + 1);
    EXPECT_EQ(sent.back().path, "/api/account");
    EXPECT_EQ(model->devices().kind(), AccountReadState<AccountDeviceListing>::Case::loading);
    EXPECT_EQ(changes,
              std::vector<AccountSettingsModel::Aspects>{AccountSettingsModel::ProfileAspect});
}

TEST_F(AccountSettingsModelTest, TheSevenReadsRunSideBySideOverOneSession) {
    link();
    const std::pair<std::string, nlohmann::json> replies[] = {
        {"/api/account", {{"account", {{"id", "acct_1"}, {"createdAt", 1000}}}}},
        {"/api/devices",
         {{"devices",
           {{{"id", "d1"},
             {"name", "Studio"},
             {"fingerprint", "ABCDEFGH"},
             {"status", "active"},
             {"createdAt", 1000}}}}}},
        {"/api/account/connections", {{"devices", nlohmann::json::array()}, {"total", 3}}},
        {"/api/referrals/me",
         {{"referral",
           {{"code", "QRV2026"},
            {"link", "https://quorvane.com/r/QRV2026"},
            {"counts",
             {{"attributed", 1}, {"converted", 0}, {"capped", 0}, {"credited", 0}, {"total", 1}}},
            {"creditsEnabled", false},
            {"monthlyCap", 10},
            {"creditCents", 500}}}}},
        {"/api/activity", {{"events", {{{"type", "device.linked"}, {"at", 1000}}}}}},
        {"/api/mfa/status",
         {{"mfa",
           {{"ready", true},
            {"enabled", true},
            {"pendingEnrolment", false},
            {"backupCodesRemaining", 1}}}}},
        {"/api/account/deletion-request", {{"deletionRequest", nullptr}}},
    };
    for (const auto& [path, reply] : replies) {
        service.script("GET", path, FakeAccountService::json(200, reply));
    }
    auto model = liveModel();
    model->loadProfile();
    model->loadDevices();
    model->loadConnections();
    model->loadReferrals();
    model->loadActivity();
    model->loadMfaStatus();
    model->loadDeletionRequest();
    until([&] {
        return model->profile().value() && model->devices().value() &&
               model->connections().value() && model->referrals().value() &&
               model->activity().value() && model->mfa().value() &&
               model->deletionRequest().value();
    });
    EXPECT_EQ(model->connections().value()->total, 3);
    EXPECT_EQ(model->referrals().value()->code, "QRV2026");
    EXPECT_EQ(model->mfa().value()->backupCodesRemaining, 1);
    EXPECT_EQ(*model->deletionRequest().value(), std::nullopt);
    // Every proof was accepted: no read raced another into a refusal.
    EXPECT_TRUE(service.refusedRequests().empty());
    for (const auto& [path, reply] : replies) {
        EXPECT_EQ(service.requests("GET", path).size(), 1u) << path;
    }
}

TEST_F(AccountSettingsModelTest, ARefusedRouteIsARefusalAndThisMacsLinkDateComesFromTheDevices) {
    link();
    auto model = liveModel();
    model->reload();
    until([&] { return model->isLinked(); });
    const std::string mine = *model->deviceFingerprint();

    service.script("GET", "/api/devices",
                   FakeAccountService::json(403, {{"error", "insufficient_scope"}}));
    model->loadDevices();
    until([&] { return model->devices().isRefusal(); });
    EXPECT_EQ(model->devices(),
              AccountReadState<AccountDeviceListing>::routeRefused(devicesRefused));
    EXPECT_EQ(model->thisMacLinkedAt(), std::nullopt);
    EXPECT_TRUE(model->isLinked());

    const struct {
        std::vector<std::pair<std::string, std::int64_t>> devices;
        std::optional<Date> linkedAt;
    } rows[] = {
        {{{"OTHER000", 1000}, {mine, 2000}, {mine, 3000}}, Date(std::chrono::milliseconds(2000))},
        {{{"OTHER000", 1000}, {platform::text::lowercased(mine), 2000}}, std::nullopt},
    };
    for (const auto& row : rows) {
        nlohmann::json devices = nlohmann::json::array();
        for (const auto& [fingerprint, created] : row.devices) {
            devices.push_back({{"id", "d" + std::to_string(created)},
                               {"name", "Mac"},
                               {"fingerprint", fingerprint},
                               {"status", "active"},
                               {"createdAt", created}});
        }
        service.script("GET", "/api/devices",
                       FakeAccountService::json(200, {{"devices", devices}}));
        auto fresh = liveModel();
        fresh->reload();
        fresh->loadDevices();
        until([&] { return fresh->isLinked() && fresh->devices().value() != nullptr; });
        EXPECT_EQ(fresh->thisMacLinkedAt(), row.linkedAt);
    }
}

TEST_F(AccountSettingsModelTest, AnUnlinkedMacReadsSignedOutWithoutAsking) {
    auto model = liveModel();
    model->loadMfaStatus();
    model->loadDeletionRequest();
    until([&] {
        return model->mfa().kind() != AccountReadState<AccountMfaStatus>::Case::loading &&
               model->deletionRequest().kind() !=
                   AccountReadState<std::optional<AccountDeletionRequest>>::Case::loading;
    });
    EXPECT_EQ(model->mfa(), AccountReadState<AccountMfaStatus>::signedOut());
    EXPECT_FALSE(model->mfa().isRefusal());
    EXPECT_EQ(model->deletionRequest(),
              AccountReadState<std::optional<AccountDeletionRequest>>::signedOut());
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(AccountSettingsModelTest, ASignOutPostsOneNotificationEvenWhenAskedTwice) {
    const struct {
        std::optional<int> unlinkStatus;
        std::string_view message;
    } rows[] = {
        {500, AccountSettingsModel::localOnlySignOutMessage},
        {std::nullopt, AccountSettingsModel::revokedSignOutMessage},
    };
    for (const auto& row : rows) {
        link();
        if (row.unlinkStatus) {
            service.script("POST", "/api/device-sessions/unlink",
                           FakeAccountService::json(*row.unlinkStatus, {}));
        }
        const auto unlinksBefore = service.requests("POST", "/api/device-sessions/unlink").size();
        signedOutPosts = 0;
        auto model = liveModel();
        model->reload();
        until([&] { return model->isLinked(); });

        model->signOut();
        EXPECT_TRUE(model->isWorking());
        // A second sign-out while the first runs is ignored.
        model->signOut();
        until([&] { return !model->isWorking(); });
        settle();
        EXPECT_EQ(signedOutPosts, 1);
        EXPECT_EQ(service.requests("POST", "/api/device-sessions/unlink").size(),
                  unlinksBefore + 1);
        EXPECT_EQ(model->message(), std::string(row.message));
        EXPECT_FALSE(model->messageIsError());
        EXPECT_EQ(model->linkPhase().kind, Phase::Case::signedOut);
        EXPECT_FALSE(client->isLinked());
    }
}

TEST_F(AccountSettingsModelTest, AFailedSignOutKeepsTheLinkAndPostsNothing) {
    link();
    auto stuck = std::make_shared<DeviceAccountClient>(FakeAccountService::namingSettings(), std::string(FakeAccountService::origin),
                                                       std::make_shared<StuckStore>(store),
                                                       service.transport(), clock);
    auto model = liveModel(stuck);
    model->reload();
    until([&] { return model->isLinked(); });
    model->signOut();
    until([&] { return !model->isWorking(); });
    settle();
    EXPECT_EQ(signedOutPosts, 0);
    EXPECT_TRUE(model->messageIsError());
    EXPECT_EQ(model->message(), AccountClientError::accountStorageUnavailable().errorDescription());
    EXPECT_TRUE(model->isLinked());
}

TEST_F(AccountSettingsModelTest, ThePartnerCatalogIsAskedOnceWithoutTheSession) {
    link();
    nlohmann::json sixty = nlohmann::json::array();
    for (int index = 0; index < 60; ++index) {
        sixty.push_back(offerEntry(index));
    }
    service.script("GET", "/api/perks", FakeAccountService::json(200, {{"offers", sixty}}));
    auto model = liveModel();
    model->loadPerks();
    model->loadPerks();
    until([&] { return model->perks().value() != nullptr; });
    const auto& offers = *model->perks().value();
    ASSERT_EQ(offers.size(), 48u);
    EXPECT_EQ(offers.front().id, "offer-0");
    EXPECT_EQ(offers.back().id, "offer-47");
    const auto sent = service.requests("GET", "/api/perks");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].headerNames(), std::vector<std::string>{"Host"});
    EXPECT_TRUE(sent[0].body.empty());

    // A refused catalog fails with its status, and is not asked again.
    service.script("GET", "/api/perks", FakeAccountService::json(404, {}));
    auto refused = liveModel();
    refused->loadPerks();
    until([&] { return refused->perks().isRefusal(); });
    refused->loadPerks();
    settle();
    EXPECT_EQ(refused->perks(), AccountReadState<std::vector<PartnerOffer>>::failed(
                                    "The partner catalog answered 404."));
    EXPECT_EQ(service.requests("GET", "/api/perks").size(), 2u);

    auto unreachable = liveModel(nullptr, std::make_shared<UnavailableTransport>());
    unreachable->loadPerks();
    until([&] { return unreachable->perks().isRefusal(); });
    EXPECT_EQ(unreachable->perks(), AccountReadState<std::vector<PartnerOffer>>::failed(
                                        "The partner catalog could not be reached."));
}

TEST_F(AccountSettingsModelTest, TheSampleOfferReplacesTheCatalogWithoutARequest) {
    auto model = liveModel(nullptr, nullptr, true);
    model->loadPerks();
    model->loadPerks();
    settle();
    ASSERT_NE(model->perks().value(), nullptr);
    EXPECT_EQ(*model->perks().value(), std::vector<PartnerOffer>{PartnerOffer::sample()});
    EXPECT_TRUE(service.requests().empty());
}

// With no account service named, the client answers without any traffic: the model shows
// a Mac that is signed out, or a link the service cannot read, and sends nothing.
TEST_F(AccountSettingsModelTest, WithoutAnAccountServiceNothingIsAskedAndTheCardsReadSignedOut) {
    const struct {
        std::string label;
        std::shared_ptr<AccountSecureStore> store;
        Phase phase;
    } rows[] = {
        {"nothing stored", store, {Phase::Case::signedOut, std::nullopt, {}}},
        {"service unavailable",
         std::make_shared<UnavailableStore>(),
         {Phase::Case::failed, std::nullopt,
          AccountClientError::serviceUnavailable().errorDescription()}},
    };
    for (const auto& row : rows) {
        auto transport = std::make_shared<UnavailableTransport>();
        auto unnamed = std::make_shared<DeviceAccountClient>("", row.store, transport, clock);
        auto model = liveModel(unnamed, transport);
        model->startOnce();
        model->loadProfile();
        model->loadDevices();
        model->loadConnections();
        model->loadReferrals();
        model->loadActivity();
        model->loadMfaStatus();
        model->loadDeletionRequest();
        model->loadPerks();
        settle();
        until([&] { return model->linkPhase().kind != Phase::Case::loading; });
        EXPECT_EQ(model->linkPhase(), row.phase) << row.label;
        EXPECT_EQ(model->profile(), AccountReadState<AccountProfile>::signedOut()) << row.label;
        EXPECT_EQ(model->devices(), AccountReadState<AccountDeviceListing>::signedOut());
        EXPECT_EQ(model->connections(), AccountReadState<AccountConnectionListing>::signedOut());
        EXPECT_EQ(model->referrals(), AccountReadState<AccountReferralSummary>::signedOut());
        EXPECT_EQ(model->activity(),
                  AccountReadState<std::vector<AccountActivityEvent>>::signedOut());
        EXPECT_EQ(model->mfa(), AccountReadState<AccountMfaStatus>::signedOut());
        EXPECT_EQ(model->deletionRequest(),
                  AccountReadState<std::optional<AccountDeletionRequest>>::signedOut());
        EXPECT_EQ(model->perks(), AccountReadState<std::vector<PartnerOffer>>::failed(
                                      std::string(AccountSettingsModel::catalogAddressFailure)))
            << row.label;
        EXPECT_EQ(transport->sends, 0) << row.label;
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(AccountSettingsModelTest, FixtureModelsShowTheirAccountOnlyOutsideProduction) {
    const auto development =
        platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}});
    auto signedOut =
        AccountSettingsModel::make(AccountFixtureRoute::signedOut, environment(), development);
    ASSERT_TRUE(signedOut->usesFixtureReads());
    signedOut->reload();
    signedOut->loadProfile();
    settle();
    until([&] {
        return signedOut->profile().kind() != AccountReadState<AccountProfile>::Case::loading;
    });
    EXPECT_EQ(signedOut->linkPhase().kind, Phase::Case::signedOut);
    EXPECT_EQ(signedOut->profile(), AccountReadState<AccountProfile>::signedOut());

    auto linked =
        AccountSettingsModel::make(AccountFixtureRoute::mfaPreLink, environment(), development);
    linked->reload();
    linked->loadDevices();
    linked->loadMfaStatus();
    until([&] { return linked->devices().value() != nullptr && linked->mfa().value() != nullptr; });
    ASSERT_TRUE(linked->isLinked());
    EXPECT_EQ(linked->linkPhase().summary->deviceName, "Studio Mac");
    EXPECT_EQ(linked->deviceFingerprint(), "a1b2c3d4e5f60718");
    // The pre-link fixture's Mac was linked before two-factor was turned on.
    ASSERT_TRUE(linked->thisMacLinkedAt());
    ASSERT_TRUE(linked->mfa().value()->enabledAt);
    EXPECT_LT(*linked->thisMacLinkedAt(), *linked->mfa().value()->enabledAt);
    EXPECT_TRUE(service.requests().empty());

    const auto production =
        platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "production-signed"}});
    EXPECT_FALSE(
        AccountSettingsModel::make(AccountFixtureRoute::signedOut, environment(), production)
            ->usesFixtureReads());
}

}  // namespace account_settings_model_tests
}  // namespace quorvane
