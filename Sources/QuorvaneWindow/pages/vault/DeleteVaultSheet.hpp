#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvanePresentation/content/vault/DeletionSheetsContent.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

class QAbstractButton;
class QComboBox;

namespace quorvane {
class WorkspaceModel;
}

namespace quorvane::pages {

// Deletes a vault with all its folders. The vault's items are never deleted with it: they
// move to another vault the owner picks, at its root. With no other vault to move to, the
// sheet says so and its button stays disabled.
class DeleteVaultSheet : public QWidget {
    Q_OBJECT

  public:
    static constexpr int sheetWidth = 560;

    // `others` are the vaults the items may move to, in the order the picker lists them.
    DeleteVaultSheet(WorkspaceModel& model, VaultSection section, std::vector<VaultSection> others,
                     std::function<void()> dismiss, QWidget* parent = nullptr);

    // Shows the sheet on `host` for the vault `vaultID` of a fresh projection of the model's
    // state, offering the other writable vaults; Escape cancels. `dismissed` runs once the
    // sheet closed itself. Presents nothing and answers 0 when no vault has the identifier.
    static SheetHost::Token present(SheetHost& host, WorkspaceModel& model,
                                    const platform::UUID& vaultID, std::function<void()> dismissed);

    const std::optional<platform::UUID>& destination() const { return destination_; }
    // Picks a destination by its identifier; none goes back to "Choose a vault".
    void setDestination(const std::optional<platform::UUID>& destination);
    bool canDelete() const;
    QComboBox* picker() const { return picker_; }
    // Asks the model to delete the vault and closes; does nothing while disabled.
    void confirm();
    void cancel();

  private:
    void refresh();

    WorkspaceModel& model_;
    VaultSection section_;
    std::vector<VaultSection> others_;
    std::function<void()> dismiss_;
    std::optional<platform::UUID> destination_;
    QComboBox* picker_ = nullptr;
    QAbstractButton* delete_ = nullptr;
};

}  // namespace quorvane::pages
