/*
 * Opens the settings window offscreen over a real metadata store in a temporary directory and
 * works it as a person would, by finding controls through their accessible names and clicking or
 * typing. One fixture stands in for the main window: it holds the selected section, hears the
 * window's requests to change it, and supplies the account, token and clipboard dependencies. A
 * test first sets the fixture's route, section or bundle, then opens the window, because those are
 * read while it is being built. Reads and writes finish later on background work, so many checks
 * wait for a condition instead of testing it once.
 */
#include "QuorvaneWindow/pages/settings/SettingsModal.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QMimeData>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneDialogs/clipboard/SessionPasteboard.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/pages/settings/APITokensSectionView.hpp"
#include "QuorvaneWindow/pages/settings/ClientEnrollmentSettingsView.hpp"
#include "QuorvaneWindow/pages/settings/IssuedSnippetSheet.hpp"
#include "QuorvaneWindow/pages/settings/SecretTextView.hpp"
#include "QuorvaneCore/disclosure/ConcealedPasteboard.hpp"
#include "QuorvaneWindow/pages/settings/SettingsAccountSections.hpp"
#include "QuorvaneWindow/pages/settings/SettingsWorkspaceSections.hpp"
#include "QuorvaneWindow/workspace/AccountAPITokens.hpp"
#include "QuorvaneWindow/workspace/AccountSettingsModel.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace settings_modal_tests {

using approvaltest::offscreenApplication;

// Names a development build and no account origin. It serves two purposes: the account and token
// models are made with it, and one test gives it to the pages as the build without an account
// service.
const platform::BundleSettings development =
    platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}});
// The same build naming an account service: its account sections are the account's.
const platform::BundleSettings withAccountService = platform::BundleSettings::fromJSON(
    {{"QuorvaneBuildChannel", "development-signed"},
     {"QuorvaneAccountServiceOrigin", "https://accounts.example"}});

// Pads n to twelve digits, so uuid(7) ends in 000000000007. The same n gives the same identifier,
// which lets a test seed a record and later look up its row. The text is 36 characters plus the
// terminator and fits the buffer.
UUID uuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *UUID::parse(text);
}

// A settings window over a model loaded from `document`, with what it asked the main
// window recorded.
struct SettingsFixture {
    ::quorvane::testing::TemporaryDirectory directory;
    // Declared before the model and the window, which are given its address, so it is destroyed
    // after them.
    desktop::Background background{2};
    std::shared_ptr<MetadataStore> store;
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<desktop::Defaults> defaults;
    SettingsSection section = SettingsSection::mcp;
    // Holds the moves the window asked for through setSection. A move made by the test through
    // choose is not recorded here.
    std::vector<SettingsSection> moves;
    int dismissals = 0;
    int accountsMade = 0;
    AccountFixtureRoute route = AccountFixtureRoute::signedOut;
    // The one listener the window registered through watchSection. It is empty until then, which
    // is why callers check it first, and a window opened later replaces it.
    std::function<void()> notify;
    // The clipboard expiries the enrolment model scheduled, run by the test.
    std::vector<std::function<void()>> expiries;
    SettingsRemoteDevicesSlot remoteDevices;
    // The route pointer is borrowed, so the object a test points it at must live as long as the
    // window that uses it.
    const DevelopmentRoutes* routes = nullptr;
    // What the pages are told of the build; the account pages stand as they do with a
    // service unless a test gives a build that names none.
    platform::BundleSettings bundle = withAccountService;
    // Declared last and therefore destroyed first, while the model, defaults, store and background
    // it was built over still exist.
    std::unique_ptr<SettingsModal> window;

    explicit SettingsFixture(const std::function<void(QuorvaneMetadata&)>& document = {}) {
        // A sign-out removes this Mac's account items from the keychain: the process's own
        // keychain is a temporary one, never the owner's.
        static const ::quorvane::testing::TemporaryDirectory keychain;
        ::setenv("QUORVANE_KEYCHAIN_DIRECTORY", (keychain / "keychain").c_str(), 0);
        // The 0 given to setenv means a value already in the environment is kept, so the first
        // fixture of the process decides the directory and later ones leave it alone.
        offscreenApplication();
        store = std::make_shared<MetadataStore>(directory / "metadata");
        // The document is written to the store before the model is made, so the model's first
        // refresh already reads the seeded records. Without a document function the metadata is
        // left as it was.
        store->update([&](QuorvaneMetadata& metadata) {
            if (document) {
                document(metadata);
            }
        });
        WorkspaceServices services;
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        bool loaded = false;
        // The callback writes to a local variable by reference, so the wait below must see it run
        // before the constructor returns. Tests can then rely on a loaded model.
        model->refresh([&] { loaded = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return loaded; }));
        defaults = std::make_unique<desktop::Defaults>(directory / "defaults");
    }

    // Values such as bundle, remoteDevices and routes are copied when this runs, so setting them
    // after the window is open has no effect on it. The closures hold this, and read section,
    // route and the paths when they are called. The fixture must therefore outlive whatever is
    // built from the result.
    SettingsModalInputs inputs(QSize shell = {1200, 800}) {
        SettingsModalInputs made;
        made.page.model = model.get();
        made.page.defaults = defaults.get();
        made.page.bundle = bundle;
        // The blank in "My Tools" is there on purpose: it makes the command line and the snippet
        // show whether the path is quoted.
        made.page.executablePath = [] { return std::optional<std::string>("/opt/My Tools/quorvane"); };
        made.page.metadataDirectory = [this] { return (directory / "metadata").string(); };
        made.page.usesOverriddenDirectory = [] { return true; };
        made.page.clientStore = [this] { return store; };
        made.page.clients.background = &background;
        made.page.clients.executablePath = [] { return std::string("/opt/My Tools/quorvane"); };
        // The delay is dropped and the job kept, so a test ends a clipboard lease by calling the
        // job itself and does not have to wait for it.
        made.page.clients.schedule = [this](std::chrono::nanoseconds, std::function<void()> job) {
            expiries.push_back(std::move(job));
        };
        made.page.remoteDevices = remoteDevices;
        made.page.routes = routes;
        // The session's own (offscreen) clipboard, as the window installs it.
        made.page.clients.pasteboard = std::make_shared<SystemConcealedPasteboard>(
            std::make_shared<SessionPasteboard>(offscreenApplication()));
        made.shellSize = [shell] { return WindowSize{double(shell.width()), double(shell.height())}; };
        made.dismiss = [this] { ++dismissals; };
        made.section = [this] { return section; };
        made.setSection = [this](SettingsSection next) {
            // The new section is stored before notify runs, because the listener has no argument
            // to tell it what was chosen and has to ask the section callback.
            moves.push_back(next);
            section = next;
            if (notify) {
                notify();
            }
        };
        // The context object is ignored and a single listener is kept, which is enough while one
        // window is open at a time.
        made.watchSection = [this](QObject*, std::function<void()> call) { notify = call; };
        // Counts the calls so a test can tell a fresh account model from a reused one. The route
        // is read here, at the time of the call, and selects which fixture data the model answers
        // with.
        made.makeAccount = [this] {
            ++accountsMade;
            AccountSettingsEnvironment environment;
            environment.background = &background;
            return AccountSettingsModel::make(route, environment, development);
        };
        made.makeTokens = [this] {
            AccountTokensEnvironment environment;
            environment.background = &background;
            environment.ticking = false;
            return APITokensModel::make(route, environment, development);
        };
        return made;
    }

    // May be called again on the same fixture: the new window is fully built before the assignment
    // destroys the old one. The condition that never holds turns waitUntil into a plain 20 ms
    // pause, which gives the first layout time to happen.
    SettingsModal& open(QSize shell = {1200, 800}) {
        window = std::make_unique<SettingsModal>(inputs(shell));
        window->resize(SettingsModal::sheetSize(shell));
        window->show();
        apptest::waitUntil([] { return false; }, std::chrono::milliseconds(20));
        return *window;
    }

    // Stands for a selection made outside the settings window. Before open there is no listener,
    // and the call then just sets the section the window will start on.
    void choose(SettingsSection next) {
        section = next;
        if (notify) {
            notify();
        }
    }

    // Searches below the window, so it needs open to have been called. It gives null when nothing
    // has that name, and several tests use this to wait for a row to appear or go.
    QWidget* id(const QString& name) const { return apptest::findId(window.get(), name); }
    // Gives an empty string both for a label that is missing and for a widget that is not a label,
    // so a check against expected words fails in either case.
    QString text(const QString& name) const {
        auto* label = qobject_cast<QLabel*>(id(name));
        return label ? label->text() : QString();
    }
    // Compares the whole text and skips hidden labels, so a message left on a page that is not
    // showing does not count.
    bool hasLabel(const QString& text) const {
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == text) {
                return true;
            }
        }
        return false;
    }
    // The shown text of a fact row of the page on show.
    QString fact(const std::string& factID) const {
        // The "(no row)" text sets a missing row apart from a row whose value is empty. Tests wait
        // for it to go away before they read a value that arrives late.
        auto* row = dynamic_cast<kit::SettingsFactRow*>(id(QString::fromStdString("fact-" + factID)));
        return row ? row->valueText()->text() : QStringLiteral("(no row)");
    }
};

