/*
 * Recolours plain Qt widgets by copying their palette, overwriting chosen roles and setting the
 * copy back. The control, editor and picker functions start from the same dark palette and add
 * only what differs. The scroll bar also gets a style sheet, and a button is dimmed through a
 * graphics effect.
 */
#include "QuorvaneWindow/kit/ControlLooks.hpp"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QScrollBar>
#include <QWidget>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane::kit {

QPalette darkControlPalette(QPalette palette) {
    // Without a colour group, `setColor` writes the active, inactive and disabled groups alike, so
    // these colours do not shift when the window loses focus.
    palette.setColor(QPalette::Base, V1::surface);
    palette.setColor(QPalette::Window, V1::surface);
    palette.setColor(QPalette::Button, V1::surfaceHover);
    palette.setColor(QPalette::Text, V1::text);
    palette.setColor(QPalette::WindowText, V1::text);
    palette.setColor(QPalette::ButtonText, V1::text);
    palette.setColor(QPalette::Highlight, V1::accent);
    palette.setColor(QPalette::HighlightedText, V1::onAccent);
    return palette;
}

void darkControl(QWidget* control) {
    control->setPalette(darkControlPalette(control->palette()));
}

void darkEditor(QWidget* editor) {
    QPalette palette = darkControlPalette(editor->palette());
    palette.setColor(QPalette::PlaceholderText, V1::textMuted);
    editor->setPalette(palette);
}

void darkPicker(QComboBox* picker, int minimumHeight) {
    picker->setMinimumHeight(minimumHeight);
    QPalette palette = darkControlPalette(picker->palette());
    // Must come after `darkControlPalette`, which writes the disabled group too: set earlier, the
    // muted colours would be overwritten with the plain text colour.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, V1::textMuted);
    palette.setColor(QPalette::Disabled, QPalette::Text, V1::textMuted);
    picker->setPalette(palette);
    picker->setFont(V::body.font());
}

QPalette clearFieldPalette(QPalette palette) {
    palette.setColor(QPalette::Base, clear);
    palette.setColor(QPalette::Window, clear);
    palette.setColor(QPalette::Text, V1::text);
    palette.setColor(QPalette::PlaceholderText, V1::textMuted);
    palette.setColor(QPalette::Highlight, V1::accentWash);
    palette.setColor(QPalette::HighlightedText, V1::text);
    return palette;
}

void darkScrollBar(QScrollBar* bar) {
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, V1::surface);
    palette.setColor(QPalette::Base, V1::surface);
    palette.setColor(QPalette::Button, V1::chipActive);
    palette.setColor(QPalette::Light, V1::chipActive);
    palette.setColor(QPalette::Midlight, V1::chipActive);
    palette.setColor(QPalette::Mid, V1::surfaceHover);
    palette.setColor(QPalette::Dark, V1::surface);
    palette.setColor(QPalette::Shadow, V1::surface);
    palette.setColor(QPalette::ButtonText, V1::textMuted);
    palette.setColor(QPalette::WindowText, V1::textMuted);
    bar->setPalette(palette);
    // A thin thumb on no track, as the design's overlay bars: drawn the same by every
    // platform plugin, where the style's own bar comes out light on some.
    const QColor thumb = V1::chipActive.lighter(160);
    // `%1` becomes the thumb's colour as #rrggbb. The zero-height line buttons and empty page
    // areas leave just the handle visible, and only vertical bars are matched.
    bar->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px;"
                       " min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                       " { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                       " { background: none; }")
            .arg(thumb.name()));
}

void setButtonEnabled(QWidget* button, bool enabled) {
    button->setEnabled(enabled);
    // A widget holds one graphics effect and setting another deletes the first, so an opacity
    // effect already there is reused. Enabling sets it to 1.0 and keeps it for the next call.
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
    if (dim == nullptr) {
        dim = new QGraphicsOpacityEffect(button);
        button->setGraphicsEffect(dim);
    }
    dim->setOpacity(enabled ? 1.0 : 0.45);
}

}  // namespace quorvane::kit
