#pragma once

#include <QWidget>

#include <functional>

#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/pages/services/ServicesLandingView.hpp"
#include "QuorvaneWindow/shell/DetailArea.hpp"

namespace quorvane::window {

// Lays the connect panel over a services page widget: the panel follows the slot's
// services navigation, and the page itself takes no input while the panel is open. The
// page must already sit in its holder, which the overlay covers. `connectedPage` builds
// the connected provider page the panel's overview embeds (none: a list of connections).
void attachConnectPanel(
    const shell::DetailContext& context, QWidget* page,
    std::function<QWidget*(const CatalogProvider&, std::function<void(const ConnectPanelPurpose&)>)>
        connectedPage = {});

// The main window's services slot: the services page over the slot's model, navigation
// and bus, with the resources module and the deployed credentials of the pages that draw
// them. Without `panel`, the connect panel slides in over the page from its own host,
// following the navigation's requests; with it, the page places the panel it builds. It
// takes a later size and navigation button in place.
shell::DetailPageFactory servicesPageFactory(desktop::Defaults* defaults,
                                             pages::ConnectPanelFactory panel = {});

}  // namespace quorvane::window
