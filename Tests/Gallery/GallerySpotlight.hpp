#pragma once

#include <vector>

#include "Gallery/Gallery.hpp"

namespace quorvane::gallery {

// The spotlight cards, wide and narrow, and the spotlight row over the workspace fixture's
// connections and the program's catalog: two cards on a page, a card a page, and a page
// change caught mid-sweep while its texts type in.
std::vector<GalleryEntry> spotlightGalleryEntries();

}  // namespace quorvane::gallery
