#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSize>
#include <QWidget>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/ScriptedWaitingList.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/desktop/UrlOpener.hpp"
#include "QuorvaneWindow/kit/V1CardKit.hpp"
#include "QuorvaneWindow/pages/services/ProviderConnectedView.hpp"
#include "QuorvaneWindow/pages/services/ProviderDetailView.hpp"
#include "QuorvaneWindow/pages/services/ServicesLandingView.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "Support/TemporaryDirectory.hpp"

// The Services pages over a model and a broker of this process whose clock is the test's:
// a page left open keeps its relative time true as the minutes pass, without being drawn
// again, and a connection agents cannot use now is told as needing attention wherever it
// is shown, before any project exists too. Each screen is kept as a picture beside the
// build, at both window sizes.
namespace quorvane::pages {
namespace services_time_and_attention_tests {

using approvaltest::offscreenApplication;
using namespace std::chrono_literals;

// GitHub accepting the token at the test's clock.
class Verifier final : public ConnectionVerifier {
  public:
    explicit Verifier(std::shared_ptr<platform::ManualClock> clock) : clock_(std::move(clock)) {}

    ConnectionVerification verify(const Connection& connection, const VaultItem& item,
                                  const VaultSecret&) override {
        // A test may keep GitHub's answer back: the verification runs meanwhile.
        entered = true;
        while (held) {
            std::this_thread::sleep_for(5ms);
        }
        if (unavailable) {
            throw QuorvaneError::upstreamUnavailable();
        }
        ConnectionVerification verification;
        verification.credentialVersion = *item.credentialVersion;
        verification.keychainAccount = item.keychainAccount;
        verification.providerContractRevision =
            ConnectionVerification::contractRevision(connection.provider);
        verification.verifiedAt = clock_->now();
        verification.principalID = "583231";
        verification.principalLabel = "road-user";
        verification.scopeStatus = ScopeStatus::known;
        verification.capabilities = {Operation::githubRateLimit};
        return verification;
    }
    std::atomic<bool> held = false;
    std::atomic<bool> entered = false;
    // GitHub down: the verification ends and leaves the connection as it was.
    std::atomic<bool> unavailable = false;

  private:
    std::shared_ptr<platform::ManualClock> clock_;
};

enum class Projects { one, none };

// The Services area at `size`, its connection "road-org" verified by the owner through the
// model at the test's clock.
struct World {
    brokertest::BrokerWorld broker;
    std::shared_ptr<QuorvaneBroker> service;
    ::quorvane::testing::TemporaryDirectory directory;
    desktop::Background background{1};
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<desktop::Defaults> defaults;
    desktop::NotificationBus bus;
    ServicesNavigation nav;
    desktop::RecordingUrlOpener opener;
    std::unique_ptr<ServicesLandingView> page;
    std::shared_ptr<Verifier> verifier;
    // What the service would list beside the window: nothing, unless a test says.
    std::shared_ptr<apptest::ScriptedWaitingList> waiting =
        std::make_shared<apptest::ScriptedWaitingList>();

    World(Projects projects, QSize size) {
        offscreenApplication();
        broker.recordsSeededVerifications = false;
        verifier = std::make_shared<Verifier>(broker.clock);
        broker.compose = [verifier = verifier](QuorvaneBroker::Collaborators& parts) {
            parts.verifier = verifier;
            parts.verificationProbe = [](Provider provider) {
                return ServiceCatalog::current().verificationProbe(provider);
            };
        };
        broker.changeWorld([projects](QuorvaneMetadata& document) {
            document.connections[0].label = "road-org";
            if (projects == Projects::none) {
                document.bindings.clear();
                document.environments.clear();
                document.projects.clear();
            }
        });
        service = broker.broker();
        WorkspaceServices services;
        services.background = &background;
        services.prompts = waiting;
        services.composeBroker = [this]() -> std::shared_ptr<BrokerFacade> { return service; };
        model = std::make_unique<WorkspaceModel>(broker.store, false, services);
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return loaded; }));
        defaults = std::make_unique<desktop::Defaults>(directory / "defaults");
        ServicesLandingView::Inputs inputs;
        inputs.model = model.get();
        inputs.nav = &nav;
        inputs.defaults = defaults.get();
        inputs.bus = &bus;
        inputs.opener = &opener;
        inputs.accountPage = std::nullopt;
        inputs.shellSize = {static_cast<double>(size.width()), static_cast<double>(size.height())};
        inputs.routes = DevelopmentRoutes([] { return LaunchEnvironment{}; },
                                          platform::BundleSettings::empty());
        inputs.connectPanel = [](const ConnectPanelRequest&, WorkspaceModel&, WindowSize,
                                 ConnectPanelCallbacks) -> QWidget* { return new QWidget; };
        inputs.now = [clock = broker.clock] { return clock->now(); };
        page = std::make_unique<ServicesLandingView>(std::move(inputs));
        page->resize(size);
        page->show();
        settle();