// --- The window ----------------------------------------------------------------------------

TEST(SettingsModal, ItIsSizedFromTheMainWindowAndLaysOutByItsWidth) {
    // The sheet is 32 smaller than the main window in both directions: 1200 by 800 gives 1168 by
    // 768. For 500 by 400 that would be 468 by 368, so the lower limit of 560 by 420 applies
    // instead.
    EXPECT_EQ(SettingsModal::sheetSize({1200, 800}), QSize(1168, 768));
    EXPECT_EQ(SettingsModal::sheetSize({900, 600}), QSize(868, 568));
    EXPECT_EQ(SettingsModal::sheetSize({500, 400}), QSize(560, 420));
    SettingsFixture wide;
    SettingsModal& shown = wide.open({1200, 800});
    // The layout has a wide and a narrow form. A sheet 1168 wide gets the 330 sidebar and the
    // inset of 48, and one 868 wide gets 260 and 24.
    EXPECT_EQ(shown.sidebar()->width(), 330);
    EXPECT_EQ(shown.contentInset(), 48);
    SettingsFixture narrow;
    SettingsModal& small = narrow.open({900, 600});
    EXPECT_EQ(small.sidebar()->width(), 260);
    EXPECT_EQ(small.contentInset(), 24);
}

TEST(SettingsModal, RowsSwitchThePageThroughTheMainWindowsSelection) {
    SettingsFixture fixture;
    SettingsModal& shown = fixture.open();
    EXPECT_EQ(shown.headingTitle()->text(), QStringLiteral("MCP setup"));
    EXPECT_EQ(fixture.text("settings-heading-group"), QStringLiteral("WORKSPACE"));
    QWidget* row = apptest::find(&shown, QAccessible::Button,
                                 QStringLiteral("Vaults & Keychain. Where this computer keeps your "
                                                "vaults, and who holds the encrypted local "
                                                "keychain."));
    ASSERT_NE(row, nullptr);
    apptest::click(row);
    // One click gives exactly one request to the main window, and the page follows because the
    // fixture answers that request by notifying the window.
    EXPECT_EQ(fixture.moves, (std::vector<SettingsSection>{SettingsSection::vaults}));
    EXPECT_EQ(shown.section(), SettingsSection::vaults);
    EXPECT_TRUE(shown.sidebarRow(SettingsSection::vaults)->isSelected());
    EXPECT_FALSE(shown.sidebarRow(SettingsSection::mcp)->isSelected());
    // The pointer is kept to show that the very same page widget stays. A rebuilt page would look
    // alike but would lose whatever had been typed or scrolled in it.
    QWidget* page = shown.page();
    // Choosing the selected row again keeps the page.
    apptest::click(shown.sidebarRow(SettingsSection::vaults));
    EXPECT_EQ(shown.page(), page);
    // A section chosen elsewhere (a deep link while open) switches the page.
    fixture.choose(SettingsSection::tokens);
    EXPECT_EQ(shown.section(), SettingsSection::tokens);
    EXPECT_EQ(shown.headingTitle()->text(), QStringLiteral("API tokens"));
    EXPECT_EQ(fixture.text("settings-heading-group"), QStringLiteral("ACCOUNT"));
    apptest::click(shown.closeButton());
    EXPECT_EQ(fixture.dismissals, 1);
    EXPECT_EQ(shown.closeButton()->accessibleName(), QStringLiteral("Close Settings"));
}

TEST(SettingsModal, EachOpeningMakesFreshModelsAndReadsTheLinkOnce) {
    SettingsFixture fixture;
    fixture.open();
    EXPECT_TRUE(fixture.window->account().loaded());
    // Moving between account sections must reuse the model made at opening, so the count stays at
    // 1. The second open builds a new window and takes it to 2.
    fixture.choose(SettingsSection::security);
    fixture.choose(SettingsSection::profile);
    EXPECT_EQ(fixture.accountsMade, 1);
    fixture.open();
    EXPECT_EQ(fixture.accountsMade, 2);
    EXPECT_TRUE(fixture.window->account().loaded());
}

// --- Workspace pages -----------------------------------------------------------------------

TEST(SettingsWorkspacePages, MCPSetupQuotesThePathAndOpensEnrolledClients) {
    SettingsFixture fixture([](QuorvaneMetadata& document) {
        EnrolledClient client;
        client.id = uuid(1);
        client.displayName = "Laptop";
        client.status = EnrolledClientStatus::active;
        document.enrolledClients = {client};
    });
    SettingsModal& shown = fixture.open();
    auto* command = dynamic_cast<kit::SettingsCodeBlock*>(fixture.id("mcp-command"));
    ASSERT_NE(command, nullptr);
    // The path holds a blank, so the command has to wrap it in single quotes for a shell to read
    // it as one word. The --mcp argument stays outside them.
    EXPECT_EQ(command->textLabel()->text(), QStringLiteral("'/opt/My Tools/quorvane' --mcp"));
    EXPECT_EQ(fixture.fact("enrolled-count"), QStringLiteral("1 client enrolled on this computer."));
    QWidget* open = apptest::find(&shown, QAccessible::Button,
                                  QStringLiteral("Open Enrolled clients, Name this host on every "
                                                 "approval"));
    ASSERT_NE(open, nullptr);
    apptest::click(open);
    EXPECT_EQ(shown.section(), SettingsSection::clients);
}

