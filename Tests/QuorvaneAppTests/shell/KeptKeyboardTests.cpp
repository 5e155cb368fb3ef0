#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/InProcessBroker.hpp"
#include "QuorvaneAppTests/support/ScriptedWaitingList.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/desktop/ReduceMotion.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/shell/ContentView.hpp"
#include "QuorvaneWindow/shell/Sidebar.hpp"
#include "QuorvaneWindow/shell/WindowPlaceBanner.hpp"
#include "QuorvaneWindow/window/ServicesPageAssembly.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TemporaryDirectory.hpp"

// The owner presses Verify again with a click and its request waits: the button is disabled
// until the verification ends. The keyboard stays on the page (nothing there acts on a key)
// and comes back to the button when it can be pressed again; it never moves on to the
// banner's "End process" button, where a Space would end a process, nor to the sidebar,
// which never scrolls by itself.
namespace quorvane::shell {
namespace kept_keyboard_tests {

using brokertest::fixedID;
using namespace std::chrono_literals;
using testing::MetadataDocumentBuilder;

constexpr const char* account = "github-account";

// The provider's side held until the test lets it answer; then GitHub as a verification
// finds it.
class HeldVerifier final : public ConnectionVerifier {
  public:
    ConnectionVerification verify(const Connection& connection, const VaultItem& item,
                                  const VaultSecret&) override {
        entered = true;
        while (!released) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ConnectionVerification verification;
        verification.credentialVersion = *item.credentialVersion;
        verification.keychainAccount = item.keychainAccount;
        verification.providerContractRevision =
            ConnectionVerification::contractRevision(connection.provider);
        verification.verifiedAt = platform::SystemClock::shared().now();
        verification.principalID = "583231";
        verification.principalLabel = "road-user";
        verification.scopeStatus = ScopeStatus::known;
        verification.capabilities = {Operation::githubRateLimit};
        return verification;
    }
    std::atomic<bool> entered = false;
    std::atomic<bool> released = false;
};

// The window's content as the desktop session makes it: the real sidebar and services page,
// the banner above the page, over a broker in the process whose verification waits for the
// test, and the owner's queue as the test sets it.
struct VerifyingWindow {
    explicit VerifyingWindow(QSize size) {
        approvaltest::offscreenApplication();
        desktop::ReduceMotion::pin(true);
        const Date now =
            std::chrono::floor<std::chrono::seconds>(platform::SystemClock::shared().now());
        store->update([&](QuorvaneMetadata& document) {
            document = MetadataDocumentBuilder().verifiedGitHubRead(fixedID, now, account).build();
            document.vaults = {Vault::personal(now)};
        });
        vault->save(platform::asBytes("ghp_secret"), account);
        WorkspaceServices services;
        services.vault = vault;
        services.authenticator = authenticator;
        services.background = &background;
        services.prompts = waiting;
        services.composeBroker = [this] {
            return apptest::inProcessBroker(store, vault, authenticator, verifier);
        };
        model = std::make_unique<WorkspaceModel>(store, false, services);
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return loaded; }));
        defaults = std::make_unique<desktop::Defaults>(directory / "defaults");
        ContentInputs inputs;
        inputs.defaults = defaults.get();
        inputs.bus = &bus;
        inputs.model = model.get();
        inputs.nav = &nav;
        inputs.routes = &routes;
        inputs.makeSidebar = &Sidebar::make;
        inputs.fillPages = [this](DetailArea& detail) {
            detail.setFactory(DetailPage::services, window::servicesPageFactory(defaults.get()));
        };
        inputs.sidebarReview = [] { return std::optional<SidebarReviewFixture>(); };
        content = std::make_unique<ContentView>(std::move(inputs));
        content->resize(size);
        content->show();
        content->window().selectPage(ShellPage::services);
        nav.setDetail(*ServiceCatalog::current().provider("github"));
        content->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(content.get()));
        QCoreApplication::processEvents();
    }
    ~VerifyingWindow() {
        verifier->released = true;
        content.reset();
        background.waitForIdle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        model.reset();
        background.waitForIdle();
        desktop::ReduceMotion::pin(std::nullopt);
    }

    QAbstractButton* verifyButton() const {
        return qobject_cast<QAbstractButton*>(apptest::findId(
            content.get(),
            QStringLiteral("connected.verify.") + QString::fromStdString(fixedID(3).toString())));
    }
    // Where each of the sidebar's lists stands.
    std::map<QScrollArea*, int> sidebarScroll() const {
        std::map<QScrollArea*, int> where;
        for (QScrollArea* area : content->dockedSidebar()->findChildren<QScrollArea*>()) {
            if (area->isVisible()) {
                where[area] = area->verticalScrollBar()->value();
            }
        }
        return where;
    }

    ::quorvane::testing::TemporaryDirectory directory;
    std::shared_ptr<MetadataStore> store = std::make_shared<MetadataStore>(directory / "metadata");
    std::shared_ptr<brokertest::MemoryVault> vault = std::make_shared<brokertest::MemoryVault>();
    std::shared_ptr<brokertest::ScriptedAuthenticator> authenticator =
        std::make_shared<brokertest::ScriptedAuthenticator>(
            std::make_shared<platform::ManualClock>(brokertest::fixedTime()));
    std::shared_ptr<HeldVerifier> verifier = std::make_shared<HeldVerifier>();
    std::shared_ptr<apptest::ScriptedWaitingList> waiting =
        std::make_shared<apptest::ScriptedWaitingList>();
    desktop::Background background{2};
    std::unique_ptr<desktop::Defaults> defaults;
    std::unique_ptr<WorkspaceModel> model;
    ServicesNavigation nav;
    desktop::NotificationBus bus;
    DevelopmentRoutes routes{
        [] { return LaunchEnvironment{}; },
        platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}})};
    std::unique_ptr<ContentView> content;
};

