/*
 * Drives the vault dashboard, the import/export chooser and the first-run card offscreen, finding
 * widgets by id and checking their texts, row counts and the actions they trigger. Dashboard tests
 * share a fixture that writes a document to a temporary store, loads it into a model and builds
 * the page over it with a fixed clock. What the page asks for comes back through callbacks or the
 * notification bus, and the fixture records both. Settings written to the defaults after
 * construction need another build() before the test looks at the page. The chooser and the card
 * are built directly, with their callbacks captured in locals.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/kit/LandingLayout.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1Sections.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneWindow/pages/vault/V1VaultDashboard.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePresentation/content/vault/VaultDashboardContent.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"
#include "Support/FixtureWriter.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace vault_dashboard_tests {

using approvaltest::offscreenApplication;
namespace content = ::quorvane::VaultDashboardContent;

// A fixed moment, 56 times 365 days after Date's zero. The documents and the page's clock both use
// it, so expiry and event times don't depend on when the tests run.
const Date now = Date{} + std::chrono::hours(24 * 365 * 56);
// Fixed and not random, because the checklist test relies on this id sorting before the personal
// vault's. The parse result is dereferenced unchecked, so the literal has to stay a valid UUID.
const UUID workVault = *UUID::parse("0000000B-0000-4000-8000-00000000000B");

// The condition never holds, so this waits out the full 60 ms. It is for work with no result to
// poll, such as a layout pass or a widget being replaced.
void settle() {
    apptest::waitUntil([] { return false; }, std::chrono::milliseconds(60));
}

// The id is random, so tests recognise items by label or by the row built from them. Without a
// vault argument the item lands in the default vault.
VaultItem item(const std::string& label, std::vector<VaultItemAttachment> attachments = {},
               UUID vault = Vault::defaultID) {
    VaultItem row;
    row.id = UUID::random();
    row.label = label;
    row.vaultID = vault;
    row.attachments = std::move(attachments);
    row.createdAt = now;
    return row;
}

// The fill character is repeated 64 times for the attachment's first argument, so different
// characters keep the certificates apart.
VaultItemAttachment expiringCertificate(char fill, Date notAfter) {
    CertificateSummary summary;
    summary.notAfter = notAfter;
    return VaultItemAttachment(std::string(64, fill), Vault::defaultID, "application/x-pem-file",
                               "cert.pem", 100, VaultAttachmentRole::certificate, summary, now);
}

// Five items needing attention (four ending certificates and one unfinished deletion),
// and `events` audit events a minute apart.
void attention(QuorvaneMetadata& document, int events) {
    // Replaces the vault list. The items below go into the personal vault, and Work stays empty.
    document.vaults = {Vault::personal(now), Vault(workVault, "Work", VaultKind::local(), now)};
    // The certificates end at now, and one, two and three hours later, with fills a to d.
    for (int index = 0; index < 4; ++index) {
        document.vaultItems.push_back(item("cert " + std::to_string(index),
                                           {expiringCertificate(static_cast<char>('a' + index),
                                                                now + std::chrono::hours(index))}));
    }
    VaultItem doomed = item("zz doomed");
    // The reservation names this item by id, so the item is put in the document as well. The list
    // takes a copy, which leaves doomed.id usable below.
    document.vaultItems.push_back(doomed);
    VaultItemDeletionReservation reservation;
    reservation.id = UUID::random();
    reservation.vaultItemID = doomed.id;
    reservation.reservedAt = now;
    document.vaultItemDeletionReservations.push_back(reservation);
    // Index 0 is the newest event, at now itself, and higher indexes go back in time: with 27
    // events, vault.op26 is 26 minutes old. Zero adds none.
    for (int index = 0; index < events; ++index) {
        AuditEvent event;
        event.id = UUID::random();
        event.at = now - std::chrono::minutes(index);
        event.operation = "vault.op" + std::to_string(index);
        document.audit.push_back(event);
    }
}

// The dashboard over a model loaded from `document`, with what it asked recorded.
struct DashboardFixture {
    ::quorvane::testing::TemporaryDirectory directory;
    desktop::Background background{1};
    std::shared_ptr<MetadataStore> store;
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<desktop::Defaults> defaults;
    desktop::NotificationBus bus;
    std::vector<std::string> calls;
    // The row that was passed, with true when the advanced form was asked for.
    std::vector<std::pair<content::ModuleRow, bool>> reviews;
    std::vector<SettingsSection> settings;
    int imports = 0;
    // Declared last and so destroyed first, while the model, the defaults, the bus and the lists
    // its callbacks write to still exist.
    std::unique_ptr<V1VaultDashboard> page;

    // The order matters: the document is stored before the model loads it, the load finishes
    // before the page is built, and the bus subscriptions are in place before the page can post.
    explicit DashboardFixture(const std::function<void(QuorvaneMetadata&)>& document = {},
                              bool compact = false, bool wireCopy = true) {
        // Qt needs an application object before the first widget is created.
        offscreenApplication();
        store = std::make_shared<MetadataStore>(directory / "metadata");
        if (document) {
            // The edit goes through the store, so the model picks it up by loading, as it would
            // real metadata.
            store->update([&](QuorvaneMetadata& metadata) { document(metadata); });
        }
        WorkspaceServices services;
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        // The load answers through a callback, hence the wait. EXPECT is used because GoogleTest's
        // fatal assertions can't be used in a constructor.
        EXPECT_TRUE(apptest::waitUntil([&] { return loaded; }));
        defaults = std::make_unique<desktop::Defaults>(directory / "defaults");
        bus.subscribe<SettingsSection>(
            &bus, QString::fromUtf8(DeepLinks::openSettingsSectionNotification.data()),
            [this](const SettingsSection& section) { settings.push_back(section); });
        bus.subscribe<std::any>(&bus, QStringLiteral("quorvane.vault.importCSV"),
                                [this](const std::any& object) {
                                    // The import request carries no payload; the notification
                                    // itself is the whole message.
                                    EXPECT_FALSE(object.has_value());
                                    ++imports;
                                });
        build(compact, wireCopy);
    }

    // Destroys the old page before making the next, so two pages never share the model and bus.
    // The recorded calls, reviews, settings and imports are kept, so counts run on across builds.
    void build(bool compact = false, bool wireCopy = true) {
        page.reset();
        V1VaultDashboard::Inputs inputs;
        inputs.model = model.get();
        inputs.compact = compact;
        inputs.onAddSecret = [this] { calls.push_back("add"); };
        inputs.onImportOrExport = [this] { calls.push_back("import-or-export"); };
        inputs.onNewCollection = [this] { calls.push_back("new-collection"); };
        // Left empty when wireCopy is false, which makes the page fall back to asking for the
        // settings section over the bus.
        if (wireCopy) {
            inputs.onCopyAgentInstruction = [this] { calls.push_back("copy"); };
        }
        inputs.onReviewReminder = [this](const content::ModuleRow& row, bool advanced) {
            reviews.emplace_back(row, advanced);
        };
        inputs.onLinkAccount = [this] { calls.push_back("link"); };
        // The page gets plain pointers to the defaults and the bus; the fixture keeps ownership.
        inputs.defaults = defaults.get();
        inputs.bus = &bus;
        inputs.now = [] { return now; };
        page = std::make_unique<V1VaultDashboard>(std::move(inputs));
        page->resize(1100, 800);
        page->show();
        settle();
    }

    // Gives null when nothing has that name, which tests also use to show that a part of the page
    // was not built.
    QWidget* id(const QString& name) const { return apptest::findId(page.get(), name); }
    void click(const QString& name) const {
        QWidget* widget = id(name);
        // A fatal assertion here leaves only this helper. The calling test carries on and fails at
        // its next check.
        ASSERT_NE(widget, nullptr) << name.toStdString();
        apptest::click(widget);
        settle();
    }
    // Returns the first button under root with exactly this text. Buttons hidden within the page
    // are passed over, so a hidden one can't stand in for the one on show.
    QAbstractButton* button(QWidget* root, const QString& text) const {
        for (QAbstractButton* candidate : root->findChildren<QAbstractButton*>()) {
            if (candidate->text() == text && candidate->isVisibleTo(page.get())) {
                return candidate;
            }
        }
        return nullptr;
    }
    // Found afresh: the hero is built again whenever its row is given a new height.
    QAbstractButton* heroButton(const QString& text) const {
        // A hero being replaced stays in the tree until its deferred deletion: let it go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Once the old hero has gone, this gives the layout time to settle before the current one
        // is looked up.
        settle();
        QWidget* hero = id(QStringLiteral("vault-checklist"));
        return hero ? button(hero, text) : nullptr;
    }
    // Visibility is judged relative to root, so a label inside a hidden part of it is left out
    // even though it is still in the tree.
    QStringList texts(QWidget* root) const {
        QStringList all;
        for (QLabel* label : root->findChildren<QLabel*>()) {
            if (label->isVisibleTo(root)) {
                all << label->text();
            }
        }
        return all;
    }
    // Counts by object name at any depth and without regard to visibility, so the result is the
    // number of rows built, not the number on screen.
    int rowsIn(QWidget* root) const {
        int count = 0;
        for (QWidget* child : root->findChildren<QWidget*>()) {
            if (child->objectName().startsWith(QStringLiteral("module-row-"))) {
                ++count;
            }
        }
        return count;
    }
    std::string stored() const {
        // The fallback text tells a key that was never written from one that holds an empty
        // string.
        return defaults->string(content::dismissedVaultsKey, "<absent>");
    }
};

// In the attention world a provider ends one connection's credential in three days and
// another's two days ago: the vault's issues count both, and it no longer says that
// nothing needs attention.
TEST(VaultDashboard, TheAttentionWorldsEndingCredentialsAreItsIssues) {
    // Separate from the fixture's own directory: the scenario is written and loaded here, then
    // copied whole into the fixture's store.
    const ::quorvane::testing::TemporaryDirectory source;
    ::quorvane::testing::FixtureWriter::write(
        ::quorvane::testing::FixtureWriter::Scenario::attention, source / "metadata", now);
    const QuorvaneMetadata written = MetadataStore(source / "metadata").load();
    DashboardFixture fixture([&](QuorvaneMetadata& document) { document = written; });
    std::vector<std::string> credentials;
    for (const content::ModuleRow& row : fixture.page->issueRows()) {
        // The scenario may raise other issues too, so the id prefix picks out the ones about
        // credentials.
        if (row.id.starts_with("cred-")) {
            credentials.push_back(row.detail);
        }
    }
    ASSERT_FALSE(credentials.empty());
    // The two checks differ in one letter, expires for a date ahead and expired for one past. Both
    // must be found, so losing either kind fails the test.
    EXPECT_TRUE(std::any_of(credentials.begin(), credentials.end(), [](const std::string& detail) {
        return detail.starts_with("Credential expires ");
    }));
    EXPECT_TRUE(std::any_of(credentials.begin(), credentials.end(), [](const std::string& detail) {
        return detail.starts_with("Credential expired ");
    }));
    auto* issues = qobject_cast<kit::V1DashboardPanel*>(fixture.id(QStringLiteral("panel-issues")));
    ASSERT_NE(issues, nullptr);
    ASSERT_NE(issues->countLabel(), nullptr);
    // The label counts the whole issue list, not just the credential rows gathered above.
    EXPECT_EQ(issues->countLabel()->text(), QString::number(fixture.page->issueRows().size()));
    EXPECT_EQ(apptest::find(fixture.page.get(), QAccessible::StaticText,
                            QString::fromUtf8(content::issuesEmpty.data())),
              nullptr);
}

// One list of five issues is cut differently in each place: three as reminders, four in the panel,
// five in the count and in the sheet.
TEST(VaultDashboard, FiveIssuesGiveThreeRemindersFourPanelRowsAndACountOfFive) {
    DashboardFixture fixture([](QuorvaneMetadata& document) { attention(document, 0); });
    // Every step is done (loaded, the active vault holds items), so the Reminders panel shows.
    EXPECT_EQ(fixture.id(QStringLiteral("vault-checklist")), nullptr);
    QWidget* reminders = fixture.id(QStringLiteral("panel-reminders"));
    ASSERT_NE(reminders, nullptr);
    int shown = 0;
    for (QWidget* child : reminders->findChildren<QWidget*>()) {
        // Adds one for each match. A reminder is named after its issue's id, which starts with
        // cert- for a certificate and del- for an unfinished deletion, so other children don't
        // count.
        shown += child->objectName().startsWith(QStringLiteral("reminder-cert-")) ||
                 child->objectName().startsWith(QStringLiteral("reminder-del-"));
    }
    EXPECT_EQ(shown, 3);

    auto* issues = qobject_cast<kit::V1DashboardPanel*>(fixture.id(QStringLiteral("panel-issues")));
    ASSERT_NE(issues, nullptr);
    ASSERT_NE(issues->countLabel(), nullptr);
    EXPECT_EQ(issues->countLabel()->text(), QStringLiteral("5"));
    EXPECT_EQ(fixture.rowsIn(issues), 4);

    // A reminder's two buttons review its row, plainly and in the advanced form.
    const std::vector<content::ModuleRow> rows = fixture.page->issueRows();
    ASSERT_EQ(rows.size(), 5u);
    // Builds the widget's name from the first issue's id, which ties the reminder to the row
    // expected in the callback.
    QWidget* first = fixture.id(QStringLiteral("reminder-") + QString::fromStdString(rows[0].id));
    ASSERT_NE(first, nullptr);
    apptest::click(fixture.button(first, QStringLiteral("Replace")));
    apptest::click(fixture.button(first, QStringLiteral("More actions")));
    ASSERT_EQ(fixture.reviews.size(), 2u);
    // The callback receives the issue row itself, so it can be compared with the page's own list.
    EXPECT_EQ(fixture.reviews[0].first, rows[0]);
    EXPECT_FALSE(fixture.reviews[0].second);
    EXPECT_TRUE(fixture.reviews[1].second);

    // "View all" shows all five in the sheet; closing it forgets the module.
    fixture.click(QStringLiteral("view-all-issues"));
    // viewAll() holds the module while its sheet is open and is empty again after closing, so it
    // and the host's state are both checked at the end.
    ASSERT_TRUE(fixture.page->viewAll().has_value());
    EXPECT_EQ(fixture.page->viewAll()->rows.size(), 5u);
    auto* shell = qobject_cast<V1ModalShell*>(fixture.page->sheets().currentSheet());
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->title(), QStringLiteral("Issues / reminders"));
    EXPECT_EQ(fixture.rowsIn(shell), 5);
    apptest::click(shell->closeButton());
    settle();
    EXPECT_FALSE(fixture.page->viewAll().has_value());
    EXPECT_FALSE(fixture.page->sheets().isPresenting());
}

// With 27 events the list is capped at 20. The count and the sheet both use the capped list, and
// the panel shows its first five.
TEST(VaultDashboard, MoreThanTwentyEventsCountTwentyShowFiveAndListTwentyInTheSheet) {
    DashboardFixture fixture([](QuorvaneMetadata& document) { attention(document, 27); });
    auto* activity =
        qobject_cast<kit::V1DashboardPanel*>(fixture.id(QStringLiteral("panel-activity")));
    ASSERT_NE(activity, nullptr);
    EXPECT_EQ(activity->countLabel()->text(), QStringLiteral("20"));
    EXPECT_EQ(fixture.rowsIn(activity), 5);
    // Names no table knows read as words.
    EXPECT_TRUE(fixture.texts(activity).contains(QStringLiteral("Vault op0")));
    // Events are shown newest first, so the five rows are op0 to op4 and op5 is the first one left
    // out.
    EXPECT_FALSE(fixture.texts(activity).contains(QStringLiteral("Vault op5")));
    fixture.click(QStringLiteral("view-all-activity"));
    QWidget* sheet = fixture.page->sheets().currentSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(fixture.rowsIn(sheet), 20);
    EXPECT_EQ(fixture.page->viewAll()->title, "General activity");
    // Escape closes it too.
    apptest::press(sheet, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(fixture.page->viewAll().has_value());
}

// The single item has no attachments and there are no audit events, so both lists are empty. It
// still has to be there: with an empty vault the checklist would take the place of the reminders.
TEST(VaultDashboard, EmptyListsSayNothingIsThereAndOfferNoViewAll) {
    DashboardFixture fixture([](QuorvaneMetadata& document) {
        document.vaultItems.push_back(item("calm"));
    });
    // With nothing to list, the buttons are not built at all, rather than shown disabled.
    EXPECT_EQ(fixture.id(QStringLiteral("view-all-issues")), nullptr);
    EXPECT_EQ(fixture.id(QStringLiteral("view-all-activity")), nullptr);
    const QStringList texts = fixture.texts(fixture.page.get());
    EXPECT_TRUE(texts.contains(QStringLiteral("Nothing needs attention.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("No recent secret updates.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Nothing in your vault needs attention right now.")));
}

// Dismissals are kept in the defaults as vault ids separated by commas. Skip adds the active
// vault's id and continuing takes it out again, without touching the other vault's entry.
TEST(VaultDashboard, TheChecklistIsDismissedPerVaultAndComesBack) {
    // The active vault is empty; the other vault holds an item and was dismissed before.
    DashboardFixture fixture([](QuorvaneMetadata& document) {
        document.vaults = {Vault::personal(now), Vault(workVault, "Work", VaultKind::local(), now)};
        document.vaultItems.push_back(item("elsewhere", {}, workVault));
    });
    // The trailing comma checks that an empty last part is ignored; it is gone once the page
    // writes the list back. The constructor has already built a page, so another build follows to
    // take up this value.
    fixture.defaults->set(content::dismissedVaultsKey, workVault.toString() + ",");
    fixture.build();
    ASSERT_NE(fixture.id(QStringLiteral("vault-checklist")), nullptr);
    // Continue leads to adding a secret.
    QAbstractButton* go = fixture.heroButton(QStringLiteral("Continue"));
    ASSERT_NE(go, nullptr);
    apptest::click(go);
    EXPECT_EQ(fixture.calls, std::vector<std::string>{"add"});

    // Looked up again rather than kept from before the click, since the hero may have been rebuilt
    // since.
    QAbstractButton* skip = fixture.heroButton(QStringLiteral("Skip"));
    ASSERT_NE(skip, nullptr);
    apptest::click(skip);
    settle();
    // Ascending order: the work vault's id sorts before the personal vault's.
    EXPECT_EQ(fixture.stored(), workVault.toString() + "," + Vault::defaultID.toString());
    EXPECT_EQ(fixture.id(QStringLiteral("vault-checklist")), nullptr);
    auto* sentence = qobject_cast<QLabel*>(fixture.id(QStringLiteral("onboarding-sentence")));
    ASSERT_NE(sentence, nullptr);
    EXPECT_EQ(sentence->text(), QStringLiteral("Add a protected item to finish Vault setup."));

    fixture.click(QStringLiteral("import-csv"));
    // The import goes out over the bus and not through a callback, so it shows up in this counter
    // and not in calls.
    EXPECT_EQ(fixture.imports, 1);

    fixture.click(QStringLiteral("continue-onboarding"));
    // Only the personal vault's id has been removed, and its checklist is back at once without a
    // rebuild.
    EXPECT_EQ(fixture.stored(), workVault.toString());
    EXPECT_NE(fixture.id(QStringLiteral("vault-checklist")), nullptr);
}

TEST(VaultDashboard, QuickActionsCallThePageAndTheAgentInstructionOpensMCPSetup) {
    DashboardFixture fixture;
    // Clicked in the order in which the calls are expected, so a button wired to the wrong action
    // shows up as a wrong entry.
    for (const char* name : {"quick-add-secret", "quick-import-or-export", "quick-new-collection",
                             "quick-copy-agent-instruction"}) {
        fixture.click(QString::fromLatin1(name));
    }
    EXPECT_EQ(fixture.calls,
              (std::vector<std::string>{"add", "import-or-export", "new-collection", "copy"}));
    // With the copy callback wired, the fallback to settings must not run as well.
    EXPECT_TRUE(fixture.settings.empty());

    // Unwired, the agent instruction asks the window for the MCP section.
    fixture.build(false, false);
    fixture.click(QStringLiteral("quick-copy-agent-instruction"));
    EXPECT_EQ(fixture.settings, std::vector<SettingsSection>{SettingsSection::mcp});
}

TEST(VaultDashboard, CompactDropsThePinnedColumnAndThePinnedSwitchChangesOnlyItsMessage) {
    DashboardFixture wide;
    ASSERT_NE(wide.id(QStringLiteral("pinned-column")), nullptr);
    // The pointer is kept across the switch, and the second text is read from the same widget, so
    // the switch has to change the message in place and not rebuild the panel.
    auto* message = qobject_cast<kit::V1PanelEmpty*>(wide.id(QStringLiteral("pinned-empty")));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->messageLabel()->text(),
              QStringLiteral("No pinned secrets. Quorvane keeps no pins, so this stays empty."));
    QWidget* pinned = wide.id(QStringLiteral("pinned-kind"));
    ASSERT_NE(pinned, nullptr);
    apptest::click(wide.button(pinned, QStringLiteral("Pinned collections")));
    settle();
    EXPECT_EQ(wide.page->pinnedTab(), content::PinnedTab::collections);
    EXPECT_EQ(message->messageLabel()->text(),
              QStringLiteral("No pinned collections. Quorvane keeps no pins, so this stays empty."));

    // Changes the live page instead of building it again, so the pinned column has to be removed
    // while the reminders column stays.
    wide.page->setCompact(true);
    settle();
    EXPECT_EQ(wide.id(QStringLiteral("pinned-column")), nullptr);
    EXPECT_NE(wide.id(QStringLiteral("reminders-column")), nullptr);
}

// --- The chooser and the first-run card ----------------------------------------------------

TEST(ImportExportChooser, OnlyTheImportRowActsAndEscapeOnlyCloses) {
    offscreenApplication();
    int imports = 0;
    int closes = 0;
    V1ImportExportChooser chooser([&] { ++imports; }, [&] { ++closes; });
    chooser.show();
    settle();
    EXPECT_EQ(chooser.width(), 446);
    EXPECT_EQ(chooser.importRow()->accessibleName(),
              QStringLiteral("Import secrets. Bring in a CSV, a browser export, or images."));
    EXPECT_TRUE(chooser.exportRow()->accessibleName().startsWith(QStringLiteral("Export secrets. ")));
    EXPECT_FALSE(chooser.exportRow()->isEnabled());

    // Mouse, Space and Return are each tried, because a disabled row has to ignore every one of
    // these ways of pressing it.
    apptest::click(chooser.exportRow());
    chooser.exportRow()->setFocus(Qt::TabFocusReason);
    apptest::press(chooser.exportRow(), Qt::Key_Space);
    apptest::press(chooser.exportRow(), Qt::Key_Return);
    settle();
    EXPECT_EQ(imports, 0);
    EXPECT_EQ(closes, 0);

    apptest::press(&chooser, Qt::Key_Escape);
    settle();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(imports, 0);
    apptest::click(chooser.importRow());
    EXPECT_EQ(imports, 1);
    // The chooser on its own reports just the import, not a close as well. When it is presented on
    // a host, present() takes care of closing.
    EXPECT_EQ(closes, 1);
}

TEST(ImportExportChooser, PresentedOnAHostImportClosesItFirst) {
    offscreenApplication();
    QWidget window;
    window.resize(900, 700);
    window.show();
    // Declared after the window and so destroyed before it.
    SheetHost host(&window);
    // Starts as true so that the test also fails if the import callback never runs.
    bool presentingWhenImported = true;
    // Reads the host's state inside the callback. This catches the order of events: the sheet must
    // already be gone when the import starts, not just soon after.
    V1ImportExportChooser::present(host, [&] { presentingWhenImported = host.isPresenting(); });
    settle();
    auto* chooser = qobject_cast<V1ImportExportChooser*>(host.currentSheet());
    ASSERT_NE(chooser, nullptr);
    apptest::click(chooser->importRow());
    settle();
    EXPECT_FALSE(presentingWhenImported);
    EXPECT_FALSE(host.isPresenting());
}

// Each button is matched to its own callback, then the card is narrowed to check that its height
// follows its width and the buttons keep their places.
TEST(FirstRunCard, ButtonsCallTheirActionsAndANarrowCardGrowsTaller) {
    offscreenApplication();
    std::vector<std::string> calls;
    V1FirstRunCard card([&] { calls.push_back("add"); }, [&] { calls.push_back("link"); });
    // No layout manages the card here, so the test gives it the height it asks for at this width.
    card.resize(900, card.heightForWidth(900));
    card.show();
    settle();
    EXPECT_EQ(card.accessibleName(), QStringLiteral("Welcome. Your local workspace is ready."));
    EXPECT_EQ(card.linkAccountButton()->text(), QStringLiteral("Link this computer"));
    EXPECT_EQ(card.linkAccountButton()->accessibleDescription(),
              QStringLiteral("Opens Settings, where this computer is linked to your Quorvane account"));
    apptest::click(card.addFirstSecretButton());
    apptest::click(card.linkAccountButton());
    EXPECT_EQ(calls, (std::vector<std::string>{"add", "link"}));

    const int wide = card.heightForWidth(900);
    const int narrow = card.heightForWidth(360);
    // The same content needs more height at 360 than at 900.
    EXPECT_GT(narrow, wide);
    card.resize(360, narrow);
    settle();
    EXPECT_EQ(card.addFirstSecretButton()->y(), card.linkAccountButton()->y());
    // Equal y values alone would allow an overlap. QRect's right() is x plus width minus 1, so a
    // button at 20 that is 100 wide ends at 119, and the next may start at 120.
    EXPECT_LT(card.addFirstSecretButton()->geometry().right(), card.linkAccountButton()->x());
}

TEST(FirstRunCard, UnwiredLinkOpensTheAccountSection) {
    offscreenApplication();
    std::vector<SettingsSection> opened;
    QObject receiver;
    // The card is given no bus, so its fallback goes to the shared one and the test has to listen
    // there.
    desktop::NotificationBus::shared().subscribe<SettingsSection>(
        &receiver, QString::fromUtf8(DeepLinks::openSettingsSectionNotification.data()),
        [&](const SettingsSection& section) { opened.push_back(section); });
    // The empty second callback leaves the link unwired. The click then asks for the security
    // section, unlike the dashboard's agent instruction, which asks for the MCP one.
    V1FirstRunCard card([] {}, {});
    card.show();
    settle();
    apptest::click(card.linkAccountButton());
    EXPECT_EQ(opened, std::vector<SettingsSection>{SettingsSection::security});
}

}  // namespace vault_dashboard_tests
}  // namespace quorvane::pages
