/*
 * Drives the project template views, the projects dashboard and the environment mapping sheet as
 * real widgets on an offscreen Qt application, over stores kept in temporary directories. Two
 * world structs own what a test shares: a store on disk, a background runner and a loaded model,
 * plus the dashboard and its recorded callbacks in the first. A test acts by clicking or calling a
 * widget, lets the event loop settle, then looks widgets up again by id and reads the model's
 * state. Settling matters because deletions and background results arrive later than the call that
 * caused them. The last tests reuse the same settle helper for the mapping sheet.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/FilePanel.hpp"
#include "QuorvaneWindow/kit/LandingLayout.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/pages/projects/V1ProjectTemplates.hpp"
#include "QuorvaneWindow/pages/projects/V1ProjectsDashboard.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "Support/FixtureWriter.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace template_views_app_tests {

using approvaltest::offscreenApplication;
namespace content = ::quorvane::TemplateViewsContent;

// Lets the interface come to rest after an action. Tests call it before checking that a widget is
// gone or has been replaced.
void settle() {
    // Widgets dropped with deleteLater stay findable until their DeferredDelete event is handled,
    // and plain event processing outside a running event loop leaves those events queued. Sending
    // them by hand is what makes a lookup for a removed widget return null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The condition is never true, so this wait ends on its 40 ms limit rather than on a result.
    // Work that may take longer needs its own waitUntil with a real condition.
    apptest::waitUntil([] { return false; }, std::chrono::milliseconds(40));
}

// A model over the `fresh` fixture (or an empty document), loaded, with a dashboard whose
// quick actions are recorded.
struct TemplatesWorld {
    ::quorvane::testing::TemporaryDirectory directory;
    // Members are destroyed in reverse order, so the declaration order here is a rule: the page
    // goes first, then the call log, the panel and the defaults it points to, then the model, and
    // only later the background runner the model was given by raw pointer.
    desktop::Background background{1};
    std::shared_ptr<MetadataStore> store;
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<desktop::Defaults> defaults;
    desktop::ScriptedFilePanel panel;
    // Names of the quick actions in the order they fired. build() does not clear it, so entries
    // from an earlier page would stay in the list.
    std::vector<std::string> calls;
    std::unique_ptr<V1ProjectsDashboard> page;

    // With fresh set, the fixture is written before the store opens the path. With false nothing
    // is written there, so the model starts from an empty document.
    explicit TemplatesWorld(bool fresh = true) {
        // Qt widgets can't be constructed before an application object exists, so this comes ahead
        // of everything the tests build.
        offscreenApplication();
        const std::filesystem::path path = directory / "metadata";
        if (fresh) {
            ::quorvane::testing::FixtureWriter::write(::quorvane::testing::FixtureWriter::Scenario::fresh,
                                                      path, platform::SystemClock::shared().now());
        }
        store = std::make_shared<MetadataStore>(path);
        WorkspaceServices services;
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        // The refresh reports through its callback, so the constructor waits for the flag. A test
        // can then read the model's state at once, without a wait of its own.
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return loaded; }));
        // Kept inside the temporary directory, so a dismissed checklist stored by one test can't
        // reach the next. It does outlast a call to build(), because only the page is made anew.
        defaults = std::make_unique<desktop::Defaults>(directory / "defaults");
    }

    // Can be called several times in a test: each call replaces the page, while the model, the
    // defaults and the scripted panel carry over. A route of nullopt opens no sheet, "all" opens
    // the list of all templates, and an unknown id opens nothing.
    void build(bool compact = false, std::optional<std::string> route = std::nullopt,
               QSize size = QSize(1100, 760)) {
        // The old dashboard is destroyed before the new one is made, so two pages never share the
        // model and the defaults at once. Pointers taken from the earlier page are dead from here
        // on.
        page.reset();
        V1ProjectsDashboard::Inputs inputs;
        inputs.model = model.get();
        inputs.compact = compact;
        inputs.defaults = defaults.get();
        inputs.filePanel = &panel;
        inputs.routeTemplateID = std::move(route);
        inputs.onScanImport = [this] { calls.push_back("scan"); };
        inputs.onCopyAgentInstruction = [this] { calls.push_back("copy"); };
        inputs.onReviewExport = [this] { calls.push_back("export"); };
        inputs.onManageMapping = [this] { calls.push_back("mapping"); };
        page = std::make_unique<V1ProjectsDashboard>(std::move(inputs));
        page->resize(size);
        page->show();
        settle();
    }

    // Searches the current page on each call and gives null when nothing matches, which is how
    // tests show that a panel is absent. Ask again after a step that rebuilds widgets instead of
    // keeping the pointer.
    QWidget* id(const QString& name) const { return apptest::findId(page.get(), name); }
    void click(const QString& name) const {
        QWidget* widget = id(name);
        // A fatal assertion returns only from the function it stands in. A missing widget
        // therefore ends this helper and fails the test, but the caller's next lines still run.
        ASSERT_NE(widget, nullptr) << name.toStdString();
        apptest::click(widget);
        settle();
    }
    // Reads the cards from the rail on the page at this moment, and gives an empty list when the
    // page has no rail.
    std::vector<V1ProjectTemplateCard*> railCards() const {
        std::vector<V1ProjectTemplateCard*> cards;
        if (auto* rail = page->findChild<V1ProjectTemplatesRail*>()) {
            cards = rail->cards();
        }
        return cards;
    }
};

TEST(TemplateRailView, FiveCardsOrThreeWhenCompactWithTheRailLabel) {
    TemplatesWorld world;
    world.build(false);
    auto* rail = world.page->findChild<V1ProjectTemplatesRail*>();
    ASSERT_NE(rail, nullptr);
    EXPECT_EQ(rail->cards().size(), 5u);
    EXPECT_EQ(rail->accessibleName(), QStringLiteral("Project templates, 5 shown of 7"));
    // The canvas hands out its heights by position, and the third one is the height the rail's
    // cards are derived from. Comparing with railCardHeight ties the card to the layout rather
    // than to a fixed number.
    const qreal height = world.page->canvas()->heights()[2];
    EXPECT_EQ(rail->cards().front()->cardHeight(), content::railCardHeight(height));

    world.build(true);
    // build() has destroyed the first page together with its rail, so the pointer must be fetched
    // again before it is used.
    rail = world.page->findChild<V1ProjectTemplatesRail*>();
    ASSERT_NE(rail, nullptr);
    EXPECT_EQ(rail->cards().size(), 3u);
    EXPECT_EQ(rail->accessibleName(), QStringLiteral("Project templates, 3 shown of 7"));
}

TEST(TemplateRailView, CardAt164PointsIsCompactAndAt190ShowsItsDescription) {
    offscreenApplication();
    const ProjectTemplate& launch = ProjectTemplateCatalog::compiled().front();
    int opened = 0;
    // A rail height of 200 gives a card height of 164, as checked below. At that height the card
    // is compact: it has no description label and its tile is 30 wide instead of 40.
    V1ProjectTemplateCard small(launch, ServiceCatalog::current(), content::railCardHeight(200),
                                [&] { ++opened; });
    small.resize(240, 164);
    small.show();
    EXPECT_EQ(small.cardHeight(), 164);
    EXPECT_TRUE(small.isCompact());
    EXPECT_EQ(small.detailLabel(), nullptr);
    EXPECT_EQ(small.tile()->width(), 30);
    apptest::click(&small);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(small.accessibleName().toStdString(),
              content::cardAccessibilityLabel(launch, ServiceCatalog::current()));

    V1ProjectTemplateCard grid(launch, ServiceCatalog::current(), content::gridCardHeight, [] {});
    EXPECT_FALSE(grid.isCompact());
    ASSERT_NE(grid.detailLabel(), nullptr);
    EXPECT_EQ(grid.detailLabel()->text().toStdString(), launch.description);
    EXPECT_EQ(grid.tile()->width(), 40);

    // The description takes the lines the card has room for: whole where they hold it, with
    // no tooltip; cut on a narrower card, it ends in an ellipsis and the whole of it is the
    // tooltip, where the pointer rests.
    grid.resize(220, static_cast<int>(content::gridCardHeight));
    grid.show();
    // The resize and the layout it causes are delivered as events, so the label's text is read
    // only after they have been processed.
    QCoreApplication::processEvents();
    const QLabel* detail = grid.detailLabel();
    EXPECT_FALSE(detail->text().endsWith(QChar(0x2026))) << detail->text().toStdString();
    // simplified() turns line breaks and runs of spaces into single spaces, so the comparison
    // holds wherever the card has broken the lines.
    EXPECT_EQ(detail->text().simplified().toStdString(), launch.description);
    EXPECT_TRUE(detail->toolTip().isEmpty());
    grid.resize(110, static_cast<int>(content::gridCardHeight));
    QCoreApplication::processEvents();
    EXPECT_TRUE(detail->text().endsWith(QChar(0x2026))) << detail->text().toStdString();
    EXPECT_EQ(apptest::shownToolTip(detail).toStdString(), launch.description);
}

TEST(AllTemplatesView, FilterNarrowsTheGridAndAnEmptyFilterSaysSo) {
    offscreenApplication();
    std::vector<ProjectTemplate> templates = ProjectTemplateCatalog::compiled();
    // Files the fifth template under the second one's use case, in this test's own copy of the
    // list. Seven templates then share six use cases, which gives the picker 1 + 6 entries and
    // gives one filter exactly two matches.
    templates[4].useCaseID = templates[1].useCaseID;
    std::vector<std::string> opened;
    int closed = 0;
    V1AllTemplatesSheet sheet(
        templates, ServiceCatalog::current(),
        [&](const ProjectTemplate& chosen) { opened.push_back(chosen.id); }, [&] { ++closed; });
    sheet.resize(V1AllTemplatesSheet::sheetSize());
    sheet.show();
    settle();
    EXPECT_EQ(sheet.countLabel()->text(), QStringLiteral("7 of 7"));
    EXPECT_EQ(sheet.cards().size(), 7u);
    EXPECT_FALSE(sheet.emptyNote()->isVisible());
    // "All" then every named use case, never one without a template.
    EXPECT_EQ(sheet.picker()->count(), 1 + 6);
    EXPECT_EQ(sheet.picker()->itemText(0), QStringLiteral("All"));

    sheet.chooseUseCase(templates[1].useCaseID);
    settle();
    EXPECT_EQ(sheet.countLabel()->text(), QStringLiteral("2 of 7"));
    ASSERT_EQ(sheet.cards().size(), 2u);
    // The filter keeps the order of the list: the template at index 1 comes before the one at
    // index 4, although they were not neighbours.
    EXPECT_EQ(sheet.cards()[0]->templateID(), templates[1].id);
    EXPECT_EQ(sheet.cards()[1]->templateID(), templates[4].id);
    for (V1ProjectTemplateCard* card : sheet.cards()) {
        EXPECT_EQ(card->cardHeight(), 190);
        EXPECT_FALSE(card->isCompact());
    }
    // Choosing a card only reports the template. The close callback has not run, so putting the
    // sheet away is left to whoever receives the choice.
    apptest::click(sheet.cards()[1]);
    EXPECT_EQ(opened, std::vector<std::string>{templates[4].id});
    EXPECT_EQ(closed, 0);

    sheet.chooseUseCase("");
    settle();
    EXPECT_FALSE(sheet.useCaseID());
    EXPECT_EQ(sheet.countLabel()->text(), QStringLiteral("7 of 7"));

    // With no templates at all the picker holds just its "All" entry and the count reads "0 of 0".
    // The note is shown here although no use case was picked.
    V1AllTemplatesSheet none({}, ServiceCatalog::current(), [](const ProjectTemplate&) {}, [] {});
    none.show();
    settle();
    EXPECT_EQ(none.countLabel()->text(), QStringLiteral("0 of 0"));
    EXPECT_EQ(none.picker()->count(), 1);
    EXPECT_TRUE(none.emptyNote()->isVisible());
    EXPECT_EQ(none.emptyNote()->text(),
              QStringLiteral("No template is filed under that use case."));
    apptest::click(none.shell()->closeButton());
}

TEST(ProjectsDashboardView, HeroPutAwayAndBackAndTheQuickActions) {
    TemplatesWorld world(false);
    world.build();
    ASSERT_NE(world.id(QStringLiteral("projects-checklist")), nullptr);
    EXPECT_NE(world.id(QStringLiteral("panel-pinned-projects")), nullptr);
    // Dismissing does two things that are checked apart: the checklist leaves the page, and the
    // choice is written to the defaults, so it is not just a state of the widget.
    world.page->setChecklistDismissed(true);
    settle();
    EXPECT_EQ(world.id(QStringLiteral("projects-checklist")), nullptr);
    // The fallback is the opposite of the expected value, here and again after the checklist
    // returns. A missing key would give false here and true there, so both checks pass only on a
    // value that was really stored.
    EXPECT_TRUE(world.defaults->boolean(content::checklistDismissedKey, false));
    ASSERT_NE(world.id(QStringLiteral("reminders-open")), nullptr);
    world.click(QStringLiteral("continue-onboarding"));
    EXPECT_FALSE(world.defaults->boolean(content::checklistDismissedKey, true));
    EXPECT_NE(world.id(QStringLiteral("projects-checklist")), nullptr);

    for (const char* name : {"quick-scan-import", "quick-copy-agent-instruction", "quick-review-export",
                             "quick-manage-mapping"}) {
        world.click(QString::fromLatin1(name));
    }
    // The names were clicked in this same order, and the exact list also shows that no action
    // fired twice or set off another one.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"scan", "copy", "export", "mapping"}));

    world.build(true);
    EXPECT_EQ(world.id(QStringLiteral("panel-pinned-projects")), nullptr);
}

// A document change (another process added a project) builds the overview again with the
// checklist's new step; the quick actions and the template rail, which no document
// changes, stay the widgets they were.
TEST(ProjectsDashboardView, ADocumentChangeBuildsOnlyTheOverviewAgain) {
    TemplatesWorld world(false);
    world.build();
    // A QPointer becomes null when its widget is destroyed. That tells a rebuilt widget from a
    // kept one even if a new widget were to land at the old address, which a raw pointer
    // comparison could not.
    QPointer<QWidget> checklist = world.id(QStringLiteral("projects-checklist"));
    QPointer<QWidget> quickAction = world.id(QStringLiteral("quick-scan-import"));
    QPointer<V1ProjectTemplatesRail> rail = world.page->findChild<V1ProjectTemplatesRail*>();
    ASSERT_TRUE(checklist && quickAction && rail);
    // The first step must start as not done, or finding it done after the change would prove
    // nothing.
    ASSERT_FALSE(world.page->checklistSteps().front().done);

    // Writes through the store and not through the model, as another process would. The model's
    // state shows the project only after the refresh that follows.
    world.store->update([](QuorvaneMetadata& document) {
        document.projects.push_back({UUID::random(), "Another process's project", {},
                                     platform::SystemClock::shared().now()});
    });
    bool reloaded = false;
    world.model->refresh([&] { reloaded = true; });
    ASSERT_TRUE(apptest::waitUntil([&] { return reloaded; }));
    settle();

    EXPECT_TRUE(world.page->checklistSteps().front().done);
    EXPECT_EQ(checklist, nullptr) << "the overview is built again";
    EXPECT_NE(world.id(QStringLiteral("projects-checklist")), nullptr);
    // Had the button been rebuilt, the guarded pointer would be null while the lookup found the
    // new widget, so equality means it is the same object.
    EXPECT_EQ(quickAction.data(), world.id(QStringLiteral("quick-scan-import")));
    EXPECT_EQ(rail.data(), world.page->findChild<V1ProjectTemplatesRail*>());
    EXPECT_EQ(world.railCards().size(), 5u);
}

TEST(ProjectsDashboardView, RoutesOpenTheirSheetAndAllTemplatesGivesWayToTheStartSheet) {
    TemplatesWorld world;
    world.build(false, std::string("all"));
    ASSERT_TRUE(world.page->showsAllTemplates());
    V1AllTemplatesSheet* all = world.page->allTemplatesSheet();
    ASSERT_NE(all, nullptr);
    // The click closes the list and opens the start sheet for that template. After it, only the
    // page is asked for state and the pointer to the list is not used again.
    apptest::click(all->cards()[2]);
    settle();
    EXPECT_FALSE(world.page->showsAllTemplates());
    ASSERT_TRUE(world.page->openTemplate());
    EXPECT_EQ(world.page->openTemplate()->id, ProjectTemplateCatalog::compiled()[2].id);
    ASSERT_NE(world.page->startSheet(), nullptr);
    apptest::click(world.page->startSheet()->cancelButton());
    settle();
    EXPECT_FALSE(world.page->openTemplate());

    // A route that names no template is ignored: neither the start sheet nor the list of all
    // templates opens.
    world.build(false, std::string("no-such-template"));
    EXPECT_FALSE(world.page->openTemplate());
    EXPECT_FALSE(world.page->showsAllTemplates());

    // The rail's view-all link and a card of the rail.
    world.build();
    world.click(QStringLiteral("view-all-templates"));
    EXPECT_TRUE(world.page->showsAllTemplates());
    world.page->closeAllTemplates();
    apptest::click(world.railCards()[1]);
    settle();
    ASSERT_TRUE(world.page->openTemplate());
    EXPECT_EQ(world.page->openTemplate()->id, ProjectTemplateCatalog::compiled()[1].id);
}

// Takes one sheet through its starting values, a refused create, the why panel and the folder
// chooser. The steps share the sheet, so each begins with what the one before left in its fields.
TEST(StartFromTemplateView, StartsOnTheDefaultsAndARefusedCreateKeepsTheFields) {
    TemplatesWorld world;
    const ProjectTemplate launch = *ProjectTemplateCatalog::templateWithID("launch");
    int closes = 0;
    V1StartFromTemplateSheet::Inputs inputs;
    inputs.projectTemplate = launch;
    inputs.model = world.model.get();
    inputs.filePanel = &world.panel;
    inputs.onClose = [&] { ++closes; };
    // The sheet gets raw pointers to the model and the panel of the world declared above it. Being
    // declared later, it is destroyed first.
    V1StartFromTemplateSheet sheet(inputs);
    sheet.resize(V1StartFromTemplateSheet::sheetSize());
    sheet.show();
    settle();
    EXPECT_EQ(sheet.name(), QString::fromStdString(launch.title));
    EXPECT_EQ(sheet.localRoot(), QString());
    EXPECT_TRUE(sheet.whyExpanded());
    EXPECT_EQ(sheet.selection(), launch.defaultSelection());
    EXPECT_EQ(sheet.createButton()->text(), QStringLiteral("Create project"));
    EXPECT_TRUE(sheet.createButton()->isEnabled());

    // Spaces and tabs alone count as no name for the sheet, so the button is disabled before the
    // model is asked.
    sheet.nameField()->setText(QStringLiteral("  \t "));
    EXPECT_FALSE(sheet.createButton()->isEnabled());

    // Line breaks pass the sheet and the model refuses them; the sheet stays as typed.
    sheet.nameField()->setText(QStringLiteral("\n"));
    ASSERT_TRUE(sheet.createButton()->isEnabled());
    sheet.create();
    // create() finishes later, and working() turns false when the model has answered. Checking the
    // error and the close count before that could pass without the refusal having happened.
    EXPECT_TRUE(apptest::waitUntil([&] { return !sheet.working(); }));
    // onClose is not called for a refused create. The sheet stays open with its text, and its
    // button is enabled again so the user can correct the name and retry.
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(world.model->errorMessage(), std::optional<std::string>("A project name is required."));
    EXPECT_EQ(sheet.name(), QStringLiteral("\n"));
    EXPECT_EQ(sheet.createButton()->text(), QStringLiteral("Create project"));
    EXPECT_TRUE(sheet.createButton()->isEnabled());

    // The why toggle closes the panel and turns the chevron.
    apptest::click(apptest::findId(&sheet, QStringLiteral("why-toggle")));
    settle();
    EXPECT_FALSE(sheet.whyExpanded());
    EXPECT_EQ(apptest::findId(&sheet, QStringLiteral("why-panel")), nullptr);
    EXPECT_NE(sheet.findChild<QLabel*>(QStringLiteral("chevron-right")), nullptr);
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("chevron-down")), nullptr);

    // The folder panel chooses folders; a cancel leaves the field.
    if (sheet.localRootField() != nullptr) {
        // The scripted panel hands out its answers in order: the first call gets a folder, the
        // second gets nullopt, which stands for a cancelled panel. The second call therefore has
        // to leave "/srv/launch" in place.
        world.panel.answers.push_back(std::filesystem::path("/srv/launch"));
        world.panel.answers.push_back(std::nullopt);
        sheet.chooseRoot();
        EXPECT_EQ(sheet.localRoot(), QStringLiteral("/srv/launch"));
        sheet.chooseRoot();
        EXPECT_EQ(sheet.localRoot(), QStringLiteral("/srv/launch"));
        ASSERT_EQ(world.panel.requests.size(), 2u);
        EXPECT_EQ(world.panel.requests[0].kind, desktop::FilePanelRequest::Kind::folder);
    }
}

TEST(StartFromTemplateView, PickingAnAlternativeFollowsInRowsAndNotes) {
    TemplatesWorld world;
    // The first template with a slot that offers an alternative the catalog knows.
    std::optional<ProjectTemplate> chosenTemplate;
    std::optional<ResolvedTemplateSlot> chosenSlot;
    for (const ProjectTemplate& candidate : ProjectTemplateCatalog::compiled()) {
        if (std::optional<ResolvedTemplate> resolved = candidate.resolve(ServiceCatalog::current())) {
            for (const ResolvedTemplateSlot& slot : resolved->slots) {
                // The check on chosenSlot keeps the first match, because the loops run on to the
                // end. Without it a later template would overwrite the pair.
                if (!slot.alternatives.empty() && !chosenSlot) {
                    chosenTemplate = candidate;
                    // Both values are copied out, since the resolved template lives only inside
                    // the if statement and a reference to its slot would dangle after the loop.
                    chosenSlot = slot;
                }
            }
        }
    }
    ASSERT_TRUE(chosenSlot);
    V1StartFromTemplateSheet::Inputs inputs;
    inputs.projectTemplate = *chosenTemplate;
    inputs.model = world.model.get();
    V1StartFromTemplateSheet sheet(inputs);
    sheet.resize(V1StartFromTemplateSheet::sheetSize());
    sheet.show();
    settle();
    const QString rowName = QStringLiteral("slot-") + QString::fromStdString(chosenSlot->slot.role);
    QWidget* row = apptest::findId(&sheet, rowName);
    ASSERT_NE(row, nullptr);
    auto* picker = row->findChild<QComboBox*>(QStringLiteral("slot-picker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->itemText(0).toStdString(), chosenSlot->firstChoice.name + " (first choice)");
    EXPECT_EQ(apptest::findId(&sheet, QStringLiteral("picked-note")), nullptr);
    // The text is read through Qt's property system, so the lookup works for any widget class that
    // has a text property.
    const std::string header = apptest::findId(&sheet, QStringLiteral("header-cost"))
                                   ->property("text").toString().toStdString();

    sheet.choose(chosenSlot->slot.role, chosenSlot->alternatives.front().id);
    settle();
    // The row is looked up again rather than trusted, because a pick may replace the rows and
    // leave the first pointer dead.
    row = apptest::findId(&sheet, rowName);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("chosen-provider"))->text().toStdString(),
              chosenSlot->alternatives.front().name);
    EXPECT_NE(apptest::findId(&sheet, QStringLiteral("picked-note")), nullptr);
    // The header's cost stays on the default selection.
    EXPECT_EQ(apptest::findId(&sheet, QStringLiteral("header-cost"))->property("text").toString().toStdString(),
              header);
    // Going back to the first choice takes the note away, so the note follows the current
    // selection and not the fact that a pick was once made.
    sheet.choose(chosenSlot->slot.role, chosenSlot->firstChoice.id);
    settle();
    EXPECT_EQ(apptest::findId(&sheet, QStringLiteral("picked-note")), nullptr);
}

TEST(StartFromTemplateView, UnknownFirstChoiceShowsTheWarningAndNeverCreates) {
    TemplatesWorld world(false);
    ProjectTemplate broken = ProjectTemplateCatalog::compiled().front();
    // Changes a copy, so the compiled catalog stays whole for the other tests. One provider id
    // that the catalog doesn't know is enough to replace the whole stack section with the warning
    // and to disable the button.
    broken.slots.front().firstChoice = "no-such-provider";
    V1StartFromTemplateSheet::Inputs inputs;
    inputs.projectTemplate = broken;
    inputs.model = world.model.get();
    V1StartFromTemplateSheet sheet(inputs);
    sheet.show();
    settle();
    EXPECT_NE(apptest::findId(&sheet, QStringLiteral("unresolved-warning")), nullptr);
    EXPECT_EQ(apptest::findId(&sheet, QStringLiteral("stack-section")), nullptr);
    EXPECT_FALSE(sheet.createButton()->isEnabled());
}

// The whole road over a first-run workspace: "launch" with its default selection creates
// the project and its environments, writes the task file, and the project's tasks list.
TEST(TemplateEndToEnd, LaunchOverTheFreshWorkspaceCreatesTheProjectAndItsTasks) {
    TemplatesWorld world;
    world.build();
    const ProjectTemplate launch = *ProjectTemplateCatalog::templateWithID("launch");
    apptest::click(world.railCards()[0]);
    settle();
    V1StartFromTemplateSheet* sheet = world.page->startSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(world.page->openTemplate()->id, "launch");
    apptest::click(sheet->createButton());
    // The page drops its open template once the create has succeeded and the sheet has closed. The
    // sheet pointer is not used past this wait.
    EXPECT_TRUE(apptest::waitUntil([&] { return !world.page->openTemplate(); }));
    settle();

    const QuorvaneMetadata& state = world.model->state();
    ASSERT_EQ(state.projects.size(), 1u);
    const Project& project = state.projects.front();
    EXPECT_EQ(project.name, launch.title);
    std::vector<std::string> names;
    for (const Environment& environment : state.environments) {
        if (environment.projectID == project.id) {
            // Names are gathered in document order and compared by position with the template, so
            // the test also fixes the order in which environments are created.
            names.push_back(environment.name);
            // No local root was given: every environment is a cloud one.
            EXPECT_EQ(environment.kind, EnvironmentKind::cloud);
        }
    }
    // Fatal on purpose: the loop below indexes the template's list with this size, so unequal
    // lengths must stop the test first.
    ASSERT_EQ(names.size(), launch.environments.size());
    for (std::size_t index = 0; index < names.size(); ++index) {
        EXPECT_EQ(names[index], launch.environments[index].name);
    }
    ASSERT_TRUE(world.model->statusMessage());
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means the
    // message starts with "Created " whatever follows it.
    EXPECT_EQ(world.model->statusMessage()->rfind("Created ", 0), 0u);

    const std::filesystem::path taskFile = world.store->directory() / "template-tasks.json";
    ASSERT_TRUE(std::filesystem::exists(taskFile));
    const std::vector<ProjectConnectTask> stored =
        ProjectTemplateTaskStore::inDirectory(world.store->directory()).load();
    // Each slot gives one task to connect its provider, and each checklist item of the chosen
    // selection gives one more. A template with 3 slots and 2 such items would store 5 tasks.
    EXPECT_EQ(stored.size(), launch.slots.size() + launch.checklistFor(launch.defaultSelection()).size());

    // Rows are built from the model's tasks for this one project. Their count must match what was
    // read back from the file, so the model and the disk are compared here.
    std::vector<ProjectConnectTaskRow> rows = projectConnectTaskRows(
        world.model->connectTasks(), project.id, state, ServiceCatalog::current());
    ASSERT_EQ(rows.size(), stored.size());
    ProjectConnectTasksPanel panel(rows, world.model.get(), [](const CatalogProvider&) {});
    panel.show();
    settle();
    EXPECT_EQ(panel.countLabel()->text().toStdString(), content::tasksDoneText(rows));
    QAbstractButton* mark = nullptr;
    // Several rows can carry a button of this name, so the first one found is used; which task
    // gets ticked makes no difference to the checks.
    for (QAbstractButton* button : panel.findChildren<QAbstractButton*>()) {
        if (button->objectName() == QStringLiteral("task-mark-done")) {
            mark = button;
            break;
        }
    }
    ASSERT_NE(mark, nullptr);
    apptest::click(mark);
    settle();
    // The panel shows the rows it was given. After the tick has reached the model, the rows are
    // computed anew and handed over, and only then is the undo button expected.
    rows = projectConnectTaskRows(world.model->connectTasks(), project.id, world.model->state(),
                                  ServiceCatalog::current());
    panel.setRows(rows);
    settle();
    EXPECT_NE(apptest::findId(&panel, QStringLiteral("task-undo")), nullptr);
}

// Closing the sheet does not cancel its create; when the create finishes it never closes
// the sheet shown since.
TEST(TemplateEndToEnd, ACreateFinishingAfterItsSheetClosedLeavesTheNewerSheetOpen) {
    TemplatesWorld world;
    world.build();
    world.page->openStartSheet(*ProjectTemplateCatalog::templateWithID("launch"));
    settle();
    ASSERT_NE(world.page->startSheet(), nullptr);
    // The create is started, its sheet closed and another opened with no settling in between.
    // Waiting here would let the create finish first, and the case under test, a late result
    // meeting a newer sheet, would not arise.
    world.page->startSheet()->create();
    world.page->closeStartSheet();
    world.page->openStartSheet(*ProjectTemplateCatalog::templateWithID("ai"));
    // A project appearing in the state shows that the create went through although its sheet was
    // gone. The settle after it gives a late close the chance to happen before the newer sheet is
    // checked.
    EXPECT_TRUE(apptest::waitUntil([&] { return world.model->state().projects.size() == 1; }));
    settle();
    ASSERT_TRUE(world.page->openTemplate());
    EXPECT_EQ(world.page->openTemplate()->id, "ai");
    EXPECT_NE(world.page->startSheet(), nullptr);
}

// The rows are made by hand rather than read from the model, so the panel's handling of an
// unfinished slot and an enforced checklist item can be seen without creating a project.
TEST(ConnectTasksView, ConnectCallsBackWithTheProviderAndTicksReachTheModel) {
    TemplatesWorld world(false);
    CatalogProvider open;
    open.id = "open";
    open.name = "Open";
    open.availability = CatalogAvailability::available;
    ProjectConnectTaskRow slotRow;
    slotRow.task.id = UUID::random();
    slotRow.task.kind = ProjectConnectTask::Kind::slot;
    slotRow.task.providerID = "open";
    slotRow.provider = open;
    ProjectConnectTaskRow enforced;
    enforced.task.id = UUID::random();
    enforced.task.kind = ProjectConnectTask::Kind::checklist;
    enforced.task.enforcedByQuorvane = true;
    enforced.task.text = "Scoped tokens only";
    enforced.isDone = true;
    std::vector<std::string> connected;
    ProjectConnectTasksPanel panel({slotRow, enforced}, world.model.get(),
                                   [&](const CatalogProvider& provider) { connected.push_back(provider.id); });
    panel.show();
    settle();
    // The enforced item is the one that counts as done; the slot row was never marked, which gives
    // 1 of 2.
    EXPECT_EQ(panel.countLabel()->text(), QStringLiteral("1 of 2 done"));
    QWidget* connect = apptest::findId(&panel, QStringLiteral("task-connect"));
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(static_cast<QAbstractButton*>(connect)->text(), QStringLiteral("Connect Open"));
    apptest::click(connect);
    EXPECT_EQ(connected, std::vector<std::string>{"open"});
    // Neither row offers to be marked by hand: the slot is open but has its connect button, and
    // the enforced item is already done.
    EXPECT_EQ(apptest::findId(&panel, QStringLiteral("task-mark-done")), nullptr);
    // A row's id is "task-" followed by its task's UUID, which is how one row can be picked out of
    // several. Its accessible name joins the text and the state, so "Scoped tokens only" is read
    // with "Done." after it.
    QWidget* enforcedRow = apptest::findId(&panel, QStringLiteral("task-") + QString::fromStdString(enforced.task.id.toString()));
    ASSERT_NE(enforcedRow, nullptr);
    EXPECT_EQ(enforcedRow->accessibleName(), QStringLiteral("Scoped tokens only. Done."));
}

}  // namespace template_views_app_tests
}  // namespace quorvane::pages

#include "QuorvaneWindow/pages/projects/V1EnvMappingModal.hpp"

namespace quorvane::pages {
namespace env_mapping_app_tests {

using approvaltest::offscreenApplication;
using template_views_app_tests::settle;

// Two projects, the second with a folder, three environments and one mapping, loaded.
struct MappingWorld {
    ::quorvane::testing::TemporaryDirectory directory;
    // Declared ahead of the model that receives its address, so it is still alive while the model
    // is being destroyed.
    desktop::Background background{1};
    std::shared_ptr<MetadataStore> store = std::make_shared<MetadataStore>(directory / "metadata");
    const UUID first = UUID::random();
    const UUID second = UUID::random();
    std::unique_ptr<WorkspaceModel> model;

    MappingWorld() {
        offscreenApplication();
        // The document is filled before the model exists, so the model's first refresh already
        // sees the projects, environments and mapping.
        store->update([&](QuorvaneMetadata& document) {
            document.projects.push_back(Project{first, "Alpha", std::nullopt, Date{}});
            document.projects.push_back(Project{second, "Beta", std::string("/work/beta"), Date{}});
            // All three environments belong to the second project. The first has none, which the
            // test on switching projects relies on for its count of 0/0.
            for (const char* name : {"local", "staging", "production"}) {
                document.environments.emplace_back(UUID::random(), second, name,
                                                   EnvironmentKind::cloud, std::nullopt,
                                                   EnvironmentSensitivity::development, Date{});
            }
            RuntimeInjectionAuthorization mapping;
            mapping.id = UUID::random();
            mapping.projectID = second;
            // The document started empty, so the front environment is the "local" one added just
            // above. The mapping must point at it for its row to read "in local".
            mapping.environmentID = document.environments.front().id;
            // A random id matches no stored item, which is why the mapping's row names its item as
            // "Unknown item".
            mapping.vaultItemID = UUID::random();
            mapping.variableName = "API_KEY";
            document.runtimeInjectionAuthorizations.push_back(mapping);
        });
        WorkspaceServices services;
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return loaded; }));
    }
};

TEST(EnvMappingView, ShowsTheInitialProjectAndDeleteOnlyPreparesTheRemoval) {
    MappingWorld world;
    WorkspaceModel& model = *world.model;
    const UUID first = world.first;
    const UUID second = world.second;
    int closes = 0;
    V1EnvMappingModal sheet(&model, V1EnvMappingModal::Task::manageMappings, second, [&] { ++closes; });
    sheet.resize(V1EnvMappingModal::sheetSize());
    sheet.show();
    settle();
    EXPECT_EQ(sheet.shell()->title(), QStringLiteral("Manage mappings"));
    ASSERT_TRUE(sheet.selected());
    EXPECT_EQ(sheet.selected()->id, second);
    // Beta has three environments and none of them is linked, hence 0/3. The single mapping is
    // counted apart from this.
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("linked-count"))->text(), QStringLiteral("0/3 linked"));
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("mapping-count"))->text(), QStringLiteral("1"));
    QWidget* row = nullptr;
    for (QWidget* child : sheet.findChildren<QWidget*>()) {
        if (child->accessibleName() == QStringLiteral("API_KEY maps Unknown item in local")) {
            row = child;
        }
    }
    EXPECT_NE(row, nullptr);

    auto* remove = sheet.findChild<V1DangerButton*>(QStringLiteral("mapping-delete"));
    ASSERT_NE(remove, nullptr);
    EXPECT_DOUBLE_EQ(remove->fillOpacity(), 0.1);
    apptest::click(remove);
    settle();
    // Delete leaves a pending removal in the model for someone to confirm. Both projects are still
    // in the state afterwards, and the title shows that the request concerns the selected project
    // as a whole.
    ASSERT_TRUE(model.pendingRemoval());
    EXPECT_EQ(model.pendingRemoval()->title, "Remove project Beta?");
    EXPECT_EQ(model.state().projects.size(), 2u);

    // The text is copied before the format changes, so the check compares old and new wording
    // without fixing either of them.
    const QString explanation = sheet.findChild<QLabel*>(QStringLiteral("format-explanation"))->text();
    sheet.setFormat(V1EnvMappingModal::Format::plaintext);
    settle();
    EXPECT_NE(sheet.findChild<QLabel*>(QStringLiteral("format-explanation"))->text(), explanation);

    sheet.select(first);
    settle();
    EXPECT_EQ(sheet.selected()->id, first);
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("linked-count"))->text(), QStringLiteral("0/0 linked"));
    apptest::click(sheet.findChild<QAbstractButton*>(QStringLiteral("mapping-close")));
    EXPECT_EQ(closes, 1);
}

// Over the projects page of a smaller window the sheet takes the width it is given: its
// environment cards go to fewer columns, and every text and button stays inside the sheet.
TEST(EnvMappingView, OverANarrowPageEveryTextAndButtonStaysInsideTheSheet) {
    MappingWorld world;
    const struct {
        QSize page;
        int columns;
    } cases[] = {
        {{1180, 852}, 3},  // beside the sidebar of a 1440 by 900 window
        {{939, 779}, 2},   // of the window's first size, 1200 by 800
        {{763, 619}, 1},   // of a 1024 by 640 window
    };
    for (const auto& test : cases) {
        QWidget page;
        page.resize(test.page);
        SheetHost host(&page);
        auto* sheet = new V1EnvMappingModal(world.model.get(), V1EnvMappingModal::Task::manageMappings,
                                            world.second, [] {});
        host.present(sheet, V1EnvMappingModal::sheetSize());
        page.show();
        settle();
        const QWidget* card = host.card();
        ASSERT_NE(card, nullptr);
        // The card must leave the host's margin free on both sides, so its limit is the page width
        // less twice that margin.
        EXPECT_LE(card->width(), test.page.width() - 2 * SheetHost::edgeMargin);
        // Collects the distinct left edges of the environment cards. Cards in one column share an
        // edge, so the size of the set is the number of columns: three cards laid out as two and
        // one give two edges.
        std::set<int> columns;
        for (const QWidget* environment : sheet->findChildren<QWidget*>(QStringLiteral("environment-card"))) {
            columns.insert(environment->mapTo(card, QPoint()).x());
        }
        EXPECT_EQ(columns.size(), static_cast<std::size_t>(test.columns)) << test.page.width();
        for (const QWidget* shown : sheet->findChildren<QWidget*>()) {
            // Only widgets that say or do something are measured: labels with text, and buttons.
            // Containers and empty labels are left out, as are hidden widgets, whose geometry
            // isn't on show.
            const bool speaks = (qobject_cast<const QLabel*>(shown) != nullptr &&
                                 !static_cast<const QLabel*>(shown)->text().isEmpty()) ||
                                qobject_cast<const QAbstractButton*>(shown) != nullptr;
            if (!speaks || !shown->isVisible()) {
                continue;
            }
            // Positions are mapped to the card, however deeply the widget is nested, so 0 is the
            // card's left edge for all of them.
            const QRect placed(shown->mapTo(card, QPoint()), shown->size());
            EXPECT_GE(placed.left(), 0) << test.page.width() << " " << shown->objectName().toStdString();
            // QRect::right() is left + width - 1, so the limit is one less than the card's width.
            // In a card 500 wide, a widget that fills it from 0 has its right edge at 499 and just
            // passes.
            EXPECT_LE(placed.right(), card->width() - 1)
                << test.page.width() << " " << shown->objectName().toStdString() << " "
                << shown->accessibleName().toStdString();
        }
    }
}

}  // namespace env_mapping_app_tests
}  // namespace quorvane::pages
