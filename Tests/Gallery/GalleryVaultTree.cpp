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
#include "QuorvaneWindow/shell/SidebarVaultTree.hpp"
#include "QuorvaneWindow/shell/WindowState.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/navigation/WindowRouting.hpp"
#include "Support/EventWait.hpp"
#include "Support/FixtureWriter.hpp"

namespace quorvane::gallery {

namespace gallery_vault_tree {

WorkspaceModel* workspaceModel(QWidget* owner) {
    return fixtureModel(owner);
}

// A sidebar over its own model with the vault tree in its vault slot.
QWidget* sidebar(QWidget* owner, const char* presentation, const std::string& query,
                 bool collapseFirstFolders) {
    static QTemporaryDir directory;
    static int count = 0;
    WorkspaceModel* model = workspaceModel(owner);
    if (collapseFirstFolders) {
        const VaultLandingProjection projection(model->state());
        std::set<UUID> folders;
        for (const VaultRailEntry& entry : projection.railEntries()) {
            if (entry.kind == VaultRailEntry::Kind::folder && entry.indent == 1 &&
                entry.title == "Clients") {
                folders.insert(entry.scope.id);
            }
        }
        model->setCollapsedFolders(folders);
        model->setCollapsedVaults({QuorvaneMetadata::defaultVaultID});
    }
    auto* defaults = new desktop::Defaults(
        directory.filePath(QStringLiteral("defaults-%1").arg(++count)).toStdString(), owner);
    defaults->set("quorvane.presentation", presentation);
    defaults->set("quorvane.mode", "Vault");
    defaults->set("quorvane.page", "vault");
    auto* nav = new ServicesNavigation(ServicesLaunchRoute{}, ServiceCatalog::current(), owner);
    auto* bus = new desktop::NotificationBus(owner);
    const DevelopmentRoutes routes([] { return LaunchEnvironment{}; },
                                   platform::BundleSettings::empty());
    auto* state = new shell::WindowState(*defaults, *model, *nav, *bus, routes, owner);
    state->setSidebarQuery(query);
    shell::SidebarInputs inputs;
    inputs.window = state;
    inputs.defaults = defaults;
    inputs.model = model;
    inputs.nav = nav;
    inputs.bus = bus;
    inputs.vaultSection = shell::SidebarVaultTree::slot(*defaults);
    return new shell::Sidebar(std::move(inputs));
}

// A tree alone over a small document with a folder named "Alpha", as a review launch that
// forces the drop cue draws it.
QWidget* forcedCue(QWidget* owner, SidebarReviewFixture fixture) {
    static QTemporaryDir directory;
    static int count = 0;
    const std::string path =
        directory.filePath(QStringLiteral("cue-%1").arg(++count)).toStdString();
    auto store = std::make_shared<MetadataStore>(path);
    store->update([](QuorvaneMetadata& document) {
        document = QuorvaneMetadata::fresh(platform::SystemClock::shared().now());
        const UUID alpha = *UUID::parse("00000000-0000-4000-8000-0000000000A1");
        const UUID beta = *UUID::parse("00000000-0000-4000-8000-0000000000B2");
        document.folders = {Folder(alpha, QuorvaneMetadata::defaultVaultID, std::nullopt,
                                   "Alpha", 0),
                            Folder(beta, QuorvaneMetadata::defaultVaultID, std::nullopt, "Beta",
                                   1)};
    });
    auto* model = new WorkspaceModel(store, false, {}, owner);
    bool loaded = false;
    model->refresh([&loaded] { loaded = true; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!loaded && std::chrono::steady_clock::now() < deadline) {
        quorvane::testing::serveEventsOnce();
    }
    auto* defaults = new desktop::Defaults(
        directory.filePath(QStringLiteral("cue-defaults-%1").arg(count)).toStdString(), owner);
    auto* nav = new ServicesNavigation(ServicesLaunchRoute{}, ServiceCatalog::current(), owner);
    auto* bus = new desktop::NotificationBus(owner);
    const DevelopmentRoutes routes([] { return LaunchEnvironment{}; },
                                   platform::BundleSettings::empty());
    auto* state = new shell::WindowState(*defaults, *model, *nav, *bus, routes, owner);
    shell::SidebarVaultTree::Inputs inputs;
    inputs.window = state;
    inputs.model = model;
    inputs.bus = bus;
    inputs.defaults = defaults;
    inputs.reviewFixture = [fixture] { return std::optional<SidebarReviewFixture>(fixture); };
    auto* tree = new shell::SidebarVaultTree(std::move(inputs));
    tree->setFixedWidth(shell::Sidebar::sidebarWidth - 16);
    return tree;
}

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

// The vault tree in both layouts, searched, and with a vault and a folder collapsed.
QWidget* trees() {
    QWidget* page = canvas(16);
    auto* row = new QWidget;
    auto* columns = new QHBoxLayout(row);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(20);
    columns->addWidget(column(QStringLiteral("Tabbed (\"a\"), Vault mode"),
                              sidebar(page, "a", "", false), 900));
    columns->addWidget(column(QStringLiteral("Stacked (\"b\"), Vaults page"),
                              sidebar(page, "b", "", false), 900));
    columns->addWidget(column(QStringLiteral("Searching \"launch\": matches with their folders"),
                              sidebar(page, "a", "launch", false), 900));
    auto* last = new QWidget;
    auto* stack = new QVBoxLayout(last);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    stack->addWidget(column(QStringLiteral("Personal and Clients collapsed"),
                            sidebar(page, "a", "", true), 560));
    stack->addWidget(column(QStringLiteral("Review launch \"drop-inside\": the inside cue"),
                            forcedCue(page, SidebarReviewFixture::dropInside), 120));
    stack->addWidget(column(QStringLiteral("Review launch \"drop-before\": the top line"),
                            forcedCue(page, SidebarReviewFixture::dropBefore), 120));
    stack->addStretch(1);
    columns->addWidget(last);
    columns->addStretch(1);
    page->layout()->addWidget(row);
    return page;
}

}  // namespace gallery_vault_tree

std::vector<GalleryEntry> vaultTreeGalleryEntries() {
    return {
        {"sidebar-vault-tree", gallery_vault_tree::trees, QSize(1180, 980)},
    };
}

}  // namespace quorvane::gallery
