#pragma once

#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/pages/vault/VaultLandingView.hpp"
#include "QuorvaneWindow/shell/DetailArea.hpp"

namespace quorvane::window {

// The vault page's views, each from the page family that draws it: the page may not
// include another page, so the window hands them in. The dashboard keeps its put-away
// checklists in `defaults`; without them the page shows no dashboard.
pages::VaultPageParts vaultPageParts(desktop::Defaults* defaults);

// The main window's vault slot: the vault page over the slot's model and bus, taking a
// later navigation button in place.
shell::DetailPageFactory vaultPageFactory(desktop::Defaults* defaults);

}  // namespace quorvane::window
