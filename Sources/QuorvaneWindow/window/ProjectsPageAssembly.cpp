/*
 * Fills a table of callbacks that build the projects page's widgets and wraps that table in a
 * factory for the window's detail area. projectsPageParts sets each slot to a lambda, and
 * projectsPageFactory keeps the table and copies it into the inputs of each page it builds. Sheets
 * go through the SheetHost given to the slot: some present themselves, while others are presented
 * here with a token that ties their dismissal to their own presentation. The dashboard and
 * delivery slots also read the process's development routes.
 */
#include "QuorvaneWindow/window/ProjectsPageAssembly.hpp"

#include <QPointer>
#include <memory>
#include <utility>

#include "QuorvaneWindow/pages/activity/ActivityView.hpp"
#include "QuorvaneWindow/pages/delivery/BindingBuilder.hpp"
#include "QuorvaneWindow/pages/delivery/DeployedCredentialsViews.hpp"
#include "QuorvaneWindow/pages/grants/GrantCreationSheet.hpp"
#include "QuorvaneWindow/pages/projects/V1EnvMappingModal.hpp"
#include "QuorvaneWindow/pages/projects/V1ProjectTemplates.hpp"
#include "QuorvaneWindow/pages/projects/V1ProjectsDashboard.hpp"
#include "QuorvaneWindow/pages/provisioning/ProvisioningViews.hpp"
#include "QuorvaneWindow/pages/provisioning/ResourcesModuleView.hpp"
#include "QuorvaneWindow/shell/Sidebar.hpp"
#include "QuorvanePresentation/projections/DeliveryLedgerProjections.hpp"
#include "QuorvanePresentation/projections/ResourceInventoryProjections.hpp"