// What stands before the window's request as the owner presses Verify again.
enum class Ahead {
    // A process that stands as Quorvane's window: the banner offers "End process N".
    claimant,
    // An agent's approval on screen before the window's own request: "Show prompt".
    agentsPrompt,
    // An agent's approval alone, the window's own request not yet listed: no banner, the
    // sidebar's new "Waiting for you" row only.
    agentsPromptOnly,
};

const char* nameOf(Ahead ahead) {
    switch (ahead) {
        case Ahead::claimant:
            return "claimed";
        case Ahead::agentsPrompt:
            return "behind-prompt";
        case Ahead::agentsPromptOnly:
            return "no-banner";
    }
    return "";
}

// An agent's approval on screen, with `claimant` standing as Quorvane's window where there is
// one, before the window's own request unless `own` is false.
platform::WaitingList agentsPromptAhead(pid_t claimant, bool own) {
    platform::WaitingList list = apptest::standingBeforeThisWindow(claimant);
    if (claimant <= 0) {
        list.beside.clear();
    }
    if (!own) {
        list.prompts.clear();
    }
    platform::WaitingPrompt agents;
    agents.id = 9;
    agents.kind = platform::PromptKind::approval;
    agents.subject = "github.rate_limit";
    agents.shown = true;
    list.prompts.insert(list.prompts.begin(), agents);
    return list;
}

bool runs(pid_t process) {
    return ::waitpid(process, nullptr, WNOHANG) == 0;
}

// A process that claims the window's place, ended with the test whatever it finds.
struct Claimant {
    explicit Claimant(bool wanted) : process(wanted ? apptest::sleepingProcess() : 0) {}
    ~Claimant() {
        if (process > 0) {
            ::kill(process, SIGKILL);
            ::waitpid(process, nullptr, 0);
        }
    }
    pid_t process;
};

