#pragma once

#include <QAbstractButton>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>

#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePresentation/content/templates/TemplateViewsContent.hpp"

class QVBoxLayout;

namespace quorvane {
class V1ModalShell;
}  // namespace quorvane

namespace quorvane::pages {

// The danger button: the danger colour on a 0.1 wash (0.2 while pressed), 36 points tall.
class V1DangerButton : public QAbstractButton {
  public:
    explicit V1DangerButton(const QString& text, QWidget* parent = nullptr);
    qreal fillOpacity() const { return isDown() ? 0.2 : 0.1; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The review of every project's environment-variable mappings: projects on the left, the
// chosen project's environments, folder, mappings and the two export formats on the
// right. It writes nothing; "Delete" only asks the model to prepare the project's removal.
class V1EnvMappingModal : public QWidget {
  public:
    using Task = TemplateViewsContent::MappingTask;
    using Format = TemplateViewsContent::ExportFormat;

    V1EnvMappingModal(WorkspaceModel* model, Task task, std::optional<UUID> initialProjectID,
                      std::function<void()> onClose, QWidget* parent = nullptr);
    static QSize sheetSize() {
        return {TemplateViewsContent::mappingWidth, TemplateViewsContent::mappingHeight};
    }

    // The project shown now: the picked one, the initial one, or the first.
    std::optional<ProjectSummary> selected() const;
    void select(const UUID& projectID);
    Format format() const { return format_; }
    void setFormat(Format format);
    V1ModalShell* shell() const { return shell_; }
    void rebuild();

  private:
    QWidget* projectList(const ProjectsLandingProjection& projection,
                         const std::optional<ProjectSummary>& shown);
    QWidget* detail(const ProjectSummary& project);

    WorkspaceModel* model_;
    std::optional<UUID> initialProjectID_;
    std::optional<UUID> selectedID_;
    Format format_ = Format::reference;
    V1ModalShell* shell_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
};

}  // namespace quorvane::pages
