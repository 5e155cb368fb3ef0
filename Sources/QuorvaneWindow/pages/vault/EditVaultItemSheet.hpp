#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QVBoxLayout;

namespace quorvane::kit {
class InlineError;
}

namespace quorvane {
class WorkspaceModel;
}

namespace quorvane::pages {

// Relabels a protected vault item or files it under another provider. It never reads or
// changes the value, its keychain record, its credential version, its vault or its folder.
// While connections use the item its provider is fixed, and the sheet names them.
class EditVaultItemSheet : public QWidget {
    Q_OBJECT

  public:
    static constexpr int sheetWidth = 560;

    // `item` is the item as it was when the sheet opened; it is not refreshed meanwhile.
    EditVaultItemSheet(WorkspaceModel& model, VaultItem item, std::function<void()> dismiss,
                       QWidget* parent = nullptr);

    // Shows the sheet on `host`, Escape cancelling and Return saving when Save changes is
    // enabled. `dismissed` runs once the sheet closed itself.
    static SheetHost::Token present(SheetHost& host, WorkspaceModel& model, VaultItem item,
                                    std::function<void()> dismissed);

    const VaultItem& item() const { return item_; }
    QLineEdit* labelField() const { return labelField_; }
    QComboBox* providerPicker() const { return providerPicker_; }
    std::optional<Provider> provider() const;
    void setProvider(const std::optional<Provider>& provider);
    bool canSave() const;
    // Hands the change to the model and closes; does nothing while disabled.
    void save();
    void cancel();

  private:
    void refresh();

    WorkspaceModel& model_;
    VaultItem item_;
    std::function<void()> dismiss_;
    QLineEdit* labelField_ = nullptr;
    QComboBox* providerPicker_ = nullptr;
    QVBoxLayout* noteArea_ = nullptr;
    kit::InlineError* note_ = nullptr;
    QString noteText_;
    QAbstractButton* save_ = nullptr;
};

}  // namespace quorvane::pages