TEST(SettingsWorkspacePages, RuntimeDeliveryRevokesAnOrphanedAuthorization) {
    SettingsFixture fixture([](QuorvaneMetadata& document) {
        // The project, environment and vault item identifiers match nothing else in the document.
        // The page therefore has no names to show and has to word each of the three parts as
        // removed.
        RuntimeInjectionAuthorization orphan;
        orphan.id = uuid(7);
        orphan.projectID = uuid(70);
        orphan.environmentID = uuid(71);
        orphan.vaultItemID = uuid(72);
        orphan.variableName = "STALE_KEY";
        document.runtimeInjectionAuthorizations = {orphan};
    });
    fixture.section = SettingsSection::runtimeDelivery;
    SettingsModal& shown = fixture.open();
    EXPECT_EQ(fixture.fact(uuid(7).toString()),
              QStringLiteral("a project that has since been removed \u00B7 an environment that "
                             "has since been removed \u00B7 a vault item that has since been "
                             "removed"));
    QWidget* revoke = apptest::find(&shown, QAccessible::Button, QStringLiteral("Revoke, STALE_KEY"));
    ASSERT_NE(revoke, nullptr);
    apptest::click(revoke);
    // The revoke passes through two stages that finish at different times. The wait on the model's
    // state comes first, and the one after it gives the page time to drop the row and show its
    // empty message.
    ASSERT_TRUE(apptest::waitUntil(
        [&] { return fixture.model->state().runtimeInjectionAuthorizations.empty(); }));
    EXPECT_TRUE(apptest::waitUntil(
        [&] { return fixture.id(QString::fromStdString("fact-" + uuid(7).toString())) == nullptr; }));
    EXPECT_TRUE(fixture.hasLabel(QStringLiteral("No variable is authorized for runtime delivery.")));
}

TEST(SettingsWorkspacePages, VaultsCountWhatEachHolds) {
    SettingsFixture fixture([](QuorvaneMetadata& document) {
        VaultItem item;
        item.id = uuid(5);
        item.label = "Key";
        // The item is put in the vault that is already active, so the seeded document needs no
        // vault of its own. The row for that vault should then read one item and no folders.
        item.vaultID = document.activeVaultID;
        item.keychainAccount = "item.5";
        document.vaultItems = {item};
    });
    fixture.section = SettingsSection::vaults;
    fixture.open();
    // Stops the test if there are no vaults, since front() on an empty list is undefined.
    ASSERT_FALSE(fixture.model->state().vaults.empty());
    const Vault& vault = fixture.model->state().vaults.front();
    EXPECT_EQ(fixture.fact(vault.id.toString()), QStringLiteral("1 item \u00B7 0 folders"));
    EXPECT_EQ(fixture.fact("presence-unknown"),
              QStringLiteral("Every reading so far has been conclusive"));
    EXPECT_EQ(fixture.fact("metadata"), QString::fromStdString((fixture.directory / "metadata").string()));
}

TEST(SettingsWorkspacePages, AppearanceStoresTheChosenPresentation) {
    SettingsFixture fixture;
    // Stored before the window opens, this value matches neither choice on the page, which is why
    // both labels are expected in the muted colour at first. The click then writes "b", the value
    // the second choice stores.
    fixture.defaults->set("quorvane.presentation", "stacked");
    fixture.section = SettingsSection::appearance;
    fixture.open({1280, 800});
    // A missing label gives an invalid colour, which equals neither theme colour, so the
    // comparisons fail instead of passing by accident.
    const auto colour = [&](const char* name) {
        auto* label = qobject_cast<QLabel*>(fixture.id(QString::fromLatin1(name)));
        return label ? label->palette().color(QPalette::WindowText) : QColor();
    };
    EXPECT_EQ(colour("appearance-label-a"), kit::V1::textMuted);
    EXPECT_EQ(colour("appearance-label-b"), kit::V1::textMuted);
    // The row reports the size of the main window passed to open and not that of the smaller
    // settings sheet.
    EXPECT_EQ(fixture.fact("window"), QStringLiteral("1280 \u00D7 800 pixels"));
    QWidget* stacked = apptest::find(fixture.window.get(), QAccessible::Button,
                                     QStringLiteral("Stacked pages"));
    ASSERT_NE(stacked, nullptr);
    apptest::click(stacked);
    EXPECT_EQ(fixture.defaults->string("quorvane.presentation", ""), "b");
    EXPECT_TRUE(apptest::waitUntil([&] { return colour("appearance-label-b") == kit::V1::text; }));
    EXPECT_EQ(colour("appearance-label-a"), kit::V1::textMuted);
}

// --- Enrolled clients ----------------------------------------------------------------------

TEST(SettingsClientsPage, EnrollTakesTheNameAsTypedAndKeepsTheHost) {
    SettingsFixture fixture([](QuorvaneMetadata& document) {
        EnrolledClient gone;
        gone.id = uuid(9);
        gone.displayName = "Old agent";
        gone.status = EnrolledClientStatus::revoked;
        gone.revokedAt = Date{} + std::chrono::hours(24 * 365 * 56);
        document.enrolledClients = {gone};
    });
    fixture.section = SettingsSection::clients;
    SettingsModal& shown = fixture.open();
    auto* view = shown.page()->findChild<ClientEnrollmentSettingsView*>();
    ASSERT_NE(view, nullptr);
    // The card's title heads the page, once.
    const auto headings = apptest::accessibilityDump(shown.page());
    // Two headings would mean that the page and its card both print the title, and none that the
    // card lost it. The accessibility dump shows what a screen reader would meet, so the count is
    // taken there.
    EXPECT_EQ(std::count_if(headings.begin(), headings.end(),
                            [](const std::string& line) {
                                return line.find("Heading \"Enrolled MCP clients\"") !=
                                       std::string::npos;
                            }),
              1)
        << ::testing::PrintToString(headings);
    // A revoked client is folded under the button that counts it, and shows when unfolded.
    const QString oldID = QStringLiteral("client-") + QString::fromStdString(uuid(9).toString());
    QWidget* unfold = nullptr;
    ASSERT_TRUE(apptest::waitUntil([&] {
        unfold = apptest::find(shown.page(), QAccessible::Button,
                               QStringLiteral("Show 1 revoked client"));
        return unfold != nullptr;
    }));
    // While folded, the revoked client's row does not exist at all, so it is absent from lookups
    // and not just hidden.
    EXPECT_EQ(fixture.id(oldID), nullptr);
    apptest::click(unfold);
    ASSERT_TRUE(apptest::waitUntil([&] { return fixture.id(oldID) != nullptr; }));
    QWidget* old = fixture.id(oldID);
    EXPECT_NE(apptest::find(old, QAccessible::StaticText, QStringLiteral("Revoked")), nullptr);
    // A client that is already revoked shows its status and offers no button to revoke it again.
    EXPECT_EQ(apptest::find(old, QAccessible::Button, QStringLiteral("Revoke Old agent")), nullptr);
    EXPECT_NE(apptest::find(shown.page(), QAccessible::Button,
                            QStringLiteral("Hide the revoked client")),
              nullptr);

    EXPECT_FALSE(view->enrollButton()->isEnabled());
    // A name made of blanks and tabs alone must not enable the button. A name with blanks around
    // real characters, as typed further down, must.
    view->nameField()->setText(QStringLiteral("  \t "));
    EXPECT_FALSE(view->enrollButton()->isEnabled());
    view->nameField()->clear();
    view->hostPicker()->setCurrentIndex(1);  // Codex
    apptest::type(view->nameField(), QStringLiteral(" api "));
    EXPECT_TRUE(view->enrollButton()->isEnabled());
    apptest::click(view->enrollButton());
    // After enrolling, the name is cleared for the next client but the chosen host stays, so
    // several agents on one host can be enrolled in a row.
    EXPECT_EQ(view->nameField()->text(), QString());
    EXPECT_EQ(view->hostPicker()->currentText(), QStringLiteral("Codex"));
    // The issued snippet comes up over the settings window, naming the quoted path.
    ASSERT_TRUE(apptest::waitUntil([&] { return view->issuedSheet() != nullptr; }));
    // The snippet is presented by the settings window's own sheet host, not by a separate
    // top-level window.
    EXPECT_EQ(shown.sheets().currentSheet(), view->issuedSheet());
    ASSERT_TRUE(view->model().issued().has_value());
    EXPECT_EQ(view->model().issued()->client.hostLabel, "Codex");
    EXPECT_NE(std::string(view->model().issued()->snippet.body.view()).find("/opt/My Tools/quorvane"),
              std::string::npos);
    apptest::click(apptest::find(view->issuedSheet(), QAccessible::Button, QStringLiteral("Done")));
    // Done both closes the sheet and makes the model forget the issued client, so the snippet is
    // not held once it has been dismissed.
    EXPECT_FALSE(view->model().issued().has_value());
    EXPECT_FALSE(shown.sheets().isPresenting());
}

