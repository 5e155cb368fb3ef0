#include <gtest/gtest.h>
#include <QScrollBar>
#include <QTextCursor>
#include <QGuiApplication>
#include <QClipboard>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <QApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <any>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/FilePanel.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/LandingLayout.hpp"
#include "QuorvaneWindow/kit/V1QuickAction.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneWindow/pages/delivery/BindingBuilder.hpp"
#include "QuorvaneWindow/pages/projects/AddEnvironmentSheet.hpp"
#include "QuorvaneWindow/pages/projects/MCPSetupCard.hpp"
#include "QuorvaneWindow/pages/projects/NewProjectSheet.hpp"
#include "QuorvaneWindow/pages/projects/ProjectOverview.hpp"
#include "QuorvaneWindow/pages/projects/ProjectsLandingView.hpp"
#include "QuorvaneWindow/pages/projects/V1ProjectTemplates.hpp"
#include "QuorvaneWindow/pages/projects/V1ProjectsDashboard.hpp"
#include "QuorvaneWindow/window/ProjectsPageAssembly.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/content/projects/ProjectOverviewContent.hpp"
#include "QuorvanePresentation/content/templates/TemplateViewsContent.hpp"
#include "QuorvanePresentation/navigation/CommandNotifications.hpp"
#include "QuorvanePresentation/projects/ProjectConnectTaskRows.hpp"
#include "QuorvaneProviders/templates/ProjectTemplates.hpp"
#include "Support/FixtureWriter.hpp"
#include "Support/PaintCount.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::window {
namespace projects_page_assembly_tests {

using approvaltest::offscreenApplication;
using testing::FixtureWriter;

// A widget below `root` by object name, shown yet or not (the layouts show what they are
// given on the next turn of the event loop).
QWidget* named(QWidget* root, const QString& id) {
    return root->findChild<QWidget*>(id);
}

// The projects page over a fixture, built as the window builds it, with no launch route.
struct Page {
    ::quorvane::testing::TemporaryDirectory directory;
    desktop::Background background{1};
    desktop::NotificationBus bus;
    desktop::ScriptedFilePanel panel;
    std::shared_ptr<MetadataStore> store;
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<QWidget> window;
    pages::ProjectsLandingView* page = nullptr;

    explicit Page(FixtureWriter::Scenario scenario = FixtureWriter::Scenario::workspace) {
        offscreenApplication();
        FixtureWriter::write(scenario, directory / "metadata", platform::SystemClock::shared().now());
        store = std::make_shared<MetadataStore>(directory / "metadata");
        WorkspaceServices services;
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return loaded; }));
    }

    ~Page() {
        window.reset();
        model.reset();
        background.waitForIdle();
    }

    void post(std::string_view name, std::any object = {}) {
        bus.post(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), std::move(object));
    }

    // `launch`: the launch's environment, for its development routes.
    pages::ProjectsLandingView& show(QSize size = QSize(1200, 800), LaunchEnvironment launch = {}) {
        window = std::make_unique<QWidget>();
        window->resize(size);
        pages::ProjectsLandingView::Inputs inputs;
        inputs.model = model.get();
        inputs.bus = &bus;
        inputs.parts = projectsPageParts();
        inputs.routes = DevelopmentRoutes([launch] { return launch; },
                                          platform::BundleSettings::empty());
        inputs.filePanel = &panel;
        page = new pages::ProjectsLandingView(std::move(inputs), window.get());
        page->setGeometry(QRect(QPoint(0, 0), size));
        window->show();
        return *page;
    }

    const Project& firstProject() const { return model->state().projects.front(); }
};

TEST(ProjectsPage, LandingSearchAndTheWindowCommands) {
    Page fixture;
    pages::ProjectsLandingView& page = fixture.show();
    using Content = ProjectsPageState::Content;
    EXPECT_EQ(page.shownContent(), Content::landing);
    EXPECT_EQ(page.header()->title(), QStringLiteral("Projects"));
    EXPECT_NE(named(&page, QStringLiteral("new-project")), nullptr);

    page.header()->searchField()->setQuery(QStringLiteral(" x "));
    EXPECT_EQ(page.shownContent(), Content::wideBrowsing);
    EXPECT_NE(named(&page, QStringLiteral("rail-no-match")), nullptr);
    EXPECT_NE(named(&page, QStringLiteral("no-match")), nullptr);

    const Project project = fixture.firstProject();
    fixture.post(CommandNotifications::openProject,
                 platform::text::uppercased(project.name));
    EXPECT_EQ(page.state().selectedProjectID, project.id);
    EXPECT_EQ(page.header()->title(), QString::fromStdString(project.name));
    ASSERT_NE(page.overview(), nullptr);
    EXPECT_EQ(page.state().query, " x ");

    fixture.post(CommandNotifications::openLanding, std::string("Projects"));
    EXPECT_EQ(page.state().selectedProjectID, project.id);
    fixture.post(CommandNotifications::openLanding, std::string("projects"));
    EXPECT_EQ(page.state().selectedProjectID, std::nullopt);
    EXPECT_EQ(page.state().query, "");
    EXPECT_EQ(page.shownContent(), Content::landing);

    fixture.post(CommandNotifications::openProject, project.name);
    fixture.post(CommandNotifications::openProject, project.name.substr(0, 2));
    EXPECT_EQ(page.state().selectedProjectID, std::nullopt);

    // 859.5 points is compact; the picker takes the rail's place.
    page.setQuery("e");
    page.resize(859, 800);
    EXPECT_EQ(page.shownContent(), Content::compactBrowsing);
    EXPECT_NE(named(&page, QStringLiteral("project-picker")), nullptr);
}

