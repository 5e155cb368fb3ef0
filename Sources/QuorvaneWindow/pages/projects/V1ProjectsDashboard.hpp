#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePresentation/content/templates/TemplateViewsContent.hpp"

namespace quorvane::desktop {
class FilePanel;
}  // namespace quorvane::desktop

namespace quorvane::kit {
class LandingCanvas;
}  // namespace quorvane::kit

namespace quorvane::pages {

class V1AllTemplatesSheet;
class V1StartFromTemplateSheet;

// The projects page's landing content: the two-step projects checklist (or its reminder
// once put away or done), the pinned-projects placeholder, four quick actions and the
// template rail. It presents the start-from-template and all-templates sheets itself;
// what the quick actions do is the page's, passed in as actions.
class V1ProjectsDashboard : public QWidget {
    Q_OBJECT

  public:
    struct Inputs {
        WorkspaceModel* model = nullptr;
        const ServiceCatalog* catalog = nullptr;
        // The page is under 860 points wide.
        bool compact = false;
        std::function<void()> onScanImport;
        std::function<void()> onCopyAgentInstruction;
        std::function<void()> onReviewExport;
        std::function<void()> onManageMapping;
        // Where the put-away checklist is kept.
        desktop::Defaults* defaults = nullptr;
        // Where the sheets show; absent: a host over the dashboard itself.
        SheetHost* sheets = nullptr;
        // The start sheet's folder panel; absent: the window's.
        desktop::FilePanel* filePanel = nullptr;
        // The launch route's template ("all": the all-templates sheet) and slot choice.
        std::optional<std::string> routeTemplateID;
        std::optional<std::pair<std::string, std::string>> routeTemplateChoice;
        // The templates the rail and the sheets offer; absent: the compiled ones.
        std::optional<std::vector<ProjectTemplate>> templates;
    };

    explicit V1ProjectsDashboard(Inputs inputs, QWidget* parent = nullptr);

    std::vector<TemplateViewsContent::ChecklistStep> checklistSteps() const;
    bool checklistDismissed() const;
    void setChecklistDismissed(bool dismissed);
    bool compact() const { return inputs_.compact; }
    void setCompact(bool compact);

    // The template whose start sheet is shown, and whether the all-templates sheet is.
    const std::optional<ProjectTemplate>& openTemplate() const { return openTemplate_; }
    bool showsAllTemplates() const { return showAllTemplates_; }
    void openStartSheet(const ProjectTemplate& projectTemplate);
    void closeStartSheet();
    void openAllTemplates();
    void closeAllTemplates();
    V1StartFromTemplateSheet* startSheet() const { return startSheet_; }
    V1AllTemplatesSheet* allTemplatesSheet() const { return allSheet_; }
    SheetHost& sheets() const { return *sheets_; }
    kit::LandingCanvas* canvas() const { return canvas_; }

    // Builds every row again from the model's snapshot now.
    void rebuild();
    // Builds again the one row that shows the document: the checklist or its reminder, and
    // the pinned projects.
    void rebuildOverview();

  private:
    QWidget* overview(qreal height);
    QWidget* overviewLeft(qreal height);
    QWidget* pinnedPanel();
    QWidget* quickActions(qreal height);
    QWidget* templates(qreal height);
    const std::vector<ProjectTemplate>& templateList() const;

    Inputs inputs_;
    SheetHost* sheets_ = nullptr;
    kit::LandingCanvas* canvas_ = nullptr;
    std::optional<ProjectTemplate> openTemplate_;
    bool showAllTemplates_ = false;
    SheetHost::Token startToken_ = 0;
    SheetHost::Token allToken_ = 0;
    V1StartFromTemplateSheet* startSheet_ = nullptr;
    V1AllTemplatesSheet* allSheet_ = nullptr;
};

}  // namespace quorvane::pages