// Revoking cannot be undone, so it asks first and says what it does: "Keep it" keeps the
// client, the confirmation's own button revokes it.
TEST(SettingsClientsPage, RevokingAsksFirstAndSaysWhatItDoes) {
    SettingsFixture fixture([](QuorvaneMetadata& document) {
        (void)ClientEnrollment::enroll("Laptop agent", std::nullopt, std::nullopt, Date{},
                                       EnrolledClientKind::legacyBearer, document);
    });
    fixture.section = SettingsSection::clients;
    SettingsModal& shown = fixture.open();
    // Looks the button up afresh on each call, since the page may have rebuilt its rows since the
    // last one. On a timeout it records a failure and returns null.
    const auto revoke = [&] {
        QWidget* button = nullptr;
        EXPECT_TRUE(apptest::waitUntil([&] {
            button = apptest::find(shown.page(), QAccessible::Button,
                                   QStringLiteral("Revoke Laptop agent"));
            return button != nullptr;
        }));
        return button;
    };
    // Reads the store and not the page or the model, so it proves that a revocation was saved. The
    // document seeds one client, which is the one front() refers to.
    const auto active = [&] { return fixture.store->load().enrolledClients.front().isActive(); };
    apptest::click(revoke());
    ASSERT_TRUE(shown.sheets().isPresenting());
    QWidget* dialog = shown.sheets().currentSheet();
    auto* message = qobject_cast<QLabel*>(
        apptest::findId(dialog, QStringLiteral("revoke-client-confirmation.message")));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().startsWith(
        QStringLiteral("Laptop agent stops being named on approvals at once")));
    EXPECT_TRUE(message->text().contains(QStringLiteral("cannot be undone")));
    apptest::click(apptest::find(dialog, QAccessible::Button, QStringLiteral("Keep it")));
    EXPECT_FALSE(shown.sheets().isPresenting());
    EXPECT_TRUE(active());

    apptest::click(revoke());
    // The sheet is fetched again because the first dialog was closed by "Keep it" and the old
    // pointer no longer stands for what is on show.
    dialog = shown.sheets().currentSheet();
    ASSERT_NE(dialog, nullptr);
    apptest::click(apptest::find(dialog, QAccessible::Button, QStringLiteral("Revoke Laptop agent")));
    EXPECT_FALSE(shown.sheets().isPresenting());
    EXPECT_TRUE(apptest::waitUntil([&] { return !active(); }));
    EXPECT_TRUE(apptest::waitUntil([&] {
        return apptest::find(shown.page(), QAccessible::Button,
                             QStringLiteral("Show 1 revoked client")) != nullptr;
    }));
}

// --- Account pages -------------------------------------------------------------------------

