#pragma once

#include <QWidget>

#include "QuorvaneApp/shell/DetailArea.hpp"

namespace quorvane::window {

// Lays the connect panel over a services page widget: the panel follows the slot's
// services navigation, and the page itself takes no input while the panel is open.
void attachConnectPanel(const shell::DetailContext& context, QWidget* page);

// The main window's services slot: the services page with the connect panel over it.
shell::DetailPageFactory servicesPageFactory();

}  // namespace quorvane::window