        bool verified = false;
        model->verifyConnection(model->state().connections.at(0),
                                [&](std::exception_ptr) { verified = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return verified; }));
        EXPECT_TRUE(apptest::waitUntil([&] { return model->recordedVerifications().has_value(); }));
        settle();
    }

    void settle() const { apptest::waitUntil([] { return false; }, 60ms); }
    QWidget* id(const char* name) const {
        return apptest::findId(page.get(), QString::fromLatin1(name));
    }
    std::string text(const char* name) const {
        auto* label = qobject_cast<QLabel*>(id(name));
        return label != nullptr ? label->text().toStdString() : std::string();
    }
    void openGitHub() {
        nav.setDetail(*ServiceCatalog::current().provider("github"));
        settle();
    }
    void shoot(const std::string& name) const {
        // The cards type their titles in; the picture is of the page once they are done.
        apptest::waitUntil([] { return false; }, 1500ms);
        const auto shots = std::filesystem::path(QUORVANE_BUILD_DIRECTORY) / "services-time";
        std::filesystem::create_directories(shots);
        page->grab().save(QString::fromStdString((shots / (name + ".png")).string()));
    }
};

std::string sizeName(QSize size) {
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

const QSize sizes[] = {QSize(1024, 640), QSize(1440, 900)};

TEST(ServicesTimeWords, APageLeftOpenSaysHowLongAgoItWasVerifiedWithoutBeingDrawnAgain) {
    for (const QSize size : sizes) {
        SCOPED_TRACE(sizeName(size));
        World world(Projects::one, size);
        world.openGitHub();
        ASSERT_NE(world.page->detailView(), nullptr);
        ProviderConnectedView* connected = world.page->detailView()->connectedView();
        ASSERT_NE(connected, nullptr);
        const QPointer<QWidget> line = world.id("connected-line");
        ASSERT_TRUE(line);
        const std::string first = world.text("connected-line");
        EXPECT_NE(first.find("road-org \u00B7 verified "), std::string::npos) << first;
        auto* scroll = world.page->findChild<QScrollArea*>();
        if (scroll != nullptr) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
        }
        const int scrolled = scroll != nullptr ? scroll->verticalScrollBar()->value() : 0;
        const QPointer<QWidget> card = line->parentWidget();

        // Each minute the page reads its words again; nothing else of it changes.
        for (int minute = 1; minute <= 3; ++minute) {
            world.broker.clock->advance(1min);
            world.model->minutePassed();
            world.settle();
        }
        ASSERT_TRUE(line) << "the line was made again";
        EXPECT_TRUE(card);
        EXPECT_EQ(world.page->detailView()->connectedView(), connected);
        EXPECT_EQ(world.text("connected-line"), "road-org \u00B7 verified 3 minutes ago");
        if (scroll != nullptr) {
            EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled) << "the page jumped";
        }
        if (scroll != nullptr) {
            scroll->verticalScrollBar()->setValue(0);
        }
        world.shoot("github-open-3-minutes-" + sizeName(size));
    }
}