// The landing as the window first shows it: the detail area of a 1200 by 800 window beside
// the docked sidebar, a compact 800 by 600 window, and a compact page tall enough for the
// full quick-action cards. Every row sits inside the page with the canvas's margin on both
// sides, and every quick-action title, wrapped or not, is as tall as its lines need.
TEST(ProjectsPage, TheLandingFitsTheDetailWidthAndShowsWrappedTitlesWhole) {
    constexpr int margin = 20;
    bool wrapped = false;
    for (const QSize size : {QSize(939, 779), QSize(800, 579), QSize(800, 779)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        Page fixture;
        pages::ProjectsLandingView& page = fixture.show(size);
        ASSERT_EQ(page.shownContent(), ProjectsPageState::Content::landing);
        // The page is built before it has its width, so it draws its landing again once.
        apptest::waitUntil([] { return false; }, std::chrono::milliseconds(40));
        auto* dashboard = page.findChild<pages::V1ProjectsDashboard*>();
        ASSERT_NE(dashboard, nullptr);

        const QRect inside(margin, 0, size.width() - 2 * margin, size.height());
        int rows = 0;
        for (const std::string id : {"overview", "quick-actions", "templates"}) {
            QWidget* row = dashboard->canvas()->rowWidget(id);
            ASSERT_NE(row, nullptr) << id;
            if (!row->isVisible()) {
                continue;
            }
            ++rows;
            EXPECT_EQ(row->mapTo(&page, QPoint()).x(), margin) << id;
            // What the row draws, all of it: no card or panel runs past the page's edges.
            QRect drawn;
            for (QWidget* child : row->findChildren<QWidget*>()) {
                if (child->isVisibleTo(&page) && !child->size().isEmpty()) {
                    drawn |= QRect(child->mapTo(&page, QPoint()), child->size());
                }
            }
            EXPECT_GE(drawn.left(), inside.left()) << id;
            EXPECT_LE(drawn.right(), inside.right()) << id;
        }
        EXPECT_GE(rows, 2);

        const auto cards = dashboard->findChildren<kit::V1QuickActionCard*>();
        ASSERT_EQ(cards.size(), 4);
        for (kit::V1QuickActionCard* card : cards) {
            QWidget* title = card->titleView();
            const int needed = title->heightForWidth(title->width());
            EXPECT_GE(title->height(), needed) << card->accessibleName().toStdString();
            EXPECT_GE(title->mapTo(card, QPoint()).y(), 0) << card->accessibleName().toStdString();
            EXPECT_LE(title->mapTo(card, QPoint()).y() + title->height(), card->height())
                << card->accessibleName().toStdString();
            wrapped = wrapped || needed > title->fontMetrics().lineSpacing() * 3 / 2;
        }
    }
    EXPECT_TRUE(wrapped) << "no title wraps: the title checks show nothing";
}

TEST(ProjectsPage, TheOverviewOfAWorkspaceProjectAndItsMCPCard) {
    Page fixture;
    pages::ProjectsLandingView& page = fixture.show();
    const Project project = fixture.firstProject();
    page.selectProject(project.id);
    pages::ProjectOverview* overview = page.overview();
    ASSERT_NE(overview, nullptr);
    for (const char* id : {"environments-section", "provisioning-section", "grants-section",
                           "bindings-section", "runtime-section", "remove-section"}) {
        EXPECT_NE(named(overview, QString::fromLatin1(id)), nullptr) << id;
    }
    auto* card = overview->findChild<pages::MCPSetupCard*>();
    ASSERT_NE(card, nullptr);
    card->hostPicker()->setCurrentIndex(1);
    EXPECT_EQ(card->host(), MCPInstallSnippet::Host::codex);
    EXPECT_EQ(card->instruction()->text(),
              QStringLiteral("Write this file at ~/.codex/config.toml, set it to 0600, then "
                             "restart Codex."));
    EXPECT_TRUE(card->preview()->isReadOnly());
    EXPECT_TRUE(card->preview()->toPlainText().contains(QStringLiteral("[mcp_servers.quorvane]")));
    EXPECT_TRUE(card->preview()->toPlainText().contains(
        QString::fromUtf8(MCPSetupPreview::credentialNotice.data())));
    // Every wrapped line of the preview is in view, the credential line last of all, and
    // the whole snippet is copied by its button.
    QCoreApplication::processEvents();
    QPlainTextEdit* preview = card->preview();
    EXPECT_EQ(preview->verticalScrollBar()->maximum(), 0);
    QTextCursor end(preview->document());
    end.movePosition(QTextCursor::End);
    EXPECT_LE(preview->cursorRect(end).bottom(), preview->viewport()->height());
    auto* copy = qobject_cast<QAbstractButton*>(named(card, QStringLiteral("mcp-copy")));
    ASSERT_NE(copy, nullptr);
    apptest::click(copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), preview->toPlainText());

    // Enrolling goes to Settings through the window, once, with no object.
    int opened = 0;
    fixture.bus.subscribe<std::any>(&page, QString::fromUtf8(CommandNotifications::openSettings.data()),
                                    [&](const std::any&) { ++opened; });
    apptest::click(card->enrollButton());
    EXPECT_EQ(opened, 1);

    // Closing a planning sheet by any means clears the seed.
    fixture.model->setRotationSeed(WorkspaceModel::RotationSeed{UUID::random(), "Key"});
    EXPECT_TRUE(apptest::waitUntil([&] { return page.sheets().isPresenting(); }));
    page.sheets().dismiss(page.sheets().currentToken());
    EXPECT_EQ(fixture.model->rotationSeed(), std::nullopt);

    // The back link returns to the landing.
    apptest::click(page.header()->backLink());
    EXPECT_EQ(page.state().selectedProjectID, std::nullopt);
}

