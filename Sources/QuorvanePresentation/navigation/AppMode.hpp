#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane {

// The three modes of the main window, in the order of the mode switcher and the Go menu.
// Each mode shows the page of the same name; the home and agents pages belong to no mode.
enum class AppMode : std::uint8_t { vault, projects, services };

inline constexpr std::array<AppMode, 3> allAppModes = {AppMode::vault, AppMode::projects,
                                                       AppMode::services};

// "Vault", "Projects", "Services": what the mode is stored as.
constexpr std::string_view rawValue(AppMode mode) noexcept {
    switch (mode) {
        case AppMode::vault:
            return "Vault";
        case AppMode::projects:
            return "Projects";
        case AppMode::services:
            return "Services";
    }
    return "Projects";
}

// Exact, case-sensitive match: "vault" names no mode.
constexpr std::optional<AppMode> appModeFromRawValue(std::string_view raw) noexcept {
    for (AppMode mode : allAppModes) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

// The notifications the window's menu commands post: switch to the mode carried as an
// AppMode object, and open the global search palette (no object).
inline constexpr std::string_view selectModeNotification = "quorvane.selectMode";
inline constexpr std::string_view openGlobalSearchNotification = "quorvane.openGlobalSearch";

}  // namespace quorvane