TEST(SettingsAccountPages, SecurityShowsTheLinkedSessionAndBothConfirmationsSignOut) {
    SettingsFixture fixture([](QuorvaneMetadata& document) {
        Grant grant;
        grant.id = uuid(3);
        document.grants = {grant};
    });
    // Chosen before open, because the account model is made while the window is built and takes
    // its fixture data from the route at that moment.
    fixture.route = AccountFixtureRoute::mfaEnabled;
    fixture.section = SettingsSection::security;
    SettingsModal& shown = fixture.open();
    // The session is read in the background, so the fingerprint row is missing at first. The
    // two-factor row gets a wait of its own further down.
    ASSERT_TRUE(apptest::waitUntil([&] { return fixture.fact("fingerprint") != "(no row)"; }));
    EXPECT_EQ(fixture.fact("fingerprint"), QStringLiteral("a1b2c3d4e5f60718"));
    EXPECT_EQ(fixture.fact("password"), QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"));
    EXPECT_EQ(fixture.fact("grants"), QStringLiteral("1 grant recorded"));
    ASSERT_TRUE(apptest::waitUntil([&] { return fixture.fact("mfa-state") != "(no row)"; }));

    QWidget* relink = apptest::find(&shown, QAccessible::Button,
                                    QStringLiteral("Re-link, Re-link this computer"));
    ASSERT_NE(relink, nullptr);
    apptest::click(relink);
    ASSERT_TRUE(shown.sheets().isPresenting());
    QWidget* cancel = apptest::find(shown.sheets().currentSheet(), QAccessible::Button,
                                    QStringLiteral("Cancel"));
    ASSERT_NE(cancel, nullptr);
    apptest::click(cancel);
    EXPECT_FALSE(shown.sheets().isPresenting());
    // Cancelling has to leave the account alone. If the click had started a sign-out, the model
    // would be working at this point.
    EXPECT_FALSE(shown.account().isWorking());

    QWidget* signOut = apptest::find(&shown, QAccessible::Button,
                                     QStringLiteral("Sign out, This computer's device session"));
    ASSERT_NE(signOut, nullptr);
    apptest::click(signOut);
    ASSERT_TRUE(shown.sheets().isPresenting());
    QWidget* confirm = apptest::find(shown.sheets().currentSheet(), QAccessible::Button,
                                     QStringLiteral("Sign out of this computer"));
    ASSERT_NE(confirm, nullptr);
    apptest::click(confirm);
    EXPECT_FALSE(shown.sheets().isPresenting());
    // Confirming closes the dialog and starts the sign-out within the click itself, so the working
    // flag is already up here. The wait that follows covers the background part.
    EXPECT_TRUE(shown.account().isWorking());
    EXPECT_TRUE(apptest::waitUntil([&] { return !shown.account().isWorking(); }));
}

// Uses the fixture's default route, signed out, and walks through several sections in one window,
// so the same account state is checked wherever it is worded.
TEST(SettingsAccountPages, ASignedOutMacReadsAsSignedOutEverywhere) {
    SettingsFixture fixture;
    fixture.section = SettingsSection::security;
    SettingsModal& shown = fixture.open();
    ASSERT_TRUE(apptest::waitUntil([&] { return fixture.fact("password") != "(no row)"; }));
    EXPECT_EQ(fixture.fact("password"), QStringLiteral("This computer is not linked to an account."));
    // With no session there is nothing to link again, so the re-link control must be absent
    // altogether.
    EXPECT_EQ(fixture.id(QStringLiteral("security-relink")), nullptr);
    EXPECT_TRUE(fixture.hasLabel(QStringLiteral("This computer is signed out")));
    fixture.choose(SettingsSection::devices);
    EXPECT_EQ(fixture.fact("this-mac"),
              QStringLiteral("Not linked to a Quorvane account. Link it under Security."));
    // The remote approvals' cards plug in here.
    auto* devices = dynamic_cast<SettingsDevicesSection*>(shown.page());
    ASSERT_NE(devices, nullptr);
    // The slot exists even though this fixture supplies no remote devices part, so the page has to
    // create it without relying on one.
    ASSERT_NE(devices->remoteSlot(), nullptr);
    EXPECT_EQ(devices->remoteSlot()->objectName(), QStringLiteral("devices-remote-slot"));
    // Where this computer keeps its records, and the kind of build, in an owner's words.
    fixture.choose(SettingsSection::advanced);
    EXPECT_EQ(fixture.fact("schema"), QString::fromStdString((fixture.directory / "metadata").string()));
    fixture.choose(SettingsSection::support);
    EXPECT_EQ(fixture.fact("channel"), QStringLiteral("Development build"));
}

// A build that names no account service has nothing to sign in to, link or read: each
// account section says so once, offers no sign-in, sign-out, link or web page, and keeps
// what this computer holds itself.
TEST(SettingsAccountPages, WithNoAccountServiceEachAccountSectionSaysSoOnce) {
    SettingsFixture fixture;
    // Changes what the pages are told of the build. It has to be set before open, because the
    // inputs copy the bundle.
    fixture.bundle = development;
    fixture.section = SettingsSection::security;
    fixture.open();
    const QString heading = QStringLiteral("This computer has no Quorvane account service");
    for (const SettingsSection section :
         {SettingsSection::security, SettingsSection::tokens, SettingsSection::devices,
          SettingsSection::connections, SettingsSection::advanced, SettingsSection::profile,
          SettingsSection::perks}) {
        SCOPED_TRACE(section.rawValue());
        // The sections are visited in one window, so a sentence left behind by the previous page
        // would raise the count above one.
        fixture.choose(section);
        QCoreApplication::processEvents();
        int said = 0;
        for (QLabel* label : fixture.window->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text().contains(heading)) {
                ++said;
                EXPECT_EQ(label->text(),
                          QString::fromStdString(NoAccountServiceContent::sentence(section)));
            }
        }
        EXPECT_EQ(said, 1);
        for (QAbstractButton* button : fixture.window->findChildren<QAbstractButton*>()) {
            // Buttons outside the page are skipped, because the sidebar rows and the close button
            // belong to the window and are there whatever the build names.
            if (!button->isVisible() || !fixture.window->page()->isAncestorOf(button)) {
                continue;
            }
            // The match is on part of the text and is case-sensitive, so "Link" would not catch
            // "Re-link", which is listed for itself. "Sign in" also catches longer labels that
            // contain it.
            for (const char* offer : {"Sign in", "Sign out", "Link", "Re-link", "on the web"}) {
                EXPECT_FALSE(button->text().contains(QString::fromLatin1(offer)))
                    << button->text().toStdString();
            }
        }
        EXPECT_FALSE(fixture.hasLabel(QStringLiteral("This computer is signed out")));
    }
    // What this computer holds stays where it was.
    fixture.choose(SettingsSection::security);
    // The custody card describes what is kept on this computer, so it must remain although the
    // account cards around it have gone.
    EXPECT_NE(fixture.id(QStringLiteral("security-custody")), nullptr);
    fixture.choose(SettingsSection::advanced);
    EXPECT_EQ(fixture.fact("schema"), QString::fromStdString((fixture.directory / "metadata").string()));
    // The workspace's own sections are untouched.
    fixture.choose(SettingsSection::support);
    EXPECT_EQ(fixture.fact("channel"), QStringLiteral("Development build"));
}

TEST(SettingsAccountPages, DevicesMarkThisMacAmongTheLinkedMacs) {
    SettingsFixture fixture;
    fixture.route = AccountFixtureRoute::mfaEnabled;
    fixture.section = SettingsSection::devices;
    fixture.open();
    // The rows come from a background read of the account, so the test waits for the first device
    // to appear before it looks at either of them.
    ASSERT_TRUE(apptest::waitUntil([&] { return fixture.fact("dev_studio") != "(no row)"; }));
    auto* studio = dynamic_cast<kit::SettingsFactRow*>(fixture.id(QStringLiteral("fact-dev_studio")));
    ASSERT_NE(studio, nullptr);
    ASSERT_NE(studio->detailText(), nullptr);
    EXPECT_EQ(studio->detailText()->text(), QStringLiteral("This computer."));
    auto* travel = dynamic_cast<kit::SettingsFactRow*>(fixture.id(QStringLiteral("fact-dev_travel")));
    ASSERT_NE(travel, nullptr);
    // A device other than this one has no detail label at all, so the pointer is null and there is
    // no empty line in its row.
    EXPECT_EQ(travel->detailText(), nullptr);
    EXPECT_EQ(fixture.fact("this-mac"), QStringLiteral("Linked \u00B7 key a1b2c3d4e5f60718"));
}

// --- API tokens ----------------------------------------------------------------------------

TEST(SettingsTokensPage, AnEndedSessionLeadsToSecurity) {
    SettingsFixture fixture;
    fixture.route = AccountFixtureRoute::tokensSessionEnded;
    fixture.section = SettingsSection::tokens;
    SettingsModal& shown = fixture.open();
    QWidget* open = nullptr;
    ASSERT_TRUE(apptest::waitUntil([&] {
        open = apptest::find(&shown, QAccessible::Button,
                             QStringLiteral("Open Security, This computer was signed out"));
        return open != nullptr;
    }));
    // The button goes through the window's section callback, like a sidebar row, so the fixture's
    // selection moves along with the page.
    apptest::click(open);
    EXPECT_EQ(shown.section(), SettingsSection::security);
}

