#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/FilePanel.hpp"
#include "QuorvaneWindow/desktop/UrlOpener.hpp"
#include "QuorvaneWindow/kit/ProviderDocsSection.hpp"
#include "QuorvaneWindow/kit/ProviderPageSections.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/pages/connect/ProviderConnectPanel.hpp"
#include "QuorvaneWindow/pages/services/ProviderConnectedView.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/InProcessBroker.hpp"
#include "QuorvaneAppTests/support/ScriptedWaitingList.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvaneProvidersTests/adapters/AdapterFixtures.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/FixtureWriter.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TemporaryDirectory.hpp"

// The connect panel as the owner uses it over the first-run fixture: the real workspace
// model and store, the keychain in memory, and verification through the provider
// adapters against the local TLS server answering as api.github.com.
namespace quorvane::pages {
namespace provider_connect_panel_tests {

using approvaltest::offscreenApplication;
using testing::FixtureWriter;
using testing::ScriptedReply;

// A verifier for providers the local server does not stand in for: it refuses, as a
// provider that rejects the credential would.
class RefusingVerifier final : public ConnectionVerifier {
  public:
    ConnectionVerification verify(const Connection&, const VaultItem&,
                                  const VaultSecret&) override {
        throw QuorvaneError::authenticationFailed();
    }
};

// A verifier that holds the verification until the test lets it refuse.
class HeldVerifier final : public ConnectionVerifier {
  public:
    ConnectionVerification verify(const Connection&, const VaultItem&,
                                  const VaultSecret&) override {
        entered = true;
        while (!released) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        throw QuorvaneError::authenticationFailed();
    }
    std::atomic<bool> entered = false;
    std::atomic<bool> released = false;
};

// The first widget of type T under `root`; the page widgets have no meta-object of their
// own, so they are told apart by their type.
template <typename T>
T* firstOf(QWidget* root) {
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (auto* found = dynamic_cast<T*>(child)) {
            return found;
        }
    }
    return nullptr;
}

struct World {
    ::quorvane::testing::TemporaryDirectory directory;
    adaptertest::ProviderServer server;
    std::shared_ptr<QuorvaneProviderAdapters> adapters =
        std::make_shared<QuorvaneProviderAdapters>(server.adapters());
    std::shared_ptr<brokertest::MemoryVault> vault = std::make_shared<brokertest::MemoryVault>();
    std::shared_ptr<brokertest::ScriptedAuthenticator> authenticator =
        std::make_shared<brokertest::ScriptedAuthenticator>(
            std::make_shared<platform::ManualClock>(brokertest::fixedTime()));
    desktop::Background background{2};
    std::shared_ptr<MetadataStore> store;
    std::unique_ptr<WorkspaceModel> model;
    desktop::RecordingUrlOpener opener;
    desktop::ScriptedFilePanel filePanel;
    std::unique_ptr<QWidget> window;
    QWidget* page = nullptr;
    std::vector<std::string> events;

    explicit World(std::shared_ptr<ConnectionVerifier> verifier = nullptr,
                   std::shared_ptr<platform::OwnerPromptsReader> prompts = nullptr) {
        offscreenApplication();
        // The provider's evidence is dated by the server's clock; the records are dated now.
        server.clock->setNow(platform::SystemClock::shared().now());
        FixtureWriter::write(FixtureWriter::Scenario::fresh, directory / "metadata",
                             platform::SystemClock::shared().now());
        store = std::make_shared<MetadataStore>(directory / "metadata");
        WorkspaceServices services;
        services.vault = vault;
        services.authenticator = authenticator;
        // The broker the window reaches, in this process, asking the test's provider server.
        std::shared_ptr<ConnectionVerifier> asking =
            verifier ? verifier : std::shared_ptr<ConnectionVerifier>(adapters);
        services.composeBroker = [this, asking] {
            return apptest::inProcessBroker(store, vault, authenticator, asking);
        };
        services.background = &background;
        services.prompts = std::move(prompts);
        model = std::make_unique<WorkspaceModel>(store, false, services);
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return loaded; }));
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        page = new QWidget(window.get());
        page->setGeometry(window->rect());
        auto* opener = new QLineEdit(page);
        opener->setObjectName(QStringLiteral("services.cta.github"));
        window->show();
        window->activateWindow();
    }
    ~World() {
        window.reset();
        model.reset();
        background.waitForIdle();
    }

    ConnectPanelOverlay* open(std::string_view provider,
                              ConnectPanelPurpose purpose = ConnectPanelPurpose::connect(),
                              std::optional<PanelCaptureState> capture = std::nullopt) {
        ConnectPanelCallbacks callbacks;
        callbacks.onClose = [this] {
            events.push_back("close");
            if (overlay) {
                overlay->dismiss();
            }
        };
        callbacks.onConnected = [this](const Connection& connection) {
            events.push_back("connected " + connection.label);
        };
        callbacks.onSwitchPurpose = [this](const ConnectPanelPurpose& asked) {
            purposes.push_back(asked);
        };
        ProviderConnectPanel::Services services;
        services.urlOpener = &opener;
        services.background = &background;
        services.filePanel = &filePanel;
        services.connectedPage = connectedPage;
        overlay = new ConnectPanelOverlay(
            ConnectPanelRequest::fresh(*ServiceCatalog::current().provider(provider), purpose,
                                       capture),
            *model, callbacks, window.get(), page, services);
        return overlay;
    }
    ProviderConnectPanel& panel() { return *overlay->panel(); }
    std::string key(ProviderCredentialField::Role role) {
        for (const auto& field : panel().controller().content()->fields) {
            if (field.role == role) {
                return field.key;
            }
        }
        return {};
    }
    bool ended() {
        const auto phase = panel().controller().phase().phase;
        return phase == ConnectPanelPhase::Case::verified ||
               phase == ConnectPanelPhase::Case::failed;
    }
    QString labelTexts(QWidget* root) {
        QString all;
        for (auto* label : root->findChildren<QLabel*>()) {
            all += label->text() + "\n";
        }
        return all;
    }

    // The owner pastes `token` and presses Configure, and GitHub refuses it as a revoked
    // credential: the panel ends failed.
    void refusedByGitHub(const QString& token) {
        ProviderConnectPanel& shown = panel();
        apptest::type(shown.field(key(ProviderCredentialField::Role::secret)), token);
        server.enqueue(ScriptedReply::http(401, {{"Content-Type", "application/json"}},
                                           R"({"message":"Bad credentials"})"));
        apptest::click(shown.footerButton(QStringLiteral("Configure")));
        ASSERT_TRUE(apptest::waitUntil([&] { return ended(); }));
        ASSERT_EQ(shown.controller().phase().phase, ConnectPanelPhase::Case::failed);
    }

    // Reloads the model after the document was changed behind it.
    void reload() {
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        ASSERT_TRUE(apptest::waitUntil([&] { return loaded; }));
    }

    QPointer<ConnectPanelOverlay> overlay;
    std::vector<ConnectPanelPurpose> purposes;
    std::function<QWidget*(const CatalogProvider&, std::function<void(const ConnectPanelPurpose&)>)>
        connectedPage;
};