// The window polls the activity every five seconds. A poll that finds nothing new leaves
// the open overview as it is; one that finds the document changed by another process
// draws the change in place, where the owner had scrolled to.
TEST(ProjectsPage, ThePollNeitherRebuildsTheOverviewNorMovesItsScrollPosition) {
    Page fixture;
    pages::ProjectsLandingView& page = fixture.show(QSize(1200, 640));
    page.selectProject(fixture.firstProject().id);
    auto* area = qobject_cast<QScrollArea*>(page.contentWidget());
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_TRUE(apptest::waitUntil([&] { return bar->maximum() > 400; }));
    bar->setValue(400);
    const QPointer<QWidget> shown = page.contentWidget();
    const auto poll = [&] {
        bool answered = false;
        fixture.model->refreshActivity([&] { answered = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return answered; }));
        QCoreApplication::processEvents();
    };
    for (int tick = 0; tick < 2; ++tick) {
        poll();
        EXPECT_EQ(page.contentWidget(), shown.data()) << "poll " << tick;
        EXPECT_EQ(bar->value(), 400) << "poll " << tick;
    }

    // The broker service records a receipt from its own process: the poll that brings it
    // draws it where the owner had scrolled to.
    AuditEvent receipt;
    receipt.id = UUID::random();
    receipt.at = platform::SystemClock::shared().now();
    receipt.operation = "github.rate_limit";
    receipt.decision = AuditDecision::executed;
    receipt.result = "200";
    receipt.projectID = fixture.firstProject().id;
    MetadataAuditStore(std::make_shared<MetadataStore>(fixture.directory / "metadata")).append(receipt);
    const std::size_t before = fixture.model->state().audit.size();
    poll();
    ASSERT_TRUE(apptest::waitUntil([&] { return fixture.model->state().audit.size() == before + 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(page.contentWidget(), shown.data());
    EXPECT_TRUE(apptest::waitUntil([&] { return bar->value() == 400; })) << bar->value();

    // Another writer renames the project: the next poll shows the new name, and the
    // page drawn again stays where it was.
    MetadataStore other(fixture.directory / "metadata");
    const UUID id = fixture.firstProject().id;
    other.update([&](QuorvaneMetadata& document) {
        for (Project& project : document.projects) {
            if (project.id == id) {
                project.name = "Renamed elsewhere";
            }
        }
    });
    poll();
    ASSERT_TRUE(apptest::waitUntil(
        [&] { return page.header()->title() == QStringLiteral("Renamed elsewhere"); }));
    EXPECT_EQ(page.contentWidget(), shown.data());
    auto* again = qobject_cast<QScrollArea*>(page.contentWidget());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(apptest::waitUntil([&] { return again->verticalScrollBar()->value() == 400; }));
    // The rail names the project anew, and only the new rail is there to be found.
    QList<QWidget*> rows;
    for (QWidget* row : page.findChildren<QWidget*>()) {
        if (row->objectName().startsWith(QStringLiteral("rail-")) &&
            row->objectName().contains(QString::fromStdString(id.toString()), Qt::CaseInsensitive)) {
            rows.push_back(row);
        }
    }
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.front()->accessibleName().contains(QStringLiteral("Renamed elsewhere")))
        << rows.front()->accessibleName().toStdString();
}

// A sheet the launch opens is up before the page has drawn what it shows; what the page
// draws later goes under the sheet's scrim and takes no input until the sheet closes.
TEST(ProjectsPage, ASheetOpenedByItsRouteStaysAboveWhatThePageDrawsLater) {
    Page fixture;
    pages::ProjectsLandingView& page =
        fixture.show(QSize(1200, 800), LaunchEnvironment{{"QUORVANE_OPEN_MAPPING", "1"}});
    ASSERT_TRUE(page.sheets().isPresenting());
    EXPECT_EQ(page.sheets().currentSheet()->objectName(), QStringLiteral("env-mapping"));
    page.selectProject(fixture.firstProject().id);
    QCoreApplication::processEvents();
    QWidget* drawn = page.contentWidget();
    ASSERT_NE(drawn, nullptr);
    const QWidget* card = page.sheets().card();
    ASSERT_NE(card, nullptr);
    const QPoint centre = card->mapTo(&page, card->rect().center());
    QWidget* hit = page.childAt(centre);
    EXPECT_TRUE(hit == card || card->isAncestorOf(hit))
        << (hit != nullptr ? hit->objectName().toStdString() : std::string("nothing"));
    EXPECT_FALSE(drawn->isEnabled());
    page.sheets().dismiss(page.sheets().currentToken());
    EXPECT_TRUE(drawn->isEnabled());
}

// Closing the provisioning sheet leaves nothing over the page: no scrim over the header,
// and the header and the page take input again.
TEST(ProjectsPage, ClosingTheProvisionSheetLeavesTheHeaderClear) {
    Page fixture;
    pages::ProjectsLandingView& page = fixture.show(QSize(1200, 800));
    QAbstractButton* provision = nullptr;
    for (const Project& project : fixture.model->state().projects) {
        page.selectProject(project.id);
        QCoreApplication::processEvents();
        provision = page.overview() != nullptr
                        ? qobject_cast<QAbstractButton*>(named(page.overview(), QStringLiteral("provision")))
                        : nullptr;
        if (provision != nullptr && provision->isEnabled()) {
            break;
        }
        provision = nullptr;
    }
    ASSERT_NE(provision, nullptr) << "no project of the fixture can provision";
    apptest::click(provision);
    ASSERT_TRUE(page.sheets().isPresenting());
    auto* close = qobject_cast<QAbstractButton*>(
        named(page.sheets().currentSheet(), QStringLiteral("provisioning.provision.close")));
    ASSERT_NE(close, nullptr);
    apptest::click(close);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.sheets().isPresenting());
    EXPECT_FALSE(page.sheets().overlay()->isVisible());
    QWidget* header = page.header();
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->isEnabled());
    EXPECT_TRUE(page.contentWidget()->isEnabled());
    QWidget* hit = page.childAt(header->mapTo(&page, header->rect().center()));
    EXPECT_TRUE(hit == header || header->isAncestorOf(hit))
        << (hit != nullptr ? hit->objectName().toStdString() : std::string("nothing"));
}

