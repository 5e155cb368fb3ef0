/*
 * Shared helpers for the delivery pages: text conversion between UTF-8 and Qt strings, label and
 * font making, and the styling and clearing of widgets. They keep no state of their own and change
 * only the widget or layout they are given.
 */
#include "QuorvaneApp/pages/delivery/DeliveryViewParts.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QSizePolicy>

#include "QuorvaneApp/kit/DesignSystem.hpp"
#include "QuorvaneApp/kit/LandingChrome.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane::pages::delivery_parts {

// The size is passed along because a string_view need not end in a zero byte.
QString qt(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString platformText(std::string_view where, std::string_view original) {
    return qt(PlatformWording::text(where, original));
}

QLabel* wrapped(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    QLabel* label = kit::plainLabel(text, font, colour, parent);
    label->setWordWrap(true);
    return label;
}

// Starts from the kit's body font to keep its family, then replaces the size and the weight.
QFont systemFont(int pixels, QFont::Weight weight) {
    QFont font = kit::V::body.font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

void darkPicker(QComboBox* picker) {
    picker->setMinimumHeight(32);
    QPalette palette = picker->palette();
    palette.setColor(QPalette::Base, kit::V1::surface);
    palette.setColor(QPalette::Window, kit::V1::surface);
    palette.setColor(QPalette::Button, kit::V1::surfaceHover);
    palette.setColor(QPalette::Text, kit::V1::text);
    palette.setColor(QPalette::WindowText, kit::V1::text);
    palette.setColor(QPalette::ButtonText, kit::V1::text);
    palette.setColor(QPalette::Highlight, kit::V1::accent);
    palette.setColor(QPalette::HighlightedText, kit::V1::onAccent);
    // These two must follow the calls above: setColor without a group sets the role for all
    // groups, and would overwrite the disabled colour.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, kit::V1::textMuted);
    palette.setColor(QPalette::Disabled, QPalette::Text, kit::V1::textMuted);
    picker->setPalette(palette);
    picker->setFont(kit::V::body.font());
}

void setButtonEnabled(QAbstractButton* button, bool enabled) {
    button->setEnabled(enabled);
    // The effect made on the first call is found again and reused later. An effect of another kind
    // fails the cast and is replaced, and Qt deletes the replaced one.
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
    if (dim == nullptr) {
        dim = new QGraphicsOpacityEffect(button);
        button->setGraphicsEffect(dim);
    }
    dim->setOpacity(enabled ? 1.0 : 0.45);
}

void clear(QLayout* layout) {
    // takeAt passes the item to the caller. A widget is not owned by its item, so both are
    // deleted; a nested layout is its own item, so it is emptied first and then deleted once,
    // below. Widgets go at once, so do not call this from a signal of a widget inside the layout.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            delete widget;
        } else if (QLayout* inner = item->layout()) {
            clear(inner);
        }
        delete item;
    }
}

}  // namespace quorvane::pages::delivery_parts
