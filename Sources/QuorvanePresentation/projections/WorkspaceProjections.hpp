#pragma once

// What the vault page, the sidebar's vault rail and the dashboards show of the owner's
// records: each projection is a pure value built from one snapshot of the metadata
// document. Included whole by the pages that show several of them.

#include "QuorvanePresentation/projections/ActivityProjection.hpp"
#include "QuorvanePresentation/projections/EnvironmentCopy.hpp"
#include "QuorvanePresentation/projections/MCPSetupPreview.hpp"
#include "QuorvanePresentation/projections/ProjectDashboardProjection.hpp"
#include "QuorvanePresentation/projections/ProjectsLandingProjection.hpp"
#include "QuorvanePresentation/projections/VaultLandingProjection.hpp"