TEST(SettingsTokensPage, TheConfirmedTokenIsRevokedWhateverClosesTheDialog) {
    SettingsFixture fixture;
    fixture.route = AccountFixtureRoute::tokensLineage;
    fixture.section = SettingsSection::tokens;
    SettingsModal& shown = fixture.open();
    APITokensModel& tokens = shown.tokens();
    ASSERT_TRUE(apptest::waitUntil([&] { return tokens.listing().value() != nullptr; }));
    // A copy is taken because the model replaces its listing after the revocation. The iterator
    // found below points into this copy and so stays valid to the end of the test, where its name,
    // prefix and identifier are still needed.
    const AccountTokenListing listing = *tokens.listing().value();
    // Picks a token that is active and does not predate two-factor sign-in, so the row found for
    // it offers the plain revoke being tested. Choosing by status keeps the test free of fixed
    // token names.
    const auto active = std::find_if(listing.tokens.begin(), listing.tokens.end(), [](const auto& t) {
        return t.status == APITokenStatus::active && !t.predatesMfa;
    });
    ASSERT_NE(active, listing.tokens.end());
    QWidget* revoke = nullptr;
    ASSERT_TRUE(apptest::waitUntil([&] {
        revoke = apptest::find(&shown, QAccessible::Button,
                               QStringLiteral("Revoke, ") + QString::fromStdString(active->name));
        return revoke != nullptr;
    }));
    apptest::click(revoke);
    ASSERT_TRUE(tokens.pendingRevoke().has_value());
    ASSERT_TRUE(apptest::waitUntil([&] { return shown.sheets().isPresenting(); }));
    QWidget* dialog = shown.sheets().currentSheet();
    ASSERT_NE(dialog, nullptr);
    auto* message = qobject_cast<QLabel*>(
        apptest::findId(dialog, QStringLiteral("revoke-token-confirmation.message")));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QString::fromStdString(active->prefix) +
                                   QStringLiteral(" stops working on its next request. Anything "
                                                  "using it will start failing. This cannot be "
                                                  "undone; issue a new token instead."));
    EXPECT_NE(apptest::find(dialog, QAccessible::Button, QStringLiteral("Keep it")), nullptr);
    apptest::click(apptest::find(dialog, QAccessible::Button,
                                 QStringLiteral("Revoke ") + QString::fromStdString(active->name)));
    // The pending request is already cleared when the click returns, yet the revocation still has
    // to go through. The model must therefore have taken hold of the token before the dialog's
    // closing cleared the request.
    EXPECT_FALSE(tokens.pendingRevoke().has_value());
    ASSERT_TRUE(apptest::waitUntil([&] { return tokens.message().has_value(); }));
    EXPECT_FALSE(tokens.messageIsError());
    // Accepts either outcome of the new reading: the token is listed as revoked, or it is no
    // longer listed. While there is no listing the wait goes on.
    ASSERT_TRUE(apptest::waitUntil([&] {
        const auto* now = tokens.listing().value();
        if (now == nullptr) {
            return false;
        }
        for (const auto& token : now->tokens) {
            if (token.id == active->id) {
                return token.status == APITokenStatus::revoked;
            }
        }
        return true;
    }));
    auto* usage = dynamic_cast<kit::SettingsCodeBlock*>(fixture.id(QStringLiteral("tokens-usage-code")));
    ASSERT_NE(usage, nullptr);
    // The usage example shows a prefix and an ellipsis in place of a token, so nothing on this
    // page can be copied as a working credential.
    EXPECT_TRUE(usage->textLabel()->text().startsWith(
        QStringLiteral("curl -H \"Authorization: Bearer kqt_\u2026\" ")));
    EXPECT_TRUE(usage->textLabel()->text().endsWith(QStringLiteral("/api/account")));
}

TEST(SettingsClientsPage, ACodexSnippetNamesTheQuotedPathAndIsCopiedUntilItsLeaseEnds) {
    SettingsFixture fixture;
    fixture.section = SettingsSection::clients;
    SettingsModal& shown = fixture.open();
    auto* view = shown.page()->findChild<ClientEnrollmentSettingsView*>();
    ASSERT_NE(view, nullptr);
    // The host is found by its name, so this test does not depend on the order of the picker's
    // entries.
    view->hostPicker()->setCurrentIndex(view->hostPicker()->findText(QStringLiteral("Codex")));
    apptest::type(view->nameField(), QStringLiteral("Laptop agent"));
    apptest::click(view->enrollButton());
    ASSERT_TRUE(apptest::waitUntil([&] { return view->issuedSheet() != nullptr; }));
    const std::string body(view->model().issued()->snippet.body.view());
    // TOML with the program's absolute path in a quoted string: the blank stays inside it.
    EXPECT_NE(body.find("[mcp_servers"), std::string::npos);
    EXPECT_NE(body.find("command = \"/opt/My Tools/quorvane\""), std::string::npos);

    // Puts known text on the clipboard first, so the wait below can end only when the copy has
    // really replaced it.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    apptest::click(apptest::find(view->issuedSheet(), QAccessible::Button, QStringLiteral("Copy snippet")));
    ASSERT_TRUE(apptest::waitUntil(
        [&] { return QGuiApplication::clipboard()->text().toStdString() == body; },
        std::chrono::seconds(20)))
        << view->model().message().value_or("(no message)");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data(QString::fromUtf8(ConcealedPasteboardTypes::passwordManagerHint.data())),
              QByteArray("secret"));
    // One copy schedules one expiry. Running the job by hand stands for the lease ending, and
    // since the clipboard still holds the snippet at that point, it must come out empty.
    ASSERT_EQ(fixture.expiries.size(), 1u);
    fixture.expiries.front()();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
}

