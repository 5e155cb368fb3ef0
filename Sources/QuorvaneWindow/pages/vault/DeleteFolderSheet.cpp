/*
 * Asks for confirmation before deleting one folder. present() finds the folder in the model's
 * current projection and gives the sheet its own copy of the node, from which both the wording and
 * the deletion are taken. confirm() calls the model and then closes, while cancel() just closes;
 * both run the same callback, so the caller learns the vault but not which way the sheet ended.
 */
#include "QuorvaneWindow/pages/vault/DeleteFolderSheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "QuorvanePresentation/content/vault/NameSheetContent.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/pages/vault/VaultSheetChrome.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane::pages {

namespace folder_deletion_words = DeletionSheetsContent;

// The node and parent name are snapshots and don't follow later changes in the workspace. The
// model is held by reference and must outlive the sheet.
DeleteFolderSheet::DeleteFolderSheet(WorkspaceModel& model, VaultFolderNode node,
                                     std::string parentName, std::function<void()> dismiss,
                                     QWidget* parent)
    : QWidget(parent),
      model_(model),
      node_(std::move(node)),
      parentName_(std::move(parentName)),
      dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("delete-folder-sheet"));
    QVBoxLayout* column = vault_sheets::sheetColumn(this, sheetWidth);
    column->addLayout(vault_sheets::headerRow(
        this, qText(folder_deletion_words::folderTitle(utf8(kit::shownName(node_.name)))),
        qText(folder_deletion_words::cancel), QStringLiteral("cancel"), [this] { cancel(); }));
    QLabel* sentence =
        vault_sheets::wrappedText(qText(folder_deletion_words::folderSentence(node_, parentName_)),
                                  kit::V::body.font(), kit::V::secondaryText, this);
    sentence->setObjectName(QStringLiteral("effect"));
    column->addWidget(sentence);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    auto* button =
        new kit::PrimaryButton(qText(folder_deletion_words::folderButtonTitle(node_)), false, this);
    button->setObjectName(QStringLiteral("delete"));
    connect(button, &QAbstractButton::clicked, this, [this] { confirm(); });
    footer->addWidget(button);
    column->addLayout(footer);
}

SheetHost::Token DeleteFolderSheet::present(
    SheetHost& host, WorkspaceModel& model, const platform::UUID& folderID,
    std::function<void(const platform::UUID& vaultID)> dismissed) {
    // Holding the shared pointer keeps this projection alive, so the node and the parent name
    // below come from the same state.
    const std::shared_ptr<const VaultLandingProjection> projection = model.vaultLanding();
    std::optional<VaultFolderNode> node = NameSheetContent::folderNode(folderID, *projection);
    if (!node) {
        return 0;
    }
    // Copied out before the node is moved into the sheet. The lambda captures this value, so it
    // needs neither the moved-from node nor the sheet when it runs.
    const platform::UUID vaultID = node->vaultID;
    // The same token goes to the callback and to presentSheet, which ties the two together
    // although the callback is made first.
    auto token = SheetHost::pendingToken();
    auto* sheet = new DeleteFolderSheet(model, std::move(*node),
                                        folder_deletion_words::parentName(folderID, *projection),
                                        host.dismissal(token, [dismissed, vaultID] {
                                            if (dismissed) {
                                                dismissed(vaultID);
                                            }
                                        }));
    return host.presentSheet(sheet, vault_sheets::fittedSize(sheet, sheetWidth),
                             &DeleteFolderSheet::cancel, nullptr, token);
}

// The model is called before the callback because closing may destroy the sheet along with node_.
// A folder holding two items passes true as the second argument, an empty one false.
void DeleteFolderSheet::confirm() {
    // A folder with contents is always deleted by moving them up; an empty one has none to
    // move.
    model_.deleteFolder(node_.id, folder_deletion_words::hasContents(node_));
    auto dismiss = dismiss_;
    if (dismiss) {
        dismiss();
    }
}

// Leaves the model untouched. As in confirm(), the callback is copied first so that it outlives
// the sheet if the call destroys it.
void DeleteFolderSheet::cancel() {
    auto dismiss = dismiss_;
    if (dismiss) {
        dismiss();
    }
}

}  // namespace quorvane::pages