// The words of a verification change as its age reaches the next whole second, minute or
// hour it counts: the model's clock is due then, so "7 seconds ago" never stands 48 seconds
// after the verification, nor "1 minute ago" at two minutes and a half; a minute at most.
TEST(ServicesTimeWords, TheWordsAreToldAgainWhenTheyChangeNotAtTheNextWholeMinuteOfTheClock) {
    using std::chrono::milliseconds;
    const Date verified = platform::SystemClock::shared().now();
    const struct {
        milliseconds age;
        milliseconds due;
    } cases[] = {
        {0ms, 1000ms},
        {7'250ms, 750ms},
        {48'000ms, 1000ms},
        {59'990ms, 10ms},
        {60'000ms, 60'000ms},
        {150'000ms, 30'000ms},
        {3'599'500ms, 500ms},
        // Hours and more: looked at again each minute, as every page's time words are.
        {3'600'000ms, 60'000ms},
        {7'300'000ms, 60'000ms},
        // A time ahead of the clock (a clock set back) says nothing sooner.
        {-5'000ms, 60'000ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age.count());
        EXPECT_EQ(WorkspaceModel::untilWordsChange(verified, verified + c.age, 60'000ms), c.due);
    }
}

TEST(ServicesAttention, BeforeAnyProjectALapsedVerificationIsARemindedAndTheSpotlightSaysSo) {
    for (const QSize size : sizes) {
        SCOPED_TRACE(sizeName(size));
        World world(Projects::none, size);
        // Just verified: nothing needs the owner, and the spotlight says it is connected.
        const auto pillOf = [&]() -> std::string {
            // The pill declares no meta-object of its own, so it is told by its type.
            for (QWidget* widget : world.page->findChildren<QWidget*>()) {
                auto* pill = dynamic_cast<kit::V1StatePill*>(widget);
                if (pill != nullptr && pill->isVisibleTo(world.page.get())) {
                    return pill->text().toStdString();
                }
            }
            return {};
        };
        EXPECT_EQ(world.text("reminders-failing"), "");
        EXPECT_EQ(pillOf(), "Connected");

        // Past the time a verification counts for, before any project exists.
        world.broker.clock->advance(16min);
        world.model->verificationTimesPassed();
        world.settle();
        const Connection shown = world.model->state().connections.at(0);
        const ConnectionAgentUse use = world.model->agentUse(shown, world.broker.clock->now());
        ASSERT_EQ(use.standing, ConnectionAgentUse::Standing::lapsed);
        EXPECT_EQ(world.text("reminders-failing"), "road-org needs attention: " + use.attention());
        EXPECT_EQ(world.id("services-checklist"), nullptr) << "the checklist stands in its place";
        if (size.width() >= 1440) {
            // The full card: the compact one of a narrow window names no state.
            EXPECT_EQ(pillOf(), "Needs attention");
        }
        world.shoot("landing-before-project-lapsed-" + sizeName(size));
    }
}

// The reminders card's Verify again, pressed while a process of the owner's stands as
// Quorvane's window: under it the card says who its request waits for, in the banner's
// words, as the connection page's Verify again does, and nothing once it ends.
TEST(ServicesAttention, TheRemindersVerifySaysWhoItsRequestWaitsForWhileItWaits) {
    for (const QSize size : sizes) {
        SCOPED_TRACE(sizeName(size));
        World world(Projects::none, size);
        world.broker.clock->advance(16min);
        world.model->verificationTimesPassed();
        world.settle();
        auto* verify = qobject_cast<QAbstractButton*>(world.id("reminders-verify"));
        ASSERT_NE(verify, nullptr);
        world.verifier->held = true;
        world.verifier->entered = false;
        apptest::click(verify);
        ASSERT_TRUE(apptest::waitUntil([&] { return world.verifier->entered.load(); }));
        world.settle();
        EXPECT_EQ(world.id("reminders-verify-waits"), nullptr) << "nothing of the window's waits yet";

        const pid_t standing = apptest::sleepingProcess();
        ASSERT_GT(standing, 0);
        world.waiting->set(apptest::standingBeforeThisWindow(standing));
        const std::string said =
            "Waits: process " + std::to_string(standing) + " (sleep) stands as Quorvane's window.";
        const auto shownUnder = [&] {
            QWidget* line = world.id("reminders-verify-waits");
            auto* text = line ? line->findChild<QLabel*>(QStringLiteral("symbol-line-text")) : nullptr;
            return text ? text->text().toStdString() : std::string();
        };
        EXPECT_TRUE(apptest::waitUntil([&] { return shownUnder() == said; }, 20s)) << shownUnder();
        verify = qobject_cast<QAbstractButton*>(world.id("reminders-verify"));
        ASSERT_NE(verify, nullptr);
        EXPECT_FALSE(verify->isEnabled());
        EXPECT_EQ(verify->accessibleDescription().toStdString(), said);
        if (QWidget* line = world.id("reminders-verify-waits")) {
            // Whole, inside the card.
            auto* text = line->findChild<QLabel*>(QStringLiteral("symbol-line-text"));
            EXPECT_GE(text->height(), text->heightForWidth(text->width()) - 1);
            QWidget* card = world.id("services-reminders");
            ASSERT_NE(card, nullptr);
            const QRect inCard(line->mapTo(card, QPoint(0, 0)), line->size());
            EXPECT_TRUE(card->rect().contains(inCard)) << "the line is cut by its card";
        }
        world.shoot("landing-reminders-verify-waits-" + sizeName(size));

        // Once the verification ends, nothing says it waits, whatever still stands.
        world.verifier->held = false;
        const UUID id = world.model->state().connections.at(0).id;
        ASSERT_TRUE(apptest::waitUntil([&] { return !world.model->isVerifying(id); }));
        world.settle();
        EXPECT_EQ(world.id("reminders-verify-waits"), nullptr);

        world.waiting->set({});
        ::kill(standing, SIGTERM);
        ::waitpid(standing, nullptr, 0);
    }
}

// The reminders card's Verify again, pressed with nothing ahead of the window's request, while
// the card is drawn again meanwhile (the model's own timer of verification times), for a
// verification that leaves the connection as it was (GitHub down): the button cannot be
// pressed while it runs, and can be once it ended, as the connection page's can. A card drawn
// while the verification ran once kept its button disabled after it had ended, so the owner's
// next Verify again did nothing.
TEST(ServicesAttention, TheRemindersVerifyCanBePressedAgainOnceItsVerificationEnded) {
    for (const bool drawnMeanwhile : {false, true}) {
        SCOPED_TRACE(drawnMeanwhile ? "drawn again while it runs" : "left as it is");
        World world(Projects::none, sizes[0]);
        world.broker.clock->advance(16min);
        world.model->verificationTimesPassed();
        world.settle();
        const auto verifyButton = [&] {
            return qobject_cast<QAbstractButton*>(world.id("reminders-verify"));
        };
        ASSERT_NE(verifyButton(), nullptr);
        ASSERT_TRUE(verifyButton()->isEnabled());
        world.verifier->held = true;
        world.verifier->entered = false;
        world.verifier->unavailable = true;
        apptest::click(verifyButton());
        ASSERT_TRUE(apptest::waitUntil([&] { return world.verifier->entered.load(); }));
        world.settle();
        ASSERT_NE(verifyButton(), nullptr);
        EXPECT_FALSE(verifyButton()->isEnabled()) << "pressable while its verification runs";
        if (drawnMeanwhile) {
            world.model->verificationTimesPassed();
            world.settle();
            ASSERT_NE(verifyButton(), nullptr);
            EXPECT_FALSE(verifyButton()->isEnabled());
        }

        world.verifier->held = false;
        const UUID id = world.model->state().connections.at(0).id;
        ASSERT_TRUE(apptest::waitUntil([&] { return !world.model->isVerifying(id); }));
        world.settle();
        ASSERT_NE(verifyButton(), nullptr) << "the connection still needs its verification";
        EXPECT_TRUE(verifyButton()->isEnabled()) << "disabled after its verification ended";

        // Pressed again, it verifies again.
        world.verifier->entered = false;
        world.verifier->unavailable = false;
        apptest::click(verifyButton());
        EXPECT_TRUE(apptest::waitUntil([&] { return world.verifier->entered.load(); }));
        EXPECT_TRUE(apptest::waitUntil([&] { return !world.model->isVerifying(id); }));
    }
}

}  // namespace services_time_and_attention_tests
}  // namespace quorvane::pages