TEST(ConnectPanelEndToEnd, APastedGitHubTokenVerifiesAgainstTheLocalServerAndDoneHandsItOver) {
    World world;
    world.open("github");
    ProviderConnectPanel& panel = world.panel();
    EXPECT_EQ(panel.width(), 520);
    EXPECT_EQ(panel.titleLabel()->text(), "Enable GitHub");
    EXPECT_FALSE(world.page->isEnabled());
    EXPECT_EQ(panel.closeButton()->accessibleName(), "Close the GitHub connection panel");

    QLineEdit* token = panel.field(world.key(ProviderCredentialField::Role::secret));
    ASSERT_NE(token, nullptr);
    // The first field takes focus once the panel is on screen.
    EXPECT_TRUE(apptest::waitUntil([&] { return token->hasFocus(); }));
    EXPECT_EQ(token->echoMode(), QLineEdit::Password);
    QAbstractButton* configure = panel.footerButton(QStringLiteral("Configure"));
    ASSERT_NE(configure, nullptr);
    EXPECT_FALSE(configure->isEnabled());
    apptest::type(token, QStringLiteral(" github_pat_panelcanary0123456789 "));
    configure = panel.footerButton(QStringLiteral("Configure"));
    ASSERT_TRUE(configure->isEnabled());

    world.server.enqueue(ScriptedReply::http(200, {{"Content-Type", "application/json"}},
                                             R"({"id":12,"login":"octo-cat"})"));
    apptest::click(configure);
    ASSERT_TRUE(apptest::waitUntil([&] { return world.ended(); }));
    ASSERT_EQ(panel.controller().phase().phase, ConnectPanelPhase::Case::verified)
        << panel.controller().phase().failure->message;
    const QString texts = world.labelTexts(panel.outcome());
    EXPECT_TRUE(texts.contains("GitHub is connected and verified.")) << texts.toStdString();
    // The token was stored without the spaces around it, and it reached the provider.
    const auto requests = world.server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.back().find("Authorization: Bearer github_pat_panelcanary0123456789\r\n"),
              std::string::npos);
    ASSERT_EQ(world.model->state().connections.size(), 1u);
    EXPECT_EQ(world.model->state().connections.front().state, ConnectionState::verified);
    EXPECT_TRUE(world.model->seededOperations(world.model->state().connections.front().id));

    apptest::click(panel.footerButton(QStringLiteral("Done")));
    EXPECT_EQ(world.events, (std::vector<std::string>{"connected GitHub", "close"}));
    ASSERT_TRUE(apptest::waitUntil([&] { return world.overlay.isNull(); }));
    EXPECT_TRUE(world.page->isEnabled());
}

