#pragma once

#include <QWidget>

#include <functional>
#include <string_view>
#include <vector>

namespace quorvane {

namespace desktop {
class Defaults;
}

// Stealth mode: the owner's wish to keep the windows out of screen captures, and, when it
// turns on, to drop the grant secrets the broker has cached.
//
// X11 and Wayland have no way for a program to exclude its windows from capture, so here
// the switch stores its choice, marks the windows it would protect with the capture
// sharing it asks for (the property `sharingProperty`, "none" or "readOnly", which nothing
// outside this program enforces), and locks the grant secrets; its texts say that capture
// exclusion is not available (the home page's card: PlatformWording, "Home page").
namespace StealthMode {

inline constexpr std::string_view defaultsKey = "quorvane.stealth";
inline constexpr const char* sharingProperty = "quorvane.captureSharing";

// False on this platform: no window can be kept out of captures.
bool captureExclusionAvailable() noexcept;
// The sentence that says so, for a view that explains the switch.
std::string_view captureExclusionNotice();

// The stored choice; absent is off.
bool stored(const desktop::Defaults& defaults);

// The application's top-level windows that can become the main window, in the
// application's order: neither a sheet nor a dialog attached to a parent, nor a panel
// (tool, popup, splash or dialog window).
std::vector<QWidget*> protectedWindows();

// Marks every protected window: sharing "none" when on, "readOnly" when off.
void apply(bool on);

// Stores `on`, applies it, and when on starts `lockGrantSecrets` on the GUI thread after
// this returns, without waiting for it; off calls nothing more.
void set(bool on, desktop::Defaults& defaults, std::function<void()> lockGrantSecrets);

}  // namespace StealthMode

}  // namespace quorvane
