#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "QuorvaneWindow/desktop/FilePanel.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvanePresentation/content/projects/ProjectSheetsContent.hpp"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace quorvane {
class WorkspaceModel;
}

namespace quorvane::pages {

// Creates a project with, in the same step, at most one local environment (a folder on
// this computer, stored as metadata only) and any number of cloud environments. The sheet
// checks names itself, hands the request to the model, and closes with the identifier the
// model reports for the project it made (none when it refused).
class NewProjectSheet : public QWidget {
    Q_OBJECT

  public:
    static constexpr int sheetWidth = 560;
    using Dismiss = std::function<void(std::optional<UUID> created)>;

    NewProjectSheet(WorkspaceModel& model, Dismiss dismiss, desktop::FilePanel* panel = nullptr,
                    QWidget* parent = nullptr);

    static SheetHost::Token present(SheetHost& host, WorkspaceModel& model,
                                    desktop::FilePanel* panel, Dismiss dismissed);

    const NewProjectForm& form() const { return form_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* cloudField() const { return cloud_; }
    QAbstractButton* addButton() const { return add_; }
    QAbstractButton* createButton() const { return create_; }
    QWidget* duplicateError() const { return duplicate_; }
    QWidget* cloudChips() const { return chipsHolder_; }

    void chooseFolder();
    void addCloudEnvironment();
    void removeLastCloudEnvironment();
    // Hands the request to the model; the sheet closes once the model has answered.
    void create();
    void cancel();
    // Return: adds the typed cloud environment while its field has focus (the field's own
    // answer to the key), and creates the project from anywhere else.
    void pressReturn();
    bool isWaiting() const { return waiting_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void refresh();
    void finish(std::optional<UUID> created);

    WorkspaceModel& model_;
    Dismiss dismiss_;
    desktop::FilePanel* panel_;
    NewProjectForm form_;
    bool waiting_ = false;
    QLineEdit* name_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QWidget* localRow_ = nullptr;
    QLineEdit* localName_ = nullptr;
    QLineEdit* cloud_ = nullptr;
    QAbstractButton* add_ = nullptr;
    QWidget* chipsHolder_ = nullptr;
    QVBoxLayout* chipsLayout_ = nullptr;
    QVBoxLayout* errorArea_ = nullptr;
    QWidget* duplicate_ = nullptr;
    QString duplicateText_;
    QAbstractButton* create_ = nullptr;
};

}  // namespace quorvane::pages
