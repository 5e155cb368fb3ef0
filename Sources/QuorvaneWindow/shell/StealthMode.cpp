#include "QuorvaneWindow/shell/StealthMode.hpp"

#include <QApplication>
#include <QTimer>

#include <string>
#include <utility>

#include "QuorvaneWindow/desktop/Defaults.hpp"

namespace quorvane {

bool StealthMode::captureExclusionAvailable() noexcept {
    return false;
}

std::string_view StealthMode::captureExclusionNotice() {
    // This build's own sentence: the design promises the exclusion and has none to change.
    return "Capture exclusion is not available here: X11 and Wayland cannot keep a window out "
           "of screen captures. Stealth mode forgets cached grant secrets.";
}

bool StealthMode::stored(const desktop::Defaults& defaults) {
    return defaults.boolean(defaultsKey, false);
}

std::vector<QWidget*> StealthMode::protectedWindows() {
    std::vector<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isWindow() || widget->parentWidget() != nullptr) {
            continue;  // attached to another window: a sheet or a dialog over it
        }
        if (widget->windowType() != Qt::Window) {
            continue;  // a panel, popup, tool or dialog window never becomes the main one
        }
        windows.push_back(widget);
    }
    return windows;
}

void StealthMode::apply(bool on) {
    const QString sharing = on ? QStringLiteral("none") : QStringLiteral("readOnly");
    for (QWidget* window : protectedWindows()) {
        window->setProperty(sharingProperty, sharing);
    }
}

void StealthMode::set(bool on, desktop::Defaults& defaults,
                      std::function<void()> lockGrantSecrets) {
    defaults.set(defaultsKey, on);
    apply(on);
    if (on && lockGrantSecrets) {
        QTimer::singleShot(0, qApp, std::move(lockGrantSecrets));
    }
}

}  // namespace quorvane
