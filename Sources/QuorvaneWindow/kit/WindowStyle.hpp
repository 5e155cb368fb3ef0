#pragma once

#include <QIcon>
#include <QProxyStyle>

class QStyleOption;
class QWidget;

namespace quorvane::kit {

// The window's widget style: Fusion, with two differences.
//
// A framed line edit without focus has an outline the dark window shows. Fusion draws
// that outline a shade darker than the window's colour, which on our near-black window
// leaves an empty field all but invisible: a second field under a focused first one read
// as a gap, not as a place to type.
//
// And a difference in when, not in what, it draws: the overflow buttons of menu and tool
// bars take their icon when it is first drawn rather than when the bar is made. Fusion reads that icon's image files as the button is
// made, and the first image read loads and asks every image format plugin installed: a
// good part of the main window's start, for a button the window's one "Go" menu never
// shows.
class WindowStyle : public QProxyStyle {
  public:
    WindowStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace quorvane::kit
