#pragma once

#include "QuorvaneApp/desktop/Defaults.hpp"
#include "QuorvaneApp/pages/services/ServicesLandingView.hpp"
#include "QuorvaneApp/shell/DetailArea.hpp"

namespace quorvane::window {

// The main window's services slot: the services page over the slot's model, navigation
// and bus, with the resources module and the deployed credentials of the pages that draw
// them, and the connect panel `panel` builds (none: a request opens nothing yet). It takes
// a later size and navigation button in place.
shell::DetailPageFactory servicesPageFactory(desktop::Defaults* defaults,
                                             pages::ConnectPanelFactory panel = {});

}  // namespace quorvane::window
