#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePresentation/projections/ProvisioningProjections.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"
#include "QuorvanePresentation/projects/ProjectConnectTaskRows.hpp"

namespace quorvane::pages {

// What the page hands the landing dashboard, which another page family draws.
struct ProjectsDashboardInputs {
    WorkspaceModel* model = nullptr;
    // Valid only during the call it is handed to.
    const ProjectsLandingProjection* projection = nullptr;
    bool compact = false;
    desktop::NotificationBus* bus = nullptr;
    std::function<void()> onScanImport;
    std::function<void()> onCopyAgentInstruction;
    std::function<void()> onReviewExport;
    std::function<void()> onManageMapping;
};

// The views of other page families that the projects page and its overview show: a page
// may not include another page, so the window hands them in. A sheet factory presents its
// sheet on the host and answers the presentation's token; `dismiss` is how the sheet closes
// itself, and the page clears the state that opened it once the host reports it closed. A
// factory left empty shows nothing in its place (a sheet opens a plain stand-in).
struct ProjectsPageParts {
    using Token = SheetHost::Token;
    using Dismiss = std::function<void()>;

    // The landing dashboard and its template rail.
    std::function<QWidget*(const ProjectsDashboardInputs&)> dashboard;
    // The environment-variable mapping modal, managing mappings, with the project open when
    // it was asked for.
    std::function<Token(SheetHost&, WorkspaceModel&, const std::optional<UUID>& initialProject,
                        Dismiss)>
        envMappingModal;
    std::function<Token(SheetHost&, WorkspaceModel&, const Project&, Dismiss)> bindingBuilder;
    std::function<Token(SheetHost&, WorkspaceModel&, const UUID& projectID, Dismiss)> grantSheet;
    std::function<Token(SheetHost&, WorkspaceModel&, const UUID& projectID, Dismiss)>
        provisionSheet;
    std::function<Token(SheetHost&, WorkspaceModel&, const ProvisioningRequestCard&, Dismiss)>
        resolutionSheet;
    std::function<Token(SheetHost&, WorkspaceModel&, const WorkspaceModel::RotationSeed&, Dismiss)>
        rotationSheet;

    // One auto-allow grant with its Revoke button.
    std::function<QWidget*(const GrantSummary&, std::function<void()> revoke)> grantRow;
    // One compact receipt line.
    std::function<QWidget*(const ReceiptLine&)> receiptRow;
    // One open provisioning request; `resolve` empty: the row offers only Deny.
    std::function<QWidget*(const ProvisioningRequestCard&, std::function<void()> resolve,
                           std::function<void()> deny)>
        provisioningRow;
    // An environment's provider resources, read at `now`.
    std::function<QWidget*(WorkspaceModel&, const UUID& environmentID, platform::Date now,
                           bool compact, std::function<void(const ProvisionedResourceRow&)>)>
        resourcesSection;
    // An environment's deployed credentials, or null when it has none to show.
    std::function<QWidget*(WorkspaceModel&, const Project&, const UUID& environmentID,
                           platform::Date now, bool compact, SheetHost&)>
        deliverySection;
    // The connect tasks of a project made from a template.
    std::function<QWidget*(const std::vector<ProjectConnectTaskRow>&, WorkspaceModel&,
                           std::function<void(const CatalogProvider&)> connect)>
        connectTasksPanel;
};

}  // namespace quorvane::pages