// "New binding" opens the binding sheet for the open project, and a connection that has
// no binding yet comes with the operations the owner chose on its connect panel ticked.
TEST(ProjectsPage, NewBindingOpensTheSheetWithTheConnectPanelsSetTicked) {
    Page fixture;
    fixture.store->update([](QuorvaneMetadata& document) { document.bindings.clear(); });
    bool reloaded = false;
    fixture.model->refresh([&] { reloaded = true; });
    ASSERT_TRUE(apptest::waitUntil([&] { return reloaded; }));
    const Connection first = fixture.model->state().connections.front();
    // The first read operation of the connection's provider: what its panel leaves on.
    std::set<Operation> chosen;
    for (const Operation operation : Operation::allCases()) {
        if (operation.provider() == first.provider && chosen.empty()) {
            chosen.insert(operation);
        }
    }
    ASSERT_FALSE(chosen.empty());
    fixture.model->setSeededAllowedOperations(first.id, chosen);

    pages::ProjectsLandingView& page = fixture.show();
    const Project project = fixture.firstProject();
    ASSERT_FALSE(fixture.model->environments(project).empty());
    page.selectProject(project.id);
    ASSERT_NE(page.overview(), nullptr);
    auto* newBinding =
        qobject_cast<QAbstractButton*>(named(page.overview(), QStringLiteral("new-binding")));
    ASSERT_NE(newBinding, nullptr);
    ASSERT_TRUE(newBinding->isEnabled());
    apptest::click(newBinding);
    auto* sheet = qobject_cast<pages::BindingBuilderSheet*>(page.sheets().currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->state().connectionID, first.id);
    EXPECT_EQ(sheet->state().operations, chosen);
    for (const Operation operation : chosen) {
        QCheckBox* toggle = sheet->operationToggle(operation);
        ASSERT_NE(toggle, nullptr);
        EXPECT_TRUE(toggle->isChecked());
    }
    sheet->cancel();
    EXPECT_FALSE(page.sheets().isPresenting());
    // Closed, it opens again from the same button.
    apptest::click(newBinding);
    EXPECT_NE(qobject_cast<pages::BindingBuilderSheet*>(page.sheets().currentSheet()), nullptr);
}

