#pragma once

#include <QWidget>

#include <functional>

#include "QuorvaneApp/shell/DetailArea.hpp"

namespace quorvane::window {

// Lays the connect panel over a services page widget: the panel follows the slot's
// services navigation, and the page itself takes no input while the panel is open. The
// page must already sit in its holder, which the overlay covers. `connectedPage` builds
// the connected provider page the panel's overview embeds (none: a list of connections).
void attachConnectPanel(
    const shell::DetailContext& context, QWidget* page,
    std::function<QWidget*(const CatalogProvider&, std::function<void(const ConnectPanelPurpose&)>)>
        connectedPage = {});

// The main window's services slot: the services page with the connect panel over it.
shell::DetailPageFactory servicesPageFactory();

}  // namespace quorvane::window
