/*
 * Builds the gallery pictures of the projects pages: the dashboard, its template sheets, the
 * connect-tasks panel and the environment mapping modal. An entry pairs a name and a size with a
 * builder that makes a canvas, loads a fixture model for it, adds the page under test and returns
 * the canvas. The dashboard entries share one helper, which hands back the page so that a builder
 * can still open a sheet on it.
 */
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>
#include <string>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/pages/projects/V1EnvMappingModal.hpp"
#include "QuorvaneWindow/pages/projects/V1ProjectTemplates.hpp"
#include "QuorvaneWindow/pages/projects/V1ProjectsDashboard.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane::gallery {

namespace gallery_templates {

// The holder must already carry a QVBoxLayout, because its layout is cast without a check. The
// caller keeps the holder as the picture and uses the returned page only to drive it.
pages::V1ProjectsDashboard* dashboard(QWidget* holder, testing::FixtureWriter::Scenario scenario,
                                      bool compact, const char* defaults) {
    // Shared by all calls and removed when the program ends. Callers pass different file names, so
    // what one dashboard stores cannot show up in another.
    static QTemporaryDir directory;
    auto* layout = static_cast<QVBoxLayout*>(holder->layout());
    // The landing canvas keeps its own margin, as it does in the window.
    layout->setContentsMargins(0, 0, 0, 0);
    pages::V1ProjectsDashboard::Inputs inputs;
    inputs.model = fixtureModel(holder, scenario);
    inputs.defaults = new desktop::Defaults(
        directory.filePath(QString::fromLatin1(defaults)).toStdString(), holder);
    inputs.compact = compact;
    inputs.onScanImport = [] {};
    inputs.onCopyAgentInstruction = [] {};
    inputs.onReviewExport = [] {};
    inputs.onManageMapping = [] {};
    auto* page = new pages::V1ProjectsDashboard(std::move(inputs), holder);
    layout->addWidget(page);
    return page;
}

}  // namespace gallery_templates

std::vector<GalleryEntry> templatesGalleryEntries() {
    using namespace gallery_templates;
    using Scenario = testing::FixtureWriter::Scenario;
    return {
        {"projects-dashboard",
         [] {
             QWidget* holder = canvas();
             dashboard(holder, Scenario::fresh, false, "defaults-projects");
             return holder;
         },
         QSize(1180, 760)},
        {"projects-dashboard-workspace-compact",
         [] {
             QWidget* holder = canvas();
             dashboard(holder, Scenario::workspace, true, "defaults-projects-compact");
             return holder;
         },
         QSize(820, 700)},
        {"start-from-template",
         [] {
             QWidget* holder = canvas();
             pages::V1ProjectsDashboard* page =
                 dashboard(holder, Scenario::fresh, false, "defaults-start-sheet");
             // The lookup is dereferenced directly, so the catalog has to hold a template with the
             // ID "launch".
             page->openStartSheet(*ProjectTemplateCatalog::templateWithID("launch"));
             return holder;
         },
         QSize(1180, 860)},
        {"all-templates",
         [] {
             QWidget* holder = canvas();
             pages::V1ProjectsDashboard* page =
                 dashboard(holder, Scenario::fresh, false, "defaults-all-templates");
             page->openAllTemplates();
             return holder;
         },
         QSize(1180, 820)},
        {"connect-tasks-panel",
         [] {
             QWidget* holder = canvas();
             auto* layout = static_cast<QVBoxLayout*>(holder->layout());
             layout->addWidget(caption(QStringLiteral(
                 "Connect tasks of a project made from the launch template: slots, then the checklist")));
             WorkspaceModel* model = fixtureModel(holder, Scenario::fresh);
             const ProjectTemplate launch = *ProjectTemplateCatalog::templateWithID("launch");
             // The same ID goes into the tasks and into the rows made from them, so both speak of
             // one project.
             const UUID project = UUID::random();
             std::vector<ProjectConnectTask> tasks = templateConnectTasks(
                 launch, std::nullopt, project, {}, Date{});
             // The screen is 1024 high: the slot tasks and the first checklist items.
             if (tasks.size() > 11) {
                 tasks.resize(11);
             }
             // Marks the last task kept as completed, so the panel shows a finished row beside
             // open ones. After the cut to 11 that is index 10; with four tasks or fewer all stay
             // open.
             if (tasks.size() > 4) {
                 tasks[tasks.size() - 1].completedAt = Date{};
             }
             layout->addWidget(new pages::ProjectConnectTasksPanel(
                 projectConnectTaskRows(tasks, project, model->state(), ServiceCatalog::current()), model,
                 [](const CatalogProvider&) {}, holder));
             // Takes up the spare height, so the panel keeps its own size at the top.
             layout->addStretch(1);
             return holder;
         },
         QSize(720, 1000)},
        {"env-mapping",
         [] {
             QWidget* holder = canvas();
             auto* layout = static_cast<QVBoxLayout*>(holder->layout());
             WorkspaceModel* model = fixtureModel(holder, Scenario::workspace);
             layout->addWidget(new pages::V1EnvMappingModal(
                 model, pages::V1EnvMappingModal::Task::manageMappings, std::nullopt, [] {}, holder));
             return holder;
         },
         QSize(1080, 660)},
    };
}

}  // namespace quorvane::gallery
