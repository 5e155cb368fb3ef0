#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/content/grants/GrantCreationContent.hpp"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QScrollArea;
class QVBoxLayout;

namespace quorvane::kit {
class CutWordsLabel;
class PrimaryButton;
class V1Switcher;
}  // namespace quorvane::kit

namespace quorvane::pages {

// The owner's form for a standing auto-allow grant: scope, environments, one of three
// durations and the production switch, with a live preview of what the grant would cover
// worked out by the grant policy on the model's current document. The sheet writes
// nothing: its one effect is handing the request to the model, which has the broker show
// the approval prompt and confirm the owner before anything is stored.
class GrantCreationSheet : public QWidget {
    Q_OBJECT

  public:
    static constexpr int minimumWidth = 460;
    static constexpr int idealWidth = 620;
    static constexpr int maximumWidth = 620;
    static constexpr int minimumHeight = 420;
    static constexpr int idealHeight = 660;
    static constexpr int maximumHeight = 700;

    // `dismiss` clears the opener's presentation state; it may run after the sheet is gone
    // when a creation the owner cancelled away from still succeeds.
    GrantCreationSheet(WorkspaceModel& model, GrantCreationContent::Seed seed,
                       std::function<void()> dismiss, QWidget* parent = nullptr);

    static QSize sheetSize() { return {idealWidth, idealHeight}; }

    const GrantCreationContent::State& state() const { return state_; }
    const GrantCreationContent::Seed& seed() const { return seed_; }
    // The time the preview is prepared at; the system clock unless a test sets one.
    void setClock(std::function<platform::Date()> now);

    // Cancel, at any time (Escape).
    void cancel();
    // The footer button, while it is enabled (Return).
    void submitIfEnabled();

    kit::PrimaryButton* submitButton() const { return submit_; }
    QAbstractButton* cancelButton() const { return cancel_; }
    QComboBox* clientPicker() const { return clientPicker_; }
    kit::V1Switcher* scopeControl() const { return scope_; }
    kit::V1Switcher* durationControl() const { return duration_; }
    QCheckBox* productionToggle() const { return production_; }
    QCheckBox* projectToggle(const UUID& projectID) const;
    QCheckBox* environmentToggle(const UUID& environmentID) const;
    // The panels' column; hidden while no client is active.
    QScrollArea* panels() const { return panels_; }
    QWidget* noClientNote() const { return noClient_; }
    // Under the projects: which agents a grant over them covers.
    kit::CutWordsLabel* projectAgentsNote() const { return projectAgents_; }
    // The texts the three changing panels show now, top to bottom.
    QStringList environmentTexts() const;
    QStringList productionTexts() const;
    QStringList coverageTexts() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void refresh();
    void rebuildProjects(const std::vector<Project>& projects);
    void rebuildEnvironments(const std::vector<Environment>& offered);
    void rebuildProduction();
    void rebuildCoverage(const std::optional<GrantCreationContent::Preview>& preview);
    void submit();

    WorkspaceModel& model_;
    GrantCreationContent::Seed seed_;
    std::function<void()> dismiss_;
    std::function<platform::Date()> now_;
    GrantCreationContent::State state_;

    QAbstractButton* cancel_ = nullptr;
    kit::PrimaryButton* submit_ = nullptr;
    QWidget* noClient_ = nullptr;
    QScrollArea* panels_ = nullptr;
    kit::V1Switcher* scope_ = nullptr;
    QComboBox* clientPicker_ = nullptr;
    QWidget* clientBox_ = nullptr;
    QWidget* projectsBox_ = nullptr;
    QVBoxLayout* projectsList_ = nullptr;
    kit::CutWordsLabel* projectAgents_ = nullptr;
    QVBoxLayout* environmentsList_ = nullptr;
    kit::V1Switcher* duration_ = nullptr;
    QCheckBox* production_ = nullptr;
    QVBoxLayout* productionNotes_ = nullptr;
    QVBoxLayout* coverage_ = nullptr;
    std::vector<UUID> clientIDs_;
    std::vector<UUID> projectOrder_;
    std::map<UUID, QCheckBox*> projectToggles_;
    std::vector<UUID> environmentOrder_;
    std::map<UUID, QCheckBox*> environmentToggles_;
    std::vector<QWidget*> environmentRows_;
};

}  // namespace quorvane::pages