namespace quorvane::window {

namespace projects_page_assembly {

// Presents a sheet the host takes, its own dismissal closing exactly that presentation.
SheetHost::Token presentOwned(SheetHost& host, QWidget* sheet, QSize size,
                              const SheetHost::PendingToken& token) {
    *token = host.present(sheet, size, SheetHost::Keys{});
    // The sheet's dismissal was made from this same pending token before the host had issued a
    // real one. Writing the slot above is what gives that callback a presentation to close, so a
    // sheet presented without it would keep a dismissal that points at nothing.
    return *token;
}

}  // namespace projects_page_assembly

// The dashboard slot captures `defaults` as a raw pointer, so the object must outlive the returned
// parts and every factory or page that still holds a copy of them.
pages::ProjectsPageParts projectsPageParts(desktop::Defaults* defaults) {
    using projects_page_assembly::presentOwned;
    pages::ProjectsPageParts parts;
    // The launch route's template opens once, not again when the dashboard is rebuilt for
    // another width.
    auto routeTaken = std::make_shared<bool>(false);
    // The flag sits behind a shared pointer because the parts are copied into each page: all
    // copies of this callback then see one flag. A flag captured by value would start again at
    // false in each copy, and the template would open again with the next page.
    parts.dashboard = [defaults, routeTaken](const pages::ProjectsDashboardInputs& given) -> QWidget* {
        pages::V1ProjectsDashboard::Inputs inputs;
        inputs.model = given.model;
        inputs.compact = given.compact;
        inputs.onScanImport = given.onScanImport;
        inputs.onCopyAgentInstruction = given.onCopyAgentInstruction;
        inputs.onReviewExport = given.onReviewExport;
        inputs.onManageMapping = given.onManageMapping;
        inputs.defaults = defaults;
        // On the first call the flag turns true and the route's template goes into the inputs;
        // from the second call on, both route fields keep their defaults and the dashboard opens
        // plain.
        if (!*routeTaken) {
            *routeTaken = true;
            const DevelopmentRoutes routes = DevelopmentRoutes::process();
            inputs.routeTemplateID = routes.templateID();
            // A route may name a template without a choice; the pair of role and provider is then
            // left unset.
            if (const auto choice = routes.templateChoice()) {
                inputs.routeTemplateChoice = std::make_pair(choice->role, choice->providerID);
            }
        }
        return new pages::V1ProjectsDashboard(std::move(inputs));
    };
    parts.envMappingModal = [](SheetHost& host, WorkspaceModel& model,
                               const std::optional<UUID>& initialProject,
                               pages::ProjectsPageParts::Dismiss dismiss) {
        auto* sheet = new pages::V1EnvMappingModal(
            &model, pages::V1EnvMappingModal::Task::manageMappings, initialProject,
            [dismiss] {
                // The page may pass no dismissal, and calling an empty one would throw.
                if (dismiss) {
                    dismiss();
                }
            });
        // The host gets the same dismissal as the sheet, so a close that starts from the host's
        // keys and one that starts inside the sheet take the same path.
        return host.present(sheet, pages::V1EnvMappingModal::sheetSize(),
                            SheetHost::Keys{dismiss, {}});
    };
    parts.connectTasksPanel = [](const std::vector<ProjectConnectTaskRow>& rows,
                                 WorkspaceModel& model,
                                 std::function<void(const CatalogProvider&)> connect) -> QWidget* {
        return new pages::ProjectConnectTasksPanel(rows, &model, std::move(connect));
    };
    parts.bindingBuilder = [](SheetHost& host, WorkspaceModel& model, const Project& project,
                              pages::ProjectsPageParts::Dismiss) {
        // The builder sheet presents itself on the host, so the page's own dismissal is not used
        // here.
        return pages::BindingBuilderSheet::present(host, model, project);
    };
    parts.grantSheet = [](SheetHost& host, WorkspaceModel& model, const UUID& projectID,
                          pages::ProjectsPageParts::Dismiss dismiss) {
        // The order matters: the pending token comes first, the sheet is built with a dismissal
        // bound to it, and presentOwned then fills it in. The sheet closes through that token,
        // which is why the page's `dismiss` is set aside.
        auto token = SheetHost::pendingToken();
        auto* sheet = new pages::GrantCreationSheet(
            model, GrantCreationContent::Seed::project(projectID), host.dismissal(token));
        (void)dismiss;
        return presentOwned(host, sheet, pages::GrantCreationSheet::sheetSize(), token);
    };
    parts.provisionSheet = [](SheetHost& host, WorkspaceModel& model, const UUID& projectID,
                              pages::ProjectsPageParts::Dismiss) {
        auto token = SheetHost::pendingToken();
        auto* sheet = new pages::ProvisionRequestSheet(model, projectID, host.dismissal(token));
        return presentOwned(host, sheet,
                            QSize(pages::ProvisionRequestSheet::width,
                                  pages::ProvisionRequestSheet::height),
                            token);
    };
    parts.resolutionSheet = [](SheetHost& host, WorkspaceModel& model,
                               const ProvisioningRequestCard& card,
                               pages::ProjectsPageParts::Dismiss) {
        auto token = SheetHost::pendingToken();
        QWidget* sheet =
            pages::ProvisioningResolutionSheet::make(model, card, host.dismissal(token));
        // The size is worked out from the card, unlike the fixed sizes of the grant and provision
        // sheets, so it has to be the same card the sheet was made from.
        return presentOwned(host, sheet, pages::ProvisioningResolutionSheet::size(card), token);
    };
    parts.rotationSheet = [](SheetHost& host, WorkspaceModel& model,
                             const WorkspaceModel::RotationSeed& seed,
                             pages::ProjectsPageParts::Dismiss) {
        return pages::PlanRotationSheet::present(host, model, seed);
    };
    parts.grantRow = [](const GrantSummary& summary, std::function<void()> revoke) -> QWidget* {
        return new pages::GrantRow(summary, std::move(revoke));
    };
    parts.receiptRow = [](const ReceiptLine& line) -> QWidget* {
        return new pages::ReceiptRow(line, true);
    };
    parts.provisioningRow = [](const ProvisioningRequestCard& card, std::function<void()> resolve,
                               std::function<void()> deny) -> QWidget* {
        return new pages::ProvisioningRequestRow(card, std::move(resolve), std::move(deny));
    };
    parts.resourcesSection = [](WorkspaceModel& model, const UUID& environmentID,
                                platform::Date now, bool compact,
                                std::function<void(const ProvisionedResourceRow&)> revoke)
        -> QWidget* {
        // The projection is taken from the model's state at `now` when the section is built; the
        // section receives that result and not the model.
        return new pages::EnvironmentResourcesSection(
            EnvironmentResourcesProjection(model.state(), environmentID, now), compact,
            std::move(revoke));
    };
    parts.deliverySection = [](WorkspaceModel& model, const Project& project,
                               const UUID& environmentID, platform::Date now, bool compact,
                               SheetHost& sheets) -> QWidget* {
        // An environment without a delivery card yields no widget at all, so the caller has to
        // accept null. The check also has to come before the projection is moved out of the
        // optional below.
        auto projection = DeliveryLedgerProjections::environmentCard(model.state(), environmentID, now);
        if (!projection) {
            return nullptr;
        }
        const DevelopmentRoutes routes = DevelopmentRoutes::process();
        return new pages::EnvironmentDeliverySection(std::move(*projection), model, project, compact,
                                                     routes.opensDelivery(), routes.opensRotation(),
                                                     sheets);
    };
    return parts;
}

shell::DetailPageFactory projectsPageFactory(pages::ProjectsPageParts parts) {
    // The lambda keeps its own parts and copies them on each call, so one factory can build the
    // page many times. The width is truncated to whole pixels: a compact shell 900.6 wide starts
    // the page at 900, while a wide one also gives up the sidebar and one pixel for the rule.
    return [parts = std::move(parts)](const shell::DetailContext& context) {
        pages::ProjectsLandingView::Inputs inputs;
        inputs.model = context.model;
        inputs.bus = context.bus;
        inputs.parts = parts;
        inputs.navigationToggle = context.navigationToggle;
        // The window's width less the docked sidebar and its rule: the first screen is
        // drawn once, for the width it opens at.
        inputs.initialWidth = static_cast<int>(context.shellSize.width) -
                              (context.compact ? 0 : shell::Sidebar::sidebarWidth + 1);
        return shell::navigablePage(new pages::ProjectsLandingView(std::move(inputs)));
    };
}

}  // namespace quorvane::window