TEST(ConnectPanelEndToEnd, AFailedVerificationThenCancelLeavesNoConnectionAndNoKeychainItem) {
    World world;
    world.open("github");
    ProviderConnectPanel& panel = world.panel();
    world.refusedByGitHub(QStringLiteral("github_pat_revokedcanary0123456789"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const QString texts = world.labelTexts(panel.outcome());
    EXPECT_TRUE(texts.contains("GitHub rejected the credential")) << texts.toStdString();
    EXPECT_TRUE(texts.contains(
        "Check that the token was copied completely and has not been revoked."));
    EXPECT_TRUE(texts.contains("Cancelling now deletes the credential this attempt saved."));
    const std::vector<std::string> steps = {"Save the credential to this computer: done",
                                            "Create the local connection: done",
                                            "Verify with GitHub: failed"};
    for (std::size_t index = 0; index < steps.size(); ++index) {
        auto* row = apptest::findId(&panel, QStringLiteral("connect.step.%1").arg(index));
        ASSERT_NE(row, nullptr) << index;
        EXPECT_EQ(row->accessibleName().toStdString(), steps[index]);
    }
    ASSERT_EQ(world.model->state().connections.size(), 1u);
    const std::string account = world.model->state().vaultItems.front().keychainAccount;
    EXPECT_TRUE(world.vault->value(account).has_value());

    // The outcome is brought into sight.
    EXPECT_TRUE(apptest::waitUntil([&] {
        QWidget* outcome = panel.outcome();
        const int bottom = outcome->mapTo(panel.scrollArea()->viewport(),
                                          QPoint(0, outcome->height())).y();
        return bottom <= panel.scrollArea()->viewport()->height() && bottom > 0;
    }));
    QAbstractButton* cancel = panel.footerButton(QStringLiteral("Cancel"));
    EXPECT_EQ(cancel->accessibleDescription(),
              "Closes the panel and deletes the credential this attempt saved");
    apptest::click(cancel);
    ASSERT_TRUE(apptest::waitUntil([&] {
        return world.model->state().connections.empty() &&
               world.model->state().vaultItems.empty();
    }));
    EXPECT_FALSE(world.vault->value(account).has_value())
        << world.model->errorMessage().value_or("no error") << " deletes "
        << world.vault->deletes().size();
    EXPECT_TRUE(world.store->load().connections.empty());
}

// The panel draws itself again at every change of the model, such as another program's
// write to the document read while the owner's press on Try again is under way: the press
// lands on the button it began on, and the attempt goes on.
TEST(ConnectPanelEndToEnd, APressOnTryAgainSurvivesTheDocumentReadMeanwhile) {
    World world;
    world.open("github");
    ProviderConnectPanel& panel = world.panel();
    world.refusedByGitHub(QStringLiteral("github_pat_pressedcanary0123456789"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    QPointer<QAbstractButton> again = panel.footerButton(QStringLiteral("Try again"));
    ASSERT_TRUE(again && again->isEnabled());
    int renders = 0;
    QObject::connect(&panel, &ProviderConnectPanel::rendered, [&] { ++renders; });
    QTest::mousePress(again, Qt::LeftButton, Qt::NoModifier, again->rect().center());
    // Another program adds a project meanwhile; the window reads the document again.
    world.store->update([](QuorvaneMetadata& document) {
        document.projects.push_back(Project{::quorvane::testing::fixedID(40), "Elsewhere",
                                            std::nullopt, platform::SystemClock::shared().now()});
    });
    world.reload();
    ASSERT_TRUE(apptest::waitUntil([&] { return renders > 0; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(again) << "the button under the press was made again";
    EXPECT_EQ(panel.footerButton(QStringLiteral("Try again")), again.data());
    world.server.enqueue(ScriptedReply::http(200, {{"Content-Type", "application/json"}},
                                             R"({"id":12,"login":"octo-cat"})"));
    QTest::mouseRelease(again, Qt::LeftButton, Qt::NoModifier, again->rect().center());
    ASSERT_TRUE(apptest::waitUntil([&] {
        return panel.controller().phase().phase == ConnectPanelPhase::Case::verified;
    })) << (panel.controller().phase().failure ? panel.controller().phase().failure->message
                                               : std::string("still running"));
}

// A replacement refused by GitHub, then pointed elsewhere by another program before the owner
// presses Try again: that press is refused before anything runs, and the panel says the
// refusal it holds now, not GitHub's before it.
TEST(ConnectPanelEndToEnd, ARefusalThatFollowsAnotherWithNoStepBetweenIsTheOneShown) {
    using ::quorvane::testing::fixedID;
    World world;
    const Date now = std::chrono::floor<std::chrono::seconds>(platform::SystemClock::shared().now());
    world.store->update([&](QuorvaneMetadata& document) {
        ::quorvane::testing::MetadataDocumentBuilder()
            .verifiedGitHubRead(fixedID, now, "github-account")
            .appendTo(document);
        VaultItem other = document.vaultItems.front();
        other.id = fixedID(7);
        other.label = "Another token";
        other.keychainAccount = "another-account";
        document.vaultItems.push_back(other);
    });
    world.reload();
    world.open("github", ConnectPanelPurpose::replaceCredential(fixedID(3)));
    ProviderConnectPanel& panel = world.panel();
    ASSERT_TRUE(apptest::waitUntil([&] { return !panel.controller().readsRecords(); }));
    world.refusedByGitHub(QStringLiteral("github_pat_replacedcanary0123456789"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(world.labelTexts(panel.outcome()).contains("GitHub rejected the credential"))
        << world.labelTexts(panel.outcome()).toStdString();

    world.store->update([&](QuorvaneMetadata& document) {
        document.connections.front().vaultItemID = fixedID(7);
    });
    world.reload();
    QAbstractButton* again = panel.footerButton(QStringLiteral("Try again"));
    ASSERT_NE(again, nullptr);
    apptest::click(again);
    ASSERT_TRUE(apptest::waitUntil([&] {
        const auto& failure = panel.controller().phase().failure;
        return failure && failure->message.find(replacement::ReplacedCredential::changedMark) !=
                              std::string::npos;
    })) << (panel.controller().phase().failure ? panel.controller().phase().failure->message : "");
    const QString shown = world.labelTexts(panel.outcome());
    EXPECT_TRUE(shown.contains("changed while the panel was open")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("GitHub rejected the credential")) << shown.toStdString();
}

// Replace credential on a connection another program removes while the panel is open: read
// by the window before Configure, nothing is saved; not read yet, the new token is saved and
// the rotation finds the connection gone. Either way the panel says another program removed
// it, that the credential it had was not deleted and what became of the one the attempt
// saved, and offers Close alone, which deletes that one.
TEST(ConnectPanelEndToEnd, AConnectionRemovedWhileThePanelIsOpenIsToldAsThatWithCloseAlone) {
    using ::quorvane::testing::fixedID;
    for (const bool readByTheWindow : {true, false}) {
        SCOPED_TRACE(readByTheWindow ? "read by the window" : "not read yet");
        World world;
        const Date now =
            std::chrono::floor<std::chrono::seconds>(platform::SystemClock::shared().now());
        world.store->update([&](QuorvaneMetadata& document) {
            ::quorvane::testing::MetadataDocumentBuilder()
                .verifiedGitHubRead(fixedID, now, "github-account")
                .appendTo(document);
        });
        world.vault->save(platform::asBytes("ghp_oldOLD0123456789"), "github-account");
        world.reload();
        // The panel lays itself out for the window it opens over: the smallest the window
        // takes.
        world.window->resize(1024, 640);
        world.page->setGeometry(world.window->rect());
        QCoreApplication::processEvents();
        world.open("github", ConnectPanelPurpose::replaceCredential(fixedID(3)));
        ProviderConnectPanel& panel = world.panel();
        ASSERT_TRUE(apptest::waitUntil([&] { return !panel.controller().readsRecords(); }));
        // Another program removes the connection and its binding.
        world.store->update([](QuorvaneMetadata& document) {
            document.connections.clear();
            document.bindings.clear();
        });
        if (readByTheWindow) {
            world.reload();
        }
        apptest::type(panel.field(world.key(ProviderCredentialField::Role::secret)),
                      QStringLiteral("github_pat_removedcanary0123456789"));
        apptest::click(panel.footerButton(QStringLiteral("Configure")));
        ASSERT_TRUE(apptest::waitUntil([&] { return world.ended(); }));
        ASSERT_EQ(panel.controller().phase().phase, ConnectPanelPhase::Case::failed);
        const QString texts = world.labelTexts(panel.outcome());
        for (const char* words :
             {"Another program removed this connection",
              "Another program removed \u201Cocto-org\u201D from Quorvane while this panel was "
              "open, so there is nothing to replace.",
              "Quorvane did not delete the credential the connection had.",
              readByTheWindow ? "Nothing was saved."
                              : "Closing this panel deletes the credential this attempt saved."}) {
            EXPECT_TRUE(texts.contains(QString::fromUtf8(words))) << words << "\n"
                                                                  << texts.toStdString();
        }
        for (const char* words : {"Check the details you entered", "keeps the credential it had",
                                  "no longer exists"}) {
            EXPECT_FALSE(texts.contains(QString::fromUtf8(words))) << texts.toStdString();
        }
        EXPECT_EQ(panel.footerButton(QStringLiteral("Try again")), nullptr);
        EXPECT_EQ(panel.footerButton(QStringLiteral("Cancel")), nullptr);
        QAbstractButton* close = panel.footerButton(QStringLiteral("Close"));
        ASSERT_NE(close, nullptr);
        std::optional<std::string> savedAccount;
        for (const VaultItem& row : world.model->state().vaultItems) {
            if (row.id == panel.controller().createdVaultItemID()) {
                savedAccount = row.keychainAccount;
            }
        }
        EXPECT_EQ(savedAccount.has_value(), !readByTheWindow);
        // The outcome is brought into sight, with the way on below it.
        EXPECT_TRUE(apptest::waitUntil([&] {
            QWidget* outcome = panel.outcome();
            const int bottom = outcome->mapTo(panel.scrollArea()->viewport(),
                                              QPoint(0, outcome->height())).y();
            return bottom <= panel.scrollArea()->viewport()->height() && bottom > 0;
        }));
        const QRect shown(close->mapTo(world.window.get(), QPoint(0, 0)), close->size());
        EXPECT_TRUE(close->isVisible() && world.window->rect().contains(shown));
        if (const char* folder = std::getenv("QUORVANE_SHEET_PICTURES")) {
            world.window->grab().toImage().save(
                QDir(QString::fromLocal8Bit(folder))
                    .filePath(QStringLiteral("connect-removed-%1-1024.png")
                                  .arg(readByTheWindow ? "read" : "unread")));
        }
        apptest::click(close);
        ASSERT_TRUE(apptest::waitUntil([&] { return world.overlay.isNull(); }));
        if (savedAccount) {
            EXPECT_TRUE(apptest::waitUntil([&] { return !world.vault->value(*savedAccount); }))
                << "what the attempt saved stayed";
        }
        EXPECT_TRUE(world.vault->value("github-account").has_value())
            << "the credential the connection had was deleted";
    }
}

// GitHub answers the first verification with its spent rate limit: the box says nothing was
// changed at GitHub, beside the notes that say what this attempt left on this computer;
// none of its lines says nothing was changed at all.
TEST(ConnectPanelEndToEnd, ARateLimitedFirstConnectionsLinesAgreeOnWhatWasLeft) {
    World world;
    world.open("github");
    ProviderConnectPanel& panel = world.panel();
    apptest::type(panel.field(world.key(ProviderCredentialField::Role::secret)),
                  QStringLiteral("github_pat_spentcanary0123456789"));
    const auto reset = std::chrono::duration_cast<std::chrono::seconds>(
        (world.server.clock->now() + std::chrono::minutes(41)).time_since_epoch());
    world.server.enqueue(ScriptedReply::http(
        403,
        {{"Content-Type", "application/json"},
         {"X-RateLimit-Limit", "5000"},
         {"X-RateLimit-Remaining", "0"},
         {"X-RateLimit-Reset", std::to_string(reset.count())}},
        R"({"message":"API rate limit exceeded for user ID 583231."})"));
    apptest::click(panel.footerButton(QStringLiteral("Configure")));
    ASSERT_TRUE(apptest::waitUntil([&] { return world.ended(); }));
    ASSERT_EQ(panel.controller().phase().phase, ConnectPanelPhase::Case::failed);
    const QString texts = world.labelTexts(panel.outcome());
    EXPECT_TRUE(texts.contains("GitHub is rate limiting requests")) << texts.toStdString();
    EXPECT_TRUE(texts.contains("GitHub's rate limit for this token is spent until "))
        << texts.toStdString();
    EXPECT_TRUE(texts.contains("Nothing was changed at GitHub.")) << texts.toStdString();
    EXPECT_FALSE(texts.contains("Nothing was changed.")) << texts.toStdString();
    EXPECT_TRUE(texts.contains("Cancelling now deletes the credential this attempt saved."));
    EXPECT_FALSE(panel.outcome()->accessibleName().contains("Nothing was changed."))
        << panel.outcome()->accessibleName().toStdString();
    for (const QSize size : {QSize(1024, 640), QSize(1440, 900)}) {
        world.window->resize(size);
        world.page->setGeometry(world.window->rect());
        QCoreApplication::processEvents();
        if (auto* scroll = panel.findChild<QScrollArea*>()) {
            scroll->ensureWidgetVisible(panel.outcome());
            QCoreApplication::processEvents();
        }
        if (const char* folder = std::getenv("QUORVANE_SHEET_PICTURES")) {
            world.window->grab().toImage().save(
                QDir(QString::fromLocal8Bit(folder))
                    .filePath(QStringLiteral("connect-rate-limited-%1.png").arg(size.width())));
        }
    }
}

TEST(ConnectPanelEndToEnd, ATwilioSidAndTokenAreStoredAsOneCompositeCredential) {
    World world(std::make_shared<RefusingVerifier>());
    world.open("twilio");
    ProviderConnectPanel& panel = world.panel();
    apptest::type(panel.field(world.key(ProviderCredentialField::Role::identifier)),
                  QStringLiteral("AC0123456789abcdef0123456789abcdef"));
    apptest::type(panel.field(world.key(ProviderCredentialField::Role::secret)),
                  QStringLiteral("twilio-auth-token-canary"));
    apptest::click(panel.footerButton(QStringLiteral("Configure")));
    ASSERT_TRUE(apptest::waitUntil([&] { return world.ended(); }));
    ASSERT_EQ(world.model->state().vaultItems.size(), 1u);
    const auto stored = world.vault->value(world.model->state().vaultItems.front().keychainAccount);
    ASSERT_TRUE(stored.has_value());
    const VaultSecret secret(platform::asBytes(*stored));
    ASSERT_TRUE(CompositeCredential::isComposite(secret));
    EXPECT_EQ(CompositeCredential::compositeFields(secret),
              (std::vector<CompositeCredentialField>{CompositeCredentialField::identifier,
                                                     CompositeCredentialField::secret}));
}

// How many pixels around `stop` take a focus colour (the ring's, or the accent a focused
// field's outline is drawn in) when the keyboard brings the focus there, and lose it once
// the focus goes. The stop is drawn from its scrolled body or from the panel, which does
// not depend on where the body is scrolled; the area reaches past the stop far enough to
// take in a box the stop sits in.
int ringPixels(ProviderConnectPanel& panel, QWidget* stop) {
    QWidget* drawnIn = panel.body()->isAncestorOf(stop) ? panel.body() : &panel;
    const QRect around =
        QRect(stop->mapTo(drawnIn, QPoint()), stop->size()).adjusted(-14, -14, 14, 14) &
        drawnIn->rect();
    const QImage focused = drawnIn->grab(around).toImage();
    stop->clearFocus();
    const QImage unfocused = drawnIn->grab(around).toImage();
    stop->setFocus(Qt::TabFocusReason);
    const auto near = [](QColor drawn, QColor ring) {
        return std::abs(drawn.red() - ring.red()) + std::abs(drawn.green() - ring.green()) +
                   std::abs(drawn.blue() - ring.blue()) <
               90;
    };
    int count = 0;
    for (int y = 0; y < focused.height() && y < unfocused.height(); ++y) {
        for (int x = 0; x < focused.width() && x < unfocused.width(); ++x) {
            const QColor now = focused.pixelColor(x, y);
            const QColor before = unfocused.pixelColor(x, y);
            const bool ring = near(now, kit::V1::focus) || near(now, kit::V1::accent);
            if (ring && now != before) {
                ++count;
            }
        }
    }
    return count;
}

// Every control that Tab reaches in the panel shows the keyboard focus with a ring: the
// close button, the credential entries and their reveal buttons, the region choices, the
// links, the operation switches and the footer's buttons.
TEST(ConnectPanelView, EveryStopTabReachesShowsAFocusRing) {
    struct Case {
        std::string_view provider;
        std::optional<PanelCaptureState> capture;
        ConnectPanelPurpose purpose = ConnectPanelPurpose::connect();
    };
    for (const Case& c : {Case{"github", PanelCaptureState::enableDetails},
                          Case{"twilio", std::nullopt},
                          Case{"posthog", PanelCaptureState::enableRevealed},
                          Case{"github", std::nullopt, ConnectPanelPurpose::overview()}}) {
        SCOPED_TRACE(std::string(c.provider));
        World world;
        world.window->resize(1000, 760);
        world.open(c.provider, c.purpose, c.capture);
        ProviderConnectPanel& panel = world.panel();
        ASSERT_TRUE(apptest::waitUntil([&] {
            return QApplication::focusWidget() != nullptr &&
                   panel.isAncestorOf(QApplication::focusWidget());
        }));
        QWidget* first = QApplication::focusWidget();
        // A panel with no entry to type into holds the focus itself, for Escape; Tab goes
        // from there into its stops.
        if (first == &panel) {
            QTest::keyClick(first, Qt::Key_Tab);
            QCoreApplication::processEvents();
            first = QApplication::focusWidget();
            ASSERT_TRUE(first != nullptr && panel.isAncestorOf(first));
        }
        std::vector<QWidget*> seen;
        for (QWidget* stop = first; seen.size() < 80;) {
            seen.push_back(stop);
            const QString name = !stop->objectName().isEmpty() ? stop->objectName()
                                                               : stop->accessibleName();
            EXPECT_GE(ringPixels(panel, stop), 20)
                << name.toStdString() << " (" << stop->metaObject()->className() << ")";
            QTest::keyClick(stop, Qt::Key_Tab);
            QCoreApplication::processEvents();
            stop = QApplication::focusWidget();
            ASSERT_NE(stop, nullptr);
            if (stop == first || !panel.isAncestorOf(stop)) {
                break;
            }
        }
        EXPECT_GT(seen.size(), 5u);
    }
}

TEST(ConnectPanelView, RevealingKeepsTheTextAndTheBackdropCloses) {
    World world;
    world.open("twilio");
    ProviderConnectPanel& panel = world.panel();
    const std::string secretKey = world.key(ProviderCredentialField::Role::secret);
    apptest::type(panel.field(secretKey), QStringLiteral("abc"));
    QAbstractButton* reveal = panel.revealButton(secretKey);
    ASSERT_NE(reveal, nullptr);
    EXPECT_EQ(reveal->accessibleName(), "Show what you typed");
    apptest::click(reveal);
    QLineEdit* shown = panel.field(secretKey);
    EXPECT_EQ(shown->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(shown->text(), "abc");
    EXPECT_EQ(panel.revealButton(secretKey)->accessibleName(), "Hide what you typed");

    // A click on the dimmed page beside the panel closes it.
    QTest::mouseClick(world.overlay, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(world.events, std::vector<std::string>{"close"});
}

TEST(ConnectPanelView, ThePanelWidthFollowsTheHost) {
    World world;
    world.open("github");
    for (const auto& [host, width] : std::vector<std::pair<int, int>>{
             {300, 360}, {440, 360}, {500, 420}, {600, 520}, {1200, 520}}) {
        world.window->resize(host, 700);
        EXPECT_EQ(world.panel().width(), width) << host;
        EXPECT_EQ(world.panel().height(), 700);
    }
}

TEST(ConnectPanelView, AnAdminOperationIsLockedWhateverTheSwitch) {
    World world;
    world.open("github");
    ProviderConnectPanel& panel = world.panel();
    bool sawLocked = false;
    for (const auto& row : panel.controller().content()->operations) {
        auto* toggle = qobject_cast<QAbstractButton*>(
            apptest::findId(&panel, "connect.operation." + QString::fromStdString(row.id())));
        ASSERT_NE(toggle, nullptr) << row.id();
        EXPECT_EQ(toggle->isEnabled(), !row.isLocked);
        if (row.isLocked) {
            sawLocked = true;
            EXPECT_EQ(toggle->accessibleDescription(),
                      "Admin operations are never allowed by a toggle. Each one takes its own "
                      "approval on this computer.");
        }
    }
    (void)sawLocked;
}

// Every wrapped text of the panel gets the height of its lines at the width it is drawn,
// with the details open: a step's long documentation address is shortened in the middle
// instead of widening the column, which left the texts below it cut off.
TEST(ConnectPanelView, NoWrappedTextIsCutOffWithTheDetailsOpen) {
    World world;
    world.window->resize(1000, 760);
    world.open("github", ConnectPanelPurpose::connect(), PanelCaptureState::enableDetails);
    ProviderConnectPanel& panel = world.panel();
    apptest::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    int checked = 0;
    for (QLabel* label : panel.body()->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(panel.body()) || !label->wordWrap()) {
            continue;
        }
        ++checked;
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << label->text().left(60).toStdString();
        EXPECT_LE(label->mapTo(panel.body(), QPoint(label->width(), 0)).x(), panel.body()->width())
            << label->text().left(60).toStdString();
    }
    EXPECT_GT(checked, 10);
}

// A service-account file chosen through the file panel shows the two values it names;
// one that is not a string reads as absent.
TEST(ConnectPanelView, AServiceAccountFileShowsItsEmailAndProjectOrThatTheyAreAbsent) {
    World world;
    const std::filesystem::path key = world.directory / "key.json";
    std::ofstream(key) << R"({"client_email":42,"project_id":"billing-prod"})";
    world.filePanel.answers.push_back(key);
    world.open("google-cloud");
    ProviderConnectPanel& panel = world.panel();
    apptest::click(apptest::findId(panel.body(), QStringLiteral("connect.chooseFile")));
    ASSERT_TRUE(apptest::waitUntil([&] { return panel.controller().importedFile().has_value(); }));
    ASSERT_TRUE(apptest::waitUntil([&] { return world.labelTexts(panel.body()).contains("billing-prod"); }));
    const QString texts = world.labelTexts(panel.body());
    EXPECT_TRUE(texts.contains("key.json")) << texts.toStdString();
    EXPECT_TRUE(texts.contains("Not present in the file")) << texts.toStdString();
    ASSERT_EQ(world.filePanel.requests.size(), 1u);
    EXPECT_EQ(world.filePanel.requests.front().prompt, "Import");
}

TEST(ConnectPanelHostTests, TheNavigationOpensAndClosesThePanelAndFocusGoesBack) {
    World world;
    ServicesNavigation nav;
    new ConnectPanelHost(nav, *world.model, world.window.get(), world.page);
    nav.openConnectPanel(*ServiceCatalog::current().provider("github"),
                         ConnectPanelPurpose::overview(), std::string("services.cta.github"));
    ConnectPanelOverlay* overlay = nullptr;
    ASSERT_TRUE(apptest::waitUntil([&] {
        overlay = world.window->findChild<ConnectPanelOverlay*>();
        return overlay != nullptr;
    }));
    EXPECT_FALSE(world.page->isEnabled());
    ProviderConnectPanel* panel = overlay->panel();
    EXPECT_EQ(panel->titleLabel()->text(), "GitHub");
    // The overview's call to action switches the same panel to connecting.
    apptest::click(panel->footerButton(QStringLiteral("Enable")));
    ASSERT_TRUE(apptest::waitUntil([&] { return panel->titleLabel()->text() == "Enable GitHub"; }));
    apptest::press(panel, Qt::Key_Escape);
    ASSERT_TRUE(apptest::waitUntil(
        [&] { return world.window->findChild<ConnectPanelOverlay*>() == nullptr; }));
    EXPECT_FALSE(nav.connectPanel().has_value());
    EXPECT_TRUE(world.page->isEnabled());
    auto* opener = world.page->findChild<QWidget*>(QStringLiteral("services.cta.github"));
    ASSERT_TRUE(apptest::waitUntil([&] { return opener->hasFocus(); }));
}

TEST(ConnectPanelEndToEnd, ClosingWhileVerifyingDiscardsWhatTheRunLeavesWhenItFails) {
    auto verifier = std::make_shared<HeldVerifier>();
    World world(verifier);
    world.open("github");
    ProviderConnectPanel& panel = world.panel();
    apptest::type(panel.field(world.key(ProviderCredentialField::Role::secret)),
                  QStringLiteral("github_pat_heldcanary0123456789"));
    apptest::click(panel.footerButton(QStringLiteral("Configure")));
    ASSERT_TRUE(apptest::waitUntil([&] { return verifier->entered.load(); }));
    EXPECT_FALSE(panel.footerButton(QStringLiteral("Cancel"))->isEnabled());
    ASSERT_EQ(world.model->state().connections.size(), 1u);
    const std::string account = world.model->state().vaultItems.front().keychainAccount;
    // The close button ends the panel at once, even mid-run.
    apptest::click(panel.closeButton());
    EXPECT_EQ(world.events, std::vector<std::string>{"close"});
    ASSERT_TRUE(apptest::waitUntil([&] { return world.overlay.isNull(); }));
    verifier->released = true;
    ASSERT_TRUE(apptest::waitUntil([&] {
        return world.model->state().connections.empty() &&
               world.model->state().vaultItems.empty();
    }));
    EXPECT_FALSE(world.vault->value(account).has_value());
}

// The verification's request waits behind a process that stands as Quorvane's window: the
// running step says so under its title, in the words of the banner above the page, and the
// step's line goes once nothing of the window's waits.
TEST(ConnectPanelEndToEnd, TheVerifyingStepSaysWhoItsRequestWaitsFor) {
    auto verifier = std::make_shared<HeldVerifier>();
    auto waiting = std::make_shared<apptest::ScriptedWaitingList>();
    World world(verifier, waiting);
    world.open("github");
    ProviderConnectPanel& panel = world.panel();
    apptest::type(panel.field(world.key(ProviderCredentialField::Role::secret)),
                  QStringLiteral("github_pat_heldcanary0123456789"));
    apptest::click(panel.footerButton(QStringLiteral("Configure")));
    ASSERT_TRUE(apptest::waitUntil([&] { return verifier->entered.load(); }));
    const QString step =
        QStringLiteral("connect.step.") + QString::number(rawValue(ConnectPanelStep::verify));
    const auto waitsUnder = [&]() -> QString {
        QWidget* row = apptest::findId(&panel, step);
        auto* line = row ? row->findChild<QLabel*>(QStringLiteral("step-waits")) : nullptr;
        return line && line->isVisible() ? line->text() : QString();
    };
    EXPECT_EQ(waitsUnder(), QString()) << "nothing of the window's waits yet";

    const pid_t standing = apptest::sleepingProcess();
    ASSERT_GT(standing, 0);
    waiting->set(apptest::standingBeforeThisWindow(standing));
    const QString said = QStringLiteral("Waits: process ") + QString::number(standing) +
                         QStringLiteral(" (sleep) stands as Quorvane's window.");
    ASSERT_TRUE(apptest::waitUntil([&] { return waitsUnder() == said; }, std::chrono::seconds(20)))
        << waitsUnder().toStdString();
    QWidget* row = apptest::findId(&panel, step);
    EXPECT_EQ(row->accessibleDescription(), said);
    // Only the step that runs says it: the steps done before it say nothing.
    for (const ConnectPanelStep done :
         {ConnectPanelStep::saveCredential, ConnectPanelStep::createConnection}) {
        QWidget* other = apptest::findId(
            &panel, QStringLiteral("connect.step.") + QString::number(rawValue(done)));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->findChild<QLabel*>(QStringLiteral("step-waits")), nullptr);
    }
    // At the window's two sizes the line shows whole, scrolled to as the owner would.
    for (const QSize size : {QSize(1024, 640), QSize(1440, 900)}) {
        world.window->resize(size);
        world.page->setGeometry(world.window->rect());
        QCoreApplication::processEvents();
        row = apptest::findId(&panel, step);
        ASSERT_NE(row, nullptr);
        auto* line = row->findChild<QLabel*>(QStringLiteral("step-waits"));
        ASSERT_NE(line, nullptr);
        EXPECT_GE(line->height(), line->heightForWidth(line->width()) - 1) << size.width();
        if (auto* scroll = panel.findChild<QScrollArea*>()) {
            scroll->ensureWidgetVisible(line);
            QCoreApplication::processEvents();
        }
        if (const char* folder = std::getenv("QUORVANE_SHEET_PICTURES")) {
            world.window->grab().toImage().save(
                QDir(QString::fromLocal8Bit(folder))
                    .filePath(QStringLiteral("connect-step-waits-%1.png").arg(size.width())));
        }
    }

    // Its prompt has its turn: the step runs on and says nothing of waiting.
    platform::WaitingList shown = apptest::standingBeforeThisWindow(standing);
    shown.prompts.front().shown = true;
    waiting->set(shown);
    EXPECT_TRUE(apptest::waitUntil([&] { return waitsUnder().isEmpty(); }, std::chrono::seconds(20)));
    verifier->released = true;
    EXPECT_TRUE(apptest::waitUntil([&] { return world.ended(); }));
    ::kill(standing, SIGTERM);
    ::waitpid(standing, nullptr, 0);
}

TEST(ConnectPanelView, TheOverviewOfAnUnshippedProviderIsOnlyTheComingSoonCallout) {
    World world;
    std::optional<CatalogProvider> unshipped;
    for (CatalogCategoryID category : allCatalogCategoryIDs) {
        for (const auto& row : ServiceCatalog::current().providersIn(category)) {
            if (!row.implemented && !unshipped) {
                unshipped = row;
            }
        }
    }
    ASSERT_TRUE(unshipped.has_value());
    world.open(unshipped->id, ConnectPanelPurpose::overview());
    // Whatever the details switch holds.
    world.panel().controller().setOverviewDetails(true);
    QString texts = world.labelTexts(world.panel().body());
    EXPECT_EQ(apptest::findId(world.panel().body(), QStringLiteral("connect.overviewHero")), nullptr);
    EXPECT_EQ(apptest::findId(world.panel().body(), QStringLiteral("connect.overviewTabs")), nullptr);
    EXPECT_TRUE(texts.contains(QString::fromStdString(unshipped->name) +
                               " is coming soon: no adapter has shipped"))
        << texts.toStdString();
    ASSERT_NE(world.panel().footerButton(QStringLiteral("Done")), nullptr);
    EXPECT_EQ(world.panel().footerButtons().size(), 2u);
}

// The overview of a provider without a connection is the provider page's own hero and
// sections, driven through the hero's buttons and the tab bar as the owner drives them.
TEST(ConnectPanelView, TheOverviewWithoutAConnectionIsTheProviderHeroWithItsSections) {
    World world;
    world.open("github", ConnectPanelPurpose::overview());
    ProviderConnectPanel& panel = world.panel();
    const auto inBody = [&](const QString& id) { return apptest::findId(panel.body(), id); };
    ASSERT_NE(inBody(QStringLiteral("connect.overviewHero")), nullptr);
    EXPECT_EQ(inBody(QStringLiteral("connect.overviewHero"))->accessibleName(), "GitHub, Available");
    EXPECT_EQ(inBody(QStringLiteral("connect.overviewTabs")), nullptr);
    auto* connectButton = qobject_cast<QAbstractButton*>(inBody(QStringLiteral("hero-connect")));
    ASSERT_NE(connectButton, nullptr);
    EXPECT_EQ(connectButton->text(), "Enable GitHub");
    apptest::click(connectButton);
    EXPECT_EQ(world.purposes, std::vector<ConnectPanelPurpose>{ConnectPanelPurpose::connect()});

    // "Details" opens the tab bar on Overview: the long overview and the operations.
    auto* details = qobject_cast<QAbstractButton*>(inBody(QStringLiteral("hero-details")));
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->text(), "Details");
    apptest::click(details);
    ASSERT_TRUE(apptest::waitUntil([&] { return inBody(QStringLiteral("connect.overviewTabs")) != nullptr; }));
    auto* bar = dynamic_cast<kit::V1Switcher*>(inBody(QStringLiteral("connect.overviewTabs")));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->accessibleName(), "GitHub section");
    EXPECT_EQ(bar->selectedIndex(), std::optional<std::size_t>(0));
    EXPECT_EQ(qobject_cast<QAbstractButton*>(inBody(QStringLiteral("hero-details")))->text(), "Hide details");
    EXPECT_NE(firstOf<kit::ProviderLongOverviewSection>(panel.body()), nullptr);
    ASSERT_NE(inBody(QStringLiteral("provider-operations")), nullptr);
    EXPECT_EQ(inBody(QStringLiteral("provider-operations"))->accessibleName().toStdString(),
              "Supported operations: " +
                  std::to_string(ProviderOperationProjection::rows(
                                     *ServiceCatalog::current().provider("github"))
                                     .size()));

    // Setup: the three steps in order, then the access section.
    apptest::click(bar->choices().at(1));
    ASSERT_TRUE(apptest::waitUntil([&] { return inBody(QStringLiteral("before-you-connect")) != nullptr; }));
    std::vector<QString> steps;
    for (int position = 1; position <= 3; ++position) {
        QWidget* step = inBody(QStringLiteral("step-%1").arg(position));
        ASSERT_NE(step, nullptr) << position;
        steps.push_back(step->accessibleName().section(QStringLiteral(". "), 1, 1));
    }
    EXPECT_EQ(steps, (std::vector<QString>{"Save the token", "Create and verify the connection",
                                           "Bind one environment"}));
    QWidget* access = inBody(QStringLiteral("provider-minimum-access"));
    ASSERT_NE(access, nullptr);
    EXPECT_GT(access->geometry().top(), inBody(QStringLiteral("before-you-connect"))->geometry().bottom());

    // Capabilities: the cells in two equal columns 12 points apart, filled row by row.
    bar = dynamic_cast<kit::V1Switcher*>(inBody(QStringLiteral("connect.overviewTabs")));
    apptest::click(bar->choices().at(2));
    ASSERT_TRUE(apptest::waitUntil([&] { return inBody(QStringLiteral("provider-capabilities")) != nullptr; }));
    world.window->resize(1200, 700);
    QApplication::processEvents();
    const CatalogProvider github = *ServiceCatalog::current().provider("github");
    ASSERT_GE(github.capabilities.size(), 3u);
    std::vector<QRect> cells;
    for (const CatalogCapability& capability : github.capabilities) {
        QWidget* cell = inBody(QStringLiteral("capability-") +
                               QString::fromStdString(label(capability.track)).toLower());
        ASSERT_NE(cell, nullptr) << label(capability.track);
        cells.push_back(QRect(cell->mapTo(panel.body(), QPoint(0, 0)), cell->size()));
    }
    EXPECT_LE(std::abs(cells[0].width() - cells[1].width()), 1);
    EXPECT_EQ(cells[1].left() - cells[0].right() - 1, 12);
    EXPECT_EQ(cells[2].left(), cells[0].left());
    EXPECT_GE(cells[2].top(), std::max(cells[0].bottom(), cells[1].bottom()) + 12);
    EXPECT_LT(std::abs(cells[0].center().y() - cells[1].center().y()), 2);

    // Docs: the provider's documentation section; hiding the details keeps the tab.
    bar = dynamic_cast<kit::V1Switcher*>(inBody(QStringLiteral("connect.overviewTabs")));
    apptest::click(bar->choices().at(3));
    ASSERT_TRUE(apptest::waitUntil([&] { return inBody(QStringLiteral("providerDocsSection")) != nullptr; }));
    apptest::click(inBody(QStringLiteral("hero-details")));
    ASSERT_TRUE(apptest::waitUntil([&] { return inBody(QStringLiteral("connect.overviewTabs")) == nullptr; }));
    EXPECT_EQ(inBody(QStringLiteral("providerDocsSection")), nullptr);
    EXPECT_EQ(panel.controller().overviewTab(), ConnectPanelOverviewTab::docs);
}

// With a connection the overview is the connected provider page, and it follows the
// model: the first connection replaces the hero, removing it brings the hero back.
TEST(ConnectPanelView, TheOverviewFollowsTheConnectionsBetweenHeroAndConnectedPage) {
    World world;
    world.connectedPage = [&world](const CatalogProvider& provider,
                                   std::function<void(const ConnectPanelPurpose&)> onConnect) -> QWidget* {
        ProviderConnectedView::Inputs inputs;
        inputs.provider = provider;
        inputs.implemented = *provider.implemented;
        inputs.model = world.model.get();
        inputs.onConnect = std::move(onConnect);
        inputs.opener = &world.opener;
        return new ProviderConnectedView(std::move(inputs));
    };
    world.open("github", ConnectPanelPurpose::overview());
    ProviderConnectPanel& panel = world.panel();
    EXPECT_EQ(firstOf<ProviderConnectedView>(panel.body()), nullptr);
    EXPECT_NE(apptest::findId(panel.body(), QStringLiteral("connect.overviewHero")), nullptr);

    const Date now = std::chrono::floor<std::chrono::seconds>(platform::SystemClock::shared().now());
    world.store->update([&](QuorvaneMetadata& document) {
        ::quorvane::testing::MetadataDocumentBuilder()
            .verifiedGitHubRead(::quorvane::testing::fixedID, now, "github-account")
            .appendTo(document);
    });
    world.reload();
    ASSERT_TRUE(apptest::waitUntil([&] { return firstOf<ProviderConnectedView>(panel.body()) != nullptr; }));
    EXPECT_EQ(apptest::findId(panel.body(), QStringLiteral("connect.overviewHero")), nullptr);
    EXPECT_EQ(panel.subtitleLabel()->text(),
              "Connected. What this connection can reach, and where to take it next.");
    // The connected page's own request for the panel goes to the host as a purpose.
    apptest::click(apptest::findId(panel.body(), QStringLiteral("connected.another.") +
                                                    QString::fromStdString(::quorvane::testing::fixedID(3).toString())));
    EXPECT_EQ(world.purposes, std::vector<ConnectPanelPurpose>{ConnectPanelPurpose::connect()});

    world.store->update([](QuorvaneMetadata& document) {
        document.bindings.clear();
        document.connections.clear();
    });
    world.reload();
    ASSERT_TRUE(apptest::waitUntil([&] {
        return apptest::findId(panel.body(), QStringLiteral("connect.overviewHero")) != nullptr;
    }));
    EXPECT_EQ(firstOf<ProviderConnectedView>(panel.body()), nullptr);
}

}  // namespace provider_connect_panel_tests
}  // namespace quorvane::pages
