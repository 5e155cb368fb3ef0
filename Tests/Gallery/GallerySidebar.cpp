/*
 * Builds two gallery pages that set the window's sidebar side by side in different stored states.
 * Each page makes one canvas and one fixture model, then calls sidebar() once per state and
 * column() to put a caption above the result. The bars of a page share that model, but each has
 * its own defaults, navigation, notification bus and window state, so a choice stored for one does
 * not reach its neighbours.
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
#include "QuorvaneWindow/shell/Sidebar.hpp"
#include "QuorvaneWindow/shell/WindowState.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "Support/FixtureWriter.hpp"

namespace quorvane::gallery {

namespace gallery_sidebar {

WorkspaceModel* workspaceModel(QWidget* owner) {
    return fixtureModel(owner);
}

// One window's sidebar over `model`, stored as `presentation`, `mode` and `page`.
QWidget* sidebar(WorkspaceModel* model, QWidget* owner, const char* presentation,
                 const char* mode, const char* page, std::set<ShellPage> collapsed = {}) {
    // The folder lasts until the process ends, and the count goes up before it is used, so the
    // first call stores in `defaults-1` and the second in `defaults-2`. With one file for all, the
    // four bars of layouts() would overwrite each other's presentation, mode and page.
    static QTemporaryDir directory;
    static int count = 0;
    auto* defaults = new desktop::Defaults(
        directory.filePath(QStringLiteral("defaults-%1").arg(++count)).toStdString(), owner);
    // Stored before the window state is built over the same defaults, so the values are already
    // there when it is constructed.
    defaults->set("quorvane.presentation", presentation);
    defaults->set("quorvane.mode", mode);
    defaults->set("quorvane.page", page);
    auto* nav = new ServicesNavigation(ServicesLaunchRoute{}, ServiceCatalog::current(), owner);
    auto* bus = new desktop::NotificationBus(owner);
    // Both sources are empty, so variables set on the machine that draws the gallery do not reach
    // the routes from here.
    const DevelopmentRoutes routes([] { return LaunchEnvironment{}; },
                                   platform::BundleSettings::empty());
    auto* state = new shell::WindowState(*defaults, *model, *nav, *bus, routes, owner);
    state->setCollapsedPages(std::move(collapsed));
    shell::SidebarInputs inputs;
    inputs.window = state;
    inputs.defaults = defaults;
    inputs.model = model;
    inputs.nav = nav;
    inputs.bus = bus;
    // Returned without a parent: column() adopts it by adding it to a layout, and another caller
    // would have to do the same or delete it.
    return new shell::Sidebar(std::move(inputs));
}

// The caption wraps at the sidebar's own width, so a long note grows downwards instead of widening
// the column. The bar's height is fixed and the stretch below takes what is left, which keeps a
// bar of 600 at the top beside bars of 760.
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

// The tabbed layout and the stacked one on three pages, over the workspace fixture. The
// services, projects and vault sections are built elsewhere; their slots are empty here.
QWidget* layouts() {
    QWidget* page = canvas(16);
    WorkspaceModel* model = workspaceModel(page);
    auto* row = new QWidget;
    auto* columns = new QHBoxLayout(row);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(20);
    columns->addWidget(column(QStringLiteral("Tabbed (\"a\"), Projects mode; slots empty"),
                              sidebar(model, page, "a", "Projects", "home"), 760));
    columns->addWidget(column(QStringLiteral("Stacked (\"b\"), Agents page"),
                              sidebar(model, page, "b", "Projects", "agents"), 760));
    columns->addWidget(column(QStringLiteral("Stacked, Home page"),
                              sidebar(model, page, "b", "Projects", "home"), 760));
    // Same state as the second bar; only the height differs, 600 against 760.
    columns->addWidget(column(QStringLiteral("Stacked, Agents, short: the items scroll"),
                              sidebar(model, page, "b", "Projects", "agents"), 600));
    columns->addStretch(1);
    page->layout()->addWidget(row);
    return page;
}

// The Services page collapsed in the stacked layout, beside the Vault mode tabbed.
QWidget* collapsed() {
    QWidget* page = canvas(16);
    WorkspaceModel* model = workspaceModel(page);
    auto* row = new QWidget;
    auto* columns = new QHBoxLayout(row);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(20);
    // The collapsed set names the page that is also stored as current; the Vault bar keeps the
    // default empty set.
    columns->addWidget(column(QStringLiteral("Stacked, Services current and collapsed"),
                              sidebar(model, page, "b", "Services", "services",
                                      {ShellPage::services}),
                              640));
    columns->addWidget(column(QStringLiteral("Tabbed, Vault mode"),
                              sidebar(model, page, "a", "Vault", "vault"), 640));
    columns->addStretch(1);
    page->layout()->addWidget(row);
    return page;
}

}  // namespace gallery_sidebar

// The entries hold the functions themselves, so no page is built until its entry is called. Each
// size is 80 taller than the page's tallest bar (840 over 760, 720 over 640), which is the room
// for the caption and spacing; raise both together.
std::vector<GalleryEntry> sidebarGalleryEntries() {
    return {
        {"sidebar-layouts", gallery_sidebar::layouts, QSize(1180, 840)},
        {"sidebar-collapsed", gallery_sidebar::collapsed, QSize(620, 720)},
    };
}

}  // namespace quorvane::gallery
