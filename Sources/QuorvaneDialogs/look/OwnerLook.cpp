/*
 * Maps the named colours of the look onto Qt's palette roles and installs that palette, together
 * with a style, on the whole application.
 */
#include "QuorvaneDialogs/look/OwnerLook.hpp"

#include <QApplication>

#include "QuorvaneDialogs/look/OwnerStyle.hpp"

namespace quorvane::look {

QPalette palette() {
    QPalette palette;
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, surface);
    palette.setColor(QPalette::AlternateBase, surfaceRaised);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, textMuted);
    palette.setColor(QPalette::Button, surfaceRaised);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, onAccent);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, onAccent);
    palette.setColor(QPalette::Link, accentText);
    palette.setColor(QPalette::ToolTipBase, surfaceRaised);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Light, surfaceHover);
    palette.setColor(QPalette::Midlight, surfaceHover);
    palette.setColor(QPalette::Mid, chipActive);
    palette.setColor(QPalette::Dark, rail);
    palette.setColor(QPalette::Shadow, rgb(0x000000));
    // Setting a role without naming a group fills the active, inactive and disabled groups alike,
    // so this loop has to come after the lines above: placed before them, its muted text would be
    // overwritten.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, textMuted);
    }
    return palette;
}

void apply(QStyle* style) {
    // The style goes in first, because switching styles can put the palette back to a default one;
    // the palette set after it stands.
    QApplication::setStyle(style != nullptr ? style : new OwnerStyle);
    QApplication::setPalette(palette());
}

}  // namespace quorvane::look
