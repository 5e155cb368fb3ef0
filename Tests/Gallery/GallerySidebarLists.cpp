/*
 * Builds the gallery pages for the sidebar's services and projects lists, in both layouts, with
 * and without a search. A page makes its canvas and models first, since the canvas is the owner
 * handed to everything after it; sidebar() then builds a bar with both sections in their slots,
 * column() captions it and row() lines the columns up on the canvas. Bars may share a model, but
 * each has its own defaults and window state, so mode and query stay separate.
 */
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/shell/ProjectsSidebarSection.hpp"
#include "QuorvaneWindow/shell/ServicesSidebarSection.hpp"
#include "QuorvaneWindow/shell/Sidebar.hpp"
#include "QuorvaneWindow/shell/WindowState.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "Support/FixtureWriter.hpp"

namespace quorvane::gallery {

namespace gallery_sidebar_lists {

using testing::FixtureWriter;

WorkspaceModel* model(FixtureWriter::Scenario scenario, const char*, QWidget* owner) {
    return fixtureModel(owner, scenario);
}

// One window's sidebar over `model` with the services and projects sections in their
// slots, stored as `presentation` and `mode`, searching for `query`.
QWidget* sidebar(WorkspaceModel* model, QWidget* owner, const char* presentation, AppMode mode,
                 const std::string& query = {}) {
    // A new file for each bar, in a folder removed when the process ends: the three bars of
    // services() store their layouts in three files, so the stacked one cannot turn its tabbed
    // neighbours.
    static QTemporaryDir directory;
    static int count = 0;
    auto* defaults = new desktop::Defaults(
        directory.filePath(QStringLiteral("defaults-%1").arg(++count)).toStdString(), owner);
    defaults->set("quorvane.presentation", presentation);
    auto* nav = new ServicesNavigation(ServicesLaunchRoute{}, ServiceCatalog::current(), owner);
    auto* bus = new desktop::NotificationBus(owner);
    const DevelopmentRoutes routes([] { return LaunchEnvironment{}; },
                                   platform::BundleSettings::empty());
    auto* state = new shell::WindowState(*defaults, *model, *nav, *bus, routes, owner);
    // Unlike the presentation, which is stored before the window state exists, the mode and query
    // are set on the finished state. The default query is the empty string, so bars without a
    // search pass through the same call.
    state->select(mode);
    state->setSidebarQuery(query);
    shell::SidebarInputs inputs;
    inputs.window = state;
    inputs.defaults = defaults;
    inputs.model = model;
    inputs.nav = nav;
    inputs.bus = bus;
    // Both slots are filled whatever the mode, and from the same defaults the window state uses,
    // so sections and window work over one store.
    inputs.servicesSections = shell::ServicesSidebarSection::slot(*defaults);
    inputs.projectsSection = shell::ProjectsSidebarSection::slot(*defaults);
    return new shell::Sidebar(std::move(inputs));
}

// A function with this name and signature also exists in `gallery_sidebar`. Both have external
// linkage, so the separate namespaces are what keeps them from being two definitions of one
// function.
QWidget* column(const QString& note, QWidget* bar, int height) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* label = caption(note);
    label->setWordWrap(true);
    label->setFixedWidth(shell::Sidebar::sidebarWidth);
    layout->addWidget(label);
    bar->setFixedHeight(height);
    layout->addWidget(bar);
    layout->addStretch(1);
    return holder;
}

// Needs a page that already has a layout. It hands the same page back so that a caller can return
// the result directly, and the stretch at the end keeps the columns to the left at their own
// width.
QWidget* row(QWidget* page, std::initializer_list<QWidget*> columns) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    // Inside the loop `column` is the widget and hides the function of that name.
    for (QWidget* column : columns) {
        layout->addWidget(column);
    }
    layout->addStretch(1);
    page->layout()->addWidget(line);
    return page;
}

// The services section in the tabbed layout and under the stacked Services page, and the
// same searched for "git".
QWidget* services() {
    QWidget* page = canvas(16);
    WorkspaceModel* workspace = model(FixtureWriter::Scenario::workspace, "workspace", page);
    // A braced list is evaluated from left to right, so the bars are built, and their defaults
    // files numbered, in the order they appear on the page.
    return row(page, {
        column(QStringLiteral("Tabbed (\"a\"), Services mode"),
               sidebar(workspace, page, "a", AppMode::services), 900),
        column(QStringLiteral("Stacked (\"b\"), Services page"),
               sidebar(workspace, page, "b", AppMode::services), 900),
        column(QStringLiteral("Tabbed, Services, searching \"git\""),
               sidebar(workspace, page, "a", AppMode::services, "git"), 900),
    });
}

// The projects section in both layouts, searched, and with no project at all.
QWidget* projects() {
    QWidget* page = canvas(16);
    WorkspaceModel* workspace = model(FixtureWriter::Scenario::workspace, "workspace", page);
    // Having no project is a different state from a search without matches, so the last bar needs
    // a model of its own while the first three share the workspace.
    WorkspaceModel* fresh = model(FixtureWriter::Scenario::fresh, "fresh", page);
    return row(page, {
        column(QStringLiteral("Tabbed (\"a\"), Projects mode"),
               sidebar(workspace, page, "a", AppMode::projects), 720),
        column(QStringLiteral("Stacked (\"b\"), Projects page"),
               sidebar(workspace, page, "b", AppMode::projects), 720),
        column(QStringLiteral("Stacked, searching \"nothing\": no rows, no hint"),
               sidebar(workspace, page, "b", AppMode::projects, "nothing"), 720),
        column(QStringLiteral("Tabbed, no project yet"),
               sidebar(fresh, page, "a", AppMode::projects), 720),
    });
}

}  // namespace gallery_sidebar_lists

// The sizes follow the bar heights set above, 980 for bars of 900 and 800 for bars of 720.
std::vector<GalleryEntry> sidebarListsGalleryEntries() {
    return {
        {"sidebar-services", gallery_sidebar_lists::services, QSize(880, 980)},
        {"sidebar-projects", gallery_sidebar_lists::projects, QSize(1160, 800)},
    };
}

}  // namespace quorvane::gallery
