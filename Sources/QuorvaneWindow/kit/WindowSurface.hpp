#pragma once

class QWidget;

// What a window's surface in memory holds, kept what the screen shows. On X11 the toolkit
// moves an opaque widget that scrolls or moves (a scroll area's page under the wheel, a row
// a layout shifts) by copying its pixels inside the display server, and draws into the
// surface only the strip the move uncovered: the surface keeps the widget where it was
// until the widget is drawn again. Whoever reads the surface as the picture of the window
// (a sheet's scrim lies over one) would show the page's top under the rows it scrolled to.
//
// So the widgets that moved that way are drawn again into the surface once the moving has
// rested, where nobody sees it (the screen already shows those very pixels), and at once
// when the surface is about to be read.
namespace quorvane::kit::window_surface {

// Starts watching the application's widgets for such moves, once; nothing to watch on a
// platform that moves the pixels in the surface itself.
void watchMoves();

// Draws into `window`'s surface, now, every widget of it that moved since it was last
// drawn there, so that the surface is what the screen shows.
void bringUpToDate(QWidget* window);

// How long after the last move the moved widgets are drawn again by themselves.
inline constexpr int restMilliseconds = 150;

}  // namespace quorvane::kit::window_surface
