#pragma once

#include <QIcon>
#include <QProxyStyle>

class QStyleOption;
class QWidget;

namespace quorvane::kit {

// The window's widget style: Fusion, with one difference in when, not in what, it draws.
// The overflow buttons of menu and tool bars take their icon when it is first drawn
// rather than when the bar is made. Fusion reads that icon's image files as the button is
// made, and the first image read loads and asks every image format plugin installed: a
// good part of the main window's start, for a button the window's one "Go" menu never
// shows.
class WindowStyle : public QProxyStyle {
  public:
    WindowStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace quorvane::kit
