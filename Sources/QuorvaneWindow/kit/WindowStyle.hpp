#pragma once

#include <QIcon>

#include "QuorvaneDialogs/look/OwnerStyle.hpp"

class QStyleOption;
class QWidget;

namespace quorvane::kit {

// The window's widget style: the owner's style (Fusion in the dark look, with fields,
// boxes, combo boxes and scroll bars the window shows), with one difference more, in when,
// not in what, it draws: the overflow buttons of menu and tool
// bars take their icon when it is first drawn rather than when the bar is made. Fusion reads that icon's image files as the button is
// made, and the first image read loads and asks every image format plugin installed: a
// good part of the main window's start, for a button the window's one "Go" menu never
// shows.
class WindowStyle : public look::OwnerStyle {
  public:
    WindowStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace quorvane::kit
