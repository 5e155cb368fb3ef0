#pragma once

#include <QWidget>
#include <functional>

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

namespace quorvane::kit {
class V1Switcher;
}

namespace quorvane::pages {

// Adds one local or cloud environment, with its sensitivity, to an existing project. An
// environment named production is production whatever the control says, so the control is
// fixed for that name. The sensitivity goes to the model with the creation, as one write.
class AddEnvironmentSheet : public QWidget {
    Q_OBJECT

  public:
    static constexpr int sheetWidth = 560;

    AddEnvironmentSheet(WorkspaceModel& model, Project project, std::function<void()> dismiss,
                        desktop::FilePanel* panel = nullptr, QWidget* parent = nullptr);

    static SheetHost::Token present(SheetHost& host, WorkspaceModel& model, const Project& project,
                                    desktop::FilePanel* panel, std::function<void()> dismissed);

    const AddEnvironmentForm& form() const { return form_; }
    QLineEdit* nameField() const { return name_; }
    kit::V1Switcher* sensitivityControl() const { return sensitivity_; }
    QAbstractButton* addButton() const { return add_; }
    QWidget* forcedNote() const { return forced_; }
    QWidget* duplicateError() const { return duplicate_; }

    void setKind(EnvironmentKind kind);
    void setSensitivity(EnvironmentSensitivity sensitivity);
    void chooseRoot();
    void add();
    void cancel();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void refresh();

    WorkspaceModel& model_;
    Project project_;
    std::function<void()> dismiss_;
    desktop::FilePanel* panel_;
    AddEnvironmentForm form_;
    QLineEdit* name_ = nullptr;
    kit::V1Switcher* kind_ = nullptr;
    QWidget* localPart_ = nullptr;
    QLineEdit* root_ = nullptr;
    QWidget* cloudNote_ = nullptr;
    kit::V1Switcher* sensitivity_ = nullptr;
    QVBoxLayout* notes_ = nullptr;
    QWidget* forced_ = nullptr;
    QWidget* duplicate_ = nullptr;
    QString notesKey_;
    QAbstractButton* add_ = nullptr;
};

}  // namespace quorvane::pages
