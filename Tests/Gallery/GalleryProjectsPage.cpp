#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>
#include <optional>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/pages/projects/NewProjectSheet.hpp"
#include "QuorvaneWindow/pages/projects/ProjectsLandingView.hpp"
#include "QuorvaneWindow/window/ProjectsPageAssembly.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane::gallery {

namespace gallery_projects_page {

// The whole projects page over the workspace fixture with the window's own views: the
// browsing view for a search, or the overview of one of the fixture's projects.
QWidget* projectsPage(std::optional<std::size_t> project, const std::string& query = {}) {
    auto* root = new QWidget;
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, kit::V1::bg);
    palette.setColor(QPalette::Base, kit::V1::surface);
    palette.setColor(QPalette::WindowText, kit::V1::text);
    palette.setColor(QPalette::Text, kit::V1::text);
    palette.setColor(QPalette::Button, kit::V1::surfaceRaised);
    palette.setColor(QPalette::ButtonText, kit::V1::text);
    root->setPalette(palette);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    WorkspaceModel* model = fixtureModel(root);
    pages::ProjectsLandingView::Inputs inputs;
    inputs.model = model;
    inputs.bus = new desktop::NotificationBus(root);
    inputs.parts = window::projectsPageParts();
    inputs.routes = DevelopmentRoutes([] { return LaunchEnvironment{}; },
                                      platform::BundleSettings::empty());
    auto* page = new pages::ProjectsLandingView(std::move(inputs), root);
    if (!query.empty()) {
        page->setQuery(query);
    }
    if (project && *project < model->state().projects.size()) {
        page->selectProject(model->state().projects[*project].id);
    }
    column->addWidget(page);
    return root;
}

// The New project sheet as the window's sheet host shows it over a page.
QWidget* newProjectSheet() {
    SheetHost* host = nullptr;
    QWidget* page = pageBelowSheet(&host);
    WorkspaceModel* model = fixtureModel(page);
    pages::NewProjectSheet::present(*host, *model, nullptr, {});
    return page;
}

}  // namespace gallery_projects_page

std::vector<GalleryEntry> projectsPageGalleryEntries() {
    using gallery_projects_page::projectsPage;
    return {
        {"projects-page-browsing-wide", [] { return projectsPage(std::nullopt, "e"); }, QSize(1200, 900)},
        {"projects-page-browsing-compact", [] { return projectsPage(std::nullopt, "e"); }, QSize(800, 800)},
        {"projects-page-overview-wide", [] { return projectsPage(0); }, QSize(1200, 1000)},
        {"projects-page-overview-compact", [] { return projectsPage(0); }, QSize(800, 1000)},
        // The overview of a project with no binding yet (the fixture's Data pipeline), in the
        // detail area of a 1024 by 640 window beside the docked sidebar: New binding is in
        // view there.
        {"projects-page-overview-no-binding-1024x640", [] { return projectsPage(2); }, QSize(763, 596)},
        // The landing in the detail area a 1200 by 800 window opens with beside the docked
        // sidebar, and in a compact 800 by 600 window.
        {"projects-page-landing-detail", [] { return projectsPage(std::nullopt); }, QSize(939, 779)},
        {"projects-page-landing-compact", [] { return projectsPage(std::nullopt); }, QSize(800, 579)},
        {"projects-new-project-sheet", gallery_projects_page::newProjectSheet, QSize(900, 760)},
    };
}

}  // namespace quorvane::gallery
