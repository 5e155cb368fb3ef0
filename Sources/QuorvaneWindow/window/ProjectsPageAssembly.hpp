#pragma once

#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/pages/projects/ProjectsLandingView.hpp"
#include "QuorvaneWindow/shell/DetailArea.hpp"

namespace quorvane::window {

// The projects page's views from the page families that draw them: the binding builder,
// the grant and provisioning sheets, the rotation planning sheet, the grant, receipt and
// request rows and the resources and deployed-credential sections, with the landing
// dashboard and its template rail, the mapping modal and the connect-tasks panel. The
// dashboard keeps its put-away checklist in `defaults` (none: not kept).
pages::ProjectsPageParts projectsPageParts(desktop::Defaults* defaults = nullptr);

// The main window's projects slot: the projects page over the slot's model and bus.
shell::DetailPageFactory projectsPageFactory(pages::ProjectsPageParts parts = projectsPageParts());

}  // namespace quorvane::window
