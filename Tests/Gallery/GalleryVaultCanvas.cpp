#include <QLabel>
#include <QLayout>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/pages/vault/VaultCanvasView.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "Support/FixtureWriter.hpp"

namespace quorvane::gallery {

namespace gallery_vault_canvas {

// A folder of the workspace fixture's "Work" vault, whose list takes the items of the
// folders below it too: the column header and one-line rows in the wide layout, the rows'
// actions on a line of their own and one column of quick actions in the compact one.
QWidget* folderCanvas(bool compact, int width, std::uint32_t folder, const char* title) {
    QWidget* page = canvas(16);
    WorkspaceModel* model = fixtureModel(page);
    page->layout()->addWidget(caption(QString::fromUtf8(title)));
    const UUID id = testing::FixtureWriter::id(testing::FixtureWriter::Kind::folder, folder);
    auto* view = new pages::VaultCanvasView(*model, VaultScope::folder(id), {}, page);
    view->setCompact(compact);
    view->setFixedWidth(width);
    page->layout()->addWidget(view);
    return page;
}

QWidget* wide() {
    return folderCanvas(false, 1160, 4, "A folder's canvas, wide: \"Clients\" in \"Work\"");
}

QWidget* compact() {
    return folderCanvas(true, 620, 5, "A folder's canvas, compact: \"Acme\" in \"Work\"");
}

}  // namespace gallery_vault_canvas

std::vector<GalleryEntry> vaultCanvasGalleryEntries() {
    return {
        {"vault-canvas-folder-wide", gallery_vault_canvas::wide, QSize(1200, 900)},
        {"vault-canvas-folder-compact", gallery_vault_canvas::compact, QSize(660, 1000)},
    };
}

}  // namespace quorvane::gallery
