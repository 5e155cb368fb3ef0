/*
 * Presses Verify again on a GitHub connection whose verifier holds its answer, and follows the
 * words shown while the request waits. A WorkspaceModel over an in-process broker feeds a banner
 * and a connection page laid out in one window, and a scripted waiting list, changed by the test
 * as it goes, decides what they say. The order counts: the press has to reach the verifier before
 * the list is set, and the verifier has to be released before the background is drained, as its
 * wait has no time limit.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/InProcessBroker.hpp"
#include "QuorvaneAppTests/support/ScriptedWaitingList.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/desktop/UrlOpener.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/pages/services/ProviderConnectedView.hpp"
#include "QuorvaneWindow/shell/WindowPlaceBanner.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TemporaryDirectory.hpp"

// The owner pressed Verify again and the verification's request waits behind a process that
// stands as Quorvane's window: the button's own card says so under it, in the banner's words,
// for as long as it waits, and says nothing once the verification ends.
namespace quorvane::pages {
namespace verification_waits_tests {

using brokertest::fixedID;
using testing::MetadataDocumentBuilder;

// The seeded connection and the vault item share this name, which is how the stored secret belongs
// to the connection.
constexpr const char* account = "github-account";

// The provider's side held until the test lets it answer: the verification runs meanwhile.
class HeldVerifier final : public ConnectionVerifier {
  public:
    // Runs on a thread other than the test's: the test polls entered while this loops, so both
    // flags are atomic.
    ConnectionVerification verify(const Connection&, const VaultItem&,
                                  const VaultSecret&) override {
        // Set before the loop, so a test that sees it true knows the call is inside and stays
        // there until released.
        entered = true;
        while (!released) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The verification ends as a failure; the test needs it to end, not to succeed.
        throw QuorvaneError::authenticationFailed();
    }
    std::atomic<bool> entered = false;
    std::atomic<bool> released = false;
};

TEST(VerificationWaits, TheVerifyButtonSaysWhoItsRequestWaitsForWhileItWaits) {
    approvaltest::offscreenApplication();
    ::quorvane::testing::TemporaryDirectory directory;
    const Date now =
        std::chrono::floor<std::chrono::seconds>(platform::SystemClock::shared().now());
    auto store = std::make_shared<MetadataStore>(directory / "metadata");
    store->update([&](QuorvaneMetadata& document) {
        // The whole document is replaced here, so the vaults are set after it; set before, they
        // would be lost.
        document = MetadataDocumentBuilder().verifiedGitHubRead(fixedID, now, account).build();
        document.vaults = {Vault::personal(now)};
    });
    auto vault = std::make_shared<brokertest::MemoryVault>();
    vault->save(platform::asBytes("ghp_secret"), account);
    auto authenticator = std::make_shared<brokertest::ScriptedAuthenticator>(
        std::make_shared<platform::ManualClock>(brokertest::fixedTime()));
    auto verifier = std::make_shared<HeldVerifier>();
    auto waiting = std::make_shared<apptest::ScriptedWaitingList>();
    // Declared ahead of the model, which is given its address, so that it outlives the model.
    desktop::Background background{2};
    WorkspaceServices services;
    services.vault = vault;
    services.authenticator = authenticator;
    services.background = &background;
    // The test keeps its own handle on the list, so what it sets later is what the model's side
    // reads.
    services.prompts = waiting;
    // Captures the locals by reference, so it may be called only while this test's scope lives.
    services.composeBroker = [&] {
        return apptest::inProcessBroker(store, vault, authenticator, verifier);
    };
    auto model = std::make_unique<WorkspaceModel>(store, false, services);
    bool loaded = false;
    // Loading is asynchronous, and the page below is built from a model that already knows its
    // connections.
    model->refresh([&] { loaded = true; });
    ASSERT_TRUE(apptest::waitUntil([&] { return loaded; }));

    // The detail column as the window lays it out: the banner above the page.
    desktop::NotificationBus bus;
    desktop::RecordingUrlOpener opener;
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, kit::V1::bg);
    window.setPalette(palette);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* banner = new shell::WindowPlaceBanner(*model, &window);
    layout->addWidget(banner);
    ProviderConnectedView::Inputs inputs;
    inputs.provider = *ServiceCatalog::current().provider("github");
    inputs.implemented = Provider::github;
    inputs.model = model.get();
    inputs.opener = &opener;
    inputs.bus = &bus;
    auto* view = new ProviderConnectedView(std::move(inputs));
    view->setContentsMargins(20, 16, 20, 16);
    auto* scroll = new QScrollArea(&window);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(view);
    // Left unfilled so that the window's own background colour is what lies behind the page.
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);
    // The width left beside the sidebar: 1024 - 220 = 804.
    window.resize(1024 - 220, 640);
    window.show();

    // The seeded connection's id; the button's name ends in it, and isVerifying is asked about the
    // same one below.
    const QString id = QString::fromStdString(fixedID(3).toString());
    auto* verify =
        qobject_cast<QAbstractButton*>(apptest::findId(view, QStringLiteral("connected.verify.") + id));
    ASSERT_NE(verify, nullptr);
    apptest::click(verify);
    // Without this wait the next check could pass simply because the verification had not begun.
    ASSERT_TRUE(apptest::waitUntil([&] { return verifier->entered.load(); }));
    EXPECT_EQ(apptest::findId(view, QStringLiteral("connected-verify-waits")), nullptr)
        << "nothing of the window's waits yet";
    // Looks the line up anew at each call and gives an empty string when it is absent, so a poll
    // can compare words without holding a widget the page may have replaced.
    const auto shownUnder = [&](const QString& name) {
        QWidget* line = apptest::findId(view, name);
        auto* text = line ? line->findChild<QLabel*>(QStringLiteral("symbol-line-text")) : nullptr;
        return text ? text->text().toStdString() : std::string();
    };

    // Nobody beside this window, and an agent's approval on screen before its request.
    platform::WaitingList behind = apptest::standingBeforeThisWindow(0);
    // With no process beside the window, what is left to wait for is a prompt, so the sentence
    // names no process.
    behind.beside.clear();
    platform::WaitingPrompt agents;
    agents.id = 9;
    agents.kind = platform::PromptKind::approval;
    agents.shown = true;
    // Put at the front, so the approval comes ahead of the window's own request.
    behind.prompts.insert(behind.prompts.begin(), agents);
    waiting->set(behind);
    ASSERT_TRUE(apptest::waitUntil(
        [&] {
            return shownUnder(QStringLiteral("connected-verify-waits")) ==
                   "Waits: the prompt on screen goes first.";
        },
        std::chrono::seconds(20)))
        << shownUnder(QStringLiteral("connected-verify-waits"));

    // A real process, because the sentence carries both its number and its name: 4321 would read
    // "process 4321 (sleep)".
    const pid_t standing = apptest::sleepingProcess();
    ASSERT_GT(standing, 0);
    waiting->set(apptest::standingBeforeThisWindow(standing));
    const std::string said =
        "Waits: process " + std::to_string(standing) + " (sleep) stands as Quorvane's window.";
    ASSERT_TRUE(apptest::waitUntil(
        [&] { return shownUnder(QStringLiteral("connected-verify-waits")) == said; }, std::chrono::seconds(20)))
        << shownUnder(QStringLiteral("connected-verify-waits"));
    // The same reading as the banner's, in its words.
    ASSERT_TRUE(banner->notice());
    // The banner opens with "Your request waits:" where the card says "Waits:"; the rest is the
    // same.
    EXPECT_EQ(banner->notice()->title, "Your request waits: process " + std::to_string(standing) +
                                           " (sleep) stands as Quorvane's window.");
    // Found again because the card may have been rebuilt since the press, which would leave the
    // earlier pointer dangling.
    verify = qobject_cast<QAbstractButton*>(
        apptest::findId(view, QStringLiteral("connected.verify.") + id));
    ASSERT_NE(verify, nullptr);
    EXPECT_FALSE(verify->isEnabled());
    // The disabled button gives the same reason to assistive technology.
    EXPECT_EQ(verify->accessibleDescription().toStdString(), said);

    // At the window's two sizes, beside the sidebar: the line shows whole under the button's
    // row, in the summary card and under the Connection tab's Verify again.
    for (const ProviderConnectedView::Tab tab :
         {ProviderConnectedView::Tab::documentation, ProviderConnectedView::Tab::connection}) {
        view->setTab(tab);
        const QString name = tab == ProviderConnectedView::Tab::connection
                                 ? QStringLiteral("manage-verify-waits")
                                 : QStringLiteral("connected-verify-waits");
        // Read straight after the switch, with no polling: a tab opened during the wait has to
        // show the line at once.
        ASSERT_EQ(shownUnder(name), said);
        for (const QSize size : {QSize(1024 - 220, 640), QSize(1440 - 260, 900)}) {
            window.resize(size);
            // The new width reaches the label through layout events; measured sooner, it would
            // still have its old geometry.
            QCoreApplication::processEvents();
            QWidget* line = apptest::findId(view, name);
            ASSERT_NE(line, nullptr);
            auto* text = line->findChild<QLabel*>(QStringLiteral("symbol-line-text"));
            // A wrapped label that is cut is shorter than its text needs at that width. One pixel
            // is allowed for rounding: a text needing 36 passes at 35 and fails at 18.
            EXPECT_GE(text->height(), text->heightForWidth(text->width()) - 1)
                << name.toStdString() << " at " << size.width();
            if (tab == ProviderConnectedView::Tab::connection) {
                // This tab's line can lie below the fold; it is brought into view for the picture,
                // the height having been measured already.
                scroll->ensureWidgetVisible(line);
                QCoreApplication::processEvents();
            }
            // Pictures are written only when the variable names a folder, for example
            // verification-waits-manage-verify-waits-804.png.
            if (const char* folder = std::getenv("QUORVANE_SHEET_PICTURES")) {
                window.grab().toImage().save(
                    QDir(QString::fromLocal8Bit(folder))
                        .filePath(QStringLiteral("verification-waits-%1-%2.png")
                                      .arg(name)
                                      .arg(size.width())));
            }
        }
    }

    // Once the verification ends, nothing says it waits, whatever still stands.
    verifier->released = true;
    // A verification that throws has to leave the verifying state as well.
    ASSERT_TRUE(apptest::waitUntil([&] { return !model->isVerifying(fixedID(3)); }));
    QCoreApplication::processEvents();
    // The loop ended on the Connection tab, so its line is checked first and the summary card's
    // after switching back.
    EXPECT_EQ(apptest::findId(view, QStringLiteral("manage-verify-waits")), nullptr);
    view->setTab(ProviderConnectedView::Tab::documentation);
    EXPECT_EQ(apptest::findId(view, QStringLiteral("connected-verify-waits")), nullptr);

    ::kill(standing, SIGTERM);
    ::waitpid(standing, nullptr, 0);
    // The model goes before the background is drained, so it starts no further work, and what is
    // still running finishes while the store, vault and verifier exist.
    window.hide();
    model.reset();
    background.waitForIdle();
}

}  // namespace verification_waits_tests
}  // namespace quorvane::pages