TEST(ProjectsPage, TheCompactOverviewScrollsToItsLastSection) {
    Page fixture;
    pages::ProjectsLandingView& page = fixture.show(QSize(800, 700));
    page.selectProject(fixture.firstProject().id);
    pages::ProjectOverview* overview = page.overview();
    ASSERT_NE(overview, nullptr);
    QWidget* last = named(overview, QStringLiteral("remove-section"));
    ASSERT_NE(last, nullptr);
    QScrollArea* scroll = nullptr;
    for (QWidget* up = overview->parentWidget(); up != nullptr && scroll == nullptr;
         up = up->parentWidget()) {
        scroll = qobject_cast<QScrollArea*>(up);
    }
    ASSERT_NE(scroll, nullptr);
    // The column is as tall as its content at the viewport's width, never squeezed to it.
    ASSERT_TRUE(apptest::waitUntil([&] { return scroll->verticalScrollBar()->maximum() > 0; }));
    QWidget* column = scroll->widget();
    ASSERT_NE(column, nullptr);
    EXPECT_GE(column->height(),
              column->layout()->totalHeightForWidth(scroll->viewport()->width()));
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    const QPoint bottom = last->mapTo(scroll->viewport(), QPoint(0, last->height()));
    EXPECT_LE(bottom.y(), scroll->viewport()->height());
    EXPECT_GE(bottom.y(), 0);
}

TEST(ProjectsPage, ANewProjectOpensByTheIdentifierTheModelReports) {
    Page fixture(FixtureWriter::Scenario::fresh);
    pages::ProjectsLandingView& page = fixture.show();
    page.openNewProject();
    auto* sheet = qobject_cast<pages::NewProjectSheet*>(page.sheets().currentSheet());
    ASSERT_NE(sheet, nullptr);
    sheet->nameField()->setText(QStringLiteral("Checkout"));
    sheet->cloudField()->setText(QStringLiteral(" staging "));
    sheet->addCloudEnvironment();
    sheet->cloudField()->setText(QStringLiteral("Staging"));
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    // Return in the environment field adds the environment and creates nothing yet.
    QApplication::setActiveWindow(fixture.window.get());
    sheet->cloudField()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(sheet->cloudField()->hasFocus());
    sheet->cloudField()->setText(QStringLiteral("production"));
    QTest::keyClick(sheet->cloudField(), Qt::Key_Return);
    EXPECT_EQ(sheet->form().cloudEnvironments, (std::vector<std::string>{"staging", "production"}));
    EXPECT_EQ(page.sheets().currentSheet(), sheet);
    EXPECT_FALSE(sheet->isWaiting());
    EXPECT_TRUE(fixture.model->state().projects.empty());
    // From the name field, Return creates the project.
    sheet->nameField()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(apptest::waitUntil([&] { return page.state().selectedProjectID.has_value(); }));
    EXPECT_FALSE(page.state().showNewProject);
    ASSERT_EQ(fixture.model->state().projects.size(), 1u);
    const Project created = fixture.model->state().projects.front();
    EXPECT_EQ(page.state().selectedProjectID, created.id);
    EXPECT_EQ(fixture.model->environments(created).size(), 2u);

    // A second project of that name is refused in the sheet.
    page.openNewProject();
    sheet = qobject_cast<pages::NewProjectSheet*>(page.sheets().currentSheet());
    ASSERT_NE(sheet, nullptr);
    sheet->nameField()->setText(QStringLiteral(" checkout "));
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    ASSERT_NE(sheet->duplicateError(), nullptr);
    sheet->cancel();
    EXPECT_FALSE(page.state().showNewProject);
}

// A cloud environment typed and never added with Add or Return is one the owner means:
// "Create project" creates it with the project, and the notice counts it.
TEST(ProjectsPage, CreateProjectAddsTheEnvironmentStillTypedInItsField) {
    Page fixture(FixtureWriter::Scenario::fresh);
    pages::ProjectsLandingView& page = fixture.show();
    page.openNewProject();
    auto* sheet = qobject_cast<pages::NewProjectSheet*>(page.sheets().currentSheet());
    ASSERT_NE(sheet, nullptr);
    apptest::type(sheet->nameField(), QStringLiteral("Newcomer App"));
    apptest::type(sheet->cloudField(), QStringLiteral("staging"));
    apptest::click(sheet->createButton());
    ASSERT_TRUE(apptest::waitUntil([&] { return page.state().selectedProjectID.has_value(); }));
    ASSERT_EQ(fixture.model->state().projects.size(), 1u);
    const auto environments = fixture.model->environments(fixture.model->state().projects.front());
    ASSERT_EQ(environments.size(), 1u);
    EXPECT_EQ(environments.front().name, "staging");
    EXPECT_EQ(fixture.model->statusMessage(), "Created project Newcomer App with 1 environment.");
}

