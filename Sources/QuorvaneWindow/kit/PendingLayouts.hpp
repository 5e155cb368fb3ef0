#pragma once

class QWidget;

namespace quorvane::kit {

// Serves now the layouts that `root` and the shown widgets under it have asked for: the
// layout requests a widget added to a shown parent, a child shown or a size hint changed
// leave for a later turn of the event loop, parents before their children, until none is
// left. A page or a section built during an event is then drawn at its place and size in
// the very next frame, rather than first where Qt put its new widgets (a parentless
// widget's 640 points, a hidden child's nothing) and again a turn later. Hidden widgets
// are left to be laid out as they show.
void layOutPending(QWidget& root);

}  // namespace quorvane::kit