// The issued snippet's sheet in the settings of a small window, once "Copy snippet" has said
// what it did: every line, the code box and the buttons stand apart, each as tall as its
// content needs, the box within its heights, the copy's outcome whole within the sheet; what
// the window has no room for scrolls in the sheet's body and is drawn nowhere else. And so
// at larger windows.
TEST(SettingsClientsPage, TheIssuedSnippetsLinesNeverOverlapItsCodeBoxInASmallWindow) {
    // Each size gets a new fixture and window, so the sheet is laid out from the start for it. The
    // size is put into the failure messages, because the same checks run four times.
    for (const QSize shell : {QSize(1024, 616), QSize(1024, 640), QSize(1200, 800), QSize(1440, 900)}) {
        const std::string at = std::to_string(shell.width()) + "x" + std::to_string(shell.height());
        SettingsFixture fixture;
        fixture.section = SettingsSection::clients;
        SettingsModal& shown = fixture.open(shell);
        auto* view = shown.page()->findChild<ClientEnrollmentSettingsView*>();
        ASSERT_NE(view, nullptr) << at;
        apptest::type(view->nameField(), QStringLiteral("Laptop agent"));
        apptest::click(view->enrollButton());
        ASSERT_TRUE(apptest::waitUntil([&] { return view->issuedSheet() != nullptr; })) << at;
        auto* sheet = qobject_cast<IssuedSnippetSheet*>(view->issuedSheet());
        ASSERT_NE(sheet, nullptr) << at;
        apptest::click(apptest::find(sheet, QAccessible::Button, QStringLiteral("Copy snippet")));
        ASSERT_TRUE(apptest::waitUntil([&] { return sheet->copyOutcome()->isVisible(); })) << at;
        // The outcome line has just become visible and pushes the other parts about. The fixed
        // pause lets the layout come to rest before positions are read.
        apptest::waitUntil([] { return false; }, std::chrono::milliseconds(50));

        EXPECT_TRUE(shown.rect().contains(QRect(sheet->mapTo(&shown, QPoint()), sheet->size())))
            << at << ": the sheet reaches past the settings window";
        // Where each part is drawn in the sheet: what the body holds only within its view.
        const QWidget* viewport = sheet->body()->viewport();
        // The part of the sheet in which the scrolling body is visible, in the sheet's own
        // coordinates. Parts outside the body are measured in the same coordinates, so the two
        // kinds can be compared.
        const QRect bodyView(viewport->mapTo(sheet, QPoint()), viewport->size());
        std::vector<std::pair<QWidget*, QRect>> parts;
        std::string laidOut = at + ", the sheet " + std::to_string(sheet->width()) + "x" +
                              std::to_string(sheet->height()) + ", its body's view " +
                              std::to_string(bodyView.y()) + "+" + std::to_string(bodyView.height()) + ":";
        for (QWidget* part : sheet->findChildren<QWidget*>()) {
            // What counts as a part is something drawn for itself: a label, a button or the code
            // box. Containers are left out because they overlap their own children by design. For
            // the same reason the filter below skips whatever sits inside the code box or inside a
            // button.
            const bool leaf = qobject_cast<QLabel*>(part) != nullptr ||
                              qobject_cast<QAbstractButton*>(part) != nullptr || part == sheet->snippetBox();
            if (!leaf || !part->isVisible() ||
                (part != sheet->snippetBox() && sheet->snippetBox()->isAncestorOf(part)) ||
                qobject_cast<QAbstractButton*>(part->parentWidget()) != nullptr) {
                continue;
            }
            QRect place(part->mapTo(sheet, QPoint()), part->size());
            // A scrolled part may reach beyond the view without being drawn there, so it is cut to
            // the visible stretch. With a view covering 60 to 399, a part that starts at 380 and
            // is 60 tall counts as 380 to 399 and does not clash with buttons below the view.
            if (sheet->body()->isAncestorOf(part)) {
                place &= bodyView;
            }
            laidOut += " " + part->objectName().toStdString() + " " + std::to_string(place.y()) + "+" +
                       std::to_string(place.height());
            parts.emplace_back(part, place);
        }
        SCOPED_TRACE(laidOut);
        // Guards against a filter that finds too little: with an empty or nearly empty list the
        // overlap loop would pass without having checked anything.
        ASSERT_GE(parts.size(), 8u);
        for (const auto& [part, place] : parts) {
            const std::string name = part->objectName().toStdString();
            EXPECT_TRUE(sheet->rect().contains(place)) << name << " runs past the sheet";
            // Compares the widget's full height, not the clipped rectangle, with the height its
            // text needs at this width. Scrolling a line out of view is allowed, squeezing it is
            // not.
            if (part->hasHeightForWidth()) {
                EXPECT_GE(part->height(), part->heightForWidth(part->width())) << name << " is cut short";
            }
            for (const auto& [other, otherPlace] : parts) {
                if (other != part) {
                    EXPECT_FALSE(place.intersects(otherPlace))
                        << name << " lies over " << other->objectName().toStdString();
                }
            }
        }
        EXPECT_GE(sheet->snippetBox()->height(), IssuedSnippetSheet::boxMinimumHeight);
        EXPECT_LE(sheet->snippetBox()->height(), IssuedSnippetSheet::boxMaximumHeight);
    }
}

// A client's name longer than a name is kept says it is cut as it is typed, and again on the
// sheet of its snippet, whose title gives the name way before the host, with "…", and reads
// whole in its tooltip.
TEST(SettingsClientsPage, ANameCutToItsKeptLengthSaysSoAndReadsWholeInTheTitlesTooltip) {
    SettingsFixture fixture;
    fixture.section = SettingsSection::clients;
    SettingsModal& shown = fixture.open(QSize(1024, 640));
    auto* view = shown.page()->findChild<ClientEnrollmentSettingsView*>();
    ASSERT_NE(view, nullptr);
    const QString typed =
        QStringLiteral("Claude Code on the build machine in the basement, running the nightly API jobs!");
    // Typed in two stages to test the boundary: exactly 64 characters bring up no note, and the
    // rest, typed after them, does.
    apptest::type(view->nameField(), typed.left(64));
    EXPECT_FALSE(view->nameNote()->isVisible());
    apptest::type(view->nameField(), typed.mid(64));
    const QString kept = typed.left(64);
    const QString note = QStringLiteral("A client's name is kept to its first 64 characters, so this "
                                        "one is enrolled as \u201C") +
                         kept + QStringLiteral("\u201D.");
    EXPECT_TRUE(view->nameNote()->isVisible());
    EXPECT_EQ(view->nameNote()->text(), note);

    apptest::click(view->enrollButton());
    ASSERT_TRUE(apptest::waitUntil([&] { return view->issuedSheet() != nullptr; }));
    auto* sheet = qobject_cast<IssuedSnippetSheet*>(view->issuedSheet());
    ASSERT_NE(sheet, nullptr);
    // Enrolling empties the name field, so the page's note goes away and the sheet takes over the
    // same words.
    EXPECT_FALSE(view->nameNote()->isVisible());
    EXPECT_TRUE(sheet->nameNote()->isVisible());
    EXPECT_EQ(sheet->nameNote()->text(), note);
    auto* title = static_cast<QLabel*>(apptest::findId(sheet, "title"));
    ASSERT_NE(title, nullptr);
    const QString whole = kept + QStringLiteral(" \u2014 Claude Code");
    // A precondition for the checks below: if the title were wide enough for the whole text,
    // nothing would be cut and they would say nothing about shortening.
    ASSERT_LT(title->width(), title->fontMetrics().horizontalAdvance(whole));
    // The ellipsis stands before the dash, so it is the client's name that was shortened and the
    // host is still readable in full.
    EXPECT_TRUE(title->text().endsWith(QStringLiteral("\u2026 \u2014 Claude Code")))
        << title->text().toStdString();
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width());
    // Qt treats a tooltip that looks like markup as rich text. The name was typed by a person, so
    // the expected tooltip is the one made by the plain-text helper, which shows it literally.
    EXPECT_EQ(title->toolTip(), kit::plainRichText(whole));
    EXPECT_EQ(title->accessibleName(), whole);
}

TEST(SettingsAccountPages, TheRemoteApprovalsPartTakesItsSlotAndItsNote) {
    SettingsFixture fixture;
    SettingsRemoteDevicesInputs given;
    // Stands in for the part that draws the paired phones. It keeps the inputs it was given, so
    // the test can check them and call back into the page as the real part would.
    fixture.remoteDevices = [&](const SettingsRemoteDevicesInputs& inputs) -> QWidget* {
        given = inputs;
        return new QLabel(QStringLiteral("Phones that can approve for you"));
    };
    fixture.section = SettingsSection::devices;
    SettingsModal& shown = fixture.open();
    EXPECT_TRUE(fixture.hasLabel(QStringLiteral("Phones that can approve for you")));
    EXPECT_EQ(given.model, fixture.model.get());
    EXPECT_EQ(given.sheets, &shown.sheets());
    ASSERT_TRUE(given.showMessage);
    // The note appears within the call, so it can be looked up at once. Taking it away with
    // nullopt may finish later, which is why that check waits.
    given.showMessage(std::string("Studio phone was unpaired."), false);
    auto* message = qobject_cast<QLabel*>(fixture.id(QStringLiteral("devices-message")));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("Studio phone was unpaired."));
    given.showMessage(std::nullopt, false);
    EXPECT_TRUE(apptest::waitUntil([&] { return fixture.id(QStringLiteral("devices-message")) == nullptr; }));
}

