#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <optional>
#include <string>

#include "QuorvaneWindow/desktop/FilePanel.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/V1PageHeader.hpp"
#include "QuorvaneWindow/pages/projects/ProjectOverview.hpp"
#include "QuorvaneWindow/pages/projects/ProjectsPageParts.hpp"
#include "QuorvanePresentation/content/projects/ProjectsPageState.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace quorvane::pages {


// The main window's projects page: the command header (the open project's name or
// "Projects", its back link and "New Project"), the model's notice for the page, then the
// landing dashboard or the browsing view (loading, "No project yet", the compact picker or
// the rail beside the open project's overview or the results). The page keeps only its
// search, its selection and which sheet is up; it draws everything else again from the
// model. While shown it answers "quorvane.openLanding", "quorvane.projects.openProject" and
// "quorvane.projects.manageMappings".
class ProjectsLandingView : public QWidget {
    Q_OBJECT

  public:
    struct Inputs {
        WorkspaceModel* model = nullptr;
        desktop::NotificationBus* bus = nullptr;
        ProjectsPageParts parts;
        std::optional<DevelopmentRoutes> routes;
        std::optional<kit::CompactNavigationToggle> navigationToggle;
        desktop::FilePanel* filePanel = nullptr;
        // The width the page is about to be shown at, when its maker knows it: the page is
        // then first drawn for that width rather than for a new widget's, which it would
        // draw again as soon as it is shown. Zero: a new widget's.
        int initialWidth = 0;
    };

    explicit ProjectsLandingView(Inputs inputs, QWidget* parent = nullptr);
    ~ProjectsLandingView() override;

    const ProjectsPageState& state() const { return state_; }
    bool isCompact() const;
    ProjectsPageState::Content shownContent() const { return shown_; }
    kit::V1CommandHeader* header() const { return header_; }
    QWidget* contentWidget() const { return content_; }
    QWidget* banner() const { return banner_.banner(); }
    ProjectOverview* overview() const { return overview_; }
    SheetHost& sheets() const { return *host_; }

    void setNavigationToggle(std::optional<kit::CompactNavigationToggle> toggle);

    // The page's own transitions, as its controls and commands make them.
    void selectProject(const std::optional<UUID>& id);
    void setQuery(const std::string& query);
    void openNewProject();
    void openMCPSetup();
    void openEnvMapping();
    void addEnvironment(const std::optional<UUID>& id);
    void buildBinding(const std::optional<UUID>& id);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void subscribe();
    void modelChanged(WorkspaceModel::Aspects aspects);
    void render();
    void renderHeader(const ProjectsLandingProjection& projection);
    void renderBanner();
    void renderContent(const ProjectsLandingProjection& projection);
    QWidget* browsing(const ProjectsLandingProjection& projection, bool compact);
    // What the browsing view is made of for this state: the same for two states when one
    // can be drawn over the other in place.
    std::string browsingShape(const ProjectsLandingProjection& projection, bool compact) const;
    // Draws the shown browsing view again in place (its rail or picker, its results and the
    // open overview), keeping its scroll area and position; false when it cannot.
    bool refreshBrowsing(const ProjectsLandingProjection& projection, bool compact);
    QWidget* rail(const ProjectsLandingProjection& projection);
    QWidget* picker(const ProjectsLandingProjection& projection);
    QWidget* results(const ProjectsLandingProjection& projection, bool compact);
    QWidget* quickActions(const ProjectsLandingProjection& projection, bool compact);
    void syncSheets();
    void present(int which);
    void hostDismissed(SheetHost::Token token);
    // After a binding was made on the page, brings its row into the page's view and the
    // keyboard back to the page's New binding, through the page's next layouts, until the
    // owner scrolls it.
    void revealBinding(const UUID& bindingID);
    void followReveal();

    Inputs inputs_;
    WorkspaceModel& model_;
    desktop::NotificationBus& bus_;
    ProjectsPageState state_;
    bool lastLoaded_ = false;
    bool lastCompact_ = false;
    std::optional<UUID> shownProjectID_;

    QVBoxLayout* frame_ = nullptr;
    kit::V1CommandHeader* header_ = nullptr;
    ProjectsPageState::Header shownHeader_;
    QWidget* bannerHolder_ = nullptr;
    kit::StatusBannerSlot banner_;
    QVBoxLayout* contentLayout_ = nullptr;
    QPointer<QWidget> content_;
    ProjectsPageState::Content shown_ = ProjectsPageState::Content::loading;
    QPointer<ProjectOverview> overview_;
    // The landing dashboard, kept across redraws at one width class: it follows the model
    // itself, and its sheets and their pending creates live with it.
    QPointer<QWidget> dashboard_;
    bool dashboardCompact_ = false;
    QPointer<QWidget> overviewSlot_;
    QPointer<MCPSetupCard> resultsMCP_;
    // The browsing view shown now and its parts that change with the document: the rail
    // (in `browsingLine_`) or the picker strip, and the results in their column.
    QPointer<QWidget> browsingArea_;
    std::string browsingShape_;
    QPointer<QWidget> browsingRail_;
    QPointer<QHBoxLayout> browsingLine_;
    QPointer<QScrollArea> browsingPicker_;
    QPointer<QWidget> browsingResults_;
    QPointer<QWidget> browsingResultsColumn_;

    SheetHost* host_ = nullptr;
    // The sheet up now (its field), and its token.
    int shownSheet_ = -1;
    SheetHost::Token shownToken_ = 0;
    bool syncing_ = false;
    // The project's bindings when the binding sheet went up, and the binding made since
    // that the page still brings into view.
    std::vector<UUID> bindingsBefore_;
    std::optional<UUID> revealing_;
    QPointer<QScrollArea> revealedIn_;
};

}  // namespace quorvane::pages
