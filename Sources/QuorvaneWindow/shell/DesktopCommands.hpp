#pragma once

#include <QMenu>
#include <QMenuBar>

namespace quorvane {

namespace desktop {
class NotificationBus;
}

// The window's menu commands: one "Go" menu whose items drive the main window through the
// notification bus — Vault, Projects, Services (Ctrl+1, Ctrl+2, Ctrl+3) post the mode
// switch with an AppMode object, and Find… (Ctrl+K) opens the global search with no
// object. Each item posts exactly once and does nothing else; what the post does is the
// observers' concern. Without a bus the window's shared one is used.
namespace DesktopCommands {

inline constexpr const char* menuObjectName = "quorvane.menu.go";

// Adds the Go menu to `bar` and answers it. The shortcuts live on the menu's actions, so
// they work wherever focus is in the window that owns the bar.
QMenu* installGoMenu(QMenuBar* bar, desktop::NotificationBus* bus = nullptr);

}  // namespace DesktopCommands

}  // namespace quorvane
