#pragma once

#include <QColor>
#include <QPalette>
#include <cstdint>

class QStyle;

// The one dark look of everything the owner sees: the window and the prompts a mode shows
// without it (the approval and passphrase dialogs of --mcp and --run). The window's kit
// takes its base colours from here, so a prompt and the window can never drift apart.
namespace quorvane::look {

// An sRGB colour from its #RRGGBB value and an opacity, built exactly as QColor::setAlphaF
// would store it, so a constant compares equal to the colour a test builds at run time.
constexpr QColor rgb(std::uint32_t hex, double opacity = 1.0) {
    const auto channel = [](std::uint32_t value) {
        return static_cast<ushort>((value & 0xFFu) * 0x101u);
    };
    return QColor(QColor::Rgb, static_cast<ushort>(opacity * 65535.0 + 0.5), channel(hex >> 16),
                  channel(hex >> 8), channel(hex));
}

inline constexpr QColor background = rgb(0x0E1312);
inline constexpr QColor rail = rgb(0x141816);
inline constexpr QColor surface = rgb(0x151917);
inline constexpr QColor surfaceRaised = rgb(0x171C1A);
inline constexpr QColor surfaceHover = rgb(0x1D211F);
inline constexpr QColor chipActive = rgb(0x262927);
inline constexpr QColor text = rgb(0xF4F6F5);
inline constexpr QColor textMuted = rgb(0x7F8984);
inline constexpr QColor accent = rgb(0x5730EA);
inline constexpr QColor accentText = rgb(0xB6A5FF);
inline constexpr QColor onAccent = rgb(0xFFFFFF);
inline constexpr QColor warning = rgb(0xF6C453);
inline constexpr QColor danger = rgb(0xFF625A);

// Every role of a plain widget in those colours.
QPalette palette();

// Gives the running application the look: `style` (the owner's style, Fusion in this look,
// when none is given; the application takes it over) and the palette.
void apply(QStyle* style = nullptr);

}  // namespace quorvane::look
