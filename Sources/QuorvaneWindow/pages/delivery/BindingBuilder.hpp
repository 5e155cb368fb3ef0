#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvanePresentation/content/delivery/BindingBuilderContent.hpp"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace quorvane {
class WorkspaceModel;
}

namespace quorvane::pages {

// The sheet in which the owner creates one binding of a project: an environment, a
// connection, the exact operations ticked, a Worker destination when the Worker secret
// write is ticked and, for a delivering binding, one vault item agents may ask to deliver.
// It writes nothing itself. Create hands the binding to the model and waits for its answer:
// the result line is posted and the sheet closed only once the binding is stored, and a
// refused one leaves the sheet open with every choice kept.
class BindingBuilderSheet : public QWidget {
    Q_OBJECT

  public:
    // `dismiss` closes the sheet; it may run after the sheet is gone, when a binding the
    // owner cancelled away from is stored after all.
    BindingBuilderSheet(WorkspaceModel& model, Project project, std::function<void()> dismiss,
                        QWidget* parent = nullptr);

    // Shows the sheet on `host` at its fixed size, Escape cancelling and Return creating
    // while creation is enabled. `closed` runs once the sheet this call showed is closed.
    static SheetHost::Token present(SheetHost& host, WorkspaceModel& model, Project project,
                                    std::function<void()> closed = {});

    const BindingBuilderContent::State& state() const { return state_; }
    BindingBuilderContent::View view() const;

    void cancel();
    // The "Create binding" button, while it is enabled.
    void create();

    QAbstractButton* createButton() const { return create_; }
    QAbstractButton* cancelButton() const { return cancel_; }
    QComboBox* environmentPicker() const { return environments_; }
    QComboBox* connectionPicker() const { return connections_; }
    QComboBox* sourcePicker() const { return sources_; }
    QLineEdit* accountField() const { return account_; }
    QLineEdit* scriptField() const { return script_; }
    QCheckBox* operationToggle(Operation operation) const;
    // The blocked card while the project has no environment or the document no connection.
    QWidget* blockedCard() const { return blocked_; }
    QWidget* workerPanel() const { return workerPanel_; }
    QWidget* agentSourcePanel() const { return agentPanel_; }
    QLabel* effectLabel() const { return effect_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void refresh();
    void rebuildOperations(const BindingBuilderContent::View& view);

    WorkspaceModel& model_;
    Project project_;
    std::function<void()> dismiss_;
    BindingBuilderContent::State state_;

    QAbstractButton* cancel_ = nullptr;
    QAbstractButton* create_ = nullptr;
    QVBoxLayout* blockedHolder_ = nullptr;
    QWidget* blocked_ = nullptr;
    QScrollArea* form_ = nullptr;
    QComboBox* environments_ = nullptr;
    QComboBox* connections_ = nullptr;
    QLabel* productionNotice_ = nullptr;
    QLabel* verificationNotice_ = nullptr;
    QVBoxLayout* operationList_ = nullptr;
    std::vector<Operation> shownOperations_;
    std::map<Operation, QCheckBox*> toggles_;
    QWidget* workerPanel_ = nullptr;
    QLineEdit* account_ = nullptr;
    QLineEdit* script_ = nullptr;
    QLabel* accountHint_ = nullptr;
    QComboBox* destinationClass_ = nullptr;
    QWidget* agentPanel_ = nullptr;
    QWidget* sourceRow_ = nullptr;
    QComboBox* sources_ = nullptr;
    QLabel* noCandidate_ = nullptr;
    QLabel* effect_ = nullptr;
    QLabel* effectFollowUp_ = nullptr;
    std::vector<UUID> sourceIDs_;
};

}  // namespace quorvane::pages