// The New project sheet's texts wrap whole, at the window's large and small sizes: its
// introduction lost its last line, cut off at the height of the lines it would need on a
// wider sheet.
TEST(ProjectsPage, TheNewProjectSheetShowsEveryLineOfItsTexts) {
    for (const QSize size : {QSize(1440, 900), QSize(1024, 640)}) {
        SCOPED_TRACE(size.width());
        Page fixture(FixtureWriter::Scenario::fresh);
        pages::ProjectsLandingView& page = fixture.show(size);
        page.openNewProject();
        auto* sheet = qobject_cast<pages::NewProjectSheet*>(page.sheets().currentSheet());
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(apptest::waitUntil([&] { return sheet->isVisible(); }));
        QCoreApplication::processEvents();
        int wrapped = 0;
        for (QLabel* label : sheet->findChildren<QLabel*>()) {
            if (!label->isVisible() || !label->wordWrap()) {
                continue;
            }
            ++wrapped;
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << label->text().left(60).toStdString();
        }
        EXPECT_GE(wrapped, 2);
    }
}

TEST(ProjectsPage, AnEnvironmentNamedProductionIsStoredAsProduction) {
    Page fixture;
    pages::ProjectsLandingView& page = fixture.show();
    // A project with an environment and none named production.
    Project project = fixture.firstProject();
    for (const Project& candidate : fixture.model->state().projects) {
        const auto environments = fixture.model->environments(candidate);
        if (!environments.empty() &&
            std::none_of(environments.begin(), environments.end(), [](const Environment& e) {
                return platform::text::lowercased(e.name) == "production";
            })) {
            project = candidate;
            break;
        }
    }
    page.selectProject(project.id);
    page.addEnvironment(project.id);
    auto* sheet = qobject_cast<pages::AddEnvironmentSheet*>(page.sheets().currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->form().kind, EnvironmentKind::cloud);
    EXPECT_EQ(sheet->form().sensitivity, EnvironmentSensitivity::development);
    sheet->nameField()->setText(QStringLiteral("PRODUCTION-new"));
    EXPECT_EQ(sheet->forcedNote(), nullptr);
    // A name taken in this project is refused with the project's name.
    const std::string taken = fixture.model->environments(project).front().name;
    sheet->nameField()->setText(QString::fromStdString(taken));
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    ASSERT_NE(sheet->duplicateError(), nullptr);

    sheet->nameField()->setText(QStringLiteral("Edge"));
    sheet->setSensitivity(EnvironmentSensitivity::staging);
    sheet->add();
    EXPECT_EQ(page.state().addEnvironmentTo, std::nullopt);
    EXPECT_TRUE(apptest::waitUntil([&] {
        for (const Environment& environment : fixture.model->environments(project)) {
            if (environment.name == "Edge") {
                return environment.sensitivity == EnvironmentSensitivity::staging;
            }
        }
        return false;
    }));

    // Local without a folder cannot be added; the folder comes through the panel.
    page.addEnvironment(project.id);
    sheet = qobject_cast<pages::AddEnvironmentSheet*>(page.sheets().currentSheet());
    ASSERT_NE(sheet, nullptr);
    sheet->nameField()->setText(QStringLiteral("laptop"));
    sheet->setKind(EnvironmentKind::local);
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    fixture.panel.answers.push_back(std::filesystem::path(fixture.directory.path()));
    sheet->chooseRoot();
    EXPECT_TRUE(fixture.panel.requests.back().directoriesOnly);
    EXPECT_TRUE(sheet->addButton()->isEnabled());
    sheet->nameField()->setText(QStringLiteral("  production "));
    ASSERT_NE(sheet->forcedNote(), nullptr);
    EXPECT_FALSE(sheet->sensitivityControl()->isEnabled());
    sheet->cancel();
    EXPECT_EQ(page.state().addEnvironmentTo, std::nullopt);

    // In a project without one, "  production " is stored as production whatever the
    // control showed.
    std::optional<UUID> shop;
    fixture.model->createProject("Shop", std::nullopt, std::nullopt, {"staging"},
                                 [&](std::optional<UUID> created) { shop = created; });
    ASSERT_TRUE(apptest::waitUntil([&] { return shop.has_value(); }));
    page.addEnvironment(shop);
    sheet = qobject_cast<pages::AddEnvironmentSheet*>(page.sheets().currentSheet());
    ASSERT_NE(sheet, nullptr);
    sheet->setSensitivity(EnvironmentSensitivity::staging);
    sheet->nameField()->setText(QStringLiteral("  production "));
    ASSERT_NE(sheet->forcedNote(), nullptr);
    EXPECT_FALSE(sheet->sensitivityControl()->isEnabled());
    sheet->setSensitivity(EnvironmentSensitivity::development);
    EXPECT_EQ(sheet->form().sensitivity, EnvironmentSensitivity::staging);
    sheet->add();
    const Project shopRecord = *ProjectsPageState::record(fixture.model->state(), shop);
    EXPECT_TRUE(apptest::waitUntil([&] {
        for (const Environment& environment : fixture.model->environments(shopRecord)) {
            if (environment.name == "production") {
                return environment.sensitivity == EnvironmentSensitivity::production;
            }
        }
        return false;
    }));
}


