#pragma once

#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneWindow/kit/V1GradientCard.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePresentation/content/templates/TemplateViewsContent.hpp"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace quorvane::desktop {
class FilePanel;
}  // namespace quorvane::desktop

namespace quorvane {
class V1ModalShell;
}  // namespace quorvane

// The project template views: the rail of template cards and the card itself, the chips
// that mark a paid placement and a slot's provider state, the sheet that turns a template
// into a project, the sheet of every template, and the connect-tasks panel a project made
// from a template shows. Hosts own the presentation; these views only call back.
namespace quorvane::pages {

// "Sponsored" and the sponsor's label in a capsule: white on a gradient, the warning
// colour elsewhere; its tooltip is the explanation.
class TemplateSponsorChip : public QWidget {
  public:
    TemplateSponsorChip(const QString& label, const QString& explanation, bool onGradient,
                        QWidget* parent = nullptr);
    QColor colour() const { return colour_; }
    qreal fillOpacity() const { return onGradient_ ? 0.18 : 0.12; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool onGradient_;
    QColor colour_;
};

// Whether a slot's provider is connected, can be enabled, needs a sign-in or is not in
// this build, as a tinted capsule.
class TemplateSlotChip : public QWidget {
  public:
    explicit TemplateSlotChip(const TemplateViewsContent::TemplateSlotState& state,
                              QWidget* parent = nullptr);
    QString word() const { return word_; }
    QColor tint() const { return tint_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString word_;
    QColor tint_;
};

// The colour a content tint names.
QColor templateTint(TemplateViewsContent::Tint tint);

// One template on its gradient, `height` points high; activating it calls `action`.
class V1ProjectTemplateCard : public kit::V1GradientCard {
    Q_OBJECT

  public:
    V1ProjectTemplateCard(const ProjectTemplate& projectTemplate, const ServiceCatalog& catalog,
                          qreal height, std::function<void()> action, QWidget* parent = nullptr);
    const std::string& templateID() const { return templateID_; }

  private:
    std::string templateID_;
};

// The dashboard's "Project templates" section: the heading with "View all templates" and
// a row of the first five cards (three when compact).
class V1ProjectTemplatesRail : public QWidget {
    Q_OBJECT

  public:
    V1ProjectTemplatesRail(std::vector<ProjectTemplate> templates, const ServiceCatalog& catalog,
                           bool compact, qreal height,
                           std::function<void(const ProjectTemplate&)> onOpen,
                           std::function<void()> onViewAll, QWidget* parent = nullptr);
    const std::vector<V1ProjectTemplateCard*>& cards() const { return cards_; }

  private:
    std::vector<V1ProjectTemplateCard*> cards_;
    QAbstractButton* viewAll_ = nullptr;
};

// Every template in a three-column grid with a use-case filter; a card hands its template
// to `onOpen`, the sheet never closes itself.
class V1AllTemplatesSheet : public QWidget {
    Q_OBJECT

  public:
    V1AllTemplatesSheet(std::vector<ProjectTemplate> templates, const ServiceCatalog& catalog,
                        std::function<void(const ProjectTemplate&)> onOpen,
                        std::function<void()> onClose, QWidget* parent = nullptr);
    static QSize sheetSize() {
        return {TemplateViewsContent::allTemplatesWidth, TemplateViewsContent::allTemplatesHeight};
    }

    const std::optional<std::string>& useCaseID() const { return useCaseID_; }
    // What the menu writes: the empty text clears the filter.
    void chooseUseCase(const std::string& tag);
    QComboBox* picker() const { return picker_; }
    QLabel* countLabel() const { return count_; }
    QLabel* emptyNote() const { return empty_; }
    const std::vector<V1ProjectTemplateCard*>& cards() const { return cards_; }
    V1ModalShell* shell() const { return shell_; }

  private:
    void rebuildGrid();

    std::vector<ProjectTemplate> templates_;
    const ServiceCatalog& catalog_;
    std::function<void(const ProjectTemplate&)> onOpen_;
    std::optional<std::string> useCaseID_;
    V1ModalShell* shell_ = nullptr;
    QComboBox* picker_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* grid_ = nullptr;
    std::vector<V1ProjectTemplateCard*> cards_;
};

// The sheet that creates a project, its environments and its connect tasks from one
// template: the stack with a picker per slot, why it was chosen, the checklist that
// becomes tasks, the environments, the name and the local root.
class V1StartFromTemplateSheet : public QWidget {
    Q_OBJECT

  public:
    struct Inputs {
        ProjectTemplate projectTemplate;
        WorkspaceModel* model = nullptr;
        const ServiceCatalog* catalog = nullptr;
        std::function<void()> onClose;
        // The folder panel of "Choose…"; absent: the window's.
        desktop::FilePanel* filePanel = nullptr;
        // The launch route's (role, provider) choice, if any.
        std::optional<std::pair<std::string, std::string>> routeChoice;
    };

    explicit V1StartFromTemplateSheet(Inputs inputs, QWidget* parent = nullptr);
    static QSize sheetSize() {
        return {TemplateViewsContent::startWidth, TemplateViewsContent::startHeight};
    }

    const TemplateSelection& selection() const { return selection_; }
    // What a slot's picker writes: the effective selection with `role` set to `providerID`.
    void choose(const std::string& role, const std::string& providerID);
    bool whyExpanded() const { return whyExpanded_; }
    void toggleWhy();
    bool working() const { return working_; }
    QString name() const;
    QString localRoot() const;
    void create();
    void chooseRoot();

    QLineEdit* nameField() const { return name_; }
    // Null when the template has no local environment.
    QLineEdit* localRootField() const { return localRoot_; }
    QAbstractButton* createButton() const { return create_; }
    QAbstractButton* cancelButton() const { return cancel_; }
    V1ModalShell* shell() const { return shell_; }
    // Builds the sections again from the selection and the model's snapshot now.
    void rebuildSections();

  private:
    QWidget* header(const std::optional<ResolvedTemplate>& resolved);
    QWidget* stack(const ResolvedTemplate& resolved);
    QWidget* slotRow(const ResolvedTemplateSlot& slot);
    QWidget* why(const ResolvedTemplate& resolved);
    QWidget* checklist();
    QWidget* environments();
    QWidget* projectFields();
    QWidget* footer();
    void refreshCreateButton();
    std::optional<ResolvedTemplate> resolved() const;

    Inputs inputs_;
    TemplateSelection selection_;
    bool whyExpanded_ = true;
    bool working_ = false;
    V1ModalShell* shell_ = nullptr;
    QVBoxLayout* sections_ = nullptr;
    QWidget* sectionsHolder_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* localRoot_ = nullptr;
    QAbstractButton* create_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
};

// "From the template": a project's connect tasks with their progress, a connect button for
// a provider that can be connected now and a tick for the owner's own checklist rows.
class ProjectConnectTasksPanel : public QWidget {
  public:
    ProjectConnectTasksPanel(std::vector<ProjectConnectTaskRow> rows, WorkspaceModel* model,
                             std::function<void(const CatalogProvider&)> onConnect,
                             QWidget* parent = nullptr);
    void setRows(std::vector<ProjectConnectTaskRow> rows);
    const std::vector<ProjectConnectTaskRow>& rows() const { return rows_; }
    QLabel* countLabel() const { return count_; }

  private:
    void rebuild();

    std::vector<ProjectConnectTaskRow> rows_;
    WorkspaceModel* model_;
    std::function<void(const CatalogProvider&)> onConnect_;
    QLabel* count_ = nullptr;
    QVBoxLayout* list_ = nullptr;
};

}  // namespace quorvane::pages
