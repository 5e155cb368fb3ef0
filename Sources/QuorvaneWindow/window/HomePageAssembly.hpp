#pragma once

#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/shell/DetailArea.hpp"

namespace quorvane::window {

// The main window's home slot: the home page over the slot's models and bus, its stealth
// card switching the window's stealth mode through `defaults`, taking a later navigation
// button in place.
shell::DetailPageFactory homePageFactory(desktop::Defaults* defaults);

}  // namespace quorvane::window
