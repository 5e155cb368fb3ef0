#pragma once

#include <string>
#include <vector>

class QWidget;

namespace quorvane::gallery {

// Where a sheet shown in `window` leaves what it says or offers out of reach: the sheet
// itself past the window's edges, a button outside the window or its sheet, or a text
// running past the window, its sheet or the part of the sheet that holds it (so it is cut
// off). What a scrolling body holds is reached by scrolling it: only its width must fit,
// and the body itself must be in view; a body with no scroll bar across must be no wider
// than its view. One line per fault; none when everything can be read and reached.
std::vector<std::string> outOfReach(QWidget* window);

}  // namespace quorvane::gallery
