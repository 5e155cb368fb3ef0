#pragma once

#include <QWidget>
#include <functional>

#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvanePresentation/content/vault/NameSheetContent.hpp"

class QAbstractButton;
class QLineEdit;

namespace quorvane {
class WorkspaceModel;
}

namespace quorvane::pages {

// The small sheet that names a new vault or folder, or renames one: one field checked with
// the vault organisation's name rule, and Save, which hands the trimmed name to the matching
// workspace operation and closes at once. The operation's outcome reaches the page as the
// model's notice or error, after the sheet is gone.
class NameSheet : public QWidget {
    Q_OBJECT

  public:
    static constexpr int sheetWidth = 520;

    NameSheet(NameRequest request, WorkspaceModel& model, std::function<void()> dismiss,
              QWidget* parent = nullptr);

    // Shows the sheet on `host`, Escape cancelling and Return saving when Save is enabled,
    // with the field focused. `dismissed` runs once the sheet closed itself (Cancel or
    // Save), so the page can clear its request.
    static SheetHost::Token present(SheetHost& host, NameRequest request, WorkspaceModel& model,
                                    std::function<void()> dismissed);

    const NameRequest& request() const { return request_; }
    QLineEdit* field() const { return field_; }
    bool canSave() const;
    // Starts the operation and closes; does nothing while Save is disabled.
    void save();
    void cancel();
    void focusField();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void refresh();

    NameRequest request_;
    WorkspaceModel& model_;
    std::function<void()> dismiss_;
    QLineEdit* field_ = nullptr;
    QAbstractButton* save_ = nullptr;
    bool focusedOnce_ = false;
};

}  // namespace quorvane::pages
