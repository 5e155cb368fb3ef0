#include "QuorvaneWindow/kit/ControlLooks.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QPalette>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane::kit {

void darkPicker(QComboBox* picker) {
    picker->setMinimumHeight(32);
    QPalette palette = picker->palette();
    palette.setColor(QPalette::Base, V1::surface);
    palette.setColor(QPalette::Window, V1::surface);
    palette.setColor(QPalette::Button, V1::surfaceHover);
    palette.setColor(QPalette::Text, V1::text);
    palette.setColor(QPalette::WindowText, V1::text);
    palette.setColor(QPalette::ButtonText, V1::text);
    palette.setColor(QPalette::Highlight, V1::accent);
    palette.setColor(QPalette::HighlightedText, V1::onAccent);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, V1::textMuted);
    palette.setColor(QPalette::Disabled, QPalette::Text, V1::textMuted);
    picker->setPalette(palette);
    picker->setFont(V::body.font());
}

void setButtonEnabled(QAbstractButton* button, bool enabled) {
    button->setEnabled(enabled);
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
    if (dim == nullptr) {
        dim = new QGraphicsOpacityEffect(button);
        button->setGraphicsEffect(dim);
    }
    dim->setOpacity(enabled ? 1.0 : 0.45);
}

}  // namespace quorvane::kit
