#pragma once

#include <vector>

#include "Gallery/Gallery.hpp"

namespace quorvane::gallery {

// The window root's sign-in screen over the development fixtures: signed out and rate
// limited at the window's first size, waiting at its smallest, and the second-factor offer
// over the bottom of a (blank) main window.
std::vector<GalleryEntry> signInGalleryEntries();

}  // namespace quorvane::gallery