// An overview left open with nothing waiting to be provisioned draws nothing at its clock's
// ticks: its provisioning section keeps the rows it drew, and the page under them is not laid
// out and drawn again each second, whether or not the project has a cloud environment.
TEST(ProjectsPage, AnOverviewWithNothingWaitingDrawsNothingAtItsClocksTicks) {
    Page fixture;
    pages::ProjectsLandingView& page = fixture.show();
    std::optional<UUID> bare;
    fixture.model->createProject("Bare", std::nullopt, std::nullopt, {},
                                 [&](std::optional<UUID> created) { bare = created; });
    ASSERT_TRUE(apptest::waitUntil([&] { return bare.has_value(); }));
    std::optional<UUID> cloud;
    for (const Project& project : fixture.model->state().projects) {
        for (const Environment& environment : fixture.model->environments(project)) {
            cloud = !cloud && environment.kind == EnvironmentKind::cloud ? project.id : cloud;
        }
    }
    ASSERT_TRUE(cloud.has_value());
    // What the window's loop draws of what waits now, served until a turn of it draws nothing.
    const auto served = [] {
        int drawn = 0;
        for (int turn = 0; turn < 50; ++turn) {
            testing::PaintCount paints;
            QCoreApplication::instance()->installEventFilter(&paints);
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::instance()->removeEventFilter(&paints);
            drawn += paints.paints;
            if (paints.paints == 0) {
                break;
            }
        }
        return drawn;
    };
    // The page left to draw what its opening asked for, its timers served, until it has drawn
    // nothing for a third of a second.
    const auto rest = [&served] {
        auto quietSince = std::chrono::steady_clock::now();
        const auto limit = quietSince + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(300) &&
               std::chrono::steady_clock::now() < limit) {
            QTest::qWait(10);
            if (served() > 0) {
                quietSince = std::chrono::steady_clock::now();
            }
        }
    };
    struct Case {
        const char* name;
        UUID project;
        std::string_view words;
    };
    for (const Case& c : {Case{"a project with a cloud environment", *cloud,
                               ProjectOverviewContent::provisioningIdle},
                          Case{"a project with none", *bare, ProjectOverviewContent::provisioningNoCloud}}) {
        SCOPED_TRACE(c.name);
        page.selectProject(c.project);
        rest();
        pages::ProjectOverview* overview = page.overview();
        ASSERT_NE(overview, nullptr);
        const QPointer<QLabel> idle =
            qobject_cast<QLabel*>(named(overview, QStringLiteral("provisioning-idle")));
        ASSERT_FALSE(idle.isNull());
        EXPECT_EQ(idle->text(), QString::fromUtf8(c.words.data(), static_cast<qsizetype>(c.words.size())));
        int drawn = 0;
        for (int second = 0; second < 3; ++second) {
            overview->tick();
            drawn += served();
        }
        EXPECT_EQ(drawn, 0);
        EXPECT_EQ(qobject_cast<QLabel*>(named(overview, QStringLiteral("provisioning-idle"))),
                  idle.data());
    }
}

