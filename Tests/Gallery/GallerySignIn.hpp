#pragma once

#include <vector>

#include "Gallery/Gallery.hpp"

namespace quorvane::gallery {

// The window root's sign-in screen over the development fixtures: signed out and rate
// limited, each at the window's first size.
std::vector<GalleryEntry> signInGalleryEntries();

}  // namespace quorvane::gallery
