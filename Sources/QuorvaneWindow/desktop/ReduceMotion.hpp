#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvane::desktop {

// The desktop's reduce-motion setting. Linux desktops keep it as GTK's animation switch
// ("gtk-enable-animations" in the GTK settings files, which GNOME, Xfce and the KDE GTK
// bridge write); motion is reduced when that switch is off. With no setting found the
// window animates.
struct ReduceMotion {
    ReduceMotion() = delete;

    // Whether the window should reduce motion now: a test's override, else the GTK 4
    // settings file, else the GTK 3 one, under `configDirectory` (XDG_CONFIG_HOME or
    // ~/.config when empty).
    static bool enabled(const std::filesystem::path& configDirectory = {});

    // From the text of one GTK settings.ini: true when its [Settings] group turns
    // animations off, false when it turns them on, nothing when it does not say.
    static std::optional<bool> fromGtkSettings(std::string_view text);

    // Tests and the self-check pin the answer; std::nullopt hands it back to the desktop.
    static void pin(std::optional<bool> reduced);
};

// Whether a window can be kept out of screenshots and screen sharing. Neither X11 nor
// Wayland offers this, so the windows that reveal a value say so rather than promise it.
struct CaptureCapability {
    CaptureCapability() = delete;

    static constexpr bool canExcludeWindows() { return false; }
};

}  // namespace quorvane::desktop