TEST(ProjectsPage, ANewProjectsOverviewOffersWhatItCanAndTheQuickActionsSayWhyNot) {
    Page fixture(FixtureWriter::Scenario::fresh);
    pages::ProjectsLandingView& page = fixture.show();
    // A search with no project: "No project yet" and the quick actions with their reasons.
    page.setQuery("zz");
    EXPECT_EQ(page.shownContent(), ProjectsPageState::Content::empty);
    ASSERT_NE(named(&page, QStringLiteral("projects-empty")), nullptr);
    auto* grid = page.findChild<kit::QuickActionGrid*>(QStringLiteral("projects-quick-actions"));
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->cards().size(), 4u);
    EXPECT_FALSE(grid->cards()[2]->isEnabled());
    EXPECT_EQ(grid->cards()[2]->accessibleDescription(),
              QStringLiteral("Connect a service first \u2014 a binding names one connection"));
    page.setQuery({});

    std::optional<UUID> bare;
    fixture.model->createProject("Bare", std::nullopt, std::nullopt, {},
                                 [&](std::optional<UUID> created) { bare = created; });
    ASSERT_TRUE(apptest::waitUntil([&] { return bare.has_value(); }));
    page.selectProject(bare);
    pages::ProjectOverview* overview = page.overview();
    ASSERT_NE(overview, nullptr);
    auto* noEnvironment = qobject_cast<QLabel*>(named(overview, QStringLiteral("no-environment")));
    ASSERT_NE(noEnvironment, nullptr);
    EXPECT_EQ(noEnvironment->textFormat(), Qt::MarkdownText);
    auto* newBinding = qobject_cast<QAbstractButton*>(named(overview, QStringLiteral("new-binding")));
    auto* grant = qobject_cast<QAbstractButton*>(named(overview, QStringLiteral("grant")));
    auto* provision = qobject_cast<QAbstractButton*>(named(overview, QStringLiteral("provision")));
    ASSERT_TRUE(newBinding && grant && provision);
    EXPECT_FALSE(newBinding->isEnabled());
    EXPECT_FALSE(grant->isEnabled());
    EXPECT_EQ(grant->accessibleDescription(),
              QStringLiteral("Enroll an MCP client first \u2014 a grant is scoped to an enrolled client"));
    EXPECT_FALSE(provision->isEnabled());
    EXPECT_EQ(provision->accessibleDescription(),
              QStringLiteral("Add a cloud environment first \u2014 provisioning maps a provider resource to one"));
    EXPECT_NE(named(overview, QStringLiteral("no-service")), nullptr);
    EXPECT_NE(named(overview, QStringLiteral("runtime-empty")), nullptr);

    // The clock moves the overview's time on.
    const platform::Date before = overview->tickTime();
    overview->tick();
    EXPECT_GE(overview->tickTime(), before);

    // A grant's revocation asks first; Cancel clears the pending grant and revokes nothing.
    GrantSummary summary;
    summary.id = UUID::random();
    summary.scopeLabel = "Bare / staging";
    overview->askToRevoke(summary);
    QWidget* confirmation = page.sheets().currentSheet();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->objectName(), QStringLiteral("grant-confirmation"));
    ASSERT_TRUE(overview->revoking());
    apptest::click(named(confirmation, QStringLiteral("cancel")));
    EXPECT_FALSE(overview->revoking());
    EXPECT_FALSE(page.sheets().isPresenting());

    // The MCP setup sheet closes through its own button and clears the page's state.
    page.openMCPSetup();
    auto* mcp = qobject_cast<pages::MCPSetupSheet*>(page.sheets().currentSheet());
    ASSERT_NE(mcp, nullptr);
    EXPECT_EQ(mcp->card()->host(), MCPInstallSnippet::Host::claudeCode);
    mcp->close();
    EXPECT_FALSE(page.state().showMCPSetup);

    // Removing the open project brings the landing back; the selection stays stored.
    const Project record = *ProjectsPageState::record(fixture.model->state(), bare);
    fixture.model->requestRemove(record);
    ASSERT_TRUE(fixture.model->pendingRemoval().has_value());
    fixture.model->confirmPendingRemoval();
    ASSERT_TRUE(apptest::waitUntil([&] { return fixture.model->state().projects.empty(); }));
    EXPECT_EQ(page.shownContent(), ProjectsPageState::Content::landing);
    EXPECT_EQ(page.state().selectedProjectID, bare);
    EXPECT_EQ(page.overview(), nullptr);
}

// The whole road as the window has it, over a first-run workspace: the projects landing
// shows the template dashboard; "launch" with its default selection creates the project,
// its environments and its task file; the dashboard outlives the redraws the create causes;
// and the new project's overview lists its connect tasks.
TEST(ProjectsPage, ATemplateProjectMadeFromTheLandingShowsItsConnectTasksInTheOverview) {
    Page fixture(FixtureWriter::Scenario::fresh);
    pages::ProjectsLandingView& page = fixture.show();
    // The page's first layout pass is compact; the dashboard it made then goes once the
    // window's width is known.
    QPointer<pages::V1ProjectsDashboard> dashboard;
    ASSERT_TRUE(apptest::waitUntil([&] {
        for (auto* shown : page.findChildren<pages::V1ProjectsDashboard*>()) {
            if (shown->isVisible()) {
                dashboard = shown;
            }
        }
        return dashboard != nullptr;
    }));
    const ProjectTemplate launch = *ProjectTemplateCatalog::templateWithID("launch");
    dashboard->openStartSheet(launch);
    ASSERT_TRUE(apptest::waitUntil([&] { return dashboard->startSheet() != nullptr; }));
    apptest::click(dashboard->startSheet()->createButton());
    ASSERT_TRUE(apptest::waitUntil([&] { return !fixture.model->state().projects.empty(); }));
    ASSERT_TRUE(apptest::waitUntil([&] { return !dashboard || !dashboard->openTemplate(); }));
    EXPECT_NE(dashboard, nullptr) << "the landing keeps its dashboard across the create's redraws";

    const Project project = fixture.firstProject();
    EXPECT_EQ(project.name, launch.title);
    EXPECT_TRUE(std::filesystem::exists(fixture.store->directory() / "template-tasks.json"));
    fixture.post(CommandNotifications::openProject, project.name);
    ASSERT_NE(page.overview(), nullptr);
    QWidget* tasks = nullptr;
    ASSERT_TRUE(apptest::waitUntil([&] {
        tasks = named(page.overview(), QStringLiteral("connect-tasks"));
        return tasks != nullptr;
    }));
    const std::vector<ProjectConnectTaskRow> rows = projectConnectTaskRows(
        fixture.model->connectTasks(), project.id, fixture.model->state(), ServiceCatalog::current());
    ASSERT_FALSE(rows.empty());
    auto* count = tasks->findChild<QLabel*>(QStringLiteral("tasks-count"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text().toStdString(), TemplateViewsContent::tasksDoneText(rows));
}

}  // namespace projects_page_assembly_tests
}  // namespace quorvane::window
