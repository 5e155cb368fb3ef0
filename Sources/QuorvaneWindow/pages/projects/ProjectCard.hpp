#pragma once

#include <QLabel>
#include <functional>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvanePresentation/content/projects/ProjectCardContent.hpp"

// One tile of the projects page's grid: a single button summarising a project (name and
// folder, a production chip, its environments as chips, its status and providers) that
// opens the project's overview. It shows what it is given and reads no model.
namespace quorvane::pages {

class FlowChips;

class ProjectCard : public kit::CardButton {
  public:
    ProjectCard(const ProjectSummary& summary, std::function<void()> open,
                QWidget* parent = nullptr);

    const ProjectCardContent& content() const { return content_; }
    // The environments' chips; null when the project has no environment.
    FlowChips* environments() const { return environments_; }
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    ProjectCardContent content_;
    QLabel* name_;
    QLabel* folder_;
    FlowChips* environments_ = nullptr;
};

}  // namespace quorvane::pages
