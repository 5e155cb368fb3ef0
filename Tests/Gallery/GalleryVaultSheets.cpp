/*
 * Builds the gallery pictures of the vault sheets: naming, deleting a vault or folder, a blocked
 * deletion and editing an item. Each builder sets up a stage with a page, a loaded model and a
 * sheet host, presents one sheet on the host, and returns the page. Sheets that need a folder or
 * an item search the fixture for a suitable one; when none is found, the page is returned without
 * a sheet.
 */
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <map>
#include <string>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/pages/vault/BlockedDeletionSheet.hpp"
#include "QuorvaneWindow/pages/vault/DeleteFolderSheet.hpp"
#include "QuorvaneWindow/pages/vault/DeleteVaultSheet.hpp"
#include "QuorvaneWindow/pages/vault/EditVaultItemSheet.hpp"
#include "QuorvaneWindow/pages/vault/NameSheet.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePresentation/content/vault/DeletionSheetsContent.hpp"
#include "QuorvanePresentation/content/vault/NameSheetContent.hpp"

namespace quorvane::gallery {

namespace gallery_vault_sheets {

// A page of the window under the sheet, as the vault page presents it, with a model over
// the workspace fixture that lives as long as the page.
struct Stage {
    // The part that is returned to the gallery. The struct itself is gone once a builder returns,
    // so the model and the host hang on this page.
    QWidget* page;
    WorkspaceModel* model;
    SheetHost* host;
};

Stage stage(const QString& what) {
    QWidget* page = canvas();
    page->layout()->addWidget(caption(what));
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    WorkspaceModel* model = fixtureModel(page);
    auto* host = new SheetHost(page);
    host->setParent(page);
    return {page, model, host};
}

QWidget* nameSheet() {
    Stage s = stage(QStringLiteral("The vault page below the new-folder sheet"));
    const VaultLandingProjection projection(s.model->state());
    pages::NameSheet::present(
        *s.host,
        NameSheetContent::newFolder(projection, VaultScope::vault(s.model->state().activeVaultID),
                                    s.model->state().activeVaultID),
        *s.model, {});
    // The host is asked for the sheet it now shows, so the name can be typed in. The cast gives
    // null for any other sheet, and the field is then left alone.
    if (auto* sheet = qobject_cast<pages::NameSheet*>(s.host->currentSheet())) {
        sheet->field()->setText(QStringLiteral("Release keys"));
    }
    return s.page;
}

QWidget* deleteVaultSheet() {
    Stage s = stage(QStringLiteral("The vault page below the delete-vault sheet"));
    pages::DeleteVaultSheet::present(*s.host, *s.model, s.model->state().activeVaultID, {});
    return s.page;
}

QWidget* deleteFolderSheet() {
    Stage s = stage(QStringLiteral("The vault page below the delete-folder sheet"));
    const VaultLandingProjection projection(s.model->state());
    // Takes the first root folder of the first vault that has one. The empty check guards front(),
    // and the break keeps a second sheet from being presented over the first.
    for (const auto& [vaultID, roots] : projection.foldersByVault()) {
        if (!roots.empty()) {
            pages::DeleteFolderSheet::present(*s.host, *s.model, roots.front().id, {});
            break;
        }
    }
    return s.page;
}

QWidget* blockedSheet() {
    Stage s = stage(QStringLiteral("The vault page below the blocked-deletion sheet"));
    // A row made by hand, so the picture does not depend on the fixture holding an item with both
    // kinds of use: two connections and one runtime injection.
    VaultItemRow row;
    row.setLabel("GitHub deploy key");
    row.connectionCount = 2;
    row.runtimeInjectionCount = 1;
    if (auto blocked = DeletionSheetsContent::blockedDeletion(row)) {
        pages::BlockedDeletionSheet::present(*s.host, *blocked, {});
    }
    return s.page;
}

// The edit sheet for an item one connection uses, the fixture's first such item.
QWidget* editSheet() {
    Stage s = stage(QStringLiteral("The vault page below the edit sheet of an item in use"));
    // Counts connections per item. If two connections use item A and one uses item B, the counts
    // are 2 and 1, and B is the item edited. An item without connections reads as 0 and is passed
    // over.
    std::map<UUID, int> uses;
    for (const Connection& connection : s.model->state().connections) {
        ++uses[connection.vaultItemID];
    }
    for (const VaultItem& item : s.model->state().vaultItems) {
        if (uses[item.id] == 1) {
            pages::EditVaultItemSheet::present(*s.host, *s.model, item, {});
            break;
        }
    }
    return s.page;
}

}  // namespace gallery_vault_sheets

std::vector<GalleryEntry> vaultSheetsGalleryEntries() {
    using namespace gallery_vault_sheets;
    return {
        {"vault-name-sheet", nameSheet, QSize(900, 560)},
        {"vault-delete-vault-sheet", deleteVaultSheet, QSize(900, 560)},
        {"vault-delete-folder-sheet", deleteFolderSheet, QSize(900, 480)},
        {"vault-blocked-deletion-sheet", blockedSheet, QSize(900, 560)},
        {"vault-edit-item-sheet", editSheet, QSize(900, 560)},
    };
}

}  // namespace quorvane::gallery