TEST(KeptKeyboard, PressingVerifyAgainLeavesTheKeyboardOnThePageAndTheSidebarWhereItWas) {
    for (const QSize size : {QSize(1024, 640), QSize(1440, 900)}) {
        for (const Ahead ahead : {Ahead::claimant, Ahead::agentsPrompt, Ahead::agentsPromptOnly}) {
            SCOPED_TRACE(std::to_string(size.width()) + " " + nameOf(ahead));
            const bool claimed = ahead == Ahead::claimant;
            VerifyingWindow shown(size);
            const Claimant claiming(claimed);
            const pid_t claimant = claiming.process;
            shown.waiting->set(agentsPromptAhead(claimant, ahead != Ahead::agentsPromptOnly));
            auto* banner = shown.content->findChild<WindowPlaceBanner*>();
            ASSERT_NE(banner, nullptr);
            ASSERT_TRUE(
                apptest::waitUntil([&] { return !shown.model->waitingPrompts().empty(); }, 20s));
            QCoreApplication::processEvents();
            if (ahead == Ahead::agentsPromptOnly) {
                EXPECT_FALSE(banner->isVisible());
            } else {
                ASSERT_TRUE(apptest::waitUntil([&] { return banner->isVisible(); }, 20s));
                QAbstractButton* offered = claimed ? banner->endButton() : banner->showButton();
                ASSERT_TRUE(offered->isVisible());
                EXPECT_EQ(offered->text().toStdString(),
                          claimed ? "End process " + std::to_string(claimant) : "Show prompt");
            }
            QAbstractButton* verify = nullptr;
            ASSERT_TRUE(apptest::waitUntil([&] {
                verify = shown.verifyButton();
                return verify != nullptr && verify->isVisible() && verify->isEnabled();
            }));
            // The sidebar's list where the owner left it, scrolled a little way down where
            // it can be.
            for (auto& [area, value] : shown.sidebarScroll()) {
                area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 3);
            }
            QCoreApplication::processEvents();
            const auto scrolled = shown.sidebarScroll();
            ASSERT_TRUE(std::any_of(scrolled.begin(), scrolled.end(), [](const auto& each) {
                return each.second > 0;
            })) << "the sidebar's list scrolls at this size";

            apptest::click(verify);
            ASSERT_TRUE(apptest::waitUntil([&] { return shown.verifier->entered.load(); }));
            ASSERT_TRUE(apptest::waitUntil([&] {
                QAbstractButton* now = shown.verifyButton();
                return now != nullptr && now->isVisible() && !now->isEnabled();
            }));
            // Whatever the page drew again meanwhile has settled.
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();

            // A sidebar row given the focus scrolls its list to it in a short animation:
            // waited out, whatever started.
            QTest::qWait(2 * kit::focusScrollMilliseconds + 100);
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr) << "the keyboard is somewhere in the window";
            EXPECT_NE(focus, banner->endButton());
            EXPECT_NE(focus, banner->showButton());
            EXPECT_FALSE(banner->isAncestorOf(focus)) << focus->objectName().toStdString();
            EXPECT_FALSE(shown.content->dockedSidebar()->isAncestorOf(focus))
                << focus->objectName().toStdString();
            EXPECT_EQ(qobject_cast<QAbstractButton*>(focus), nullptr)
                << "nothing that acts holds it: " << focus->objectName().toStdString();
            EXPECT_EQ(shown.sidebarScroll(), scrolled);
            if (const char* folder = std::getenv("QUORVANE_SHEET_PICTURES")) {
                shown.content->grab().toImage().save(
                    QDir(QString::fromLocal8Bit(folder))
                        .filePath(QStringLiteral("kept-keyboard-%1-%2.png")
                                      .arg(size.width())
                                      .arg(QString::fromLatin1(nameOf(ahead)))));
            }

            // A Space where the keyboard is ends nothing and presses nothing (the prompt ahead
            // was brought forward once, as the window's request began to wait behind it).
            const std::vector<std::uint64_t> raised = shown.waiting->broughtForward();
            QTest::keyClick(focus, Qt::Key_Space);
            QTest::qWait(2 * kit::focusScrollMilliseconds + 100);
            if (claimed) {
                std::this_thread::sleep_for(100ms);
                EXPECT_TRUE(runs(claimant)) << "a Space ended the process in the window's place";
            }
            EXPECT_EQ(shown.waiting->broughtForward(), raised);
            EXPECT_EQ(shown.sidebarScroll(), scrolled);

            // Once the verification ends the button can be pressed again, and the keyboard
            // is back on it.
            shown.verifier->released = true;
            ASSERT_TRUE(apptest::waitUntil([&] { return !shown.model->isVerifying(fixedID(3)); }));
            ASSERT_TRUE(apptest::waitUntil([&] {
                QAbstractButton* again = shown.verifyButton();
                return again != nullptr && again->isEnabled() &&
                       QApplication::focusWidget() == again;
            })) << (QApplication::focusWidget()
                        ? QApplication::focusWidget()->objectName().toStdString()
                        : std::string("no focus"));
            EXPECT_EQ(shown.sidebarScroll(), scrolled);
        }
    }
}

}  // namespace kept_keyboard_tests
}  // namespace quorvane::shell
