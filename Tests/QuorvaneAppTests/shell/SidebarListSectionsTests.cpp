/*
 * Exercises the sidebar's services and projects lists against a MetadataStore in a temporary
 * directory and a live WorkspaceModel, with the vault and the save panel scripted. Each test
 * builds a Window, then either makes one section from its slot or puts both slots into a whole
 * Sidebar, and drives the result through clicks, menu actions, drops or the sidebar query.
 * Outcomes are read from the section and from the state around it: window mode, navigation, bus
 * posts, pending removals and the stored sibling order. The model refreshes asynchronously, so a
 * test that edits the store calls settle() to reload the model and then turn() to let the widgets
 * catch up before it looks again.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <algorithm>
#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/FilePanel.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/shell/ProjectsSidebarSection.hpp"
#include "QuorvaneWindow/shell/ServicesSidebarSection.hpp"
#include "QuorvaneWindow/shell/Sidebar.hpp"
#include "QuorvaneAppTests/shell/WindowFixture.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneAppTests/workspace/ScriptedSecretVault.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace sidebar_list_sections_tests {

using shell::ProjectsSidebarSection;
using shell::ServicesSidebarSection;
using shell::SidebarSlotContext;
using windowtest::fixedID;
using windowtest::now;
using IDs = std::vector<std::string>;

// The identifiers come from separate ranges: connection 2 gets fixedID(102) and its vault item
// fixedID(202), while projects use fixedID(1) to fixedID(3). A key in a test therefore tells which
// kind of row it names.
Connection connection(int n, Provider provider, std::string label, ConnectionState state) {
    Connection row;
    row.id = fixedID(100 + n);
    row.provider = provider;
    row.label = std::move(label);
    row.vaultItemID = fixedID(200 + n);
    row.state = state;
    return row;
}

// Takes the full number, not the connection's short one: key(102) is the second connection and
// key(2) the second project.
std::string key(int n) { return fixedID(n).toString(); }

// One window over a document of three connections and three projects, with a scripted
// save panel, and the section under test built as the sidebar builds its slot.
struct Window {
    // Members are destroyed in reverse order, so the directory, declared first, outlives the store
    // and the defaults that are given paths inside it.
    testing::TemporaryDirectory directory;
    std::shared_ptr<MetadataStore> store = std::make_shared<MetadataStore>(directory / "metadata");
    desktop::Background background{1};
    desktop::ScriptedFilePanel panel;
    std::unique_ptr<desktop::Defaults> defaults;
    std::unique_ptr<WorkspaceModel> model;
    ServicesNavigation nav;
    desktop::NotificationBus bus;
    std::unique_ptr<shell::WindowState> state;
    std::unique_ptr<QWidget> host;

    // Passing false leaves the projects of the fresh document untouched and still adds the three
    // connections.
    explicit Window(bool withProjects = true) {
        // Qt needs the application object before the first QWidget, and the host is created
        // further down in this constructor.
        windowtest::offscreenApplication();
        defaults = std::make_unique<desktop::Defaults>(directory / "defaults");
        // Written before the WindowState is built from these defaults, so a test starts in Vault.
        // A later mode of Services or Projects then has to come from the action under test.
        defaults->set("quorvane.mode", "Vault");
        // The document is filled before settle() runs, so the model's first refresh already loads
        // these rows.
        store->update([&](QuorvaneMetadata& document) {
            document = QuorvaneMetadata::fresh(now);
            // One connection for each state the tests read. Two share a provider but neither of
            // their labels contains its name, which lets a search for "github" prove that the
            // provider is searched too.
            document.connections = {
                connection(1, Provider::github, "octo-org", ConnectionState::verified),
                connection(2, Provider::stripe, "Billing live", ConnectionState::failed),
                connection(3, Provider::github, "Personal", ConnectionState::unverified),
            };
            if (withProjects) {
                // Stored in reverse alphabetical order, so a section that merely copied the
                // document order would fail the name checks. Mid alone has a folder, which gives
                // the tests a row with a path and rows without one.
                document.projects = {Project{fixedID(1), "Zeta", std::nullopt, now},
                                     Project{fixedID(2), "Mid", "~/code/mid", now},
                                     Project{fixedID(3), "Alpha", std::nullopt, now}};
            }
        });
        WorkspaceServices services;
        services.vault = std::make_shared<workspacetest::ScriptedSecretVault>();
        services.background = &background;
        services.filePanel = &panel;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        settle();
        const DevelopmentRoutes routes([] { return LaunchEnvironment{}; },
                                       platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel",
                                                                  "development-signed"}}));
        // Built last because it takes the defaults, the model, the navigation and the bus, and the
        // model has already been refreshed by then.
        state = std::make_unique<shell::WindowState>(*defaults, *model, nav, bus, routes);
        host = std::make_unique<QWidget>();
        host->resize(shell::Sidebar::sidebarWidth, 900);
    }
    ~Window() {
        // The widgets go first because they were handed pointers to the state and the model, then
        // the state that was built on the model, then the model itself. Waiting for the background
        // queue comes last, so its jobs are finished before the members they may use are
        // destroyed.
        host.reset();
        state.reset();
        model.reset();
        background.waitForIdle();
    }

    // Drains jobs already queued, then asks for a refresh and serves events until its callback has
    // run. The assertion returns from this helper only, so after a timeout the calling test
    // records a failure but carries on.
    void settle() {
        bool done = false;
        background.waitForIdle();
        model->refresh([&] { done = true; });
        ASSERT_TRUE(windowtest::serveUntil([&] { return done; }));
    }
    // processEvents() does not by itself deliver deleteLater() requests made outside an event
    // loop, so they are sent explicitly. Three rounds let work posted by one round, such as a
    // rebuild that discards old rows, be handled in the next.
    void turn() {
        for (int index = 0; index < 3; ++index) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    SidebarSlotContext context() { return {state.get(), model.get(), &nav, &bus, false}; }
    // Builds a section through its slot, the same entry the Sidebar uses. The result is null when
    // the slot produced a widget of another type, which is why some tests assert on it first.
    template <class Section>
    Section* make(shell::SidebarSlot slot) {
        QWidget* made = slot(context(), host.get());
        // Geometry checks, such as the menu button touching the right edge, and the midpoint used
        // by drop() need a row with a real size, so the section is sized and shown before it is
        // returned.
        made->resize(shell::Sidebar::sidebarWidth, made->sizeHint().height());
        host->show();
        made->show();
        turn();
        return dynamic_cast<Section*>(made);
    }
    std::string mode() const { return std::string(rawValue(state->mode())); }
    // The raw stored text, or "{}" when nothing has been saved. Tests compare it before and after
    // a refused drop, so its format does not matter to them.
    std::string order() const {
        return defaults->string(UserDefaultsSiblingOrder::key, "{}");
    }
};

// Drags `text` (nothing: no text at all) over the middle of `row` and drops it there, as
// the window's drag manager delivers the two events; answers whether the drop was taken.
bool drop(QWidget* row, std::optional<QString> text) {
    // Without text the mime data stays empty, which is how a drag of something unrelated to the
    // sidebar is played.
    QMimeData data;
    if (text) {
        data.setText(*text);
    }
    const QPointF middle(row->width() / 2.0, row->height() / 2.0);
    // QWidget::event() is protected while QObject::event() is public and virtual, so calling
    // through the base pointer compiles and still reaches the row's own handler.
    QObject* target = row;
    QDragEnterEvent enter(middle.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    target->event(&enter);
    // A widget that refuses the enter event is not offered the drop, so the helper stops here. A
    // false result can thus mean a refusal at either stage.
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent event(middle, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    target->event(&event);
    return event.isAccepted();
}

// --- Services -----------------------------------------------------------------------------

IDs connectionTitles(const ServicesSidebarSection& section) {
    // Reads the first section only, which holds the connections, in the order they are displayed.
    // The catalog sections after it are left out.
    IDs titles;
    for (const ServicesSidebarRow& row : section.shown().front().rows) {
        titles.push_back(row.title);
    }
    return titles;
}

TEST(ServicesSidebarSection, ShowsTheFiveSectionsAndReadsEachConnection) {
    Window w;
    auto* section = w.make<ServicesSidebarSection>(ServicesSidebarSection::slot(*w.defaults));
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(section->sections().size(), 5u);
    EXPECT_EQ(section->sections()[0]->header()->accessibleName(), "Connected services, 3");
    EXPECT_EQ(section->sections()[1]->header()->title(), "Secret managers");

    const shell::ConnectionSidebarRow* failed = section->connectionRow(key(102));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->row()->button()->accessibleName(),
              "Billing live, Stripe, Verification failed");
    EXPECT_EQ(failed->row()->fields().statusColor, QColor(kit::V::danger));
    EXPECT_TRUE(failed->row()->fields().statusPulses);
    // The inner row has no menu of its own here. The connection row supplies the menu button
    // instead, and the next checks go to that one.
    EXPECT_EQ(failed->row()->actionMenu(), nullptr);
    EXPECT_EQ(failed->actionMenu()->accessibleName(), "Actions for Billing live");
    EXPECT_EQ(failed->actionMenu()->width(), 24);
    // QRect::right() is left plus width minus one, so a button flush with the edge ends at width()
    // - 1. In a row 200 wide, a button 24 wide starts at 176 and ends at 199.
    EXPECT_EQ(failed->actionMenu()->geometry().right(), failed->width() - 1);
    // The payload names the list as well as the row, which lets a drop target tell a connection
    // from a project.
    EXPECT_EQ(failed->payload(), "quorvane-sidebar:services:" + key(102));
    const shell::ConnectionSidebarRow* verified = section->connectionRow(key(101));
    EXPECT_EQ(verified->row()->fields().statusColor, QColor(kit::V1::success));
    EXPECT_FALSE(verified->row()->fields().statusPulses);
    EXPECT_EQ(section->connectionRow(key(103))->row()->fields().statusColor,
              QColor(kit::V::warning));

    // The search follows the window's sidebar query; blank is no search.
    w.state->setSidebarQuery(" \n ");
    EXPECT_EQ(connectionTitles(*section), (IDs{"octo-org", "Billing live", "Personal"}));
    // Matches through the provider: octo-org and Personal are GitHub connections, and Billing
    // live, a Stripe one, drops out.
    w.state->setSidebarQuery("github");
    EXPECT_EQ(connectionTitles(*section), (IDs{"octo-org", "Personal"}));
    EXPECT_EQ(section->connectionRow(key(102)), nullptr);
    // The header keeps counting the connections that exist, not those that match: it says 3 above
    // two visible rows. The connection search also leaves this catalog row in place.
    EXPECT_EQ(section->sections()[0]->header()->count(), 3);
    EXPECT_NE(section->catalogRow(1, "secret-managers"), nullptr);
}

TEST(ServicesSidebarSection, CatalogRowsSwitchToServicesAndGoToTheirPage) {
    Window w;
    auto* section = w.make<ServicesSidebarSection>(ServicesSidebarSection::slot(*w.defaults));
    // Leaves a query and an open detail behind, so that the click has something to clear. Without
    // them the later checks for an empty query and no detail would pass on their own.
    w.nav.setQuery("stale search");
    w.nav.setDetail(w.nav.catalog().provider("github"));
    const CatalogCategory& category = w.nav.catalog().categories[2];
    shell::SidebarRow* row = section->catalogRow(2, std::string(rawValue(category.id)));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->fields().selected);
    ASSERT_NE(row->actionMenu(), nullptr);
    apptest::click(row->button());
    w.turn();
    EXPECT_EQ(w.mode(), "Services");
    EXPECT_EQ(w.nav.destination(), ServicesDestination::inCategory(category.id));
    EXPECT_EQ(w.nav.query(), "");
    EXPECT_FALSE(w.nav.detail());
    // The row is looked up again instead of reusing the earlier pointer, so the check does not
    // depend on the widget surviving the change of selection.
    EXPECT_TRUE(section->catalogRow(2, std::string(rawValue(category.id)))->fields().selected);
}

TEST(ServicesSidebarSection, TheConnectionMenuOpensReconnectsRemovesAndMoves) {
    Window w;
    auto* section = w.make<ServicesSidebarSection>(ServicesSidebarSection::slot(*w.defaults));
    shell::SidebarActionMenu* menu = section->connectionRow(key(101))->actionMenu();
    std::vector<std::string> labels;
    for (const shell::SidebarMenuAction& action : menu->actions()) {
        // A divider is an action without a usable label, so it is written as a dash to keep its
        // position in the compared list.
        labels.push_back(action.divider ? "—" : action.label.toStdString());
    }
    EXPECT_EQ(labels, (IDs{"Move up", "Move down", "—", "Open service", "Reconnect\u2026", "—",
                           "Remove connection\u2026"}));
    EXPECT_FALSE(menu->actions()[0].enabled);
    // A disabled action is not run, and trigger() reports that by returning false. The first
    // connection has nothing above it to move past.
    EXPECT_FALSE(menu->trigger("Move up"));
    // The menu shown: the dividers as separators, the removal marked destructive.
    std::unique_ptr<QMenu> shown(menu->makeMenu(nullptr));
    const QList<QAction*> items = shown->actions();
    // Five labelled actions and two dividers make seven items, in the same order as the action
    // list, so the separators sit at indexes 2 and 5.
    ASSERT_EQ(items.size(), 7);
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_TRUE(items[5]->isSeparator());
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_TRUE(items[6]->property("destructive").toBool());
    EXPECT_FALSE(items[3]->property("destructive").toBool());

    ASSERT_TRUE(menu->trigger("Open service"));
    EXPECT_EQ(w.mode(), "Services");
    ASSERT_TRUE(w.nav.detail());
    EXPECT_EQ(w.nav.detail()->id, "github");

    // "Open service" has already switched the window to Services. Going back to Vault makes the
    // next mode check prove that "Reconnect" switches by itself.
    w.state->select(AppMode::vault);
    ASSERT_TRUE(section->connectionRow(key(101))->actionMenu()->trigger("Reconnect\u2026"));
    EXPECT_EQ(w.mode(), "Services");
    ASSERT_TRUE(w.nav.connectPanel());
    EXPECT_EQ(w.nav.connectPanel()->purpose, ConnectPanelPurpose::replaceCredential(fixedID(101)));

    // Choosing removal only records a pending removal on the model. The connection stays in the
    // list, as the order check at the end of this test shows.
    ASSERT_TRUE(section->connectionRow(key(102))->actionMenu()->trigger("Remove connection\u2026"));
    ASSERT_TRUE(w.model->pendingRemoval());
    EXPECT_EQ(w.model->pendingRemoval()->targetID, fixedID(102));

    // "Move down" on the first connection moves the second in front of it, at once.
    ASSERT_TRUE(section->connectionRow(key(101))->actionMenu()->trigger("Move down"));
    EXPECT_EQ(connectionTitles(*section), (IDs{"Billing live", "octo-org", "Personal"}));
    // Billing live now stands first, so the disabled "Move up" has passed to it: the enabled flags
    // follow the displayed order.
    EXPECT_FALSE(section->connectionRow(key(102))->actionMenu()->actions()[0].enabled);
}

TEST(ServicesSidebarSection, OpenServiceOnAConnectionRemovedSinceTheMenuWasDrawnDoesNothing) {
    Window w;
    auto* section = w.make<ServicesSidebarSection>(ServicesSidebarSection::slot(*w.defaults));
    // The menu of the row as drawn, kept while the document loses the connection.
    const std::vector<shell::SidebarMenuAction> actions =
        section->connectionRow(key(103))->actionMenu()->actions();
    // The edit goes to the store behind the section's back. settle() brings it into the model and
    // turn() lets the section drop the row, while the copied actions remain callable.
    w.store->update([](QuorvaneMetadata& document) { std::erase_if(document.connections, [](const Connection& row) { return row.id == fixedID(103); }); });
    w.settle();
    w.turn();
    EXPECT_EQ(section->connectionRow(key(103)), nullptr);
    for (const shell::SidebarMenuAction& action : actions) {
        // Only the two actions that need the connection to exist are run. Each has to look it up
        // when it runs, because the state it was drawn from is out of date.
        if (action.label == "Open service" || action.label == "Reconnect\u2026") {
            action.run();
        }
    }
    EXPECT_EQ(w.mode(), "Vault");
    EXPECT_FALSE(w.nav.detail());
    // Neither action had an effect: the mode is still the starting one, and no detail or connect
    // panel was opened.
    EXPECT_FALSE(w.nav.connectPanel());
}

TEST(ServicesSidebarSection, ADropOfAnotherConnectionReordersAndAnyOtherIsRefused) {
    Window w;
    auto* section = w.make<ServicesSidebarSection>(ServicesSidebarSection::slot(*w.defaults));
    const std::string before = w.order();
    const auto target = [&] { return section->connectionRow(key(101)); };
    // Four refusals follow: a payload from the projects list, a drag without text, the row dropped
    // on itself, and key(109), which belongs to no connection in the document.
    EXPECT_FALSE(drop(target(), QStringLiteral("quorvane-sidebar:projects:") +
                                    QString::fromStdString(key(103))));
    EXPECT_FALSE(drop(target(), std::nullopt));
    EXPECT_FALSE(drop(target(), QString::fromStdString("quorvane-sidebar:services:" + key(101))));
    EXPECT_FALSE(drop(target(), QString::fromStdString("quorvane-sidebar:services:" + key(109))));
    // A refused drop must leave the saved order alone as well as the visible one, so both are
    // compared.
    EXPECT_EQ(w.order(), before);
    EXPECT_EQ(connectionTitles(*section), (IDs{"octo-org", "Billing live", "Personal"}));

    // The dragged connection lands in front of the target: dropping 103 on 101 turns 101, 102, 103
    // into 103, 101, 102.
    EXPECT_TRUE(drop(target(), QString::fromStdString("quorvane-sidebar:services:" + key(103))));
    EXPECT_EQ(connectionTitles(*section), (IDs{"Personal", "octo-org", "Billing live"}));
}

// --- Projects -----------------------------------------------------------------------------

IDs projectNames(const ProjectsSidebarSection& section) {
    IDs names;
    for (const ProjectsSidebarRow& row : section.shown().rows) {
        names.push_back(row.name);
    }
    return names;
}

TEST(ProjectsSidebarSection, NoProjectShowsTheHint) {
    Window w(false);
    auto* section = w.make<ProjectsSidebarSection>(ProjectsSidebarSection::slot(*w.defaults));
    ASSERT_NE(section, nullptr);
    ASSERT_NE(section->hint(), nullptr);
    EXPECT_TRUE(section->hint()->isVisible());
    EXPECT_EQ(section->hint()->text(),
              "No projects yet. Add one to map vault fields across environments.");
    EXPECT_EQ(section->section()->header()->accessibleName(), "Saved projects, 0");
    // The hint depends on there being no projects, not on the search, so a query leaves it
    // visible.
    w.state->setSidebarQuery("anything");
    EXPECT_TRUE(section->hint()->isVisible());
}

TEST(ProjectsSidebarSection, RowsReadTheProjectAndOpenItOnTheProjectsPage) {
    Window w;
    auto* section = w.make<ProjectsSidebarSection>(ProjectsSidebarSection::slot(*w.defaults));
    EXPECT_FALSE(section->hint()->isVisible());
    // Displayed by name although the document stores Zeta, Mid, Alpha.
    EXPECT_EQ(projectNames(*section), (IDs{"Alpha", "Mid", "Zeta"}));
    shell::ProjectSidebarRow* mid = section->projectRow(key(2));
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ(mid->button()->accessibleName(), "Mid, ~/code/mid, 0 mapped keys, 0 environments");
    EXPECT_EQ(mid->actionMenu()->accessibleName(), "Actions for Mid");
    EXPECT_EQ(mid->actionMenu()->geometry().right(), mid->width() - 1);
    EXPECT_EQ(mid->payload(), "quorvane-sidebar:projects:" + key(2));

    // The bus is observed directly because nothing else in this window shows that a project was
    // opened. The posts carry the project's name, not its identifier.
    std::vector<std::string> opened;
    int mappings = 0;
    QObject receiver;
    w.bus.subscribe<std::string>(&receiver, QStringLiteral("quorvane.projects.openProject"),
                                 [&](const std::string& name) { opened.push_back(name); });
    w.bus.subscribe<std::any>(&receiver, QStringLiteral("quorvane.projects.manageMappings"),
                              [&](const std::any&) { ++mappings; });
    apptest::click(mid->button());
    w.turn();
    EXPECT_EQ(w.mode(), "Projects");
    EXPECT_EQ(opened, (IDs{"Mid"}));

    w.state->select(AppMode::vault);
    ASSERT_TRUE(section->projectRow(key(3))->actionMenu()->trigger("Manage mappings\u2026"));
    EXPECT_EQ(w.mode(), "Projects");
    // "Manage mappings" makes two posts: it opens the project like a click does, then asks for the
    // mappings. Alpha therefore joins the opened names and the mappings counter reaches 1.
    EXPECT_EQ(opened, (IDs{"Mid", "Alpha"}));
    EXPECT_EQ(mappings, 1);

    // The search keeps a project by its folder.
    w.state->setSidebarQuery("CODE/mid");
    EXPECT_EQ(projectNames(*section), (IDs{"Mid"}));
    w.state->setSidebarQuery("nothing at all");
    EXPECT_TRUE(projectNames(*section).empty());
    // An empty search result is not an empty list of projects. The hint stays hidden and the
    // header still counts 3.
    EXPECT_FALSE(section->hint()->isVisible());
    EXPECT_EQ(section->section()->header()->count(), 3);
}

TEST(ProjectsSidebarSection, AProjectGoneSinceTheMenuWasDrawnIsNeitherOpenedNorMapped) {
    Window w;
    auto* section = w.make<ProjectsSidebarSection>(ProjectsSidebarSection::slot(*w.defaults));
    const auto actions = section->projectRow(key(1))->actionMenu()->actions();
    // One counter serves both notification names, so a post of either kind would show up in the
    // final check.
    int posts = 0;
    QObject receiver;
    for (const char* name : {"quorvane.projects.openProject", "quorvane.projects.manageMappings"}) {
        w.bus.subscribe<std::any>(&receiver, QString::fromUtf8(name),
                                  [&](const std::any&) { ++posts; });
    }
    // The first stored project is Zeta, fixedID(1), the one whose menu actions were copied above.
    w.store->update([](QuorvaneMetadata& document) { document.projects.erase(document.projects.begin()); });
    w.settle();
    w.turn();
    for (const shell::SidebarMenuAction& action : actions) {
        if (action.label == "Manage mappings\u2026" || action.label == "Open project" ||
            action.label == "Export project structure\u2026") {
            action.run();
        }
    }
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(w.mode(), "Vault");
    // The export must also stop before it asks for a destination, so the scripted panel has seen
    // no request. The direct call below reports the missing project by returning false.
    EXPECT_TRUE(w.panel.requests.empty());
    EXPECT_FALSE(ProjectsSidebarSection::openSidebarProject(fixedID(1), *w.state, *w.model, w.bus));
}

TEST(ProjectsSidebarSection, DuplicateExportRemoveAndDropReachTheModelAndTheOrder) {
    Window w;
    auto* section = w.make<ProjectsSidebarSection>(ProjectsSidebarSection::slot(*w.defaults));
    ASSERT_TRUE(section->projectRow(key(2))->actionMenu()->trigger("Duplicate project structure"));
    // Duplication finishes asynchronously, so the test waits for the model to hold a fourth
    // project, then gives the section a turn to show it.
    ASSERT_TRUE(apptest::waitUntil([&] { return w.model->state().projects.size() == 4; }));
    w.turn();
    EXPECT_EQ(section->shown().count, 4);

    // A cancelled save panel reports nothing.
    w.model->setErrorMessage(std::nullopt);
    ASSERT_TRUE(section->projectRow(key(2))->actionMenu()->trigger("Export project structure\u2026"));
    w.turn();
    ASSERT_EQ(w.panel.requests.size(), 1u);
    EXPECT_FALSE(w.model->errorMessage());

    // As with connections, this only marks the project for removal. Alpha is still listed and can
    // still be dragged below.
    ASSERT_TRUE(section->projectRow(key(3))->actionMenu()->trigger("Remove project\u2026"));
    ASSERT_TRUE(w.model->pendingRemoval());
    EXPECT_EQ(w.model->pendingRemoval()->targetID, fixedID(3));

    const std::string before = w.order();
    const auto zeta = [&] { return section->projectRow(key(1)); };
    EXPECT_FALSE(drop(zeta(), QString::fromStdString("quorvane-sidebar:services:" + key(101))));
    EXPECT_EQ(w.order(), before);
    // Alpha is dropped on Zeta and must end up directly in front of it. The test looks at these
    // two neighbours instead of the whole list, so it makes no assumption about the name or place
    // of the copy of Mid.
    EXPECT_TRUE(drop(zeta(), QString::fromStdString("quorvane-sidebar:projects:" + key(3))));
    const IDs names = projectNames(*section);
    const auto alpha = std::ranges::find(names, "Alpha");
    ASSERT_NE(alpha, names.end());
    EXPECT_EQ(*std::next(alpha), "Zeta");
}

TEST(SidebarListSections, TheSidebarPlacesTheSectionsInTheirSlots) {
    Window w;
    w.defaults->set("quorvane.presentation", "b");
    w.state->select(AppMode::services);
    shell::SidebarInputs inputs;
    // The inputs are plain pointers into the Window. The sidebar is declared after it and so is
    // destroyed first, while they are still valid.
    inputs.window = w.state.get();
    inputs.defaults = w.defaults.get();
    inputs.model = w.model.get();
    inputs.nav = &w.nav;
    inputs.bus = &w.bus;
    inputs.now = [] { return now; };
    inputs.servicesSections = ServicesSidebarSection::slot(*w.defaults);
    inputs.projectsSection = ProjectsSidebarSection::slot(*w.defaults);
    shell::Sidebar sidebar(std::move(inputs));
    sidebar.resize(shell::Sidebar::sidebarWidth, 800);
    sidebar.show();
    w.turn();
    // The slot holds one section at a time, chosen by the window's mode: services here, and
    // projects after the next select().
    EXPECT_NE(dynamic_cast<ServicesSidebarSection*>(sidebar.slotWidget()), nullptr);
    w.state->select(AppMode::projects);
    w.turn();
    auto* projects = dynamic_cast<ProjectsSidebarSection*>(sidebar.slotWidget());
    ASSERT_NE(projects, nullptr);
    // Searches the whole sidebar's accessibility tree, which shows that the project rows are
    // reachable from the top. A project without a folder is spoken with "no local folder" in its
    // place.
    EXPECT_NE(apptest::find(&sidebar, QAccessible::Button,
                            QStringLiteral("Zeta, no local folder, 0 mapped keys, 0 environments")),
              nullptr);
}

}  // namespace sidebar_list_sections_tests
}  // namespace quorvane