TEST(SettingsTokensPage, TheDevelopmentRouteOpensTheDraftOutsideProductionOnly) {
    // The launch variables come from a function, so the test does not touch the process's
    // environment. The local name hides the namespace's build settings, which are therefore
    // written with their full path.
    const DevelopmentRoutes development([] { return LaunchEnvironment{{"QUORVANE_OPEN_TOKENS", "new"}}; },
                                        settings_modal_tests::development);
    const DevelopmentRoutes production(
        [] { return LaunchEnvironment{{"QUORVANE_OPEN_TOKENS", "new"}}; },
        platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "production-signed"}}));
    SettingsFixture fixture;
    fixture.route = AccountFixtureRoute::tokensLineage;
    fixture.section = SettingsSection::tokens;
    fixture.routes = &development;
    SettingsModal& shown = fixture.open();
    // No wait is needed: the new-token sheet has to be up by the time open returns.
    ASSERT_TRUE(shown.sheets().isPresenting());
    EXPECT_EQ(shown.sheets().currentSheet()->objectName(), QStringLiteral("new-token-sheet"));
    auto* page = dynamic_cast<APITokensSectionView*>(shown.page());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->showsDraft());

    // The same variable and the same account route with a production channel. The build channel is
    // the one thing that differs, so it must be what keeps the draft shut.
    SettingsFixture plain;
    plain.route = AccountFixtureRoute::tokensLineage;
    plain.section = SettingsSection::tokens;
    plain.routes = &production;
    SettingsModal& other = plain.open();
    EXPECT_FALSE(other.sheets().isPresenting());
}

TEST(SettingsModal, OverTheMainWindowItsCardFollowsTheWindowsSize) {
    SettingsFixture fixture;
    QWidget main;
    main.resize(1200, 800);
    main.show();
    auto* host = new SheetHost(&main);
    // Makes the main widget the owner of the host, so the host goes away with it. The widget is
    // declared after the fixture and is therefore destroyed before the things the sheet was built
    // over.
    host->setParent(&main);
    const SettingsSheet sheet = makeSettingsSheet(fixture.inputs());
    host->present(sheet.widget, sheet.sizing);
    apptest::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(host->card()->size(), QSize(1168, 768));
    EXPECT_EQ(sheet.widget->sidebar()->width(), 330);
    // The fixture's shellSize still answers 1200 by 800 here, so the new card size must come from
    // the widget itself: 900 by 600 less 32 each way is 868 by 568. The sidebar then changes to
    // its narrow form in a second step.
    main.resize(900, 600);
    ASSERT_TRUE(apptest::waitUntil([&] { return host->card()->size() == QSize(868, 568); }));
    EXPECT_TRUE(apptest::waitUntil([&] { return sheet.widget->sidebar()->width() == 260; }));
    EXPECT_EQ(sheet.widget->contentInset(), 24);
}

TEST(SettingsModal, EscapeClosesTheInnermostSheetFirst) {
    SettingsFixture fixture;
    fixture.route = AccountFixtureRoute::mfaEnabled;
    fixture.section = SettingsSection::security;
    QWidget main;
    main.resize(1200, 800);
    main.show();
    auto* host = new SheetHost(&main);
    host->setParent(&main);
    int escapes = 0;
    const SettingsSheet sheet = makeSettingsSheet(fixture.inputs());
    // Counts the Escape presses that reach the outer host. The second key handler is left empty
    // because the test does not use it.
    host->present(sheet.widget, sheet.sizing, SheetHost::Keys{[&] { ++escapes; }, {}});
    QWidget* signOut = nullptr;
    ASSERT_TRUE(apptest::waitUntil([&] {
        signOut = apptest::find(sheet.widget, QAccessible::Button,
                                QStringLiteral("Sign out, This computer's device session"));
        return signOut != nullptr;
    }));
    apptest::click(signOut);
    ASSERT_TRUE(sheet.widget->sheets().isPresenting());
    QWidget* stay = apptest::find(sheet.widget->sheets().currentSheet(), QAccessible::Button,
                                  QStringLiteral("Stay signed in"));
    ASSERT_NE(stay, nullptr);
    // Pressed inside the inner dialog, Escape must close that dialog and stop there. The outer
    // count stays at 0, and the account is not working, so Escape did not confirm the sign-out
    // either.
    apptest::press(stay, Qt::Key_Escape);
    EXPECT_FALSE(sheet.widget->sheets().isPresenting());
    EXPECT_EQ(escapes, 0);
    EXPECT_FALSE(sheet.widget->account().isWorking());
    // With the inner dialog gone, the same key now goes to the outer host and is counted once.
    apptest::press(sheet.widget->closeButton(), Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
}

TEST(SettingsAccountPages, ReLinkingIsSigningOut) {
    SettingsFixture fixture;
    fixture.route = AccountFixtureRoute::mfaEnabled;
    fixture.section = SettingsSection::security;
    SettingsModal& shown = fixture.open();
    QWidget* relink = nullptr;
    ASSERT_TRUE(apptest::waitUntil([&] {
        relink = apptest::find(&shown, QAccessible::Button, QStringLiteral("Re-link, Re-link this computer"));
        return relink != nullptr;
    }));
    apptest::click(relink);
    ASSERT_TRUE(shown.sheets().isPresenting());
    QWidget* confirm = apptest::find(shown.sheets().currentSheet(), QAccessible::Button,
                                     QStringLiteral("Re-link"));
    ASSERT_NE(confirm, nullptr);
    apptest::click(confirm);
    // Confirming a re-link sets the account working at once, just as confirming a sign-out does.
    // When the work ends, the model must have a message for the page to show.
    EXPECT_TRUE(shown.account().isWorking());
    EXPECT_TRUE(apptest::waitUntil([&] { return !shown.account().isWorking(); }));
    EXPECT_TRUE(shown.account().message().has_value());
}

TEST(SettingsModal, TheDevelopmentAnchorScrollsItsElementToTheTop) {
    // The element's name has a blank at both ends, so the anchor works only if the value is
    // trimmed before the lookup.
    const DevelopmentRoutes routes(
        [] { return LaunchEnvironment{{"QUORVANE_OPEN_SETTINGS_ANCHOR", " security-custody "}}; },
        settings_modal_tests::development);
    SettingsFixture fixture;
    fixture.route = AccountFixtureRoute::mfaEnabled;
    fixture.section = SettingsSection::security;
    fixture.routes = &routes;
    // The small window is needed to make the page taller than its view. In a window that showed
    // the whole page the scroll bar could not move and the wait below would time out.
    SettingsModal& shown = fixture.open({900, 600});
    QScrollBar* bar = shown.contentArea()->verticalScrollBar();
    // Read directly after opening, before the delayed scroll, so that the later value above 0 is
    // known to come from the anchor.
    EXPECT_EQ(bar->value(), 0);
    // Once, 0.4 s after the page is shown; the reads that arrive later may move it again.
    EXPECT_TRUE(apptest::waitUntil([&] { return bar->value() > 0; }, std::chrono::seconds(10)));
}

}  // namespace settings_modal_tests
}  // namespace quorvane::pages
