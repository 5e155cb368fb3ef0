/*
 * Builds the gallery pictures of the whole vault page, on the dashboard or on a folder, each at a
 * wide and a compact size. One function assembles the page the way the window does: palette,
 * model, scope, defaults and routes first, then the view that takes them all. The root widget it
 * returns is the parent or owner handed to the other parts, so it stands for the whole picture.
 */
#include <QPalette>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <optional>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/pages/vault/VaultLandingView.hpp"
#include "QuorvaneWindow/window/VaultPageAssembly.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane::gallery {

namespace gallery_vault_page {

using testing::FixtureWriter;

// The whole vault page over the workspace fixture, with the window's own views, on the
// scope given (none: nothing chosen, so the dashboard once loaded).
QWidget* vaultPage(std::optional<VaultScope> scope, const std::string& query = {}) {
    auto* root = new QWidget;
    // The window's own palette, as the program sets it for the whole application.
    QPalette palette = root->palette();
    // Set on the root because child widgets inherit its palette, so the views made below need no
    // colours of their own here.
    palette.setColor(QPalette::Window, kit::V1::bg);
    palette.setColor(QPalette::Base, kit::V1::surface);
    palette.setColor(QPalette::AlternateBase, kit::V1::surfaceRaised);
    palette.setColor(QPalette::WindowText, kit::V1::text);
    palette.setColor(QPalette::Text, kit::V1::text);
    palette.setColor(QPalette::Button, kit::V1::surfaceRaised);
    palette.setColor(QPalette::ButtonText, kit::V1::text);
    root->setPalette(palette);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    WorkspaceModel* model = fixtureModel(root);
    // Chosen before the view exists, so the view starts on this scope and does not have to switch
    // to it.
    model->setVaultScope(scope);
    pages::VaultLandingView::Inputs inputs;
    inputs.model = model;
    inputs.bus = new desktop::NotificationBus(root);
    static QTemporaryDir directory;
    // Gives every page its own defaults file, ending in 1, 2 and so on. Two pictures on the same
    // scope therefore never share stored settings.
    static int made = 0;
    auto* defaults = new desktop::Defaults(
        directory.filePath(QStringLiteral("defaults-vault-page-%1").arg(++made)).toStdString(),
        root);
    inputs.parts = window::vaultPageParts(defaults);
    // An empty environment and empty bundle settings keep the routes independent of the machine
    // the gallery runs on.
    inputs.routes = DevelopmentRoutes([] { return LaunchEnvironment{}; },
                                      platform::BundleSettings::empty());
    auto* page = new pages::VaultLandingView(std::move(inputs), root);
    if (!query.empty()) {
        page->header()->searchField()->setQuery(QString::fromStdString(query));
    }
    column->addWidget(page);
    return root;
}

std::optional<VaultScope> folder(std::uint32_t index) {
    return VaultScope::folder(FixtureWriter::id(FixtureWriter::Kind::folder, index));
}

}  // namespace gallery_vault_page

std::vector<GalleryEntry> vaultPageGalleryEntries() {
    using gallery_vault_page::folder;
    using gallery_vault_page::vaultPage;
    // The wide and compact entries build identical pages. No compact flag is passed, so the layout
    // has to follow from the size alone.
    return {
        {"vault-page-dashboard-wide", [] { return vaultPage(std::nullopt); }, QSize(1200, 800)},
        {"vault-page-dashboard-compact", [] { return vaultPage(std::nullopt); }, QSize(800, 600)},
        {"vault-page-folder-wide", [] { return vaultPage(folder(0)); }, QSize(1200, 800)},
        {"vault-page-folder-compact", [] { return vaultPage(folder(0)); }, QSize(800, 600)},
    };
}

}  // namespace quorvane::gallery
