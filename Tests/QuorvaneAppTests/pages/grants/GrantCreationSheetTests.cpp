/*
 * Exercises the sheet that creates a grant, over a real store and model but with no broker. The
 * fixture writes a small document, waits for the model to load it, then shows the sheet with a
 * fixed clock and counts how often it asks to be dismissed. The tests start it from different
 * seeds and follow a choice of scope, project or environment through to the coverage text and the
 * submit button. The last one fills the document with very long names and checks the layout at two
 * widths and in both scopes.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QScrollArea>
#include <QScrollBar>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/FittedNames.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneWindow/pages/grants/GrantCreationSheet.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace grant_creation_sheet_tests {

using approvaltest::serveUntil;
using testing::fixedID;
namespace C = GrantCreationContent;

// One fixed instant for the document and for the sheet's clock, so the ages and expiries shown do
// not depend on when the test is run.
const Date kNow = Date(std::chrono::seconds(1'800'000'000));

// The number picks the fixed ID, so a test can tell the clients apart without storing anything.
// The hash and digest are just 64 repeated letters, enough to fill the fields.
EnrolledClient pairedClient(int n, std::string name) {
    EnrolledClient client;
    client.id = fixedID(n);
    client.displayName = std::move(name);
    client.credentialHash = std::string(64, 'c');
    client.createdAt = kNow;
    client.kind = EnrolledClientKind::pairedInstance;
    client.credentialGeneration = 1;
    client.identificationStrength = AgentIdentificationStrength::codeSignature;
    client.pairingDigest = std::string(64, 'd');
    return client;
}

// Project "Shop" (10) with "Development" (20) and a production "Live" (21), each bound to
// a verified GitHub connection; the clients "alpha" (1) and "Beta" (2), unless none.
QuorvaneMetadata shop(bool withClients) {
    QuorvaneMetadata document = QuorvaneMetadata::fresh(kNow);
    document.projects = {{fixedID(10), "Shop", std::nullopt, kNow}};
    document.environments = {
        Environment(fixedID(20), fixedID(10), "Development", EnvironmentKind::cloud, std::nullopt,
                    EnvironmentSensitivity::development, kNow),
        Environment(fixedID(21), fixedID(10), "Live", EnvironmentKind::cloud, std::nullopt,
                    EnvironmentSensitivity::production, kNow)};
    if (withClients) {
        // Stored with "alpha" first, while the sheet is expected to list "Beta" first, so the
        // tests can tell a sorted menu from one in stored order.
        document.enrolledClients = {pairedClient(1, "alpha"), pairedClient(2, "Beta")};
    }
    VaultItem item;
    item.id = fixedID(40);
    item.label = "GitHub token";
    item.keychainAccount = "account-40";
    // The verification below repeats this version and the account name, so it speaks of the
    // credential that is stored now and not of an earlier one.
    item.credentialVersion = fixedID(41);
    document.vaultItems = {item};
    Connection connection;
    connection.id = fixedID(30);
    connection.provider = Provider::github;
    connection.label = "GitHub";
    connection.vaultItemID = item.id;
    connection.state = ConnectionState::verified;
    ConnectionVerification verification;
    verification.credentialVersion = fixedID(41);
    verification.keychainAccount = "account-40";
    verification.providerContractRevision = "github.v1";
    verification.verifiedAt = kNow - std::chrono::minutes(1);
    verification.principalID = "octocat";
    connection.verification = verification;
    document.connections = {connection};
    for (int environment : {20, 21}) {
        Binding binding;
        // Gives 50 and 51 for the environments 20 and 21, clear of the other IDs in this document.
        binding.id = fixedID(30 + environment);
        binding.projectID = fixedID(10);
        binding.environmentID = fixedID(environment);
        binding.connectionID = fixedID(30);
        binding.allowedOperations = {Operation::githubListRepositories};
        document.bindings.push_back(binding);
    }
    return document;
}

// A model over that document, with no broker: every creation fails as an unreachable
// broker's would.
struct Sheet {
    testing::TemporaryDirectory directory;
    desktop::Background background{1};
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<GrantCreationSheet> sheet;
    // Counts the requests to close. The callback does nothing else, so the sheet stays up and a
    // test can ask for a second dismissal.
    int dismissals = 0;

    Sheet(C::Seed seed, bool withClients = true,
          const std::function<void(QuorvaneMetadata&)>& edit = {}) {
        approvaltest::offscreenApplication();
        auto store = std::make_shared<MetadataStore>(directory.path() / "metadata");
        store->update([&](QuorvaneMetadata& document) {
            document = shop(withClients);
            // Runs inside the same update, after the standard document is in place, so an edit can
            // overwrite parts of it and the model never loads the unedited version.
            if (edit) {
                edit(document);
            }
        });
        WorkspaceServices services;
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        // The sheet is built from the model's state, so the load has to be finished first;
        // otherwise it would open without clients or projects.
        EXPECT_TRUE(serveUntil([&] { return loaded; }));
        sheet = std::make_unique<GrantCreationSheet>(*model, seed, [this] { ++dismissals; });
        // Set before the sheet is shown, so the texts the test reads come from the fixed time.
        sheet->setClock([] { return kNow; });
        sheet->resize(GrantCreationSheet::sheetSize());
        sheet->show();
    }
    ~Sheet() {
        // The sheet holds a reference to the model and goes first. Background work is then waited
        // for while its owner and the store's directory still exist.
        sheet.reset();
        model.reset();
        background.waitForIdle();
    }
};

TEST(GrantCreationSheet, TheAnySeedListsBetaBeforeAlphaAndWaitsForAnEnvironment) {
    Sheet s(C::Seed::anyEnrolledClient());
    QComboBox* picker = s.sheet->clientPicker();
    // Two clients and the placeholder at the top.
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), "Choose a client");
    // The order is that of the bytes, where "B" is 66 and "a" is 97. A sort that ignored case
    // would put "alpha" first.
    EXPECT_EQ(picker->itemText(1), "Beta");
    EXPECT_EQ(picker->itemText(2), "alpha");
    // The seed names no client, yet the sheet opens on the first real one and not on the
    // placeholder, so only the environment is left to choose.
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_EQ(s.sheet->coverageTexts(),
              QStringList{QStringLiteral("Choose a scope and at least one environment.")});
    EXPECT_FALSE(s.sheet->submitButton()->isEnabled());
    EXPECT_EQ(s.sheet->submitButton()->text(), QStringLiteral("Continue\u2026"));
    // Return does nothing while the button is disabled.
    apptest::press(s.sheet.get(), Qt::Key_Return);
    EXPECT_FALSE(s.sheet->state().submitting);

    EXPECT_EQ(s.sheet->environmentTexts(),
              (QStringList{QStringLiteral("Shop \u00B7 Development"),
                           QStringLiteral("Shop \u00B7 Live")}));
    EXPECT_EQ(s.sheet->environmentToggle(fixedID(21))->accessibleName(), "Shop, Live, production");
    // Chooses the production environment alone. The sheet does not drop it quietly: it explains
    // the switch, names "Live" in the coverage text and keeps the button off.
    apptest::click(s.sheet->environmentToggle(fixedID(21)));
    EXPECT_EQ(s.sheet->productionTexts(),
              QStringList{QStringLiteral(
                  "You selected 1 production environment. Without this switch the grant is "
                  "refused rather than quietly narrowed.")});
    EXPECT_EQ(s.sheet->coverageTexts(),
              QStringList{QStringLiteral("Auto-allow excludes production environments. Include "
                                         "production explicitly to cover Live.")});
    EXPECT_FALSE(s.sheet->submitButton()->isEnabled());

    // Switching the scope empties the environments.
    s.sheet->scopeControl()->choices()[1]->click();
    EXPECT_TRUE(s.sheet->state().environmentIDs.empty());
    // The new scope has no project chosen yet, so the list gives way to a hint instead of showing
    // environments that belong to the old scope.
    EXPECT_EQ(s.sheet->environmentTexts(),
              QStringList{QStringLiteral("Choose at least one project first.")});
}

TEST(GrantCreationSheet, AProjectSeedPreviewsTheCoverageAndAFailedCreationKeepsTheSheet) {
    Sheet s(C::Seed::project(fixedID(10)));
    EXPECT_TRUE(s.sheet->projectToggle(fixedID(10))->isChecked());
    // The seed ticks the project and its development environment but leaves "Live" alone, so
    // production is covered only when the user asks for it.
    EXPECT_TRUE(s.sheet->environmentToggle(fixedID(20))->isChecked());
    EXPECT_FALSE(s.sheet->environmentToggle(fixedID(21))->isChecked());
    EXPECT_NE(s.sheet->findChild<kit::Chip*>(QStringLiteral("production-chip")), nullptr);
    // Which agents a grant over these projects covers, by name, those later included.
    ASSERT_NE(s.sheet->projectAgentsNote(), nullptr);
    // Asks whether the note would be seen once the sheet is, which does not depend on the state of
    // the windows around it.
    EXPECT_TRUE(s.sheet->projectAgentsNote()->isVisibleTo(s.sheet.get()));
    EXPECT_EQ(s.sheet->projectAgentsNote()->text(),
              QStringLiteral("Agents covered: \u201CBeta\u201D, \u201Calpha\u201D, and every agent "
                             "enrolled or paired later."));
    const QStringList coverage = s.sheet->coverageTexts();
    // Stops the test here if the list has another length, since the next line reads the fifth
    // entry.
    ASSERT_EQ(coverage.size(), 6);
    // The document has two bindings, one for each environment. Only "Development" is ticked, so
    // one is counted.
    EXPECT_EQ(coverage[4], "1 binding covered. Matching actions will run without a prompt until "
                           "this grant expires.");
    ASSERT_TRUE(s.sheet->submitButton()->isEnabled());

    apptest::press(s.sheet.get(), Qt::Key_Return);
    // Seen directly after the key press, before the event loop has run, so the sheet is locked
    // against a second submission from the start.
    EXPECT_TRUE(s.sheet->state().submitting);
    EXPECT_EQ(s.sheet->submitButton()->text(), QStringLiteral("Waiting for you\u2026"));
    EXPECT_FALSE(s.sheet->submitButton()->isEnabled());
    // With no broker the creation can only fail. The sheet must then unlock with its choices kept,
    // so that the user can try again.
    ASSERT_TRUE(serveUntil([&] { return !s.sheet->state().submitting; }));
    EXPECT_EQ(s.sheet->submitButton()->text(), QStringLiteral("Continue\u2026"));
    EXPECT_TRUE(s.sheet->submitButton()->isEnabled());
    EXPECT_EQ(s.dismissals, 0);
    // The failure reaches the page behind the sheet, not the sheet.
    EXPECT_TRUE(s.model->errorMessage().has_value());
}

TEST(GrantCreationSheet, WithoutAnActiveClientTheNoteReplacesThePanels) {
    Sheet s(C::Seed::anyEnrolledClient(), false);
    EXPECT_FALSE(s.sheet->noClientNote()->isHidden());
    EXPECT_TRUE(s.sheet->panels()->isHidden());
    EXPECT_FALSE(s.sheet->submitButton()->isEnabled());
    // Escape is Cancel, at any time.
    apptest::press(s.sheet.get(), Qt::Key_Escape);
    // Escape and the Cancel button lead to the same callback. The fixture only counts, so the
    // sheet is still there for the second one.
    EXPECT_EQ(s.dismissals, 1);
    apptest::click(s.sheet->cancelButton());
    EXPECT_EQ(s.dismissals, 2);
}

TEST(GrantCreationSheet, AProjectSeedWithoutClientsStillFollowsThePolicy) {
    // The seed asks for a project scope, which names no client. The panels are hidden as in the
    // test above, but here the request needs nothing more and can be sent.
    Sheet s(C::Seed::project(fixedID(10)), false);
    EXPECT_TRUE(s.sheet->panels()->isHidden());
    // The seeded project-scoped request is complete and the policy accepts it.
    EXPECT_TRUE(s.sheet->submitButton()->isEnabled());
}

// Names an agent wrote into the document: the client menu and the agents line name each
// client as the prompts do, and a long unbroken name is cut inside its card, whatever the
// sheet's width, rather than running past it or widening the sheet.
TEST(GrantCreationSheet, NamesReadAsThePromptsShowThemAndALongOneIsCutInsideItsCard) {
    // Has no space or hyphen where a line could break, so a layout that relies on word wrap has to
    // cut it or run over.
    const std::string unbroken(64, 'W');
    Sheet s(C::Seed::project(fixedID(10)), true, [&](QuorvaneMetadata& document) {
        // The raw name has a zero-width space inside "paired". The sheet is expected to show it as
        // "Editor (by its code signature)", without that word and the one after it.
        document.enrolledClients[0].displayName =
            "Editor (pai\u200Bred; identified by its code signature)";
        document.enrolledClients[1].displayName = unbroken;
        document.projects[0].name = std::string(120, 'M') + "\u201D Request code: 4F2A";
        document.environments[0].name = std::string(120, 'D');
        document.environments[1].name = std::string(100, 'L');
    });
    QComboBox* picker = s.sheet->clientPicker();
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(1), "Editor (by its code signature)");
    EXPECT_EQ(picker->itemText(2), QString::fromStdString(unbroken));
    // The full wording is compared, not what fits on the line. The 64-letter name is cut to 48
    // letters and an ellipsis here, while the menu entry above keeps all 64.
    EXPECT_EQ(s.sheet->projectAgentsNote()->fullText(),
              QStringLiteral("Agents covered: \u201CEditor (by its code signature)\u201D, \u201C") +
                  QString::fromStdString(unbroken.substr(0, 48)) +
                  QStringLiteral("\u2026\u201D, and every agent enrolled or paired later."));

    for (const int width : {GrantCreationSheet::idealWidth, GrantCreationSheet::minimumWidth}) {
        // Adds the width to a failure message, since the same checks run at both widths.
        SCOPED_TRACE(width);
        s.sheet->resize(width, GrantCreationSheet::idealHeight);
        // Projects first, then clients. Each pass clicks its scope, so the second width starts
        // with a real switch back to projects.
        for (const bool clientScope : {false, true}) {
            s.sheet->scopeControl()->choices()[clientScope ? 0 : 1]->click();
            if (clientScope) {
                // The long-named client over both environments: the policy's refusal names
                // the production one.
                picker->setCurrentIndex(2);
                // QComboBox emits activated only for a choice made by the user. Setting the index
                // in code does not, so the signal is sent by hand for the sheet to take up the
                // client.
                Q_EMIT picker->activated(2);
                // Switching the scope has emptied the environments, so each click turns its toggle
                // on, at the second width as well as at the first.
                s.sheet->environmentToggle(fixedID(20))->click();
                s.sheet->environmentToggle(fixedID(21))->click();
                EXPECT_EQ(s.sheet->coverageTexts(),
                          QStringList{QStringLiteral("Auto-allow excludes production environments. "
                                                     "Include production explicitly to cover ") +
                                      QString(100, u'L') + QStringLiteral(".")});
            }
            QScrollArea* panels = s.sheet->panels();
            QWidget* column = panels->widget();
            // The layouts settle over some turns of the event loop, more of them on a busy
            // machine: the checks below run once every card lies within the column, or once
            // a while has passed and they fail.
            const auto settled = [&] {
                for (QWidget* widget : column->findChildren<QWidget*>()) {
                    const QRect drawn(widget->mapTo(column, QPoint(0, 0)), widget->size());
                    // Hidden widgets and those with no width draw nothing, so where they lie does
                    // not matter.
                    if (widget->isVisibleTo(column) && widget->width() != 0 &&
                        (drawn.left() < 0 || drawn.right() > column->rect().right())) {
                        return false;
                    }
                }
                // The column itself must fit the viewport too. Otherwise the cards could lie
                // inside a column that had grown wider than the panel showing it.
                return column->width() <= panels->viewport()->width();
            };
            // Lets layout requests already queued be handled before settled() is first asked.
            // Without this the old layout could pass as settled before the new names or width had
            // any effect.
            for (int turn = 0; turn < 5; ++turn) {
                QCoreApplication::processEvents();
            }
            for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                 !settled() && std::chrono::steady_clock::now() < until;) {
                // Handles events for up to 10 ms, then sleeps 5 ms so that waiting does not keep a
                // processor busy. Running out of time is no failure in itself; the checks below
                // decide.
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_LE(column->width(), panels->viewport()->width());
            // The sheet was resized to this width. A name whose minimum size reached the sheet
            // would push it wider.
            EXPECT_LE(s.sheet->width(), width);
            for (QWidget* widget : column->findChildren<QWidget*>()) {
                if (!widget->isVisibleTo(column) || widget->width() == 0) {
                    continue;
                }
                const QRect drawn(widget->mapTo(column, QPoint(0, 0)), widget->size());
                // QRect::right() is the left edge plus the width less one, so a widget 400 wide at
                // 0 ends at 399, the same as a column 400 wide, and just fits. The message names
                // the widget that does not.
                EXPECT_TRUE(drawn.left() >= 0 && drawn.right() <= column->rect().right())
                    << widget->metaObject()->className() << " " << widget->objectName().toStdString()
                    << " at " << drawn.x() << "+" << drawn.width() << " in " << column->width();
            }
            // The sheet at its top and scrolled to its end, for a person to look at.
            const auto pictures = std::filesystem::path(QUORVANE_BUILD_DIRECTORY) / "grant-sheet";
            std::filesystem::create_directories(pictures);
            // One name for each pairing of width and scope, so the pictures of one pass do not
            // overwrite those of another.
            const std::string name =
                "long-names-" + std::to_string(width) + (clientScope ? "-client" : "-projects");
            panels->verticalScrollBar()->setValue(0);
            s.sheet->grab().save(QString::fromStdString((pictures / (name + ".png")).string()));
            // The maximum is read at this point, after the layout has settled, so the second
            // picture shows the true end of the panels.
            panels->verticalScrollBar()->setValue(panels->verticalScrollBar()->maximum());
            s.sheet->grab().save(QString::fromStdString((pictures / (name + "-end.png")).string()));
        }
    }
}

}  // namespace grant_creation_sheet_tests
}  // namespace quorvane::pages
