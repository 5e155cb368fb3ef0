#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvanePresentation/content/vault/DeletionSheetsContent.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

class QAbstractButton;

namespace quorvane {
class WorkspaceModel;
}

namespace quorvane::pages {

// Deletes a folder. Whatever it holds, items and sub-folders, moves up one level into its
// parent; nothing but the folder itself is removed.
class DeleteFolderSheet : public QWidget {
    Q_OBJECT

  public:
    static constexpr int sheetWidth = 560;

    // `parentName` names where the contents go: the parent folder, the vault for a
    // top-level folder, or "the vault root".
    DeleteFolderSheet(WorkspaceModel& model, VaultFolderNode node, std::string parentName,
                      std::function<void()> dismiss, QWidget* parent = nullptr);

    // Shows the sheet on `host` for the folder `folderID` of a fresh projection of the
    // model's state; Escape cancels. `dismissed` runs once the sheet closed itself, however
    // it closed, with the vault the folder was in (so the page can leave the folder). Presents
    // nothing and answers 0 when no folder has the identifier.
    static SheetHost::Token present(SheetHost& host, WorkspaceModel& model,
                                    const platform::UUID& folderID,
                                    std::function<void(const platform::UUID& vaultID)> dismissed);

    const VaultFolderNode& node() const { return node_; }
    void confirm();
    void cancel();

  private:
    WorkspaceModel& model_;
    VaultFolderNode node_;
    std::string parentName_;
    std::function<void()> dismiss_;
};

}  // namespace quorvane::pages
