#pragma once

#include <vector>

#include "Gallery/Gallery.hpp"

namespace quorvane::gallery {

// The selection controls, the wrap row, rows, fields, toned buttons, environment pills
// and the projects page's cards.
std::vector<GalleryEntry> kitControlsGalleryEntries();

}  // namespace quorvane::gallery
